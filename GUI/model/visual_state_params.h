// GUI::VisualStateParams: the argument of the window's view-state change.
#pragma once

#include <cstdint>

#include "platform/core/object.h"
#include "platform/core/string.h"

namespace GUI {

// Carries the new and the previous state, set in the constructor and only readable afterwards, so
// one listener cannot change them for the next. Nothing checks that the name fits the number.
// AddContactForm ignores this argument and asks ActivePages for the current name.
class VisualStateParams final : public platform::Object {
 public:
  VisualStateParams(std::int32_t view_state, std::int32_t previous_view_state, platform::String state_name)
      : view_state_(view_state), previous_(previous_view_state), state_name_(std::move(state_name)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.VisualStateParams"; }
  std::int32_t ViewState() const { return view_state_; }
  std::int32_t PreviousViewState() const { return previous_; }
  platform::String StateName() const { return state_name_; }

 private:
  std::int32_t view_state_;
  std::int32_t previous_;
  platform::String state_name_;
};

}  // namespace GUI
