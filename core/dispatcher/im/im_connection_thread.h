// XOBRA_CIMConnectionThread: the base of a session's connection thread. Each
// network derives its own (the login sequence, the traffic, the keep-alive)
// and creates it in its session's CreateConnectionThread; the session base
// starts it when it connects and stops it (waiting until the body has
// ended) when it goes offline. The thread has its own message queue, which
// the session posts its requests to, and reaches the root thread through
// the root queue.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/concurrency/message_queue_thread.h"

class XOBRA_CIM;
class XOBRA_CMessage;
class XOBRA_CMessageQueue;

class XOBRA_CIMConnectionThread : public XOBRA_CMessageQueueThread {
 public:
  // `session` is held weakly: the thread never keeps its session alive.
  // `errorDetail` is the detail of the connection error that led to this
  // thread (0 for a first connection).
  XOBRA_CIMConnectionThread(std::weak_ptr<XOBRA_CIM> session, XOBRA_CMessageQueue* rootQueue,
                            std::int32_t errorDetail);
  ~XOBRA_CIMConnectionThread() override;

  // The session, or empty once it is gone.
  std::shared_ptr<XOBRA_CIM> GetSession() const { return m_session.lock(); }
  XOBRA_CMessageQueue* GetRootQueue() const { return m_rootQueue; }
  std::int32_t GetErrorDetail() const { return m_errorDetail; }

  // Posts the shutdown request (id XOBRA_MESSAGE_ID_SHUTDOWN, flag 1) into
  // the thread's own queue; false when it could not be queued.
  bool PostShutdown();

 protected:
  // The queue loop both networks' connection threads run: serves the
  // thread's queue until the stop event is set. A message taken after the
  // stop event was set runs only when it carries the run-at-stop flag (the
  // logout request does); messages still queued then are not run. Returns 0.
  int Loop();
  // Runs one message taken from the queue and deletes it: a function
  // message is dispatched, any other is handed to Shutdown. With the stop
  // event already set, a message without the run-at-stop flag is dropped
  // unrun. False when the loop is to end (the stop event is set).
  bool RunTakenMessage(XOBRA_CMessage* message);
  // A queued message that carries no function (the shutdown request);
  // the network's thread decides what it does. Nothing by default.
  virtual void Shutdown(XOBRA_CMessage* message);
  bool StopRequested() const;

 private:
  std::weak_ptr<XOBRA_CIM> m_session;
  XOBRA_CMessageQueue* m_rootQueue;
  std::int32_t m_errorDetail;
};
