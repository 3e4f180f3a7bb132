// platform::Event: a multicast event. Handlers run in subscription order; a
// handler may add or remove handlers (itself included) while the event is
// being invoked: a removed handler is not called again, an added one is
// called from the next invoke on. Safe to use from several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

struct EventRegistrationToken {
  std::int64_t Value = 0;
  bool operator==(const EventRegistrationToken&) const = default;
};

template <class Sender, class Args>
class Event {
 public:
  using Handler = std::function<void(Sender, Args)>;

  EventRegistrationToken add(Handler h) {
    auto e = std::make_shared<Entry>();
    e->handler = std::move(h);
    std::lock_guard<std::mutex> g(lock_);
    e->token = ++last_;
    entries_.push_back(e);
    return EventRegistrationToken{e->token};
  }

  void remove(EventRegistrationToken t) {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if ((*it)->token == t.Value) {
        (*it)->alive.store(false);
        entries_.erase(it);
        return;
      }
    }
  }

  void invoke(Sender sender, Args args) const {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
      std::lock_guard<std::mutex> g(lock_);
      snapshot = entries_;
    }
    for (auto& e : snapshot) {
      if (e->alive.load()) e->handler(sender, args);
    }
  }
  void operator()(Sender sender, Args args) const { invoke(std::move(sender), std::move(args)); }

  std::size_t size() const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_.size();
  }
  bool empty() const { return size() == 0; }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& e : entries_) e->alive.store(false);
    entries_.clear();
  }

 private:
  struct Entry {
    std::int64_t token = 0;
    Handler handler;
    std::atomic<bool> alive{true};
  };
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::int64_t last_ = 0;
};

}  // namespace platform
