/*
 * Carries out the common work of a session: connecting, going offline, reporting to the root
 * dispatcher, storing statuses and sending bug reports. Connecting sets the status and starts a
 * connection thread; the outcome methods then either finish the login, retry, or log out with an
 * error. The session's fields are the shared state, above all the current status, the error code
 * and the thread. Error fields are set before a status change, because the report sent by that
 * change reads them. Pending calls are loaded with the cache and run after a login, once the
 * contacts and own status have been reported.
 */
#include "core/dispatcher/im/xobra_im.h"

#include "core/dispatcher/im/bug_report_sender.h"
#include "core/dispatcher/im/call_notifications.h"
#include "core/dispatcher/im/contact_list_cache.h"
#include "core/dispatcher/im/im_connection_thread.h"
#include "core/dispatcher/im/session_parts_over_im.h"
#include "core/dispatcher/im/incompleted_operation.h"
#include "core/dispatcher/logins/im_login_data.h"
#include "core/dispatcher/requests/report_data.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/operation/base_operation_data.h"
#include "core/runtime/concurrency/message_queue.h"
#include "platform/core/box.h"
#include "platform/net/connectivity.h"
#include "platform/threading/thread_pool.h"

// The shared operations of one session. Every operation runs on the root
// thread, except the body of the background bug-report send. The session's
// parts (the view of the session that the caches, the call notifications and
// the pending operations work with) hold the pending-operation store.
class XOBRA_CIMSharedOperations final : public XOBRA_IIMSharedOperations {
 public:
  explicit XOBRA_CIMSharedOperations(XOBRA_CIM& session) : m_im(session), m_parts(session) {}
  // Runs while the session is destroyed: a connection thread still running
  // (a session dropped without going offline) is stopped, not left behind
  // serving a session that no longer exists.
  ~XOBRA_CIMSharedOperations() override {
    if (m_im.m_connectionThread) {
      m_im.m_connectionThread->Stop();
      m_im.m_connectionThread.reset();
    }
  }

  void ReportOperation(std::int32_t code, const ContainerRef& data) override;
  XOBRA_CString GetStorageKey() override;
  void Reconnect() override;
  bool Connect(const StatusPtr& status) override;
  void Disconnect() override;
  void SetRequestedStatus(const StatusPtr& status) override;
  void GetRequestedStatus() override;
  void SetBgTaskStatus(const StatusPtr& status) override;
  StatusPtr GetBgTaskStatus() override;
  void WriteStatus() override;
  std::int32_t PostToRoot(XOBRA_CONNECTION_STATE state) override;
  void WriteLoginData(const ContainerRef& container) override;
  bool ReportRequestResult(const std::shared_ptr<XOBRA_CBaseOperationData>& data) override;
  void GetHistory(const ContainerRef& request) override;
  bool SendBugReport(const std::shared_ptr<XOBRA_CBugReportData>& data) override;
  bool OnConnectionState3(std::int32_t detail) override;
  bool NotifyStatusChanged() override;
  bool NotifyContactsStatuses() override;
  bool OnConnectionState2() override;
  bool OnConnectionState1() override;
  bool SignOut() override;
  bool OnLoggedIn() override;
  void AddNotInListContact(const XOBRA_CString& login, const XOBRA_CString& nick) override;
  bool ReportFileTransferProgress(const XOBRA_CString& login, const platform::Guid& sessionId,
                                  double progress) override;
  void StartConnecting() override;
  void GoOffline() override;

  void LoadCache() override;
  bool SaveContactList(std::int32_t mode) override { return XOBRA_SaveContactList(m_parts, mode); }
  bool LoadContactList() override { return XOBRA_LoadContactList(m_parts); }
  // The pointer refers to a store inside m_parts, so it is valid for as long as this object lives.
  CIncompletedOperationStore* GetPendingOperations() override { return &m_parts.GetIncompletedOperations(); }

