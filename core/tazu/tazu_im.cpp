/*
 * Runs the root side of one account's session: it makes the connection thread, posts operations to
 * it and turns the thread's reports into calls on itself. Operations go out through PostToThread,
 * and reports come back through the CEvents object in m_events. CreateConnectionThread sets up the
 * receiver and the events object together, and ResetConnection drops both. m_login belongs to the
 * session; the connection thread and the background requests work on copies, and a changed record
 * returns through OnLoginDataChanged and goes on to the root dispatcher. Status and service
 * tables, web addresses and the factory registration complete it.
 */
#include "core/tazu/tazu_im.h"

#include "core/dispatcher/logins/im_session_factory.h"
#include "core/dispatcher/requests/url_operation_data.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/operation/base_operation_data.h"
#include "core/model/tazu_contact.h"
#include "core/net/net_settings.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "core/runtime/text/text_functions.h"
#include "core/tazu/qaro/qaro_encoding.h"
#include "core/tazu/qaro/qaro_settings.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "core/tazu/requests/qaro_start_session.h"
#include "platform/system/package.h"

// ---- the report interface ----

// What the connection thread reports, turned into the session's
// operations. Each connection thread gets an object of its own, which the
// session keeps only while that thread is its connection: reports still
// queued from a thread the session has dropped (gone offline, replaced by a
// new connection) find it gone and are dropped, so an old thread can never
// change the state of the next connection. A report that runs holds the
// session.
class XOBRA_CTazuIM::CEvents final : public ITazuSessionEvents {
 public:
  explicit CEvents(std::weak_ptr<XOBRA_CTazuIM> session) : m_session(std::move(session)) {}

  void OnLoginDataChanged(std::shared_ptr<XOBRA_CTazuLogin> login) override {
    With([&](XOBRA_CTazuIM& im) { im.OnLoginDataChanged(std::move(login)); });
  }
  void OnQaroError(std::shared_ptr<IMStat::QaroError> record) override {
    With([&](XOBRA_CTazuIM& im) { im.OnQaroError(std::move(record)); });
  }
  void OnConnectionError(std::int32_t code) override {
    With([&](XOBRA_CTazuIM& im) { im.OnConnectionState3(code); });
  }
  void OnWrongCredentials() override {
    With([](XOBRA_CTazuIM& im) { im.OnConnectionState2(); });
  }
  void OnRateLimited() override {
    With([](XOBRA_CTazuIM& im) { im.OnConnectionState1(); });
  }
  void NotifyStatusChanged() override {
    With([](XOBRA_CTazuIM& im) { im.NotifyStatusChanged(); });
  }
  void NotifyContactsStatuses() override {
    With([](XOBRA_CTazuIM& im) { im.NotifyContactsStatuses(); });
  }
  void OnPermitDeny(std::shared_ptr<qarotype::PDResultsGet> lists) override {
    With([&](XOBRA_CTazuIM& im) { im.OnPermitDeny(std::move(lists)); });
  }
  void OnBuddyList(std::shared_ptr<qarotype::BuddyListEvent> event) override {
    With([&](XOBRA_CTazuIM& im) { im.OnBuddyList(std::move(event)); });
  }
  void OnPresence(std::shared_ptr<qarotype::BuddyListEvent> event) override {
    With([&](XOBRA_CTazuIM& im) { im.OnPresence(std::move(event)); });
  }
  void OnMyInfo(std::shared_ptr<qarotype::MyInfoEvent> event) override {
    With([&](XOBRA_CTazuIM& im) { im.OnMyInfo(std::move(event)); });
  }
  void OnIM(std::shared_ptr<qarotype::IMEvent> event) override {
    With([&](XOBRA_CTazuIM& im) { im.OnIM(std::move(event)); });
  }
  void OnOfflineIM(std::shared_ptr<qarotype::OfflineIMEvent> event) override {
    With([&](XOBRA_CTazuIM& im) { im.OnOfflineIM(std::move(event)); });
  }
  void OnTyping(std::shared_ptr<qarotype::TypingEvent> event) override {
    With([&](XOBRA_CTazuIM& im) { im.OnTyping(std::move(event)); });
  }
  void OnUserAddedToBuddyList(std::shared_ptr<qarotype::UserAddedToBuddyListEvent> event) override {
    With([&](XOBRA_CTazuIM& im) { im.OnUserAddedToBuddyList(std::move(event)); });
  }
  void OnWebRtcMessage(std::shared_ptr<qarotype::WebRtcMessage> event) override {
    With([&](XOBRA_CTazuIM& im) { im.OnWebRtcMessage(std::move(event)); });
  }
  // ---- images, buddy-list and authorization requests ----
  void OnOperationDone(std::shared_ptr<XOBRA_CBaseOperationData> operation) override {
    With([&](XOBRA_CTazuIM& im) { im.OnOperationDone(std::move(operation)); });
  }
  void OnImageLoaded(std::shared_ptr<XOBRA_CGetFileOperationData> request) override {
    With([&](XOBRA_CTazuIM& im) { im.OnImageLoaded(std::move(request)); });
  }

