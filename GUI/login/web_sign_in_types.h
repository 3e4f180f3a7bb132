// The XAML type entries of the web sign-in and sign-up pages:
// "GUI.ExternalLoginPage", "GUI.VelkinRegistrationPage" and
// "GUI.TazuEmailRegistrationPage", made without arguments. The program's
// type table calls RegisterWebSignInTypes once at start-up. Threading:
// start-up only. Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterWebSignInTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
