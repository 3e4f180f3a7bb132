// CRootDispatcher: the core's entry point and its one central thread, the
// root thread. Every GUI request, setting and session operation reaches the
// core as a function object posted to the root queue and runs on the root
// thread; every event for the GUI leaves through IGuiDispatcher::Execute.
// The dispatcher owns the core's long-lived engines: the IM container with
// the sessions, the call-engine proxy, the background-task manager, the
// file-transfer engine and the root worker.
//
// Lifecycle: created on the UI thread (engines exist, no IM container yet) ->
// Start -> running (the root thread created the IM container, told the GUI
// OnCoreStarted, started the settings store, serves the queue) -> Stop
// (calls hung up and sessions offline, both on the root thread; then the
// stop event is set and the root thread is waited for) -> deleted.
//
// The dispatcher takes no lock of its own: the single root thread serialises
// all core state; the root queue has its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/dispatcher/gui_dispatcher.h"
#include "core/dispatcher/gui_root_dispatcher.h"
#include "core/dispatcher/im_root_dispatcher.h"
#include "core/dispatcher/root_parts.h"
#include "core/runtime/concurrency/cpp_thread.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/runtime/concurrency/message_queue_thread.h"

class CRootDispatcher : public XOBRA_CCppThread, public IIMRootDispatcher, public IGuiRootDispatcher {
 public:
  using Container = platform::Ref<GUI::CValueContainer>;

  // Runs on the UI thread: creates the executor, the root queue (over the
  // executor and the thread's stop event), the call-engine proxy, the
  // background-task manager (which registers the background tasks and starts
  // its activity timer) and the file-transfer engine, from `parts`. Does not
  // start the thread. `gui` is not owned.
  explicit CRootDispatcher(IGuiDispatcher* gui, CRootDispatcherParts parts = CRootDispatcherParts::Default());
  // Deletes the engines before the queue and the executor they post to: the
  // IM container with its sessions first, then the root worker, the
  // file-transfer engine, the background-task manager and the call-engine
  // proxy, then the root queue (its messages unrun) and the executor. A
  // dispatcher whose root thread still runs is stopped first.
  ~CRootDispatcher() override;

  // --- IGuiRootDispatcher ---
  std::int32_t SetRootLogins(const Container& container) override;
  std::int32_t SendIMMessage(const Container& container) override;
  std::int32_t AddContact(const Container& container) override;
  std::int32_t SearchUsers(const Container& container) override;
  std::int32_t GetHistory(const Container& container) override;
  std::int32_t GetRecentCalls(const Container& container) override;
  std::int32_t OnGuiRequest(const Container& container) override;
  std::int32_t SaveSettings(const Container& container) override;
  std::int32_t LoadSettings(const Container& container) override;
  std::int32_t RequestAuthorization(const Container& container) override;
  std::int32_t ReplyAuthorization(const Container& container) override;
  std::int32_t SetStatus(const Container& container) override;
  std::int32_t SetMicroblog(const Container& container) override;
  std::int32_t Logout(const Container& container) override;
  std::int32_t SendTyping(const Container& container) override;
  std::int32_t SetPushNotificationUrl(const Container& container) override;
  std::int32_t OnAppStateChanged(const Container& container) override;
  std::int32_t OnClViewChange(const Container& container) override;
  std::int32_t ReportHttpError(const Container& container) override;
  std::int32_t OnUpdateNotifyResult(const Container& container) override;
  std::int32_t RegisterTaskTriggers(const Container& container) override;
  // The root queue's PostFunction: 1 when queued, 0 for an empty function
  // object. A call posted once Stop has set the stop event never runs.
  std::int32_t Post(const XOBRA_MessageFunction& call) override;
  // Runs Run on a thread-pool work item and returns at once.
  std::int32_t Start() override;
  // On the root thread, while it serves: hangs up every call and sets every
  // session offline, and waits for that; then sets the stop event and waits
  // without limit for the root thread to finish. A dispatcher that is not
  // running does both steps on the calling thread and returns at once.
  std::int32_t Stop() override;

  // --- IIMRootDispatcher ---
  std::int32_t Reserved0(XOBRA_CIM* session, XOBRA_CONNECTION_STATE state) override;
  std::int32_t OnContactListReceived(XOBRA_CIM* session, const Container& container) override;
  std::int32_t OnRequestResult(XOBRA_CIM* session, const Container& container) override;
  std::int32_t OnLoginRequest(const Container& container) override;
  std::int32_t AddLogin(const Container& container) override;
  std::int32_t UpdateLoginData(const std::shared_ptr<XOBRA_CIMLoginData>& login) override;
  std::int32_t OnIncomingMessage(const Container& container) override;
  std::int32_t OnIncomingFileSharing(const Container& container) override;
  std::int32_t OnAuthorizationRequest(const Container& container) override;
  std::int32_t OnContactUpdate(XOBRA_CIM* session, const Container& container) override;
  std::int32_t OnContactsStatuses(XOBRA_CIM* session, const Container& container) override;
  std::int32_t OnSelfInfo(XOBRA_CIM* session, const Container& container) override;
  std::int32_t OnSelfMicroblog(XOBRA_CIM* session, const Container& container) override;
  std::int32_t OnSelfStatus(XOBRA_CIM* session, const Container& container) override;
  std::int32_t InvokeCallback(XOBRA_CIM* session, const std::shared_ptr<XOBRA_CBaseIMMessage>& message) override;
  std::int32_t OnLoggedOut(XOBRA_CIM* session, const Container& container) override;
  std::int32_t OnContactHistoryLoaded(const Container& container) override;
  std::int32_t OnRecentCalls(const Container& container) override;
  std::int32_t OnIMCreated(XOBRA_CIM* session, const Container& container) override;
  std::int32_t OnTyping(XOBRA_CIM* session, const Container& container) override;
  std::int32_t OnIncomingCall(const Container& container) override;
  std::int32_t OnCallSignalling(const std::shared_ptr<p2p::SignallingMessage>& message,
                                const std::shared_ptr<XOBRA_CCLContact>& contact) override;
  std::int32_t OnCallMessage(const p2p::InviteRecord& invite,
                             const std::shared_ptr<XOBRA_CCLContact>& contact) override;
  std::int32_t OnCallState(const Container& container) override;
  std::int32_t OnCallAux(const Container& container) override;
  std::int32_t OnVideoState(const Container& container) override;
  std::int32_t OnCallControl(const Container& container) override;
  std::int32_t OnRequestResultEx(XOBRA_CIM* session, const Container& container) override;
  std::int32_t OnOperation(const Container& container) override;
  std::int32_t OnFileTransferEvent(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                   const std::shared_ptr<XOBRA_CFtTransferData>& record) override;
  std::int32_t OnMultichatContacts(const Container& container) override;
  std::int32_t OnMultichatSystemMessage(const Container& container) override;
  std::int32_t OnFileTransfer(const Container& container) override;
  std::int32_t OnNewMail(const Container& container) override;

