/*
 * Keeps the list of calls and finds the one a command or a signalling message is meant for: by
 * local id for commands, by contact, remote id or cookie for messages. An outgoing call enters the
 * list once its Start has succeeded, an incoming one just before it is announced to the session. A
 * call leaves through the removal task it posts on termination, through HangupAllCalls or with the
 * engine. Other threads come in through PostTask and the device callbacks, which copy a handler
 * under the lock and then call it.
 */
#include "core/p2p/call_engine.h"

#include <algorithm>
#include <utility>

#include "core/dispatcher/im/xobra_im.h"
#include "core/model/cl_contact.h"
#include "core/p2p/base_call.h"
#include "core/p2p/phone_call.h"
#include "core/p2p/webrtc_call.h"

namespace p2p {

CCallEngine::CCallEngine(CallTimings timings) : timings_(timings), holder_(this) {}

CCallEngine::~CCallEngine() {
  // The calls first: their session handles may hold the library engine,
  // which reports to this observer until it is gone.
  std::vector<CallPtr> calls;
  // Swapped out first, so a call that reaches back into the engine while being destroyed finds an
  // empty list.
  calls.swap(calls_);
  calls.clear();
  std::lock_guard<std::mutex> guard(handlersLock_);
  taskPoster_ = nullptr;
  volumeChangedHandler_ = nullptr;
  playbackMuteHandler_ = nullptr;
  recordMuteHandler_ = nullptr;
}

std::int32_t CCallEngine::NewCookie() {
  // Zero is drawn again because MatchCall reads a zero cookie as no cookie. The cast keeps all 32
  // bits, so a cookie may be negative: 0xFFFFFFFF becomes -1.
  std::uint32_t value = 0;
  while (value == 0) value = static_cast<std::uint32_t>(random_());
  return static_cast<std::int32_t>(value);
}

// Returns a shared pointer rather than a reference, so the call outlives the operation using it
// even if it is removed from the list meanwhile. Null when no call has the id.
CCallEngine::CallPtr CCallEngine::FindCall(const platform::Guid& callId) const {
  for (const CallPtr& call : calls_) {
    if (call->LocalCallId() == callId) return call;
  }
  return nullptr;
}

// An incoming call that has not been accepted is not active, so it does not count here.
CCallEngine::CallPtr CCallEngine::FindActiveCall() const {
  for (const CallPtr& call : calls_) {
    if (call->IsActive()) return call;
  }
  return nullptr;
}

void CCallEngine::RemoveCall(const platform::Guid& localCallId) {
  // Released after the erase, outside the list's iteration.
  std::vector<CallPtr> removed;
  for (auto it = calls_.begin(); it != calls_.end();) {
    if ((*it)->LocalCallId() == localCallId) {
      // Moving the pointer out keeps the call's destructor from running inside the erase; it runs
      // when the local vector goes, with the list consistent again.
      removed.push_back(std::move(*it));
      it = calls_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- call operations ----

bool CCallEngine::CreateCall(const ContactPtr& contact, std::int32_t callType, const platform::Guid& callId) {
  if (!contact || (callType != CallTypeVoice && callType != CallTypeVideo)) return false;
  if (FindActiveCall()) return false;
  auto call = CWebRtcCall::Make<CWebRtcCall>(this, callType, contact, callId, true);
  // Started before it is listed, so a failed start leaves nothing to clean up. During Start the
  // call cannot yet be found through FindCall.
  if (!call->Start()) return false;
  calls_.push_back(std::move(call));
  return true;
}

// Uses the same start-then-list order as CreateCall, but an active call does not refuse it.
bool CCallEngine::CreatePhoneCall(const ContactPtr& contact, const platform::Guid& callId,
                                  const XOBRA_CString& phoneNumber) {
  if (!contact) return false;
  auto call = CWebRtcCall::Make<CPhoneCall>(this, contact, callId, phoneNumber);
  if (!call->Start()) return false;
  calls_.push_back(std::move(call));
  return true;
}

bool CCallEngine::AcceptCall(const platform::Guid& callId, std::int32_t callType) {
  // The call being answered is still incoming and so does not block itself. Accepting it again
  // once it is progressing is refused here.
  if (FindActiveCall()) return false;
  CallPtr call = FindCall(callId);
  return call ? call->Accept(callType) : false;
}

bool CCallEngine::DeclineCall(const platform::Guid& callId) {
  CallPtr call = FindCall(callId);
  return call ? call->Decline() : false;
}

bool CCallEngine::HangupCall(const platform::Guid& callId) {
  CallPtr call = FindCall(callId);
  return call ? call->Hangup() : false;
}

bool CCallEngine::HoldCall(const platform::Guid& callId, bool hold) {
  CallPtr call = FindCall(callId);
  if (!call) return false;
  // Hold's own answer is dropped: true means only that the call was found.
  call->Hold(hold);
  return true;
}

bool CCallEngine::HoldAllCalls(bool hold) {
  // Iterates over a copy, because a Hold that ends a call could change the list if the poster runs
  // the removal at once.
  const std::vector<CallPtr> calls = calls_;
  for (const CallPtr& call : calls) call->Hold(hold);
  return true;
}

bool CCallEngine::EnableVideo(const platform::Guid& callId, bool enable) {
  CallPtr call = FindCall(callId);
  return call ? call->EnableVideo(enable) : false;
}

void CCallEngine::HangupAllCalls() {
  std::vector<CallPtr> calls;
  // The list is emptied before the first Hangup, so removal tasks cannot disturb this loop. The
  // local vector keeps each call alive until all have been hung up.
  calls.swap(calls_);
  for (const CallPtr& call : calls) call->Hangup();
  calls.clear();
}

// ---- signalling ----

bool CCallEngine::MatchCall(const CBaseCall& call, const ContactPtr& contact, const SignallingMessage& message) {
  if (!contact || !call.Contact()) return false;
  if (!(call.Contact()->GetLogin() == contact->GetLogin())) return false;
  std::shared_ptr<XOBRA_CIM> mine = call.Contact()->GetIM();
  std::shared_ptr<XOBRA_CIM> theirs = contact->GetIM();
  // Without sessions there are no login records to agree on.
  if (!mine || !theirs) return false;
  const auto myRecord = mine->GetLoginData();
  // Equal contact logins are not enough: a contact with the same login under another login record
  // does not match.
  if (myRecord != theirs->GetLoginData()) return false;
  // The remote id is compared only once the call has one; otherwise a message with an empty id
  // would match any call still waiting for its id. Until then the cookie decides.
  if (!call.RemoteCallId().IsEmpty() && message.callId == call.RemoteCallId()) return true;
  return message.cookie != 0 && message.cookie == call.Cookie();
}

bool CCallEngine::OnSignallingMessage(const ContactPtr& contact, const SignallingMessage& message) {
  if (!contact) return false;
  if (message.type == SignallingVoipSession) {
    for (const CallPtr& call : calls_) {
      // This message type skips MatchCall and its ids: it goes to the first alerting call of this
      // very contact object.
      if (call->Contact() == contact && call->State() == CallStateAlerting) {
        CallPtr keep = call;  // the handler may post the call's removal
        return keep->OnSignallingMessage(message);
      }
    }
    return false;
  }
  // Handled before the matching loop, so a repeated INVITE reaches the duplicate check in
  // StartIncoming instead of the existing call.
  if (message.type == SignallingInvite) return OnIncomingSession(contact, message);
  for (const CallPtr& call : calls_) {
    if (MatchCall(*call, contact, message)) {
      // The loop variable refers into the list, so a copy is needed in case the handler removes
      // the call.
      CallPtr keep = call;
      return keep->OnSignallingMessage(message);
    }
  }
  return false;
}

bool CCallEngine::HasCallFor(const ContactPtr& contact, const SignallingMessage& message) const {
  // Without a remote id a repeated invitation cannot be recognised, so it counts as new.
  if (message.callId.IsEmpty()) return false;
  for (const CallPtr& call : calls_) {
    // Terminated calls stay listed until their removal task runs; they must not swallow a new
    // INVITE.
    if (call->State() == CallStateTerminated || call->Contact() == nullptr) continue;
    if (call->RemoteCallId() != message.callId) continue;
    if (call->Contact() == contact || MatchCall(*call, contact, message)) return true;
  }
  return false;
}

bool CCallEngine::StartIncoming(const ContactPtr& contact, const SignallingMessage& message,
                                const platform::Guid& localId, const InviteRecord* invite) {
  if (!contact) return false;
  if (message.callType != CallTypeVoice && message.callType != CallTypeVideo) return false;
  // The same invitation again (the pending call offered at login while it
  // still rings, or a repeated packet): no second call.
  if (HasCallFor(contact, message)) return true;
  auto call = CWebRtcCall::Make<CWebRtcCall>(this, message.callType, contact, localId, false);
  if (invite != nullptr) {
    // Set before the call handles the INVITE, so its first state report already carries the
    // existing history ids instead of -1.
    call->SetHistoryMessageId(invite->historyMessageId);
    call->SetCallRecordId(invite->callRecordId);
  }
  std::shared_ptr<XOBRA_CIM> session = contact->GetIM();
  if (!session) return false;
  // The order matters: the call is listed first so that a lookup by the announced id finds it,
  // then the session is told, and only then does the call process the INVITE and begin reporting
  // states.
  calls_.push_back(call);
  session->NotifyIncomingCall(contact->GetLogin(), localId, message.callType, message.protocolVersion != 0 ? 1 : 0);
  call->OnSignallingMessage(message);
  return true;
}

bool CCallEngine::OnIncomingSession(const ContactPtr& contact, const SignallingMessage& message) {
  // A live INVITE gets a fresh local id and no history ids; the session's answers to later reports
  // can supply them.
  return StartIncoming(contact, message, platform::Guid::NewGuid(), nullptr);
}

bool CCallEngine::OnIncomingInvite(const ContactPtr& contact, const InviteRecord& invite) {
  // The stored invite brings its own local id, so the new call is found under the id already
  // recorded.
  return StartIncoming(contact, invite.message, invite.localCallId, &invite);
}

// ---- devices, volume, mute ----

bool CCallEngine::SelectPlaybackDevice(const XOBRA_CString& deviceId) { return holder_.SelectPlaybackDevice(deviceId); }
bool CCallEngine::SelectRecordDevice(const XOBRA_CString& deviceId) { return holder_.SelectRecordDevice(deviceId); }
bool CCallEngine::SelectCaptureDevice(const XOBRA_CString& deviceId) { return holder_.SelectCaptureDevice(deviceId); }
void CCallEngine::SetPlaybackVolume(double percent) { holder_.SetPlaybackVolume(percent); }
void CCallEngine::SetPlaybackMute(bool muted) { holder_.SetPlaybackMute(muted); }
void CCallEngine::SetRecordMute(bool muted) { holder_.SetRecordMute(muted); }

// ---- handlers and tasks ----

void CCallEngine::SetTaskPoster(const TaskPoster& poster) {
  std::lock_guard<std::mutex> guard(handlersLock_);
  taskPoster_ = poster;
}

void CCallEngine::SetVolumeChangedHandler(const VolumeHandler& handler) {
  // A library thread that copied the old handler before this lock may still run it after the
  // setter returns.
  std::lock_guard<std::mutex> guard(handlersLock_);
  volumeChangedHandler_ = handler;
}

void CCallEngine::SetPlaybackMuteHandler(const MuteHandler& handler) {
  std::lock_guard<std::mutex> guard(handlersLock_);
  playbackMuteHandler_ = handler;
}

void CCallEngine::SetRecordMuteHandler(const MuteHandler& handler) {
  std::lock_guard<std::mutex> guard(handlersLock_);
  recordMuteHandler_ = handler;
}

// The callables are copied under the lock and called outside it, so a
// poster that runs its task at once, or a handler that reaches back into
// the engine, cannot deadlock.
void CCallEngine::PostTask(const Task& task) {
  TaskPoster poster;
  {
    std::lock_guard<std::mutex> guard(handlersLock_);
    poster = taskPoster_;
  }
  // An empty task is dropped as well.
  if (poster && task) poster(task);
}

void CCallEngine::OnVolumeChanged(int kind, int, float volume) {
  if (kind != voip::VOIP_DEVICE_PLAYBACK) return;
  VolumeHandler handler;
  {
    std::lock_guard<std::mutex> guard(handlersLock_);
    handler = volumeChangedHandler_;
  }
  // The library's fraction becomes a percentage: 0.5 is handed on as 50.0.
  if (handler) handler(static_cast<double>(volume) * 100.0);
}

void CCallEngine::OnMuteChanged(int kind, bool muted) {
  MuteHandler handler;
  {
    std::lock_guard<std::mutex> guard(handlersLock_);
    // Every kind other than the record device goes to the playback handler.
    handler = kind != voip::VOIP_DEVICE_RECORD ? playbackMuteHandler_ : recordMuteHandler_;
  }
  if (handler) handler(muted);
}

}  // namespace p2p
