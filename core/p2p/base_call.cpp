/*
 * Drives a call from one state to the next and tells the rest of the core about it. SetState
 * checks a change against the transition table, stores it, logs it, reports it to the contact's
 * session and then informs the derived class; termination also posts the call's removal to the
 * engine. PostSetState and Post bring work from other threads onto that same path through the
 * engine's task queue. Log lines from all calls share one process-wide sink.
 */
#include "core/p2p/base_call.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "core/dispatcher/im/xobra_im.h"
#include "core/model/cl_contact.h"
#include "core/p2p/call_engine.h"
#include "platform/core/string.h"

namespace p2p {

namespace {

// The lock guards the sink; the atomic flag mirrors whether a sink is set, so LogEnabled can
// answer without taking the lock.
struct LogSinkSlot {
  std::mutex lock;
  CBaseCall::LogSink sink;
  std::atomic<bool> enabled{false};
};

LogSinkSlot& GetLogSinkSlot() {
  static LogSinkSlot slot;
  return slot;
}

// Termination is tested first, so it is reachable from every state; the switch lists only forward
// steps. Alerting to connected, for example, is refused because progressing must come between.
bool Allowed(std::int32_t from, std::int32_t to) {
  if (to == CallStateTerminated) return true;
  switch (from) {
    case CallStateInitial: return to == CallStateIncoming || to == CallStateAlerting;
    case CallStateIncoming:
    case CallStateAlerting: return to == CallStateProgressing;
    case CallStateProgressing: return to == CallStateConnected;
    default: return false;
  }
}

}  // namespace

std::string CallUtf8(const XOBRA_CString& text) { return platform::Utf16ToUtf8(text.ToPlatformString().View()); }

CBaseCall::CBaseCall(CCallEngine* engine, std::int32_t callType, ContactPtr contact,
                     const platform::Guid& localCallId, bool outgoing)
    : engine_(engine),
      localCallId_(localCallId),
      cookie_(engine ? engine->NewCookie() : 1),
      callType_(callType),
      contact_(std::move(contact)),
      outgoing_(outgoing) {}

XOBRA_CString CBaseCall::ContactLogin() const { return contact_ ? contact_->GetLogin() : XOBRA_CString(); }

std::shared_ptr<XOBRA_CIM> CBaseCall::Session() const { return contact_ ? contact_->GetIM() : nullptr; }

void CBaseCall::SetLogSink(LogSink sink) {
  LogSinkSlot& slot = GetLogSinkSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  // Read before the move below, which leaves the parameter without a dependable value.
  slot.enabled = static_cast<bool>(sink);
  slot.sink = std::move(sink);
}

bool CBaseCall::LogEnabled() { return GetLogSinkSlot().enabled.load(); }

void CBaseCall::Log(const char* format, ...) {
  if (!LogEnabled()) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring the text uses up an argument list, so the first pass works on a copy and the second
  // on the original.
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line;
  if (size > 0) {
    // One extra byte for the terminator: "abc" measures 3, needs a buffer of 4, and 3 characters
    // are kept.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    line.assign(buffer.data(), static_cast<std::size_t>(size));
  }
  va_end(args);
  LogSinkSlot& slot = GetLogSinkSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  // The sink may have been cleared since the check at the top. It runs with the lock held, so it
  // must not call Log or SetLogSink itself.
  if (slot.sink) slot.sink(line);
}

void CBaseCall::ReportState(std::int32_t endReason) {
  std::shared_ptr<XOBRA_CIM> session = Session();
  if (!session) return;
  const CallInfo info = BuildCallInfo(endReason);
  const auto ids = session->NotifyCallState(info, historyMessageId_, callRecordId_);
  // A negative id in the answer leaves the stored one as it was, so a later report still refers to
  // the same record.
  if (ids.first >= 0) historyMessageId_ = ids.first;
  if (ids.second >= 0) callRecordId_ = ids.second;
}

void CBaseCall::SetState(std::int32_t newState, std::int32_t endReason) {
  const std::int32_t oldState = state_.load();
  // Refusing an equal state makes a second termination harmless: no second report and no second
  // removal task.
  if (newState == oldState || !Allowed(oldState, newState)) return;
  // Stored before the report and the callback, so both already see the new state.
  state_.store(newState);
  substate_ = CallSubstateNone;
  if (LogEnabled()) {
    const std::string to = CallUtf8(CallStateToString(newState));
    const std::string from = CallUtf8(CallStateToString(oldState));
    if (newState == CallStateTerminated) {
      Log("State changed to %s from %s. \nReason : %s", to.c_str(), from.c_str(),
          CallUtf8(CallEndReasonToString(endReason)).c_str());
    } else {
      Log("State changed to %s from %s", to.c_str(), from.c_str());
    }
  }
  ReportState(newState == CallStateTerminated ? endReason : CallEndReasonNotEnded);
  OnCallStateChanged(newState, oldState);
  if (newState == CallStateTerminated && engine_) {
    // The removal runs on a later turn of the root queue. It holds the call
    // weakly: the engine's list keeps it, and a task dropped elsewhere never
    // releases a call off the root thread.
    std::weak_ptr<CBaseCall> weak = weak_from_this();
    CCallEngine* engine = engine_;
    const platform::Guid id = localCallId_;
    engine->PostTask([weak, engine, id]() -> std::int32_t {
      if (std::shared_ptr<CBaseCall> call = weak.lock()) engine->RemoveCall(id);
      return 0;
    });
  }
}

void CBaseCall::SetSubstate(std::int32_t substate) {
  if (substate == substate_ || state_.load() != CallStateConnected) return;
  if (substate != CallSubstateNone && substate != CallSubstateReconnecting) return;
  substate_ = substate;
  // Passing the same state twice shows the derived class that only the substate moved. Here the
  // callback comes before the report, the reverse of SetState.
  OnCallStateChanged(state_.load(), state_.load());
  ReportState(CallEndReasonNotEnded);
}

void CBaseCall::PostSetState(std::int32_t newState, std::int32_t endReason) {
  Post([newState, endReason](CBaseCall& call) { call.SetState(newState, endReason); });
}

void CBaseCall::Post(std::function<void(CBaseCall&)> task) {
  if (!engine_) return;
  std::weak_ptr<CBaseCall> weak = weak_from_this();
  engine_->PostTask([weak, task = std::move(task)]() -> std::int32_t {
    // The locked pointer keeps the call alive until the task returns, even if the task removes it
    // from the engine.
    if (std::shared_ptr<CBaseCall> call = weak.lock()) task(*call);
    return 0;
  });
}

}  // namespace p2p
