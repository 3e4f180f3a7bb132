// The login page (type name "GUI.LoginPage", view "Pages/Login/LoginPage.xaml")
// and its relogin alert (LoginAlertBlock, view
// "Pages/Login/LoginAlertBlock.xaml").
//
// LoginPage hosts the login control (mpLoginControl) and hands it the stored
// logins of the GUI's IM container each time it is shown. A sign-in request
// with an active stored login that has a password disables the control,
// shows the progress at 0 and posts every stored login to the core
// (CGUIDispatcher::SendLogins); without one it shows
// "login_page_no_password_error" and marks the fields. The core's login
// errors (the hub's LoginErrorOccured) are shown on the control; its
// registration errors (RegistrationErrorOccured) show the alert and start
// its countdown, at whose end the page hides the alert and posts the stored
// logins again. The subscriptions to the hub, to the control and to the
// alert are made when the page is shown and removed when it is left, and
// hold the page weakly. The page navigates only to the federated-login page
// ("GUI.ExternalLoginPage", with the provider of the requested service as
// the parameter; services other than 0, 1, 2 do nothing).
//
// Shown with a CConnectNetworkArgs as its parameter (the add-connectors
// block's "connect" entries), the page signs in an account of that network
// beside a signed-in one: the control edits a login of that network in a
// list of its own (empty at first; the stored logins stay as they are), and
// the sign-in posts the stored logins with the new account as the child of
// the parent's record, so that the core starts both sessions.
//
// LoginAlertBlock counts 60 seconds down on the monotonic clock with a
// one-second DispatcherTimer: each tick below 60 s writes the seconds left
// (the first tick shows 59); the first tick at 60 s or more stops the
// countdown and raises TimerElapsed once (a late tick too). Starting a
// countdown stops an earlier one.
// UI thread only. Platform failures (view load, images, timer) propagate.
#pragma once

#include <cstdint>

#include "GUI/app/external_login_args.h"
#include "GUI/app/typed_event.h"
#include "GUI/login/external_login.h"
#include "GUI/login/login_control.h"
#include "GUI/main/appbar_button.h"
#include "GUI/model/event_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/dispatcher_timer.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/style.h"

namespace GUI {

class VisualStateParams;

inline constexpr const char16_t* kLoginPageType = u"GUI.LoginPage";
inline constexpr const char16_t* kExternalLoginPageType = u"GUI.ExternalLoginPage";

// The login page's parameter that connects an account of another network
// (`protocol`: "tazu") to the signed-in account whose stored login is
// `parent`.
class CConnectNetworkArgs : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CConnectNetworkArgs";
  CConnectNetworkArgs(platform::String protocol, platform::Ref<CLoginData> parent)
      : protocol_(std::move(protocol)), parent_(std::move(parent)) {}
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  const platform::String& Protocol() const { return protocol_; }
  const platform::Ref<CLoginData>& Parent() const { return parent_; }

 private:
  platform::String protocol_;
  platform::Ref<CLoginData> parent_;
};

// The empty argument of the alert's end-of-countdown event.
class CLoginAlertTimerElapsedEventArg : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CLoginAlertTimerElapsedEventArg";
  platform::String GetRuntimeClassName() const override { return kTypeName; }
};

class LoginAlertBlock : public XamlView<LoginAlertBlock, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.LoginAlertBlock";
  static constexpr std::int64_t kCountdownSeconds = 60;

  LoginAlertBlock();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<LoginAlertBlock>& Descriptor();

  platform::Ref<platform::xaml::controls::TextBlock> mpRegistrationAlertText;
  platform::Ref<platform::xaml::controls::TextBlock> mpRegistrationAlertWhatTodo;
  platform::Ref<platform::xaml::controls::TextBlock> mpTimeToRelogin1;
  platform::Ref<platform::xaml::controls::TextBlock> mpTimeToRelogin2;
  platform::Ref<platform::xaml::controls::TextBlock> mpTimeToRelogin3;

  void StartCountdown();
  TypedEvent<platform::Ref<CLoginAlertTimerElapsedEventArg>> TimerElapsed;

  // The running timer (null before the first countdown) and the start
  // (monotonic 100-ns ticks, 0 when no countdown runs).
  const platform::Ref<platform::xaml::DispatcherTimer>& Timer() const { return timer_; }
  std::int64_t CountdownStart() const { return start_; }

  void OnTimerTick(platform::Ref<platform::Object> sender, platform::Ref<platform::Object> e);

 private:
  platform::Ref<platform::xaml::DispatcherTimer> timer_;
  std::int64_t start_ = 0;
};