  std::int32_t HandleCallSignalling(const XOBRA_CString& login, const p2p::InviteRecord& invite) override {
    return XOBRA_HandleCallSignalling(m_parts, login, invite);
  }
  bool NotifyIncomingCall(const XOBRA_CString& login, const platform::Guid& callId, std::int32_t callType,
                          std::int32_t protocolVersion) override {
    return XOBRA_NotifyIncomingCall(m_parts, login, callId, callType, protocolVersion);
  }
  bool NotifyVideoState(const platform::Guid& callId, bool localOn, bool remoteOn) override {
    return XOBRA_NotifyVideoState(m_parts, callId, localOn, remoteOn);
  }
  std::pair<std::int64_t, std::int64_t> NotifyCallState(const p2p::CallInfo& info, std::int64_t conversationRecordId,
                                                        std::int64_t callListRecordId) override {
    return XOBRA_NotifyCallState(m_parts, info, conversationRecordId, callListRecordId);
  }
  bool NotifyCallTrace(const XOBRA_CString& login, const platform::Guid& callId, std::int32_t state,
                       const XOBRA_CString& trace) override {
    return XOBRA_NotifyCallTrace(m_parts, login, callId, state, trace);
  }

 private:
  // A status record of the session's network with `code` and empty texts.
  StatusPtr MakeStatus(std::int32_t code);
  // Makes `status` current and reports it, unless it has the current code.
  void ChangeStatus(const StatusPtr& status);
  // The current status; a session always has one, and one a network class
  // cleared counts as offline.
  const StatusPtr& Current();
  // The own-status report: login data, "im_error_code" and the current
  // status's fields, through IIMRootDispatcher::OnSelfStatus.
  void ReportOwnStatus();
  // A new container holding the login data.
  ContainerRef NewContainerWithLoginData();
  // error 1 and 2: logout, offline, IIMRootDispatcher::OnLoggedOut.
  bool LoggedOutWithError(std::int32_t error);
  // account key + `name`.
  platform::String SettingsKey(const char16_t* name);

  // The session owns this object through m_shared, so a plain reference back to it is enough.
  XOBRA_CIM& m_im;
  XOBRA_CSessionPartsOverIM m_parts;
};

namespace {

// The error code of a bug report the session could not start sending.
constexpr std::int32_t kBugReportNotSent = -1;

}  // namespace

// ---- construction ----

XOBRA_CIM::XOBRA_CIM(XOBRA_CMessageQueue* rootQueue, IIMRootDispatcher* rootDispatcher) : XOBRA_CIM() {
  // Both pointers are stored as given and may be null; the operations test them before use.
  m_rootQueue = rootQueue;
  m_rootDispatcher = rootDispatcher;
  m_shared = std::make_unique<XOBRA_CIMSharedOperations>(*this);
}

// ---- helpers ----

XOBRA_CIMSharedOperations::StatusPtr XOBRA_CIMSharedOperations::MakeStatus(std::int32_t code) {
  StatusPtr status = m_im.CreateUserStatus(code);
  // This fallback ensures that callers get a status even when the session's own factory returns
  // none, so they need no null test.
  if (!status) status = std::make_shared<XOBRA_CIMUserStatus>(code, XOBRA_CString(), XOBRA_CString());
  return status;
}

// The result is a reference to the session's field, not a copy: it shows a new object as soon as
// the current status is replaced. A caller that needs the old status across such a change must
// copy the pointer, as Connect does.
const XOBRA_CIMSharedOperations::StatusPtr& XOBRA_CIMSharedOperations::Current() {
  if (!m_im.m_currentStatus) m_im.m_currentStatus = MakeStatus(XOBRA_CIMUserStatus::kOffline);
  return m_im.m_currentStatus;
}

void XOBRA_CIMSharedOperations::ChangeStatus(const StatusPtr& status) {
  if (XOBRA_CIMUserStatus::IsSameStatus(m_im.m_currentStatus, status)) return;
  // The field is set before the report, since ReportOwnStatus reads the status from it.
  m_im.m_currentStatus = status;
  ReportOwnStatus();
}

XOBRA_CIMSharedOperations::ContainerRef XOBRA_CIMSharedOperations::NewContainerWithLoginData() {
  auto container = platform::make<GUI::CValueContainer>();
  m_im.WriteLoginData(container);
  return container;
}

