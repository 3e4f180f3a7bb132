#include "vexa/engine/core_audio_devices.h"

#include "vexa/media/audio/audio_device_core.h"

namespace voe {

namespace {

class CoreAudioDevices final : public AudioDeviceModule {
 public:
  CoreAudioDevices() : device_(0) { device_.Init(); }
  ~CoreAudioDevices() override { device_.Terminate(); }

  int RecordingDevices() override { return device_.RecordingDevices(); }
  int PlayoutDevices() override { return device_.PlayoutDevices(); }

  int RecordingDeviceName(int index, std::string* name, std::string* guid) override {
    return Name(false, index, name, guid);
  }
  int PlayoutDeviceName(int index, std::string* name, std::string* guid) override {
    return Name(true, index, name, guid);
  }

  int SetRecordingDevice(int index) override {
    if (index < 0) return device_.SetRecordingDevice(static_cast<WindowsDeviceType>(index));
    if (index > 0xFFFF) return -1;
    return device_.SetRecordingDevice(static_cast<uint16_t>(index));
  }
  int SetPlayoutDevice(int index) override {
    if (index < 0) return device_.SetPlayoutDevice(static_cast<WindowsDeviceType>(index));
    if (index > 0xFFFF) return -1;
    return device_.SetPlayoutDevice(static_cast<uint16_t>(index));
  }

 private:
  int Name(bool render, int index, std::string* name, std::string* guid) {
    if (index < 0 || index > 0xFFFF || name == nullptr) return -1;
    char n[AudioDeviceWindowsCore::kNameBytes] = {};
    char g[AudioDeviceWindowsCore::kNameBytes] = {};
    const auto position = static_cast<uint16_t>(index);
    const int rc = render ? device_.PlayoutDeviceName(position, n, g) : device_.RecordingDeviceName(position, n, g);
    if (rc != 0) return -1;
    *name = n;
    if (guid != nullptr) *guid = g;
    return 0;
  }

  AudioDeviceWindowsCore device_;
};

}  // namespace

std::unique_ptr<AudioDeviceModule> MakeCoreAudioDevices() {
  if (!AudioDeviceWindowsCore::CoreAudioIsSupported()) return nullptr;
  return std::make_unique<CoreAudioDevices>();
}

}  // namespace voe