  // ---- messages and incoming events ----
  void OnFileSent(std::shared_ptr<XOBRA_CBaseOperationData> operation) override {
    With([&](XOBRA_CTazuIM& im) { im.OnFileSent(std::move(operation)); });
  }
  // ---- calls ----
  void OnVoiceRequestResult(std::shared_ptr<qarotype::VoiceRequestResponse> answer) override {
    With([&](XOBRA_CTazuIM& im) { (void)im.OnVoiceRequestResult(std::move(answer)); });
  }
  // ---- contacts, groups, search and suggestions ----
  void OnPermitDenyFor(std::shared_ptr<XOBRA_CContactOperationData> record,
                       std::shared_ptr<qarotype::PDResultsGet> lists) override {
    // Reaches the overload that takes a record. The record is null when the lists were read after
    // a permission change and no request waits for them.
    With([&](XOBRA_CTazuIM& im) { im.OnPermitDeny(std::move(record), std::move(lists)); });
  }
  void OnSearchResults(std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria) override {
    With([&](XOBRA_CTazuIM& im) { im.OnSearchResults(std::move(criteria)); });
  }
  void OnContactInfo(std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria,
                     std::shared_ptr<qarotype::MemberDirSearchResults> results) override {
    With([&](XOBRA_CTazuIM& im) { im.OnContactInfo(std::move(criteria), std::move(results)); });
  }
  void OnSuggestions(std::shared_ptr<XOBRA_CSuggestOperationData> record) override {
    With([&](XOBRA_CTazuIM& im) { im.OnSuggestions(std::move(record)); });
  }

 private:
  // Runs `call` while this object is still the session's current one.
  template <class F>
  void With(F call) {
    // The local pointer keeps the session alive for the whole call. The identity test covers the
    // case where something still holds this object after the session has dropped it or made
    // another.
    std::shared_ptr<XOBRA_CTazuIM> session = m_session.lock();
    if (session && session->m_events.get() == this) call(*session);
  }

  // Weak, because the session owns this object through m_events; a shared pointer back would keep
  // both alive for ever.
  std::weak_ptr<XOBRA_CTazuIM> m_session;
};

// ---- options ----

namespace {

// Callers append paths that begin with a slash, so the base must not end in one. A value ending in
// "//" loses both, and one made only of slashes becomes empty.
XOBRA_CString TrimTrailingSlashes(XOBRA_CString url) {
  while (url.GetLength() > 0 && url.GetAt(url.GetLength() - 1) == u'/') url = url.Left(url.GetLength() - 1);
  return url;
}

// Splits at commas, trims spaces and skips empty parts: "a, ,b" gives "a" and "b". The negative
// position ends the loop, not an empty token, so a blank part in the middle does not cut the list
// short.
std::vector<XOBRA_CString> SplitDomains(const XOBRA_CString& text) {
  std::vector<XOBRA_CString> domains;
  int position = 0;
  for (;;) {
    XOBRA_CString token = text.Tokenize(u",", position);
    if (position < 0) break;
    token.Trim(u" ");
    if (!token.IsEmpty()) domains.push_back(token);
  }
  return domains;
}

}  // namespace

