// XOBRA_CIM: the abstract base of one account's session. The two network
// sessions (XOBRA_CVelkinIM, XOBRA_CTazuIM) derive from it; the IM container
// owns the sessions and calls their operations on the root thread, one
// operation per GUI request. The base owns what both networks share: the
// account's own status (current and requested) and the error code reported
// with connection changes; connecting (status connecting, the network's
// connection thread started) and going offline (thread stopped); the
// reactions to a login and to the three kinds of connection failure; the
// contact list and the service list; the reports to the GUI that both
// networks send alike; the contact-list caches, the call notifications and
// the pending operations; and the background send of a bug report.
//
// Everything that talks to a network is a virtual operation left to the
// network classes. The base gives each of them a body that does nothing and
// answers "not done" (false, empty), so a session class needs to define
// only what it supports (test sessions define only a few).
//
// The operations shared by both networks run in the implementation that
// the constructor with root queue and root dispatcher creates
// (XOBRA_IIMSharedOperations, xobra_im.cpp). A session made with the
// default constructor has none: it serves code that only needs its contact
// and status factories and its contact list (the contact model's tests), and
// its shared operations do nothing.
//
// Sessions are always held by shared pointers and hand out shared and weak
// pointers to themselves. They take no lock: the IM container and the
// network classes call them on the root thread, and the connection threads
// reach them through the root queue.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/dispatcher/im/im_cancellation.h"
#include "core/dispatcher/im/im_shared_operations.h"
#include "core/dispatcher/im_root_dispatcher.h"
#include "core/dispatcher/logins/im_login_data.h"
#include "core/model/cl_contact.h"
#include "core/model/cl_group.h"
#include "core/model/contacts_tree.h"
#include "core/model/im_user_status.h"
#include "core/model/microblog.h"
#include "core/model/session_calls.h"
#include "core/model/user_info.h"
#include "core/runtime/text/text_functions.h"
#include "core/runtime/concurrency/wait_helpers.h"
#include "core/runtime/concurrency/xobra_object.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"
#include "platform/threading/task.h"

class XOBRA_CIMConnectionThread;
class XOBRA_CMessageQueue;
class XOBRA_CIMLoginData;
class XOBRA_CBaseIMMessage;
class XOBRA_CIMDownloadFileMessage;
class XOBRA_CBaseOperationData;
class XOBRA_CTextMessageData;
class XOBRA_CUserMatchCriteriaSearch;
class XOBRA_PhoneRegistrationData;
class XOBRA_CContactOperationData;
class XOBRA_CGetFileOperationData;
class XOBRA_CUrlOperationData;
class XOBRA_CSuggestOperationData;
class XOBRA_CMultichatRequestContacts;
class XOBRA_CMultichatRequestCreate;
class XOBRA_CMultichatRequestAddContacts;
class XOBRA_CGroupOperationData;
class XOBRA_CSpamReportData;
class XOBRA_CBugReportData;
class XOBRA_CFtTransferData;
class CIncompletedOperationStore;
struct FsStateRecord;
namespace ft {
struct TransferEvent;
}  // namespace ft
namespace p2p {
struct CallInfo;
struct SignallingMessage;
struct InviteRecord;
}  // namespace p2p

// The (key, value) pairs of the push-notification parameters.
using XOBRA_PushNotificationParams = std::vector<std::pair<XOBRA_CString, XOBRA_CString>>;

