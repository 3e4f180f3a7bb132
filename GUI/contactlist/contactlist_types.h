// The contact list's row classes in the XAML type table: the members the
// row templates bind to. The group header rows cannot be made by type.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterContactListTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