// This report carries the error code, unlike the one from WriteStatus. Code that sets an error and
// then changes the status relies on it to deliver both together.
void XOBRA_CIMSharedOperations::ReportOwnStatus() {
  if (!m_im.m_rootDispatcher) return;
  ContainerRef container = NewContainerWithLoginData();
  container->SetValue(u"im_error_code", platform::box(m_im.m_errorCode));
  Current()->WriteToContainer(container);
  m_im.m_rootDispatcher->OnSelfStatus(&m_im, container);
}

// The account key comes first, so two accounts keep separate values under the same name.
platform::String XOBRA_CIMSharedOperations::SettingsKey(const char16_t* name) {
  return (m_im.GetStorageKey() + name).ToPlatformString();
}

// ---- identity and reports ----

XOBRA_CString XOBRA_CIMSharedOperations::GetStorageKey() {
  std::shared_ptr<XOBRA_CIMLoginData> login = m_im.GetLoginData();
  if (!login) return XOBRA_CString();
  return login->GetLogin() + u"###" + login->GetProtocol();
}

// The login fields are nested in a container of their own, so they cannot collide with the
// report's other keys. Without a login record the target is left as it was.
void XOBRA_CIMSharedOperations::WriteLoginData(const ContainerRef& container) {
  if (!container) return;
  std::shared_ptr<XOBRA_CIMLoginData> login = m_im.GetLoginData();
  if (!login) return;
  auto loginData = platform::make<GUI::CValueContainer>();
  login->WriteToContainer(loginData);
  container->SetValue(u"im_login_data", loginData);
}

void XOBRA_CIMSharedOperations::ReportOperation(std::int32_t code, const ContainerRef& data) {
  if (!m_im.m_rootDispatcher) return;
  ContainerRef container = NewContainerWithLoginData();
  container->SetValue(u"operation", platform::box(code));
  container->SetValue(u"operation_data", data);
  m_im.m_rootDispatcher->OnOperation(container);
}

// False means that nothing was reported. The login data is not added here; the session passed
// alongside tells the dispatcher whose result it is.
bool XOBRA_CIMSharedOperations::ReportRequestResult(const std::shared_ptr<XOBRA_CBaseOperationData>& data) {
  if (!data || !m_im.m_rootDispatcher) return false;
  auto container = platform::make<GUI::CValueContainer>();
  data->WriteToContainer(container);
  m_im.m_rootDispatcher->OnRequestResult(&m_im, container);
  return true;
}

// Reports the current status even when it has not changed, whereas ChangeStatus stays silent for
// an equal one.
void XOBRA_CIMSharedOperations::WriteStatus() {
  if (!m_im.m_rootDispatcher) return;
  ContainerRef container = NewContainerWithLoginData();
  Current()->WriteToContainer(container);
  m_im.m_rootDispatcher->OnSelfStatus(&m_im, container);
}

// The return value is 0 whether or not anything was posted, as the function runs later and its
// result does not come back here. The dispatcher is captured as a raw pointer, so it must still
// exist when the queue runs the function.
std::int32_t XOBRA_CIMSharedOperations::PostToRoot(XOBRA_CONNECTION_STATE state) {
  if (!m_im.m_rootQueue || !m_im.m_rootDispatcher) return 0;
  IIMRootDispatcher* dispatcher = m_im.m_rootDispatcher;
  std::weak_ptr<XOBRA_CIM> weak = m_im.weak_from_this();
  m_im.m_rootQueue->PostFunction([dispatcher, weak, state]() -> std::int32_t {
    // The weak pointer keeps a queued function from prolonging the session's life; if the session
    // is gone by then, the state is dropped.
    std::shared_ptr<XOBRA_CIM> session = weak.lock();
    return session ? dispatcher->Reserved0(session.get(), state) : 0;
  });
  return 0;
}

void XOBRA_CIMSharedOperations::GetHistory(const ContainerRef& /*request*/) {
  // Nothing to report: history pages are loaded from the settings store by
  // the IM container.
}

bool XOBRA_CIMSharedOperations::ReportFileTransferProgress(const XOBRA_CString& login,
                                                           const platform::Guid& sessionId, double progress) {
  // The transfer's record as the transfer engine keeps it: its id is the
  // GUI request id, and a fresh record has no file data yet.
  XOBRA_CBaseOperationData record(sessionId);
  record.SetLogin(login);
  record.SetProgress(progress);
  // A missing dispatcher still counts as success here, unlike in ReportRequestResult.
  if (!m_im.m_rootDispatcher) return true;
  auto container = platform::make<GUI::CValueContainer>();
  record.WriteToContainer(container);
  container->SetValue(u"operation_image_file_data", nullptr);
  m_im.m_rootDispatcher->OnRequestResult(&m_im, container);
  return true;
}

