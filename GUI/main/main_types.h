// The XAML type entries of the main screen's classes: "GUI.AppbarButton"
// (made without arguments; NormalIconPath, PressedIconPath and IsChecked as
// members; LabelText, NormalIconSource, PressedIconSource and CheckBoxStyle
// are its dependency properties, found by name), "GUI.CHLink",
// "GUI.BubbleControl", "GUI.ErrorBubbleControl" (Text as member) and
// "GUI.TabHeaderControl" (Count as member). The
// program's type table calls RegisterMainTypes once at start-up.
// Threading: start-up only. Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterMainTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
