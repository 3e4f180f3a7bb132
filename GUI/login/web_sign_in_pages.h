// The web sign-in and sign-up pages: each shows a site's pages in a web view
// and listens to the site's script notifications.
//
// ExternalLoginPage ("GUI.ExternalLoginPage", navigation parameter an
// IExternalLogin): opens the provider's StartUrl, accepts notifications only
// from its ScriptNotifyUris. A notification is one JSON object whose
// "Action" is "SignInStart" (progress on), "SignInFinish" (progress off),
// "Cancel" (back when the frame can) or "SignIn" (also when "Action" is
// missing or not a string): the result's five members make a new Velkin
// stored login (password saved) that becomes the active one, and the stored
// logins go to the core. Leaving the page before a sign-in reports "0".
//
// VelkinRegistrationPage ("GUI.VelkinRegistrationPage"): opens the sign-up
// form (setting "velkin_signup_url" + "/cgi-bin/signup?winvelkin&lang=" +
// language) and accepts notifications only from the result host (setting
// "velkin_signup_result_url"). The result is XML: root "Result", optional
// "error_code" that must be "0", "login", "password", "store_password"
// ("1" saves the password). Reports nothing.
//
// TazuEmailRegistrationPage ("GUI.TazuEmailRegistrationPage"): opens
// "<tazu web site>/join/metro/<language>?version2&clientVersion=801&rnd=N"
// (N 0..32767) and accepts notifications from that address and from the
// second Tazu host. Notifications are XML "<data><action type=".."/>...":
// "save" keeps "email" / "password" (a missing one keeps its value),
// "login" stores them as a new active login from registration and sends the
// stored logins, "goback" is the back button. The back button before a
// "login" reports "0".
//
// All three: a failed page load hides the web view, shows the error element
// and (but the Velkin page) reports the failure's status name; the web frame
// moves up by the part the on-screen keyboard covers and back when it hides;
// snapping goes back when the frame can. A sign-in or sign-up replaces only a
// stored login of its own network with the same login (the other network's
// account of that name stays). UI thread only; malformed notifications are
// ignored, platform failures propagate.
#pragma once

#include "GUI/login/external_login.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/data/json.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

class CKeyboardShowedArgs;
class CLoginData;
class VisualStateParams;

inline constexpr const char16_t* kVelkinRegistrationPageType = u"GUI.VelkinRegistrationPage";
inline constexpr const char16_t* kTazuEmailRegistrationPageType = u"GUI.TazuEmailRegistrationPage";

// The settings of the Velkin sign-up hosts and their defaults.
inline constexpr const char16_t* kVelkinWebSignUpUrlSetting = u"velkin_signup_url";
inline constexpr const char16_t* kVelkinWebSignUpUrlDefault = u"https://signup.velkin.net";
inline constexpr const char16_t* kVelkinSignUpResultHostSetting = u"velkin_signup_result_url";
inline constexpr const char16_t* kVelkinSignUpResultHostDefault = u"https://signup.velkin.net";

namespace web_sign_in {

// Keeps an element clear of the on-screen keyboard: when it shows, saves
// the element's margin and, when the element's bottom (in the root frame)
// plus the keyboard height passes the page's height, raises the top margin
// by the overlap; when it hides, sets the saved margin back.
class KeyboardMargin {
 public:
  void Apply(const platform::xaml::FrameworkElement& page, const platform::Ref<platform::xaml::FrameworkElement>& element,
             const platform::Ref<CKeyboardShowedArgs>& args);

 private:
  platform::xaml::Thickness saved_;
};

// Puts `record` at the end of the GUI's stored logins, removing first a
// record of the same network with the same login when `replace_same`, makes
// it the active login and sends the stored logins to the core. Nothing
// without a GUI dispatcher.
void StoreAndSendLogin(const platform::Ref<CLoginData>& record, bool replace_same);

// Posts an HTTP-error report of type 2 for `url` with `code` to the core.
void ReportHttpError(const platform::String& url, const platform::String& code);

// The language as it goes into an address: percent-encoded (unreserved
// characters kept).
platform::String AddressLanguage();

// Notification XML is refused when it holds a document type declaration.
bool HasDocumentType(const platform::String& text);

// The Velkin sign-up site's result: root "Result", an optional "error_code"
// that must be "0", then "login", "password" and "store_password" (texts,
// entities decoded; the password is saved for "1" only). False for anything
// else (not XML, a document type, another root, a missing element, a
// non-zero code, an empty login); `out` is then unchanged.
struct SignUpResult {
  platform::String login;
  platform::String password;
  bool save_password = false;
};
bool ReadSignUpResult(const platform::String& text, SignUpResult* out);

// An e-mail sign-up notice: "<data><action type="..."/>" with, for "save",
// optional "email" and "password" children. False when the text is not
// well-formed XML, holds a document type, or lacks "data", "action" or
// "type"; `out` is then unchanged.
struct EmailNotice {
  platform::String type;
  bool has_email = false;
  bool has_password = false;
  platform::String email;
  platform::String password;
};
bool ReadEmailNotice(const platform::String& text, EmailNotice* out);

}  // namespace web_sign_in

// The parts and handlers the three pages share.
template <class Derived>
class WebSignInPageBase : public XamlView<Derived, platform::xaml::controls::Page> {
 public:
  using Sender = platform::Ref<platform::Object>;