class XOBRA_CIM : public XOBRA_CObject,
                  public std::enable_shared_from_this<XOBRA_CIM>,
                  public XOBRA_IIMSessionCalls {
 public:
  using ContainerRef = platform::Ref<GUI::CValueContainer>;
  using StatusPtr = std::shared_ptr<XOBRA_CIMUserStatus>;

  // "im_error_code" values sent with connection reports.
  static constexpr std::int32_t kErrorNone = 0;
  static constexpr std::int32_t kErrorRateLimit = 1;
  static constexpr std::int32_t kErrorWrongCredentials = 2;
  static constexpr std::int32_t kErrorConnection = 3;
  static constexpr std::int32_t kErrorReconnecting = 4;

  // Keys of the special groups (each group's id and name).
  static constexpr const char16_t* kIgnoreGroupKey = u"{C504CC90-0BAD-11E2-892E-0800200C9A66}";
  static constexpr const char16_t* kSuggestGroupKey = u"{743A1E3C-3AD8-11E2-A647-A5BF6188709B}";
  static constexpr const char16_t* kNotInListGroupKey = u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}";

  // Codes of ReportOperation used by the base.
  static constexpr std::int32_t kOperationGroupAdded = 0;
  static constexpr std::int32_t kOperationContactAdded = 100;

  // Names of the per-account settings values (after the account key).
  static constexpr const char16_t* kRequestedStatusKey = u"last_requested_status";
  static constexpr const char16_t* kBgTaskStatusKey = u"last_background_task_status";

  XOBRA_CIM(const XOBRA_CIM&) = delete;
  XOBRA_CIM& operator=(const XOBRA_CIM&) = delete;

  // Cancels the background tasks first (a bug report still being sent is
  // then not reported), stops a connection thread that is still running,
  // then releases the members.
  ~XOBRA_CIM() override {
    m_cancellation.Cancel();
    m_shared.reset();
  }

  // ---- virtual operations, in the order of the table ----

  // Creates the network's connection thread and its companion objects and
  // stores the thread in m_connectionThread, handing it the error detail.
  virtual void CreateConnectionThread() {}
  // Drops the network connection state after the thread has stopped.
  virtual void ResetConnection() {}
  // The avatar address of `login` (the big one when `big`).
  virtual XOBRA_CString GetAvatarUrl(const XOBRA_CString& /*login*/, bool /*big*/) { return XOBRA_CString(); }
  // A new container with the login data, "operation" = code and
  // "operation_data" = data goes to IIMRootDispatcher::OnOperation.
  virtual void ReportOperation(std::int32_t code, const ContainerRef& data) {
    if (m_shared) m_shared->ReportOperation(code, data);
  }
  // Sends the usage statistics when they are due.
  virtual void CheckStatSendTime() {}
  // login + "###" + protocol of the login record; empty without one.
  XOBRA_CString GetStorageKey() override { return m_shared ? m_shared->GetStorageKey() : XOBRA_CString(); }
  // Reloads the requested status from the settings and connects with a copy
  // of it.
  virtual void Reconnect() {
    if (m_shared) m_shared->Reconnect();
  }
  // Changes the status: starts connecting (offline to online-like), goes
  // offline (to offline), or applies the status on the running connection.
  // False without a login record or when the status is already current.
  virtual bool Connect(const StatusPtr& status) { return m_shared ? m_shared->Connect(status) : false; }
  virtual bool SetMicroblog(const std::shared_ptr<XOBRA_CMicroblog>& /*microblog*/) { return false; }
  // Loads the contact-list caches (LoadContactList), then the pending
  // operations of the account's "incompleted" file.
  virtual void LoadCache() {
    if (m_shared) {
      m_shared->LoadCache();
    } else {
      LoadContactList();
    }
  }
  // The session's login record; empty when none.
  std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() override { return nullptr; }
  XOBRA_CIM* GetSessionObject() override { return this; }
  XOBRA_CString GetAccountLogin() override {
    const std::shared_ptr<XOBRA_CIMLoginData> login = GetLoginData();
    return login ? login->GetLogin() : XOBRA_CString();
  }
  XOBRA_CString GetAccountProtocol() override {
    const std::shared_ptr<XOBRA_CIMLoginData> login = GetLoginData();
    return login ? login->GetProtocol() : XOBRA_CString();
  }
  virtual void SetLoginData(std::shared_ptr<XOBRA_CIMLoginData> /*record*/) {}
  // Goes offline, then OnConnectionStopped; the error code stays.
  virtual void Disconnect() {
    if (m_shared) m_shared->Disconnect();
  }
  // The status becomes the requested one and its code is stored under the
  // account key + "last_requested_status".
  virtual void SetRequestedStatus(const StatusPtr& status) {
    if (m_shared) m_shared->SetRequestedStatus(status);
  }
  // The requested status becomes a new record with the stored code, or with
  // code 6 (online) when none is stored.
  virtual void GetRequestedStatus() {
    if (m_shared) m_shared->GetRequestedStatus();
  }
  // Stores the status's code under the account key +
  // "last_background_task_status"; an empty status clears the value.
  virtual void SetBgTaskStatus(const StatusPtr& status) {
    if (m_shared) m_shared->SetBgTaskStatus(status);
  }
  // A new record with the stored background-task status, or empty.
  virtual StatusPtr GetBgTaskStatus() { return m_shared ? m_shared->GetBgTaskStatus() : nullptr; }
  // A presence change seen by a background task (0 the user went away, 1
  // the user is present), sent by a session that never connects; true when
  // the network took it. The wait ends when `stopEvent` is set.
  virtual bool SendStatus(std::int32_t /*change*/, const XOBRA_EVENT& /*stopEvent*/) { return false; }
  // Repeats the last background presence report (the status-polling task).
  virtual bool ValidateSession(const XOBRA_EVENT& /*stopEvent*/) { return false; }
  // The logout's unsubscribe from the network's push service; returns at
  // once (the exchange goes on in the background) with true.
  virtual bool RegisterPushHub() { return true; }
  // Reports the current status (with the login data, without an error code)
  // through IIMRootDispatcher::OnSelfStatus. Both networks use this body.
  virtual void WriteStatus() {
    if (m_shared) m_shared->WriteStatus();
  }
  // Called after the connection has stopped.
  virtual bool OnConnectionStopped() { return true; }
  // Sends the status change on the running connection.
  virtual bool ApplyStatus(const StatusPtr& /*status*/) { return false; }
  // Asks the network for the contact list.
  virtual void RefreshContactList() {}
  // Asks the connection thread to end its connection (the shutdown request
  // posted into its queue).
  virtual void SendLogout() {}
  // Posts IIMRootDispatcher::Reserved0(session, state) to the root queue; 0.
  virtual std::int32_t PostToRoot(XOBRA_CONNECTION_STATE state) {
    return m_shared ? m_shared->PostToRoot(state) : 0;
  }
  virtual std::int32_t Reserved33() { return 0; }
  // Puts the login record's container form under "im_login_data"; nothing
  // without a login record.
  void WriteLoginData(const ContainerRef& container) override {
    if (m_shared) m_shared->WriteLoginData(container);
  }
  // Records an outgoing message in the account's history.
  virtual bool SendIMMessage(const std::shared_ptr<XOBRA_CBaseIMMessage>& /*message*/) { return false; }
  // Sends a text message or an SMS.
  virtual bool SendMessage(const std::shared_ptr<XOBRA_CTextMessageData>& /*message*/) { return false; }
  // Starts fetching a shared file.
  bool SendFile(const std::shared_ptr<XOBRA_CIMDownloadFileMessage>& /*message*/) override { return false; }
  // Writes the finished record into a new container that goes to
  // IIMRootDispatcher::OnRequestResult; false for an empty record or
  // without a root dispatcher.
  virtual bool ReportRequestResult(const std::shared_ptr<XOBRA_CBaseOperationData>& data) {
    return m_shared ? m_shared->ReportRequestResult(data) : false;
  }
  // Reads "contact_login" and reports nothing.
  virtual void GetHistory(const ContainerRef& request) {
    if (m_shared) m_shared->GetHistory(request);
  }
  virtual bool SearchUsers(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& /*criteria*/) { return false; }
  virtual bool GetContactInfo(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& /*criteria*/) { return false; }
  virtual bool PhoneRegistration(const std::shared_ptr<XOBRA_PhoneRegistrationData>& /*request*/) { return false; }
  virtual bool RemoveContact(const std::shared_ptr<XOBRA_CContactOperationData>& /*request*/) { return false; }
  virtual bool MoveContact(const std::shared_ptr<XOBRA_CContactOperationData>& /*request*/) { return false; }
  virtual bool SetContactAttribute(const std::shared_ptr<XOBRA_CContactOperationData>& /*request*/) { return false; }
  virtual bool ChangeContactPermissions(const std::shared_ptr<XOBRA_CContactOperationData>& /*request*/) {
    return false;
  }
  virtual bool GetContactPermissionsList(const std::shared_ptr<XOBRA_CContactOperationData>& /*request*/) {
    return false;
  }
  // Takes what the network needs of the push-notification request.
  virtual bool SetPushNotificationUrl(const ContainerRef& /*request*/) { return true; }
  virtual bool SetPushNotificationParams(const std::shared_ptr<XOBRA_PushNotificationParams>& /*params*/) {
    return false;
  }
  virtual bool GetImage(const std::shared_ptr<XOBRA_CGetFileOperationData>& /*request*/) { return false; }
  virtual bool RequestSignedUrl(const std::shared_ptr<XOBRA_CUrlOperationData>& /*request*/) { return false; }
  virtual bool GetSuggestions(const std::shared_ptr<XOBRA_CSuggestOperationData>& /*request*/) { return false; }
  // The group-chat requests; a network without group chats releases the
  // record and answers true.
  virtual bool GetMultichatContacts(const std::shared_ptr<XOBRA_CMultichatRequestContacts>& /*request*/) {
    return true;
  }
  virtual bool CreateMultichat(const std::shared_ptr<XOBRA_CMultichatRequestCreate>& /*request*/) { return true; }
  virtual bool AddMultichatContacts(const std::shared_ptr<XOBRA_CMultichatRequestAddContacts>& /*request*/) {
    return true;
  }
  virtual bool RemoveMultichatContacts(const std::shared_ptr<XOBRA_CMultichatRequestAddContacts>& /*request*/) {
    return true;
  }
  virtual bool GroupOperation(const std::shared_ptr<XOBRA_CGroupOperationData>& /*request*/) { return false; }
  virtual bool RequestAuthorization(const XOBRA_CString& /*target*/, const XOBRA_CString& /*message*/) {
    return false;
  }
  virtual bool ReplyAuthorization(const XOBRA_CString& /*target*/, bool /*value*/) { return false; }
  virtual bool AddContact(const XOBRA_CString& /*target*/, const XOBRA_CString& /*group*/,
                          const XOBRA_CString& /*authMessage*/, const XOBRA_CString& /*friendlyName*/) {
    return false;
  }
  // `state`: 0 typing started, 1 typing finished.
  virtual bool SendTyping(const XOBRA_CString& /*login*/, std::int32_t /*state*/) { return false; }
  virtual bool SendSpamReport(const std::shared_ptr<XOBRA_CSpamReportData>& /*report*/) { return false; }
  // Sends the report in the background (network needed: without it the
  // record is reported at once with error 1001 and the answer is false).
  virtual bool SendBugReport(const std::shared_ptr<XOBRA_CBugReportData>& report) {
    return m_shared ? m_shared->SendBugReport(report) : false;
  }
  // Writes the contact-list cache files: mode 0 the contact list, 1 and 2
  // the service list, then the contact list; any other mode nothing (false).
  virtual bool SaveContactList(std::int32_t mode) { return m_shared ? m_shared->SaveContactList(mode) : false; }
  // Reads the contact-list cache files and reports the lists; false when
  // the contact list's file cannot be read.
  virtual bool LoadContactList() { return m_shared ? m_shared->LoadContactList() : false; }
  // Connection error: error 3, offline, then connecting again at once.
  virtual bool OnConnectionState3(std::int32_t detail) {
    return m_shared ? m_shared->OnConnectionState3(detail) : false;
  }
  // Reconnecting: error 4 and status connecting; the thread stays.
  virtual bool NotifyStatusChanged() { return m_shared ? m_shared->NotifyStatusChanged() : false; }
  // The login succeeded: OnLoggedIn, the contacts' statuses and the own
  // status (taking the requested one) are reported.
  virtual bool NotifyContactsStatuses() { return m_shared ? m_shared->NotifyContactsStatuses() : false; }
  // Wrong credentials: error 2, offline, IIMRootDispatcher::OnLoggedOut.
  virtual bool OnConnectionState2() { return m_shared ? m_shared->OnConnectionState2() : false; }
  // Rate limit: error 1, offline, IIMRootDispatcher::OnLoggedOut.
  virtual bool OnConnectionState1() { return m_shared ? m_shared->OnConnectionState1() : false; }
  // Ends the session's background tasks; true.
  virtual bool SignOut() {
    if (m_shared) return m_shared->SignOut();
    m_cancellation.Cancel();
    return true;
  }
  // Call operations of the networks: the base sends nothing.
  // Asks the network for a VoIP session (STUN and relay servers) for a call
  // to a login or, with `isPhone`, to a telephone number; the answer comes
  // back as a VOIP_SESSION message through IIMRootDispatcher::OnCallSignalling.
  virtual bool AllocateVoIPSession(const XOBRA_CString& /*loginOrNumber*/, bool /*isPhone*/) {
    return false;
  }
  virtual bool SendCallSignalling(const XOBRA_CString& /*login*/, const p2p::SignallingMessage& /*message*/) {
    return false;
  }
  virtual bool SendCallFailure(const p2p::CallInfo& /*info*/) { return false; }
  // Hands an incoming call signal to the call engine when the login is a
  // contact of the list; 0 (dropped) otherwise, else the engine's answer.
  virtual std::int32_t HandleCallSignalling(const XOBRA_CString& login, const p2p::InviteRecord& invite) {
    return m_shared ? m_shared->HandleCallSignalling(login, invite) : 0;
  }
  // Reports a ringing call (with the login data); true.
  virtual bool NotifyIncomingCall(const XOBRA_CString& login, const platform::Guid& callId, std::int32_t callType,
                                  std::int32_t protocolVersion) {
    return m_shared ? m_shared->NotifyIncomingCall(login, callId, callType, protocolVersion) : false;
  }
  // Reports the two video states of a call; true.
  virtual bool NotifyVideoState(const platform::Guid& callId, bool localOn, bool remoteOn) {
    return m_shared ? m_shared->NotifyVideoState(callId, localOn, remoteOn) : false;
  }
  // Reports the call's state, stores its two history records (appended
  // for id -1, else rewritten), keeps or drops the pending incoming call
  // and, for a terminated call, sends the call failure. Answers the history
  // ids of the call's two records.
  virtual std::pair<std::int64_t, std::int64_t> NotifyCallState(const p2p::CallInfo& info,
                                                                std::int64_t conversationRecordId,
                                                                std::int64_t callListRecordId) {
    if (m_shared) return m_shared->NotifyCallState(info, conversationRecordId, callListRecordId);
    return {conversationRecordId, callListRecordId};
  }
  // Reports a trace line of a call (with the login data); true.
  virtual bool NotifyCallTrace(const XOBRA_CString& login, const platform::Guid& callId, std::int32_t state,
                               const XOBRA_CString& trace) {
    return m_shared ? m_shared->NotifyCallTrace(login, callId, state, trace) : false;
  }
  // File-transfer operations of the networks: the base sends nothing.
  virtual bool SendFileTransferRequest(const XOBRA_CFtTransferData& /*record*/) { return false; }
  // A peer-transfer session's state report (session id = the session's
  // GUI-visible id).
  virtual bool SendFileTransferMessage(const XOBRA_CString& /*login*/, const platform::Guid& /*sessionId*/,
                                       const ft::TransferEvent& /*event*/) {
    return false;
  }
  // Runs at every successful login: clears the error detail and code,
  // applies the requested status, clears a stored background-task status and
  // sets the login-completed event. The network classes count the login in
  // the usage statistics and call CheckStatSendTime first.
  virtual bool OnLoggedIn() { return m_shared ? m_shared->OnLoggedIn() : false; }
  // Stops and restarts the network's event fetching (application suspended
  // and resumed).
  virtual void StopEventFetch() {}
  virtual void StartEventFetch() {}
  // A new contact of the session's network, owned by this session, holding
  // `status` as its presence.
  std::shared_ptr<XOBRA_CCLContact> CreateContact(std::shared_ptr<XOBRA_CIMUserStatus> status) override = 0;
  // A new status record with `code` and empty name and title.
  std::shared_ptr<XOBRA_CIMUserStatus> CreateUserStatus(std::int32_t code) override = 0;
  // "group_service" of the group of contacts that are not in the list.
  virtual std::int32_t GetNotInListGroupService() { return 0; }
  // Adds a temporary contact to the not-in-list group (created and reported
  // with operation 0 when missing) and reports it with operation 100.
  virtual void AddNotInListContact(const XOBRA_CString& login, const XOBRA_CString& nick) {
    if (m_shared) m_shared->AddNotInListContact(login, nick);
  }
  // A state change of a file-service transfer with a contact; the base
  // does nothing and answers 0.
  virtual std::int32_t OnFileSharingState(const XOBRA_CString& /*login*/, const platform::Guid* /*sessionId*/,
                                          const FsStateRecord& /*record*/) {
    return 0;
  }
  // Reports the progress of the file transfer `sessionId` (the GUI request
  // id) to the GUI as a request result; true.
  virtual bool ReportFileTransferProgress(const XOBRA_CString& login, const platform::Guid& sessionId,
                                          double progress) {
    return m_shared ? m_shared->ReportFileTransferProgress(login, sessionId, progress) : true;
  }

  // ---- plain operations ----

  // A key that passes the phone-number test is looked up by phone number in
  // the contact list, any other by login; empty when nothing matches.
  std::shared_ptr<XOBRA_CCLContact> FindContact(const XOBRA_CString& login) const {
    if (XOBRA_IsValidPhoneNumber(login)) return m_contactList.FindContactByPhone(login);
    return m_contactList.FindContactByLogin(login);
  }
  std::shared_ptr<XOBRA_CCLGroup> FindGroup(const XOBRA_CString& key) const { return m_contactList.FindGroup(key); }
  std::shared_ptr<XOBRA_CCLGroup> FindServiceGroup(const XOBRA_CString& key) const {
    return m_serviceList.FindGroup(key);
  }
  void AddGroupToTree(const std::shared_ptr<XOBRA_CCLGroup>& group) { m_contactList.InsertItem(group); }
  void AddContactToTree(const std::shared_ptr<XOBRA_CCLContact>& contact, const std::shared_ptr<XOBRA_CCLGroup>& group) {
    m_contactList.AddContact(contact, group);
  }
  bool RemoveContactFromTree(const std::shared_ptr<XOBRA_CCLContact>& contact) {
    return contact ? m_contactList.RemoveContact(contact->GetLogin()) : false;
  }
  // Moves to connecting and starts the connection thread (only with both a
  // root queue and a root dispatcher).
  void StartConnecting() {
    if (m_shared) m_shared->StartConnecting();
  }
  // Goes offline and stops the connection thread, waiting until it has
  // ended (only with both a root queue and a root dispatcher).
  void GoOffline() {
    if (m_shared) m_shared->GoOffline();
  }

  XOBRA_CMessageQueue* GetRootQueue() const { return m_rootQueue; }
  IIMRootDispatcher* GetRootDispatcher() const { return m_rootDispatcher; }
  XOBRA_CContactsTree& GetContactList() { return m_contactList; }
  XOBRA_CContactsTree& GetServiceList() { return m_serviceList; }
  const std::shared_ptr<XOBRA_CIMConnectionThread>& GetConnectionThread() const { return m_connectionThread; }
  const std::shared_ptr<XOBRA_CUserInfo>& GetUserInfo() const { return m_userInfo; }
  const StatusPtr& GetCurrentStatus() const { return m_currentStatus; }
  const StatusPtr& GetRequestedStatusRecord() const { return m_requestedStatus; }
  const std::shared_ptr<XOBRA_CMicroblog>& GetMicroblog() const { return m_microblog; }
  // Set to true at every successful login.
  const platform::task_completion_event<bool>& GetLoginCompletedEvent() const { return m_loginCompleted; }
  XOBRA_CCancellationSource::Token GetCancellationToken() const { return m_cancellation.GetToken(); }
  // The pending operations (kept in the account's "incompleted" file); null
  // for a session made without the shared operations.
  CIncompletedOperationStore* GetPendingOperations() const {
    return m_shared ? m_shared->GetPendingOperations() : nullptr;
  }
  std::int32_t GetErrorCode() const { return m_errorCode; }
  std::int32_t GetErrorDetail() const { return m_errorDetail; }

 protected:
  // A session with the shared operations, reporting to `rootDispatcher` and
  // posting root-thread work to `rootQueue` (neither owned; either may be
  // null, and a session without both never connects).
  XOBRA_CIM(XOBRA_CMessageQueue* rootQueue, IIMRootDispatcher* rootDispatcher);
  // A session without the shared operations (see above).
  XOBRA_CIM()
      : m_contactList(this),
        m_serviceList(this),
        m_userInfo(std::make_shared<XOBRA_CUserInfo>()),
        m_currentStatus(std::make_shared<XOBRA_CIMUserStatus>(XOBRA_CIMUserStatus::kOffline, XOBRA_CString(),
                                                               XOBRA_CString())),
        m_microblog(std::make_shared<XOBRA_CMicroblog>()) {}

  // The network's connection thread; empty while offline.
  std::shared_ptr<XOBRA_CIMConnectionThread> m_connectionThread;
  XOBRA_CMessageQueue* m_rootQueue = nullptr;
  IIMRootDispatcher* m_rootDispatcher = nullptr;
  // The account's groups and contacts.
  XOBRA_CContactsTree m_contactList;
  // The service groups: the ignore list and the suggested contacts.
  XOBRA_CContactsTree m_serviceList;
  std::shared_ptr<XOBRA_CUserInfo> m_userInfo;
  StatusPtr m_currentStatus;
  // The status the user last asked for; empty until one is set or loaded.
  StatusPtr m_requestedStatus;
  platform::task_completion_event<bool> m_loginCompleted;
  std::shared_ptr<XOBRA_CMicroblog> m_microblog;
  XOBRA_CCancellationSource m_cancellation;
  // "im_error_code" of the connection reports.
  std::int32_t m_errorCode = kErrorNone;
  // The detail given with error 3; handed to the next connection thread.
  std::int32_t m_errorDetail = 0;

 private:
  friend class XOBRA_CIMSharedOperations;

  std::unique_ptr<XOBRA_IIMSharedOperations> m_shared;
};

// The session's calls (every session offers them).
inline XOBRA_IIMSessionCalls* XOBRA_GetSessionCalls(XOBRA_CIM* session) { return session; }
