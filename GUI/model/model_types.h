// The XAML type entries of the account model's bindable classes (statuses,
// status icons, the icon map, profiles, accounts, microblogs, the search
// choices): type name, base, activator where the class can be made without
// arguments, and every bindable member with its getter (and setter where
// the property has one). The program's type table calls
// RegisterModelTypes once at start-up. Threading: start-up only.
// Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterModelTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
