// XOBRA_CIMContainer: the holder of every IM session of the running core and
// of the stored root logins the sessions were made from. The root dispatcher
// creates one on the root thread when the core starts and hands it every GUI
// request, setting and session event that concerns an account.
//
// - Sessions are made only by the login records' factories (CreateIMs), and
//   kept in creation order until the next CreateIMs or the container's end.
// - A request finds its session by the exact (login, protocol) pair of its
//   "im_login_data"; the first match in list order wins.
// - Each GUI request type has one operation: it finds the session, builds
//   the request record the session expects, lets it read the request data
//   and hands it to one session operation. The container answers the GUI
//   itself only for ClearHistory and for requests it refuses (below).
// - Operations that serve a GUI request catch every exception and end
//   silently; a request for an account without a running session is dropped
//   without an answer.
//
// Requests refused with a failed result (through the session's
// ReportRequestResult, so that the GUI's request does not stay pending):
// a send-message request whose "im_message_type" is neither a text nor an
// SMS, or that names no recipient; a group operation of no known kind; a
// phone registration of no known stage (through the active login's session).
//
// The container takes no lock: it lives on the root thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/dispatcher/logins/im_root_logins.h"
#include "core/dispatcher/logins/im_session_factory.h"
#include "core/dispatcher/root_parts.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"

class XOBRA_CIM;
class XOBRA_CMessageQueue;
class XOBRA_CGetFileOperationData;
class XOBRA_CBaseOperationData;
class IIMRootDispatcher;

// The record of an image request ("gui_request_type_get_image") belongs to
// the file-transfer engine: its library installs the maker here. The maker
// builds the record from the request id and the session and lets it read the
// request data. Without a maker, image requests are dropped.
using XOBRA_GetFileOperationMaker = std::function<std::shared_ptr<XOBRA_CGetFileOperationData>(
    const platform::Guid& requestId, const std::shared_ptr<XOBRA_CIM>& session,
    const platform::Ref<GUI::CValueContainer>& data)>;
// Installs the maker (empty to remove) and answers the one it replaces.
XOBRA_GetFileOperationMaker XOBRA_SetGetFileOperationMaker(XOBRA_GetFileOperationMaker maker);
XOBRA_GetFileOperationMaker XOBRA_GetGetFileOperationMaker();

class XOBRA_CIMContainer : public XOBRA_IIMContainer, public XOBRA_IIMSessionHost {
 public:
  using SessionPtr = std::shared_ptr<XOBRA_CIM>;
  using SessionList = std::vector<SessionPtr>;

  // Typing states the sessions take.
  static constexpr std::int32_t kTypingStarted = 0;
  static constexpr std::int32_t kTypingFinished = 1;
  // "gui_request_result" of a clear-history answer.
  static constexpr std::int32_t kResultSuccess = 0;
  static constexpr std::int32_t kResultFailure = -1;
  // Error code of a refused request's record.
  static constexpr std::int32_t kRefusedError = -1;

  // Neither pointer is owned; both are handed to every session made here.
  // `rootDispatcher` may be null (the background-task host).
  XOBRA_CIMContainer(XOBRA_CMessageQueue* rootQueue, IIMRootDispatcher* rootDispatcher);
  // Every session offline, then the sessions, then the root logins released.
  ~XOBRA_CIMContainer() override;

  XOBRA_CIMContainer(const XOBRA_CIMContainer&) = delete;
  XOBRA_CIMContainer& operator=(const XOBRA_CIMContainer&) = delete;

  // ---- start and root logins ----

  // Takes the stored root logins (when the store has a list) and reports
  // them to the GUI through IIMRootDispatcher::OnLoginRequest, also when
  // there are none (an empty container).
  void Init() override;
  void SetRootLogins(const XOBRA_CIMRootLoginsPtr& logins) override;
  // The stored record of the same account takes the record's changes (and
  // the logins are saved when it changed); false when no record matches.
  bool UpdateLoginDataResult(const std::shared_ptr<XOBRA_CIMLoginData>& login);
  void UpdateLoginData(const std::shared_ptr<XOBRA_CIMLoginData>& login) override { UpdateLoginDataResult(login); }

  // ---- sessions ----

