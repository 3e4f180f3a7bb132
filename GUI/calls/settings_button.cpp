/*
 * Opens the audio and video settings page in a flyout at the window's right edge when the button
 * is clicked.
 */
#include "GUI/calls/settings_button.h"

#include "GUI/app/flyout_slide.h"
#include "GUI/calls/settings_page_av.h"

namespace GUI {

using platform::Ref;
namespace controls = platform::xaml::controls;

const XamlViewDescriptor<SettingsButton>& SettingsButton::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<SettingsButton> d;
    d.uri = u"ms-appx:///Controls/VoiceControlBar/SettingsButton.xaml";
    d.Bind(u"mpAVSettings", &SettingsButton::mpAVSettings);
    d.Wire(1, &controls::ButtonBase::Click, &SettingsButton::OpenAVSettings);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

void SettingsButton::OpenAVSettings(Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) {
  // A new page per click lists the devices again from its constructor, so the choices follow what
  // is present at that moment.
  OpenRightEdgeFlyout(platform::make<SettingsPageAV>(), kFlyoutWidth, kSlideSpeedRatio);
}

[[maybe_unused]] static const bool kSettingsButtonViewRegistered = (static_cast<void>(SettingsButton::Descriptor()), true);

}  // namespace GUI
