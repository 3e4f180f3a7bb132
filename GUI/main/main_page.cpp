// MainPage: construction, hosting the main control, the application bar and
// its selection, the command table and the background-access request.
#include "GUI/main/main_page.h"

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/notification_manager.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/appbar_manager.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/im_container.h"
#include "platform/background/background_execution_manager.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::WeakRef;
namespace xaml = platform::xaml;
using platform::ui::viewmanagement::ApplicationView;
using platform::ui::viewmanagement::ApplicationViewState;

namespace {

// Asks the platform each time rather than keeping a copy, so a caller that has just tried to
// unsnap sees the state of that moment.
bool IsSnappedView() { return ApplicationView::Value() == ApplicationViewState::Snapped; }

// Null when the dispatcher, its pages or the frame is missing, so callers test the result before
// they use it.
Ref<xaml::controls::Frame> RootFrame() {
  auto gui = GetGUIDispatcher();
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  return pages ? pages->GetRootFrame() : nullptr;
}

// The result of Navigate is dropped: a refused navigation is not reported to the command that
// asked for it, and without a root frame nothing happens.
void NavigateRoot(const char16_t* page, const Ref<platform::Object>& parameter = nullptr) {
  if (auto frame = RootFrame()) static_cast<void>(frame->Navigate(String(page), parameter));
}

// The main control of the dispatcher (made on first use).
Ref<MainControl> HostedControl() {
  // Successive pages get the same control from here, so a page must let go of it before another
  // can host it. Null without a dispatcher.
  auto gui = GetGUIDispatcher();
  return gui ? gui->GetMainControl() : nullptr;
}

}  // namespace

// The lambda runs once, on the first call, and later calls return the same object. Each part is
// tied to its member by the string, so renaming a part in the view needs the same change here.
const XamlViewDescriptor<MainPage>& MainPage::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<MainPage> d;
    d.uri = u"ms-appx:///./Pages/Main/MainPage.xaml";
    d.Bind(u"mpSkinImageLeft", &MainPage::mpSkinImageLeft);
    d.Bind(u"mpSkinImageRight", &MainPage::mpSkinImageRight);
    d.Bind(u"mpView", &MainPage::mpView);
    d.Bind(u"FullScreenLandscape", &MainPage::FullScreenLandscape);
    d.Bind(u"Filled", &MainPage::Filled);
    d.Bind(u"FullScreenPortrait", &MainPage::FullScreenPortrait);
    d.Bind(u"Snapped", &MainPage::Snapped);
    d.Bind(u"mpMainPageAppBar", &MainPage::mpMainPageAppBar);
    d.Bind(u"mpAppBarLeftPath", &MainPage::mpAppBarLeftPath);
    d.Bind(u"mpAppBarRightPath", &MainPage::mpAppBarRightPath);
    d.Wire(1, &xaml::controls::AppBar::Opened, &MainPage::OnAppBarOpened);
    d.Wire(1, &xaml::controls::AppBar::Closed, &MainPage::OnAppBarClosed);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kMainPageViewRegistered = (&MainPage::Descriptor() != nullptr);

// InitializeComponent comes first because it loads the view and fills the named parts; the image
// parts tested below would still be null before it.
MainPage::MainPage() {
  InitializeComponent();
  if (mpSkinImageLeft) mpSkinImageLeft->Source(platform::make<xaml::media::imaging::BitmapImage>(String(kSkinLeft)));
  if (mpSkinImageRight) mpSkinImageRight->Source(platform::make<xaml::media::imaging::BitmapImage>(String(kSkinRight)));
  Ref<MainPage> self(this);
  auto gui = GetGUIDispatcher();
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  // Weak subscriptions: the pages object and the notification hub hold no strong reference to this
  // page, so it can be released without unsubscribing. The tokens are dropped for that reason.
  if (pages) {
    (void)pages->ViewStateChanged.add_weak<MainPage>(
        self, [](const Ref<MainPage>& page, const Ref<platform::Object>& sender, const Ref<VisualStateParams>& e) {
          page->OnViewStateChanged(sender, e);
        });
  }
  if (auto hub = GetGUINotificationManager()) {
    (void)hub->AppbarCommand.add_weak<MainPage>(
        self, [](const Ref<MainPage>& page, const Ref<platform::Object>& sender, const Ref<CAppbarCommandArgs>& e) {
          page->OnAppbarCommand(sender, e);
        });
  }
  // The event reports only later changes, so the state in force now is applied by hand.
  if (pages) GoToViewState(pages->CurrentViewStateName());
}

