// The XAML type entries of the settings and feedback screens: the five
// settings pages (with the bindable members their layouts bind to), the
// bug-report page (IM as member), the feedback prompt, the rating question
// and the update banner. The
// program's type table calls RegisterSettingsTypes once at start-up.
// Threading: start-up only. Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterSettingsTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