  platform::Ref<platform::xaml::controls::ProgressBar> m_mpProgress;
  platform::Ref<platform::xaml::UIElement> m_mpErrorObject;
  platform::Ref<platform::xaml::controls::Button> BackButton;

 protected:
  // Value 100, disabled and collapsed.
  void HideProgressBar();
  void ShowProgressBar();
  // The web view collapsed, the error element shown (progress hidden).
  void ShowLoadError(const platform::Ref<platform::xaml::controls::WebView>& view);
  // Subscribes OnViewStateChanged and goes to the current view state.
  void FollowViewState();
  // Subscribes the page's OnKeyboardShowed (weakly) to KeyboardShowed.
  void SubscribeKeyboard();
  void UnsubscribeKeyboard();

  platform::EventRegistrationToken m_keyboardToken{};
  bool keyboard_subscribed_ = false;
  web_sign_in::KeyboardMargin keyboard_margin_;
};

class ExternalLoginPage final : public WebSignInPageBase<ExternalLoginPage> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.ExternalLoginPage";
  ExternalLoginPage();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<ExternalLoginPage>& Descriptor();

  platform::Ref<platform::xaml::controls::Border> m_mpWebFrame;
  platform::Ref<platform::xaml::controls::WebView> m_mpWebView;

  void OnKeyboardShowed(const Sender& sender, const platform::Ref<CKeyboardShowedArgs>& e);
  void OnLoadCompleted(Sender sender, platform::Ref<platform::xaml::navigation::NavigationEventArgs> e);
  void OnNavigationFailed(Sender sender, platform::Ref<platform::xaml::controls::WebViewNavigationFailedEventArgs> e);
  void OnScriptNotify(Sender sender, platform::Ref<platform::xaml::controls::NotifyEventArgs> e);
  void OnBackClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnViewStateChanged(const Sender& sender, const platform::Ref<VisualStateParams>& e);

  const platform::String& StartUrl() const { return m_startUrl; }
  bool SignInDone() const { return m_signInDone; }

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;
  void OnNavigatedFrom(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;

 private:
  void SignIn(const platform::Ref<platform::data::JsonObject>& result);

  platform::String m_startUrl;
  bool m_signInDone = false;
};

class VelkinRegistrationPage final : public WebSignInPageBase<VelkinRegistrationPage> {
 public:
  static constexpr const char16_t* kTypeName = kVelkinRegistrationPageType;
  VelkinRegistrationPage();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<VelkinRegistrationPage>& Descriptor();

  platform::Ref<platform::xaml::controls::Border> m_mpWebFrame;
  platform::Ref<platform::xaml::controls::WebView> m_mpWebView;

  void OnKeyboardShowed(const Sender& sender, const platform::Ref<CKeyboardShowedArgs>& e);
  void OnLoadCompleted(Sender sender, platform::Ref<platform::xaml::navigation::NavigationEventArgs> e);
  void OnNavigationFailed(Sender sender, platform::Ref<platform::xaml::controls::WebViewNavigationFailedEventArgs> e);
  void OnScriptNotify(Sender sender, platform::Ref<platform::xaml::controls::NotifyEventArgs> e);
  void OnBackClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnViewStateChanged(const Sender& sender, const platform::Ref<VisualStateParams>& e);
  void HideProgress() { this->HideProgressBar(); }

  const platform::String& SignUpUrl() const { return signup_url_; }

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;
  void OnNavigatingFrom(const platform::Ref<platform::xaml::navigation::NavigatingCancelEventArgs>& e) override;

 private:
  platform::String signup_url_;
};

class TazuEmailRegistrationPage final : public WebSignInPageBase<TazuEmailRegistrationPage> {
 public:
  static constexpr const char16_t* kTypeName = kTazuEmailRegistrationPageType;
  TazuEmailRegistrationPage();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<TazuEmailRegistrationPage>& Descriptor();

  platform::Ref<platform::xaml::controls::Border> mpRegBrowserBorder;
  platform::Ref<platform::xaml::controls::WebView> m_mpTazuRegBrowser;
  // The view states, switched by name.
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape, Filled, FullScreenPortrait, Snapped;

  void OnKeyboardShowed(const Sender& sender, const platform::Ref<CKeyboardShowedArgs>& e);
  void OnLoadCompleted(Sender sender, platform::Ref<platform::xaml::navigation::NavigationEventArgs> e);
  void OnNavigationFailed(Sender sender, platform::Ref<platform::xaml::controls::WebViewNavigationFailedEventArgs> e);
  void OnScriptNotify(Sender sender, platform::Ref<platform::xaml::controls::NotifyEventArgs> e);
  void OnBackClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnViewStateChanged(const Sender& sender, const platform::Ref<VisualStateParams>& e);

  const platform::String& StartUrl() const { return m_startUrl; }
  bool SignUpDone() const { return m_signUpDone; }
  const platform::String& Email() const { return m_email; }

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;

 private:
  void Login();

  bool m_signUpDone = false;
  bool has_email_ = false;
  bool has_password_ = false;
  platform::String m_startUrl;
  platform::String m_email;
  platform::String m_password;
};

}  // namespace GUI
