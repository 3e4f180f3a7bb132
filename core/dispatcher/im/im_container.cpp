/*
 * Routes GUI requests to the sessions of the signed-in accounts. A request names its account under
 * "im_login_data"; FindIMForRequest picks the session, the remaining values are read into strings
 * or a record, and one session operation takes them. Most request bodies run inside Guarded, so a
 * malformed request ends without reaching the network. CreateIMs replaces the whole session list
 * from the root logins, so a session pointer taken before it is out of date afterwards. The list
 * has no lock, so its users must share one thread.
 */
#include "core/dispatcher/im/im_container.h"

#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "core/dispatcher/im/history_loads.h"
#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/im_root_dispatcher.h"
#include "core/dispatcher/logins/im_login_data.h"
#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dispatcher/requests/group_operation_data.h"
#include "core/model/im_user_status.h"
#include "core/model/microblog.h"
#include "core/dispatcher/requests/multichat_requests.h"
#include "core/dispatcher/requests/phone_registration_data.h"
#include "core/dispatcher/requests/report_data.h"
#include "core/dispatcher/requests/save_file_operation_data.h"
#include "core/dispatcher/requests/suggest_operation_data.h"
#include "core/dispatcher/requests/text_message_data.h"
#include "core/dispatcher/requests/url_operation_data.h"
#include "core/dispatcher/requests/user_match_criteria.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/messages/base_im_message.h"
#include "core/runtime/helpers/guarded.h"
#include "core/runtime/concurrency/message_queue.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"

namespace {

using ContainerRef = platform::Ref<GUI::CValueContainer>;
using SessionPtr = std::shared_ptr<XOBRA_CIM>;

// The text under `key`: empty when absent; a value of another kind throws
// the platform's cast exception.
XOBRA_CString ReadString(const ContainerRef& container, const char16_t* key) {
  // A missing container reads like a missing value, which lets FindIMForRequest pass on a request
  // without login data and see empty texts.
  if (!container) return XOBRA_CString();
  platform::Ref<platform::Object> value = container->GetValue(key);
  if (!value) return XOBRA_CString();
  return XOBRA_CString(platform::unbox<platform::String>(value).View());
}

// Runs a request operation: a failure it throws (a value of the wrong kind,
// a missing value) drops the request without a call and without a report;
// an allocation failure goes on up (guarded.h).
template <class Operation>
void Guarded(Operation&& operation) {
  // The request has no answer to carry the code.
  static_cast<void>(XOBRA_CodeOf(operation));
}

// The router-form steps shared by most requests: the request's session, a
// record built from the id that reads the data, one session operation.
template <class Record, class Call>
void RunRecord(XOBRA_CIMContainer& container, const platform::Guid& requestId, const ContainerRef& data, Call call) {
  // The session comes first: a request for an unknown account builds no record and gets no answer.
  // If ReadControl throws, the session operation is skipped, so a half-read record does not reach
  // the session.
  Guarded([&] {
    SessionPtr session = container.FindIMForRequest(data);
    if (!session) return;
    auto record = std::make_shared<Record>(requestId);
    record->ReadControl(data);
    call(*session, record);
  });
}

// The lock and the slot are function-local statics, made on first use, so a maker can be
// registered while other static objects are still being constructed.
std::mutex& MakerLock() {
  static std::mutex lock;
  return lock;
}

// The reference carries no protection of its own; callers hold MakerLock while they use it.
XOBRA_GetFileOperationMaker& MakerSlot() {
  static XOBRA_GetFileOperationMaker maker;
  return maker;
}

}  // namespace

XOBRA_GetFileOperationMaker XOBRA_SetGetFileOperationMaker(XOBRA_GetFileOperationMaker maker) {
  std::lock_guard<std::mutex> guard(MakerLock());
  // The exchange happens under the lock, so of two registrations at the same time each gets back
  // exactly the maker it replaced.
  return std::exchange(MakerSlot(), std::move(maker));
}

XOBRA_GetFileOperationMaker XOBRA_GetGetFileOperationMaker() {
  std::lock_guard<std::mutex> guard(MakerLock());
  // Returns a copy. GetImage calls it after the lock is released, so a maker that registers
  // another one does not deadlock.
  return MakerSlot();
}