// The last argument, false, switches states without animated transitions.
void MainPage::GoToViewState(const String& name) {
  xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(this), name, false);
}

void MainPage::OnViewStateChanged(const Ref<platform::Object>&, const Ref<VisualStateParams>& e) {
  if (e) GoToViewState(e->StateName());
}

// The control gets explicit sizes, so it does not follow the page by itself. Before the first
// layout ActualWidth and ActualHeight are 0; the SizeChanged handler added in OnNavigatedTo then
// brings the real ones.
void MainPage::FitMainControl(const Ref<MainControl>& control) {
  control->Width(ActualWidth());
  control->Height(ActualHeight());
}

// ---- showing and leaving ----

void MainPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>& e) {
  Ref<MainControl> control = HostedControl();
  if (!control) return;
  FitMainControl(control);
  Ref<MainPage> self(this);
  // The handler is stored in the page's own event. A strong capture would keep the control alive
  // as long as the page, even after the dispatcher has dropped it at logout.
  const WeakRef<MainControl> weak_control(control);
  (void)SizeChanged.add_weak<MainPage>(
      self, [weak_control](const Ref<MainPage>& page, Ref<platform::Object>, Ref<xaml::SizeChangedEventArgs>) {
        if (auto c = weak_control.Resolve()) page->OnSizeChanged(c);
      });
  (void)control->ItemRightTapped.add_weak<MainPage>(
      self, [](const Ref<MainPage>& page, Ref<platform::Object> sender, Ref<CSelectItemEventArgs> args) {
        page->OnItemRightTapped(sender, args);
      });
  // An element can have only one parent, so this relies on the page that hosted the control before
  // having cleared its children in OnNavigatingFrom.
  mpView->Children()->Append(control);
  RequestBackgroundAccess();
  // While snapped the navigation parameter is not read and the tabs are not rebuilt; the control
  // keeps the contact it had.
  if (IsSnappedView()) return;
  if (e && e->Parameter()) {
    // Any other parameter is a caller's fault: the cast fails the navigation.
    auto ref = platform::safe_cast<ContactRef>(e->Parameter());
    // This setter only replaces the control's weak reference: it saves nothing and redraws
    // nothing. Hence RebuildTabs must follow it. A ContactRef that yields no contact leaves the
    // open one in place.
    if (auto contact = ref->Contact()) control->Contact(contact);
  }
  control->RebuildTabs();
}

void MainPage::OnNavigatingFrom(const Ref<xaml::navigation::NavigatingCancelEventArgs>&) {
  // Frees the shared control for the next page that hosts it.
  if (mpView) mpView->Children()->Clear();
}

void MainPage::OnSizeChanged(const Ref<MainControl>& control) { FitMainControl(control); }

// The result is true whatever TryUnsnap answers, so a command goes on even when the view stays
// snapped.
bool MainPage::EnsureUnsnapped() {
  if (IsSnappedView()) static_cast<void>(ApplicationView::TryUnsnap());
  return true;
}

// Compares identity, not type: another MainPage in the frame does not count as this one.
bool MainPage::IsShown() const {
  auto frame = RootFrame();
  return frame && frame->Content().get() == static_cast<const platform::Object*>(this);
}

// ---- the application bar ----

void MainPage::OnItemRightTapped(const Ref<platform::Object>&, const Ref<CSelectItemEventArgs>& e) {
  // The selection is stored before the bar opens because OnAppBarOpened reads it to choose the
  // buttons. Only the part the event carries is replaced, and both are held weakly.
  if (!e) return;
  if (auto group = e->Group()) selected_group_ = WeakRef<CGroup>(group);
  if (auto contact = e->Contact()) selected_contact_ = WeakRef<CContact>(contact);
  if (mpMainPageAppBar) mpMainPageAppBar->IsOpen(true);
}

void MainPage::OnAppBarOpened(Ref<platform::Object>, Ref<platform::Object>) {
  auto gui = GetCGUIDispatcher();
  if (!gui) return;
  std::shared_ptr<AppbarManager> manager = gui->GetAppbarManager();
  Ref<MainControl> control = gui->GetMainControl();
  const AppbarManager::Page page(this);
  const AppbarManager::PanelRef left = mpAppBarLeftPath, right = mpAppBarRightPath;
  // The order decides. Snapped history mode shows the open contact's bar whatever was tapped;
  // otherwise a selected contact wins over a selected group. With both set, for example, the
  // contact bar is filled.
  if (IsSnappedView() && control->HistoryMode()) {
    manager->FillContactBar(page, left, right, control->Contact());
  } else if (auto contact = SelectedContact()) {
    manager->FillContactBar(page, left, right, contact);
  } else if (auto group = SelectedGroup()) {
    manager->FillGroupBar(page, left, right, group);
  } else {
    // Reached when nothing is selected, as when the bar opens without a right tap. The open
    // contact passed here may be null.
    manager->FillMainBar(page, left, right, control->Contact());
  }
}

