// The phone list model in the XAML type table: the members the phone rows
// and the phone list's bindings read (Items as a vector of objects, which
// the list controls take as their source).
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterInputTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