// Sets three options from the package and the net settings; the rest, such as the thread options,
// keep their defaults.
XOBRA_TazuSessionOptions XOBRA_ReadTazuSessionOptions() {
  XOBRA_TazuSessionOptions options;
  options.armPackage = platform::system::Package::Architecture() == platform::system::ProcessorArchitecture::Arm;
  options.profileUrl = TrimTrailingSlashes(
      XOBRA_GetNetSetting(QaroSettingsKeys::kProfileUrl, QaroSettingsKeys::kProfileUrlDefault));
  options.portalMailDomains = SplitDomains(
      XOBRA_GetNetSetting(QaroSettingsKeys::kPortalMailDomains, QaroSettingsKeys::kPortalMailDomainsDefault));
  return options;
}

// ---- construction ----

XOBRA_CTazuIM::XOBRA_CTazuIM(std::shared_ptr<XOBRA_CIMLoginData> login, IIMRootDispatcher* rootDispatcher,
                             XOBRA_CMessageQueue* rootQueue, XOBRA_TazuSessionOptions options)
    : XOBRA_CIM(rootQueue, rootDispatcher),
      m_login(std::dynamic_pointer_cast<XOBRA_CTazuLogin>(login)),
      m_options(std::move(options)) {}

// Once destruction has begun, the weak pointer in CEvents no longer locks, so reports still queued
// cannot reach the session. The thread is stopped before the receiver and the events object go.
XOBRA_CTazuIM::~XOBRA_CTazuIM() {
  // The thread must not outlive the objects its posted calls reach.
  if (m_connectionThread) {
    m_connectionThread->Stop();
    m_connectionThread.reset();
  }
  m_threadReceiver.reset();
  m_events.reset();
  m_login.reset();
}

std::shared_ptr<ITazuSessionEvents> XOBRA_CTazuIM::GetSessionEvents() const { return m_events; }

// The cast is unchecked and relies on m_connectionThread holding the type that
// CreateConnectionThread puts there. A null pointer stays null.
XOBRA_CTazuIMConnectionThread* XOBRA_CTazuIM::GetTazuThread() const {
  return static_cast<XOBRA_CTazuIMConnectionThread*>(m_connectionThread.get());
}

// Without a root queue the caller gets an event that is created unset and that nothing here sets,
// so a wait on it is not cut short. It is made once and shared by all sessions.
XOBRA_EVENT XOBRA_CTazuIM::GetRootStopEvent() const {
  if (m_rootQueue) return m_rootQueue->GetStopEvent();
  static const XOBRA_EVENT never = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  return never;
}

// ---- tables ----

XOBRA_CString XOBRA_CTazuIM::PresenceStateFromStatus(std::int32_t status) {
  switch (status) {
    case XOBRA_CIMUserStatus::kOffline:
      return XOBRA_CString(u"offline");
    case 2:
      return XOBRA_CString(u"na");
    case XOBRA_CIMUserStatus::kAway:
      return XOBRA_CString(u"away");
    case XOBRA_CIMUserStatus::kInvisible:
      return XOBRA_CString(u"invisible");
    // A code without a row of its own goes out as "online".
    default:
      return XOBRA_CString(u"online");
  }
}

// Words are compared exactly. The listed word "unknown" gives 0, but a word missing from the table
// gives kOnline.
std::int32_t XOBRA_CTazuIM::StatusFromPresenceState(const XOBRA_CString& state) {
  struct Row {
    const char16_t* word;
    std::int32_t status;
  };
  static constexpr Row kRows[] = {
      {u"online", 6}, {u"invisible", 4}, {u"away", 3}, {u"offline", 1}, {u"na", 2}, {u"unknown", 0},
  };
  for (const Row& row : kRows) {
    if (state == row.word) return row.status;
  }
  return XOBRA_CIMUserStatus::kOnline;
}

