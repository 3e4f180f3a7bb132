// The XAML type entries of the file screens: "GUI.CFolderViewDataItem"
// (its file, texts, thumbnail and row members), "GUI.FolderViewerPage" and "GUI.SettingsPageFileTransfer" (its five
// bound members). The program's type table calls RegisterFilesTypes once
// at start-up; linking the screens also registers them.
// Threading: start-up only. Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterFilesTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