// ---- connecting and going offline ----

bool XOBRA_CIMSharedOperations::Connect(const StatusPtr& status) {
  // False covers a missing status, a missing login record and a request for the status the session
  // already has; the paths below answer true.
  if (!status || !m_im.GetLoginData()) return false;
  // A copy of the pointer is taken because GoOffline and StartConnecting can replace the session's
  // current status while this one is still in use.
  const StatusPtr current = Current();
  if (XOBRA_CIMUserStatus::IsSameStatus(current, status)) return false;

  if (current->IsOffline() && status->IsOnline()) {
    // Going offline first stops and releases a connection thread that may be left over, before
    // StartConnecting creates a new one.
    m_im.GoOffline();
    m_im.StartConnecting();
    return true;
  }
  if (!current->IsOffline() && status->IsOffline()) {
    // The logout has to be sent before GoOffline, which stops the thread and resets the
    // connection.
    m_im.SendLogout();
    m_im.GoOffline();
    m_im.OnConnectionStopped();
    for (const auto& [login, contact] : m_im.m_contactList.GetIndex()->GetContacts()) {
      const StatusPtr contactStatus = contact ? contact->GetStatus() : nullptr;
      // Gray contacts keep their code, which AddNotInListContact gives to contacts outside the
      // list. The other statuses are changed in place, so whoever shares those objects sees the
      // change.
      if (contactStatus && contactStatus->GetCode() != XOBRA_CIMUserStatus::kGray) {
        contactStatus->SetCode(XOBRA_CIMUserStatus::kOffline);
      }
    }
    // Saving comes after the loop so that the list is saved with the offline codes already set.
    m_im.SaveContactList(1);
    return true;
  }
  // Offline was handled above, so this is a change from online to another status that is not
  // offline. The thread keeps running, and the field is set directly, without the report that
  // ChangeStatus would send.
  if (current->IsOnline()) {
    m_im.ApplyStatus(status);
    m_im.m_currentStatus = status;
    return true;
  }
  // Connecting already, or asked to connect while offline with the
  // connecting status itself: nothing to do.
  return true;
}

// Reads the stored wish back from the settings first, so the code saved last decides, with online
// as the default.
void XOBRA_CIMSharedOperations::Reconnect() {
  m_im.GetRequestedStatus();
  if (!m_im.m_requestedStatus) return;
  // Connect may keep the object it gets as the current status, which NotifyContactsStatuses later
  // edits in place. The copy keeps the requested status separate from those edits.
  m_im.Connect(std::make_shared<XOBRA_CIMUserStatus>(*m_im.m_requestedStatus));
}

// Unlike a change to offline through Connect, this sends no logout, leaves the contacts' statuses
// alone and does not save the list.
void XOBRA_CIMSharedOperations::Disconnect() {
  m_im.GoOffline();
  m_im.OnConnectionStopped();
}

void XOBRA_CIMSharedOperations::StartConnecting() {
  if (!m_im.m_rootQueue || !m_im.m_rootDispatcher) return;
  // The status changes before the thread exists, so the dispatcher hears of connecting before any
  // outcome.
  ChangeStatus(MakeStatus(XOBRA_CIMUserStatus::kConnecting));
  m_im.CreateConnectionThread();
  // The session may have created no thread; its status then remains connecting.
  if (m_im.m_connectionThread) m_im.m_connectionThread->Start();
  // This second report goes out unconditionally, so the dispatcher also hears of the attempt when
  // the session was already connecting and ChangeStatus was silent.
  m_im.WriteStatus();
}

// May be called repeatedly: when already offline it sends no new status report and finds no
// thread, but the offline pass over the pending operations runs again.
void XOBRA_CIMSharedOperations::GoOffline() {
  if (!m_im.m_rootQueue || !m_im.m_rootDispatcher) return;
  ChangeStatus(MakeStatus(XOBRA_CIMUserStatus::kOffline));
  if (m_im.m_connectionThread) {
    // The order matters: the thread is told to stop before its connection is reset, and the thread
    // object is released last.
    m_im.m_connectionThread->Stop();
    m_im.ResetConnection();
    m_im.m_connectionThread.reset();
  }
  m_parts.GetIncompletedOperations().RunOffline();
}

