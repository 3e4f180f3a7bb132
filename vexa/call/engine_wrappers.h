// What the engine object asks of the voice and the video wrapper, and the
// two maker functions through which the engine gets them. The voice engine
// and the video engine install their makers; until then (and in tests that
// install none) the engine cannot be created.
//
// A maker makes the media engine and its wrapper together; null means the
// media engine could not be created.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vexa/call/device_observers.h"

namespace voip {

class IVoIP_VideoRender;

// The voice wrapper (VoEWrap) as the engine uses it. Operations answer 0 or
// a negative failure, as the voice engine's calls do.
class VoiceWrapper {
 public:
  virtual ~VoiceWrapper() = default;
  // Initialises the voice engine, without audio devices when `noDevices`.
  virtual int Init(bool noDevices) = 0;
  virtual bool HasDevices() const = 0;
  // The device-event face, or null to drop device events.
  virtual void SetDeviceObserver(IVoEDeviceObserver* observer) = 0;

  virtual int GetNumOfRecordingDevices(int* count) = 0;
  virtual int GetNumOfPlayoutDevices(int* count) = 0;
  // kind 0 recording, 1 playout.
  virtual int GetDeviceName(int kind, int index, std::string* name, std::string* id) = 0;
  virtual int SetDevice(int kind, const char* id) = 0;

  virtual int SetMicVolume(unsigned volume) = 0;
  virtual int SetSpeakerVolume(unsigned volume) = 0;
  virtual int GetMicVolume(unsigned* volume) = 0;
  virtual int GetSpeakerVolume(unsigned* volume) = 0;
  virtual int SetSystemInputMute(bool mute) = 0;
  virtual int SetSystemOutputMute(bool mute) = 0;
  virtual int GetSystemInputMute(bool* mute) = 0;
  virtual int GetSystemOutputMute(bool* mute) = 0;
  virtual int GetSpeechInputLevel(unsigned* level) = 0;
  // channel -1: over all channels.
  virtual int GetSpeechOutputLevel(int channel, unsigned* level) = 0;
  virtual int SetLoudspeakerStatus(bool on) = 0;
  virtual int GetLoudspeakerStatus(bool* on) = 0;
};

// The video wrapper (ViEWrap) as the engine uses it.
class VideoWrapper {
 public:
  virtual ~VideoWrapper() = default;
  virtual void SetNoDevices(bool noDevices) = 0;
  virtual bool HasDevices() const = 0;
  // The video engine's base initialisation (0 or negative).
  virtual int InitBase() = 0;
  // Registers the wrapper's capture-observer face with the capture interface.
  virtual void RegisterCaptureObserver() = 0;
  // Attaches the voice engine (null detaches it).
  virtual void SetVoiceEngine(VoiceWrapper* voice) = 0;
  virtual void SetDeviceObserver(IViEDeviceObserver* observer) = 0;

  // The capture interface's number of capture devices (negative: failure).
  virtual int NumberOfCaptureDevices() = 0;
  virtual int GetCameraName(int index, std::string* name, std::string* id) = 0;
  virtual int SetCamera(const char* id) = 0;
  // The capture interface's (device identifier, its length, title, window,
  // x, y) operation: 0 or negative.
  virtual int SetCaptureDeviceParams(const char* id, unsigned idLength, const char* title, int window, int x,
                                     int y) = 0;
  // The receivers of captured frames (no duplicates; removal takes every
  // entry of the renderer).
  virtual void AddLocalRender(IVoIP_VideoRender* render) = 0;
  virtual void RemoveLocalRender(IVoIP_VideoRender* render) = 0;
};

using VoiceWrapperMaker = std::function<std::unique_ptr<VoiceWrapper>()>;
using VideoWrapperMaker = std::function<std::unique_ptr<VideoWrapper>()>;

// Installs a maker and answers the one it replaces (null: none).
VoiceWrapperMaker SetVoiceWrapperMaker(VoiceWrapperMaker maker);
VideoWrapperMaker SetVideoWrapperMaker(VideoWrapperMaker maker);
// Installs the library's own voice (video) maker unless a maker was ever installed
// (tests that install theirs, or none, keep them); true when installed.
bool SetDefaultVoiceWrapperMaker(VoiceWrapperMaker maker);
bool SetDefaultVideoWrapperMaker(VideoWrapperMaker maker);
// The installed makers (empty when none).
VoiceWrapperMaker GetVoiceWrapperMaker();
VideoWrapperMaker GetVideoWrapperMaker();

// The capability set (VOIP_CAPS_*) of an engine's wrappers: audio and video
// supported, the recording, playback and camera flags where such a device
// exists (counted only for a wrapper with devices), switch-on-the-fly and
// 0x800. The answer is kept for 30 s (process-wide).
unsigned ComputeMediaCaps(VoiceWrapper* voice, VideoWrapper* video);
// Tests: forget the kept answer.
void ResetMediaCapsForTest();

}  // namespace voip
