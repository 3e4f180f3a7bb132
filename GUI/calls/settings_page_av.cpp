/*
 * Shows the sound, camera and video-mode choices and writes a changed choice straight to the
 * settings. The constructor fills the mode list at once, then RefreshDevices starts three device
 * listings whose results arrive in Fill. A DeviceChoice ties a combo box to its device vector and
 * its settings getter and setter, so the same Fill and OnDeviceChanged can serve sound devices and
 * cameras. Box entry i and vector entry i must be the same device, because a selection is turned
 * into a device id by its index.
 */
#include "GUI/calls/settings_page_av.h"

#include "GUI/app/resource_texts.h"
#include "GUI/settings/settings.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/threading/task.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::media::devices::DeviceClass;
using platform::media::devices::DeviceInformation;
using platform::media::devices::Panel;
namespace controls = platform::xaml::controls;

namespace {

// The video-mode list: entry i is mode i.
constexpr const char16_t* kVideoModeItems[] = {u"video_mode_crop", u"video_mode_pad"};
// Taken from the array, so a new key extends both the filled list and the accepted range; with the
// two keys here, modes 0 and 1 are accepted.
constexpr std::int32_t kVideoModeCount = static_cast<std::int32_t>(std::size(kVideoModeItems));

}  // namespace

// The settings name appears twice because it is overloaded: the member types of DeviceChoice pick
// the getter for the first and the setter for the second.
const SettingsPageAV::DeviceChoice SettingsPageAV::kRecord{&SettingsPageAV::mpInSoundDeviceCombo,
                                                          &SettingsPageAV::record_devices_,
                                                          &CSettings::AudioRecordDevice, &CSettings::AudioRecordDevice,
                                                          false};
const SettingsPageAV::DeviceChoice SettingsPageAV::kPlayback{&SettingsPageAV::mpOutSoundDeviceCombo,
                                                            &SettingsPageAV::playback_devices_,
                                                            &CSettings::AudioPlaybackDevice,
                                                            &CSettings::AudioPlaybackDevice, false};
const SettingsPageAV::DeviceChoice SettingsPageAV::kCamera{&SettingsPageAV::mpWebCameraCombo, &SettingsPageAV::cameras_,
                                                          &CSettings::VideoCaptureDevice,
                                                          &CSettings::VideoCaptureDevice, true};

