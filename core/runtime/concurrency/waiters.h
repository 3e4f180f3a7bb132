// Waiters: a core thread calls the platform's asynchronous operations as if
// they were blocking calls. A waiter turns one operation into a bounded,
// stoppable wait: the thread blocks until the operation reports its end,
// until the thread's stop event is set (the operation is canceled and the
// wait goes on until it has reported), or until a time-out passes (the
// operation is canceled and the wait fails at once).
//
// The completion handler holds the waiter only weakly, so a completion that
// arrives after the waiter is gone (after a time-out) is dropped harmlessly.
// A waiter serves one operation and one wait.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "core/runtime/concurrency/wait_helpers.h"
#include "platform/core/object.h"
#include "platform/threading/async_operation.h"

// The wait on two events: done (owned) and the caller's stop event (not
// owned; null means the wait has no stop event).
class XOBRA_CWaiter : public platform::Object {
 public:
  explicit XOBRA_CWaiter(XOBRA_EVENT stop_event);
  ~XOBRA_CWaiter() override;

  // Waits for the done event or the stop event, for at most `timeout_ms`
  // (XOBRA_INFINITE: no limit). Done first: true. Stop first: OnStop, then
  // waits without limit until both events are set (the operation has
  // reported its end) and answers OnStop's answer. Time-out: OnTimeout and
  // false at once. A failed wait: false.
  virtual bool Wait(std::uint32_t timeout_ms);

  // The three notification slots (completion, cancellation, error); each
  // sets the done event.
  virtual void NotifyCompleted();
  virtual void NotifyCanceled();
  virtual void NotifyError();
  // Called when the stop event ended the wait / when the time-out passed;
  // nothing here, and false.
  virtual bool OnStop();
  virtual bool OnTimeout();

  void SetDone();
  const XOBRA_EVENT& GetDoneEvent() const { return m_doneEvent; }
  const XOBRA_EVENT& GetStopEvent() const { return m_stopEvent; }

 protected:
  XOBRA_EVENT m_doneEvent;
  XOBRA_EVENT m_stopEvent;
};

// Adds the operation, which it cancels on stop and on time-out.
class XOBRA_CWaiterAsyncInfo : public XOBRA_CWaiter {
 public:
  XOBRA_CWaiterAsyncInfo(platform::Ref<platform::AsyncInfo> operation, XOBRA_EVENT stop_event);
  ~XOBRA_CWaiterAsyncInfo() override;

  bool OnStop() override;
  bool OnTimeout() override;

  const platform::Ref<platform::AsyncInfo>& GetOperation() const { return m_operation; }

 protected:
  platform::Ref<platform::AsyncInfo> m_operation;
};

// The waiter of an operation without a result. The status is the
// platform's (0 started, 1 completed, 2 canceled, 3 error), 3 until the
// operation reports. A null action has nothing to wait for: the waiter is
// done at once with status 3.
class XOBRA_CWaiterAsyncAction : public XOBRA_CWaiterAsyncInfo {
 public:
  // Installs its completion handler on the action (an action that has
  // finished already reports at once). Throws the platform exception of a
  // second completion handler when the action has one already.
  XOBRA_CWaiterAsyncAction(const platform::Ref<platform::AsyncAction>& action, XOBRA_EVENT stop_event);
  ~XOBRA_CWaiterAsyncAction() override;

  // The completion handler: stores the action and the status; sets the done
  // event for status 1, 2 and 3.
  void OnCompleted(const platform::Ref<platform::AsyncAction>& action, platform::AsyncStatus status);

  std::int32_t GetStatus() const;
  platform::Ref<platform::AsyncAction> GetCompletedAction() const;

 private:
  mutable std::mutex m_stateLock;
  platform::Ref<platform::AsyncAction> m_completedAction;
  std::int32_t m_status = 3;
};

// The waiter of an operation with a result of type T; after a successful
// wait the caller reads the result from GetCompletedOperation().
template <class T>
class XOBRA_CWaiterAsyncOperation : public XOBRA_CWaiterAsyncInfo {
 public:
  using Operation = platform::AsyncOperation<T>;

  XOBRA_CWaiterAsyncOperation(const platform::Ref<Operation>& operation, XOBRA_EVENT stop_event)
      : XOBRA_CWaiterAsyncInfo(operation, std::move(stop_event)) {
    if (!operation) {
      SetDone();
      return;
    }
    platform::WeakRef<XOBRA_CWaiterAsyncOperation<T>> weak(this);
    operation->Completed([weak](const platform::Ref<Operation>& op, platform::AsyncStatus status) {
      if (auto waiter = weak.Resolve()) waiter->OnCompleted(op, status);
    });
  }

  // Completed: stores the operation and status 1; canceled: only sets the
  // done event (the status stays 3); error: stores the operation and 3.
  void OnCompleted(const platform::Ref<Operation>& operation, platform::AsyncStatus status) {
    switch (status) {
      case platform::AsyncStatus::Completed: {
        std::lock_guard<std::mutex> g(m_stateLock);
        m_completedOperation = operation;
        m_status = 1;
      }
        NotifyCompleted();
        break;
      case platform::AsyncStatus::Canceled:
        NotifyCanceled();
        break;
      case platform::AsyncStatus::Error: {
        std::lock_guard<std::mutex> g(m_stateLock);
        m_completedOperation = operation;
        m_status = 3;
      }
        NotifyError();
        break;
      case platform::AsyncStatus::Started:
        break;
    }
  }

  std::int32_t GetStatus() const {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_status;
  }
  platform::Ref<Operation> GetCompletedOperation() const {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_completedOperation;
  }

 private:
  mutable std::mutex m_stateLock;
  platform::Ref<Operation> m_completedOperation;
  std::int32_t m_status = 3;
};

// A reference-counted holder of one waiter reference.
template <class T>
class XOBRA_CAutoPtrManaged : public platform::Object {
 public:
  explicit XOBRA_CAutoPtrManaged(platform::Ref<T> held) : m_held(std::move(held)) {}
  const platform::Ref<T>& Get() const { return m_held; }

 private:
  platform::Ref<T> m_held;
};

// A new XOBRA_CWaiterAsyncAction as a waiter reference.
platform::Ref<XOBRA_CWaiter> XOBRA_CreateAsyncActionWaiter(const platform::Ref<platform::AsyncAction>& action,
                                                           XOBRA_EVENT stop_event);

// Waits for `action`: true only when the wait ended through completion and
// the action's status equals `expected_status` (callers pass 1, completed).
// False for a stop, a time-out, another status, or a waiter that could not
// be made (a null action, or one that has a completion handler already).
bool XOBRA_WaitAsyncAction(const platform::Ref<platform::AsyncAction>& action, XOBRA_EVENT stop_event,
                           std::int32_t expected_status, std::uint32_t timeout_ms);
