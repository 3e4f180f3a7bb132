// GUI::CCall: one call of the call screens. Only the members that the GUI's
// present code uses are declared here; the call screens add the rest. UI
// thread only.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class CCall : public platform::Object {
 public:
  CCall() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CCall"; }
};

}  // namespace GUI
