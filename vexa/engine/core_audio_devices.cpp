#include "vexa/engine/core_audio_devices.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <future>
#include <vector>

#include "api/task_queue/default_task_queue_factory.h"
#include "api/task_queue/task_queue_base.h"
#include "modules/audio_device/audio_device_buffer.h"
#include "vexa/engine/resampler.h"
#include "vexa/media/audio/audio_device_core.h"

namespace voe {

namespace {

constexpr int kEngineRate = 16000;
constexpr std::size_t kEngineBlock = kEngineRate / 100;

// The engine's 16 kHz mono blocks against the device's rate and channel
// count. The substrate's device buffer calls it on the sound device's
// capture and render threads; each direction's engine side is set before the
// direction starts and cleared after it stopped.
class BlockTransport final : public webrtc::AudioTransport {
 public:
  std::atomic<DeviceAudio*> capture{nullptr};
  std::atomic<DeviceAudio*> render{nullptr};

  int32_t RecordedDataIsAvailable(const void* audioSamples, size_t nSamples, size_t /*nBytesPerSample*/,
                                  size_t nChannels, uint32_t samplesPerSec, uint32_t totalDelayMS,
                                  int32_t /*clockDrift*/, uint32_t /*currentMicLevel*/, bool /*keyPressed*/,
                                  uint32_t& newMicLevel) override {
    newMicLevel = 0;  // the engine's gain control works on its own level
    DeviceAudio* audio = capture.load();
    if (audio == nullptr) return 0;
    std::int16_t block[kEngineBlock] = {};
    // A block that cannot be converted is heard as silence: the engine's
    // time still moves on.
    const int rc = ToEngine(static_cast<const std::int16_t*>(audioSamples), nSamples, nChannels, samplesPerSec, block);
    if (rc != 0) std::fill(block, block + kEngineBlock, 0);
    audio->RecordedBlock(block, static_cast<int>(std::min<uint32_t>(totalDelayMS, INT_MAX)));
    return rc;
  }

  int32_t NeedMorePlayData(size_t nSamples, size_t /*nBytesPerSample*/, size_t nChannels, uint32_t samplesPerSec,
                           void* audioSamples, size_t& nSamplesOut, int64_t* elapsed_time_ms,
                           int64_t* ntp_time_ms) override {
    if (elapsed_time_ms != nullptr) *elapsed_time_ms = -1;
    if (ntp_time_ms != nullptr) *ntp_time_ms = -1;
    auto* out = static_cast<std::int16_t*>(audioSamples);
    nSamplesOut = nSamples * nChannels;
    if (out != nullptr) std::fill(out, out + nSamplesOut, 0);
    DeviceAudio* audio = render.load();
    if (audio == nullptr) return 0;
    std::int16_t block[kEngineBlock];
    audio->PlayoutBlock(block);
    if (out == nullptr || nChannels == 0 || nSamples == 0 || nSamples != samplesPerSec / 100 ||
        played_.Reset(kEngineRate, static_cast<int>(samplesPerSec), 1) != 0) {
      return -1;
    }
    frames_.resize(nSamples);
    if (played_.Push(block, kEngineBlock, frames_.data(), frames_.size()) != static_cast<int>(nSamples)) return -1;
    for (std::size_t i = 0; i < nSamples; ++i) {
      std::fill(out + i * nChannels, out + (i + 1) * nChannels, frames_[i]);
    }
    return 0;
  }

  void PullRenderData(int /*bits_per_sample*/, int /*sample_rate*/, size_t number_of_channels,
                      size_t number_of_frames, void* audio_data, int64_t* elapsed_time_ms,
                      int64_t* ntp_time_ms) override {
    if (elapsed_time_ms != nullptr) *elapsed_time_ms = -1;
    if (ntp_time_ms != nullptr) *ntp_time_ms = -1;
    auto* out = static_cast<std::int16_t*>(audio_data);
    if (out != nullptr) std::fill(out, out + number_of_channels * number_of_frames, 0);
  }

 private:
  // One device block (10 ms at `rate`, channels interleaved) to one engine
  // block: the channels averaged, then resampled. 0 or -1.
  int ToEngine(const std::int16_t* in, std::size_t frames, std::size_t channels, uint32_t rate, std::int16_t* out) {
    if (in == nullptr || channels == 0 || frames == 0 || frames != rate / 100) return -1;
    if (recorded_.Reset(static_cast<int>(rate), kEngineRate, 1) != 0) return -1;
    mono_.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      int sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += in[i * channels + c];
      mono_[i] = static_cast<std::int16_t>(sum / static_cast<int>(channels));
    }
    return recorded_.Push(mono_.data(), frames, out, kEngineBlock) == static_cast<int>(kEngineBlock) ? 0 : -1;
  }

  // Each used on its own direction's thread only.
  Resampler recorded_;
  std::vector<std::int16_t> mono_;
  Resampler played_;
  std::vector<std::int16_t> frames_;
};

// The sound device's audio buffer: the substrate's device buffer, reached
// through the calls the device's threads make.
class DeviceBuffer final : public AudioDeviceBuffer {
 public:
  explicit DeviceBuffer(webrtc::AudioDeviceBuffer& substrate) : substrate_(substrate) {}

