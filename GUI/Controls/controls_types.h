// The XAML type entries of the reusable controls: the row interface
// "GUI.ITemplatedListViewDataItem" (no activator; its seven properties, read
// and written through the interface, with the traits that tell a row and
// fill a list of rows), "GUI.TemplatedGridView" (its three settings),
// "GUI.UnreadMessageFlagControl", "GUI.TabControl" (ActiveTab read-only),
// "GUI.TabButton", "GUI.GifViewer", "GUI.TemplatedListView" (its settings,
// SelectedTemplatedItem, VerticalScrollViewer and ScrollOffset),
// "GUI.ContactNameControl", "GUI.SmallAvatar", "GUI.WelcomeControl",
// "GUI.ValidatableTextBoxControl", "GUI.CTiltEffect" (its two attached
// switches over its static accessors, the instance being the element) and
// the owners built elsewhere (big avatar, authorization text, history rich
// text and its arguments). Members a dependency property carries name it,
// so markup may bind them. The program's type table calls
// RegisterControlsTypes once at start-up. Threading: start-up only.
// Failures: none.
#pragma once

#include <initializer_list>

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterControlsTypes(platform::xaml::markup::XamlTypeRegistry& registry);

// A member of the row interface by name ("IsSelected", "ViewItem" ...),
// read and written through the interface whatever class implements it; for
// the row classes' own entries.
platform::xaml::markup::XamlMember TemplatedRowMember(const char16_t* name);
void AddTemplatedRowMembers(platform::xaml::markup::XamlType& type, std::initializer_list<const char16_t*> names);

}  // namespace GUI
