/*
 * Keeps two buttons, the crop state and the renderer in step with the VideoMode setting. A click
 * writes the setting, its change event comes back to OnSettingChanged, and only there do the
 * state, the renderer and the visible button change.
 */
#include "GUI/calls/video_padding_button.h"

#include "GUI/settings/screen_support.h"
#include "GUI/settings/settings.h"
#include "platform/core/box.h"
#include "platform/xaml/controls/buttons.h"

namespace GUI {

using platform::Ref;
using platform::xaml::Visibility;
namespace controls = platform::xaml::controls;

namespace {
constexpr char16_t kVideoModeKey[] = u"VideoMode";
}  // namespace

const XamlViewDescriptor<VideoPaddingButton>& VideoPaddingButton::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<VideoPaddingButton> d;
    d.uri = u"ms-appx:///Controls/VoiceControlBar/VideoPaddingButton.xaml";
    d.Bind(u"mpButtonCrop", &VideoPaddingButton::mpButtonCrop);
    d.Bind(u"mpButtonPad", &VideoPaddingButton::mpButtonPad);
    d.Wire(1, &controls::ButtonBase::Click, &VideoPaddingButton::OnCropClick);
    d.Wire(2, &controls::ButtonBase::Click, &VideoPaddingButton::OnPadClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

VideoPaddingButton::VideoPaddingButton() {
  InitializeComponent();
  // The event reports later changes only, so the starting mode is read directly below. The handler
  // gets the button through a weak subscription and adds no owner.
  auto settings = CurrentSettings();
  if (settings) {
    settings->SettingsChanged.add_weak<VideoPaddingButton>(
        Ref<VideoPaddingButton>(this),
        [](const Ref<VideoPaddingButton>& self, const Ref<platform::Object>&,
           const Ref<CSettingsChangedEventArgs>& args) { self->OnSettingChanged(args); });
  }
  crop_enabled_ = settings ? settings->VideoMode() == 0 : true;
  ShowMode();
}

void VideoPaddingButton::OnCropClick(Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) {
  if (auto settings = CurrentSettings()) settings->VideoMode(0);
}

void VideoPaddingButton::OnPadClick(Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) {
  if (auto settings = CurrentSettings()) settings->VideoMode(1);
}

void VideoPaddingButton::OnSettingChanged(const Ref<CSettingsChangedEventArgs>& args) {
  if (!args || args->Key() != platform::String(kVideoModeKey)) return;
  auto mode = platform::try_unbox<std::int32_t>(args->NewValue());
  // A value that is not a boxed int32 leaves mode empty and counts as pad: 0 gives true, 1 or a
  // string gives false.
  crop_enabled_ = mode && *mode == 0;
  if (renderer_) renderer_->SetCrop(crop_enabled_);
  ShowMode();
}

// Shows the button for the mode one can switch to, so exactly one of the two is visible.
void VideoPaddingButton::ShowMode() {
  if (mpButtonPad) mpButtonPad->Visibility(crop_enabled_ ? Visibility::Visible : Visibility::Collapsed);
  if (mpButtonCrop) mpButtonCrop->Visibility(crop_enabled_ ? Visibility::Collapsed : Visibility::Visible);
}

// Calling Descriptor() during static initialisation registers the view before any button is made.
[[maybe_unused]] static const bool kVideoPaddingButtonViewRegistered =
    (static_cast<void>(VideoPaddingButton::Descriptor()), true);

}  // namespace GUI
