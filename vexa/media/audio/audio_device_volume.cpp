// The sound device's volume, mute and gain control: the endpoints' master
// volume and mute on a 0..255 scale, and the microphone's gain-control
// threads.
#include "vexa/media/audio/audio_device_core.h"

namespace voe {

namespace audio = platform::media::audio;
using platform::com::Failed;
using Lock = std::unique_lock<std::recursive_mutex>;

namespace {

// Top of the 0..255 scale. The setters refuse anything above it, then divide by 255 to get the
// endpoint's 0.0..1.0 scalar.
constexpr uint32_t kMaxVolume = 255;
constexpr uint32_t kLevelReportMs = 1000;

// The cast drops the fraction: 0.5 gives 127.5 and so 127, while 1.0 gives 255.
uint32_t ToVolume(float scalar) { return static_cast<uint32_t>(scalar * 255.0f); }

// A fixed answer of an initialised direction, else -1.
template <class T>
int32_t Fixed(bool initialized, T& out, uint32_t value) {
  // On failure `out` keeps whatever the caller had in it.
  if (!initialized) return -1;
  out = static_cast<T>(value);
  return 0;
}

}  // namespace

// Holds lock_ only for the check itself, so the answer can be out of date once it returns. Callers
// therefore test their volume pointer again under volumeLock_.
bool AudioDeviceWindowsCore::VolumeReady(bool render) const {
  Lock lock(lock_);
  return render ? speakerInitialized_ && outputDevice_ && renderVolume_
                : microphoneInitialized_ && inputDevice_ && captureVolume_;
}

// Activates a separate volume interface on the device instead of using renderVolume_ or
// captureVolume_, so it also works before a direction is initialised. Callers hold lock_ across
// the call, and a null device gives -1.
int32_t AudioDeviceWindowsCore::TemporaryVolume(IMMDevice* device,
                                                ComPtr<audio::IAudioEndpointVolume>* out) const {
  // Activate hands back a reference through `raw`. Adopt takes that reference over without adding
  // another, and `out` is written only on success.
  void* raw = nullptr;
  if (device == nullptr ||
      Failed(device->Activate(audio::IID_IAudioEndpointVolume, audio::CLSCTX_ALL, nullptr, &raw)) || raw == nullptr) {
    return -1;
  }
  *out = ComPtr<audio::IAudioEndpointVolume>::Adopt(static_cast<audio::IAudioEndpointVolume*>(raw));
  return 0;
}

int32_t AudioDeviceWindowsCore::SetAGC(bool enable) {
  Lock lock(lock_);
  // Only the flag changes here. GetCaptureVolumeLoop reads it on each pass, so a change takes
  // effect at its next report.
  agc_ = enable;
  return 0;
}

bool AudioDeviceWindowsCore::AGC() const {
  Lock lock(lock_);
  return agc_;
}

// --- Speaker volume ---

int32_t AudioDeviceWindowsCore::SetSpeakerVolume(uint32_t volume) {
  // VolumeReady has released lock_ by the time volumeLock_ is taken below, so this call never
  // holds the two together.
  if (!VolumeReady(true) || volume > kMaxVolume) return -1;
  std::lock_guard<std::recursive_mutex> volumeGuard(volumeLock_);
  // The interface may have been dropped between the readiness check and this lock.
  if (!renderVolume_) return -1;
  // A volume of 51 becomes 51 / 255 = 0.2. Zero and 255 map exactly to 0.0 and 1.0.
  return Failed(renderVolume_->SetMasterVolumeLevelScalar(static_cast<float>(volume) / 255.0f, nullptr)) ? -1 : 0;
}

int32_t AudioDeviceWindowsCore::SpeakerVolume(uint32_t& volume) const {
  if (!VolumeReady(true)) return -1;
  std::lock_guard<std::recursive_mutex> volumeGuard(volumeLock_);
  float scalar = 0.0f;
  // A failed read returns before `volume` is written.
  if (!renderVolume_ || Failed(renderVolume_->GetMasterVolumeLevelScalar(&scalar))) return -1;
  volume = ToVolume(scalar);
  return 0;
}

int32_t AudioDeviceWindowsCore::MaxSpeakerVolume(uint32_t& maxVolume) const {
  return Fixed(SpeakerIsInitialized(), maxVolume, kMaxVolume);
}

int32_t AudioDeviceWindowsCore::MinSpeakerVolume(uint32_t& minVolume) const {
  return Fixed(SpeakerIsInitialized(), minVolume, 0);
}

// The template takes the 16-bit type from `stepSize`; one step is one unit of the 0..255 scale.
int32_t AudioDeviceWindowsCore::SpeakerVolumeStepSize(uint16_t& stepSize) const {
  return Fixed(SpeakerIsInitialized(), stepSize, 1);
}

// --- Microphone volume ---

int32_t AudioDeviceWindowsCore::MicrophoneVolumeIsAvailable(bool& available) {
  Lock lock(lock_);
  // Needs only a chosen input device, not an initialised microphone.
  if (!inputDevice_) return -1;
  ComPtr<audio::IAudioEndpointVolume> volume;
  if (TemporaryVolume(inputDevice_.Get(), &volume) != 0) return -1;
  float scalar = 0.0f;
  // A refused read is an answer, not an error: the call returns 0 with `available` false.
  available = !Failed(volume->GetMasterVolumeLevelScalar(&scalar));
  return 0;
}

int32_t AudioDeviceWindowsCore::SetMicrophoneVolume(uint32_t volume) {
  if (!VolumeReady(false) || volume > kMaxVolume) return -1;
  std::lock_guard<std::recursive_mutex> volumeGuard(volumeLock_);
  if (!captureVolume_) return -1;
  // The endpoint's answer is not looked at: a level it refuses still gives 0.
  (void)captureVolume_->SetMasterVolumeLevelScalar(static_cast<float>(volume) / 255.0f, nullptr);
  return 0;
}

int32_t AudioDeviceWindowsCore::MicrophoneVolume(uint32_t& volume) const {
  if (!VolumeReady(false)) return -1;
  // Cleared before the read, so a failure past this point leaves 0, while a microphone that is not
  // ready leaves the caller's value alone.
  volume = 0;
  std::lock_guard<std::recursive_mutex> volumeGuard(volumeLock_);
  float scalar = 0.0f;
  if (!captureVolume_ || Failed(captureVolume_->GetMasterVolumeLevelScalar(&scalar))) return -1;
  volume = ToVolume(scalar);
  return 0;
}

int32_t AudioDeviceWindowsCore::MaxMicrophoneVolume(uint32_t& maxVolume) const {
  return Fixed(MicrophoneIsInitialized(), maxVolume, kMaxVolume);
}

int32_t AudioDeviceWindowsCore::MinMicrophoneVolume(uint32_t& minVolume) const {
  return Fixed(MicrophoneIsInitialized(), minVolume, 0);
}

int32_t AudioDeviceWindowsCore::MicrophoneVolumeStepSize(uint16_t& stepSize) const {
  return Fixed(MicrophoneIsInitialized(), stepSize, 1);
}

// --- Mute ---

int32_t AudioDeviceWindowsCore::SpeakerMuteIsAvailable(bool& available) {
  Lock lock(lock_);
  if (!outputDevice_) return -1;
  // With an output device present the answer is a fixed false; the endpoint is not asked.
  available = false;
  return 0;
}

// Muting goes straight to renderVolume_. Unmuting first clears the mute seen through a temporary
// interface, and a failure there returns before renderVolume_ is touched.
int32_t AudioDeviceWindowsCore::SetSpeakerMute(bool enable) {
  if (!VolumeReady(true)) return -1;
  if (!enable) {
    // Unmute the endpoint through a temporary interface first.
    Lock lock(lock_);
    ComPtr<audio::IAudioEndpointVolume> temporary;
    if (TemporaryVolume(outputDevice_.Get(), &temporary) != 0) return -1;
    bool muted = false;
    if (Failed(temporary->GetMute(&muted))) return -1;
    // SetMute is called only when the endpoint reports itself muted.
    if (muted && Failed(temporary->SetMute(false, nullptr))) return -1;
  }
  // The block above has ended, so lock_ is released before volumeLock_ is taken.
  std::lock_guard<std::recursive_mutex> volumeGuard(volumeLock_);
  if (!renderVolume_ || Failed(renderVolume_->SetMute(enable, nullptr))) return -1;
  return 0;
}

// Reads the mute through both a temporary interface and renderVolume_. Both reads must succeed
// before `enabled` is written.
int32_t AudioDeviceWindowsCore::SpeakerMute(bool& enabled) const {
  if (!VolumeReady(true)) return -1;
  bool viaTemporary = false;
  {
    Lock lock(lock_);
    ComPtr<audio::IAudioEndpointVolume> temporary;
    if (TemporaryVolume(outputDevice_.Get(), &temporary) != 0 || Failed(temporary->GetMute(&viaTemporary))) return -1;
  }
  bool viaRender = false;
  std::lock_guard<std::recursive_mutex> volumeGuard(volumeLock_);
  if (!renderVolume_ || Failed(renderVolume_->GetMute(&viaRender))) return -1;
  // Either view is enough: muted through the temporary interface but not through renderVolume_
  // still reports true.
  enabled = viaTemporary || viaRender;
  return 0;
}

int32_t AudioDeviceWindowsCore::MicrophoneMuteIsAvailable(bool& available) {
  Lock lock(lock_);
  if (!inputDevice_) return -1;
  ComPtr<audio::IAudioEndpointVolume> volume;
  if (TemporaryVolume(inputDevice_.Get(), &volume) != 0) return -1;
  bool muted = false;
  // As with the volume query, a failed read means unavailable and still returns 0.
  available = !Failed(volume->GetMute(&muted));
  return 0;
}

int32_t AudioDeviceWindowsCore::SetMicrophoneMute(bool enable) {
  if (!VolumeReady(false)) return -1;
  std::lock_guard<std::recursive_mutex> volumeGuard(volumeLock_);
  if (!captureVolume_ || Failed(captureVolume_->SetMute(enable, nullptr))) return -1;
  return 0;
}

int32_t AudioDeviceWindowsCore::MicrophoneMute(bool& enabled) const {
  if (!VolumeReady(false)) return -1;
  std::lock_guard<std::recursive_mutex> volumeGuard(volumeLock_);
  bool muted = false;
  if (!captureVolume_ || Failed(captureVolume_->GetMute(&muted))) return -1;
  enabled = muted;  // the platform's value is 1 exactly when muted
  return 0;
}

// --- Gain-control threads ---

void AudioDeviceWindowsCore::SetLevelReportTickForTesting(std::shared_ptr<platform::sync::Event> tick) {
  Lock lock(lock_);
  // The loop copies this pointer once when it starts, so a tick set later does not reach a loop
  // already running.
  levelTick_ = std::move(tick);
}

// Reports the microphone level to buffer_ on every tick or timeout while gain control is on.
// Returns 0 on shutdown and -1 when a wait fails.
int32_t AudioDeviceWindowsCore::GetCaptureVolumeLoop() {
  std::shared_ptr<platform::sync::Event> tick;
  {
    // The copy keeps the event alive for the whole loop and lets the waits run without lock_.
    Lock lock(lock_);
    tick = levelTick_;
  }
  for (;;) {
    uint32_t w;
    if (tick) {
      w = platform::sync::WaitAny({events_[kCaptureShutdown].get(), tick.get()}, platform::sync::kInfinite);
      // The tick is the second handle, so its index is 1. Turning it into a timeout lets both
      // kinds of wait share the checks below.
      if (w == platform::sync::kWaitObject0 + 1) w = platform::sync::kWaitTimeout;
    } else {
      w = platform::sync::Wait(events_[kCaptureShutdown].get(), kLevelReportMs);
    }
    if (w == platform::sync::kWaitObject0) return 0;
    if (w != platform::sync::kWaitTimeout) return -1;
    if (!AGC()) continue;
    uint32_t level = 0;
    // A failed read skips this report only; the loop goes back to waiting.
    if (MicrophoneVolume(level) != 0) continue;
    // Taken after MicrophoneVolume has released its locks, and held so that buffer_ cannot be
    // swapped under lock_ between the test and the call.
    Lock lock(lock_);
    if (buffer_ != nullptr) buffer_->SetCurrentMicLevel(level);
  }
}

// Sleeps until a new level is signalled, then applies it. Shutdown ends the loop with 0, any other
// wait result with -1.
int32_t AudioDeviceWindowsCore::SetCaptureVolumeLoop() {
  for (;;) {
    const uint32_t w = platform::sync::WaitAny(
        {events_[kCaptureShutdown].get(), events_[kSetCaptureVolume].get()}, platform::sync::kInfinite);
    if (w == platform::sync::kWaitObject0) return 0;
    if (w != platform::sync::kWaitObject0 + 1) return -1;
    uint32_t level = 0;
    {
      // The level is copied and lock_ released before the endpoint is called. If newMicLevel_
      // changed several times before this point, only the latest value is applied.
      Lock lock(lock_);
      level = newMicLevel_;
    }
    (void)SetMicrophoneVolume(level);
  }
}

}  // namespace voe
