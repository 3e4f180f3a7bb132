/*
 * Keeps two kinds of process-wide state, each under its own lock: the makers that create the voice
 * and video wrappers, and the last computed capability set. An explicit maker replaces whatever is
 * installed, while a default one goes in only if no maker was ever set.
 */
#include "vexa/call/engine_wrappers.h"

#include <mutex>

#include "platform/clock/clock.h"
#include "vexa/api/voip.h"

namespace voip {

namespace {

std::mutex g_makerLock;
VoiceWrapperMaker g_voiceMaker;
bool g_voiceMakerSet = false;
VideoWrapperMaker g_videoMaker;
bool g_videoMakerSet = false;

constexpr std::uint64_t kCapsKeptMs = 30000;
std::mutex g_capsLock;
bool g_capsKept = false;
std::uint64_t g_capsAt = 0;
unsigned g_caps = 0;

}  // namespace

// The swap leaves the previous maker in the parameter, which is returned so that a caller can
// restore it. Installing an empty maker also counts as set and keeps a later default out.
VoiceWrapperMaker SetVoiceWrapperMaker(VoiceWrapperMaker maker) {
  std::lock_guard<std::mutex> guard(g_makerLock);
  g_voiceMakerSet = true;
  std::swap(g_voiceMaker, maker);
  return maker;
}

bool SetDefaultVoiceWrapperMaker(VoiceWrapperMaker maker) {
  std::lock_guard<std::mutex> guard(g_makerLock);
  if (g_voiceMakerSet) return false;
  g_voiceMakerSet = true;
  g_voiceMaker = std::move(maker);
  return true;
}

VideoWrapperMaker SetVideoWrapperMaker(VideoWrapperMaker maker) {
  std::lock_guard<std::mutex> guard(g_makerLock);
  g_videoMakerSet = true;
  std::swap(g_videoMaker, maker);
  return maker;
}

bool SetDefaultVideoWrapperMaker(VideoWrapperMaker maker) {
  std::lock_guard<std::mutex> guard(g_makerLock);
  if (g_videoMakerSet) return false;
  g_videoMakerSet = true;
  g_videoMaker = std::move(maker);
  return true;
}

// Returns a copy, so the caller runs the maker without holding g_makerLock.
VoiceWrapperMaker GetVoiceWrapperMaker() {
  std::lock_guard<std::mutex> guard(g_makerLock);
  return g_voiceMaker;
}

VideoWrapperMaker GetVideoWrapperMaker() {
  std::lock_guard<std::mutex> guard(g_makerLock);
  return g_videoMaker;
}

unsigned ComputeMediaCaps(VoiceWrapper* voice, VideoWrapper* video) {
  const std::uint64_t now = platform::Clock::TickCount64();
  {
    std::lock_guard<std::mutex> guard(g_capsLock);
    // The kept answer is returned whatever wrappers are passed in. Counted at tick 10000, it
    // serves until 39999 and is renewed at 40000.
    if (g_capsKept && now - g_capsAt < kCapsKeptMs) return g_caps;
  }
  // Devices are counted without the lock, so two callers may count at once and the later store
  // stays. Counts start at 0, and a negative camera count sets no flag.
  int recording = 0, playout = 0, cameras = 0;
  if (voice != nullptr && voice->HasDevices()) {
    voice->GetNumOfRecordingDevices(&recording);
    voice->GetNumOfPlayoutDevices(&playout);
  }
  if (video != nullptr && video->HasDevices()) cameras = video->NumberOfCaptureDevices();
  unsigned caps = VOIP_CAPS_AUDIO_SUPPORTED | VOIP_CAPS_VIDEO_SUPPORTED | VOIP_CAPS_VIDEO_CAN_SWITCH_ON_FLY |
                  VOIP_CAPS_BIT11;
  if (recording > 0) caps |= VOIP_CAPS_AUDIO_HAS_RECORDING_DEVICE;
  if (playout > 0) caps |= VOIP_CAPS_AUDIO_HAS_PLAYBACK_DEVICE;
  if (cameras > 0) caps |= VOIP_CAPS_VIDEO_HAS_CAMERA;
  std::lock_guard<std::mutex> guard(g_capsLock);
  g_capsKept = true;
  g_capsAt = now;
  g_caps = caps;
  return caps;
}

void ResetMediaCapsForTest() {
  std::lock_guard<std::mutex> guard(g_capsLock);
  g_capsKept = false;
}

}  // namespace voip
