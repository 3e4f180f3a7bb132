// GUI::CGroup: the GUI object of one contact group. Only the members that the
// GUI's present code uses are declared here; the group view models add the
// rest. UI thread only.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class CGroup : public platform::Object {
 public:
  CGroup() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CGroup"; }
};

}  // namespace GUI
