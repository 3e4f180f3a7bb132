/*
 * Connects the settings pages' layouts to the live settings object. A binding calls a page's
 * getter or setter, which fetches the settings anew through Read, Write or Proxy and passes the
 * value straight through, so two pages can't hold different copies. Each page also has a
 * descriptor, built once, that ties the layout's named parts and events to the page's members; the
 * constructors load the view first and touch those parts afterwards. CreateSettingsPage turns a
 * charm command's id into a new page, and the constants at the end register types and views during
 * static initialization.
 */
#include "GUI/settings/settings_pages.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/settings_page_av.h"
#include "GUI/files/settings_page_file_transfer.h"
#include "GUI/settings/bug_report.h"
#include "GUI/settings/proxy_settings.h"
#include "GUI/settings/settings.h"
#include "GUI/settings/settings_types.h"
#include "GUI/xaml/xaml_type_info.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace controls = platform::xaml::controls;

namespace {

using PointerArgs = Ref<platform::xaml::input::PointerRoutedEventArgs>;

// A setting of CSettings read with a default when there is no settings
// object, and written only when there is one.
template <class T, class Getter>
T Read(Getter getter, T fallback) {
  // Fetched once, so the test and the getter work on the same object. T is deduced from the
  // fallback, so the getter's result is converted to that type: false makes the result a bool, 2
  // an int.
  auto settings = CurrentSettings();
  return settings ? getter(*settings) : fallback;
}
template <class Setter>
void Write(Setter setter) {
  // Without a settings object the setter isn't run and the caller isn't told: the value is
  // dropped, not kept for later.
  if (auto settings = CurrentSettings()) setter(*settings);
}

// Null when there is no settings object, so the callers below test the result before they use it.
Ref<GUI::ProxySettings> Proxy() {
  auto settings = CurrentSettings();
  return settings ? settings->ProxySettings() : nullptr;
}

// The geo choices in the order of their eGeoViewArea values.
constexpr const char16_t* kGeoItems[] = {u"Geo_view_area_all", u"Geo_view_area_authorized", u"Geo_view_area_custom",
                                         u"Geo_view_area_none"};

}  // namespace

// ---- general ----