class LoginPage : public XamlView<LoginPage, platform::xaml::controls::Page> {
 public:
  static constexpr const char16_t* kTypeName = kLoginPageType;
  static constexpr const char16_t* kSkinLeft = u"ms-appx:///Resources/LoginPage/velkin/background_dots.png";
  static constexpr const char16_t* kSkinRight = u"ms-appx:///Resources/LoginPage/velkin/background_logo.png";
  static constexpr const char16_t* kLogo = u"ms-appx:///Resources/tazu_logo_login.png";

  LoginPage();
  ~LoginPage() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<LoginPage>& Descriptor();

  // Named parts, in binding order.
  platform::Ref<platform::xaml::controls::Image> mpSkinImageLeft;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageRight;
  platform::Ref<platform::xaml::controls::ProgressBar> mpProgress;
  platform::Ref<Login> mpLoginControl;
  platform::Ref<platform::xaml::controls::Grid> mpGridAlertBlock;
  platform::Ref<LoginAlertBlock> mpBottomAlertBlock;
  platform::Ref<platform::xaml::controls::Grid> LogoGrid;
  platform::Ref<platform::xaml::controls::Image> mpLogo;
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape;
  platform::Ref<platform::xaml::VisualState> Filled;
  platform::Ref<platform::xaml::VisualState> FullScreenPortrait;
  platform::Ref<platform::xaml::VisualState> Snapped;
  platform::Ref<platform::xaml::controls::AppBar> mpLoginPageAppBar;
  platform::Ref<AppbarButton> mpAddLoginButton;
  platform::Ref<AppbarButton> mpEditLoginButton;
  platform::Ref<AppbarButton> mpDeleteLoginButton;

  // 0 Facebook, 1 Brelloc, 2 Sorvani; null for any other number.
  static platform::Ref<IExternalLogin> CreateExternalLogin(std::int32_t service);

  using Sender = platform::Ref<platform::Object>;
  void OnLoginError(const Sender& sender, const platform::Ref<CLoginErrorOccuredArgs>& e);
  void OnRegistrationError(const Sender& sender, const platform::Ref<CRegistrationErrorOccuredArgs>& e);
  void OnLoginClick(const Sender& sender, const platform::Ref<platform::Object>& e);
  void OnAlertTimerElapsed(const Sender& sender, const platform::Ref<CLoginAlertTimerElapsedEventArg>& e);
  void OnExternalLogin(const Sender& sender, const platform::Ref<ExternalLoginArgs>& e);
  void OnSelectedLoginChanged(const Sender& sender, const platform::Ref<CLoginData>& e);
  void OnViewStateChanged(const Sender& sender, const platform::Ref<VisualStateParams>& e);
  // Handlers of the view (connection ids 1 to 4).
  void OnAppBarOpened(Sender sender, platform::Ref<platform::Object> e);
  void OnAddLoginClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnEditLoginClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnDeleteLoginClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;
  void OnNavigatedFrom(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;

 private:
  void GoToViewState(const platform::String& name);
  void Unsubscribe();

  struct Tokens {
    platform::EventRegistrationToken login_error{}, registration_error{}, login{}, selected{}, external{}, alert{};
  };
  bool subscribed_ = false;
  Tokens tokens_;
  // While the page connects an account of another network: the request and
  // the list the control edits.
  platform::Ref<CConnectNetworkArgs> connect_;
  platform::Ref<CRootLogins> connect_logins_;
};

}  // namespace GUI