// ---- connection outcomes ----

bool XOBRA_CIMSharedOperations::OnConnectionState3(std::int32_t detail) {
  m_im.m_errorCode = XOBRA_CIM::kErrorConnection;
  m_im.m_errorDetail = detail;
  m_im.SendLogout();
  m_im.GoOffline();
  m_im.OnConnectionStopped();
  m_im.StartConnecting();
  m_im.WriteStatus();
  return true;
}

// Shows the session as connecting while leaving the thread alone, so no thread is stopped or
// created. If the status is already connecting, the new error code is stored but not reported
// here.
bool XOBRA_CIMSharedOperations::NotifyStatusChanged() {
  m_im.m_errorCode = XOBRA_CIM::kErrorReconnecting;
  ChangeStatus(MakeStatus(XOBRA_CIMUserStatus::kConnecting));
  return true;
}

// Ends the session without a retry, in contrast to OnConnectionState3. The dispatcher first gets
// the offline status with the error, if the status changed, and then the logout notice with the
// same code.
bool XOBRA_CIMSharedOperations::LoggedOutWithError(std::int32_t error) {
  m_im.m_errorCode = error;
  m_im.SendLogout();
  m_im.GoOffline();
  m_im.OnConnectionStopped();
  if (m_im.m_rootDispatcher) {
    ContainerRef container = NewContainerWithLoginData();
    container->SetValue(u"im_error_code", platform::box(error));
    m_im.m_rootDispatcher->OnLoggedOut(&m_im, container);
  }
  return true;
}

bool XOBRA_CIMSharedOperations::OnConnectionState2() { return LoggedOutWithError(XOBRA_CIM::kErrorWrongCredentials); }

bool XOBRA_CIMSharedOperations::OnConnectionState1() { return LoggedOutWithError(XOBRA_CIM::kErrorRateLimit); }

bool XOBRA_CIMSharedOperations::NotifyContactsStatuses() {
  // Login completion comes first because it clears the old error and applies the requested status
  // before anything is reported.
  m_im.OnLoggedIn();
  if (!m_im.m_contactList.IsFresh()) m_im.RefreshContactList();

  if (m_im.m_rootDispatcher) {
    ContainerRef container = NewContainerWithLoginData();
    auto list = platform::make<GUI::CObjectsCustomList>();
    for (const auto& [login, contact] : m_im.m_contactList.GetIndex()->GetContacts()) {
      if (!contact) continue;
      const StatusPtr status = contact->GetStatus();
      // Offline contacts are left out, so a contact missing from the list is to be taken as not
      // online. With nobody online the list is still sent, empty.
      if (!status || status->IsOffline()) continue;
      auto item = platform::make<GUI::CValueContainer>();
      contact->WriteToContainer(item);
      list->Add(item);
    }
    container->SetValue(u"contacts_statuses_list", list);
    m_im.m_rootDispatcher->OnContactsStatuses(&m_im, container);
  }

  const StatusPtr requested = m_im.m_requestedStatus;
  // This reference aliases the session's field, so the edits below change the session's current
  // status itself.
  const StatusPtr& current = Current();
  // The requested status is adopted if it is an online one and differs from the current one; a
  // stored wish to be offline does not undo a finished login.
  if (requested && requested->IsOnline() && !XOBRA_CIMUserStatus::IsSameStatus(requested, current)) {
    // The fields are copied into the existing object instead of sharing the requested one, so
    // later edits to one do not show in the other.
    current->SetCode(requested->GetCode());
    current->SetStatusName(requested->GetStatusName());
    current->SetTitle(requested->GetTitle());
    current->SetDescription(requested->GetDescription());
    current->SetFeatureFlags(requested->GetFeatureFlags());
  }

  if (m_im.m_rootDispatcher) {
    ContainerRef container = NewContainerWithLoginData();
    current->WriteToContainer(container);
    m_im.m_rootDispatcher->OnSelfStatus(&m_im, container);
  }

  // Pending calls run last, because each one looks up its contact in the contact list and is
  // dropped when that is not found.
  m_parts.GetIncompletedOperations().RunReady();
  return true;
}

