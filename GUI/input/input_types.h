// The XAML type entries of the smiley model and the smiley picker, for the
// program's type table.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterInputTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
