// The contact detail controls in the XAML type table: the input popups, the
// phone list, the ignore and suggestion blocks (and the ignore list's rows)
// and the add-contact and permissions pages, with the members views may set
// (ContactRenameControl Contact and Group, PhoneListControl Contact ...).
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterContactDetailsTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