// ---- construction ----

XOBRA_CIMContainer::XOBRA_CIMContainer(XOBRA_CMessageQueue* rootQueue, IIMRootDispatcher* rootDispatcher)
    : m_rootDispatcher(rootDispatcher), m_rootQueue(rootQueue), m_rootLogins(std::make_shared<XOBRA_CIMRootLogins>()) {}

XOBRA_CIMContainer::~XOBRA_CIMContainer() {
  // An exception that leaves a destructor ends the program, so an ordinary failure while going
  // offline is caught here.
  Guarded([&] { SetAllOffline(); });
  // Sessions go before the root logins; a session released here may still
  // post to the root queue, which outlives the container.
  SessionList sessions;
  // The swap empties m_sessions before the first session is released, so nothing a session
  // triggers while it ends can walk a half-cleared list.
  sessions.swap(m_sessions);
  sessions.clear();
  m_rootLogins.reset();
}

// ---- start and root logins ----

void XOBRA_CIMContainer::Init() {
  // Created outside the guarded part, so the login request goes out even when no store is
  // installed or nothing is saved; the container is then empty.
  auto logins = platform::make<GUI::CValueContainer>();
  Guarded([&] {
    std::shared_ptr<XOBRA_ILoginSettings> store = XOBRA_GetLoginSettings();
    XOBRA_CIMRootLoginsPtr stored = store ? store->LoadRootLogins() : nullptr;
    if (stored) {
      // Replaced only by a non-null list. Together with the list made in the constructor this lets
      // the other methods use m_rootLogins without a check.
      m_rootLogins = stored;
      m_rootLogins->WriteToContainer(logins);
    }
  });
  if (m_rootDispatcher) m_rootDispatcher->OnLoginRequest(logins);
}

// Merges into the present list, unlike Init, which replaces it.
void XOBRA_CIMContainer::SetRootLogins(const XOBRA_CIMRootLoginsPtr& logins) { m_rootLogins->Merge(logins); }

bool XOBRA_CIMContainer::UpdateLoginDataResult(const std::shared_ptr<XOBRA_CIMLoginData>& login) {
  // A login that is not in the list is refused, not added.
  if (!login || !m_rootLogins->Find(login)) return false;
  m_rootLogins->UpdateLogin(login);
  return true;
}

// ---- sessions ----

bool XOBRA_CIMContainer::CreateIMs() {
  // Must run while m_sessions still holds the old sessions; after the swap there would be nothing
  // left to take offline.
  SetAllOffline();
  {
    // Sessions that nothing else holds end here.
    SessionList dropped;
    // The list has to be empty before the new sessions are created. FindIM returns the first
    // match, so an old session left in front would be found in place of the new one for the same
    // account.
    dropped.swap(m_sessions);
  }
  return m_rootLogins->CreateIM(this, m_rootDispatcher, m_rootQueue);
}

void XOBRA_CIMContainer::AddIM(const SessionPtr& session) {
  // Null is ignored, which lets the loops over m_sessions use each entry without a check.
  if (session) m_sessions.push_back(session);
}

XOBRA_CIMContainer::SessionPtr XOBRA_CIMContainer::FindIMForLogin(const std::shared_ptr<XOBRA_CIMLoginData>& record) {
  if (!record) return nullptr;
  return FindIM(record->GetLogin(), record->GetProtocol());
}

XOBRA_CIMContainer::SessionPtr XOBRA_CIMContainer::FindIM(const XOBRA_CString& login,
                                                          const XOBRA_CString& protocol) const {
  for (const SessionPtr& session : m_sessions) {
    std::shared_ptr<XOBRA_CIMLoginData> record = session->GetLoginData();
    // Login and protocol must both match, since the same login text can exist on two networks.
    if (record && record->GetLogin() == login && record->GetProtocol() == protocol) return session;
  }
  return nullptr;
}

XOBRA_CIMContainer::SessionPtr XOBRA_CIMContainer::FindIMForActiveLogin() {
  XOBRA_CIMLoginDataPtr active = m_rootLogins->GetActiveLogin();
  if (!active) return nullptr;
  return FindIM(active->GetLogin(), active->GetProtocol());
}

