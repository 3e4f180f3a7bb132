/*
 * Makes the settings screens known to the XAML type registry, so that layouts can create them and
 * reach their members by name. An entry joins a type name, its base, a maker and, where bindings
 * need them, members that pair a string with a getter and perhaps a setter. A bound control's read
 * or write thus travels from the string through the member pointer to the page, which passes it on
 * to the settings. The strings are the contract with the layouts and with the names the
 * connectivity page announces, so they have to change together.
 */
#include "GUI/settings/settings_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/model/base_im.h"
#include "GUI/settings/bug_report.h"
#include "GUI/settings/feedback_prompt.h"
#include "GUI/settings/settings_pages.h"
#include "GUI/settings/update_notify_control.h"

namespace GUI {

namespace {

// The base type of every entry below, matching the UserControl base of the page classes.
constexpr char16_t kUserControl[] = u"Windows.UI.Xaml.Controls.UserControl";

// A Boolean member over a getter and setter pair of T.
template <class T>
platform::xaml::markup::XamlMember Flag(const char16_t* name, bool (T::*get)() const, void (T::*set)(bool)) {
  // Getter and setter share one name on the pages, so &P::EnableSounds alone is ambiguous; the two
  // parameter types here pick the right overload for each.
  return xaml_members::GetSet<T>(name, u"Boolean", get, set);
}

}  // namespace

void RegisterSettingsTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  {
    using P = SettingsPageGeneral;
    // The four By members are Boolean views of a single stored number, one for each radio button.
    registry.Add(P::kTypeName, kUserControl, Maker<P>())
        .Member(Flag<P>(u"ShowOnlineOnly", &P::ShowOnlineOnly, &P::ShowOnlineOnly))
        .Member(Flag<P>(u"EnableSounds", &P::EnableSounds, &P::EnableSounds))
        .Member(Flag<P>(u"EnableEmailNotofication", &P::EnableEmailNotofication, &P::EnableEmailNotofication))
        .Member(Flag<P>(u"ShowAvatars", &P::ShowAvatars, &P::ShowAvatars))
        .Member(Flag<P>(u"ShowLogins", &P::ShowLogins, &P::ShowLogins))
        .Member(Flag<P>(u"ShowGroups", &P::ShowGroups, &P::ShowGroups))
        .Member(Flag<P>(u"DoAway", &P::DoAway, &P::DoAway))
        .Member(Flag<P>(u"ByCtrlEnter", &P::ByCtrlEnter, &P::ByCtrlEnter))
        .Member(Flag<P>(u"ByEnter", &P::ByEnter, &P::ByEnter))
        .Member(Flag<P>(u"By2Enter", &P::By2Enter, &P::By2Enter))
        .Member(Flag<P>(u"ByCtrlS", &P::ByCtrlS, &P::ByCtrlS));
  }
  {
    using P = SettingsPagePrivacy;
    // GeoViewArea is an Int32 and not a Flag because it is bound to the combo's selected index.
    registry.Add(P::kTypeName, kUserControl, Maker<P>())
        .Member(Flag<P>(u"TypingNotify", &P::TypingNotify, &P::TypingNotify))
        .Member(Flag<P>(u"ShowVersion", &P::ShowVersion, &P::ShowVersion))
        .Member(Flag<P>(u"SearchByWebCamera", &P::SearchByWebCamera, &P::SearchByWebCamera))
        .Member(GetSet<P>(u"GeoViewArea", u"Int32", &P::GeoViewArea, &P::GeoViewArea));
  }
  // Registered without members, as neither class offers bindable ones: the about page fills its
  // parts in its constructor.
  registry.Add(SettingsPageLists::kTypeName, kUserControl, Maker<SettingsPageLists>());
  registry.Add(SettingsPageAbout::kTypeName, kUserControl, Maker<SettingsPageAbout>());
  {
    using P = SettingsPageConnectivity;
    // Port is registered as a String although a number is stored; the page converts in both
    // directions. The three enable members have a getter only, since they are computed from the
    // type and IsAuth, so bindings can read but not write them.
    registry.Add(P::kTypeName, kUserControl, Maker<P>())
        .Member(Flag<P>(u"ConnectTypeDirect", &P::ConnectTypeDirect, &P::ConnectTypeDirect))
        .Member(Flag<P>(u"ConnectTypeHttp", &P::ConnectTypeHttp, &P::ConnectTypeHttp))
        .Member(Flag<P>(u"ConnectTypeSocks4", &P::ConnectTypeSocks4, &P::ConnectTypeSocks4))
        .Member(Flag<P>(u"ConnectTypeSocks5", &P::ConnectTypeSocks5, &P::ConnectTypeSocks5))
        .Member(Flag<P>(u"IsAuth", &P::IsAuth, &P::IsAuth))
        .Member(GetSet<P>(u"Server", u"String", &P::Server, &P::Server))
        .Member(GetSet<P>(u"Port", u"String", &P::Port, &P::Port))
        .Member(GetSet<P>(u"User", u"String", &P::User, &P::User))
        .Member(GetSet<P>(u"Password", u"String", &P::Password, &P::Password))
        .Member(Get<P>(u"IsAuthEnabled", u"Boolean", &P::IsAuthEnabled))
        .Member(Get<P>(u"IsServerEnabled", u"Boolean", &P::IsServerEnabled))
        .Member(Get<P>(u"IsUserEnabled", u"Boolean", &P::IsUserEnabled));
  }
  // The member holds an object, so its type is given by that class's own registered name.
  registry.Add(SettingsPageBugReport::kTypeName, kUserControl, Maker<SettingsPageBugReport>())
      .Member(GetSet<SettingsPageBugReport>(u"IM", u"GUI.CBaseIM", &SettingsPageBugReport::IM,
                                            &SettingsPageBugReport::IM));
  registry.Add(SendFeedBackNotifyControl::kTypeName, kUserControl, Maker<SendFeedBackNotifyControl>());
  registry.Add(SendFeedBackQuestionControl::kTypeName, kUserControl, Maker<SendFeedBackQuestionControl>());
  registry.Add(UpdateNotifyControl::kTypeName, kUserControl, Maker<UpdateNotifyControl>());
}

}  // namespace GUI
