// GUI::CGUIDispatcher: the GUI's end of the bridge to the core, one per
// process, kept as a shared pointer in the process-wide slot of
// gui_dispatcher_base.h.
//
// From the core: the core binds one IGuiDispatcher operation with its
// container and hands it to Execute, which queues it (low priority) on the
// window's CoreDispatcher through the UI queue; the operation then runs on
// the UI thread and updates the account container, the hub's events, the
// call manager, the settings, the pending requests and the root frame.
// Every event operation answers 0 and reports nothing back to the core.
//
// To the core: the posting operations bind one IGuiRootDispatcher operation
// of the process's root dispatcher with the caller's container and post it
// to the root queue (never waiting); SendRequest / CancelRequest take the
// request roads of gui_request.h. The dispatcher also owns the GUI's
// singletons (hub, account container, settings, tiles, request list, call
// manager, and the lazily made active pages, main control, RTF writer,
// sound player and app bar manager) and offers logout, shutdown, the
// routing of a launch to a contact, the store page and the UI language.
//
// Failures: an exception that leaves a queued call is caught at the queue
// boundary and written to the failure log with the name of the operation it
// left (the UI loop goes on); OnLoginRequest, OnContainerLogins and
// OnRequestResult catch what they raise themselves and log it the same way.
// Nothing that a container carries (stored logins carry passwords) is ever
// logged: only operation names and exception texts.
// Threading: Execute and PostFunction may be called from any thread;
// everything else runs on the UI thread, without locks.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "GUI/app/activation_info.h"
#include "GUI/app/app.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/gui_request.h"
#include "GUI/app/notification_manager.h"
#include "GUI/calls/call_manager.h"
#include "GUI/login/root_logins.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/main_control.h"
#include "GUI/model/im_container.h"
#include "GUI/settings/settings.h"
#include "core/dispatcher/gui_dispatcher.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/winrt_message_queue.h"
#include "platform/ui/core_dispatcher.h"

class CRtfLib;

