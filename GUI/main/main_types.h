// The XAML type entries of the main screen's classes: "GUI.AppbarButton"
// (made without arguments; its seven members, LabelText and CheckBoxStyle
// carried by their dependency properties), "GUI.BubbleControl",
// "GUI.ErrorBubbleControl" (Text as member), "GUI.TabHeaderControl" (Count as
// member), the main control and page, the status list and its rows, the
// add-connectors block, the top block and the web viewer page. The
// program's type table calls RegisterMainTypes once at start-up.
// Threading: start-up only. Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterMainTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
