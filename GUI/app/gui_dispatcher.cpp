// CGUIDispatcher: construction and destruction, the UI queue behind
// Execute with its failure log, the lazily made singletons, posting to the
// core, requests, the settings and update-notice events, and the small
// services (RTF, language, store page).
#include "GUI/app/gui_dispatcher.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include "GUI/app/gui_request.h"
#include "GUI/app/media.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call_manager.h"
#include "GUI/login/root_logins.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/appbar_manager.h"
#include "GUI/main/main_control.h"
#include "GUI/model/im_container.h"
#include "GUI/settings/settings.h"
#include "core/dispatcher/root_dispatcher.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/html2rtf/html_lexical_analyser.h"
#include "core/model/html2rtf/rtf_lib.h"
#include "platform/core/box.h"
#include "platform/xaml/popups.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

// The store link when the settings name none: a deployment value, so the
// "store_page_url" setting replaces it.
constexpr char16_t kStorePageUrlKey[] = u"store_page_url";
constexpr char16_t kDefaultStorePageUrl[] = u"https://www.velkin.net/download";

// Guards g_sink and is held only while the sink is swapped or copied, not while it runs.
std::mutex g_sink_lock;
CGUIDispatcher::FailureSink g_sink;

}  // namespace

// ---- construction ----

CGUIDispatcher::CGUIDispatcher(Ref<App> app, Ref<platform::ui::CoreDispatcher> window, Parts parts)
    : parts_(std::move(parts)),
      executor_(std::make_unique<XOBRA_CMessageExecutor>()),
      ui_queue_(std::make_unique<XOBRA_CWinRTMessageQueue>(executor_.get(), std::move(window))),
      app_(std::move(app)),
      hub_(platform::make<CGUINotificationManager>()),
      ims_(parts_.imContainer ? parts_.imContainer() : platform::make<CIMContainer>()),
      settings_(platform::make<CSettings>()),
      tiles_(MakeTiles(hub_)),
      requests_(platform::make<CRequestList>()),
      call_manager_(parts_.callManager ? parts_.callManager(settings_) : platform::make<CCallManager>(settings_)) {}

CGUIDispatcher::~CGUIDispatcher() {
  // The reverse of the members' order; the UI queue goes before the
  // executor it runs with, and drops the calls still queued.
  appbar_manager_.reset();
  pending_activation_ = nullptr;
  media_.reset();
  rtf_.reset();
  call_manager_ = nullptr;
  requests_ = nullptr;
  main_control_ = nullptr;
  active_pages_ = nullptr;
  tiles_ = nullptr;
  settings_ = nullptr;
  ims_ = nullptr;
  hub_ = nullptr;
  app_ = nullptr;
  language_ = String();
  ui_queue_.reset();
  executor_.reset();
}

// The cast is checked: an empty slot, or one holding another CGUIDispatcherBase implementation,
// gives an empty pointer, so callers must test the result.
std::shared_ptr<CGUIDispatcher> GetCGUIDispatcher() {
  return std::dynamic_pointer_cast<CGUIDispatcher>(GetGUIDispatcher());
}

// ---- the UI queue ----

const char*& CGUIDispatcher::CurrentOperation() {
  // One slot for each thread, so the name set by a call on one thread cannot show up in a failure
  // logged on another. Only the pointer is kept, and it is read after the operation's frame has
  // unwound, so names must outlive the call, as string literals do.
  thread_local const char* operation = nullptr;
  return operation;
}

// The answer of PostFunction is dropped here: a caller that must know whether the call was queued
// has to use PostFunction itself.
void CGUIDispatcher::Execute(XOBRA_GuiCall call) { static_cast<void>(PostFunction(std::move(call))); }

bool CGUIDispatcher::PostFunction(XOBRA_GuiCall call) {
  if (!call) return false;
  // The queue is this object's and dies with it, taking unrun calls along,
  // so the call may name `this`. The message is made here so that the call
  // is moved into it, not copied (the queue's PostFunction copies).
  return ui_queue_->PostMessage(
      new XOBRA_CMessage([this, call = std::move(call)]() -> std::int32_t { return RunQueued(call); }));
}

