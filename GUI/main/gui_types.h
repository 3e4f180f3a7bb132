// The program's XAML type table: RegisterGUITypes enters the type entries of
// every GUI library (controls, main screen, model, event arguments, search,
// chat, country lists, call screens and call log, file screens) into a
// registry; RegisterProgramTypes does it once
// per process into GUI::XamlTypes(), the registry the application object's
// hooks answer from. GUI::App calls it when it is made, so views naming GUI
// classes load in the running program. Threading: UI thread (start-up).
// Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterGUITypes(platform::xaml::markup::XamlTypeRegistry& registry);
void RegisterProgramTypes();

}  // namespace GUI
