// The XAML type entries of the login screens: "GUI.Login" (RootLogins as a
// member), "GUI.LoginAlertBlock", "GUI.LoginPage", "GUI.AddConnectorsPage",
// the two sign-up pages "GUI.TazuPhoneRegistrationPage" and
// "GUI.VelkinRegistrationApiPage" (CountryData, read-only, as a member), all
// made without arguments, and the stored logins: "GUI.CLoginData" with its
// twelve members and two network classes (made by the login list only),
// "GUI.CRootLogins" and "GUI.CLoginDataList". The program's type table calls
// RegisterLoginScreenTypes once at start-up. Threading: start-up only.
// Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterLoginScreenTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
