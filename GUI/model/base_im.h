// GUI::CBaseIM: the GUI object of one account (the base of the two network
// classes). Only the members that the GUI's present code uses are declared
// here; the account object adds the rest. UI thread only.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class CBaseIM : public platform::Object {
 public:
  CBaseIM() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CBaseIM"; }
};

}  // namespace GUI
