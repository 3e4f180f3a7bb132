// GUI::RegisterRecentCallsTypes: the call log's entries in the GUI's type
// table (the list control and its row) and the call itself.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterRecentCallsTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