// Boundary between the queue and the operations: whatever the call throws ends here as a log
// entry, and the answer is 0 either way. The name slot is thread storage and not a member, so
// restoring it stays valid even when the call has destroyed the dispatcher.
std::int32_t CGUIDispatcher::RunQueued(const XOBRA_GuiCall& call) {
  // Touches nothing of `this` after the call: a queued call may end the
  // dispatcher.
  const char*& current = CurrentOperation();
  const char* outer = current;
  // Cleared so that a failure in a call that opens no OperationScope is logged as "queued call"
  // and not under the name of an outer operation.
  current = nullptr;
  try {
    call();
  } catch (const std::exception& e) {
    // The name is still set here because OperationScope does not restore the previous one while an
    // exception unwinds it. A throw inside OnSettingsLoaded is therefore logged as
    // "OnSettingsLoaded".
    ReportFailure(current != nullptr ? current : "queued call", e.what());
  } catch (...) {
    ReportFailure(current != nullptr ? current : "queued call", "unknown exception");
  }
  // Needed after a failure above all: the scope that was unwound left its own name in the slot,
  // and later failures on this thread would be logged under it.
  current = outer;
  return 0;
}

CGUIDispatcher::FailureSink CGUIDispatcher::SetFailureSink(FailureSink sink) {
  std::lock_guard<std::mutex> g(g_sink_lock);
  // After the swap the parameter holds the former sink, which is handed back to the caller, so a
  // temporary replacement can be undone by passing the answer in again.
  std::swap(g_sink, sink);
  return sink;
}

void CGUIDispatcher::ReportFailure(const char* operation, const char* what) {
  FailureSink sink;
  {
    std::lock_guard<std::mutex> g(g_sink_lock);
    // Copied under the lock and called after it is released. The mutex is not recursive, so a sink
    // that calls SetFailureSink or reports a failure itself would otherwise deadlock.
    sink = g_sink;
  }
  // A std::string must not be built from a null pointer, so null becomes an empty text for both
  // arguments.
  const std::string name = operation != nullptr ? operation : "";
  const std::string text = what != nullptr ? what : "";
  if (sink) {
    sink(name, text);
    return;
  }
  std::fprintf(stderr, "velkin: the GUI dispatcher's %s failed: %s\n", name.c_str(), text.c_str());
}

// ---- singletons ----

IGuiRootDispatcher* CGUIDispatcher::GetRootDispatcher() {
  // The factory is asked on each call and its answer is not stored, unlike the lazily made objects
  // below.
  if (parts_.rootDispatcher) return parts_.rootDispatcher();
  // The slot keeps the dispatcher alive until the application's StopCore.
  return XOBRA_GetRootDispatcher().get();
}

Ref<ActivePages> CGUIDispatcher::GetActivePages() {
  // Only a non-null result counts as made: if the factory answers null, the next call asks it
  // again. GetMainControl, GetMedia and GetAppbarManager follow the same rule.
  if (!active_pages_) active_pages_ = parts_.activePages ? parts_.activePages() : platform::make<ActivePages>();
  return active_pages_;
}

Ref<MainControl> CGUIDispatcher::GetMainControl() {
  if (!main_control_) main_control_ = parts_.mainControl ? parts_.mainControl() : platform::make<MainControl>();
  return main_control_;
}

// The pointer is borrowed: the dispatcher keeps ownership, so callers must neither delete it nor
// keep it beyond the dispatcher's life.
CMedia* CGUIDispatcher::GetMedia() {
  if (!media_) media_ = parts_.media ? parts_.media() : std::make_unique<CMedia>();
  return media_.get();
}

std::shared_ptr<AppbarManager> CGUIDispatcher::GetAppbarManager() {
  if (!appbar_manager_) {
    auto manager = parts_.appbarManager ? parts_.appbarManager() : std::make_shared<AppbarManager>();
    // The manager is stored only after its commands are set up. If InitCommands throws, the member
    // stays empty and the next call starts over with a new manager instead of handing out a
    // half-prepared one.
    if (manager) manager->InitCommands();
    appbar_manager_ = std::move(manager);
  }
  return appbar_manager_;
}

