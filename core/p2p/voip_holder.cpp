/*
 * Creates call sessions on a shared library engine and applies the chosen devices, volume and
 * mutes to it. The sessions own the engine while the holder only watches it, so each method locks
 * the weak reference first and copes with finding nothing. LoadVoipEngine must have given a
 * session that still lives before InitAudio or InitVideo can succeed. Device choices and volume
 * may be set earlier, as they are stored either way.
 */
#include "core/p2p/voip_holder.h"

#include <array>
#include <cmath>
#include <string>

#include "core/p2p/call_system_objects.h"
#include "core/p2p/voip_factory.h"
#include "platform/core/string.h"

namespace p2p {

namespace {

// The index is the CallEngineError value, so the order here must follow the enum.
constexpr std::array<const char16_t*, 8> kErrorTexts = {
    u"No errors",
    u"vexa not loaded",
    u"No hardware",
    u"Audio init failed",
    u"Video init failed",
    u"Select audio playback device failed",
    u"Select audio capture device failed",
    u"Select video capture device failed",
};

std::string Utf8(const XOBRA_CString& text) { return platform::Utf16ToUtf8(text.ToPlatformString().View()); }

}  // namespace

XOBRA_CString GetCallEngineErrorText(std::int32_t code) {
  if (code < 0 || static_cast<std::size_t>(code) >= kErrorTexts.size()) return {};
  return XOBRA_CString(kErrorTexts[code]);
}

CVoipHolder::CallHandle CVoipHolder::LoadVoipEngine(const XOBRA_CString& peerId) {
  std::shared_ptr<voip::VoIP> engine = engine_.lock();
  if (!engine) {
    voip::SystemObjects objects = CallSystemObjects::LibraryObjects();
    if (!objects.dispatcher) {
      lastError_ = CallEngineErrorNotLoaded;
      return {};
    }
    voip::VoIP* made = CreateVoip(&objects, nullptr);
    if (made == nullptr) {
      lastError_ = CallEngineErrorNotLoaded;
      return {};
    }
    // From here this local pointer is the engine's only owner. If CreateCall then gives no
    // session, a newly made engine is destroyed on return.
    engine.reset(made);
    engine->SetObserver(observer_);
    engine_ = engine;
  }
  lastError_ = CallEngineErrorNone;
  voip::VoIP_Call* call = engine->CreateCall(Utf8(peerId).c_str());
  if (call == nullptr) return {};
  // The handle keeps the engine alive; the session goes back to it.
  return CallHandle(call, [engine](voip::VoIP_Call* c) mutable {
    engine->ReleaseCall(c);
    engine.reset();
  });
}

bool CVoipHolder::InitAudio() {
  std::shared_ptr<voip::VoIP> engine = engine_.lock();
  if (!engine) {
    lastError_ = CallEngineErrorNotLoaded;
    return false;
  }
  // The counts start at zero and the results of the queries are not looked at, so a query that
  // writes nothing counts as no device.
  int records = 0;
  int playbacks = 0;
  engine->GetAudioDeviceCount(voip::VOIP_DEVICE_RECORD, &records);
  engine->GetAudioDeviceCount(voip::VOIP_DEVICE_PLAYBACK, &playbacks);
  if (records == 0 && playbacks == 0) {
    lastError_ = CallEngineErrorNoHardware;
    return false;
  }
  // Both devices are tried before the result is judged, and one working device is enough. If
  // recording succeeds and playback fails, SelectDevice leaves error 5, which is then replaced by
  // none.
  const bool record = SelectDevice(Kind::Record, recordDeviceId_);
  const bool playback = SelectDevice(Kind::Playback, playbackDeviceId_);
  unsigned volume = 0;
  // Turns the library's 0..255 scale into percent: 51 becomes 20. If the query fails, the stored
  // percent stays.
  if (engine->GetVolume(voip::VOIP_DEVICE_PLAYBACK, &volume) == 0) {
    playbackVolume_ = static_cast<double>(volume) * 100.0 / 255.0;
  }
  if (record || playback) {
    lastError_ = CallEngineErrorNone;
    return true;
  }
  lastError_ = CallEngineErrorAudioInit;
  return false;
}

bool CVoipHolder::InitVideo() {
  std::shared_ptr<voip::VoIP> engine = engine_.lock();
  if (!engine) {
    lastError_ = CallEngineErrorNotLoaded;
    return false;
  }
  int cameras = 0;
  if (engine->GetVideoDeviceCount(&cameras) != 0) {
    lastError_ = CallEngineErrorVideoInit;
    return false;
  }
  if (cameras == 0) {
    lastError_ = CallEngineErrorNoHardware;
    return false;
  }
  return SelectDevice(Kind::Capture, captureDeviceId_);
}

bool CVoipHolder::SelectDevice(Kind kind, const XOBRA_CString& id) {
  std::int32_t error = CallEngineErrorCaptureDevice;
  switch (kind) {
    case Kind::Playback:
      playbackDeviceId_ = id;
      error = CallEngineErrorPlaybackDevice;
      break;
    case Kind::Record:
      recordDeviceId_ = id;
      error = CallEngineErrorRecordDevice;
      break;
    case Kind::Capture:
      captureDeviceId_ = id;
      break;
  }
  // With no engine the choice is only stored, which counts as success; a later init passes the
  // stored id here again.
  std::shared_ptr<voip::VoIP> engine = engine_.lock();
  if (!engine) {
    lastError_ = CallEngineErrorNone;
    return true;
  }
  auto apply = [&](const std::string& deviceId) {
    switch (kind) {
      case Kind::Playback: return engine->SetAudioDevice(voip::VOIP_DEVICE_PLAYBACK, deviceId.c_str()) == 0;
      case Kind::Record: return engine->SetAudioDevice(voip::VOIP_DEVICE_RECORD, deviceId.c_str()) == 0;
      case Kind::Capture: return engine->SetVideoDevice(deviceId.c_str()) == 0;
    }
    return false;
  };
  const std::string deviceId = Utf8(id);
  // A failing device is retried once with the empty id, unless the id was empty already. The
  // stored id stays the wanted one, so the next init tries that device first.
  if (!apply(deviceId) && (deviceId.empty() || !apply(std::string()))) {
    lastError_ = error;
    return false;
  }
  lastError_ = CallEngineErrorNone;
  return true;
}

void CVoipHolder::SetPlaybackVolume(double percent) {
  // NaN would pass both range checks below, since its comparisons are false, and converting it to
  // unsigned is undefined.
  if (std::isnan(percent)) return;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  playbackVolume_ = percent;
  if (auto engine = engine_.lock()) {
    // The cast drops the fraction: 50 percent is sent as 127, which InitAudio would read back as
    // about 49.8.
    engine->SetVolume(voip::VOIP_DEVICE_PLAYBACK, static_cast<unsigned>(percent * 2.55));
  }
}

void CVoipHolder::SetPlaybackMute(bool muted) {
  playbackMuted_ = muted;
  if (auto engine = engine_.lock()) engine->SetMute(voip::VOIP_DEVICE_PLAYBACK, muted);
}

void CVoipHolder::SetRecordMute(bool muted) {
  recordMuted_ = muted;
  if (auto engine = engine_.lock()) engine->SetMute(voip::VOIP_DEVICE_RECORD, muted);
}

std::int32_t CVoipHolder::GetRecordLevel() {
  auto engine = engine_.lock();
  if (!engine) return 0;
  unsigned level = 0;
  if (engine->GetLevel(voip::VOIP_DEVICE_RECORD, &level) != 0) return 0;
  return static_cast<std::int32_t>(level);
}

}  // namespace p2p