// An empty or unlisted network name counts as kServiceAim, so a network without a row here is
// shown as that service.
std::int32_t XOBRA_CTazuIM::ServiceTypeOfNetwork(const XOBRA_CString& network) {
  struct Row {
    const char16_t* name;
    std::int32_t service;
  };
  static constexpr Row kRows[] = {
      {u"facebook", kServiceFacebook}, {u"gtalk", kServiceGoogle},   {u"Brelloc", kServiceBrelloc},
      {u"studivz", kServicePelm},      {u"sorvani", kServiceSorvani},
  };
  for (const Row& row : kRows) {
    if (network == row.name) return row.service;
  }
  return kServiceAim;
}

// The user type decides first; only "aim" and "imserv" look at the network name, and only
// "interop" looks at the id. A missing presence or an unlisted type counts as kServiceTazu.
std::int32_t XOBRA_CTazuIM::ServiceTypeOfPresence(const qarotype::Presence* presence) const {
  if (!presence) return kServiceTazu;
  const XOBRA_CString& type = presence->userType;
  if (type == u"aim" || type == u"imserv") return ServiceTypeOfNetwork(presence->service);
  if (type == u"tazu") return kServiceTazu;
  if (type == u"sms") return kServiceSms;
  if (type == u"interop") {
    const XOBRA_CString& id = presence->aimId;
    const int length = id.GetLength();
    // "12#ext" has length 6, so Mid(2) gives "#ext" and the id is a phone. The bare "#ext" has
    // length 4 and fails the first test, which also keeps the start passed to Mid from going
    // negative on short ids.
    if (length >= 5 && id.Mid(length - 4) == u"#ext") return kServicePhone;
    if (IsPortalMailLogin(id)) return kServiceVelkin;
    return kServiceAim;
  }
  return kServiceTazu;
}

// The login must be a valid address and must split before its domain is compared with the
// configured ones. The comparison is exact, and an empty domain list makes the answer false.
bool XOBRA_CTazuIM::IsPortalMailLogin(const XOBRA_CString& login) const {
  if (!XOBRA_IsValidEmail(login)) return false;
  XOBRA_CString name;
  XOBRA_CString domain;
  if (!XOBRA_SplitLogin(login, name, domain)) return false;
  for (const XOBRA_CString& portal : m_options.portalMailDomains) {
    if (domain == portal) return true;
  }
  return false;
}

// Case does not matter, unknown capabilities are ignored and a repeated one changes nothing, since
// flags are only added. A list with both the voice and the video value gives kFeatureVoice |
// kFeatureVideo.
std::uint32_t XOBRA_CTazuIM::FeaturesFromCapabilities(const std::vector<qarotype::Capability>& capabilities) {
  std::uint32_t flags = 0;
  for (const qarotype::Capability& capability : capabilities) {
    if (capability.value.CompareNoCase(kVoiceCapability) == 0) flags |= kFeatureVoice;
    if (capability.value.CompareNoCase(kVideoCapability) == 0) flags |= kFeatureVideo;
  }
  return flags;
}

// ---- session base ----

std::shared_ptr<XOBRA_CCLContact> XOBRA_CTazuIM::CreateContact(std::shared_ptr<XOBRA_CIMUserStatus> status) {
  // shared_from_this() needs a session that is already owned by a shared pointer, as the factory
  // makes it; it cannot be used from the constructor.
  auto contact = std::make_shared<CTazuContact>(shared_from_this());
  contact->SetStatus(std::move(status));
  return contact;
}

std::shared_ptr<XOBRA_CIMUserStatus> XOBRA_CTazuIM::CreateUserStatus(std::int32_t code) {
  return std::make_shared<XOBRA_CIMUserStatus>(code, XOBRA_CString(), XOBRA_CString());
}

