// LoginPage and LoginAlertBlock: construction, the subscriptions while the
// page is shown, the sign-in, the errors, the app bar and the countdown.
#include "GUI/login/login_page.h"

#include <string>

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/login/login_screen_support.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/im_container.h"
#include "GUI/model/visual_state_params.h"
#include "platform/clock/clock.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

namespace {

// Makes a new image object for each call, so callers never share one.
Ref<xaml::media::imaging::BitmapImage> LoginPageBitmap(const char16_t* uri) {
  return platform::make<xaml::media::imaging::BitmapImage>(String(uri));
}

}  // namespace

// ---- LoginAlertBlock ----

const XamlViewDescriptor<LoginAlertBlock>& LoginAlertBlock::Descriptor() {
  // The lambda runs once, on the first call, and later calls return the same object. Each Bind
  // pairs a part's name in the view with the field that holds it, so renaming a part means
  // changing both the view and the string here.
  static const auto descriptor = [] {
    XamlViewDescriptor<LoginAlertBlock> d;
    d.uri = u"ms-appx:///./Pages/Login/LoginAlertBlock.xaml";
    d.Bind(u"mpRegistrationAlertText", &LoginAlertBlock::mpRegistrationAlertText);
    d.Bind(u"mpRegistrationAlertWhatTodo", &LoginAlertBlock::mpRegistrationAlertWhatTodo);
    d.Bind(u"mpTimeToRelogin1", &LoginAlertBlock::mpTimeToRelogin1);
    d.Bind(u"mpTimeToRelogin2", &LoginAlertBlock::mpTimeToRelogin2);
    d.Bind(u"mpTimeToRelogin3", &LoginAlertBlock::mpTimeToRelogin3);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Forces the descriptor to be built during static initialisation, so the view is entered by
// RegisterViewForLint even if no alert is ever created. Nothing reads the value, hence
// maybe_unused.
[[maybe_unused]] static const bool kLoginAlertBlockViewRegistered = (&LoginAlertBlock::Descriptor() != nullptr);

LoginAlertBlock::LoginAlertBlock() { InitializeComponent(); }

// Each countdown gets a timer of its own. The old one is stopped first, and the handler compares
// timers, so a tick still pending from the old one cannot act on the new countdown.
void LoginAlertBlock::StartCountdown() {
  if (timer_) timer_->Stop();
  timer_ = platform::make<xaml::DispatcherTimer>();
  Ref<LoginAlertBlock> self(this);
  // The handler is stored in the timer's own event. A strong reference captured there would make
  // the timer keep itself alive.
  const platform::WeakRef<xaml::DispatcherTimer> weak_timer(timer_);
  (void)timer_->Tick.add_weak<LoginAlertBlock>(
      self, [weak_timer](const Ref<LoginAlertBlock>& block, Ref<platform::Object> sender, Ref<platform::Object> e) {
        // Only the current timer counts (an earlier one is stopped).
        if (weak_timer.Resolve() == block->timer_) block->OnTimerTick(std::move(sender), std::move(e));
      });
  timer_->Interval(xaml::TimeSpan{platform::Clock::kTicksPerSecond});
  timer_->Start();
  start_ = platform::Clock::MonotonicTicks();
}

// The time left is worked out from the clock, not by counting ticks, so late or dropped ticks do
// not stretch the countdown. A start of 0 means no countdown runs, and the tick is ignored.
void LoginAlertBlock::OnTimerTick(Ref<platform::Object>, Ref<platform::Object>) {
  if (start_ == 0) return;
  // The division drops the fraction: 2.4 s after the start gives elapsed 2, and the text shows 60
  // - 2 = 58. At 59.9 s it still shows 1, and from 60 s on the branch below is skipped.
  const auto elapsed = static_cast<std::uint64_t>(platform::Clock::MonotonicTicks() - start_) /
                       static_cast<std::uint64_t>(platform::Clock::kTicksPerSecond);
  if (elapsed < static_cast<std::uint64_t>(kCountdownSeconds)) {
    const std::string left = " " + std::to_string(kCountdownSeconds - static_cast<std::int64_t>(elapsed)) + " ";
    if (mpTimeToRelogin1) mpTimeToRelogin1->Text(LoadResourceString(u"time_before_relogin"));
    if (mpTimeToRelogin2) mpTimeToRelogin2->Text(String::FromUtf8(left));
    if (mpTimeToRelogin3) mpTimeToRelogin3->Text(LoadResourceString(u"time_before_relogin_second") + String(u"."));
    return;
  }
  if (timer_) timer_->Stop();
  // Cleared before the event is raised. A handler may call StartCountdown again, and clearing
  // afterwards would wipe the new start time.
  start_ = 0;
  TimerElapsed.invoke(Ref<platform::Object>(this), platform::make<CLoginAlertTimerElapsedEventArg>());
}

// ---- LoginPage ----

const XamlViewDescriptor<LoginPage>& LoginPage::Descriptor() {
  // Built once, like the alert's descriptor. Besides the named parts it wires view events by
  // connection id: the numbers 1 to 4 must agree with the ids the view uses, or a click reaches
  // the wrong handler.
  static const auto descriptor = [] {
    XamlViewDescriptor<LoginPage> d;
    d.uri = u"ms-appx:///./Pages/Login/LoginPage.xaml";
    d.Bind(u"mpSkinImageLeft", &LoginPage::mpSkinImageLeft);
    d.Bind(u"mpSkinImageRight", &LoginPage::mpSkinImageRight);
    d.Bind(u"mpProgress", &LoginPage::mpProgress);
    d.Bind(u"mpLoginControl", &LoginPage::mpLoginControl);
    d.Bind(u"mpGridAlertBlock", &LoginPage::mpGridAlertBlock);
    d.Bind(u"mpBottomAlertBlock", &LoginPage::mpBottomAlertBlock);
    d.Bind(u"LogoGrid", &LoginPage::LogoGrid);
    d.Bind(u"mpLogo", &LoginPage::mpLogo);
    d.Bind(u"FullScreenLandscape", &LoginPage::FullScreenLandscape);
    d.Bind(u"Filled", &LoginPage::Filled);
    d.Bind(u"FullScreenPortrait", &LoginPage::FullScreenPortrait);
    d.Bind(u"Snapped", &LoginPage::Snapped);
    d.Bind(u"mpLoginPageAppBar", &LoginPage::mpLoginPageAppBar);
    d.Bind(u"mpAddLoginButton", &LoginPage::mpAddLoginButton);
    d.Bind(u"mpEditLoginButton", &LoginPage::mpEditLoginButton);
    d.Bind(u"mpDeleteLoginButton", &LoginPage::mpDeleteLoginButton);
    d.Wire(1, &controls::AppBar::Opened, &LoginPage::OnAppBarOpened);
    d.Wire(2, &controls::ButtonBase::Click, &LoginPage::OnAddLoginClick);
    d.Wire(3, &controls::ButtonBase::Click, &LoginPage::OnEditLoginClick);
    d.Wire(4, &controls::ButtonBase::Click, &LoginPage::OnDeleteLoginClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Builds the descriptor at static initialisation, for the same reason as the alert's flag above.
[[maybe_unused]] static const bool kLoginPageViewRegistered = (&LoginPage::Descriptor() != nullptr);

// InitializeComponent comes first because the code after it uses the parts of the view. The page
// follows the view state from here on, also while it is not shown; the subscriptions that matter
// only while it is shown are made in OnNavigatedTo.
LoginPage::LoginPage() {
  InitializeComponent();
  if (mpSkinImageLeft) mpSkinImageLeft->Source(LoginPageBitmap(kSkinLeft));
  if (mpSkinImageRight) mpSkinImageRight->Source(LoginPageBitmap(kSkinRight));
  // The token is dropped because this subscription is not removed by hand: it holds the page
  // weakly and so does not keep it alive.
  if (Ref<ActivePages> pages = login_screen::Pages()) {
    (void)pages->ViewStateChanged.add_weak<LoginPage>(
        Ref<LoginPage>(this),
        [](const Ref<LoginPage>& page, const Ref<platform::Object>& sender, const Ref<VisualStateParams>& e) {
          page->OnViewStateChanged(sender, e);
        });
    // The event reports only later changes, so the state in force now has to be entered here, on
    // the page and on the login control.
    const String name = pages->CurrentViewStateName();
    GoToViewState(name);
    if (mpLoginControl) xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(mpLoginControl), name, false);
  }
}

// Needs no Unsubscribe, since the event handlers hold the page weakly.
LoginPage::~LoginPage() = default;

void LoginPage::GoToViewState(const String& name) {
  xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(this), name, false);
}

// Passes the same state name to the control and to the page, so both change layout together. The
// false argument switches without transitions. A null argument leaves the state as it is.
void LoginPage::OnViewStateChanged(const Sender&, const Ref<VisualStateParams>& e) {
  if (!e) return;
  if (mpLoginControl) xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(mpLoginControl), e->StateName(), false);
  GoToViewState(e->StateName());
}

// Prepares the page for one showing. The order is: drop old subscriptions, choose the mode from
// the parameter, subscribe, then fill the control. Subscribing before FillLogins means that a
// selection change raised while filling reaches OnSelectedLoginChanged.
void LoginPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>& e) {
  Unsubscribe();  // a page shown again subscribes once
  // connect_ selects the mode for the whole showing: null is the ordinary sign-in, set means
  // adding an account of another network. Both fields are assigned on every showing, so nothing
  // stays from an earlier request.
  connect_ = e ? platform::as<CConnectNetworkArgs>(e->Parameter()) : nullptr;
  connect_logins_ = connect_ ? platform::make<CRootLogins>() : nullptr;
  // OnLoginClick disables the control, so a page shown again has to enable it.
  mpLoginControl->IsEnabled(true);
  Ref<LoginPage> self(this);
  if (auto hub = GetGUINotificationManager()) {
    tokens_.login_error = hub->LoginErrorOccured.add_weak<LoginPage>(
        self, [](const Ref<LoginPage>& p, const Sender& s, const Ref<CLoginErrorOccuredArgs>& e) { p->OnLoginError(s, e); });
    tokens_.registration_error = hub->RegistrationErrorOccured.add_weak<LoginPage>(
        self, [](const Ref<LoginPage>& p, const Sender& s, const Ref<CRegistrationErrorOccuredArgs>& e) {
          p->OnRegistrationError(s, e);
        });
  }
  tokens_.login = mpLoginControl->LoginRequested.add_weak<LoginPage>(
      self, [](const Ref<LoginPage>& p, const Sender& s, const Ref<platform::Object>& e) { p->OnLoginClick(s, e); });
  tokens_.selected = mpLoginControl->SelectedLoginChanged.add_weak<LoginPage>(
      self, [](const Ref<LoginPage>& p, const Sender& s, const Ref<CLoginData>& e) { p->OnSelectedLoginChanged(s, e); });
  tokens_.external = mpLoginControl->ExternalLoginRequested.add_weak<LoginPage>(
      self, [](const Ref<LoginPage>& p, const Sender& s, const Ref<ExternalLoginArgs>& e) { p->OnExternalLogin(s, e); });
  if (mpBottomAlertBlock) {
    tokens_.alert = mpBottomAlertBlock->TimerElapsed.add_weak<LoginPage>(
        self, [](const Ref<LoginPage>& p, const Sender& s, const Ref<CLoginAlertTimerElapsedEventArg>& e) {
          p->OnAlertTimerElapsed(s, e);
        });
  }
  // Tells Unsubscribe that there are tokens to remove.
  subscribed_ = true;
  if (mpLogo) mpLogo->Source(LoginPageBitmap(kLogo));
  // Set in both modes, so that an empty protocol replaces the one from an earlier connect request.
  mpLoginControl->LoginProtocol(connect_ ? connect_->Protocol() : String());
  // The control gets the page's own list here and the method returns early, which keeps the edits
  // of a connect request out of the stored logins.
  if (connect_) {
    mpLoginControl->FillLogins(connect_logins_);
    return;
  }
  auto gui = GetGUIDispatcher();
  Ref<CIMContainer> ims = gui ? gui->GetIMContainer() : nullptr;
  mpLoginControl->FillLogins(ims ? ims->RootLogins() : nullptr);
}

// Ends the progress display that OnLoginClick started, then removes the subscriptions, so a page
// that is left no longer reacts to the core's errors.
void LoginPage::OnNavigatedFrom(const Ref<xaml::navigation::NavigationEventArgs>&) {
  if (mpProgress) {
    mpProgress->Value(100);
    mpProgress->IsEnabled(false);
    login_screen::SetShown(mpProgress, false);
  }
  Unsubscribe();
}

// May be called at any time and more than once: OnNavigatedTo calls it before subscribing and
// OnNavigatedFrom on leaving, and the flag turns a repeated call into nothing. Every token added
// in OnNavigatedTo needs its removal here.
void LoginPage::Unsubscribe() {
  if (!subscribed_) return;
  subscribed_ = false;
  if (auto hub = GetGUINotificationManager()) {
    hub->LoginErrorOccured.remove(tokens_.login_error);
    hub->RegistrationErrorOccured.remove(tokens_.registration_error);
  }
  mpLoginControl->LoginRequested.remove(tokens_.login);
  mpLoginControl->SelectedLoginChanged.remove(tokens_.selected);
  mpLoginControl->ExternalLoginRequested.remove(tokens_.external);
  if (mpBottomAlertBlock) mpBottomAlertBlock->TimerElapsed.remove(tokens_.alert);
  tokens_ = Tokens{};
}

// Checks the control's list first, then locks the control, shows the progress and posts the
// logins. The result does not come back here; errors arrive later through the hub's events.
void LoginPage::OnLoginClick(const Sender&, const Ref<platform::Object>&) {
  Ref<CRootLogins> logins = mpLoginControl->RootLogins();
  if (!logins || !logins->HasActiveLogin()) {
    mpLoginControl->ShowErrorText(LoadResourceString(u"login_page_no_password_error"));
    mpLoginControl->MarkErrorFields();
    return;
  }
  // Keeps the user from editing the logins or asking again while the request is under way.
  mpLoginControl->IsEnabled(false);
  if (mpProgress) {
    mpProgress->Value(0);
    mpProgress->IsEnabled(true);
    login_screen::SetShown(mpProgress, true);
  }
  auto gui = GetCGUIDispatcher();
  if (!gui) return;
  if (connect_) {
    // The connected account keeps its password: the core signs it in with
    // its parent from now on.
    Ref<CLoginData> child = logins->GetActiveLogin();
    // The child cannot be null: HasActiveLogin returned true above, so the list holds an active
    // record for GetActiveLogin to find.
    child->SavePassword(true);
    Ref<CIMContainer> ims = gui->GetIMContainer();
    gui->SendLoginsWithChild(ims ? ims->RootLogins() : nullptr, connect_->Parent(), child);
    return;
  }
  gui->SendLogins(mpLoginControl->RootLogins());
}

// A null argument still marks the fields, with an empty text.
void LoginPage::OnLoginError(const Sender&, const Ref<CLoginErrorOccuredArgs>& e) {
  mpLoginControl->ShowErrorText(e ? e->ErrorText() : String());
  mpLoginControl->MarkErrorFields();
}

// A further error while the alert is shown starts the 60 seconds afresh, because StartCountdown
// replaces the running timer.
void LoginPage::OnRegistrationError(const Sender&, const Ref<CRegistrationErrorOccuredArgs>&) {
  if (!mpBottomAlertBlock) return;
  login_screen::SetShown(mpBottomAlertBlock, true);
  mpBottomAlertBlock->StartCountdown();
}

// Takes the list from the control at this moment, so changes made during the countdown are
// included. Without a dispatcher the alert is only hidden.
void LoginPage::OnAlertTimerElapsed(const Sender&, const Ref<CLoginAlertTimerElapsedEventArg>&) {
  login_screen::SetShown(mpBottomAlertBlock, false);
  if (auto gui = GetCGUIDispatcher()) gui->SendLogins(mpLoginControl->RootLogins());
}

// Editing and deleting act on the selected login, so their buttons are shown only while there is
// one; a null argument means no selection.
void LoginPage::OnSelectedLoginChanged(const Sender&, const Ref<CLoginData>& e) {
  login_screen::SetShown(mpDeleteLoginButton, static_cast<bool>(e));
  login_screen::SetShown(mpEditLoginButton, static_cast<bool>(e));
}

// The view is looked at each time the bar opens, so the add button needs no update when the view
// state changes while the bar is closed.
void LoginPage::OnAppBarOpened(Sender, Ref<platform::Object>) {
  login_screen::SetShown(mpAddLoginButton, !login_screen::IsSnappedView());
}

// The three click handlers only forward to the control, which owns the list and the selection.
void LoginPage::OnAddLoginClick(Sender, Ref<xaml::RoutedEventArgs>) { mpLoginControl->AddNewLogin(); }
void LoginPage::OnEditLoginClick(Sender, Ref<xaml::RoutedEventArgs>) { mpLoginControl->EditSelectedLogin(); }
void LoginPage::OnDeleteLoginClick(Sender, Ref<xaml::RoutedEventArgs>) { mpLoginControl->RemoveSelectedLogin(); }

// Makes a new provider for each call, so no state carries over from an earlier attempt. A new
// service needs a case here, otherwise OnExternalLogin ignores its number.
Ref<IExternalLogin> LoginPage::CreateExternalLogin(std::int32_t service) {
  switch (service) {
    case 0:
      return platform::make<ExternalLoginFacebook>();
    case 1:
      return platform::make<ExternalLoginBrelloc>();
    case 2:
      return platform::make<ExternalLoginSorvani>();
    default:
      return nullptr;
  }
}

// Resolves the provider before touching the frame: for service 3, for example, CreateExternalLogin
// returns null and the page stays where it is. The provider object itself travels as the
// navigation parameter.
void LoginPage::OnExternalLogin(const Sender&, const Ref<ExternalLoginArgs>& e) {
  if (!e) return;
  Ref<IExternalLogin> provider = CreateExternalLogin(e->Provider);
  if (!provider) return;
  Ref<ActivePages> pages = login_screen::Pages();
  if (auto frame = pages ? pages->GetRootFrame() : nullptr) {
    static_cast<void>(frame->Navigate(String(kExternalLoginPageType), provider));
  }
}

}  // namespace GUI
