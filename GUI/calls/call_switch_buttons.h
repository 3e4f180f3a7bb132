// The two on/off switches of the call controls, each two AppbarButtons of
// which one shows: the "on" part while the device is on (its label offers
// to switch it off), the "off" part while it is off. Either part toggles.
//
// GUI::MicButton ("Controls/VoiceControlBar/MicButton.xaml", parts
// mpButtonMicOn / mpButtonMicOff) mirrors the microphone mute of all calls
// (MicMuteSource): it starts in the source's state and changes its display
// only when the source reports a change; setting Enabled asks the source
// for the opposite mute. Its handler on the source holds it weakly.
//
// GUI::VideoButton ("Controls/VoiceControlBar/VideoButton.xaml", parts
// mpButtonVideoOn / mpButtonVideoOff) follows the local camera of the call
// its host gives it: Call moves its one handler from the previous call's
// LocalVideoChanged to the new call's and takes the call's LocalVideo.
// Setting Enabled only changes the display. A click asks the call to switch
// the camera (user's choice) and shows the call's page when the camera goes
// on, or hides it (tab 1) when the camera goes off and the peer sends no
// video; the page is used only while the call is alerting, progressing or
// connected. A click without a (living) call does nothing.
// Threading: UI thread only. Failures: a view whose parts have other types
// throws InvalidCastException out of the constructor.
#pragma once

#include "GUI/calls/call.h"
#include "GUI/main/appbar_button.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

using CallSwitchClickArgs = platform::Ref<platform::xaml::RoutedEventArgs>;

class MicButton : public XamlView<MicButton, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.MicButton";

  MicButton();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<MicButton>& Descriptor();

  bool Enabled() const { return !muted_; }
  void Enabled(bool value);

  platform::Ref<AppbarButton> mpButtonMicOn;
  platform::Ref<AppbarButton> mpButtonMicOff;

 private:
  void OnMicMuteChanged(bool muted);
  void OnToggleClick(platform::Ref<platform::Object>, CallSwitchClickArgs);

  bool muted_ = false;
};

class VideoButton : public XamlView<VideoButton, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.VideoButton";
  // The main screen's tab the call page leaves when the camera goes off.
  static constexpr std::int32_t kCallViewTab = 1;

  VideoButton();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<VideoButton>& Descriptor();

  platform::Ref<CCall> Call() const { return call_.Resolve(); }
  void Call(const platform::Ref<CCall>& call);
  bool Enabled() const { return enabled_; }
  void Enabled(bool value);

  platform::Ref<AppbarButton> mpButtonVideoOn;
  platform::Ref<AppbarButton> mpButtonVideoOff;

 private:
  void OnCallLocalVideoChanged(const platform::Ref<platform::Object>& sender, bool value);
  void OnToggleClick(platform::Ref<platform::Object>, CallSwitchClickArgs);

  bool enabled_ = false;
  platform::WeakRef<CCall> call_;
  platform::EventRegistrationToken token_{};
};

}  // namespace GUI