// A null record or one of another login type is ignored and the current login stays, so m_login is
// not cleared this way.
void XOBRA_CTazuIM::SetLoginData(std::shared_ptr<XOBRA_CIMLoginData> record) {
  std::shared_ptr<XOBRA_CTazuLogin> login = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(record);
  if (login) m_login = std::move(login);
}

// ---- connection objects ----

void XOBRA_CTazuIM::CreateConnectionThread() {
  // m_login is also null when the constructor was given a record of another login type; then no
  // thread is made.
  if (!m_rootQueue || !m_rootDispatcher || !m_login) return;
  const std::int32_t requested = m_requestedStatus ? m_requestedStatus->GetCode() : XOBRA_CIMUserStatus::kOnline;
  // The thread gets its own copy, so both sides can change their record without a lock.
  std::shared_ptr<XOBRA_CTazuLogin> login = std::make_shared<XOBRA_CTazuLogin>(*m_login);
  // The thread pauses before its first step when the last connection failed.
  const std::int32_t previousFailure = m_errorDetail != 0 ? m_errorDetail : m_errorCode;
  // Replacing m_events before the thread exists makes any earlier events object fail the identity
  // test in With. The thread gets only a weak pointer, so the session alone decides how long
  // reports are delivered.
  m_events = std::make_shared<CEvents>(std::static_pointer_cast<XOBRA_CTazuIM>(shared_from_this()));
  auto thread = std::make_shared<XOBRA_CTazuIMConnectionThread>(
      m_rootQueue, std::weak_ptr<ITazuSessionEvents>(m_events), std::move(login),
      PresenceStateFromStatus(requested), previousFailure, m_options.thread);
  // SendLogout, SendStatus and ValidateSession also read this receiver as the sign that a
  // connection exists, so it must be set and reset together with the connection.
  m_threadReceiver = thread->CreateThreadReceiver();
  m_connectionThread = thread;
}

void XOBRA_CTazuIM::ResetConnection() {
  m_threadReceiver.reset();
  // Reports the stopped thread left in the root queue are dropped.
  m_events.reset();
}

void XOBRA_CTazuIM::SendLogout() {
  if (!m_threadReceiver) return;
  // A direct call and not a posted one, so RequestLogout runs on the caller's thread and must cope
  // with that.
  if (XOBRA_CTazuIMConnectionThread* thread = GetTazuThread()) thread->RequestLogout();
}

// ---- posted operations ----

bool XOBRA_CTazuIM::ApplyStatus(const StatusPtr& status) {
  if (!status) return false;
  // The status becomes a word on this side, so the posted call carries a plain string and does not
  // share the status object with the thread.
  const XOBRA_CString view = PresenceStateFromStatus(status->GetCode());
  return PostToThread([view](XOBRA_CTazuIMConnectionThread& thread) { thread.DoSetState(view, XOBRA_CString()); });
}

bool XOBRA_CTazuIM::SetMicroblog(const std::shared_ptr<XOBRA_CMicroblog>& microblog) {
  if (!microblog || !IsConnected()) return false;
  // Kept for SendStatus too, which sends this text along with a background status. It is stored
  // before the post, so it stays even when the post returns false.
  m_microblog = microblog;
  const XOBRA_CString text = microblog->GetText();
  return PostToThread([text](XOBRA_CTazuIMConnectionThread& thread) { thread.DoSetStatus(text); });
}

void XOBRA_CTazuIM::RefreshContactList() {
  PostToThread([](XOBRA_CTazuIMConnectionThread& thread) { thread.DoGetPresence(); });
}

bool XOBRA_CTazuIM::SetPushNotificationParams(const std::shared_ptr<XOBRA_PushNotificationParams>& params) {
  if (!params) return false;
  // The thread gets its own copy: the caller may change its list later.
  auto copy = std::make_shared<XOBRA_PushNotificationParams>(*params);
  return PostToThread([copy](XOBRA_CTazuIMConnectionThread& thread) { thread.DoSetSessionParam(copy); });
}

