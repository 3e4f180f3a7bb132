// The XAML type entries of the search and add-contact screens' classes:
// the result row and its group choice entry, the result list and its
// control, and the two add-contact forms, with their bindable members.
// The program's type table calls RegisterSearchTypes once at start-up.
// Threading: start-up only. Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterSearchTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
