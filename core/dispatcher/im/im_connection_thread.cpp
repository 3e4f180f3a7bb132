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
  message->SetFlag(1);
  return GetQueue()->PostMessage(message);
}