XOBRA_CIMContainer::SessionPtr XOBRA_CIMContainer::FindIMForRequest(const Container& request) {
  // A std::exception raised by a value of the wrong kind becomes "no session" here, so callers
  // handle a malformed request and an unknown account in the same way.
  try {
    if (!request) return nullptr;
    auto loginData = platform::safe_cast<GUI::CValueContainer>(request->GetValue(u"im_login_data"));
    const XOBRA_CString login = ReadString(loginData, u"login");
    const XOBRA_CString protocol = ReadString(loginData, u"protocol");
    if (login.IsEmpty() || protocol.IsEmpty()) return nullptr;
    return FindIM(login, protocol);
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return nullptr;
  }
}

// ---- all sessions ----

void XOBRA_CIMContainer::SetAllOffline() {
  // A copy: a session going offline may report, and the report must not
  // see the list change under it.
  const SessionList sessions = m_sessions;
  // Going offline is a Connect with the offline status, the same operation SetStatus uses for a
  // status the user picks.
  for (const SessionPtr& session : sessions) {
    session->Connect(
        std::make_shared<XOBRA_CIMUserStatus>(XOBRA_CIMUserStatus::kOffline, XOBRA_CString(), XOBRA_CString()));
  }
}

bool XOBRA_CIMContainer::LoadCachesResult() {
  // Besides fixing the order, the copy holds a reference to each session, so none is destroyed
  // during its call if m_sessions is emptied meanwhile.
  const SessionList sessions = m_sessions;
  for (const SessionPtr& session : sessions) session->LoadCache();
  return true;
}

bool XOBRA_CIMContainer::ReconnectAllResult() {
  const SessionList sessions = m_sessions;
  for (const SessionPtr& session : sessions) session->Reconnect();
  return true;
}

void XOBRA_CIMContainer::LogoutAll() {
  const SessionList sessions = m_sessions;
  for (const SessionPtr& session : sessions) {
    // The push service forgets the device before the session's background
    // tasks end.
    session->RegisterPushHub();
    // Signing out does not take the session off the list; CreateIMs and the destructor do that.
    session->SignOut();
  }
}

void XOBRA_CIMContainer::DisconnectAll() {
  const SessionList sessions = m_sessions;
  for (const SessionPtr& session : sessions) session->Disconnect();
}

void XOBRA_CIMContainer::OnAppStateChanged(const Container& data) {
  Guarded([&] {
    if (!data) return;
    platform::Ref<platform::Object> value = data->GetValue(u"app_state_type");
    if (!value) return;
    const platform::String state = platform::unbox<platform::String>(value);
    const SessionList sessions = m_sessions;
    // Any other state text matches neither branch and changes nothing.
    if (state == platform::String(u"app_state_suspended")) {
      for (const SessionPtr& session : sessions) session->StopEventFetch();
    } else if (state == platform::String(u"app_state_resumed")) {
      for (const SessionPtr& session : sessions) session->StartEventFetch();
    }
  });
}

// ---- lists for the GUI ----

void XOBRA_CIMContainer::WriteIMs(const Container& container) {
  if (!container) return;
  std::int32_t counter = 0;
  for (const SessionPtr& session : m_sessions) {
    auto entry = platform::make<GUI::CValueContainer>();
    session->WriteLoginData(entry);
    XOBRA_CString key;
    // Keys run im0, im1 and so on by position in the list. They do not identify an account,
    // because the position can change when CreateIMs rebuilds the list.
    key.Format(u"im%d", counter++);
    container->SetValue(key.ToPlatformString(), entry);
  }
}

void XOBRA_CIMContainer::UpdateLogins(const Container& container) {
  if (!container) return;
  auto logins = platform::make<GUI::CValueContainer>();
  m_rootLogins->WriteToContainer(logins);
  container->SetValue(u"im_container_logins", logins);
}

// ---- refusals ----

void XOBRA_CIMContainer::Refuse(const SessionPtr& session, const std::shared_ptr<XOBRA_CBaseOperationData>& record) {
  if (!record) return;
  record->SetResult(kRefusedError);
  // The result is set on the record in any case, but without a session it is not reported and the
  // request ends silently.
  if (session) session->ReportRequestResult(record);
}