const XamlViewDescriptor<SettingsPageGeneral>& SettingsPageGeneral::Descriptor() {
  // A function-local static is built at the first call, whichever caller comes first. That matters
  // because the constants at the end of the file call this during static initialization, and it
  // also means that the lint entry is registered once, not once per page.
  static const auto descriptor = [] {
    XamlViewDescriptor<SettingsPageGeneral> d;
    d.uri = u"ms-appx:///./Controls/Settings/SettingsPageGeneral.xaml";
    d.Bind(u"mpSounds", &SettingsPageGeneral::mpSounds);
    d.Bind(u"mpEmailNotofication", &SettingsPageGeneral::mpEmailNotofication);
    d.Bind(u"BackButton", &SettingsPageGeneral::BackButton);
    d.Wire(1, &controls::ButtonBase::Click, &SettingsPageGeneral::OnBackButtonClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

SettingsPageGeneral::SettingsPageGeneral() {
  // Has to run before the parts are used, since loading the view is what fills the members bound
  // in the descriptor.
  InitializeComponent();
  // The e-mail switch is always shown, whatever the layout says.
  if (mpEmailNotofication) mpEmailNotofication->Visibility(platform::xaml::Visibility::Visible);
}

// The fallback in these getters counts only when there is no settings object; it doesn't replace a
// stored value. This switch then reads as off, the page's other switches as on.
bool SettingsPageGeneral::ShowOnlineOnly() const { return Read([](CSettings& s) { return s.OnlineOnly(); }, false); }
void SettingsPageGeneral::ShowOnlineOnly(bool v) { Write([v](CSettings& s) { s.OnlineOnly(v); }); }
bool SettingsPageGeneral::EnableSounds() const { return Read([](CSettings& s) { return s.EnableSounds(); }, true); }
void SettingsPageGeneral::EnableSounds(bool v) { Write([v](CSettings& s) { s.EnableSounds(v); }); }
// The spelling of the name is part of the binding: the type table registers the member under the
// same string, so a rename has to cover the table and the layout too.
bool SettingsPageGeneral::EnableEmailNotofication() const {
  return Read([](CSettings& s) { return s.EnableEmailNotifications(); }, true);
}
void SettingsPageGeneral::EnableEmailNotofication(bool v) { Write([v](CSettings& s) { s.EnableEmailNotifications(v); }); }
bool SettingsPageGeneral::ShowAvatars() const { return Read([](CSettings& s) { return s.ShowAvatars(); }, true); }
void SettingsPageGeneral::ShowAvatars(bool v) { Write([v](CSettings& s) { s.ShowAvatars(v); }); }
bool SettingsPageGeneral::ShowLogins() const { return Read([](CSettings& s) { return s.ShowLogins(); }, true); }
void SettingsPageGeneral::ShowLogins(bool v) { Write([v](CSettings& s) { s.ShowLogins(v); }); }
bool SettingsPageGeneral::ShowGroups() const { return Read([](CSettings& s) { return s.ShowInGroups(); }, true); }
void SettingsPageGeneral::ShowGroups(bool v) { Write([v](CSettings& s) { s.ShowInGroups(v); }); }
// The stored number is reduced to on or off: an away time of 5 reads as true, 0 as false.
bool SettingsPageGeneral::DoAway() const { return Read([](CSettings& s) { return s.AwayTime() > 0; }, true); }
void SettingsPageGeneral::DoAway(bool) {}

// Without a settings object the 2 makes ByEnter true and the other three choices false. A stored
// number outside 1..4 leaves all four false.
std::int32_t SettingsPageGeneral::SendBy() const { return Read([](CSettings& s) { return s.SendMessageBy(); }, 2); }
// Changing the choice from ByEnter to ByCtrlS can bring two writes, ByEnter(false) and
// ByCtrlS(true). Only the second stores anything, so the setting ends at 4 in whichever order they
// arrive.
void SettingsPageGeneral::SetSendBy(bool selected, std::int32_t value) {
  if (selected) Write([value](CSettings& s) { s.SendMessageBy(value); });
}

// Leaving the page needs no save step, because the setters above store their value as soon as a
// binding writes it.
void SettingsPageGeneral::OnBackButtonClick(Ref<platform::Object>, SettingsRoutedHandlerArgs) { ShowSettingsPaneAgain(); }

// ---- privacy ----

const XamlViewDescriptor<SettingsPagePrivacy>& SettingsPagePrivacy::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<SettingsPagePrivacy> d;
    d.uri = u"ms-appx:///./Controls/Settings/SettingsPagePrivacy.xaml";
    d.Bind(u"mpGeoViewArea", &SettingsPagePrivacy::mpGeoViewArea);
    d.Bind(u"BackButton", &SettingsPagePrivacy::BackButton);
    d.Wire(1, &controls::ButtonBase::Click, &SettingsPagePrivacy::OnBackButtonClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

SettingsPagePrivacy::SettingsPagePrivacy() {
  InitializeComponent();
  if (mpGeoViewArea) {
    // An item's position becomes the stored number, so the texts must be added in the array's
    // order: the third one, index 2, stands for the custom area.
    for (const char16_t* key : kGeoItems) mpGeoViewArea->Items()->Append(platform::box(LoadResourceString(key)));
    // The selection follows the page's choice both ways, bound once the
    // choices exist (bound earlier, it would find no item to select).
    auto binding = platform::make<platform::xaml::data::Binding>();
    // The source is found by element name, so the layout has to give the name Page to the element
    // that offers GeoViewArea.
    binding->Path(String(u"GeoViewArea"));
    binding->ElementName(String(u"Page"));
    binding->Mode(platform::xaml::data::BindingMode::TwoWay);
    // Attached last, because a Binding can't be changed once it is in use. With 2 stored, the
    // combo then shows its third item.
    mpGeoViewArea->SetBinding(controls::Selector::SelectedIndexProperty(), binding);
  }
}

bool SettingsPagePrivacy::TypingNotify() const { return Read([](CSettings& s) { return s.TypingNotify(); }, true); }
void SettingsPagePrivacy::TypingNotify(bool v) { Write([v](CSettings& s) { s.TypingNotify(v); }); }
bool SettingsPagePrivacy::ShowVersion() const { return Read([](CSettings& s) { return s.ShowVersion(); }, true); }
void SettingsPagePrivacy::ShowVersion(bool v) { Write([v](CSettings& s) { s.ShowVersion(v); }); }
bool SettingsPagePrivacy::SearchByWebCamera() const {
  return Read([](CSettings& s) { return s.SearchByWebCamera(); }, true);
}
void SettingsPagePrivacy::SearchByWebCamera(bool v) { Write([v](CSettings& s) { s.SearchByWebCamera(v); }); }
std::int32_t SettingsPagePrivacy::GeoViewArea() const {
  return Read([](CSettings& s) { return static_cast<std::int32_t>(s.GeoViewArea()); }, 0);
}
void SettingsPagePrivacy::GeoViewArea(std::int32_t v) {
  // The upper limit follows the length of kGeoItems, now 4, so a choice added there is accepted
  // without a change here. Both -1 and 4 leave the stored area as it was, and the test stands
  // before the cast so that only listed choices become an eGeoViewArea.
  if (v < 0 || v >= static_cast<std::int32_t>(std::size(kGeoItems))) return;
  Write([v](CSettings& s) { s.GeoViewArea(static_cast<eGeoViewArea>(v)); });
}

void SettingsPagePrivacy::OnBackButtonClick(Ref<platform::Object>, SettingsRoutedHandlerArgs) { ShowSettingsPaneAgain(); }

// ---- lists ----

const XamlViewDescriptor<SettingsPageLists>& SettingsPageLists::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<SettingsPageLists> d;
    d.uri = u"ms-appx:///./Controls/Settings/SettingsPageLists.xaml";
    d.Bind(u"BackButton", &SettingsPageLists::BackButton);
    d.Wire(1, &controls::ButtonBase::Click, &SettingsPageLists::OnBackButtonClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

void SettingsPageLists::OnBackButtonClick(Ref<platform::Object>, SettingsRoutedHandlerArgs) { ShowSettingsPaneAgain(); }

// ---- about ----

const XamlViewDescriptor<SettingsPageAbout>& SettingsPageAbout::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<SettingsPageAbout> d;
    d.uri = u"ms-appx:///Controls/Settings/SettingsPageAbout.xaml";
    d.Bind(u"mpProgramTitle", &SettingsPageAbout::mpProgramTitle);
    d.Bind(u"mpVersion", &SettingsPageAbout::mpVersion);
    d.Bind(u"mpPrivacyLink", &SettingsPageAbout::mpPrivacyLink);
    d.Bind(u"mpSupportLink", &SettingsPageAbout::mpSupportLink);
    d.Bind(u"mpCopyright", &SettingsPageAbout::mpCopyright);
    d.Bind(u"mpCopyright_2", &SettingsPageAbout::mpCopyright_2);
    d.Bind(u"mpCopyright_3", &SettingsPageAbout::mpCopyright_3);
    d.Bind(u"BackButton", &SettingsPageAbout::BackButton);
    // The two links share one pair of pointer handlers. The back button is therefore id 3 on this
    // page, not 1 as on the others.
    for (std::int32_t id : {1, 2}) {
      d.Wire(id, &platform::xaml::UIElement::PointerEntered, &SettingsPageAbout::OnLinkPointerEntered);
      d.Wire(id, &platform::xaml::UIElement::PointerExited, &SettingsPageAbout::OnLinkPointerExited);
    }
    d.Wire(3, &controls::ButtonBase::Click, &SettingsPageAbout::OnBackButtonClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

SettingsPageAbout::SettingsPageAbout() {
  InitializeComponent();
  String language;
  // The cast gives null for a missing dispatcher as well as for one of another class; the language
  // then stays empty and the links are built without it.
  if (auto* gui = dynamic_cast<CGUIDispatcher*>(GetGUIDispatcher().get())) language = gui->Language();
  // The language is joined on with nothing between, so the address has to end exactly where the
  // language belongs.
  if (mpPrivacyLink) mpPrivacyLink->NavigateUri(PrivacyPolicyUrl() + language);
  if (mpSupportLink) mpSupportLink->NavigateUri(SupportPageUrl() + language);
  if (mpVersion) {
    auto settings = CurrentSettings();
    // Extends the text that the layout supplied: a label "Version" and a program version "1.2"
    // give "Version 1.2". Running this twice on one page would append the version twice.
    mpVersion->Text(mpVersion->Text() + String(u" ") + (settings ? settings->ProgramVersion() : String()));
  }
  if (mpProgramTitle) mpProgramTitle->Text(LoadResourceString(u"SettingsAbout_ProgramTitle_Velkin"));
  if (mpCopyright) mpCopyright->Text(LoadResourceString(u"SettingsAbout_Copyright_Velkin"));
}

// Entering and leaving work as a pair: the arrow comes back only through the exit handler, so both
// must stay wired to the same ids.
void SettingsPageAbout::OnLinkPointerEntered(Ref<platform::Object>, PointerArgs) { SetHandCursor(); }
void SettingsPageAbout::OnLinkPointerExited(Ref<platform::Object>, PointerArgs) { SetArrowCursor(); }
void SettingsPageAbout::OnBackButtonClick(Ref<platform::Object>, SettingsRoutedHandlerArgs) { ShowSettingsPaneAgain(); }

// ---- connectivity ----

const XamlViewDescriptor<SettingsPageConnectivity>& SettingsPageConnectivity::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<SettingsPageConnectivity> d;
    d.uri = u"ms-appx:///Controls/Settings/SettingsPageConnectivity.xaml";
    d.Bind(u"mpAuth", &SettingsPageConnectivity::mpAuth);
    d.Bind(u"mpPassword", &SettingsPageConnectivity::mpPassword);
    d.Bind(u"mpUser", &SettingsPageConnectivity::mpUser);
    d.Bind(u"mpPort", &SettingsPageConnectivity::mpPort);
    d.Bind(u"mpServer", &SettingsPageConnectivity::mpServer);
    d.Bind(u"BackButton", &SettingsPageConnectivity::BackButton);
    // Through the virtual member: a derived page may replace it.
    d.Wire(1, &controls::ButtonBase::Click, &SettingsPageConnectivity::OnBackButtonClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

SettingsPageConnectivity::SettingsPageConnectivity() { InitializeComponent(); }

void SettingsPageConnectivity::OnBackButtonClick(Ref<platform::Object>, SettingsRoutedHandlerArgs) {
  ShowSettingsPaneAgain();
}

// Without proxy settings the type reads as 0, direct, which also turns the server, authentication
// and user fields off. A stored number that matches none of the four choices, such as 2, selects
// no radio button but still counts as a proxy for IsServerEnabled.
std::int32_t SettingsPageConnectivity::Type() const {
  auto proxy = Proxy();
  return proxy ? proxy->ProxyType() : 0;
}

void SettingsPageConnectivity::SetType(bool selected, std::int32_t type) {
  // The button being cleared stops here, so a change of type stores once and notifies once.
  if (!selected) return;
  if (auto proxy = Proxy()) proxy->ProxyType(type);
  // Raised after the store, because listeners read the enable members again and must find the new
  // type. After type 4 they get server on, authentication off and user off; after type 5 server
  // and authentication are on, and user follows IsAuth.
  RaiseEnableNotifications();
}

bool SettingsPageConnectivity::IsAuth() const {
  auto proxy = Proxy();
  return proxy && proxy->ProxyAuth();
}

void SettingsPageConnectivity::IsAuth(bool value) {
  if (auto proxy = Proxy()) proxy->ProxyAuth(value);
  // Only IsUserEnabled depends on this flag; the other two are announced as well, with unchanged
  // values, because the helper raises all three.
  RaiseEnableNotifications();
}

void SettingsPageConnectivity::RaiseEnableNotifications() {
  // The class has several bases, so the cast settles which of them is handed to listeners as the
  // sender.
  const Ref<platform::Object> self(static_cast<platform::xaml::controls::UserControl*>(this));
  // These three are computed from Type and IsAuth and have no setter that could announce a change.
  // The strings must match the names in the type table, or the bound controls would keep their old
  // state.
  for (const char16_t* name : {u"IsServerEnabled", u"IsAuthEnabled", u"IsUserEnabled"}) RaisePropertyChanged(self, name);
}

String SettingsPageConnectivity::Server() const {
  auto proxy = Proxy();
  return proxy ? proxy->ProxyServer() : String();
}
void SettingsPageConnectivity::Server(String value) {
  auto proxy = Proxy();
  // A box that loses focus with its old text stops at the comparison, and ProxySettings isn't
  // written. Nothing is raised after a change, since no enable member depends on this text.
  if (proxy && proxy->ProxyServer() != value) proxy->ProxyServer(value);
}

String SettingsPageConnectivity::User() const {
  auto proxy = Proxy();
  return proxy ? proxy->ProxyUser() : String();
}
void SettingsPageConnectivity::User(String value) {
  auto proxy = Proxy();
  if (proxy && proxy->ProxyUser() != value) proxy->ProxyUser(value);
}

String SettingsPageConnectivity::Password() const {
  auto proxy = Proxy();
  return proxy ? proxy->ProxyPassword() : String();
}
void SettingsPageConnectivity::Password(String value) {
  auto proxy = Proxy();
  if (proxy && proxy->ProxyPassword() != value) proxy->ProxyPassword(value);
}

String SettingsPageConnectivity::Port() const {
  auto proxy = Proxy();
  const std::int32_t port = proxy ? proxy->ProxyPort() : 0;
  // A port of 0 shows as an empty box, and an emptied box is parsed back to 0, so the two forms
  // agree in both directions.
  return port >= 1 ? String::FromUtf8(std::to_string(port)) : String();
}
void SettingsPageConnectivity::Port(String value) {
  auto proxy = Proxy();
  if (!proxy) return;
  const std::int32_t port = ParsePortText(value);
  // Compares numbers, not texts: with 80 stored, the text "080" parses to 80 and causes no write.
  if (proxy->ProxyPort() != port) proxy->ProxyPort(port);
}

// Bad input isn't reported; parsing just stops at the first character that doesn't fit. "8080abc"
// gives 8080, "abc" gives 0 and " -12" gives -12.
std::int32_t SettingsPageConnectivity::ParsePortText(const String& text) {
  const std::u16string_view v = text.View();
  std::size_t i = 0;
  // White space as the C library's wide conversion skips it.
  while (i < v.size() && (v[i] == u' ' || (v[i] >= u'\t' && v[i] <= u'\r'))) ++i;
  bool negative = false;
  // Tests the character and steps past it in one go, so just one sign is taken: in "+-5" the minus
  // then ends the digit loop at once and the result is 0.
  if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) negative = v[i++] == u'-';
  // Saturates one past the 32-bit range, as the 32-bit conversion does.
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(INT32_MAX) + 1;
  std::int64_t magnitude = 0;
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) {
    // Clamping at each digit keeps the 64-bit product far from overflow, however long the text is:
    // the largest step is 2147483648 * 10 + 9. Once the limit is reached, further digits can't
    // lower it.
    magnitude = std::min(kLimit, magnitude * 10 + (v[i] - u'0'));
  }
  // The limit is one past INT32_MAX because the negative range reaches one further: "-9999999999"
  // stops at 2147483648 and becomes INT32_MIN. The negation is done in 64 bits, where that value
  // still fits.
  if (negative) return static_cast<std::int32_t>(-magnitude);
  // On the positive side the same limit doesn't fit in 32 bits, so it is brought down to
  // 2147483647.
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

// ---- the charm's pages ----

Ref<controls::UserControl> CreateSettingsPage(const String& id) {
  // Ids are compared whole, and each match makes a new page rather than reusing one, so its
  // constructor runs again and picks up the current language and version.
  if (id == String(u"general_settings")) return platform::make<SettingsPageGeneral>();
  if (id == String(u"connect_settings")) return platform::make<SettingsPageConnectivity>();
  if (id == String(u"about_settings")) return platform::make<SettingsPageAbout>();
  if (id == String(u"bug_report")) return platform::make<SettingsPageBugReport>();
  if (id == String(u"av_settings")) return platform::make<SettingsPageAV>();
  if (id == String(u"file_transfer")) return platform::make<SettingsPageFileTransfer>();
  // Callers have to test for null before they show the page.
  return nullptr;
}

// The screens' type entries join the GUI's type table wherever the pages
// are linked, so their layouts bind before the program's table lists them.
static const XamlTypeRegistration kSettingsTypesRegistered(&RegisterSettingsTypes);

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kSettingsPageGeneralViewRegistered = (static_cast<void>(SettingsPageGeneral::Descriptor()), true);
// The comma expression calls Descriptor for its effect, building and registering the view, and
// then yields true for the constant. A page without such a line would reach the lint only when
// something else first asks for its descriptor.
[[maybe_unused]] static const bool kSettingsPagePrivacyViewRegistered = (static_cast<void>(SettingsPagePrivacy::Descriptor()), true);
[[maybe_unused]] static const bool kSettingsPageListsViewRegistered = (static_cast<void>(SettingsPageLists::Descriptor()), true);
[[maybe_unused]] static const bool kSettingsPageAboutViewRegistered = (static_cast<void>(SettingsPageAbout::Descriptor()), true);
[[maybe_unused]] static const bool kSettingsPageConnectivityViewRegistered = (static_cast<void>(SettingsPageConnectivity::Descriptor()), true);

}  // namespace GUI