void CGUIDispatcher::ReleaseMainControl() {
  if (!main_control_) return;
  // The member is emptied before DetachEvents runs, so HasMainControl already answers false during
  // the detaching, while this local reference keeps the control alive until it is done.
  Ref<MainControl> control = std::move(main_control_);
  main_control_ = nullptr;
  control->DetachEvents();
}

bool CGUIDispatcher::NavigateRoot(const char16_t* page) {
  Ref<ActivePages> pages = GetActivePages();
  auto frame = pages ? pages->GetRootFrame() : nullptr;
  return frame && frame->Navigate(String(page));
}

// ---- posting ----

void CGUIDispatcher::Post(RootOperation operation, const Container& container) {
  // Posting never fails from the GUI's side: without a root dispatcher, or
  // with a refused post, the container is simply not delivered.
  static_cast<void>(PostToCore(operation, container));
}

// Null logins still post: the core then receives an empty container, not silence.
// SendLoginsWithChild differs and posts nothing when an argument is null.
void CGUIDispatcher::SendLogins(const Ref<CRootLogins>& logins) {
  auto container = platform::make<CValueContainer>();
  if (logins) logins->Serialize(container);
  Post(&IGuiRootDispatcher::SetRootLogins, container);
}

void CGUIDispatcher::SendLoginsWithChild(const Ref<CRootLogins>& logins, const Ref<CLoginData>& parent,
                                         const Ref<CLoginData>& child) {
  auto container = platform::make<CValueContainer>();
  if (!logins || !parent || !child) return;
  logins->Serialize(container);
  // Looks the parent up under the key derived from its own record. A parent that is not among the
  // serialised logins has no entry, and then nothing is posted at all.
  auto entry = platform::as<CValueContainer>(container->GetValue(CRootLogins::EntryKey(*parent)));
  if (!entry) return;
  auto written = platform::make<CValueContainer>();
  child->WriteTo(written);
  auto children = platform::make<CValueContainer>();
  children->SetValue(child->Login(), written);
  // The entry is the same object that the outer container holds, so setting the key here changes
  // what is posted. The list is built anew and holds just this child, keyed by its login.
  entry->SetValue(u"childs", children);
  Post(&IGuiRootDispatcher::SetRootLogins, container);
}

void CGUIDispatcher::SendIMMessage(const Container& c) { Post(&IGuiRootDispatcher::SendIMMessage, c); }
void CGUIDispatcher::GetHistory(const Container& c) { Post(&IGuiRootDispatcher::GetHistory, c); }
void CGUIDispatcher::AddContact(const Container& c) { Post(&IGuiRootDispatcher::AddContact, c); }
void CGUIDispatcher::RequestAuthorization(const Container& c) { Post(&IGuiRootDispatcher::RequestAuthorization, c); }
void CGUIDispatcher::SendAuthorizationReply(const Container& c) { Post(&IGuiRootDispatcher::ReplyAuthorization, c); }
void CGUIDispatcher::SetStatus(const Container& c) { Post(&IGuiRootDispatcher::SetStatus, c); }
void CGUIDispatcher::SetMicroblog(const Container& c) { Post(&IGuiRootDispatcher::SetMicroblog, c); }
void CGUIDispatcher::SendTyping(const Container& c) { Post(&IGuiRootDispatcher::SendTyping, c); }
void CGUIDispatcher::GetRecentCalls(const Container& c) { Post(&IGuiRootDispatcher::GetRecentCalls, c); }
void CGUIDispatcher::PostClViewChange(const Container& c) { Post(&IGuiRootDispatcher::OnClViewChange, c); }
void CGUIDispatcher::ReportHttpError(const Container& c) { Post(&IGuiRootDispatcher::ReportHttpError, c); }
void CGUIDispatcher::PostUpdateNotifyResult(const Container& c) { Post(&IGuiRootDispatcher::OnUpdateNotifyResult, c); }
void CGUIDispatcher::RegisterTaskTriggers(const Container& c) { Post(&IGuiRootDispatcher::RegisterTaskTriggers, c); }
void CGUIDispatcher::PostSettingsChange(const Container& c) { Post(&IGuiRootDispatcher::SaveSettings, c); }

