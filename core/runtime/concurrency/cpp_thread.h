// XOBRA_CCppThread: a core thread. The core never creates operating-system
// threads itself: Start runs the body (Run) as a work item of the platform
// thread pool. The thread owns a manual-reset stop event that its body
// watches and a manual-reset finished event that tells Stop the body has
// returned (created set: a thread that never ran counts as finished).
//
// Start and Stop are called by the owner on its own thread, never from the
// body. Stop waits without limit, so every body must watch the stop event.
// After Stop the thread is not started again. A thread held by a shared
// pointer is kept alive by its running body.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/concurrency/wait_helpers.h"
#include "platform/core/object.h"
#include "platform/threading/async_operation.h"

class XOBRA_CCppThread : public std::enable_shared_from_this<XOBRA_CCppThread> {
 public:
  XOBRA_CCppThread();
  // Closes the events and releases the action; it does not stop a running
  // body (owners call Stop first).
  virtual ~XOBRA_CCppThread();
  XOBRA_CCppThread(const XOBRA_CCppThread&) = delete;
  XOBRA_CCppThread& operator=(const XOBRA_CCppThread&) = delete;

  // Starts the body on the thread pool. Does nothing after Stop, or while a
  // body started earlier is still running.
  void Start();
  // Sets the stop event, waits without limit for the body to end, then
  // closes both events. At once for a thread that never ran or has ended.
  void Stop();

  // Null after Stop.
  const XOBRA_EVENT& GetStopEvent() const { return m_stopEvent; }
  const XOBRA_EVENT& GetFinishedEvent() const { return m_finishedEvent; }
  // The running work item's action; null before Start.
  const platform::Ref<platform::AsyncAction>& GetAction() const { return m_action; }

 protected:
  // The thread body. A platform exception thrown out of it ends the body
  // quietly; any other exception ends the work item with status Error. Both
  // leave the thread finished.
  virtual std::uint32_t Run() = 0;

 private:
  platform::Ref<platform::AsyncAction> m_action;
  XOBRA_EVENT m_stopEvent;
  XOBRA_EVENT m_finishedEvent;
};