// ---- requests in the direct form ----

void XOBRA_CIMContainer::SendIMMessage(const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    std::shared_ptr<XOBRA_CBaseIMMessage> message = XOBRA_CBaseIMMessage::CreateFromContainer(data);
    // A container that yields no message is dropped without an answer, as this form has no request
    // id to answer under.
    if (!message) return;
    session->SendIMMessage(message);
  });
}

void XOBRA_CIMContainer::AddContact(const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    const XOBRA_CString target = ReadString(data, u"add_contact_target");
    const XOBRA_CString group = ReadString(data, u"add_contact_group");
    const XOBRA_CString authMessage = ReadString(data, u"add_contact_auth_message");
    const XOBRA_CString friendlyName = ReadString(data, u"add_contact_friendly_name");
    // Missing fields arrive as empty texts; only a value of the wrong kind stops the request.
    session->AddContact(target, group, authMessage, friendlyName);
  });
}

void XOBRA_CIMContainer::GetHistory(const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    auto record = std::make_shared<XOBRA_CLastHistoryMessage>(data);
    // Load makes its report before it returns, so the plain pointer is covered by the local
    // session reference.
    record->Load(session.get(), m_rootDispatcher);
  });
}

void XOBRA_CIMContainer::GetRecentCalls(const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    auto record = std::make_shared<XOBRA_CRecentCallsHistory>();
    record->Load(session.get(), m_rootDispatcher);
  });
}

void XOBRA_CIMContainer::RequestAuthorization(const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    const XOBRA_CString target = ReadString(data, u"auth_user_target");
    const XOBRA_CString message = ReadString(data, u"auth_user_message");
    session->RequestAuthorization(target, message);
  });
}

void XOBRA_CIMContainer::ReplyAuthorization(const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    const XOBRA_CString target = ReadString(data, u"auth_user_target");
    // The value is required: when it is missing, unboxing throws and the request is dropped, so an
    // incomplete reply is not taken for a refusal.
    const bool value = platform::unbox<bool>(data->GetValue(u"auth_user_replay_value"));
    session->ReplyAuthorization(target, value);
  });
}

void XOBRA_CIMContainer::SetStatus(const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    auto status =
        std::make_shared<XOBRA_CIMUserStatus>(XOBRA_CIMUserStatus::kOffline, XOBRA_CString(), XOBRA_CString());
    status->ReadFromContainer(data);
    session->Connect(status);
    // Connect and this call share one status object. If Connect throws, the requested status is
    // not recorded.
    session->SetRequestedStatus(status);
  });
}

void XOBRA_CIMContainer::SetMicroblog(const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    auto values = platform::safe_cast<GUI::CValueContainer>(data->GetValue(u"contact_microblog"));
    // Without the nested container the request is dropped, so an absent microblog is not mistaken
    // for an empty one.
    if (!values) return;
    auto microblog = std::make_shared<XOBRA_CMicroblog>(XOBRA_CString());
    microblog->ReadFromContainer(values);
    session->SetMicroblog(microblog);
  });
}

void XOBRA_CIMContainer::SendTyping(const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    const XOBRA_CString login = ReadString(data, u"contact_login");
    const XOBRA_CString state = ReadString(data, u"typing_status");
    // Any other text, or none, sends nothing.
    if (state == u"typing_status_started") {
      session->SendTyping(login, kTypingStarted);
    } else if (state == u"typing_status_finished") {
      session->SendTyping(login, kTypingFinished);
    }
  });
}