void CGUIDispatcher::SetPushNotificationUrl(const Container& c) {
  // Writes into the caller's own container, so the caller sees the added key afterwards. A null
  // container is posted as it is, without the key.
  if (c) c->SetValue(u"enable_sounds", platform::box(settings_->EnableSounds()));
  Post(&IGuiRootDispatcher::SetPushNotificationUrl, c);
}

void CGUIDispatcher::PostAppState(const Container& c) {
  // Runs before the post, so the call manager has handled the new state before the core's queue
  // receives it, and an exception here prevents the post.
  call_manager_->OnAppState(c);
  Post(&IGuiRootDispatcher::OnAppStateChanged, c);
}

void CGUIDispatcher::PostSettings() {
  auto container = platform::make<CValueContainer>();
  settings_->SettingsRequestAll(container);
  Post(&IGuiRootDispatcher::LoadSettings, container);
}

// ---- requests ----

void CGUIDispatcher::SendRequest(const Ref<CGUIBaseRequest>& request) {
  SendGuiRequest(*requests_, request, GetRootDispatcher());
}

// Catches for itself because it can be called straight from UI code, outside RunQueued, where
// nothing else would log the failure. The name is passed directly since no OperationScope is open
// here.
void CGUIDispatcher::CancelRequest(const platform::Guid& id) {
  try {
    CancelGuiRequest(*requests_, id, GetRootDispatcher());
  } catch (const std::exception& e) {
    ReportFailure("CancelRequest", e.what());
  } catch (...) {
    ReportFailure("CancelRequest", "unknown exception");
  }
}

// ---- events that need no account ----

std::int32_t CGUIDispatcher::OnCoreStarted() { return 0; }
std::int32_t CGUIDispatcher::Reserved10(const Container&) { return 0; }
std::int32_t CGUIDispatcher::OnLogoutComplete(const Container&) { return 0; }
std::int32_t CGUIDispatcher::OnCallAux(const Container&) { return 0; }

// Exceptions are caught inside the scope, so it closes normally and puts the previous operation
// name back, and the caller sees 0 even when routing failed.
std::int32_t CGUIDispatcher::OnRequestResult(const Container& container) {
  OperationScope scope("OnRequestResult");
  try {
    RouteGuiRequestResult(*requests_, container);
  } catch (const std::exception& e) {
    ReportFailure("OnRequestResult", e.what());
  } catch (...) {
    ReportFailure("OnRequestResult", "unknown exception");
  }
  return 0;
}

std::int32_t CGUIDispatcher::OnSettingsLoaded(const Container& container) {
  OperationScope scope("OnSettingsLoaded");
  // Must come before the counting, which adds one to the stored launch count. If loading throws,
  // launch_counted_ stays false and a later load can still count this launch.
  settings_->SettingsLoad(container);
  // Settings may arrive more than once in a process, but the launch counts once. A stored count of
  // 0 becomes 1 and sets the first launch date; a stored 4 becomes 5 and leaves the date alone.
  if (!launch_counted_) {
    launch_counted_ = true;
    const std::int64_t count = settings_->GuiLaunchCount() + 1;
    settings_->GuiLaunchCount(count);
    if (count == 1) settings_->GuiFirstLaunchDate(CurrentDateTime().UniversalTime);
  }
  return 0;
}

// Shared body of the four call notices. An exception from the handler is not caught here: it
// travels to RunQueued, which logs it under `operation`.
std::int32_t CGUIDispatcher::ToCallManager(const char* operation, void (CCallManager::*handler)(const Container&),
                                           const Container& container) {
  OperationScope scope(operation);
  (call_manager_.get()->*handler)(container);
  return 0;
}

std::int32_t CGUIDispatcher::OnCallControl(const Container& container) {
  return ToCallManager("OnCallControl", &CCallManager::OnCallControl, container);
}

std::int32_t CGUIDispatcher::OnCallState(const Container& container) {
  return ToCallManager("OnCallState", &CCallManager::OnCallState, container);
}

