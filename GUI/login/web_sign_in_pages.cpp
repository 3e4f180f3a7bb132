/*
 * Runs three pages that host a web view for sign-in or sign-up and turn the messages of its script
 * into a stored login. A page sends its view to a start address, sets which addresses may notify
 * it, and waits. A message is parsed as JSON or XML, its values go into a new CLoginData, and
 * StoreAndSendLogin puts that into the login list and sends the list through the dispatcher. The
 * template base carries what the pages share: progress bar, error display, view state and keyboard
 * subscription. Two pages also report when they are left before a login was stored.
 */
#include "GUI/login/web_sign_in_pages.h"

#include <string>

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/notification_manager.h"
#include "GUI/login/login_data.h"
#include "GUI/login/login_data_list.h"
#include "GUI/login/login_screen_support.h"
#include "GUI/login/root_logins.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/event_args.h"
#include "GUI/model/im_container.h"
#include "GUI/model/visual_state_params.h"
#include "core/net/bug_report_request.h"
#include "core/runtime/containers/value_container.h"
#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qaro/qaro_settings.h"
#include "platform/core/box.h"
#include "platform/data/json.h"
#include "platform/data/xml_dom.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

namespace web_sign_in {

// Moves the element up by as much as the keyboard would cover, and puts the old margin back when
// the keyboard goes. With a page height of 800, an element top of 100, an element height of 600
// and a keyboard height of 300, space is -200, so the top margin shrinks by 200. With space of
// zero or more the margin stays as it is.
void KeyboardMargin::Apply(const xaml::FrameworkElement& page, const Ref<xaml::FrameworkElement>& element,
                           const Ref<CKeyboardShowedArgs>& args) {
  if (!element || !args) return;
  if (!args->IsShowed()) {
    element->Margin(saved_);
    return;
  }
  // Taken before the shift below, since the hide event has no other source for the original
  // margin.
  saved_ = element->Margin();
  Ref<xaml::UIElement> root = login_screen::RootFrame();
  const double top = element->TransformToVisual(root)->TransformPoint(xaml::Point{0, 0}).Y;
  const double space = page.ActualHeight() - top - element->ActualHeight() - args->Height();
  if (space < 0) element->Margin(xaml::Thickness(saved_.Left, saved_.Top + space, saved_.Right, saved_.Bottom));
}

// Puts the record into the login list, makes it the active login and sends the logins. Without a
// dispatcher, container, root logins or record it returns and changes nothing; callers get no
// result. With replace_same an older entry of the same login and protocol is removed first.
void StoreAndSendLogin(const Ref<CLoginData>& record, bool replace_same) {
  auto gui = GetCGUIDispatcher();
  Ref<CIMContainer> ims = gui ? gui->GetIMContainer() : nullptr;
  Ref<CRootLogins> logins = ims ? ims->RootLogins() : nullptr;
  if (!logins || !record) return;
  Ref<CLoginDataList> list = logins->Logins();
  if (replace_same) {
    const String protocol = record->GetProtocol();
    for (std::uint32_t i = 0; i < list->Size(); ++i) {
      Ref<CLoginData> old = list->GetAt(i);
      // Both must match: the same login name under another protocol is a different account and
      // stays in the list.
      if (old && old->Login() == record->Login() && old->GetProtocol() == protocol) {
        list->RemoveAt(i);
        // Stops at the first match, so at most one entry goes and the indexes shifted by RemoveAt
        // are not used again.
        break;
      }
    }
  }
  // The order matters: the record is in the list and active before the logins are sent, so what is
  // sent includes both changes.
  list->Append(record);
  logins->SetActiveLogin(record);
  gui->SendLogins(logins);
}

// Hands the failure to the dispatcher as three named values. The code is text: the pages pass the
// name of a web error status after a failed navigation, or "0" when the user leaves before a login
// was stored.
void ReportHttpError(const String& url, const String& code) {
  auto gui = GetCGUIDispatcher();
  if (!gui) return;
  auto report = platform::make<CValueContainer>();
  report->SetValue(String(u"http_error_type"), platform::box(std::int32_t{2}));
  report->SetValue(String(u"http_error_url"), platform::box(url));
  report->SetValue(String(u"http_error_code"), platform::box(code));
  gui->ReportHttpError(report);
}

// The language in a form that can stand in a path or a query, as the pages below use it in both.
// Without a dispatcher it is empty, and the address is then built with nothing in that place.
String AddressLanguage() {
  auto gui = GetCGUIDispatcher();
  if (!gui) return {};
  return String::FromUtf8(XOBRA_PercentEncode(XOBRA_CString(gui->Language().View())));
}

// Lets both message readers refuse a text with a document type or entity declaration before a
// parser sees it. The copy is upper-cased for ASCII letters, so "<!doctype" is found too. It is a
// plain text search: the same words inside a CDATA section also refuse the message.
bool HasDocumentType(const String& text) {
  std::u16string upper(text.View());
  for (auto& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return upper.find(u"<!DOCTYPE") != std::u16string::npos || upper.find(u"<!ENTITY") != std::u16string::npos;
}

namespace {

// The https root ("https://host[:port]/") of a host setting.
String HostRoot(const char16_t* key, const char16_t* fallback) {
  auto uri = platform::make<platform::Uri>(LoginScreenSetting(key, fallback));
  std::u16string root = u"https://";
  root += uri->Host().View();
  if (uri->Port() > 0 && uri->Port() != 443) root += u":" + String::FromUtf8(std::to_string(uri->Port())).Str();
  root += u"/";
  return String(root);
}

// A setting's address without its trailing slashes.
String HostAddress(const char16_t* key, const char16_t* fallback) {
  std::u16string url = LoginScreenSetting(key, fallback).Str();
  while (!url.empty() && url.back() == u'/') url.pop_back();
  return String(url);
}

// Null as soon as one link of the chain is missing; the message handlers then drop the message.
Ref<CRootLogins> GuiLogins() {
  auto gui = GetGUIDispatcher();
  Ref<CIMContainer> ims = gui ? gui->GetIMContainer() : nullptr;
  return ims ? ims->RootLogins() : nullptr;
}

// The text of a child element, entities decoded.
String ChildText(const XMLTag& tag, const char16_t* name) {
  // A missing child and an empty one both give an empty text, so a caller that must tell them
  // apart has to look for the child itself.
  XMLTag* child = tag.FindChildTag(name);
  if (!child) return {};
  return String(std::u16string(child->GetValue().View()));
}

}  // namespace

// Reads the XML result of the web sign-up form: a root "Result" with the children login, password
// and store_password. *out is written just before the return of true, so a refused message leaves
// it untouched.
bool ReadSignUpResult(const String& text, SignUpResult* out) {
  if (text.IsEmpty() || HasDocumentType(text)) return false;
  XMLTag result;
  if (!result.Parse(XOBRA_CString(text.View()))) return false;
  if (std::u16string_view(result.GetName().View()) != u"Result") return false;
  // The element is optional: without it the result counts as a success, but when present its text
  // must be exactly "0".
  if (XMLTag* code = result.FindChildTag(u"error_code")) {
    if (std::u16string_view(code->GetValue().View()) != u"0") return false;
  }
  // Presence is tested here because ChildText cannot show it. An empty password element is
  // therefore accepted, a missing one is not.
  if (!result.FindChildTag(u"login") || !result.FindChildTag(u"password") || !result.FindChildTag(u"store_password")) {
    return false;
  }
  SignUpResult read;
  read.login = ChildText(result, u"login");
  read.password = ChildText(result, u"password");
  // Exactly "1" means yes; another text, such as "true", means the password is not to be saved.
  read.save_password = ChildText(result, u"store_password") == u"1";
  if (read.login.IsEmpty()) return false;  // a row-less stored login would follow
  *out = std::move(read);
  return true;
}

// Reads one XML notice of the e-mail registration: a root "data" with an "action" whose type
// attribute is required, and optional password and email elements. The has_ flags tell an empty
// element from an absent one, which the page needs to decide whether to overwrite a value it
// holds. *out changes only on success.
bool ReadEmailNotice(const String& text, EmailNotice* out) {
  if (text.IsEmpty() || HasDocumentType(text)) return false;
  namespace dom = platform::data;
  EmailNotice read;
  try {
    auto document = platform::make<dom::XmlDocument>();
    document->LoadXml(text);
    Ref<dom::XmlElement> data = document->DocumentElement();
    if (!data || data->TagName() != u"data") return false;
    auto action = platform::as<dom::XmlElement>(data->SelectSingleNode(u"action"));
    // The attribute node is tested, not its text, so an empty type is read successfully and simply
    // matches no action in OnScriptNotify.
    if (!action || !action->GetAttributeNode(u"type")) return false;
    read.type = action->GetAttribute(u"type");
    if (auto password = data->SelectSingleNode(u"password")) {
      read.password = password->InnerText();
      read.has_password = true;
    }
    if (auto email = data->SelectSingleNode(u"email")) {
      read.email = email->InnerText();
      read.has_email = true;
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory is passed on to the caller instead of being taken for a malformed
    // message.
    throw;
  } catch (const platform::Exception&) {
    // Text that cannot be parsed is refused like a notice of the wrong shape.
    return false;
  }
  *out = std::move(read);
  return true;
}

}  // namespace web_sign_in

// ---- shared page parts ------------------------------------------------------

template <class Derived>
void WebSignInPageBase<Derived>::HideProgressBar() {
  if (!m_mpProgress) return;
  m_mpProgress->Value(100);
  m_mpProgress->IsEnabled(false);
  m_mpProgress->Visibility(xaml::Visibility::Collapsed);
}

template <class Derived>
void WebSignInPageBase<Derived>::ShowProgressBar() {
  if (!m_mpProgress) return;
  m_mpProgress->IsEnabled(true);
  m_mpProgress->Visibility(xaml::Visibility::Visible);
}

// Swaps the web view for the error object; the progress bar goes as well, since no LoadCompleted
// may follow to hide it.
template <class Derived>
void WebSignInPageBase<Derived>::ShowLoadError(const Ref<controls::WebView>& view) {
  HideProgressBar();
  login_screen::SetShown(view, false);
  login_screen::SetShown(m_mpErrorObject, true);
}

template <class Derived>
void WebSignInPageBase<Derived>::FollowViewState() {
  // The downcast holds because each page passes itself as Derived to this base.
  login_screen::FollowViewState(Ref<Derived>(static_cast<Derived*>(this)));
}

// Subscribes the page to the keyboard event. Without a notification manager nothing happens, and
// the page works without the margin shift.
template <class Derived>
void WebSignInPageBase<Derived>::SubscribeKeyboard() {
  auto hub = GetGUINotificationManager();
  if (!hub) return;
  // Drops an earlier subscription first. There is one token, so a second add without this would
  // leave a handler that could no longer be removed, and the margin would be shifted twice.
  UnsubscribeKeyboard();
  // Added weakly, so the subscription does not keep the page alive. "template" is needed because
  // the type of the event depends on the template parameter here.
  m_keyboardToken = hub->KeyboardShowed.template add_weak<Derived>(
      Ref<Derived>(static_cast<Derived*>(this)),
      [](const Ref<Derived>& page, Ref<platform::Object> sender, Ref<CKeyboardShowedArgs> e) {
        page->OnKeyboardShowed(sender, e);
      });
  keyboard_subscribed_ = true;
}

template <class Derived>
void WebSignInPageBase<Derived>::UnsubscribeKeyboard() {
  // Makes repeated calls harmless and keeps a token that was never filled from being passed to
  // remove.
  if (!keyboard_subscribed_) return;
  keyboard_subscribed_ = false;
  if (auto hub = GetGUINotificationManager()) hub->KeyboardShowed.remove(m_keyboardToken);
}

namespace {

// A shared part as a part of the page (for the view's binding table).
template <class D, class T>
platform::Ref<T> D::*Own(platform::Ref<T> WebSignInPageBase<D>::*part) {
  // &Page::m_mpProgress has the type of a member of the base, since the base declares it. The cast
  // turns it into a member of the page, the type that fits the page's own descriptor; D is named
  // by the caller and T is deduced.
  return static_cast<platform::Ref<T> D::*>(part);
}

}  // namespace

// ---- ExternalLoginPage ------------------------------------------------------

const XamlViewDescriptor<ExternalLoginPage>& ExternalLoginPage::Descriptor() {
  // Built once, on the first call, and shared by all instances of the page.
  static const auto descriptor = [] {
    XamlViewDescriptor<ExternalLoginPage> d;
    d.uri = u"ms-appx:///Pages/Registration/ExternalLogin/ExternalLoginPage.xaml";
    d.Bind(u"m_mpWebFrame", &ExternalLoginPage::m_mpWebFrame);
    // Parts declared in the shared base go through Own; the frame and the web view are the page's
    // own fields and bind directly.
    d.Bind(u"m_mpProgress", Own<ExternalLoginPage>(&ExternalLoginPage::m_mpProgress));
    d.Bind(u"m_mpWebView", &ExternalLoginPage::m_mpWebView);
    d.Bind(u"m_mpErrorObject", Own<ExternalLoginPage>(&ExternalLoginPage::m_mpErrorObject));
    d.Bind(u"BackButton", Own<ExternalLoginPage>(&ExternalLoginPage::BackButton));
    d.Wire(1, &controls::WebView::NavigationFailed, &ExternalLoginPage::OnNavigationFailed);
    d.Wire(1, &controls::WebView::LoadCompleted, &ExternalLoginPage::OnLoadCompleted);
    d.Wire(1, &controls::WebView::ScriptNotify, &ExternalLoginPage::OnScriptNotify);
    d.Wire(2, &controls::ButtonBase::Click, &ExternalLoginPage::OnBackClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Calls Descriptor while the program starts, so the view is registered for lint even if no page is
// ever created. The comparison merely gives the variable a value.
[[maybe_unused]] static const bool kExternalLoginPageViewRegistered = (&ExternalLoginPage::Descriptor() != nullptr);

ExternalLoginPage::ExternalLoginPage() {
  InitializeComponent();
  FollowViewState();
  m_signInDone = false;
}

// Expects the IExternalLogin provider as the navigation parameter. It supplies both the start
// address and the addresses whose scripts may send messages.
void ExternalLoginPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>& e) {
  // Reset here as well as in the constructor, so that an instance navigated to again starts as not
  // signed in.
  m_signInDone = false;
  // Anything refused here (no provider, an address the view refuses) ends
  // the set-up silently.
  try {
    Ref<IExternalLogin> provider = e ? platform::as<IExternalLogin>(e->Parameter()) : nullptr;
    if (!provider) return;
    // Kept before the view is used, because the failure and leave reports name this address.
    m_startUrl = provider->StartUrl();
    if (m_mpWebView) {
      m_mpWebView->Navigate(m_startUrl);
      auto& allowed = m_mpWebView->AllowedScriptNotifyUris();
      allowed.clear();
      auto uris = provider->ScriptNotifyUris();
      // A null list from the provider leaves the allowed addresses empty, as they were cleared
      // just before.
      for (std::uint32_t i = 0; uris && i < uris->Size(); ++i) allowed.push_back(uris->GetAt(i)->AbsoluteUri());
    }
    SubscribeKeyboard();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const platform::Exception&) {
  }
}

// Covers each way of leaving, be it Back, a "Cancel" message or a change of view: if no login was
// stored by then, the start address is reported with code "0".
void ExternalLoginPage::OnNavigatedFrom(const Ref<xaml::navigation::NavigationEventArgs>&) {
  UnsubscribeKeyboard();
  if (!m_signInDone) web_sign_in::ReportHttpError(m_startUrl, u"0");
}

void ExternalLoginPage::OnKeyboardShowed(const Sender&, const Ref<CKeyboardShowedArgs>& e) {
  keyboard_margin_.Apply(*this, m_mpWebFrame, e);
}

void ExternalLoginPage::OnLoadCompleted(Sender, Ref<xaml::navigation::NavigationEventArgs>) { HideProgressBar(); }

// A failed load can lead to two reports: this one with the status name, and one with "0" when the
// page is left without a login.
void ExternalLoginPage::OnNavigationFailed(Sender, Ref<controls::WebViewNavigationFailedEventArgs> e) {
  ShowLoadError(m_mpWebView);
  web_sign_in::ReportHttpError(
      m_startUrl, controls::WebErrorStatusName(e ? e->WebErrorStatus() : controls::WebErrorStatus::Unknown));
}

// Handles the JSON messages of the provider's web page. Text that is not a JSON object is ignored,
// and so is an action string that matches none of the four below.
void ExternalLoginPage::OnScriptNotify(Sender, Ref<controls::NotifyEventArgs> e) {
  if (!e || e->Value().IsEmpty()) return;
  Ref<platform::data::JsonObject> message;
  if (!platform::data::JsonObject::TryParse(e->Value(), &message) || !message) return;
  // The default stands when "Action" is absent or not a string, so a bare sign-in result is
  // handled like one marked "SignIn": {"Action":5} also ends up in SignIn.
  String action = u"SignIn";
  if (message->HasKey(u"Action")) {
    Ref<platform::data::JsonValue> value = message->GetNamedValue(u"Action");
    if (value && value->ValueType() == platform::data::JsonValueType::String) action = value->GetString();
  }
  if (action == u"Cancel") {
    login_screen::GoBackWhenPossible();
  } else if (action == u"SignInStart") {
    ShowProgressBar();
  } else if (action == u"SignInFinish") {
    HideProgressBar();
  } else if (action == u"SignIn") {
    SignIn(message);
  }
}

// Builds a login record from the message itself, which ReadFederatedResult reads. If a step fails
// the method returns before the record is stored, the page stays as it is, and a later message can
// try again.
void ExternalLoginPage::SignIn(const Ref<platform::data::JsonObject>& result) {
  Ref<CRootLogins> logins = web_sign_in::GuiLogins();
  if (!logins) return;
  Ref<CLoginData> record = logins->CreateVelkinLoginData();
  if (!record) return;
  record->SavePassword(true);
  if (!record->ReadFederatedResult(result)) return;
  // A row-less stored login would follow from an empty login.
  if (record->Login().IsEmpty()) return;
  web_sign_in::StoreAndSendLogin(record, true);
  // Keeps OnNavigatedFrom from reporting this visit as given up.
  m_signInDone = true;
}

void ExternalLoginPage::OnBackClick(Sender, Ref<xaml::RoutedEventArgs>) { login_screen::GoBackWhenPossible(); }

void ExternalLoginPage::OnViewStateChanged(const Sender&, const Ref<VisualStateParams>&) {
  login_screen::GoBackWhenSnapped(this);
}

// ---- VelkinRegistrationPage -------------------------------------------------

const XamlViewDescriptor<VelkinRegistrationPage>& VelkinRegistrationPage::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<VelkinRegistrationPage> d;
    d.uri = u"ms-appx:///Pages/Registration/VelkinRegistration/VelkinRegistrationPage.xaml";
    d.Bind(u"m_mpWebFrame", &VelkinRegistrationPage::m_mpWebFrame);
    d.Bind(u"m_mpProgress", Own<VelkinRegistrationPage>(&VelkinRegistrationPage::m_mpProgress));
    d.Bind(u"m_mpWebView", &VelkinRegistrationPage::m_mpWebView);
    d.Bind(u"m_mpErrorObject", Own<VelkinRegistrationPage>(&VelkinRegistrationPage::m_mpErrorObject));
    d.Bind(u"BackButton", Own<VelkinRegistrationPage>(&VelkinRegistrationPage::BackButton));
    d.Wire(1, &controls::WebView::NavigationFailed, &VelkinRegistrationPage::OnNavigationFailed);
    d.Wire(1, &controls::WebView::LoadCompleted, &VelkinRegistrationPage::OnLoadCompleted);
    d.Wire(1, &controls::WebView::ScriptNotify, &VelkinRegistrationPage::OnScriptNotify);
    d.Wire(2, &controls::ButtonBase::Click, &VelkinRegistrationPage::OnBackClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

[[maybe_unused]] static const bool kVelkinRegistrationPageViewRegistered =
    (&VelkinRegistrationPage::Descriptor() != nullptr);

VelkinRegistrationPage::VelkinRegistrationPage() {
  InitializeComponent();
  FollowViewState();
  signup_url_ = String(web_sign_in::HostAddress(kVelkinWebSignUpUrlSetting, kVelkinWebSignUpUrlDefault).Str() +
                       u"/cgi-bin/signup?winvelkin&lang=" + web_sign_in::AddressLanguage().Str());
}

void VelkinRegistrationPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>&) {
  if (m_mpWebView) {
    m_mpWebView->Navigate(signup_url_);
    auto& allowed = m_mpWebView->AllowedScriptNotifyUris();
    allowed.clear();
    // The address allowed to send the result has its own setting, separate from the one of the
    // form, so the two can be on different hosts.
    allowed.push_back(web_sign_in::HostRoot(kVelkinSignUpResultHostSetting, kVelkinSignUpResultHostDefault));
  }
  SubscribeKeyboard();
}

// The keyboard subscription made in OnNavigatedTo ends here, while the page is still being left.
void VelkinRegistrationPage::OnNavigatingFrom(const Ref<xaml::navigation::NavigatingCancelEventArgs>&) {
  UnsubscribeKeyboard();
}

void VelkinRegistrationPage::OnKeyboardShowed(const Sender&, const Ref<CKeyboardShowedArgs>& e) {
  keyboard_margin_.Apply(*this, m_mpWebFrame, e);
}

void VelkinRegistrationPage::OnLoadCompleted(Sender, Ref<xaml::navigation::NavigationEventArgs>) { HideProgress(); }

// Just shows the error; unlike the other two pages, this one sends no report.
void VelkinRegistrationPage::OnNavigationFailed(Sender, Ref<controls::WebViewNavigationFailedEventArgs>) {
  ShowLoadError(m_mpWebView);
}

// Takes the finished sign-up from the web page. A message that ReadSignUpResult refuses is ignored
// without notice, so the form stays usable after an error result.
void VelkinRegistrationPage::OnScriptNotify(Sender, Ref<controls::NotifyEventArgs> e) {
  web_sign_in::SignUpResult result;
  if (!e || !web_sign_in::ReadSignUpResult(e->Value(), &result)) return;
  Ref<CRootLogins> logins = web_sign_in::GuiLogins();
  if (!logins) return;
  Ref<CLoginData> record = logins->CreateLoginData(u"velkin");
  if (!record) return;
  // The user's choice in the form decides here, while the other two pages pass true.
  record->SavePassword(result.save_password);
  record->Login(result.login);
  record->Password(result.password);
  // Replacing means that a result sent twice leaves one entry for the login, not two.
  web_sign_in::StoreAndSendLogin(record, true);
}

void VelkinRegistrationPage::OnBackClick(Sender, Ref<xaml::RoutedEventArgs>) { login_screen::GoBackWhenPossible(); }

void VelkinRegistrationPage::OnViewStateChanged(const Sender&, const Ref<VisualStateParams>&) {
  login_screen::GoBackWhenSnapped(this);
}

// ---- TazuEmailRegistrationPage ----------------------------------------------

const XamlViewDescriptor<TazuEmailRegistrationPage>& TazuEmailRegistrationPage::Descriptor() {
  // Binds four parts more than the other two tables, the view states. OnViewStateChanged does not
  // use these fields: it switches states by name.
  static const auto descriptor = [] {
    XamlViewDescriptor<TazuEmailRegistrationPage> d;
    d.uri = u"ms-appx:///./Pages/Registration/TazuEmailRegistration/TazuEmailRegistrationPage.xaml";
    d.Bind(u"m_mpProgress", Own<TazuEmailRegistrationPage>(&TazuEmailRegistrationPage::m_mpProgress));
    d.Bind(u"mpRegBrowserBorder", &TazuEmailRegistrationPage::mpRegBrowserBorder);
    d.Bind(u"m_mpTazuRegBrowser", &TazuEmailRegistrationPage::m_mpTazuRegBrowser);
    d.Bind(u"m_mpErrorObject", Own<TazuEmailRegistrationPage>(&TazuEmailRegistrationPage::m_mpErrorObject));
    d.Bind(u"BackButton", Own<TazuEmailRegistrationPage>(&TazuEmailRegistrationPage::BackButton));
    d.Bind(u"FullScreenLandscape", &TazuEmailRegistrationPage::FullScreenLandscape);
    d.Bind(u"Filled", &TazuEmailRegistrationPage::Filled);
    d.Bind(u"FullScreenPortrait", &TazuEmailRegistrationPage::FullScreenPortrait);
    d.Bind(u"Snapped", &TazuEmailRegistrationPage::Snapped);
    d.Wire(1, &controls::WebView::NavigationFailed, &TazuEmailRegistrationPage::OnNavigationFailed);
    d.Wire(1, &controls::WebView::LoadCompleted, &TazuEmailRegistrationPage::OnLoadCompleted);
    d.Wire(1, &controls::WebView::ScriptNotify, &TazuEmailRegistrationPage::OnScriptNotify);
    d.Wire(2, &controls::ButtonBase::Click, &TazuEmailRegistrationPage::OnBackClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

[[maybe_unused]] static const bool kTazuEmailRegistrationPageViewRegistered =
    (&TazuEmailRegistrationPage::Descriptor() != nullptr);

TazuEmailRegistrationPage::TazuEmailRegistrationPage() {
  InitializeComponent();
  FollowViewState();
  m_signUpDone = false;
}

void TazuEmailRegistrationPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>&) {
  std::u16string url = web_sign_in::HostAddress(QaroSettingsKeys::kWebUrl, QaroSettingsKeys::kWebUrlDefault).Str();
  url += u"/join/metro/";
  url += web_sign_in::AddressLanguage().View();
  url += u"?version2&clientVersion=801&rnd=";
  url += String::FromUtf8(std::to_string(ExternalLoginProvider::Draw())).View();
  m_startUrl = String(url);
  try {
    if (m_mpTazuRegBrowser) {
      // Filled before Navigate, so the list is already in place when the new page's script sends
      // its first message. It holds the start address itself and the root of a second host.
      auto& allowed = m_mpTazuRegBrowser->AllowedScriptNotifyUris();
      allowed.clear();
      allowed.push_back(m_startUrl);
      allowed.push_back(web_sign_in::HostRoot(kExternalLoginSecondHostSetting, kExternalLoginSecondHostDefault));
      m_mpTazuRegBrowser->Navigate(m_startUrl);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const platform::Exception&) {
    // A refused address is shown to the user here, whereas ExternalLoginPage ends its set-up
    // silently.
    ShowLoadError(m_mpTazuRegBrowser);
  }
  // Outside the try block, so the keyboard is followed even when the view could not be started.
  SubscribeKeyboard();
}

void TazuEmailRegistrationPage::OnKeyboardShowed(const Sender&, const Ref<CKeyboardShowedArgs>& e) {
  keyboard_margin_.Apply(*this, mpRegBrowserBorder, e);
}

void TazuEmailRegistrationPage::OnLoadCompleted(Sender, Ref<xaml::navigation::NavigationEventArgs>) {
  HideProgressBar();
}

// m_signUpDone stays as it was, so going back after a failed load without a login sends a second
// report, with code "0".
void TazuEmailRegistrationPage::OnNavigationFailed(Sender, Ref<controls::WebViewNavigationFailedEventArgs> e) {
  ShowLoadError(m_mpTazuRegBrowser);
  web_sign_in::ReportHttpError(
      m_startUrl, controls::WebErrorStatusName(e ? e->WebErrorStatus() : controls::WebErrorStatus::Unknown));
}

// The web page talks in steps: "save" hands over the e-mail, the password or both and may come
// several times, "login" signs in with what was gathered, and "goback" leaves. The values live in
// the page's fields between the messages.
void TazuEmailRegistrationPage::OnScriptNotify(Sender, Ref<controls::NotifyEventArgs> e) {
  web_sign_in::EmailNotice notice;
  if (!e || !web_sign_in::ReadEmailNotice(e->Value(), &notice)) return;
  if (notice.type == u"save") {
    // A value that is absent keeps its previous content.
    if (notice.has_password) {
      m_password = notice.password;
      has_password_ = true;
    }
    if (notice.has_email) {
      m_email = notice.email;
      has_email_ = true;
    }
  } else if (notice.type == u"login") {
    Login();
  } else if (notice.type == u"goback") {
    // The handler uses neither argument, so nulls do; the notice thus gets the same report as the
    // button.
    OnBackClick(nullptr, nullptr);
  }
}

// Signs in with the saved values. The e-mail must not be empty, but the password just has to have
// been sent: an empty one is passed on as it is.
void TazuEmailRegistrationPage::Login() {
  // Nothing to sign in with before a "save" gave both values.
  if (!has_email_ || !has_password_ || m_email.IsEmpty()) return;
  Ref<CRootLogins> logins = web_sign_in::GuiLogins();
  if (!logins) return;
  Ref<CLoginData> record = logins->CreateVelkinLoginData();
  if (!record) return;
  record->SavePassword(true);
  record->Login(m_email);
  record->FromRegistration(true);
  record->Password(m_password);
  // A second "login" replaces the first record instead of adding another.
  web_sign_in::StoreAndSendLogin(record, true);
  // From here on going back sends no report.
  m_signUpDone = true;
}

// Reports before navigating, if no login was stored. ExternalLoginPage does this in
// OnNavigatedFrom instead, so here a departure that does not pass through this method is not
// reported.
void TazuEmailRegistrationPage::OnBackClick(Sender, Ref<xaml::RoutedEventArgs>) {
  if (!m_signUpDone) web_sign_in::ReportHttpError(m_startUrl, u"0");
  login_screen::GoBackWhenPossible();
}

// Outside the snapped view the page stays and takes on the visual state named by ActivePages,
// without transitions (the false argument). Without ActivePages the state is left alone.
void TazuEmailRegistrationPage::OnViewStateChanged(const Sender&, const Ref<VisualStateParams>&) {
  if (!login_screen::IsSnappedView()) {
    if (Ref<ActivePages> pages = login_screen::Pages()) {
      xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(this), pages->CurrentViewStateName(), false);
    }
    return;
  }
  login_screen::GoBackWhenSnapped(this);
}


}  // namespace GUI