void XOBRA_CIMContainer::SetPushNotificationUrl(const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    // The session gets the raw request before the checks below. A request without the url or the
    // sounds value therefore still reaches this call and only skips the parameters.
    session->SetPushNotificationUrl(data);

    platform::Ref<platform::Object> url = data->GetValue(u"im_push_notification_url");
    platform::Ref<platform::Object> sounds = data->GetValue(u"enable_sounds");
    if (!url || !sounds) return;
    // Both must hold their own kind; anything else ends the operation.
    platform::unbox<platform::String>(url);
    platform::unbox<bool>(sounds);

    auto params = std::make_shared<XOBRA_PushNotificationParams>();
    // A missing container, or a value of another kind, leaves the list empty, and the empty list
    // is still handed to the session.
    if (auto values = platform::as<GUI::CValueContainer>(data->GetValue(u"im_push_notification_url_params"))) {
      // First and Next keep the position inside the container, so the loop body must not start
      // another walk over the same one.
      for (auto pair = values->First(); pair; pair = values->Next()) {
        // A value that is not text is skipped, so it does not cost the request its other
        // parameters.
        if (!platform::is_box_of<platform::String>(pair->Value())) continue;
        params->emplace_back(XOBRA_CString(pair->Key().View()),
                             XOBRA_CString(platform::unbox<platform::String>(pair->Value()).View()));
      }
    }
    session->SetPushNotificationParams(params);
  });
}

void XOBRA_CIMContainer::OnClViewContactChange(const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    const XOBRA_CString target = ReadString(data, u"cl_view_contact_target");
    if (target.IsEmpty()) return;
    std::shared_ptr<XOBRA_CCLContact> contact = session->FindContact(target);
    if (!contact) return;
    contact->ApplyViewChange(data);
    // Mode 1 writes the service list and then the contact list.
    session->SaveContactList(1);
  });
}

void XOBRA_CIMContainer::OnClViewGroupChange(const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    const XOBRA_CString key = ReadString(data, u"cl_view_group_target");
    if (key.IsEmpty()) return;
    std::shared_ptr<XOBRA_CCLGroup> group = session->FindGroup(key);
    // The contact list is asked first, so a key found there hides a service group with the same
    // key.
    if (!group) group = session->FindServiceGroup(key);
    if (!group) return;
    group->ApplyViewChange(data);
    // Mode 1 is needed here because the group may belong to either list; mode 0 would lose a
    // change to a service group at the next start.
    session->SaveContactList(1);
  });
}

// ---- requests in the router form ----

void XOBRA_CIMContainer::SearchUsers(const platform::Guid& requestId, const Container& data) {
  RunRecord<XOBRA_CUserMatchCriteriaSearch>(*this, requestId, data,
                                            [](XOBRA_CIM& im, const auto& record) { im.SearchUsers(record); });
}

void XOBRA_CIMContainer::GetContactInfo(const platform::Guid& requestId, const Container& data) {
  // Uses the same criteria record as SearchUsers; the session operation alone tells the two
  // requests apart.
  RunRecord<XOBRA_CUserMatchCriteriaSearch>(*this, requestId, data,
                                            [](XOBRA_CIM& im, const auto& record) { im.GetContactInfo(record); });
}

void XOBRA_CIMContainer::RemoveContact(const platform::Guid& requestId, const Container& data) {
  // The move, attribute and permission requests below read the same record type, so a change to
  // how it reads its values affects all of them.
  RunRecord<XOBRA_CContactOperationData>(*this, requestId, data,
                                         [](XOBRA_CIM& im, const auto& record) { im.RemoveContact(record); });
}

void XOBRA_CIMContainer::MoveContact(const platform::Guid& requestId, const Container& data) {
  RunRecord<XOBRA_CContactOperationData>(*this, requestId, data,
                                         [](XOBRA_CIM& im, const auto& record) { im.MoveContact(record); });
}

void XOBRA_CIMContainer::SetContactAttribute(const platform::Guid& requestId, const Container& data) {
  RunRecord<XOBRA_CContactOperationData>(*this, requestId, data,
                                         [](XOBRA_CIM& im, const auto& record) { im.SetContactAttribute(record); });
}

void XOBRA_CIMContainer::GetContactPermissionsList(const platform::Guid& requestId, const Container& data) {
  RunRecord<XOBRA_CContactOperationData>(
      *this, requestId, data, [](XOBRA_CIM& im, const auto& record) { im.GetContactPermissionsList(record); });
}

void XOBRA_CIMContainer::ChangeContactPermissions(const platform::Guid& requestId, const Container& data) {
  RunRecord<XOBRA_CContactOperationData>(
      *this, requestId, data, [](XOBRA_CIM& im, const auto& record) { im.ChangeContactPermissions(record); });
}

