// XOBRA_CMessageQueueThread: the ready-made core thread whose body serves one
// XOBRA_CSemaphoreMessageQueue. Messages posted to it run one after another
// on its pool thread, in posting order, until Stop; messages still queued
// then (or posted later) are deleted unrun with the queue.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/concurrency/cpp_thread.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"

class XOBRA_CMessageQueueThread : public XOBRA_CCppThread {
 public:
  // `context` is kept for the creator; the thread does not use it.
  explicit XOBRA_CMessageQueueThread(void* context);
  // Deletes the queue, then the executor.
  ~XOBRA_CMessageQueueThread() override;

  // The queue the owner posts to.
  XOBRA_CSemaphoreMessageQueue* GetQueue() const { return m_queue.get(); }
  XOBRA_CMessageExecutor* GetExecutor() const { return m_executor.get(); }
  void* GetContext() const { return m_context; }

 protected:
  std::uint32_t Run() override;

 private:
  std::unique_ptr<XOBRA_CMessageExecutor> m_executor;     // destroyed after the queue
  std::unique_ptr<XOBRA_CSemaphoreMessageQueue> m_queue;
  void* m_context;
};