std::int32_t CGUIDispatcher::OnVideoState(const Container& container) {
  return ToCallManager("OnVideoState", &CCallManager::OnVideoState, container);
}

std::int32_t CGUIDispatcher::OnIncomingCall(const Container& container) {
  return ToCallManager("OnIncomingCall", &CCallManager::OnIncomingCall, container);
}

std::int32_t CGUIDispatcher::OnUpdateNotice(const Container& container) {
  OperationScope scope("OnUpdateNotice");
  if (!container) return 0;
  // A key that is missing, or holds another kind of value, is a notice
  // without it: nothing happens.
  auto force = platform::try_unbox<bool>(container->GetValue(u"update_force"));
  auto allow_close = platform::try_unbox<bool>(container->GetValue(u"update_allow_close"));
  auto again = platform::try_unbox<std::int32_t>(container->GetValue(u"update_again_timeout"));
  auto title = platform::try_unbox<String>(container->GetValue(u"update_title"));
  // Tests presence, not value: "update_force" holding false passes here, the notice is saved, and
  // the method returns before the dialog. One absent key discards the whole notice, so the
  // settings never hold a half-updated one.
  if (!force || !allow_close || !again || !title) return 0;
  settings_->UpdateForce(*force);
  settings_->UpdateAllowClose(*allow_close);
  settings_->UpdateAgainTimeout(*again);
  settings_->UpdateTitle(*title);
  settings_->NeedUpdate(true);
  if (!*force) return 0;
  namespace popups = platform::ui::popups;
  auto dialog = platform::make<popups::MessageDialog>(*title);
  // The dialog can stay open longer than the dispatcher lives, so the button holds only a weak
  // pointer and does nothing once the dispatcher is gone. `shared` is fixed now because a weak
  // pointer that was never owned and one that expired later look the same inside the handler.
  std::weak_ptr<CGUIDispatcher> weak = weak_from_this();
  CGUIDispatcher* self = this;
  const bool shared = !weak.expired();
  dialog->Commands()->Append(platform::make<popups::UICommand>(
      LoadResourceString(u"UpdateNotifyForceButtonText"), [weak, self, shared](const Ref<popups::IUICommand>&) {
        if (!shared) {
          self->OpenStorePage();
        } else if (auto alive = weak.lock()) {
          alive->OpenStorePage();
        }
      }));
  dialog->DefaultCommandIndex(0);
  static_cast<void>(dialog->ShowAsync());  // shown, not awaited
  return 0;
}

// ---- small services ----

String CGUIDispatcher::TextToRtf(const String& text) {
  if (!rtf_) rtf_ = std::make_shared<CRtfLib>();
  // The writer is kept between calls, so each conversion has to begin with a new document to stay
  // apart from the text converted before.
  rtf_->NewDocument();
  // The writer takes its run text as RTF: every unit of the plain text goes
  // in as an escaped character, so a text from outside ("{", "}", "\") can
  // never become RTF markup.
  CHTMLDefaultAnalyser escaper;
  // A refused text gives an empty string, which callers cannot tell from a failure-free empty
  // answer by the value alone.
  if (rtf_->AddText(escaper.ProcessRtfText(XOBRA_CString(text.View())), false) != RTF_STATUS_OK) return String();
  return rtf_->GetRtf().ToPlatformString();
}

void CGUIDispatcher::SetLanguage(const String& tag) {
  if (tag.Length() < 2) return;
  // "en-US" and "EN" both become "en". The length check above makes taking two characters valid;
  // nothing checks that they are letters.
  XOBRA_CString two(tag.View().substr(0, 2));
  two.MakeLower();
  language_ = two.ToPlatformString();
}

String CGUIDispatcher::StorePageUrl() {
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
    // A missing store, a missing key, a value that is not a string and an empty string all fall
    // through to the built-in link, so the answer is never empty.
    if (auto url = platform::try_unbox<String>(settings->GetValue(kStorePageUrlKey)); url && !url->IsEmpty()) {
      return *url;
    }
  }
  return String(kDefaultStorePageUrl);
}

}  // namespace GUI