const XamlViewDescriptor<SettingsPageAV>& SettingsPageAV::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<SettingsPageAV> d;
    d.uri = u"ms-appx:///./Controls/Settings/SettingsPageAV.xaml";
    d.Bind(u"mpOutSoundDeviceCombo", &SettingsPageAV::mpOutSoundDeviceCombo);
    d.Bind(u"mpInSoundDeviceCombo", &SettingsPageAV::mpInSoundDeviceCombo);
    d.Bind(u"mpWebCameraCombo", &SettingsPageAV::mpWebCameraCombo);
    d.Bind(u"mpVideoModeCombo", &SettingsPageAV::mpVideoModeCombo);
    d.Bind(u"mpTrace", &SettingsPageAV::mpTrace);
    d.Bind(u"mpTraceSignaling", &SettingsPageAV::mpTraceSignaling);
    d.Bind(u"BackButton", &SettingsPageAV::BackButton);
    d.Wire(1, &controls::Selector::SelectionChanged, &SettingsPageAV::OnPlaybackDeviceChanged);
    d.Wire(2, &controls::Selector::SelectionChanged, &SettingsPageAV::OnRecordDeviceChanged);
    d.Wire(3, &controls::Selector::SelectionChanged, &SettingsPageAV::OnCameraChanged);
    d.Wire(4, &controls::Selector::SelectionChanged, &SettingsPageAV::OnVideoModeChanged);
    d.Wire(5, &controls::ButtonBase::Click, &SettingsPageAV::OnBackButtonClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

SettingsPageAV::SettingsPageAV() {
  InitializeComponent();
  if (mpTrace) mpTrace->Visibility(platform::xaml::Visibility::Collapsed);
  if (mpTraceSignaling) mpTraceSignaling->Visibility(platform::xaml::Visibility::Collapsed);
  if (mpVideoModeCombo) {
    // The entries are added first, since an index can only be selected once its entry exists.
    for (const char16_t* key : kVideoModeItems) mpVideoModeCombo->Items()->Append(platform::box(LoadResourceString(key)));
    // An unknown stored mode shows no selection.
    const std::int32_t mode = VideoMode();
    if (mode >= 0 && mode < kVideoModeCount) mpVideoModeCombo->SelectedIndex(mode);
  }
  RefreshDevices();
}

bool SettingsPageAV::Tracing() const {
  auto settings = CurrentSettings();
  return settings && settings->TraceCalls();
}
void SettingsPageAV::Tracing(bool value) {
  if (auto settings = CurrentSettings()) settings->TraceCalls(value);
}
// Signaling counts as traced only while calls are traced. Tracing(false) leaves the stored
// signaling flag alone, so a stored true reads as false here until call tracing is on again.
bool SettingsPageAV::TraceSignaling() const {
  auto settings = CurrentSettings();
  return settings && settings->TraceCalls() && settings->TraceSignalingData();
}
void SettingsPageAV::TraceSignaling(bool value) {
  // Asking for signaling while calls are not traced stores false, so it does not come on by itself
  // when call tracing is enabled later.
  if (auto settings = CurrentSettings()) settings->TraceSignalingData(value && settings->TraceCalls());
}
std::int32_t SettingsPageAV::VideoMode() const {
  auto settings = CurrentSettings();
  return settings ? settings->VideoMode() : 0;
}
void SettingsPageAV::VideoMode(std::int32_t value) {
  if (auto settings = CurrentSettings()) settings->VideoMode(value);
}

void SettingsPageAV::RefreshDevices() {
  // The vectors are emptied before the boxes: a selection change raised while a box is being
  // cleared then finds no device at its index and stores nothing.
  record_devices_.clear();
  playback_devices_.clear();
  cameras_.clear();
  for (const auto& box : {mpInSoundDeviceCombo, mpOutSoundDeviceCombo, mpWebCameraCombo}) {
    if (box) box->Items()->Clear();
  }
  Enumerate(DeviceClass::AudioCapture, kRecord);
  Enumerate(DeviceClass::AudioRender, kPlayback);
  Enumerate(DeviceClass::VideoCapture, kCamera);
}

void SettingsPageAV::Enumerate(DeviceClass device_class, const DeviceChoice& choice) {
  Ref<platform::media::devices::DeviceListOperation> operation;
  try {
    operation = DeviceInformation::FindAllAsync(device_class);
  } catch (const platform::Exception&) {
    return;  // a listing that cannot start leaves its list empty
  }
  // The page stays alive until its list is filled.
  const Ref<SettingsPageAV> self(this);
  // The choices passed in are static objects, so the pointer is still valid when the listing
  // finishes after this method has returned.
  const DeviceChoice* which = &choice;
  platform::create_task(operation).then([self, which](DeviceList devices) { self->Fill(*which, devices); });
}

void SettingsPageAV::Fill(const DeviceChoice& choice, const DeviceList& devices) {
  auto& box = this->*choice.box;
  auto& listed = this->*choice.devices;
  auto settings = CurrentSettings();
  const String stored = settings ? ((*settings).*choice.get)() : String();
  try {
    if (!devices) return;
    std::int32_t position = 0;
    std::int32_t selected = 0;
    for (std::uint32_t i = 0; i < devices->Size(); ++i) {
      Device device = devices->GetAt(i);
      // Skipped devices take no place in the box, so position and i can differ: with A enabled, B
      // disabled, and C enabled and stored, C has i = 2 but is selected as entry 1.
      if (!device || !device->IsEnabled()) continue;
      listed.push_back(device);
      String text = device->Name();
      const auto& location = device->EnclosureLocation();
      if (choice.camera && location && location->Panel() == Panel::Back) {
        text = text + String(u" (") + LoadResourceString(u"CameraLocationBack") + String(u")");
      }
      if (box) box->Items()->Append(platform::box(text));
      if (device->Id() == stored) selected = position;
      ++position;
    }
    // selected is still 0 when the stored id is not among the devices, so the first entry is
    // chosen then; a box without entries gets no selection.
    if (position > 0 && box) box->SelectedIndex(selected);
  } catch (const platform::Exception&) {
    // The list keeps what was added before the failure.
  }
}

void SettingsPageAV::OnDeviceChanged(const DeviceChoice& choice) {
  const auto& box = this->*choice.box;
  const auto& listed = this->*choice.devices;
  if (!box) return;
  const std::int32_t index = box->SelectedIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= listed.size()) return;
  auto settings = CurrentSettings();
  if (!settings) return;
  const String id = listed[static_cast<std::size_t>(index)]->Id();
  // Choosing the device that is already stored, as when Fill restores the selection, writes
  // nothing.
  if (id != ((*settings).*choice.get)()) ((*settings).*choice.set)(id);
}

void SettingsPageAV::OnVideoModeChanged(Ref<platform::Object>, SelectionArgs) {
  if (!mpVideoModeCombo) return;
  // Only the two modes are written: a cleared selection posts nothing.
  const std::int32_t index = mpVideoModeCombo->SelectedIndex();
  if (index < 0 || index >= kVideoModeCount) return;
  VideoMode(index);
}

void SettingsPageAV::OnBackButtonClick(Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) {
  ShowSettingsPaneAgain();
}

// Building the descriptor during program start registers the view for the lint even if no settings
// page is ever opened.
[[maybe_unused]] static const bool kSettingsPageAVViewRegistered = (static_cast<void>(SettingsPageAV::Descriptor()), true);

}  // namespace GUI
