/*
 * Runs the message loop of a connection thread: Loop blocks until a message arrives, and
 * RunTakenMessage runs or drops it and says whether to go on.
 */
#include "core/dispatcher/im/im_connection_thread.h"

#include "core/runtime/concurrency/xobra_message.h"

XOBRA_CIMConnectionThread::XOBRA_CIMConnectionThread(std::weak_ptr<XOBRA_CIM> session, XOBRA_CMessageQueue* rootQueue,
                                                     std::int32_t errorDetail)
    : XOBRA_CMessageQueueThread(rootQueue),
      m_session(std::move(session)),
      m_rootQueue(rootQueue),
      m_errorDetail(errorDetail) {}

XOBRA_CIMConnectionThread::~XOBRA_CIMConnectionThread() = default;

bool XOBRA_CIMConnectionThread::PostShutdown() {
  auto* message = new XOBRA_CMessage(XOBRA_MESSAGE_ID_SHUTDOWN, nullptr, 0);
  // Flag 1 lets the request run after the stop event is set; without it RunTakenMessage would drop
  // it.
  message->SetFlag(1);
  return GetQueue()->PostMessage(message);
}

void XOBRA_CIMConnectionThread::Shutdown(XOBRA_CMessage*) {}

bool XOBRA_CIMConnectionThread::StopRequested() const {
  const XOBRA_EVENT& stop = GetStopEvent();
  // A thread without a stop event counts as stopped. The timeout of 0 makes this a poll that does
  // not block.
  return !stop || platform::sync::Wait(stop.get(), 0) == XOBRA_WAIT_OBJECT_0;
}

bool XOBRA_CIMConnectionThread::RunTakenMessage(XOBRA_CMessage* message) {
  if (message == nullptr) return !StopRequested();
  if (StopRequested() && message->GetFlag() == 0) {
    delete message;
    return false;
  }
  if (message->IsValid()) {
    // No delete in this branch: the message passes to DispatchMessage.
    GetQueue()->DispatchMessage(message);
  } else {
    Shutdown(message);
    delete message;
  }
  // Asked again, since the stop event may have been set while the message ran.
  return !StopRequested();
}

int XOBRA_CIMConnectionThread::Loop() {
  XOBRA_CSemaphoreMessageQueue* queue = GetQueue();
  for (;;) {
    XOBRA_CMessage* message = nullptr;
    if (!queue->GetMessage(message, XOBRA_INFINITE)) return 0;
    if (!RunTakenMessage(message)) return 0;
  }
}