void XOBRA_CIMContainer::SendMessage(const platform::Guid& requestId, const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    auto record = std::make_shared<XOBRA_CTextMessageData>(requestId);
    record->ReadControl(data);
    // Only a text or an SMS to a named recipient goes out; anything else
    // would reach the network as an empty message to nobody.
    const XOBRA_CString type = ReadString(data, u"im_message_type");
    const bool known = type == u"im_message_text" || type == u"im_message_sms_text";
    if (!known || record->GetLogin().IsEmpty()) {
      // Unlike a request for an unknown account, a refused one is answered: the record carries the
      // request id and kRefusedError back through the session.
      Refuse(session, record);
      return;
    }
    // The message takes two steps: the direct form builds it from the container and sends it, then
    // SendMessage gets the record with the request id. The direct form has its own guard, so an
    // ordinary failure there does not stop the second step.
    SendIMMessage(data);
    session->SendMessage(record);
  });
}

void XOBRA_CIMContainer::GroupOperation(const platform::Guid& requestId, const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    auto record = std::make_shared<XOBRA_CGroupOperationData>(requestId);
    record->ReadControl(data);
    // A group operation of no known kind never reaches the session.
    if (record->GetKind() == XOBRA_CGroupOperationData::kNone) {
      Refuse(session, record);
      return;
    }
    session->GroupOperation(record);
  });
}

void XOBRA_CIMContainer::RequestSignedUrl(const platform::Guid& requestId, const Container& data) {
  RunRecord<XOBRA_CUrlOperationData>(*this, requestId, data,
                                     [](XOBRA_CIM& im, const auto& record) { im.RequestSignedUrl(record); });
}

void XOBRA_CIMContainer::GetSuggestions(const platform::Guid& requestId, const Container& data) {
  RunRecord<XOBRA_CSuggestOperationData>(*this, requestId, data,
                                         [](XOBRA_CIM& im, const auto& record) { im.GetSuggestions(record); });
}

void XOBRA_CIMContainer::GetMultichatContacts(const platform::Guid& requestId, const Container& data) {
  RunRecord<XOBRA_CMultichatRequestContacts>(
      *this, requestId, data, [](XOBRA_CIM& im, const auto& record) { im.GetMultichatContacts(record); });
}

void XOBRA_CIMContainer::CreateMultichat(const platform::Guid& requestId, const Container& data) {
  RunRecord<XOBRA_CMultichatRequestCreate>(*this, requestId, data,
                                           [](XOBRA_CIM& im, const auto& record) { im.CreateMultichat(record); });
}

void XOBRA_CIMContainer::AddMultichatContacts(const platform::Guid& requestId, const Container& data) {
  RunRecord<XOBRA_CMultichatRequestAddContacts>(
      *this, requestId, data, [](XOBRA_CIM& im, const auto& record) { im.AddMultichatContacts(record); });
}

void XOBRA_CIMContainer::RemoveMultichatContacts(const platform::Guid& requestId, const Container& data) {
  // Removing reads the same record as adding: both consist of a chat and its contacts as far as
  // this class is concerned, and the session operation sets the direction.
  RunRecord<XOBRA_CMultichatRequestAddContacts>(
      *this, requestId, data, [](XOBRA_CIM& im, const auto& record) { im.RemoveMultichatContacts(record); });
}

void XOBRA_CIMContainer::SendSpamReport(const platform::Guid& requestId, const Container& data) {
  // The account the request names, not the active one: the complaint goes
  // to the network that delivered the message.
  RunRecord<XOBRA_CSpamReportData>(*this, requestId, data,
                                   [](XOBRA_CIM& im, const auto& record) { im.SendSpamReport(record); });
}

void XOBRA_CIMContainer::SendBugReport(const platform::Guid& requestId, const Container& data) {
  Guarded([&] {
    // The report goes out through the active account, so the request needs no "im_login_data";
    // with no active session it is dropped.
    SessionPtr session = FindIMForActiveLogin();
    if (!session) return;
    auto record = std::make_shared<XOBRA_CBugReportData>(requestId);
    record->ReadControl(data);
    session->SendBugReport(record);
  });
}

