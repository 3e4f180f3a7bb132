/*
 * Turns a platform asynchronous action into a blocking call. XOBRA_WaitAsyncAction makes a waiter,
 * whose constructor installs a handler on the action, and then blocks in Wait. The handler records
 * the status and sets the done event, which wakes Wait. On a stop or a time-out Wait calls OnStop
 * or OnTimeout, which cancel the action. A true from Wait says only that an end was reported, so
 * the status is compared afterwards.
 */
#include "core/runtime/concurrency/waiters.h"

#include "platform/core/exception.h"

// ---- XOBRA_CWaiter ----

XOBRA_CWaiter::XOBRA_CWaiter(XOBRA_EVENT stop_event)
    : m_doneEvent(XOBRA_CreateEvent(nullptr, true, false, nullptr)), m_stopEvent(std::move(stop_event)) {}

XOBRA_CWaiter::~XOBRA_CWaiter() = default;

bool XOBRA_CWaiter::Wait(std::uint32_t timeout_ms) {
  if (!m_stopEvent) {
    // No stop event: only completion or the time-out end the wait.
    std::uint32_t r = XOBRA_WaitForSingleObject(m_doneEvent, timeout_ms);
    if (r == XOBRA_WAIT_OBJECT_0) return true;
    if (r == XOBRA_WAIT_TIMEOUT) OnTimeout();
    return false;
  }
  // The done event comes first because the lowest signalled index wins: when both are set, the
  // result is index 0 and the wait counts as completed, not stopped.
  const XOBRA_HANDLE pair[2] = {m_doneEvent, m_stopEvent};
  switch (XOBRA_WaitForMultipleObjects(2, pair, false, timeout_ms)) {
    case XOBRA_WAIT_OBJECT_0:
      return true;
    case XOBRA_WAIT_OBJECT_0 + 1: {
      // Stopped: cancel, then wait for the operation to report its end so
      // nothing is left running on what the thread is about to close.
      bool answer = OnStop();
      // Waiting for both needs the stop event to stay set; an auto-reset one would have been
      // consumed by the first wait.
      if (XOBRA_WaitForMultipleObjects(2, pair, true, XOBRA_INFINITE) != XOBRA_WAIT_OBJECT_0) return false;
      return answer;
    }
    case XOBRA_WAIT_TIMEOUT:
      OnTimeout();
      return false;
    default:
      return false;
  }
}

void XOBRA_CWaiter::NotifyCompleted() { SetDone(); }
void XOBRA_CWaiter::NotifyCanceled() { SetDone(); }
void XOBRA_CWaiter::NotifyError() { SetDone(); }
bool XOBRA_CWaiter::OnStop() { return false; }
bool XOBRA_CWaiter::OnTimeout() { return false; }

void XOBRA_CWaiter::SetDone() {
  // The done event is manual-reset, so an end reported before Wait begins is still seen there.
  if (m_doneEvent) m_doneEvent->Set();
}

// ---- XOBRA_CWaiterAsyncInfo ----

XOBRA_CWaiterAsyncInfo::XOBRA_CWaiterAsyncInfo(platform::Ref<platform::AsyncInfo> operation, XOBRA_EVENT stop_event)
    : XOBRA_CWaiter(std::move(stop_event)), m_operation(std::move(operation)) {}

XOBRA_CWaiterAsyncInfo::~XOBRA_CWaiterAsyncInfo() = default;

bool XOBRA_CWaiterAsyncInfo::OnStop() {
  // Cancel is only the request; Wait then blocks until the handler has set the done event.
  if (m_operation) m_operation->Cancel();
  return false;
}

bool XOBRA_CWaiterAsyncInfo::OnTimeout() {
  if (m_operation) m_operation->Cancel();
  return false;
}

// ---- XOBRA_CWaiterAsyncAction ----

XOBRA_CWaiterAsyncAction::XOBRA_CWaiterAsyncAction(const platform::Ref<platform::AsyncAction>& action,
                                                   XOBRA_EVENT stop_event)
    : XOBRA_CWaiterAsyncInfo(action, std::move(stop_event)) {
  if (!action) {
    SetDone();  // nothing to wait for; the status stays 3
    return;
  }
  // The waiter holds the action and the action holds this handler, so a strong reference here
  // would form a cycle.
  platform::WeakRef<XOBRA_CWaiterAsyncAction> weak(this);
  action->Completed([weak](const platform::Ref<platform::AsyncAction>& a, platform::AsyncStatus status) {
    if (auto waiter = weak.Resolve()) waiter->OnCompleted(a, status);
  });
}

XOBRA_CWaiterAsyncAction::~XOBRA_CWaiterAsyncAction() = default;

void XOBRA_CWaiterAsyncAction::OnCompleted(const platform::Ref<platform::AsyncAction>& action,
                                           platform::AsyncStatus status) {
  {
    // The status is stored before the done event is set, so the thread woken by it reads the final
    // value.
    std::lock_guard<std::mutex> g(m_stateLock);
    m_completedAction = action;
    m_status = static_cast<std::int32_t>(status);
  }
  switch (status) {
    case platform::AsyncStatus::Completed: NotifyCompleted(); break;
    case platform::AsyncStatus::Canceled: NotifyCanceled(); break;
    case platform::AsyncStatus::Error: NotifyError(); break;
    case platform::AsyncStatus::Started: break;
  }
}

std::int32_t XOBRA_CWaiterAsyncAction::GetStatus() const {
  std::lock_guard<std::mutex> g(m_stateLock);
  return m_status;
}

platform::Ref<platform::AsyncAction> XOBRA_CWaiterAsyncAction::GetCompletedAction() const {
  std::lock_guard<std::mutex> g(m_stateLock);
  return m_completedAction;
}

// ---- functions ----

platform::Ref<XOBRA_CWaiter> XOBRA_CreateAsyncActionWaiter(const platform::Ref<platform::AsyncAction>& action,
                                                           XOBRA_EVENT stop_event) {
  return platform::make<XOBRA_CWaiterAsyncAction>(action, std::move(stop_event));
}

bool XOBRA_WaitAsyncAction(const platform::Ref<platform::AsyncAction>& action, XOBRA_EVENT stop_event,
                           std::int32_t expected_status, std::uint32_t timeout_ms) {
  // Without this check a null action would yield a finished waiter with status 3, which would
  // match an expected status of 3.
  if (!action) return false;
  platform::Ref<XOBRA_CAutoPtrManaged<XOBRA_CWaiter>> holder;
  try {
    holder = platform::make<XOBRA_CAutoPtrManaged<XOBRA_CWaiter>>(
        XOBRA_CreateAsyncActionWaiter(action, std::move(stop_event)));
  } catch (const platform::Exception&) {
    return false;
  }
  bool answer = false;
  if (holder->Get()->Wait(timeout_ms)) {
    // The cast holds because XOBRA_CreateAsyncActionWaiter makes exactly this type.
    auto* waiter = static_cast<XOBRA_CWaiterAsyncAction*>(holder->Get().get());
    // An action that fails also ends the wait with true, but its status 3 differs from an expected
    // 1, so the answer is false.
    answer = waiter->GetStatus() == expected_status;
  }
  // Dropping the holder drops the last reference to the waiter, which
  // closes its done event and releases the action.
  holder.reset();
  return answer;
}