namespace GUI {

class AppbarManager;
class CContactChatActivationArgs;

class CGUIDispatcher : public IGuiDispatcher,
                       public CGUIDispatcherBase,
                       public std::enable_shared_from_this<CGUIDispatcher> {
 public:
  using Container = IGuiDispatcher::Container;

  // What the dispatcher makes or reaches outside itself. Every factory left
  // empty gives the program's own object; tests put recording ones in.
  struct Parts {
    std::function<platform::Ref<CIMContainer>()> imContainer;
    std::function<platform::Ref<CCallManager>(const platform::Ref<CSettings>&)> callManager;
    std::function<platform::Ref<ActivePages>()> activePages;
    std::function<platform::Ref<MainControl>()> mainControl;
    std::function<std::shared_ptr<AppbarManager>()> appbarManager;
    std::function<std::unique_ptr<CMedia>()> media;
    // The root dispatcher to post to; default: the core's process-wide slot.
    std::function<IGuiRootDispatcher*()> rootDispatcher;
    // Told each time the tiles are cleared (after the tiles were).
    std::function<void()> tilesCleared;
  };

  // Makes, in this order: the executor, the UI queue over `window` (the
  // application window's CoreDispatcher), the hub, the account container,
  // the settings, the tiles (given the hub), the request list and the call
  // manager (given the settings). `app` may be null (tests without an
  // application object).
  CGUIDispatcher(platform::Ref<App> app, platform::Ref<platform::ui::CoreDispatcher> window, Parts parts = {});
  // Releases the members in reverse order; calls still queued are dropped
  // unrun.
  ~CGUIDispatcher() override;
  CGUIDispatcher(const CGUIDispatcher&) = delete;
  CGUIDispatcher& operator=(const CGUIDispatcher&) = delete;

  // --- IGuiDispatcher: events from the core (UI thread; each answers 0) ---
  std::int32_t OnCoreStarted() override;
  std::int32_t OnLoginRequest(const Container& container) override;
  std::int32_t OnContainerLogins(const Container& container) override;
  std::int32_t OnIMCreated(const Container& container) override;
  std::int32_t OnContactListReceived(const Container& container) override;
  std::int32_t OnContactUpdateQueued(const Container& container) override;
  std::int32_t OnContactsStatuses(const Container& container) override;
  std::int32_t OnSelfInfo(const Container& container) override;
  std::int32_t OnSelfStatus(const Container& container) override;
  std::int32_t OnSelfMicroblog(const Container& container) override;
  std::int32_t Reserved10(const Container& container) override;
  std::int32_t OnIncomingMessage(const Container& container) override;
  std::int32_t OnIncomingFileSharing(const Container& container) override;
  std::int32_t OnFileTransfer(const Container& container) override;
  std::int32_t OnAuthorizationRequest(const Container& container) override;
  std::int32_t OnNewMail(const Container& container) override;
  std::int32_t OnTyping(const Container& container) override;
  std::int32_t OnContactHistoryLoaded(const Container& container) override;
  std::int32_t OnRequestResult(const Container& container) override;
  std::int32_t OnSettingsLoaded(const Container& container) override;
  std::int32_t OnLoggedOut(const Container& container) override;
  std::int32_t OnLogoutComplete(const Container& container) override;
  std::int32_t OnOperation(const Container& container) override;
  std::int32_t OnRecentCalls(const Container& container) override;
  std::int32_t OnCallControl(const Container& container) override;
  std::int32_t OnCallState(const Container& container) override;
  std::int32_t OnVideoState(const Container& container) override;
  std::int32_t OnCallAux(const Container& container) override;
  std::int32_t OnIncomingCall(const Container& container) override;
  std::int32_t OnUpdateNotice(const Container& container) override;
  std::int32_t OnMultichatContacts(const Container& container) override;
  std::int32_t OnMultichatSystemMessage(const Container& container) override;
  std::int32_t OnOperationSilent(const Container& container) override;
  // Queues `call` for the UI thread (any thread may call it); an empty call
  // is refused and nothing is queued.
  void Execute(XOBRA_GuiCall call) override;
  // Execute with the UI queue's answer: false for an empty call (nothing
  // queued) or a window dispatcher that takes no more work.
  bool PostFunction(XOBRA_GuiCall call);

  // --- CGUIDispatcherBase ---
  platform::Ref<CGUINotificationManager> GetNotificationManager() override { return hub_; }
  platform::Ref<CIMContainer> GetIMContainer() override { return ims_; }
  platform::Ref<CSettings> GetSettings() override { return settings_; }
  platform::Ref<CCallManager> GetCallManager() override { return call_manager_; }
  platform::Ref<CRequestList> GetRequestList() override { return requests_; }
  IGuiRootDispatcher* GetRootDispatcher() override;
  platform::String TextToRtf(const platform::String& text) override;
  CMedia* GetMedia() override;
  platform::Ref<ActivePages> GetActivePages() override;
  platform::Ref<MainControl> GetMainControl() override;
  bool IsWindowVisible() const override { return window_visible_; }
  void SetWindowVisible(bool visible) override { window_visible_ = visible; }
  // Files the request, serialises it into a new container and posts it as
  // OnGuiRequest.
  void SendRequest(const platform::Ref<CGUIBaseRequest>& request) override;

  // --- singletons and plain members ---
  std::shared_ptr<AppbarManager> GetAppbarManager();
  // The tiles object (CTiles), as a plain object; null in a program built
  // without the tiles.
  const platform::Ref<platform::Object>& GetTiles() const { return tiles_; }
  const platform::Ref<App>& GetApplication() const { return app_; }
  // Two lower-case letters of the UI language; empty until SetLanguage.
  const platform::String& Language() const { return language_; }
  // Whether the main control exists now (made and not released since).
  bool HasMainControl() const { return static_cast<bool>(main_control_); }
  const platform::Ref<CActivationInfo>& GetPendingActivation() const { return pending_activation_; }
  void SetPendingActivation(platform::Ref<CActivationInfo> info) { pending_activation_ = std::move(info); }
  bool IsLaunchCounted() const { return launch_counted_; }

  // --- posting to the core (never waits) ---
  void SendLogins(const platform::Ref<CRootLogins>& logins);
  // The stored logins with `child` as the only child account of `parent`
  // (a record of `logins`): the core signs both accounts in together.
  void SendLoginsWithChild(const platform::Ref<CRootLogins>& logins, const platform::Ref<CLoginData>& parent,
                           const platform::Ref<CLoginData>& child);
  void SendIMMessage(const Container& container);
  void GetHistory(const Container& container);
  void AddContact(const Container& container);
  void RequestAuthorization(const Container& container);
  void SendAuthorizationReply(const Container& container);
  void SetStatus(const Container& container);
  void SetMicroblog(const Container& container);
  void SendTyping(const Container& container);
  void GetRecentCalls(const Container& container);
  // Adds "enable_sounds" (the settings' EnableSounds now) before posting.
  void SetPushNotificationUrl(const Container& container);
  void PostClViewChange(const Container& container);
  void ReportHttpError(const Container& container);
  void PostUpdateNotifyResult(const Container& container);
  void RegisterTaskTriggers(const Container& container);
  void PostSettingsChange(const Container& container);
  // The call manager's OnAppState first, then the post.
  void PostAppState(const Container& container);
  // The start-up request: every settings key with a null value, posted as
  // LoadSettings; the core answers with OnSettingsLoaded.
  void PostSettings();

  // --- requests ---
  // Unknown ids are ignored; the request leaves the list, is cancelled and,
  // only when it NeedsCoreCancel, is posted again carrying the cancel. An
  // exception on the way is logged and goes no further.
  void CancelRequest(const platform::Guid& id);

  // --- application services ---
  // Back to the login page; only when the frame went there: the main
  // screen goes, every account closes its push channel and the accounts
  // are dropped, and the core is told to log out.
  void Logout(const Container& container);
  // Hangs up, drops the main screen, the tiles and the accounts, then
  // queues the shutdown request behind the UI work already queued.
  void Shutdown();
  // The chat activation a launch names, or null while its account or
  // contact is unknown (or it names nothing this routing knows). Makes no
  // contacts tree.
  platform::Ref<CContactChatActivationArgs> RouteActivation(const platform::Ref<CActivationInfo>& info);
  // Opens the application's store link (the "store_page_url" setting) with
  // the system launcher, without waiting.
  void OpenStorePage();
  // The first two letters of `tag`, lower-cased; a tag shorter than two
  // characters leaves the language as it was.
  void SetLanguage(const platform::String& tag);

  // The link OpenStorePage opens: the "store_page_url" setting of the
  // core's store, else the built-in default.
  static platform::String StorePageUrl();

  // The failure log: (operation name, exception text). Default: one line on
  // standard error. Answers the sink it replaces; an empty sink restores the
  // default.
  using FailureSink = std::function<void(const std::string& operation, const std::string& what)>;
  static FailureSink SetFailureSink(FailureSink sink);

 private:
  using RootOperation = CGUIDispatcherBase::RootOperation;

  // The operation running on this thread, for the failure log; a queued
  // call starts with none.
  static const char*& CurrentOperation();
  // Names the operation that runs; an exception leaving the operation
  // leaves the name in place for the queue boundary to read.
  class OperationScope {
   public:
    explicit OperationScope(const char* name)
        : previous_(CurrentOperation()), unwinding_(std::uncaught_exceptions()) {
      CurrentOperation() = name;
    }
    ~OperationScope() {
      if (std::uncaught_exceptions() == unwinding_) CurrentOperation() = previous_;
    }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

   private:
    const char* previous_;
    int unwinding_;
  };

  // Runs one queued call; an exception that leaves it is logged under the
  // name of the operation that was running.
  std::int32_t RunQueued(const XOBRA_GuiCall& call);
  static void ReportFailure(const char* operation, const char* what);
  void Post(RootOperation operation, const Container& container);
  // Navigates the root frame to the page type; the frame's answer.
  bool NavigateRoot(const char16_t* page);
  // The pending activation, delivered when it resolves now.
  void DeliverPendingActivation();
  // DetachEvents on the main control, then lets it go (when there is one).
  void ReleaseMainControl();
  // The tiles object given the hub (null in a program built without the
  // tiles), and ClearAll on it.
  static platform::Ref<platform::Object> MakeTiles(const platform::Ref<CGUINotificationManager>& hub);
  void ClearTiles();

  Parts parts_;
  std::unique_ptr<XOBRA_CMessageExecutor> executor_;
  std::unique_ptr<XOBRA_CWinRTMessageQueue> ui_queue_;
  platform::String language_;
  platform::Ref<App> app_;
  platform::Ref<CGUINotificationManager> hub_;
  platform::Ref<CIMContainer> ims_;
  platform::Ref<CSettings> settings_;
  platform::Ref<platform::Object> tiles_;
  platform::Ref<ActivePages> active_pages_;
  platform::Ref<MainControl> main_control_;
  platform::Ref<CRequestList> requests_;
  platform::Ref<CCallManager> call_manager_;
  std::shared_ptr<CRtfLib> rtf_;
  std::unique_ptr<CMedia> media_;
  platform::Ref<CActivationInfo> pending_activation_;
  std::shared_ptr<AppbarManager> appbar_manager_;
  bool window_visible_ = false;
  bool launch_counted_ = false;
  // The operation running now (the failure log's name); UI thread only.
  const char* current_operation_ = nullptr;

  // --- call notices ---
  // Hands a call notice of the core to the call manager's `handler`, named
  // `operation` for the failure log.
  std::int32_t ToCallManager(const char* operation, void (CCallManager::*handler)(const Container&),
                             const Container& container);
};

// The process-wide slot's dispatcher when it is a CGUIDispatcher, else
// empty.
std::shared_ptr<CGUIDispatcher> GetCGUIDispatcher();

}  // namespace GUI
