// The XAML type entries of the login screens: "GUI.Login" (RootLogins as a
// member), "GUI.LoginAlertBlock", "GUI.LoginPage", "GUI.AddConnectorsPage",
// "GUI.CLoginAlertTimerElapsedEventArg", the two sign-up pages
// "GUI.TazuPhoneRegistrationPage" and "GUI.VelkinRegistrationApiPage"
// (CountryData, read-only, as a member) and the three federated-login
// providers (StartUrl, BlankUrl and PageCaption as members), all made
// without arguments. The program's type table calls RegisterLoginScreenTypes
// once at start-up. Threading: start-up only. Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterLoginScreenTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
