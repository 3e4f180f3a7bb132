/*
 * Sources and their tokens share one CancellationState, whose mutex guards a flag and a map of
 * callbacks by id. Registering stores the callback, or runs it on the spot once the flag is set;
 * cancelling sets the flag and then drains the map. Callbacks run with the mutex released, so they
 * may use the same token again.
 */
#include "platform/threading/cancellation.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace detail {

class CancellationState {
 public:
  bool IsCanceled() const {
    std::lock_guard<std::mutex> g(lock_);
    return canceled_;
  }

  std::uint64_t Register(std::function<void()> callback) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!canceled_) {
        // Ids grow from 1, so map order is registration order and 0 stays free for "nothing
        // stored".
        const std::uint64_t id = ++next_id_;
        callbacks_.emplace(id, std::move(callback));
        return id;
      }
    }
    if (callback) callback();
    return 0;
  }

  void Deregister(std::uint64_t id) {
    std::unique_lock<std::mutex> lk(lock_);
    if (callbacks_.erase(id) != 0) return;
    // Not found: never registered, already ran, or running now.
    if (running_id_ == id && runner_ != std::this_thread::get_id()) {
      done_.wait(lk, [&] { return running_id_ != id; });
    }
  }

  void Cancel() {
    std::map<std::uint64_t, std::function<void()>> run;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (canceled_) return;
      canceled_ = true;
      runner_ = std::this_thread::get_id();
    }
    // Callbacks are taken one at a time, so one deregistered meanwhile by
    // another thread does not run.
    for (;;) {
      std::function<void()> callback;
      {
        std::lock_guard<std::mutex> g(lock_);
        // By now the previous callback has returned and been destroyed, captures included, so its
        // waiters may go on.
        running_id_ = 0;
        if (callbacks_.empty()) break;
        auto first = callbacks_.begin();
        running_id_ = first->first;
        callback = std::move(first->second);
        callbacks_.erase(first);
      }
      // Wakes those waiters before the next callback, which may be long, starts.
      done_.notify_all();
      if (callback) callback();
    }
    done_.notify_all();
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable done_;
  bool canceled_ = false;
  std::uint64_t next_id_ = 0;
  std::uint64_t running_id_ = 0;
  std::thread::id runner_;
  std::map<std::uint64_t, std::function<void()>> callbacks_;
};

}  // namespace detail

bool cancellation_token::is_canceled() const { return state_ && state_->IsCanceled(); }

cancellation_token_registration cancellation_token::register_callback(std::function<void()> callback) const {
  if (!state_) return cancellation_token_registration();
  return cancellation_token_registration(state_->Register(std::move(callback)));
}

void cancellation_token::deregister_callback(const cancellation_token_registration& registration) const {
  // Id 0 must stop here: an idle running_id_ is also 0, so Deregister would wait on it.
  if (state_ && registration.id_ != 0) state_->Deregister(registration.id_);
}

cancellation_token_source::cancellation_token_source() : state_(std::make_shared<detail::CancellationState>()) {}

void cancellation_token_source::cancel() const { state_->Cancel(); }

bool cancellation_token_source::is_canceled() const { return state_->IsCanceled(); }

}  // namespace platform
