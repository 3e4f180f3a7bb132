// GUI::CContact: the GUI object of one contact of an account. Only the
// members that the GUI's present code uses are declared here; the contact
// view model adds its properties and operations. UI thread only.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class CContact : public platform::Object {
 public:
  CContact() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CContact"; }
};

}  // namespace GUI
