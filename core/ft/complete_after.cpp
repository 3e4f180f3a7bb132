/*
 * Joins a one-shot timer and a cancellation token into one task. The timer and the token callback
 * both complete the same event; the continuation then drops the timer and the registration, and
 * ends canceled if the shared flag or the token says so.
 */
#include "core/ft/complete_after.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/threading/thread_pool_timer.h"

namespace ft {

platform::task<void> CompleteAfter(std::uint32_t milliseconds, platform::cancellation_token token) {
  platform::task_completion_event<void> done;
  struct Shared {
    std::mutex lock;
    platform::Ref<platform::threading::ThreadPoolTimer> timer;
    bool canceled = false;
  };
  auto shared = std::make_shared<Shared>();
  auto timer = platform::threading::ThreadPoolTimer::CreateTimer(
      [done](const platform::Ref<platform::threading::ThreadPoolTimer>&) { done.set(); },
      std::chrono::milliseconds(milliseconds));
  {
    std::lock_guard<std::mutex> g(shared->lock);
    // Stored before the token callback is registered, so that callback finds a timer to cancel.
    shared->timer = timer;
  }
  auto reg = std::make_shared<platform::cancellation_token_registration>(token.register_callback([done, shared] {
    platform::Ref<platform::threading::ThreadPoolTimer> t;
    {
      std::lock_guard<std::mutex> g(shared->lock);
      shared->canceled = true;
      t = shared->timer;
    }
    if (t) t->Cancel();
    done.set();
  }));
  return platform::task<void>(done).then(
      [shared, token, reg]() {
        token.deregister_callback(*reg);
        platform::Ref<platform::threading::ThreadPoolTimer> t;
        bool canceled;
        {
          std::lock_guard<std::mutex> g(shared->lock);
          // Moving the timer out releases it here, even while a callback still holds the shared
          // state.
          t = std::move(shared->timer);
          canceled = shared->canceled;
        }
        if (t) t->Cancel();
        if (canceled || token.is_canceled()) platform::cancel_current_task();
      },
      platform::task_continuation_context::use_arbitrary());
}

}  // namespace ft
