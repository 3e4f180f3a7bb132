// The two receivers that carry bound calls between the Tazu session and its
// connection thread:
//  - CTazuIMFunctionReceiver posts a call of the session (ITazuSessionEvents)
//    to the session's queue (the root queue); the call holds the session
//    weakly and is dropped when the session is gone by the time it runs.
//  - CTazuIMThreadFunctionReceiver posts a call of the connection thread to
//    the thread's own queue (the event loop's records reach the thread this
//    way). It holds plain pointers: its owner keeps the thread alive while
//    it is used (the thread stops its event loop before it ends).
// Both may be used from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/runtime/concurrency/message_queue.h"
#include "core/tazu/tazu_session_events.h"

class XOBRA_CTazuIMConnectionThread;

class CTazuIMFunctionReceiver {
 public:
  CTazuIMFunctionReceiver(std::weak_ptr<ITazuSessionEvents> session, XOBRA_CMessageQueue* queue)
      : m_session(std::move(session)), m_queue(queue) {}
  virtual ~CTazuIMFunctionReceiver() = default;

  // Posts `call(session)`; false when nothing was queued.
  template <class F>
  bool Post(F call) {
    if (m_queue == nullptr) return false;
    std::weak_ptr<ITazuSessionEvents> weak = m_session;
    return m_queue->PostFunction([weak, call]() -> std::int32_t {
      if (std::shared_ptr<ITazuSessionEvents> session = weak.lock()) call(*session);
      return 0;
    });
  }

 private:
  std::weak_ptr<ITazuSessionEvents> m_session;
  XOBRA_CMessageQueue* m_queue;
};

class CTazuIMThreadFunctionReceiver {
 public:
  CTazuIMThreadFunctionReceiver(XOBRA_CTazuIMConnectionThread* thread, XOBRA_CMessageQueue* queue)
      : m_thread(thread), m_queue(queue) {}
  virtual ~CTazuIMThreadFunctionReceiver() = default;

  // Posts `call(thread)` to the thread's queue; false when nothing was
  // queued (the thread is stopping).
  template <class F>
  bool Post(F call) {
    if (m_thread == nullptr || m_queue == nullptr) return false;
    XOBRA_CTazuIMConnectionThread* thread = m_thread;
    return m_queue->PostFunction([thread, call]() -> std::int32_t {
      call(*thread);
      return 0;
    });
  }

 private:
  XOBRA_CTazuIMConnectionThread* m_thread;
  XOBRA_CMessageQueue* m_queue;
};