void XOBRA_CTazuIM::StopEventFetch() {
  PostToThread([](XOBRA_CTazuIMConnectionThread& thread) { thread.SuspendFetching(); });
}

void XOBRA_CTazuIM::StartEventFetch() {
  PostToThread([](XOBRA_CTazuIMConnectionThread& thread) { thread.ResumeFetching(); });
}

// ---- background presence ----

bool XOBRA_CTazuIM::SendStatus(std::int32_t change, const XOBRA_EVENT& stopEvent) {
  // Only a session that never connected reports presence this way.
  if (m_threadReceiver || m_requestedStatus || !m_login) return false;
  // Called for its effect on m_requestedStatus, which was null at the test above; the outcome is
  // read from the field on the next line.
  GetRequestedStatus();
  const StatusPtr loaded = m_requestedStatus;

  // Stays null when there is nothing to send. On a package that is not Arm, a visible online
  // status gives "away" for kUserAway and is sent again as it was for kUserBack. On Arm only the
  // kUserBack case sends anything.
  StatusPtr chosen;
  if (!loaded) {
    // Without a stored status the value of `change` plays no part.
    if (!m_options.armPackage) chosen = CreateUserStatus(XOBRA_CIMUserStatus::kAway);
  } else if (change == kUserAway) {
    if (!m_options.armPackage && loaded->IsVisibleOnline()) chosen = CreateUserStatus(XOBRA_CIMUserStatus::kAway);
  } else if (change == kUserBack) {
    if (loaded->IsVisibleOnline()) chosen = loaded;
  }
  if (!chosen) return false;

  auto login = std::make_shared<XOBRA_CTazuLogin>(*m_login);
  // A temporary session made only for this request. The request holds a raw pointer to it, so it
  // must stay in scope until Execute returns.
  CQaroStartSessionResult session(this, login);
  const XOBRA_CString text = m_microblog ? m_microblog->GetText() : XOBRA_CString();
  CQaroSetState request(stopEvent, login, &session, PresenceStateFromStatus(chosen->GetCode()), text);
  if (request.Execute() != QaroResult::kOk) {
    // The change did not reach the server: the status asked for before
    // stays the requested one.
    return false;
  }
  // Reached only after the server took the change. While this field is set, a further call of
  // SendStatus or ValidateSession returns false at its first test.
  m_requestedStatus = chosen;
  SetBgTaskStatus(chosen);
  return true;
}

// False means either that the check failed or that it was not made, because a connection or a
// requested status exists or there is no login. The caller cannot tell these apart.
bool XOBRA_CTazuIM::ValidateSession(const XOBRA_EVENT& stopEvent) {
  if (m_threadReceiver || m_requestedStatus || !m_login) return false;
  auto login = std::make_shared<XOBRA_CTazuLogin>(*m_login);
  CQaroStartSessionResult session(this, login);
  CQaroValidateSid request(stopEvent, login, &session);
  return request.Execute() == QaroResult::kOk;
}

// ---- caches and login data ----

void XOBRA_CTazuIM::LoadCache() {
  // Pending operations are not replayed for this network.
  if (LoadContactList()) return;
  if (!m_login) return;
  // Without the cached list the next connection must start a new server
  // session, whose first buddy list is complete.
  m_login->ClearSessionUrls();
  // Passes the cleared record on, so the stored login does not bring the old session addresses
  // back.
  ReportLoginData();
}

void XOBRA_CTazuIM::ReportLoginData() {
  if (!m_rootDispatcher || !m_login) return;
  // The stored logins get their own copy: the session keeps changing its.
  m_rootDispatcher->UpdateLoginData(m_login->CloneShared());
}

// The record is taken over without a copy, so whoever reports it must not go on changing it. A
// null record leaves the current login in place.
void XOBRA_CTazuIM::OnLoginDataChanged(std::shared_ptr<XOBRA_CTazuLogin> login) {
  if (!login) return;
  m_login = std::move(login);
  ReportLoginData();
}

