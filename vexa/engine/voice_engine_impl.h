// The voice engine over the media-engine substrate, and the audio device
// layers it runs on:
//   - layer 0, the platform's devices: an audio device module made by the
//     installed maker, else the desktop's audio endpoints when the sound
//     device reports itself supported (core_audio_devices.h). Device lists
//     and selection go to the module; its render stream runs while the
//     device-wide playout is on, its capture stream while a channel sends,
//     and the two exchange 10 ms blocks with the engine on the module's own
//     threads, which also pace the engine;
//   - layer 5, the file-backed device: a WAV microphone and a WAV speaker;
//   - no devices (Init's flag): nothing is set up, and the playout and
//     recording calls succeed silently.
// Audio moves in 10 ms blocks at 16 kHz, paced by the engine's own clock
// thread (layer 5), by the device module's streams (layer 0), or by hand
// (tests: Tick).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vexa/engine/voice_engine.h"

namespace voe {

// The engine's side of layer 0's streams: 10 ms blocks of 16-bit mono
// samples at 16 kHz. A module calls these on its own render and capture
// threads, between a Start and the return of the matching Stop.
class DeviceAudio {
 public:
  virtual ~DeviceAudio() = default;
  // A captured block, with the device's playout plus recording delay.
  virtual void RecordedBlock(const std::int16_t* block, int delayMs) = 0;
  // Fills the next block to play.
  virtual void PlayoutBlock(std::int16_t* block) = 0;
};

// The platform's audio devices as the engine's layer 0 sees them: device
// lists and selection, and the two streams (core_audio_devices.h).
class AudioDeviceModule {
 public:
  virtual ~AudioDeviceModule() = default;
  virtual int RecordingDevices() = 0;  // count, or -1
  virtual int PlayoutDevices() = 0;
  // 0 or -1; an empty guid: the device has no unique id.
  virtual int RecordingDeviceName(int index, std::string* name, std::string* guid) = 0;
  virtual int PlayoutDeviceName(int index, std::string* name, std::string* guid) = 0;
  // Selection of a stopped direction (the engine stops a running one first).
  virtual int SetRecordingDevice(int index) = 0;
  virtual int SetPlayoutDevice(int index) = 0;
  // Streams on the selected devices: from a successful Start until Stop
  // returns, the module exchanges blocks with `audio`. 0, or -1 when the
  // direction cannot run (a module that only lists devices).
  virtual int StartPlayout(DeviceAudio& audio) { return (void)audio, -1; }
  virtual int StopPlayout() { return 0; }
  virtual int StartRecording(DeviceAudio& audio) { return (void)audio, -1; }
  virtual int StopRecording() { return 0; }
  // Whether a started direction has failed since (its thread gave up).
  virtual bool PlayoutFailed() { return false; }
  virtual bool RecordingFailed() { return false; }
};
using AudioDeviceModuleMaker = std::function<std::unique_ptr<AudioDeviceModule>()>;
// Installs the maker of layer 0's module; answers the one it replaces.
AudioDeviceModuleMaker SetAudioDeviceModuleMaker(AudioDeviceModuleMaker maker);

// What the engine applied to its capture processing, for inspection.
enum class EchoControl { kOff, kFull, kMobile };

class VoiceEngineImpl : public VoiceEngine {
 public:
  // Engines pace themselves with a clock thread started by Init; tests call
  // RunClockByHand before Init and then Tick.
  static std::unique_ptr<VoiceEngineImpl> Create();
  ~VoiceEngineImpl() override = default;

  virtual void RunClockByHand() = 0;
  // One 10 ms step: capture, encode and send; receive, decode and play.
  virtual void Tick() = 0;
  virtual EchoControl AppliedEchoControl() const = 0;
};

}  // namespace voe
