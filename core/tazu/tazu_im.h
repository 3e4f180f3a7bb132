// XOBRA_CTazuIM: the session of one Tazu account. It owns the account's
// connection thread (XOBRA_CTazuIMConnectionThread), which logs in, runs
// every web request and keeps the event stream; the session itself does no
// network work on the root thread.
//
// Posting pattern: an operation that needs the network copies its arguments
// (texts by value, records by shared pointer), binds them to one operation
// of the connection thread and posts the call through the thread receiver;
// without a receiver (not connected) it posts nothing and answers false.
// The thread answers by posting session handlers to the root queue
// (ITazuSessionEvents, implemented by one object per connection thread:
// it holds the session while a posted call runs, and calls of a thread the
// session has dropped, or of a session that is gone, are dropped).
//
// Background presence: SendStatus and ValidateSession serve the background
// tasks, which run the session without a connection: they run their
// request synchronously on the calling thread with the stored session.
//
// Also here: the tables shared by the session's parts (presence words,
// status numbers, service types, feature flags, special groups, usage
// counters), avatar addresses and the signed link to the web profile.
//
// Contract: made by the Tazu login record's factory (registered by
// XOBRA_RegisterTazuSessionFactory) and held by a shared pointer. Every
// operation except SendStatus and ValidateSession runs on the root thread;
// the session takes no lock. Failures: operations answer false (and report
// nothing) when not connected or given no record; the outcome of a GUI
// request comes back through IIMRootDispatcher::OnRequestResult.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/stat/stat_records.h"
#include "core/tazu/qarotype/presence.h"
#include "core/tazu/tazu_connection_thread.h"
#include "core/tazu/tazu_receivers.h"
#include "core/tazu/tazu_session_events.h"

class XOBRA_CBaseOperationData;
class XOBRA_CIMTextMessage;
namespace qarotype {
class MemberDirInfo;
class MemberDirProfile;
class MemberDirSearchResults;
}  // namespace qarotype

namespace QaroSettingsKeys {
// The web profile site (the target of the signed profile link).
inline constexpr const char16_t* kProfileUrl = u"tazu_profile_url";
inline constexpr const char16_t* kProfileUrlDefault = u"https://www.tazu.net";
// The mail domains of the maker's portal, separated by ",".
inline constexpr const char16_t* kPortalMailDomains = u"tazu_portal_mail_domains";
inline constexpr const char16_t* kPortalMailDomainsDefault =
    u"velkin.net,inbox.velkin.net,list.velkin.net,bk.velkin.net,mail.velkin.net";
}  // namespace QaroSettingsKeys

// What the session takes from its surroundings: the connection thread's
// time lengths, whether the package is built for Arm (no "away" from the
// background tasks there), the profile site and the portal's mail domains.
struct XOBRA_TazuSessionOptions {
  XOBRA_TazuThreadOptions thread;
  bool armPackage = false;
  XOBRA_CString profileUrl;  // base address without a trailing "/"
  std::vector<XOBRA_CString> portalMailDomains;
};

// The options from the package and the settings store (defaults without one).
XOBRA_TazuSessionOptions XOBRA_ReadTazuSessionOptions();

class XOBRA_CTazuIM : public XOBRA_CIM {
 public:
  // ---- service types (the GUI's contact-service numbers) ----
  static constexpr std::int32_t kServiceTazu = 0;
  static constexpr std::int32_t kServiceVelkin = 1;
  static constexpr std::int32_t kServiceFacebook = 2;
  static constexpr std::int32_t kServiceGoogle = 3;
  static constexpr std::int32_t kServicePelm = 4;
  static constexpr std::int32_t kServiceAim = 5;
  static constexpr std::int32_t kServiceSorvani = 6;
  static constexpr std::int32_t kServiceBrelloc = 7;
  static constexpr std::int32_t kServicePhone = 8;
  static constexpr std::int32_t kServiceJabber = 9;
  static constexpr std::int32_t kServiceSms = 10;

  // ---- contact feature flags from capabilities ----
  static constexpr std::uint32_t kFeatureVoice = 0x80;
  static constexpr std::uint32_t kFeatureVideo = 0x01;
  static constexpr const char16_t* kVoiceCapability = u"094613504c7f11d18222444553540000";
  static constexpr const char16_t* kVideoCapability = u"094613514c7f11d18222444553540000";