  int32_t SetRecordingSampleRate(uint32_t rate) override { return substrate_.SetRecordingSampleRate(rate); }
  int32_t SetPlayoutSampleRate(uint32_t rate) override { return substrate_.SetPlayoutSampleRate(rate); }
  int32_t SetRecordingChannels(uint8_t channels) override { return substrate_.SetRecordingChannels(channels); }
  int32_t SetPlayoutChannels(uint8_t channels) override { return substrate_.SetPlayoutChannels(channels); }
  int32_t RequestPlayoutData(uint32_t frames) override { return substrate_.RequestPlayoutData(frames); }
  int32_t GetPlayoutData(void* destination) override {
    return destination == nullptr ? -1 : substrate_.GetPlayoutData(destination);
  }
  int32_t SetRecordedBuffer(const void* source, uint32_t frames) override {
    return source == nullptr || frames == 0 ? -1 : substrate_.SetRecordedBuffer(source, frames);
  }
  // The engine's capture processing has no drift compensation: the drift is
  // not passed on.
  void SetVQEData(int playoutDelayMs, int recordingDelayMs, int /*clockDrift*/) override {
    substrate_.SetVQEData(playoutDelayMs, recordingDelayMs);
  }
  int32_t DeliverRecordedData() override { return substrate_.DeliverRecordedData(); }
  // The engine keeps its microphone level in software: it proposes no
  // device level and does not use the device's.
  uint32_t NewMicLevel() const override { return 0; }
  void SetCurrentMicLevel(uint32_t /*level*/) override {}

 private:
  webrtc::AudioDeviceBuffer& substrate_;
};

class CoreAudioDevices final : public AudioDeviceModule {
 public:
  CoreAudioDevices()
      : factory_(webrtc::CreateDefaultTaskQueueFactory()),
        owner_(factory_->CreateTaskQueue("VoE device buffer", webrtc::TaskQueueFactory::Priority::NORMAL)),
        device_(0) {
    // The substrate's buffer is made, given its callback and destroyed on
    // one sequence (it checks that); its block calls come from any thread.
    OnOwner([this] {
      substrate_ = std::make_unique<webrtc::AudioDeviceBuffer>(factory_.get());
      substrate_->RegisterAudioCallback(&transport_);
    });
    buffer_ = std::make_unique<DeviceBuffer>(*substrate_);
    device_.Init();
    device_.AttachAudioBuffer(buffer_.get());
    // The communication devices until the owner picks others.
    (void)device_.SetPlayoutDevice(kDefaultCommunicationDevice);
    (void)device_.SetRecordingDevice(kDefaultCommunicationDevice);
  }
  ~CoreAudioDevices() override {
    device_.Terminate();  // stops both streams
    device_.AttachAudioBuffer(nullptr);
    OnOwner([this] { substrate_.reset(); });
  }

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

  int StartPlayout(DeviceAudio& audio) override {
    transport_.render = &audio;
    device_.ClearPlayoutError();
    if (device_.InitPlayout() == 0 && device_.StartPlayout() == 0) return 0;
    (void)device_.StopPlayout();
    transport_.render = nullptr;
    return -1;
  }
  int StopPlayout() override {
    const int rc = device_.StopPlayout();
    transport_.render = nullptr;
    return rc == 0 ? 0 : -1;
  }
  int StartRecording(DeviceAudio& audio) override {
    transport_.capture = &audio;
    device_.ClearRecordingError();
    if (device_.InitRecording() == 0 && device_.StartRecording() == 0) return 0;
    (void)device_.StopRecording();
    transport_.capture = nullptr;
    return -1;
  }
  int StopRecording() override {
    const int rc = device_.StopRecording();
    transport_.capture = nullptr;
    return rc == 0 ? 0 : -1;
  }
  bool PlayoutFailed() override { return device_.PlayoutError(); }
  bool RecordingFailed() override { return device_.RecordingError(); }

 private:
  // Runs `work` on the owner sequence and waits for it.
  template <class F>
  void OnOwner(F work) {
    std::promise<void> done;
    owner_->PostTask([&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  }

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

  std::unique_ptr<webrtc::TaskQueueFactory> factory_;
  std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> owner_;
  BlockTransport transport_;
  std::unique_ptr<webrtc::AudioDeviceBuffer> substrate_;  // made and destroyed on owner_
  std::unique_ptr<DeviceBuffer> buffer_;
  // Last: its threads stop before anything they reach goes.
  AudioDeviceWindowsCore device_;
};

}  // namespace

std::unique_ptr<AudioDeviceModule> MakeCoreAudioDevices() {
  if (!AudioDeviceWindowsCore::CoreAudioIsSupported()) return nullptr;
  return std::make_unique<CoreAudioDevices>();
}

}  // namespace voe
