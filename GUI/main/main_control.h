// GUI::MainControl: the main screen, made on first use by the GUI
// dispatcher. Only the members that the GUI's present code uses are
// declared here; the main screen adds the rest. UI thread only.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class MainControl : public platform::Object {
 public:
  MainControl() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.MainControl"; }

  // --- GUI dispatcher: releasing the main screen ---
  // Removes the main screen's handlers from the hub and the accounts; the
  // dispatcher calls it before it lets the main control go.
  virtual void DetachEvents() {}
};

}  // namespace GUI
