// ITazuSessionEvents: what the Tazu connection thread reports to its
// session. The session (on the core's root thread) implements it; the
// thread never calls it directly but posts each call to the root queue
// through CTazuIMFunctionReceiver, which holds the session weakly, so a
// report for a session that no longer exists is dropped.
//
// Connection-state reports: exactly one of OnConnectionError,
// OnWrongCredentials and OnRateLimited ends a failed login (the session
// then stops the thread); transient failures are retried by the thread and
// reported only when its retry bound is reached.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/stat/stat_records.h"

class XOBRA_CBaseOperationData;
class XOBRA_CContactOperationData;
class XOBRA_CUserMatchCriteriaSearch;
class XOBRA_CSuggestOperationData;

namespace qarotype {
class MemberDirSearchResults;
class PDResultsGet;
class BuddyListEvent;
class MyInfoEvent;
class IMEvent;
class OfflineIMEvent;
class TypingEvent;
class UserAddedToBuddyListEvent;
class WebRtcMessage;
class VoiceRequestResponse;
}  // namespace qarotype
class XOBRA_CBaseOperationData;
class XOBRA_CGetFileOperationData;

class ITazuSessionEvents {
 public:
  // The connection-error code of a phone-registered account that must
  // register its number again.
  static constexpr std::int32_t kPhoneReRegistration = 36;

  virtual ~ITazuSessionEvents() = default;

  // A clone of the thread's login record after it changed (token, session
  // key, stored session): the session stores it.
  virtual void OnLoginDataChanged(std::shared_ptr<XOBRA_CTazuLogin> login) = 0;
  // An HTTP error record for the usage statistics.
  virtual void OnQaroError(std::shared_ptr<IMStat::QaroError> record) = 0;
  // The connection failed with a request's result code.
  virtual void OnConnectionError(std::int32_t code) = 0;
  // The server refused the login and the password.
  virtual void OnWrongCredentials() = 0;
  // The server refused the session start for too many attempts.
  virtual void OnRateLimited() = 0;
  // A phone-registered account has no token the server accepts: its
  // placeholder password cannot sign in, so the user registers the number
  // again (this is never a wrong password). By default reported as the
  // connection error kPhoneReRegistration.
  virtual void OnPhoneReRegistrationRequired() { OnConnectionError(kPhoneReRegistration); }
  // The event stream lost the network.
  virtual void NotifyStatusChanged() = 0;
  // The event stream answered (first answer, or again after a failure).
  virtual void NotifyContactsStatuses() = 0;
  // The permit/deny lists (after a session start or a change).
  virtual void OnPermitDeny(std::shared_ptr<qarotype::PDResultsGet> lists) = 0;
  // Events of the stream forwarded by the thread.
  virtual void OnBuddyList(std::shared_ptr<qarotype::BuddyListEvent> event) = 0;
  virtual void OnPresence(std::shared_ptr<qarotype::BuddyListEvent> event) = 0;
  virtual void OnMyInfo(std::shared_ptr<qarotype::MyInfoEvent> event) = 0;
  virtual void OnIM(std::shared_ptr<qarotype::IMEvent> event) = 0;
  virtual void OnOfflineIM(std::shared_ptr<qarotype::OfflineIMEvent> event) = 0;
  virtual void OnTyping(std::shared_ptr<qarotype::TypingEvent> event) = 0;
  virtual void OnUserAddedToBuddyList(std::shared_ptr<qarotype::UserAddedToBuddyListEvent> event) = 0;
  virtual void OnWebRtcMessage(std::shared_ptr<qarotype::WebRtcMessage> event) = 0;

  // ---- messages and incoming events ----
  // A GUI operation record whose request the thread has ended (result, and
  // for an SMS its counters, set by the thread): a message, SMS, buddy or
  // group change.
  virtual void OnOperationDone(std::shared_ptr<XOBRA_CBaseOperationData> /*operation*/) {}
  // A file-transfer record whose announcement to the contact has ended.
  virtual void OnFileSent(std::shared_ptr<XOBRA_CBaseOperationData> /*operation*/) {}
  // ---- calls ----
  // The voice service's answer (filled or not) after every voice request.
  virtual void OnVoiceRequestResult(std::shared_ptr<qarotype::VoiceRequestResponse> /*answer*/) {}
  // ---- contacts, groups, search and suggestions ----
  // Each has a body that does nothing, so a test's events object overrides
  // only what it uses.
  // The permit/deny lists read for a GUI request (`record`) or after a
  // change (no record); no lists when the read failed (the record, when
  // given, then holds the failure).
  virtual void OnPermitDenyFor(std::shared_ptr<XOBRA_CContactOperationData> /*record*/,
                               std::shared_ptr<qarotype::PDResultsGet> /*lists*/) {}
  // A directory search ran; its results (or failure) are in the record.
  virtual void OnSearchResults(std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> /*criteria*/) {}
  // A profile fetch ran: its code is stored in the record; the answer may
  // be empty.
  virtual void OnContactInfo(std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> /*criteria*/,
                             std::shared_ptr<qarotype::MemberDirSearchResults> /*results*/) {}
  // The suggestions ran: the record holds the directory answer, the
  // mutual-friend counts and the result.
  virtual void OnSuggestions(std::shared_ptr<XOBRA_CSuggestOperationData> /*record*/) {}
  // ---- images, buddy-list and authorization requests ----
  // An image request record whose download has ended (result 0 with the
  // image kept, or -1). By default dropped.
  virtual void OnImageLoaded(std::shared_ptr<XOBRA_CGetFileOperationData> /*request*/) {}
};
