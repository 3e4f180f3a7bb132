// Device enumeration (Windows.Devices.Enumeration as the call screens use
// it): DeviceInformation::FindAllAsync(DeviceClass) lists the devices of one
// class, each with its Id, Name, IsEnabled flag and, when known, its
// EnclosureLocation (the panel of the case it sits on).
//
// Listings come from the process-wide DeviceSource: by default the desktop's
// (SystemDeviceSource: audio endpoints of the endpoint registry in use,
// cameras from the Video4Linux capture nodes); tests install a scripted one.
// The operation completes on whatever thread the source finishes on; a task
// continuation started on the UI thread brings the result back there.
// Classes other than audio capture, audio render and video capture list no
// devices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/collections.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/threading/async_operation.h"

namespace platform::media::devices {

enum class DeviceClass : std::int32_t {
  All = 0,
  AudioCapture = 1,
  AudioRender = 2,
  PortableStorageDevice = 3,
  VideoCapture = 4,
};

enum class Panel : std::int32_t { Unknown = 0, Front = 1, Back = 2, Top = 3, Bottom = 4, Left = 5, Right = 6 };

class EnclosureLocation : public Object {
 public:
  explicit EnclosureLocation(devices::Panel panel) : panel_(panel) {}
  String GetRuntimeClassName() const override { return u"Windows.Devices.Enumeration.EnclosureLocation"; }
  devices::Panel Panel() const { return panel_; }

 private:
  devices::Panel panel_;
};

class DeviceInformation;
using DeviceInformationCollection = Vector<Ref<DeviceInformation>>;
using DeviceListOperation = AsyncOperation<Ref<DeviceInformationCollection>>;

class DeviceInformation : public Object {
 public:
  // `panel` Unknown: the device has no enclosure location (null).
  DeviceInformation(String id, String name, bool is_enabled, devices::Panel panel = devices::Panel::Unknown);
  String GetRuntimeClassName() const override { return u"Windows.Devices.Enumeration.DeviceInformation"; }

  const String& Id() const { return id_; }
  const String& Name() const { return name_; }
  bool IsEnabled() const { return is_enabled_; }
  const Ref<devices::EnclosureLocation>& EnclosureLocation() const { return enclosure_; }

  // Starts listing the devices of `device_class` through the installed
  // source. A source that cannot start throws the platform's exception.
  static Ref<DeviceListOperation> FindAllAsync(DeviceClass device_class);

 private:
  String id_;
  String name_;
  bool is_enabled_;
  Ref<devices::EnclosureLocation> enclosure_;
};

// Where listings come from.
class DeviceSource {
 public:
  virtual ~DeviceSource() = default;
  // Starts listing `device_class`; completes or fails `operation` exactly
  // once, later, on any thread (or at once, here).
  virtual void FindAll(DeviceClass device_class, Ref<DeviceListOperation> operation) = 0;
};

// The desktop's devices: audio endpoints of platform::media::audio's
// registry in use (WAV-file endpoints or the sound server), and the
// Video4Linux nodes "video*" under `video_folder` that capture video (a
// camera's id is its node path, its name the driver's card name; the panel
// is not known).
class SystemDeviceSource : public DeviceSource {
 public:
  explicit SystemDeviceSource(std::string video_folder = "/dev");
  void FindAll(DeviceClass device_class, Ref<DeviceListOperation> operation) override;

 private:
  std::string video_folder_;
};

// The source in use (a SystemDeviceSource until one is installed).
std::shared_ptr<DeviceSource> GetDeviceSource();
// Installs `source` (null: back to the desktop's).
void SetDeviceSource(std::shared_ptr<DeviceSource> source);

}  // namespace platform::media::devices
