// The root thread's queue without a root thread: the test thread runs its
// messages by hand (or never, where nothing needs them to run).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"

namespace velkin_test {

// Runs the messages of `queue` on this thread until `done()` answers true
// (true) or `timeout` has passed (false); waits at most `slice` for each
// message, so `done()` is asked again at least that often.
template <typename Pred>
bool PumpUntil(XOBRA_CSemaphoreMessageQueue& queue, Pred&& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds slice = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    XOBRA_CMessage* message = nullptr;
    if (queue.GetMessage(message, static_cast<std::uint32_t>(slice.count()))) queue.DispatchMessage(message);
  }
  return true;
}

// Runs the messages of `queue` for `time`, then those still queued.
inline void PumpFor(XOBRA_CSemaphoreMessageQueue& queue, std::chrono::milliseconds time) {
  PumpUntil(queue, [] { return false; }, time);
  XOBRA_CMessage* message = nullptr;
  while (queue.GetMessage(message, 0)) queue.DispatchMessage(message);
}

class RootQueue {
 public:
  RootQueue()
      : stop_(XOBRA_CreateEvent(nullptr, true, false, nullptr)),
        queue_(std::make_unique<XOBRA_CSemaphoreMessageQueue>(&executor_, stop_)) {}

  XOBRA_CSemaphoreMessageQueue* Get() { return queue_.get(); }
  std::size_t Count() { return queue_->GetCount(); }
  // Waits (without limit) for the next message and runs it.
  void RunOne() {
    XOBRA_CMessage* message = nullptr;
    ASSERT_TRUE(queue_->GetMessage(message, XOBRA_INFINITE));
    queue_->DispatchMessage(message);
  }
  // Runs the messages already queued.
  void RunPending() {
    while (Count() > 0) RunOne();
  }

 private:
  XOBRA_CMessageExecutor executor_;
  XOBRA_EVENT stop_;
  std::unique_ptr<XOBRA_CSemaphoreMessageQueue> queue_;
};

}  // namespace velkin_test
