// GUI::SettingsButton: the device-settings button of the call controls
// (view "Controls/VoiceControlBar/SettingsButton.xaml", AppbarButton
// mpAVSettings). Each click opens a new light-dismiss flyout, 360 wide and
// as high as the window, at the window's right edge (Canvas.Left = window
// width - 360), showing a new SettingsPageAV that slides in from 360 to 0
// in a third of a second. The button keeps nothing: the flyout is held
// until it closes, and nothing records that one is open.
// Threading: UI thread only. Failures: a view whose parts have other types
// throws InvalidCastException out of the constructor.
#pragma once

#include "GUI/main/appbar_button.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class SettingsButton : public XamlView<SettingsButton, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SettingsButton";
  static constexpr double kFlyoutWidth = 360.0;
  static constexpr double kSlideSpeedRatio = 3.0;

  SettingsButton() { InitializeComponent(); }
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SettingsButton>& Descriptor();

  platform::Ref<AppbarButton> mpAVSettings;

 private:
  void OpenAVSettings(platform::Ref<platform::Object>, platform::Ref<platform::xaml::RoutedEventArgs>);
};

}  // namespace GUI
