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
// Streams (audio_device_streams.cpp): one shared-mode, event-driven audio
// client per direction on the selected endpoint, a render thread and a
// capture thread moving 10 ms blocks of 16-bit PCM between the endpoints and
// the owner's audio buffer, with the delays, clock drift and CPU load they
// measure. Volume, mute and gain control (audio_device_volume.cpp): the
// endpoints' master volume and mute on a 0..255 scale, and the two threads
// of the microphone's automatic gain control.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string_view>
#include <mutex>

#include "platform/media/audio/audio_client.h"
#include "platform/threading/sync.h"
#include "vexa/system/thread_wrapper.h"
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
  // The render thread asks for one block and then copies it out.
  virtual int32_t RequestPlayoutData(uint32_t frames) { return static_cast<int32_t>(frames); }
  virtual int32_t GetPlayoutData(void* destination) { return destination == nullptr ? -1 : 0; }
  // The capture thread hands over one block, the delays and the drift, then
  // delivers it.
  virtual int32_t SetRecordedBuffer(const void* source, uint32_t frames) { return source && frames ? 0 : -1; }
  virtual void SetVQEData(int playoutDelayMs, int recordingDelayMs, int clockDrift) {
    (void)playoutDelayMs, (void)recordingDelayMs, (void)clockDrift;
  }
  virtual int32_t DeliverRecordedData() { return 0; }
  // Gain control: the level proposed with the last block (0: none), and the
  // microphone's current level.
  virtual uint32_t NewMicLevel() const { return 0; }
  virtual void SetCurrentMicLevel(uint32_t level) { (void)level; }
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
  int32_t InitPlayout();
  bool PlayoutIsInitialized() const;
  int32_t RecordingIsAvailable(bool& available);
  int32_t InitRecording();
  bool RecordingIsInitialized() const;
  int32_t StartPlayout();
  int32_t StopPlayout();
  bool Playing() const;
  int32_t StartRecording();
  int32_t StopRecording();
  bool Recording() const;

  int32_t SetAGC(bool enable);
  bool AGC() const;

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
  int32_t SpeakerVolume(uint32_t& volume) const;
  int32_t MaxSpeakerVolume(uint32_t& maxVolume) const;
  int32_t MinSpeakerVolume(uint32_t& minVolume) const;
  int32_t SpeakerVolumeStepSize(uint16_t& stepSize) const;
  int32_t MicrophoneVolumeIsAvailable(bool& available);
  // Answers 0 whatever the endpoint does with the level (when ready).
  int32_t SetMicrophoneVolume(uint32_t volume);
  int32_t MicrophoneVolume(uint32_t& volume) const;
  int32_t MaxMicrophoneVolume(uint32_t& maxVolume) const;
  int32_t MinMicrophoneVolume(uint32_t& minVolume) const;
  int32_t MicrophoneVolumeStepSize(uint16_t& stepSize) const;
  int32_t SpeakerMuteIsAvailable(bool& available);
  int32_t SetSpeakerMute(bool enable);
  int32_t SpeakerMute(bool& enabled) const;
  int32_t MicrophoneMuteIsAvailable(bool& available);
  int32_t SetMicrophoneMute(bool enable);
  int32_t MicrophoneMute(bool& enabled) const;

  // Recording from a WAV file is the file device's (layer 5): -1 here.
  int32_t RecordingFromWavFile(const char* fileName);

  int32_t MicrophoneBoostIsAvailable(bool& available);
  int32_t SetMicrophoneBoost(bool enable);
  int32_t MicrophoneBoost(bool& enabled) const;
  int32_t StereoPlayoutIsAvailable(bool& available);
  int32_t SetStereoPlayout(bool enable);
  int32_t StereoPlayout(bool& enabled) const;
  int32_t StereoRecordingIsAvailable(bool& available);
  int32_t SetStereoRecording(bool enable);
  int32_t StereoRecording(bool& enabled) const;

  enum BufferType : int32_t { kFixedBufferSize = 0, kAdaptiveBufferSize = 1 };
  int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMS);
  int32_t PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const;
  int32_t PlayoutDelay(uint16_t& delayMS) const;
  int32_t RecordingDelay(uint16_t& delayMS) const;
  int32_t CPULoad(uint16_t& load) const;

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

  // Tests: the gain-control level report waits for this event instead of
  // 1000 ms of real time (a virtual second each time it is set).
  void SetLevelReportTickForTesting(std::shared_ptr<platform::sync::Event> tick);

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
  // The seven events, by position in events_.
  enum EventIndex {
    kRenderReady = 0,
    kRenderStarted,
    kRenderShutdown,
    kCaptureReady,
    kCaptureStarted,
    kCaptureShutdown,  // manual reset
    kSetCaptureVolume,
  };

  // Callers hold lock_.
  int16_t RefreshList(EDataFlow flow);
  int32_t DeviceName(EDataFlow flow, uint16_t index, char* name, char* guid);
  int32_t SelectByIndex(EDataFlow flow, uint16_t index);
  int32_t SelectByRole(EDataFlow flow, int32_t role);
  int32_t InitEndpoint(EDataFlow flow);
  void WalkEndpoints(EDataFlow flow);
  // Streams. Callers of the Init and Search helpers hold lock_.
  ComPtr<platform::media::audio::IAudioClient> ActivateClient(IMMDevice* device);
  bool SearchFormat(platform::media::audio::IAudioClient* client, bool render,
                    platform::media::audio::WaveFormat* chosen);
  void SetDrift();
  // Steps 3-8 of a direction's set-up: client, format, Initialize, service.
  int32_t SetUpStream(bool render);
  static bool RenderRun(void* self);
  static bool CaptureRun(void* self);
  static bool GetVolumeRun(void* self);
  static bool SetVolumeRun(void* self);
  int32_t RenderLoop();
  int32_t CaptureLoop();
  int32_t GetCaptureVolumeLoop();
  int32_t SetCaptureVolumeLoop();
  // Makes and starts a thread running `run`; null when that fails.
  std::unique_ptr<webrtc::ThreadWindows> StartThread(webrtc::ThreadRunFunction run, webrtc::ThreadPriority priority,
                                                     const char* name);
  void RunEnded();
  // Volume: whether a direction is ready (takes lock_).
  bool VolumeReady(bool render) const;
  int32_t TemporaryVolume(IMMDevice* device, ComPtr<platform::media::audio::IAudioEndpointVolume>* out) const;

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

  int32_t playoutBufferType_ = kAdaptiveBufferSize;
  uint16_t playoutDelayMs_ = 80;  // the fixed playout delay

  // Playout stream.
  uint32_t playFrameSize_ = 0;
  uint32_t playSampleRate_ = 0;     // handed to the audio buffer
  uint32_t devPlaySampleRate_ = 0;  // the endpoint's
  uint32_t playBlockSize_ = 0;
  uint32_t devPlayBlockSize_ = 0;
  uint32_t playChannels_ = 2;
  std::atomic<int32_t> sndCardPlayDelay_{0};
  uint64_t writtenSamples_ = 0;
  int64_t playAcc_ = 0;  // callback ticks not yet folded into the load
  // Recording stream.
  uint32_t recFrameSize_ = 0;
  uint32_t recSampleRate_ = 0;
  uint32_t recBlockSize_ = 0;
  uint32_t recChannels_ = 2;
  uint64_t readSamples_ = 0;
  std::atomic<int32_t> sndCardRecDelay_{0};
  // Shared.
  float sampleDriftAt48kHz_ = 0.0f;
  float driftAccumulator_ = 0.0f;
  int64_t perfCounterFreq_ = 1;
  double perfCounterFactor_ = 0.0;
  std::atomic<float> avgCPULoad_{0.0f};
  uint16_t playChannelsPrioList_[2] = {2, 1};
  uint16_t recChannelsPrioList_[2] = {2, 1};

  // Threads; the two loops signal their end on these (so Start need not wait
  // out its bound for a loop that already failed).
  std::unique_ptr<webrtc::ThreadWindows> renderThread_;
  std::unique_ptr<webrtc::ThreadWindows> captureThread_;
  std::unique_ptr<webrtc::ThreadWindows> getVolumeThread_;
  std::unique_ptr<webrtc::ThreadWindows> setVolumeThread_;
  std::shared_ptr<platform::sync::Event> renderEnded_ = platform::sync::Event::Create(true, false);
  std::shared_ptr<platform::sync::Event> captureEnded_ = platform::sync::Event::Create(true, false);
  // Runs started and not yet returned: the destructor waits for them, so a
  // thread that outlived its stop bound never runs on a freed object.
  std::mutex runsLock_;
  std::condition_variable runsDone_;
  int activeRuns_ = 0;

  // Gain control.
  bool agc_ = false;
  uint16_t newMicLevel_ = 0;
  std::shared_ptr<platform::sync::Event> levelTick_;
};

// Copies UTF-16 text into `out` as UTF-8: at most `bytes` bytes with the
// terminator, cut before a character that does not fit whole; always
// terminated (when `bytes` > 0). Unpaired surrogates become U+FFFD.
void CopyUtf8Bounded(std::u16string_view text, char* out, std::size_t bytes);

}  // namespace voe
