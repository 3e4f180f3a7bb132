// The long-lived engines that the root dispatcher owns, as the root
// dispatcher sees them: the IM container (XOBRA_CIMContainer, which holds the
// sessions), the call-engine proxy (CCallEngineProxy), the background-task
// manager (CBackgroundTaskManager) and the file-transfer engine
// (ft::CFileTransferEngine). Each engine's class implements its interface
// here; tests put fakes in their place.
//
// CRootDispatcherParts holds one factory per engine. The root dispatcher
// calls them in its constructor (the IM container's on the root thread, when
// the container is created); a factory that is not set leaves that engine
// out, and the dispatcher then skips every step that would use it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/runtime/containers/value_container.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"

class IIMRootDispatcher;
class XOBRA_CIM;
class XOBRA_CIMLoginData;
class XOBRA_CIMRootLogins;
class XOBRA_CCLContact;
class XOBRA_CFtTransferData;
class XOBRA_CSemaphoreMessageQueue;
namespace p2p {
struct SignallingMessage;
struct InviteRecord;
}

// The holder of all sessions.
class XOBRA_IIMContainer {
 public:
  using Container = platform::Ref<GUI::CValueContainer>;
  virtual ~XOBRA_IIMContainer() = default;

  // Loads the stored root logins and reports them to the GUI (through
  // IIMRootDispatcher::OnLoginRequest).
  virtual void Init() = 0;
  // Every session is given the offline status.
  virtual void SetAllOffline() = 0;
  // Drops every session and creates those of the active stored login; false
  // when none could be created.
  virtual bool CreateIMs() = 0;
  // One sub-container per session ("im0", "im1", ...).
  virtual void WriteIMs(const Container& container) = 0;
  // Every session loads its contact-list cache and pending operations.
  virtual void LoadCaches() = 0;
  // Every session connects with its requested status.
  virtual void ReconnectAll() = 0;
  // Writes the login list for the GUI under "im_container_logins".
  virtual void UpdateLogins(const Container& container) = 0;
  // Each session's own logout step.
  virtual void LogoutAll() = 0;
  // The stored record of the same account is updated from `login`.
  virtual void UpdateLoginData(const std::shared_ptr<XOBRA_CIMLoginData>& login) = 0;

  // Requests in the direct form: the GUI's container as posted.
  virtual void SendIMMessage(const Container& data) = 0;
  virtual void AddContact(const Container& data) = 0;
  virtual void GetHistory(const Container& data) = 0;
  virtual void GetRecentCalls(const Container& data) = 0;
  virtual void RequestAuthorization(const Container& data) = 0;
  virtual void ReplyAuthorization(const Container& data) = 0;
  virtual void SetStatus(const Container& data) = 0;
  virtual void SetMicroblog(const Container& data) = 0;
  virtual void SendTyping(const Container& data) = 0;
  virtual void SetPushNotificationUrl(const Container& data) = 0;
  virtual void OnAppStateChanged(const Container& data) = 0;
  virtual void OnClViewContactChange(const Container& data) = 0;
  virtual void OnClViewGroupChange(const Container& data) = 0;
  // Requests in the router form: the request id and the request data.
  virtual void SearchUsers(const platform::Guid& requestId, const Container& data) = 0;

  // The operations below have bodies that do nothing (or find nothing), so
  // that a fake needs to define only what its test uses.

  // Merges the GUI's login list into the container's own.
  virtual void SetRootLogins(const std::shared_ptr<XOBRA_CIMRootLogins>& /*logins*/) {}
  // Every session goes offline and stops its connection.
  virtual void DisconnectAll() {}
  // The running session a request's "im_login_data" names; empty when none.
  virtual std::shared_ptr<XOBRA_CIM> FindIMForRequest(const Container& /*request*/) { return nullptr; }
  // The running session of the active stored login; empty when none.
  virtual std::shared_ptr<XOBRA_CIM> FindIMForActiveLogin() { return nullptr; }

  // The rest of the router form, one operation per GUI request type.
  virtual void GetContactInfo(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void PhoneRegistration(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void RemoveContact(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void MoveContact(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void SetContactAttribute(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void GetContactPermissionsList(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void ChangeContactPermissions(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void SendMessage(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void GroupOperation(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void RequestSignedUrl(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void ClearHistory(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void GetSuggestions(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void GetImage(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void SaveImage(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void SendBugReport(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void SendSpamReport(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void GetMultichatContacts(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void CreateMultichat(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void AddMultichatContacts(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
  virtual void RemoveMultichatContacts(const platform::Guid& /*requestId*/, const Container& /*data*/) {}
};

// The call engine's proxy; it owns the call engine.
class ICallEngineProxy {
 public:
  virtual ~ICallEngineProxy() = default;
  // A "gui_request_type_call_control" request (the whole request container).
  virtual void OnGuiRequest(XOBRA_IIMContainer* container, const platform::Ref<GUI::CValueContainer>& request) = 0;
  // A signalling message a session received from `contact`; nothing for an
  // empty message or contact, otherwise the engine takes it.
  virtual void OnSignallingMessage(const std::shared_ptr<p2p::SignallingMessage>& message,
                                   const std::shared_ptr<XOBRA_CCLContact>& contact) = 0;
  // The engine's answer to an incoming invite.
  virtual bool OnIncomingInvite(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                const p2p::InviteRecord& invite) = 0;
  // The engine ends every call.
  virtual void HangupAllCalls() = 0;
};

// Registration of the background tasks and the activity stamp.
class IBackgroundTaskManager {
 public:
  virtual ~IBackgroundTaskManager() = default;
  virtual void RegisterTaskTriggers() = 0;
  virtual void OnAppStateChanged(const platform::Ref<GUI::CValueContainer>& container) = 0;
  virtual void StoreLastActivityTime() = 0;
};

namespace ft {
// The file-transfer engine.
class IFileTransferEngine {
 public:
  virtual ~IFileTransferEngine() = default;
  // -1 for an empty record.
  virtual std::int32_t OnSessionMessage(const std::shared_ptr<XOBRA_CFtTransferData>& record,
                                        const std::shared_ptr<XOBRA_CCLContact>& contact) = 0;
  // kind: 0 file transfer, 1 upload, 2 download, 3 file information.
  virtual void OnGuiRequest(XOBRA_IIMContainer* container, const platform::Guid& requestId,
                            const platform::Ref<GUI::CValueContainer>& data, std::int32_t kind) = 0;
  // Drops every transfer.
  virtual void Clear() = 0;
};
}  // namespace ft

struct CRootDispatcherParts {
  // Made on the root thread with the root queue and the dispatcher.
  std::function<std::unique_ptr<XOBRA_IIMContainer>(XOBRA_CSemaphoreMessageQueue* rootQueue,
                                                    IIMRootDispatcher* dispatcher)>
      imContainer;
  std::function<std::unique_ptr<ICallEngineProxy>()> callEngineProxy;
  std::function<std::unique_ptr<IBackgroundTaskManager>()> backgroundTaskManager;
  std::function<std::unique_ptr<ft::IFileTransferEngine>()> fileTransferEngine;

  // The process's factories, which the engines' own code installs; a root
  // dispatcher built without explicit parts uses them. The IM container's and
  // the background-task manager's factories, when none is installed, make the
  // core's own XOBRA_CIMContainer and CBackgroundTaskManager.
  static CRootDispatcherParts Default();
  static void SetDefault(CRootDispatcherParts parts);
};
