// The call library's sound device over the desktop's audio endpoints: lists
// and names the render (loudspeaker) and capture (microphone) endpoints,
// selects one of each by list position or by role, and initialises the
// speaker and the microphone (their endpoint volumes). The voice engine's
// layer 0 makes one when CoreAudioIsSupported answers true.
//
// Endpoints are reached through the endpoint model (mm_device.h), which
// needs the UI dispatcher in voip::g_coreDispatcher; without it the device
// is unsupported. No operation that lists, looks up or activates endpoints
// may be called on the UI thread.
//
// The streams (formats, audio clients, the render and capture threads) and
// volume, mute and gain control build on this class; until they land the
// availability queries check only that the selected endpoint is enabled.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <mutex>

#include "platform/media/audio/audio_client.h"
#include "platform/threading/sync.h"
#include "vexa/media/audio/mm_device.h"

namespace voe {

// The owner's audio buffer, as far as the device sets it up.
class AudioDeviceBuffer {
 public:
  virtual ~AudioDeviceBuffer() = default;
  virtual int32_t SetRecordingSampleRate(uint32_t rate) = 0;
  virtual int32_t SetPlayoutSampleRate(uint32_t rate) = 0;
  virtual int32_t SetRecordingChannels(uint8_t channels) = 0;
  virtual int32_t SetPlayoutChannels(uint8_t channels) = 0;
};

// Receives device events from the owner (not used by this device).
class AudioDeviceObserver {
 public:
  virtual ~AudioDeviceObserver() = default;
};

enum class AudioLayer : int32_t { kPlatformDefaultAudio = 0, kWindowsWaveAudio = 1, kWindowsCoreAudio = 2 };
// Selection by role.
enum WindowsDeviceType : int32_t { kDefaultCommunicationDevice = -1, kDefaultDevice = -2 };

class AudioDeviceWindowsCore {
 public:
  static constexpr uint16_t kDefaultCommunicationIndex = 0xFFFF;
  static constexpr int kNameBytes = 128;
  static constexpr const char* kDeviceNotAvailable = "<Device not available>";

  explicit AudioDeviceWindowsCore(int32_t id);
  ~AudioDeviceWindowsCore();
  AudioDeviceWindowsCore(const AudioDeviceWindowsCore&) = delete;
  AudioDeviceWindowsCore& operator=(const AudioDeviceWindowsCore&) = delete;

  // Whether the desktop's endpoints can be used: false without a UI
  // dispatcher; otherwise a probe device initialises every listed endpoint.
  static bool CoreAudioIsSupported();

  int32_t ActiveAudioLayer(AudioLayer& layer) const;
  int32_t Init();
  int32_t Terminate();
  bool Initialized() const;

  int16_t PlayoutDevices();
  int16_t RecordingDevices();
  // name and guid: 128 bytes each (guid may be null); UTF-8, cut at a
  // character boundary and always terminated.
  int32_t PlayoutDeviceName(uint16_t index, char name[kNameBytes], char guid[kNameBytes]);
  int32_t RecordingDeviceName(uint16_t index, char name[kNameBytes], char guid[kNameBytes]);
  int32_t SetPlayoutDevice(WindowsDeviceType device);
  int32_t SetPlayoutDevice(uint16_t index);
  int32_t SetRecordingDevice(WindowsDeviceType device);
  int32_t SetRecordingDevice(uint16_t index);

  int32_t PlayoutIsAvailable(bool& available);
  bool PlayoutIsInitialized() const;
  int32_t RecordingIsAvailable(bool& available);
  bool RecordingIsInitialized() const;
  bool Playing() const;
  bool Recording() const;

  int32_t SetWaveOutVolume(uint16_t volumeLeft, uint16_t volumeRight);
  int32_t WaveOutVolume(uint16_t& volumeLeft, uint16_t& volumeRight) const;

  int32_t SpeakerIsAvailable(bool& available);
  int32_t InitSpeaker();
  bool SpeakerIsInitialized() const;
  int32_t MicrophoneIsAvailable(bool& available);
  int32_t InitMicrophone();
  bool MicrophoneIsInitialized() const;
  int32_t SpeakerVolumeIsAvailable(bool& available);
  // 0..255 on the render endpoint's volume; -1 without one.
  int32_t SetSpeakerVolume(uint32_t volume);

  // Recording from a WAV file is the file device's (layer 5): -1 here.
  int32_t RecordingFromWavFile(const char* fileName);

