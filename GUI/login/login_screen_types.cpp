#include "GUI/login/login_screen_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/login/add_connectors_page.h"
#include "GUI/login/external_login.h"
#include "GUI/login/login_control.h"
#include "GUI/login/login_page.h"
#include "GUI/login/tazu_phone_registration_page.h"
#include "GUI/login/velkin_registration_api_page.h"

namespace GUI {

namespace {

template <class P>
void AddProvider(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  platform::String (ExternalLoginProvider::*start_get)() const = &ExternalLoginProvider::StartUrl;
  void (ExternalLoginProvider::*start_set)(platform::String) = &ExternalLoginProvider::StartUrl;
  platform::String (ExternalLoginProvider::*blank_get)() const = &ExternalLoginProvider::BlankUrl;
  void (ExternalLoginProvider::*blank_set)(platform::String) = &ExternalLoginProvider::BlankUrl;
  platform::String (ExternalLoginProvider::*caption_get)() const = &ExternalLoginProvider::PageCaption;
  registry.Add(P::kTypeName, u"Object", Maker<P>())
      .Member(GetSet<ExternalLoginProvider>(u"StartUrl", u"String", start_get, start_set))
      .Member(GetSet<ExternalLoginProvider>(u"BlankUrl", u"String", blank_get, blank_set))
      .Member(Get<ExternalLoginProvider>(u"PageCaption", u"String", caption_get));
}

}  // namespace

void RegisterLoginScreenTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  {
    const platform::Ref<CRootLogins>& (Login::*get)() const = &Login::RootLogins;
    void (Login::*set)(platform::Ref<CRootLogins>) = &Login::RootLogins;
    registry.Add(Login::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<Login>())
        .Member(GetSet<Login>(u"RootLogins", u"GUI.CRootLogins", get, set));
  }
  registry.Add(LoginAlertBlock::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<LoginAlertBlock>());
  registry.Add(LoginPage::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<LoginPage>());
  registry.Add(AddConnectorsPage::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<AddConnectorsPage>());
  registry.Add(CLoginAlertTimerElapsedEventArg::kTypeName, u"Object", Maker<CLoginAlertTimerElapsedEventArg>());
  {
    using T = TazuPhoneRegistrationPage;
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<T>())
        .Member(Get<T>(u"CountryData", u"GUI.CCountryData", &T::CountryData));
  }
  {
    using T = VelkinRegistrationApiPage;
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<T>())
        .Member(Get<T>(u"CountryData", u"GUI.CCountryData", &T::CountryData));
  }
  AddProvider<ExternalLoginFacebook>(registry);
  AddProvider<ExternalLoginBrelloc>(registry);
  AddProvider<ExternalLoginSorvani>(registry);
}

}  // namespace GUI