  // ---- special group keys ----
  static constexpr const char16_t* kTemporaryGroupKey = u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}";
  static constexpr const char16_t* kSuggestionGroupKey = u"{743A1E3C-3AD8-11E2-A647-A5BF6188709B}";
  static constexpr const char16_t* kNotAuthorizedGroupKey = u"{533322EE-AA23-4574-9A9F-FDF0DA6B4E58}";
  static constexpr const char16_t* kIgnoreGroupKey = u"{C504CC90-0BAD-11E2-892E-0800200C9A66}";
  static constexpr const char16_t* kInvisibleGroupKey = u"{82A73DCA-1D97-407F-BA22-8FE00AA68130}";
  static constexpr const char16_t* kVisibleGroupKey = u"{E901C9F3-E3FB-483C-BA33-4B70FD660FDF}";
  static constexpr const char16_t* kSearchGroupKey = u"{46BAD6D1-A11E-4472-B09B-8FDFF4D99829}";

  // ---- usage counters ----
  static constexpr const char16_t* kCounterConnected = u"51";
  static constexpr const char16_t* kCounterMessageSent = u"52";
  static constexpr const char16_t* kCounterMessageReceived = u"53";
  static constexpr const char16_t* kCounterAuthRequested = u"54";
  static constexpr const char16_t* kCounterAddedToList = u"55";
  static constexpr const char16_t* kCounterSearch = u"56";
  static constexpr const char16_t* kCounterContacts = u"57";
  static constexpr const char16_t* kCounterAuthGranted = u"58";
  static constexpr const char16_t* kCounterAuthRefused = u"59";
  static constexpr const char16_t* kCounterSuggestionAdded = u"PYMKAddToCL";

  // ---- background status changes (SendStatus) ----
  static constexpr std::int32_t kUserAway = 0;
  static constexpr std::int32_t kUserBack = 1;

  XOBRA_CTazuIM(std::shared_ptr<XOBRA_CIMLoginData> login, IIMRootDispatcher* rootDispatcher,
                XOBRA_CMessageQueue* rootQueue, XOBRA_TazuSessionOptions options = XOBRA_ReadTazuSessionOptions());
  ~XOBRA_CTazuIM() override;

  // ---- tables ----
  // 1, 2, 3, 4 and 6 give their presence word; every other number "online".
  static XOBRA_CString PresenceStateFromStatus(std::int32_t status);
  // Exact words "online" 6, "invisible" 4, "away" 3, "offline" 1, "na" 2,
  // "unknown" 0; any other word (the empty one included) 6.
  static std::int32_t StatusFromPresenceState(const XOBRA_CString& state);
  static std::int32_t StatusFromOnlineFlag(bool online) {
    return online ? XOBRA_CIMUserStatus::kOnline : XOBRA_CIMUserStatus::kOffline;
  }
  // "facebook" 2, "gtalk" 3, "Brelloc" 7, "studivz" 4, "sorvani" 6, else 5.
  static std::int32_t ServiceTypeOfNetwork(const XOBRA_CString& network);
  // The service type of a buddy by its "userType" (0 without a record).
  std::int32_t ServiceTypeOfPresence(const qarotype::Presence* presence) const;
  // A valid e-mail address in one of the portal's mail domains.
  bool IsPortalMailLogin(const XOBRA_CString& login) const;
  // Voice 0x80 and video 0x01, capabilities compared without regard to case.
  static std::uint32_t FeaturesFromCapabilities(const std::vector<qarotype::Capability>& capabilities);

  // ---- session base ----
  std::shared_ptr<XOBRA_CCLContact> CreateContact(std::shared_ptr<XOBRA_CIMUserStatus> status) override;
  std::shared_ptr<XOBRA_CIMUserStatus> CreateUserStatus(std::int32_t code) override;
  std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() override { return m_login; }
  // A Tazu record replaces the session's; any other (or none) is ignored.
  void SetLoginData(std::shared_ptr<XOBRA_CIMLoginData> record) override;
  // The connection thread (not started) with a copy of the login record and
  // the requested status's presence word, and its receiver.
  void CreateConnectionThread() override;
  // Drops the thread receiver: the session counts as not connected.
  void ResetConnection() override;
  // Asks the connection thread to end the server session (sent also while
  // the thread stops).
  void SendLogout() override;
  // "<web API>/expressions/get?f=native&type=bigBuddyIcon&type=buddyIcon&t="
  // (big) or "...&type=buddyIcon&t=", then the login percent-encoded.
  XOBRA_CString GetAvatarUrl(const XOBRA_CString& login, bool big) override;
  bool SetMicroblog(const std::shared_ptr<XOBRA_CMicroblog>& microblog) override;
  // The contact-list caches; without them the stored web session is
  // forgotten (token and session key stay) and the record is reported.
  void LoadCache() override;
  // See the class comment; `change` 0 the user went away, 1 came back.
  bool SendStatus(std::int32_t change, const XOBRA_EVENT& stopEvent) override;
  bool ValidateSession(const XOBRA_EVENT& stopEvent) override;
  bool ApplyStatus(const StatusPtr& status) override;
  // The presence query (answered through OnPresence).
  void RefreshContactList() override;
  bool SetPushNotificationParams(const std::shared_ptr<XOBRA_PushNotificationParams>& params) override;
  // The signed link to the user's profile page (kind 0), reported at once.
  bool RequestSignedUrl(const std::shared_ptr<XOBRA_CUrlOperationData>& request) override;
  // Counts the login ("51"), lets the statistics go when due, then the
  // base's step.
  bool OnLoggedIn() override;
  void CheckStatSendTime() override;
  // Stop and restart the event stream while the application is suspended;
  // the server session stays.
  void StopEventFetch() override;
  void StartEventFetch() override;
  std::int32_t GetNotInListGroupService() override { return kServiceTazu; }

  // ---- handlers posted by the connection thread (root thread) ----
  void OnLoginDataChanged(std::shared_ptr<XOBRA_CTazuLogin> login);
  void OnQaroError(std::shared_ptr<IMStat::QaroError> record);
  void OnOperationDone(std::shared_ptr<XOBRA_CBaseOperationData> operation);
  // Events of the stream.
  void OnPermitDeny(std::shared_ptr<qarotype::PDResultsGet> lists);
  void OnBuddyList(std::shared_ptr<qarotype::BuddyListEvent> event);
  void OnPresence(std::shared_ptr<qarotype::BuddyListEvent> event);
  void OnMyInfo(std::shared_ptr<qarotype::MyInfoEvent> event);
  void OnIM(std::shared_ptr<qarotype::IMEvent> event);
  void OnOfflineIM(std::shared_ptr<qarotype::OfflineIMEvent> event);
  void OnTyping(std::shared_ptr<qarotype::TypingEvent> event);
  void OnUserAddedToBuddyList(std::shared_ptr<qarotype::UserAddedToBuddyListEvent> event);
  void OnWebRtcMessage(std::shared_ptr<qarotype::WebRtcMessage> event);

  // ---- the posting pattern ----
  // Posts `call(thread)` to the connection thread; false (nothing posted)
  // when not connected.
  template <class F>
  bool PostToThread(F call) {
    if (!m_threadReceiver) return false;
    return m_threadReceiver->Post(std::move(call));
  }
  bool IsConnected() const { return m_threadReceiver != nullptr; }

  const std::shared_ptr<XOBRA_CTazuLogin>& GetTazuLogin() const { return m_login; }
  XOBRA_CTazuIMConnectionThread* GetTazuThread() const;
  const XOBRA_TazuSessionOptions& GetOptions() const { return m_options; }
  // The report interface of the current connection thread (empty while
  // not connected); a report that runs holds the session.
  std::shared_ptr<ITazuSessionEvents> GetSessionEvents() const;

  // ---- messages and incoming events ----
  // Typing statuses sent for the kinds of SendTyping (0 started, 1 stopped).
  static constexpr const char16_t* kTypingStarted = u"typing";
  static constexpr const char16_t* kTypingStopped = u"none";
  // The typing states reported to the GUI under "typing_status".
  static constexpr const char16_t* kTypingStatusStarted = u"typing_status_started";
  static constexpr const char16_t* kTypingStatusFinished = u"typing_status_finished";
  // The group made when the server's list holds no ordinary group.
  static constexpr const char16_t* kDefaultGroupName = u"General";
  // The message object's own send (it stores its history record).
  bool SendIMMessage(const std::shared_ptr<XOBRA_CBaseIMMessage>& message) override;
  // Counts the message ("52", also offline) and posts it; false when not
  // connected or without a record.
  bool SendMessage(const std::shared_ptr<XOBRA_CTextMessageData>& message) override;
  // Kind 0 sends "typing", 1 "none", others nothing; false when not connected.
  bool SendTyping(const XOBRA_CString& login, std::int32_t state) override;
  // A file offered by a contact goes to the file-transfer engine as a
  // file-service offer; false when the contact is unknown.
  bool SendFile(const std::shared_ptr<XOBRA_CIMDownloadFileMessage>& message) override;
  // A state change of a file-service transfer: Ready of an upload shows the
  // outgoing message; Finished with success of an upload announces the file
  // to the contact; the other endings report the record. 0 without an
  // operation record, else 1.
  std::int32_t OnFileSharingState(const XOBRA_CString& login, const platform::Guid* sessionId,
                                  const FsStateRecord& record) override;
  // The announcement of a file has ended: the record is completed and
  // reported.
  void OnFileSent(std::shared_ptr<XOBRA_CBaseOperationData> operation);
  // Fills a message of an incoming IM (sender, text, time, account data) and
  // hands it over; a sender who is no contact becomes a temporary one, and
  // the message is dropped when that fails.
  void DeliverIncomingMessage(const qarotype::IMEvent& event, const std::shared_ptr<XOBRA_CIMTextMessage>& message);
  // ---- calls ----
  // The call engine's operations (tazu_im_calls.cpp). AllocateVoIPSession
  // asks the voice service (kind "96" for a telephone number); the answer
  // comes back as a VOIP_SESSION message. SendCallSignalling posts one
  // message (a DECLINE is sent also while the connection stops); false when
  // not connected or for a call type or message type the network does not
  // carry. SendCallFailure adds the usage-statistics record of an ended
  // call; false for the end reasons that get none.
  bool AllocateVoIPSession(const XOBRA_CString& loginOrNumber, bool isPhone) override;
  bool SendCallSignalling(const XOBRA_CString& login, const p2p::SignallingMessage& message) override;
  bool SendCallFailure(const p2p::CallInfo& info) override;
  // A received signalling event for the call engine: the engine's result,
  // or 0 when dropped (no sender in the list, a temporary or suggested
  // contact, a type the network does not deliver).
  std::int32_t HandleWebRtcMessage(const qarotype::WebRtcMessage& event);
  // The voice answer as a VOIP_SESSION message: the engine's result, or 0
  // when the session is no longer connected.
  std::int32_t OnVoiceRequestResult(std::shared_ptr<qarotype::VoiceRequestResponse> answer);
  // The usage-statistics record of an ended call; false for the end reasons
  // that get none.
  static bool MakeTalkRecord(const p2p::CallInfo& info, const XOBRA_CString& ownLogin, IMStat::TalkSuccess& record);
  // ---- contacts, groups, search and suggestions ----
  // (tazu_im_contacts.cpp, tazu_im_search.cpp)
  // Suggestions are asked for at most once in this many 100-ns ticks.
  static constexpr std::int64_t kSuggestionIntervalTicks = 24LL * 3600 * 10000000;
  // The per-account setting (after the account's storage key) holding the
  // time of the last suggestions request.
  static constexpr const char16_t* kSuggestTimeKey = u"_suggest_receieve_time";

  // The posting operations answer false (nothing posted, nothing reported)
  // when not connected or given no record.
  bool AddContact(const XOBRA_CString& target, const XOBRA_CString& group, const XOBRA_CString& authMessage,
                  const XOBRA_CString& friendlyName) override;
  bool RemoveContact(const std::shared_ptr<XOBRA_CContactOperationData>& request) override;
  bool MoveContact(const std::shared_ptr<XOBRA_CContactOperationData>& request) override;
  bool SetContactAttribute(const std::shared_ptr<XOBRA_CContactOperationData>& request) override;
  bool GroupOperation(const std::shared_ptr<XOBRA_CGroupOperationData>& request) override;
  bool RequestAuthorization(const XOBRA_CString& target, const XOBRA_CString& message) override;
  bool ReplyAuthorization(const XOBRA_CString& target, bool value) override;
  // A record without a known permission kind is reported failed at once.
  bool ChangeContactPermissions(const std::shared_ptr<XOBRA_CContactOperationData>& request) override;
  bool GetContactPermissionsList(const std::shared_ptr<XOBRA_CContactOperationData>& request) override;
  bool SearchUsers(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& criteria) override;
  bool GetContactInfo(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& criteria) override;
  bool GetSuggestions(const std::shared_ptr<XOBRA_CSuggestOperationData>& request) override;
  // Only while not connected; runs on the calling thread (up to two
  // exchanges) with the root queue's stop event.
  bool PhoneRegistration(const std::shared_ptr<XOBRA_PhoneRegistrationData>& request) override;
  // Without network the record ends at once with 1001; otherwise the
  // complaint goes out on a pool thread and its result (0 done, else
  // failed) is reported on the root thread. Answers whether it was started.
  bool SendSpamReport(const std::shared_ptr<XOBRA_CSpamReportData>& report) override;
  // The base's form; a phone-registered account's placeholder password is
  // left out (its "password" holds null).
  void WriteLoginData(const ContainerRef& container) override;

  // A local contact in the temporary group (made and reported when missing).
  void AddContactToTemporaryGroup(const XOBRA_CString& login, const XOBRA_CString& nick);
  // Asks for suggestions unless the last request is less than 24 hours old
  // (platform::Clock); true when one was posted.
  bool RefreshSuggestionsIfDue();
  // Handlers posted by the connection thread.
  void OnPermitDeny(std::shared_ptr<XOBRA_CContactOperationData> record, std::shared_ptr<qarotype::PDResultsGet> lists);
  void OnSearchResults(std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria);
  void OnContactInfo(std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria,
                     std::shared_ptr<qarotype::MemberDirSearchResults> results);
  void OnSuggestions(std::shared_ptr<XOBRA_CSuggestOperationData> record);
  // A phone registration's new login record: stored, reconnected, reported
  // as a created account.
  void OnPhoneLogin(std::shared_ptr<XOBRA_CTazuLogin> login);
  // The contact of a directory entry (search results and suggestions).
  std::shared_ptr<XOBRA_CCLContact> ContactFromDirectoryEntry(const qarotype::MemberDirInfo& entry);
  // The profile of a directory entry (names, birth date, icon, phones,
  // gender).
  static std::shared_ptr<XOBRA_CUserInfo> UserInfoFromProfile(const qarotype::MemberDirProfile& profile);
  // "home" 4, "work" 1, "mobile" 3, anything else 2 (exact comparison).
  static std::int32_t PhoneKindOfDirectoryType(const XOBRA_CString& type);
  // ---- images, buddy-list and authorization requests ----
  // An image of the chat: a stored copy is reported at once; otherwise the
  // connection thread downloads it (not connected: failed with -1 and
  // reported). False without a record.
  bool GetImage(const std::shared_ptr<XOBRA_CGetFileOperationData>& request) override;
  // A finished image request: its history and statistics are written and
  // it is reported to the GUI.
  void OnImageLoaded(std::shared_ptr<XOBRA_CGetFileOperationData> request);

 private:
  class CEvents;

  // The stop event of the root queue (a never-set event without one).
  XOBRA_EVENT GetRootStopEvent() const;
  // Reports the login record to the stored logins.
  void ReportLoginData();

  std::shared_ptr<XOBRA_CTazuLogin> m_login;
  std::unique_ptr<CTazuIMThreadFunctionReceiver> m_threadReceiver;
  XOBRA_TazuSessionOptions m_options;
  std::shared_ptr<CEvents> m_events;
};

// Registers the Tazu session as the factory of the "tazu" login records.
void XOBRA_RegisterTazuSessionFactory();
