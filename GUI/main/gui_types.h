// The program's XAML types: RegisterGUITypes enters the type entries of
// every GUI library (controls, main screen, model, search, chat, country
// lists, login screens, contact screens, settings, call screens and call
// log, file screens) into a registry; RegisterProgramTypes does it once per
// process into GUI::XamlTypes(), the registrations the program's type table
// binds its rows to (GUI/xaml/xaml_type_table.h), and installs the table's
// member resolver for bindings and its activation for frame navigation.
// GUI::App calls it when it is made, so views naming GUI classes load in
// the running program. Threading: UI thread (start-up). Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterGUITypes(platform::xaml::markup::XamlTypeRegistry& registry);
void RegisterProgramTypes();

}  // namespace GUI