  // --- the dispatcher's own operations ---
  // The event the root queue waits on (the thread's stop event); it stays
  // valid, and set, after Stop. Other core components include it in their
  // waits so that they end when the core stops.
  const XOBRA_EVENT& GetStopEvent() const;
  // Binds the GUI operation, the GUI dispatcher and the container (kept
  // alive by the binding) and hands the call to IGuiDispatcher::Execute;
  // returns at once.
  std::int32_t PostToGui(XOBRA_GuiOperation operation, const Container& container);
  // On the root thread: a new IM container over the root queue and this
  // dispatcher replaces (and deletes) the one held before, then Init; true.
  virtual bool CreateIMContainer();
  // The two start hooks, run after the IM container exists; both true.
  virtual bool OnStarting();
  virtual bool OnStarted();
  // The executor's Execute: the message's result when it is valid, else 0.
  virtual std::int32_t ExecuteMessage(XOBRA_CMessage* message);
  // On the root thread, with an update notice ("update_version",
  // "update_again_timeout", and the keys the GUI reads): hands it on
  // unchanged to IGuiDispatcher::OnUpdateNotice unless the user closed the
  // same version less than the again-timeout after it was last shown
  // (update_notice.h); 0.
  virtual std::int32_t CheckUpdateNotification(const Container& container);
  // On the root thread, after each settings load has been handed to the GUI:
  // at most once per 24 hours stamps "check_update_time" and starts the root
  // worker when there is none.
  void CheckDailyUpdateTime();
  // The GUI's shutdown request ("gui_request_type_shutdown"), on the root
  // thread: stops the root worker (when there is one), disconnects every
  // session and answers the request with "gui_request_id" and
  // "gui_request_result" = 0. The root thread keeps serving until Stop.
  void Shutdown(const platform::Guid& requestId);

  IGuiDispatcher* GetGuiDispatcher() const { return m_guiDispatcher; }
  XOBRA_IIMContainer* GetIMContainer() const { return m_imContainer.get(); }
  XOBRA_CSemaphoreMessageQueue* GetRootQueue() const { return m_rootQueue.get(); }
  ICallEngineProxy* GetCallEngineProxy() const { return m_callEngineProxy.get(); }
  IBackgroundTaskManager* GetBackgroundTaskManager() const { return m_backgroundTaskManager.get(); }
  XOBRA_CMessageQueueThread* GetRootWorker() const { return m_rootWorker.get(); }
  ft::IFileTransferEngine* GetFileTransferEngine() const { return m_fileTransferEngine.get(); }

 protected:
  // The root thread's body.
  std::uint32_t Run() override;

 private:
  // The first steps of Stop: calls hung up, every session offline.
  void StopEngines();
  // Creates the sessions of the stored logins anew, reports them, loads
  // their caches and connects them.
  void AddLoginImpl();

  CRootDispatcherParts m_parts;
  IGuiDispatcher* m_guiDispatcher;                                // not owned
  std::unique_ptr<XOBRA_IIMContainer> m_imContainer;              // made on the root thread
  std::unique_ptr<XOBRA_CMessageExecutor> m_executor;
  std::unique_ptr<XOBRA_CSemaphoreMessageQueue> m_rootQueue;      // over m_executor
  std::unique_ptr<ICallEngineProxy> m_callEngineProxy;
  std::unique_ptr<IBackgroundTaskManager> m_backgroundTaskManager;
  std::unique_ptr<XOBRA_CMessageQueueThread> m_rootWorker;        // made by the daily check
  std::unique_ptr<ft::IFileTransferEngine> m_fileTransferEngine;
  std::atomic<std::uint32_t> m_rootThreadId{0};
};

// The process-wide slot of the root dispatcher. The GUI program fills it at
// its first start and empties it after Stop; core parts that need the
// dispatcher without being handed it (the activity timer, the call-engine
// proxy) take it from here. Empty when no dispatcher is registered.
std::shared_ptr<CRootDispatcher> XOBRA_GetRootDispatcher();
// Installs `dispatcher` (empty to remove) and answers the one it replaces.
std::shared_ptr<CRootDispatcher> XOBRA_SetRootDispatcher(std::shared_ptr<CRootDispatcher> dispatcher);
