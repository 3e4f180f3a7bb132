// GUI::CSettings: the user's settings object, made and held by the GUI
// dispatcher. Only the members that the GUI's present code uses are declared
// here; the settings screens add the rest. UI thread only.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class CSettings : public platform::Object {
 public:
  CSettings() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSettings"; }
};

}  // namespace GUI
