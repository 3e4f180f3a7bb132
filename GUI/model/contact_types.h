// The XAML type entries of the contact model: GUI.ContactServiceType, the
// contact classes (their activation entries fail with
// NotImplementedException: contacts are made by the accounts), the
// contact's bindable members, the UI-block holder, the contact reference
// and the contact search key. RegisterModelTypes calls it. Threading:
// start-up only. Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterContactTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
