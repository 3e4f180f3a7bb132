// CVoipHolder: the call engine's hold on the call library. It makes the
// library engine (voip::VoIP) when a call first needs media and keeps only
// a weak reference to it: every call's session handle keeps the library
// engine alive, so it goes with the last call and the next call makes a new
// one (installing the observer again). It also keeps the device ids, the
// playback volume and the two mutes, applied to each new library engine by
// InitAudio / InitVideo, and the last engine error (0..7) with its text.
//
// Threading: the root thread only (the call engine's thread); no lock. A
// session handle may be dropped on another thread; its deleter releases the
// session through the engine it came from.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/text/xobra_string.h"
#include "vexa/api/voip.h"

namespace p2p {

// The engine's error codes.
enum CallEngineError : std::int32_t {
  CallEngineErrorNone = 0,
  CallEngineErrorNotLoaded = 1,
  CallEngineErrorNoHardware = 2,
  CallEngineErrorAudioInit = 3,
  CallEngineErrorVideoInit = 4,
  CallEngineErrorPlaybackDevice = 5,
  CallEngineErrorRecordDevice = 6,
  CallEngineErrorCaptureDevice = 7,
};

// "No errors" .. "Select video capture device failed"; empty for another code.
XOBRA_CString GetCallEngineErrorText(std::int32_t code);

class CVoipHolder {
 public:
  using CallHandle = std::shared_ptr<voip::VoIP_Call>;

  // `observer` (not owned) is given to every library engine made.
  explicit CVoipHolder(voip::IVoIP_Observer* observer) : observer_(observer) {}
  CVoipHolder(const CVoipHolder&) = delete;
  CVoipHolder& operator=(const CVoipHolder&) = delete;

  // A new session of the library engine for `peerId` (made first when none
  // lives), or empty with lastError 1 when the library gives none.
  CallHandle LoadVoipEngine(const XOBRA_CString& peerId);
  // Selects the audio devices again; false with lastError 1, 2 or 3.
  bool InitAudio();
  // Selects the camera again; false with lastError 1, 2, 4 or 7.
  bool InitVideo();
  // Store the id (used by later inits) and apply it to a live engine, falling
  // back once to the default device; false with lastError 5, 6 or 7.
  bool SelectPlaybackDevice(const XOBRA_CString& id) { return SelectDevice(Kind::Playback, id); }
  bool SelectRecordDevice(const XOBRA_CString& id) { return SelectDevice(Kind::Record, id); }
  bool SelectCaptureDevice(const XOBRA_CString& id) { return SelectDevice(Kind::Capture, id); }
  // Percent 0..100 (clamped; NaN is ignored); a live engine gets percent x 2.55.
  void SetPlaybackVolume(double percent);
  void SetPlaybackMute(bool muted);
  void SetRecordMute(bool muted);
  // The microphone level of the live engine; 0 without one.
  std::int32_t GetRecordLevel();

  std::int32_t LastError() const { return lastError_; }
  XOBRA_CString GetErrorText() const { return GetCallEngineErrorText(lastError_); }
  double PlaybackVolume() const { return playbackVolume_; }
  bool PlaybackMuted() const { return playbackMuted_; }
  bool RecordMuted() const { return recordMuted_; }
  // True while some session keeps a library engine alive.
  bool HasEngine() const { return !engine_.expired(); }

 private:
  enum class Kind { Playback, Record, Capture };
  bool SelectDevice(Kind kind, const XOBRA_CString& id);

  voip::IVoIP_Observer* observer_;
  std::weak_ptr<voip::VoIP> engine_;
  std::int32_t lastError_ = CallEngineErrorNone;
  double playbackVolume_ = 100.0;
  bool playbackMuted_ = false;
  bool recordMuted_ = false;
  XOBRA_CString playbackDeviceId_;
  XOBRA_CString recordDeviceId_;
  XOBRA_CString captureDeviceId_;
};

}  // namespace p2p
