// The XAML type entries of the reusable controls: the row interface
// "GUI.ITemplatedListViewDataItem" (no activator; its seven properties, read
// and written through the interface), "GUI.TemplatedGridView" (its three
// settings), "GUI.UnreadMessageFlagControl" (made without arguments;
// UnreadMessage is its dependency property), "GUI.TabControl" (made
// without arguments; ActiveTab as read-only member), "GUI.TabButton",
// "GUI.GifViewer" (made without arguments; Path as member) and
// "GUI.TemplatedListView"
// (made without arguments; its settings, SelectedTemplatedItem and
// VerticalScrollViewer as members; ScrollOffset is its dependency property,
// found by name). The program's type
// table calls RegisterControlsTypes once at start-up. Threading: start-up
// only. Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterControlsTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
