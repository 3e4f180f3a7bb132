// The two notices of the main screen: UpdateNotifyControl (a newer version
// is available) and SendFeedBackNotifyControl (the prompt to send
// feedback). The settings and feedback screens give them their content and
// behaviour; until then they are empty user controls that the main screen's
// view places in its notice panel. UI thread only.
#pragma once

#include "platform/xaml/controls/control.h"

namespace GUI {

class UpdateNotifyControl : public platform::xaml::controls::UserControl {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.UpdateNotifyControl";
  platform::String GetRuntimeClassName() const override { return kTypeName; }
};

class SendFeedBackNotifyControl : public platform::xaml::controls::UserControl {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SendFeedBackNotifyControl";
  platform::String GetRuntimeClassName() const override { return kTypeName; }
};

}  // namespace GUI