bool XOBRA_CIMSharedOperations::OnLoggedIn() {
  m_im.m_errorDetail = 0;
  // A successful login ends the error condition: later reports must not
  // carry the error that led to the reconnection.
  m_im.m_errorCode = XOBRA_CIM::kErrorNone;
  // The background-task status is a leftover in the settings; it is read first so that the
  // settings are written only when there is something to clear.
  const StatusPtr bgTaskStatus = m_im.GetBgTaskStatus();
  if (m_im.m_requestedStatus) m_im.ApplyStatus(m_im.m_requestedStatus);
  if (bgTaskStatus) m_im.SetBgTaskStatus(nullptr);
  // Completion is signalled last, after the error is cleared and the requested status applied.
  m_im.m_loginCompleted.set(true);
  return true;
}

// Only cancels the session's background tasks; it neither sends a logout nor stops the connection.
// Afterwards SendBugReport refuses to start new work.
bool XOBRA_CIMSharedOperations::SignOut() {
  m_im.m_cancellation.Cancel();
  return true;
}

// ---- caches ----

void XOBRA_CIMSharedOperations::LoadCache() {
  m_im.LoadContactList();
  // The operations are only read here. They run after a login, in NotifyContactsStatuses.
  m_parts.GetIncompletedOperations().Load();
}

// ---- requested and background-task status ----

void XOBRA_CIMSharedOperations::SetRequestedStatus(const StatusPtr& status) {
  // The full status is kept in memory even without a settings store, but just its code is saved,
  // so its title and description do not survive a reload. A null status is stored as a null value.
  m_im.m_requestedStatus = status;
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (!settings) return;
  settings->SetValue(SettingsKey(XOBRA_CIM::kRequestedStatusKey),
                     status ? platform::box(status->GetCode()) : platform::Ref<platform::Object>());
}

// Despite its name it returns nothing and overwrites m_requestedStatus with a status built from
// the stored code. A missing store, or a value that is not a 32-bit integer, gives online.
void XOBRA_CIMSharedOperations::GetRequestedStatus() {
  std::int32_t code = XOBRA_CIMUserStatus::kOnline;
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
    auto value = settings->GetValue(SettingsKey(XOBRA_CIM::kRequestedStatusKey));
    if (platform::is_box_of<std::int32_t>(value)) code = platform::unbox<std::int32_t>(value);
  }
  m_im.m_requestedStatus = MakeStatus(code);
}

// This status lives in the settings alone, with no copy in the session, so without a settings
// store the call has no effect.
void XOBRA_CIMSharedOperations::SetBgTaskStatus(const StatusPtr& status) {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (!settings) return;
  settings->SetValue(SettingsKey(XOBRA_CIM::kBgTaskStatusKey),
                     status ? platform::box(status->GetCode()) : platform::Ref<platform::Object>());
}

XOBRA_CIMSharedOperations::StatusPtr XOBRA_CIMSharedOperations::GetBgTaskStatus() {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (!settings) return nullptr;
  auto value = settings->GetValue(SettingsKey(XOBRA_CIM::kBgTaskStatusKey));
  // No stored code means no status, in contrast to GetRequestedStatus, which falls back to online.
  // OnLoggedIn uses the null to tell that there is nothing to clear.
  if (!platform::is_box_of<std::int32_t>(value)) return nullptr;
  return MakeStatus(platform::unbox<std::int32_t>(value));
}

// ---- the not-in-list contact ----

