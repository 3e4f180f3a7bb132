// GUI::VideoPaddingButton: switches the picture of calls between crop (the
// peer's picture fills the view, edges cut off) and pad (the whole picture,
// with bars). Two AppbarButtons (view
// "Controls/VoiceControlBar/VideoPaddingButton.xaml"): mpButtonCrop shows
// while padding, mpButtonPad while cropping. The mode is the setting
// VideoMode (0 crop, anything else pad): a click only writes the setting;
// the button, like every listener, follows CSettings::SettingsChanged for
// "VideoMode" (also an unchanged value), and then tells the call's video
// renderer, when the host has given one, to crop or pad. Other keys change
// nothing. The settings event holds the button weakly, so a button (and the
// renderer it holds) goes with its page.
// Threading: UI thread only. Failures: a view whose parts have other types
// throws InvalidCastException out of the constructor; without a settings
// object the button crops and clicks do nothing.
#pragma once

#include <memory>

#include "GUI/main/appbar_button.h"
#include "GUI/xaml/xaml_view.h"
#include "core/p2p/video_render.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class CSettingsChangedEventArgs;

class VideoPaddingButton : public XamlView<VideoPaddingButton, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.VideoPaddingButton";

  VideoPaddingButton();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<VideoPaddingButton>& Descriptor();

  bool CropEnabled() const { return crop_enabled_; }
  // The call's video renderer, filled by the call page (which applies the
  // current mode to it at that moment).
  const std::shared_ptr<p2p::CVideoRender>& Renderer() const { return renderer_; }
  void Renderer(std::shared_ptr<p2p::CVideoRender> renderer) { renderer_ = std::move(renderer); }

  platform::Ref<AppbarButton> mpButtonCrop;
  platform::Ref<AppbarButton> mpButtonPad;

 private:
  void OnCropClick(platform::Ref<platform::Object>, platform::Ref<platform::xaml::RoutedEventArgs>);
  void OnPadClick(platform::Ref<platform::Object>, platform::Ref<platform::xaml::RoutedEventArgs>);
  void OnSettingChanged(const platform::Ref<CSettingsChangedEventArgs>& args);
  void ShowMode();

  bool crop_enabled_ = true;
  std::shared_ptr<p2p::CVideoRender> renderer_;
};

}  // namespace GUI
