#include "core/runtime/message_queue_thread.h"

XOBRA_CMessageQueueThread::XOBRA_CMessageQueueThread(void* context)
    : m_executor(std::make_unique<XOBRA_CMessageExecutor>()),
      m_queue(std::make_unique<XOBRA_CSemaphoreMessageQueue>(m_executor.get(), GetStopEvent())),
      m_context(context) {}

XOBRA_CMessageQueueThread::~XOBRA_CMessageQueueThread() {
  m_queue.reset();
  m_executor.reset();
}

namespace {

// The stop test after each take. The thread's stop event is manual-reset,
// so a look at its state answers what a wait without time would, without
// going through the wait machinery for every message.
bool StopIsSet(const XOBRA_EVENT& stop) {
  if (stop && stop->IsManualReset()) return stop->IsSet();
  return XOBRA_WaitForSingleObject(stop, 0) == XOBRA_WAIT_OBJECT_0;
}

}  // namespace

std::uint32_t XOBRA_CMessageQueueThread::Run() {
  const XOBRA_EVENT& stop = m_queue->GetStopEvent();
  for (;;) {
    XOBRA_CMessage* message = nullptr;
    if (!m_queue->GetMessage(message, XOBRA_INFINITE)) return 0;  // the stop event is set
    if (StopIsSet(stop)) {
      delete message;  // stopping: not run
      return 0;
    }
    m_queue->DispatchMessage(message);
  }
}