// Forgetting the selection here makes the next opening without a right tap show the main bar
// instead of the one for the last tapped item.
void MainPage::OnAppBarClosed(Ref<platform::Object>, Ref<platform::Object>) {
  selected_group_ = WeakRef<CGroup>();
  selected_contact_ = WeakRef<CContact>();
  if (mpAppBarLeftPath) mpAppBarLeftPath->Children()->Clear();
  if (mpAppBarRightPath) mpAppBarRightPath->Children()->Clear();
}

void MainPage::CloseAppBar() {
  if (mpMainPageAppBar) mpMainPageAppBar->IsOpen(false);
}

// ---- commands ----

void MainPage::OnAppbarCommand(const Ref<platform::Object>&, const Ref<CAppbarCommandArgs>& e) {
  // The hub reaches every living MainPage, so only the one in the root frame acts; otherwise one
  // command could run several times.
  if (!e || !IsShown()) return;
  // The table: the operation and whether the view leaves the snapped state
  // first. Ids outside it do nothing.
  struct Entry {
    std::int32_t id;
    // Operations take no arguments: each fetches its own target, from OpenContact or from the
    // bar's selection.
    void (MainPage::*run)();
    bool unsnap;
  };
  // The loop stops at the first match, so an id listed twice would never reach its second row.
  // acSendFile, for instance, tries to unsnap and then runs SendFile, while acAudioCall runs in
  // the present state.
  static constexpr Entry kTable[] = {
      {acAddContact, &MainPage::AddContact, true},
      {acAddGroup, &MainPage::AddGroup, false},
      {acCreateMultichat, &MainPage::CreateMultichat, true},
      {acExitMultichat, &MainPage::ExitMultichat, false},
      {acCloseChat, &MainPage::RemoveFromActive, false},
      {acContactInfo, &MainPage::ShowContactInfo, true},
      {acRenameContact, &MainPage::RenameContact, false},
      {acRemoveContact, &MainPage::RemoveContact, false},
      {acIgnoreContact, &MainPage::IgnoreContact, false},
      {acClearHistory, &MainPage::ClearHistory, false},
      {acRequestAuth, &MainPage::RequestAuthorization, false},
      {kAcceptAuthorizationCommand, &MainPage::AcceptAuthorization, false},
      {acRenameGroup, &MainPage::RenameGroup, false},
      {acRemoveGroup, &MainPage::RemoveGroup, false},
      {acAudioCall, &MainPage::AudioCall, false},
      {acVideoCall, &MainPage::VideoCall, false},
      {acSendFile, &MainPage::SendFile, true},
      {acSendPhoto, &MainPage::SendPhoto, true},
      {acSendVideo, &MainPage::SendVideo, true},
      {acChangeUser, &MainPage::ChangeUser, false},
      {acConnectNetworks, &MainPage::ConnectNetworks, true},
      {acLogout, &MainPage::Exit, false},
  };
  // A command may navigate away or end the session and so release the page; this reference keeps
  // it alive until CloseAppBar has run.
  Ref<MainPage> keep(this);
  for (const Entry& entry : kTable) {
    if (entry.id != e->Command()) continue;
    if (entry.unsnap) EnsureUnsnapped();
    (this->*entry.run)();
    break;
  }
  // Comes after the command because closing the bar clears the selection that RemoveFromActive
  // needs. It also runs for ids outside the table.
  CloseAppBar();
}

// The contact whose view is open, not the right-tapped one. Null when none is open or the weakly
// held contact is gone.
Ref<CContact> MainPage::OpenContact() {
  auto control = HostedControl();
  return control ? control->Contact() : nullptr;
}

void MainPage::AddContact() { NavigateRoot(kAddContactPageType); }

void MainPage::RemoveFromActive() {
  // Works on the right-tapped contact, which need not be the open one. Without a selection the
  // control is not even requested, so it is not made for nothing.
  auto contact = SelectedContact();
  auto control = contact ? HostedControl() : nullptr;
  if (control) control->RemoveFromActiveChats(contact);
}

