// The XAML type entries of the smiley model, the smiley picker and the
// phone list model (the members the phone rows and the phone list's bindings
// read: Items as a vector of objects, which the list controls take as their
// source), for the program's type table.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterInputTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
