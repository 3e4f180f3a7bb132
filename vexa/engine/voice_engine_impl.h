// The voice engine over the media-engine substrate, and the audio device
// layers it runs on:
//   - layer 0, the platform's devices: an audio device module made by the
//     installed maker, else the desktop's audio endpoints when the sound
//     device reports itself supported (core_audio_devices.h). Device lists
//     and selection go to the module; until its streams land the layer runs
//     as an empty machine (silence in, playout nowhere);
//   - layer 5, the file-backed device: a WAV microphone and a WAV speaker;
//   - no devices (Init's flag): nothing is set up, and the playout and
//     recording calls succeed silently.
// Audio moves in 10 ms blocks at 16 kHz, paced by the engine's own clock
// thread, or by hand (tests).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vexa/engine/voice_engine.h"

namespace voe {

// The platform's audio devices as the engine's layer 0 sees them: device
// lists and selection (core_audio_devices.h), later the 10 ms capture and
// render paths.
class AudioDeviceModule {
 public:
  virtual ~AudioDeviceModule() = default;
  virtual int RecordingDevices() = 0;  // count, or -1
  virtual int PlayoutDevices() = 0;
  // 0 or -1; an empty guid: the device has no unique id.
  virtual int RecordingDeviceName(int index, std::string* name, std::string* guid) = 0;
  virtual int PlayoutDeviceName(int index, std::string* name, std::string* guid) = 0;
  virtual int SetRecordingDevice(int index) = 0;
  virtual int SetPlayoutDevice(int index) = 0;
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
