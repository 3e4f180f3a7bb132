// CBaseCall: one call, what every call has (ids, type, direction, state,
// substate, the contact, the history ids) and the state machine: the
// allowed transitions, the report of every change to the contact's session
// (which tells the GUI and writes the history) and the removal of a
// terminated call from the engine. CWebRtcCall adds the signalling, the
// timers and the media; CPhoneCall derives from that.
//
// Transitions: to terminated from any state; initial to incoming or
// alerting; incoming or alerting to progressing; progressing to connected.
// Any other change is refused without effect.
// Threading: calls are always owned through shared pointers and changed only
// on the root thread; the state is atomic so that the library's threads may
// read it. Posted tasks hold the call weakly and do nothing once it is gone.
// Failures: no session behind the contact means nothing is reported or
// sent; state changes still happen.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/p2p/call_engine_interface.h"

class XOBRA_CIM;

namespace p2p {

class CCallEngine;

class CBaseCall : public std::enable_shared_from_this<CBaseCall> {
 public:
  using ContactPtr = std::shared_ptr<XOBRA_CCLContact>;

  virtual ~CBaseCall() = default;
  CBaseCall(const CBaseCall&) = delete;
  CBaseCall& operator=(const CBaseCall&) = delete;

  virtual bool Start() = 0;
  virtual bool Accept(std::int32_t callType) = 0;
  virtual bool Decline() = 0;
  virtual bool Hold(bool hold) = 0;
  virtual bool Hangup() = 0;
  virtual bool OnSignallingMessage(const SignallingMessage& message) = 0;
  virtual bool EnableVideo(bool enable) = 0;
  virtual void SetHistoryMessageId(std::int64_t id) { historyMessageId_ = id; }
  virtual void SetCallRecordId(std::int64_t id) { callRecordId_ = id; }
  virtual void OnCallStateChanged(std::int32_t newState, std::int32_t oldState) = 0;
  virtual CallInfo BuildCallInfo(std::int32_t endReason) = 0;

  // --- state machine (root thread) ---
  // Changes the state when allowed, reports it and, for terminated, posts
  // the removal task.
  void SetState(std::int32_t newState, std::int32_t endReason = CallEndReasonNotEnded);
  // Normal (0) or reconnecting (1), only while connected.
  void SetSubstate(std::int32_t substate);
  // SetState later, on the root thread.
  void PostSetState(std::int32_t newState, std::int32_t endReason = CallEndReasonNotEnded);
  // Runs `task` later on the root thread while the call still exists.
  void Post(std::function<void(CBaseCall&)> task);

  const platform::Guid& LocalCallId() const { return localCallId_; }
  const platform::Guid& RemoteCallId() const { return remoteCallId_; }
  std::int32_t Cookie() const { return cookie_; }
  std::int64_t CallRecordId() const { return callRecordId_; }
  std::int64_t HistoryMessageId() const { return historyMessageId_; }
  std::int32_t ProtocolFlag() const { return protocolFlag_; }
  std::int32_t CallType() const { return callType_; }
  std::int32_t State() const { return state_.load(); }
  std::int32_t Substate() const { return substate_; }
  const ContactPtr& Contact() const { return contact_; }
  bool Outgoing() const { return outgoing_; }
  // Alerting, progressing or connected.
  bool IsActive() const {
    const std::int32_t s = State();
    return s == CallStateAlerting || s == CallStateProgressing || s == CallStateConnected;
  }
  // The contact's login; empty without a contact.
  XOBRA_CString ContactLogin() const;

  // Where the calls' log lines go; nowhere unless a test sets a sink.
  using LogSink = std::function<void(const std::string& line)>;
  static void SetLogSink(LogSink sink);

 protected:
  CBaseCall(CCallEngine* engine, std::int32_t callType, ContactPtr contact, const platform::Guid& localCallId,
            bool outgoing);

  // The contact's session, or empty.
  std::shared_ptr<XOBRA_CIM> Session() const;
  // Writes a log line (printf format; %s arguments are UTF-8 texts).
  static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static bool LogEnabled();
  // Reports the state to the session and keeps the history ids it answers.
  void ReportState(std::int32_t endReason);

  CCallEngine* const engine_;
  const platform::Guid localCallId_;
  platform::Guid remoteCallId_;
  std::int32_t cookie_ = 0;
  std::int64_t callRecordId_ = -1;
  std::int64_t historyMessageId_ = -1;
  std::int32_t protocolFlag_ = 0;
  std::int32_t callType_;
  std::atomic<std::int32_t> state_{CallStateInitial};
  std::int32_t substate_ = CallSubstateNone;
  ContactPtr contact_;
  const bool outgoing_;
};

// UTF-8 of a core string, for the library and the log.
std::string CallUtf8(const XOBRA_CString& text);

}  // namespace p2p