void XOBRA_CTazuIM::OnQaroError(std::shared_ptr<IMStat::QaroError> record) {
  if (!record) return;
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) settings->AddStatEvent(this, record);
}

void XOBRA_CTazuIM::OnOperationDone(std::shared_ptr<XOBRA_CBaseOperationData> operation) {
  ReportRequestResult(operation);
}

// ---- statistics ----

bool XOBRA_CTazuIM::OnLoggedIn() {
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
    settings->IncrementStatCounter(this, kCounterConnected);
  }
  CheckStatSendTime();
  (void)RefreshSuggestionsIfDue();
  // The base runs last and its answer is returned; the counter, the statistics and the suggestions
  // above are handled whatever it says.
  return XOBRA_CIM::OnLoggedIn();
}

void XOBRA_CTazuIM::CheckStatSendTime() {
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
    settings->SendStatistics(GetRootStopEvent(), false);
  }
}

// ---- addresses ----

XOBRA_CString XOBRA_CTazuIM::GetAvatarUrl(const XOBRA_CString& login, bool big) {
  std::string url = QaroUtf8(QaroApiUrl());
  url += big ? "/expressions/get?f=native&type=bigBuddyIcon&type=buddyIcon&t="
             : "/expressions/get?f=native&type=buddyIcon&t=";
  // Encoding keeps the login inside the `t` value: a raw '#' in "12#ext" would start the fragment
  // and cut the id to "12".
  url += PercentEncodeUtf8(QaroUtf8(login));
  return XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(url)));
}

// False means that nothing was done, for lack of a request or a login. True means that the request
// has already been finished through ReportRequestResult, also when it failed.
bool XOBRA_CTazuIM::RequestSignedUrl(const std::shared_ptr<XOBRA_CUrlOperationData>& request) {
  if (!request || !m_login) return false;
  if (request->GetTargetKind() != XOBRA_CUrlOperationData::kUserProfile) {
    // Mailbox pages belong to the other network: the request ends failed
    // instead of waiting for an answer that never comes.
    request->SetResult(-1);
    ReportRequestResult(request);
    return true;
  }
  XOBRA_CString owner = m_login->GetInternalLogin();
  // The internal login names the page; the one the user signs in with serves only when that is
  // empty.
  if (owner.IsEmpty()) owner = m_login->GetLogin();
  // Relies on a profile address without a trailing slash. The owner "ann" adds
  // "/people/ann/edit/ru" to it.
  std::string page = QaroUtf8(m_options.profileUrl);
  page += "/people/";
  page += PercentEncodeUtf8(QaroUtf8(owner));
  page += "/edit/ru";
  request->SetSignedUrl(MakeClientToWebLoginUrl(XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(page))), m_login));
  ReportRequestResult(request);
  return true;
}

// ---- factory ----

void XOBRA_RegisterTazuSessionFactory() {
  // Runs during static initialisation through the constant at the end, so it must not rely on
  // globals that other source files set up at run time. The two lambdas are only stored then and
  // run later.
  XOBRA_IMSessionFactory factory;
  factory.create = [](std::shared_ptr<XOBRA_CIMLoginData> record, XOBRA_CMessageQueue* rootQueue,
                      IIMRootDispatcher* rootDispatcher) -> std::shared_ptr<XOBRA_CIM> {
    // The record goes in unconverted; the constructor's cast decides whether it fits.
    return std::make_shared<XOBRA_CTazuIM>(std::move(record), rootDispatcher, rootQueue);
  };
  factory.setLoginData = [](const std::shared_ptr<XOBRA_CIM>& session, std::shared_ptr<XOBRA_CIMLoginData> record) {
    if (session) session->SetLoginData(std::move(record));
  };
  XOBRA_SetIMSessionFactory(XOBRA_CString(XOBRA_CIMLoginData::kTazuProtocol), std::move(factory));
}

namespace {
// Linked with the session class, so a program that can make the session
// also has it registered.
const bool kTazuFactoryRegistered = (XOBRA_RegisterTazuSessionFactory(), true);
}  // namespace