void XOBRA_CIMSharedOperations::AddNotInListContact(const XOBRA_CString& login, const XOBRA_CString& nick) {
  // The gray code marks the contact as outside the list, and Connect relies on it to leave such
  // contacts unchanged when going offline.
  std::shared_ptr<XOBRA_CCLContact> contact = m_im.CreateContact(m_im.CreateUserStatus(XOBRA_CIMUserStatus::kGray));
  if (!contact) return;
  contact->SetLogin(login);
  contact->SetNick(nick);
  contact->SetTemporary(true);
  contact->SetAvatarUrl(m_im.GetAvatarUrl(login, false));
  contact->SetBigAvatarUrl(m_im.GetAvatarUrl(login, true));

  const XOBRA_CString key(XOBRA_CIM::kNotInListGroupKey);
  std::shared_ptr<XOBRA_CCLGroup> group = m_im.FindGroup(key);
  // The group is created and reported the first time it is not found. Its report goes out before
  // the contact's, which names the group by key, so the receiver can already know it.
  if (!group) {
    group = std::make_shared<XOBRA_CCLGroup>();
    group->SetLogin(key);
    group->SetNick(key);
    group->SetService(m_im.GetNotInListGroupService());
    auto groupData = platform::make<GUI::CValueContainer>();
    group->WriteToContainer(groupData);
    m_im.ReportOperation(XOBRA_CIM::kOperationGroupAdded, groupData);
  }
  m_im.AddGroupToTree(group);
  m_im.AddContactToTree(contact, group);

  auto contactData = platform::make<GUI::CValueContainer>();
  contactData->SetValue(u"contact_group", platform::box(key.ToPlatformString()));
  contact->WriteToContainer(contactData);
  m_im.ReportOperation(XOBRA_CIM::kOperationContactAdded, contactData);
}

// ---- the bug report ----

bool XOBRA_CIMSharedOperations::SendBugReport(const std::shared_ptr<XOBRA_CBugReportData>& data) {
  if (!data) return false;

  using platform::net::NetworkConnectivityLevel;
  const std::optional<NetworkConnectivityLevel> level = platform::net::ConnectivityProbe::InternetConnectivityLevel();
  // An unknown level counts as no connection. Local and constrained access are enough to try,
  // since the sender reports its own failure.
  const bool available = level && (*level == NetworkConnectivityLevel::LocalAccess ||
                                   *level == NetworkConnectivityLevel::ConstrainedInternetAccess ||
                                   *level == NetworkConnectivityLevel::InternetAccess);
  if (!available) {
    data->SetResult(XOBRA_CBugReportData::kNoConnection);
    m_im.ReportRequestResult(data);
    return false;
  }
  // The result comes back through the root queue; a session without one
  // cannot send. A session that has signed out has ended its background
  // tasks for good: a task started now would neither send nor answer, and
  // the GUI would wait for the answer forever.
  XOBRA_CMessageQueue* rootQueue = m_im.m_rootQueue;
  if (!rootQueue || m_im.m_cancellation.IsCancelled()) {
    data->SetResult(kBugReportNotSent);
    m_im.ReportRequestResult(data);
    return false;
  }

  // The task works on its own copy of the login record: the root thread may
  // change the session's record meanwhile.
  std::shared_ptr<XOBRA_CIMLoginData> login = m_im.GetLoginData();
  if (login) login = login->CloneShared();
  XOBRA_CCancellationSource::Token token = m_im.m_cancellation.GetToken();
  // The task must not keep the session alive, so it holds a weak pointer and looks the session up
  // again on the queue.
  std::weak_ptr<XOBRA_CIM> weak = m_im.weak_from_this();
  XOBRA_EVENT stopEvent = rootQueue->GetStopEvent();
  platform::threading::ThreadPool::RunAsync([data, login, token, weak, stopEvent, rootQueue]() {
    // A cancellation that arrives before the task starts saves the sending altogether; one that
    // arrives during the sending is caught before the result is posted.
    if (token.IsCancelled()) return;
    XOBRA_BugReportSender sender = XOBRA_GetBugReportSender();
    const std::int32_t result =
        sender ? sender(login, stopEvent, data->GetMessage(), data->GetMail()) : kBugReportNotSent;
    // Zero leaves the result already in `data` unchanged; other values, including -1 for a missing
    // sender, replace it.
    if (result != 0) data->SetResult(result);
    // Posting under the token's lock: once the session has cancelled its
    // tasks (on sign-out or destruction), nothing more reaches the queue.
    token.RunUnlessCancelled([&] {
      // The result returns to the root thread before the session is touched, as the dispatcher is
      // called from there.
      rootQueue->PostFunction([weak, data]() -> std::int32_t {
        if (std::shared_ptr<XOBRA_CIM> session = weak.lock()) session->ReportRequestResult(data);
        return 0;
      });
    });
  });
  return true;
}
