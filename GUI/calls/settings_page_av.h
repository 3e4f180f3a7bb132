// GUI::SettingsPageAV: the audio and video settings page ("av_settings" of
// the Settings charm and the call controls' settings button). It keeps no
// value: every member reads CSettings and every choice goes through a
// CSettings setter (which stores it, posts its key to the core and raises
// SettingsChanged).
// - Three device lists filled once, each when its enumeration completes on
//   the UI thread (in any order): recording devices (mpInSoundDeviceCombo,
//   "AudioRecordDevice"), playback devices (mpOutSoundDeviceCombo,
//   "AudioPlaybackDevice"), cameras (mpWebCameraCombo, "VideoCaptureDevice").
//   Disabled devices are left out; the device whose Id equals the stored
//   one (ordinal; the later of two matches) is selected, else the first
//   listed, and a selection that differs from the stored id is stored. A
//   rear camera reads "Name (<CameraLocationBack>)". A failed enumeration
//   or a failure while filling leaves that list as far as it got.
// - The video-mode list (crop, pad) selects VideoMode; a selection of 0 or
//   1 is written back (opening the page posts it once); a cleared selection
//   or an unknown stored mode writes nothing.
// - Tracing and TraceSignaling (the two collapsed check boxes);
//   TraceSignaling reads and stores the AND with Tracing.
// Threading: UI thread only. Failures: a view whose parts have other types
// throws InvalidCastException out of the constructor; without a settings
// object the members read their defaults and choices are dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "GUI/settings/screen_support.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/media/devices/device_information.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/items.h"

namespace GUI {

class CSettings;

class SettingsPageAV : public XamlView<SettingsPageAV, platform::xaml::controls::UserControl>, public TypeTableMembers {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SettingsPageAV";
  using Device = platform::Ref<platform::media::devices::DeviceInformation>;
  using DeviceList = platform::Ref<platform::media::devices::DeviceInformationCollection>;

  SettingsPageAV();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SettingsPageAV>& Descriptor();

  bool Tracing() const;
  void Tracing(bool value);
  bool TraceSignaling() const;
  void TraceSignaling(bool value);
  std::int32_t VideoMode() const;
  void VideoMode(std::int32_t value);
  platform::xaml::Visibility TraceCallsVisibility() const { return platform::xaml::Visibility::Collapsed; }
  platform::xaml::Visibility TraceSignalingDataVisibility() const { return platform::xaml::Visibility::Collapsed; }

  // Tests: the listed devices, in list-box order.
  const std::vector<Device>& RecordDevices() const { return record_devices_; }
  const std::vector<Device>& PlaybackDevices() const { return playback_devices_; }
  const std::vector<Device>& Cameras() const { return cameras_; }

  platform::Ref<platform::xaml::controls::ComboBox> mpOutSoundDeviceCombo;
  platform::Ref<platform::xaml::controls::ComboBox> mpInSoundDeviceCombo;
  platform::Ref<platform::xaml::controls::ComboBox> mpWebCameraCombo;
  platform::Ref<platform::xaml::controls::ComboBox> mpVideoModeCombo;
  platform::Ref<platform::xaml::controls::CheckBox> mpTrace;
  platform::Ref<platform::xaml::controls::CheckBox> mpTraceSignaling;
  platform::Ref<platform::xaml::controls::Button> BackButton;

 protected:
  platform::String MemberTypeName() const override { return kTypeName; }

 private:
  // One device list: its list box, its devices and its stored setting.
  struct DeviceChoice {
    platform::Ref<platform::xaml::controls::ComboBox> SettingsPageAV::*box;
    std::vector<Device> SettingsPageAV::*devices;
    platform::String (CSettings::*get)() const;
    void (CSettings::*set)(const platform::String&);
    bool camera;
  };
  static const DeviceChoice kRecord, kPlayback, kCamera;

  using SelectionArgs = platform::Ref<platform::xaml::controls::SelectionChangedEventArgs>;
  void RefreshDevices();
  void Enumerate(platform::media::devices::DeviceClass device_class, const DeviceChoice& choice);
  void Fill(const DeviceChoice& choice, const DeviceList& devices);
  void OnDeviceChanged(const DeviceChoice& choice);
  void OnPlaybackDeviceChanged(platform::Ref<platform::Object>, SelectionArgs) { OnDeviceChanged(kPlayback); }
  void OnRecordDeviceChanged(platform::Ref<platform::Object>, SelectionArgs) { OnDeviceChanged(kRecord); }
  void OnCameraChanged(platform::Ref<platform::Object>, SelectionArgs) { OnDeviceChanged(kCamera); }
  void OnVideoModeChanged(platform::Ref<platform::Object>, SelectionArgs);
  void OnBackButtonClick(platform::Ref<platform::Object>, platform::Ref<platform::xaml::RoutedEventArgs>);

  std::vector<Device> record_devices_;
  std::vector<Device> playback_devices_;
  std::vector<Device> cameras_;
};

}  // namespace GUI
