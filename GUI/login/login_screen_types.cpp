/*
 * Enters the types of the login screens in the registry through which XAML finds types and their
 * members by name. Each entry gives a type name and the name of its base, a Maker where the
 * registry may create the object, and accessors for the members reachable by name. The names are
 * plain strings that the compiler does not check against the classes, so a renamed class or member
 * must be changed here too.
 */
#include "GUI/login/login_screen_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/login/add_connectors_page.h"
#include "GUI/login/login_data.h"
#include "GUI/login/login_data_list.h"
#include "GUI/login/root_logins.h"
#include "GUI/login/login_control.h"
#include "GUI/login/login_page.h"
#include "GUI/login/tazu_phone_registration_page.h"
#include "GUI/login/velkin_registration_api_page.h"

namespace GUI {

// The entries are independent blocks; the braces only keep the local aliases, such as T and L,
// apart.
void RegisterLoginScreenTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  {
    // RootLogins is overloaded as getter and setter. The typed pointers pick one overload each,
    // which a bare &Login::RootLogins could not do.
    const platform::Ref<CRootLogins>& (Login::*get)() const = &Login::RootLogins;
    void (Login::*set)(platform::Ref<CRootLogins>) = &Login::RootLogins;
    registry.Add(Login::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<Login>())
        .Member(GetSet<Login>(u"RootLogins", u"GUI.CRootLogins", get, set));
  }
  registry.Add(LoginAlertBlock::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<LoginAlertBlock>());
  registry.Add(LoginPage::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<LoginPage>());
  registry.Add(AddConnectorsPage::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<AddConnectorsPage>());
  {
    using T = TazuPhoneRegistrationPage;
    // Get instead of GetSet makes CountryData readable but not settable by name; the same holds
    // for the other sign-up page.
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<T>())
        .Member(Get<T>(u"CountryData", u"GUI.CCountryData", &T::CountryData));
  }
  {
    using T = VelkinRegistrationApiPage;
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<T>())
        .Member(Get<T>(u"CountryData", u"GUI.CCountryData", &T::CountryData));
  }
  {
    // Stored logins: made by the login list and the sign-up pages only.
    using L = CLoginData;
    constexpr const char16_t* kString = u"String";
    constexpr const char16_t* kBoolean = u"Boolean";
    // Entered without a Maker, so this entry offers no way to create a record by name. Each
    // accessor name is given twice, once for the getter and once for the setter overload.
    registry.Add(u"GUI.CLoginData", u"Windows.UI.Xaml.DependencyObject")
        .Member(GetSet<L>(u"FromService", kString, &L::FromService, &L::FromService))
        .Member(GetSet<L>(u"Childs", u"GUI.CLoginDataList", &L::Childs, &L::Childs))
        .Member(GetSet<L>(u"AvatarBigUrl", kString, &L::AvatarBigUrl, &L::AvatarBigUrl))
        .Member(GetSet<L>(u"AvatarUrl", kString, &L::AvatarUrl, &L::AvatarUrl))
        .Member(GetSet<L>(u"Nick", kString, &L::Nick, &L::Nick))
        .Member(GetSet<L>(u"Active", kBoolean, &L::Active, &L::Active))
        .Member(GetSet<L>(u"FromRegistration", kBoolean, &L::FromRegistration, &L::FromRegistration))
        .Member(GetSet<L>(u"SavePassword", kBoolean, &L::SavePassword, &L::SavePassword))
        .Member(GetSet<L>(u"Password", kString, &L::Password, &L::Password))
        .Member(GetSet<L>(u"OriginateLoginType", u"Int32", &L::OriginateLoginType, &L::OriginateLoginType))
        .Member(GetSet<L>(u"VisibleLogin", kString, &L::VisibleLogin, &L::VisibleLogin))
        .Member(GetSet<L>(u"Login", kString, &L::Login, &L::Login));
    // The network classes name GUI.CLoginData as their base, so its members are not repeated for
    // them. They have no Maker either.
    registry.Add(u"GUI.CVelkinLoginData", u"GUI.CLoginData");
    registry.Add(u"GUI.CTazuLoginData", u"GUI.CLoginData");
    registry.Add(u"GUI.CRootLogins", u"Object", Maker<CRootLogins>());
    registry.Add(u"GUI.CLoginDataList", u"Object", Maker<CLoginDataList>());
  }
}

}  // namespace GUI
