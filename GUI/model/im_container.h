// GUI::CIMContainer: the container of the accounts, held by the GUI
// dispatcher for the program's life. Only the members that the GUI's present
// code uses are declared here; the account list adds the rest. UI thread
// only.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class CIMContainer : public platform::Object {
 public:
  CIMContainer() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CIMContainer"; }
};

}  // namespace GUI
