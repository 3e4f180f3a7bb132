// GUI::SmileControl: the control that shows one smiley inside a message.
// Only what the message lexemes use is declared here (the smiley it shows
// and whether it animates); the smiley picker's screen adds its view and
// animation. UI thread only; no failures.
#pragma once

#include "GUI/input/smile.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class SmileControl : public platform::xaml::controls::UserControl {
 public:
  SmileControl(platform::Ref<CSmile> smile, bool animated) : smile_(std::move(smile)), animated_(animated) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.SmileControl"; }

  const platform::Ref<CSmile>& Smile() const { return smile_; }
  bool IsAnimated() const { return animated_; }

 private:
  platform::Ref<CSmile> smile_;
  bool animated_;
};

}  // namespace GUI
