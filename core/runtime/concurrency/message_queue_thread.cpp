/*
 * The thread's body sleeps in GetMessage without a time-out and runs each message it receives, so
 * only the stop event or a refused take ends it.
 */
#include "core/runtime/concurrency/message_queue_thread.h"

XOBRA_CMessageQueueThread::XOBRA_CMessageQueueThread(void* context)
    : m_executor(std::make_unique<XOBRA_CMessageExecutor>()),
      m_queue(std::make_unique<XOBRA_CSemaphoreMessageQueue>(m_executor.get(), GetStopEvent())),
      m_context(context) {}

XOBRA_CMessageQueueThread::~XOBRA_CMessageQueueThread() {
  m_queue.reset();
  m_executor.reset();
}

std::uint32_t XOBRA_CMessageQueueThread::Run() {
  const XOBRA_EVENT& stop = m_queue->GetStopEvent();
  for (;;) {
    XOBRA_CMessage* message = nullptr;
    if (!m_queue->GetMessage(message, XOBRA_INFINITE)) return 0;  // the stop event is set
    // The zero time-out merely polls, catching a stop set after GetMessage returned.
    if (platform::sync::Wait(stop.get(), 0) == XOBRA_WAIT_OBJECT_0) {
      delete message;  // stopping: not run
      return 0;
    }
    m_queue->DispatchMessage(message);
  }
}
