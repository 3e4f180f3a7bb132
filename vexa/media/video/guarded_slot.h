// A process-wide value behind its own lock (the installed makers, sources
// and sinks of the video code): read as a copy, replaced as a whole.
#pragma once

#include <mutex>
#include <utility>

namespace voip {

template <class T>
class GuardedSlot {
 public:
  T Get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return value_;
  }
  // Installs `value` and answers the one it replaces.
  T Exchange(T value) {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(value_, std::move(value));
  }

 private:
  mutable std::mutex lock_;
  T value_{};
};

}  // namespace voip
