// The contact detail controls in the XAML type table: the three input
// popups and the phone list, made by their names, with the members views
// may set (ContactRenameControl Contact and Group, PhoneListControl
// Contact).
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterContactDetailsTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