void MainPage::ShowContactInfo() {
  if (auto contact = OpenContact()) NavigateRoot(kContactInfoPageType, platform::make<ContactRef>(contact));
}

namespace {

// The account a contact belongs to; the first account when it has none.
Ref<CBaseIM> AccountOf(const Ref<CContact>& contact) {
  // A null contact also falls through to the first account, and the result is null when there is
  // no container, so callers still test it.
  if (auto own = contact ? contact->IM() : nullptr) return own;
  auto gui = GetGUIDispatcher();
  auto ims = gui ? gui->GetIMContainer() : nullptr;
  return ims ? ims->GetRootIM() : nullptr;
}

}  // namespace

// The local reference keeps the contact alive through both steps, as the control holds it only
// weakly. The view closes even when no account was found.
void MainPage::IgnoreContact() {
  auto contact = OpenContact();
  if (!contact) return;
  if (auto account = AccountOf(contact)) account->SetContactPermission(contact, 1);
  if (auto control = HostedControl()) control->CloseActiveView();
}

void MainPage::RequestAuthorization() {
  auto contact = OpenContact();
  if (!contact) return;
  auto account = AccountOf(contact);
  // A request goes out only while the account is online and the contact is still unauthorized; in
  // other cases the command ends without a message.
  if (!account || !account->IsOnline()) return;
  if (!contact->IsNotAuthorized()) return;
  contact->RequestAuthorization();
}

// Differs from VideoCall only in the type the control passes on to StartCall: 0 for audio, 1 for
// video.
void MainPage::AudioCall() {
  auto contact = OpenContact();
  if (auto control = contact ? HostedControl() : nullptr) control->StartAudioCall(contact);
}

void MainPage::VideoCall() {
  auto contact = OpenContact();
  if (auto control = contact ? HostedControl() : nullptr) control->StartVideoCall(contact);
}

namespace {

// The open contact's chat view (made on first use), or null.
Ref<MessageBlockControl> ChatViewOf(const Ref<CContact>& contact) {
  auto controls = contact ? contact->ActiveControls() : nullptr;
  return controls ? controls->MessageBlock() : nullptr;
}

}  // namespace

void MainPage::SendFile() {
  if (auto chat = ChatViewOf(OpenContact())) chat->SendFile();
}

void MainPage::SendPhoto() {
  if (auto chat = ChatViewOf(OpenContact())) chat->SendPhoto();
}

void MainPage::SendVideo() {
  if (auto chat = ChatViewOf(OpenContact())) chat->SendVideo();
}

// The page lets go of the control before Logout, during which the dispatcher detaches and drops
// it; left among the children, it would stay alive and on screen.
void MainPage::ChangeUser() {
  mpView->Children()->Clear();
  if (auto gui = GetCGUIDispatcher()) gui->Logout(platform::make<CValueContainer>());
}

void MainPage::ConnectNetworks() {
  if (auto frame = RootFrame()) static_cast<void>(frame->Navigate(String(u"GUI.AddConnectorsPage")));
}

// Empties the view first, as ChangeUser does, because Shutdown drops the control too.
void MainPage::Exit() {
  mpView->Children()->Clear();
  if (auto gui = GetCGUIDispatcher()) gui->Shutdown();
}

// ---- background access ----

void MainPage::RequestBackgroundAccess() {
  using platform::background::BackgroundAccessStatus;
  using platform::background::BackgroundExecutionManager;
  // Only an undecided status leads to a request. Once access was granted or denied, the method
  // returns here and the completion below does not run.
  if (BackgroundExecutionManager::GetAccessStatus() != BackgroundAccessStatus::Unspecified) return;
  auto request = BackgroundExecutionManager::RequestAccessAsync();
  // Whatever the outcome (allowed, denied, failed), the core registers its
  // tasks once the request has ended.
  request->Completed([](const Ref<platform::AsyncOperation<BackgroundAccessStatus>>&, platform::AsyncStatus) {
    // The handler captures nothing, so the page may be gone by the time the user answers.
    OnBackgroundAccessCompleted();
  });
}

// Looks the dispatcher up anew, since it may no longer exist when the request ends.
void MainPage::OnBackgroundAccessCompleted() {
  if (auto gui = GetCGUIDispatcher()) gui->RegisterTaskTriggers(platform::make<CValueContainer>());
}

}  // namespace GUI
