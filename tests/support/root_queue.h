// The root thread's queue without a root thread: the test thread runs its
// messages by hand (or never, where nothing needs them to run).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"

namespace velkin_test {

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