void XOBRA_CIMContainer::GetImage(const platform::Guid& requestId, const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    const XOBRA_GetFileOperationMaker maker = XOBRA_GetGetFileOperationMaker();
    // With no maker registered the request is dropped without a report.
    if (!maker) return;
    // The maker builds the record and receives the request data itself, which is why there is no
    // ReadControl step here.
    std::shared_ptr<XOBRA_CGetFileOperationData> record = maker(requestId, session, data);
    if (!record) return;
    session->GetImage(record);
  });
}

void XOBRA_CIMContainer::SaveImage(const platform::Guid& requestId, const Container& data) {
  Guarded([&] {
    // RunRecord does not fit: this record also needs the session, and it does the work itself in
    // Save without a session operation.
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    auto record = std::make_shared<XOBRA_CSaveFileOperationData>(requestId, session);
    record->ReadControl(data);
    record->Save();
  });
}

void XOBRA_CIMContainer::ClearHistory(const platform::Guid& requestId, const Container& data) {
  Guarded([&] {
    SessionPtr session = FindIMForRequest(data);
    if (!session) return;
    // Starts as failed, so a request without "contact_login" or a program without a settings store
    // still gets an answer.
    bool cleared = false;
    if (data->GetValue(u"contact_login")) {
      const XOBRA_CString contact = ReadString(data, u"contact_login");
      std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
      cleared = settings && settings->DeleteHistory(session->GetStorageKey(), contact);
    }
    auto answer = platform::make<GUI::CValueContainer>();
    answer->SetValue(u"gui_request_id", platform::box(requestId));
    answer->SetValue(u"gui_request_result", platform::box<std::int32_t>(cleared ? kResultSuccess : kResultFailure));
    // The answer is built by hand and sent straight to the root dispatcher, since this request has
    // no operation record for ReportRequestResult.
    if (m_rootDispatcher) m_rootDispatcher->OnRequestResult(session.get(), answer);
  });
}

void XOBRA_CIMContainer::PhoneRegistration(const platform::Guid& requestId, const Container& data) {
  // No session is looked up from the request, because the account may not exist yet. For a new
  // number the first stage adds a login, makes it active, rebuilds the sessions and passes the
  // record to the new active session.
  Guarded([&] {
    auto record = std::make_shared<XOBRA_PhoneRegistrationData>(requestId);
    record->ReadControl(data);
    const std::int32_t stage = record->GetStage();
    // A request of no known stage, or a first stage without a number, must
    // not tear the running sessions down: it is answered as failed through
    // the active account's session.
    if (stage == XOBRA_PhoneRegistrationData::kNoStage ||
        (stage == XOBRA_PhoneRegistrationData::kStageRequestSms && record->GetPhone().IsEmpty())) {
      Refuse(FindIMForActiveLogin(), record);
      return;
    }
    // Other known stages skip this block and continue with the login that is already active.
    if (stage == XOBRA_PhoneRegistrationData::kStageRequestSms) {
      XOBRA_CIMLoginDataPtr login = XOBRA_CIMLoginData::Create(XOBRA_CString(XOBRA_CIMLoginData::kTazuProtocol));
      if (!login) return;
      login->SetLogin(record->GetPhone());
      // Asking for the code again keeps the one record of this number.
      XOBRA_CIMLoginDataPtr existing = m_rootLogins->Find(login);
      if (existing) {
        // From here on the changes go to the record in the list; the one just created is
        // discarded.
        login = existing;
      } else {
        m_rootLogins->Add(login);
      }
      // Must precede the lookup at the end, which finds the session through the active login.
      m_rootLogins->SetActiveLogin(login);
      login->SetSavePassword(true);
    }
    // Runs for each accepted stage, so sessions of other accounts are taken offline and rebuilt as
    // well.
    if (!CreateIMs()) return;
    // The sessions are new, so their cached lists are loaded before the registration goes on.
    LoadCachesResult();
    // Looked up after CreateIMs, because a session found earlier would be one that has just been
    // dropped.
    if (SessionPtr session = FindIMForActiveLogin()) session->PhoneRegistration(record);
  });
}