  int32_t MicrophoneBoostIsAvailable(bool& available);
  int32_t SetMicrophoneBoost(bool enable);
  int32_t MicrophoneBoost(bool& enabled) const;
  int32_t StereoPlayoutIsAvailable(bool& available);
  int32_t StereoRecordingIsAvailable(bool& available);

  int32_t SetRecordingSampleRate(uint32_t samplesPerSec);
  int32_t SetPlayoutSampleRate(uint32_t samplesPerSec);
  int32_t SetLoudspeakerStatus(bool enable);
  int32_t GetLoudspeakerStatus(bool& enabled) const;
  int32_t ResetAudioDevice();
  int32_t SoundDeviceControl(unsigned par1, unsigned par2, unsigned par3, unsigned par4);
  int32_t EnableBuiltInAEC(bool enable);
  bool BuiltInAECIsEnabled() const;

  bool PlayoutWarning() const;
  bool PlayoutError() const;
  bool RecordingWarning() const;
  bool RecordingError() const;
  void ClearPlayoutWarning();
  void ClearPlayoutError();
  void ClearRecordingWarning();
  void ClearRecordingError();

  void AttachAudioBuffer(AudioDeviceBuffer* buffer);
  void RegisterEventObserver(AudioDeviceObserver* observer);

  // Tests: the stream flags that stream set-up and start would set.
  void SetStreamStateForTesting(bool playoutInitialized, bool recordingInitialized, bool playing, bool recording);

 private:
  using ComUnknown = platform::com::Unknown;
  struct Selection {
    bool usingIndex = false;
    uint16_t index = 0;
    int32_t role = kDefaultCommunicationDevice;
  };
  template <class T>
  using ComPtr = platform::com::ComPtr<T>;

  // Callers hold lock_.
  int16_t RefreshList(EDataFlow flow);
  int32_t DeviceName(EDataFlow flow, uint16_t index, char* name, char* guid);
  int32_t SelectByIndex(EDataFlow flow, uint16_t index);
  int32_t SelectByRole(EDataFlow flow, int32_t role);
  int32_t InitEndpoint(EDataFlow flow);
  void WalkEndpoints(EDataFlow flow);
  int32_t IsAvailable(EDataFlow flow, bool& available);

  const int32_t id_;
  mutable std::recursive_mutex lock_;        // module lock
  mutable std::recursive_mutex volumeLock_;  // taken after lock_
  AudioDeviceBuffer* buffer_ = nullptr;
  ComPtr<IMMDeviceEnumerator> enumerator_;

  ComPtr<IMMDeviceCollection> renderList_;
  ComPtr<IMMDeviceCollection> captureList_;
  ComPtr<IMMDevice> outputDevice_;
  ComPtr<IMMDevice> inputDevice_;
  Selection output_;
  Selection input_;

  // Stream and volume objects.
  ComPtr<platform::media::audio::IAudioClient> clientOut_;
  ComPtr<platform::media::audio::IAudioClient> clientIn_;
  ComPtr<platform::media::audio::IAudioRenderClient> renderClient_;
  ComPtr<platform::media::audio::IAudioCaptureClient> captureClient_;
  ComPtr<platform::media::audio::IAudioEndpointVolume> renderVolume_;
  ComPtr<platform::media::audio::IAudioEndpointVolume> captureVolume_;

  // Render samples ready, render started, render shutdown, capture samples
  // ready, capture started, capture shutdown (manual reset), set capture
  // volume.
  std::shared_ptr<platform::sync::Event> events_[7];

  bool initialized_ = false;
  bool recording_ = false;
  bool playing_ = false;
  bool recordingInitialized_ = false;
  bool playoutInitialized_ = false;
  bool speakerInitialized_ = false;
  bool microphoneInitialized_ = false;

  // Polled by the owner while the device threads set them.
  std::atomic<uint16_t> playoutWarning_{0};
  std::atomic<uint16_t> playoutError_{0};
  std::atomic<uint16_t> recordingWarning_{0};
  std::atomic<uint16_t> recordingError_{0};

  int32_t playoutBufferType_ = 1;  // adaptive
  uint16_t playoutDelayMs_ = 80;
};

// Copies UTF-16 text into `out` as UTF-8: at most `bytes` bytes with the
// terminator, cut before a character that does not fit whole; always
// terminated (when `bytes` > 0). Unpaired surrogates become U+FFFD.
void CopyUtf8Bounded(std::u16string_view text, char* out, std::size_t bytes);

}  // namespace voe