  // Every session offline and dropped, then the sessions of the active root
  // login (of the first one when none is active) and of its children are
  // made; false when there is no root login.
  bool CreateIMs() override;
  // XOBRA_IIMSessionHost: appends a session; the first session of the
  // record's account.
  void AddIM(const SessionPtr& session) override;
  SessionPtr FindIMForLogin(const std::shared_ptr<XOBRA_CIMLoginData>& record) override;
  // The first session whose login and protocol equal the arguments exactly.
  SessionPtr FindIM(const XOBRA_CString& login, const XOBRA_CString& protocol) const;
  SessionPtr FindIMForActiveLogin() override;
  // By the "login" and "protocol" of the request's "im_login_data"; empty
  // when either is missing or empty, or a value has another type.
  SessionPtr FindIMForRequest(const Container& request) override;

  // ---- all sessions, in list order ----

  // Connect with a new offline status; no session leaves the list.
  void SetAllOffline() override;
  void LoadCaches() override { LoadCachesResult(); }
  bool LoadCachesResult();
  void ReconnectAll() override { ReconnectAllResult(); }
  bool ReconnectAllResult();
  void LogoutAll() override;
  void DisconnectAll() override;
  // "app_state_type": "app_state_suspended" stops and "app_state_resumed"
  // restarts every session's event fetching.
  void OnAppStateChanged(const Container& data) override;

  // ---- lists for the GUI ----

  // One container per session (its "im_login_data") under "im0", "im1"...
  void WriteIMs(const Container& container) override;
  // The root logins' container form under "im_container_logins".
  void UpdateLogins(const Container& container) override;

  // ---- requests in the direct form ----

  void SendIMMessage(const Container& data) override;
  void AddContact(const Container& data) override;
  void GetHistory(const Container& data) override;
  void GetRecentCalls(const Container& data) override;
  void RequestAuthorization(const Container& data) override;
  void ReplyAuthorization(const Container& data) override;
  void SetStatus(const Container& data) override;
  void SetMicroblog(const Container& data) override;
  void SendTyping(const Container& data) override;
  void SetPushNotificationUrl(const Container& data) override;
  void OnClViewContactChange(const Container& data) override;
  void OnClViewGroupChange(const Container& data) override;

  // ---- requests in the router form ----

  void SearchUsers(const platform::Guid& requestId, const Container& data) override;
  void GetContactInfo(const platform::Guid& requestId, const Container& data) override;
  void PhoneRegistration(const platform::Guid& requestId, const Container& data) override;
  void RemoveContact(const platform::Guid& requestId, const Container& data) override;
  void MoveContact(const platform::Guid& requestId, const Container& data) override;
  void SetContactAttribute(const platform::Guid& requestId, const Container& data) override;
  void GetContactPermissionsList(const platform::Guid& requestId, const Container& data) override;
  void ChangeContactPermissions(const platform::Guid& requestId, const Container& data) override;
  void SendMessage(const platform::Guid& requestId, const Container& data) override;
  void GroupOperation(const platform::Guid& requestId, const Container& data) override;
  void RequestSignedUrl(const platform::Guid& requestId, const Container& data) override;
  void ClearHistory(const platform::Guid& requestId, const Container& data) override;
  void GetSuggestions(const platform::Guid& requestId, const Container& data) override;
  void GetImage(const platform::Guid& requestId, const Container& data) override;
  void SaveImage(const platform::Guid& requestId, const Container& data) override;
  // Through the session of the active stored login.
  void SendBugReport(const platform::Guid& requestId, const Container& data) override;
  // Through the session of the account the request names: a complaint about
  // a message of one network goes to that network.
  void SendSpamReport(const platform::Guid& requestId, const Container& data) override;
  void GetMultichatContacts(const platform::Guid& requestId, const Container& data) override;
  void CreateMultichat(const platform::Guid& requestId, const Container& data) override;
  void AddMultichatContacts(const platform::Guid& requestId, const Container& data) override;
  void RemoveMultichatContacts(const platform::Guid& requestId, const Container& data) override;

  // ---- accessors ----

  const SessionList& GetSessions() const { return m_sessions; }
  const XOBRA_CIMRootLoginsPtr& GetRootLogins() const { return m_rootLogins; }
  IIMRootDispatcher* GetRootDispatcher() const { return m_rootDispatcher; }

 private:
  // Fails the record and reports it through the session.
  static void Refuse(const SessionPtr& session, const std::shared_ptr<XOBRA_CBaseOperationData>& record);

  IIMRootDispatcher* m_rootDispatcher;  // not owned
  XOBRA_CMessageQueue* m_rootQueue;     // not owned
  XOBRA_CIMRootLoginsPtr m_rootLogins;  // never empty
  SessionList m_sessions;               // creation order
};
