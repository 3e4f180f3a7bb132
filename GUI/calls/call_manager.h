// GUI::CCallManager: the GUI's call manager, made and held by the GUI
// dispatcher. Only the members that the GUI's present code uses are declared
// here; the call screens add the rest. UI thread only.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class CCallManager : public platform::Object {
 public:
  CCallManager() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CCallManager"; }
};

}  // namespace GUI
