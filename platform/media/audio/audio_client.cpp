/*
 * Fills in PCM formats and implements an endpoint volume in software. Volume objects built on the
 * same EndpointLevel see each other's changes, and its lock guards their reads and writes of level
 * and mute. The methods store and report these values without touching audio samples.
 */
#include "platform/media/audio/audio_client.h"

#include <cmath>

namespace platform::media::audio {

using com::E_INVALIDARG;
using com::E_POINTER;
using com::S_OK;

WaveFormat MakePcmFormat(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
  WaveFormat f;
  f.formatTag = 1;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = bits;
  // Bytes per frame, needed by the next line: 2 channels of 16 bits give 4, and at 48000 Hz 192000
  // bytes per second.
  f.blockAlign = static_cast<std::uint16_t>(channels * (bits / 8));
  f.avgBytesPerSec = rate * f.blockAlign;
  return f;
}

SoftwareEndpointVolume::SoftwareEndpointVolume(std::shared_ptr<EndpointLevel> level, std::uint32_t channels)
    : level_(std::move(level)), channels_(channels) {}

HRESULT SoftwareEndpointVolume::QueryInterface(const GUID& iid, void** out) {
  return QueryOne<IAudioEndpointVolume>(this, iid, IID_IAudioEndpointVolume, out);
}

HRESULT SoftwareEndpointVolume::GetChannelCount(std::uint32_t* channels) {
  if (channels == nullptr) return E_POINTER;
  *channels = channels_;
  return S_OK;
}

HRESULT SoftwareEndpointVolume::SetMasterVolumeLevelScalar(float level, const GUID*) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(level_->lock);
  level_->level = level;
  return S_OK;
}

HRESULT SoftwareEndpointVolume::GetMasterVolumeLevelScalar(float* level) {
  if (level == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> guard(level_->lock);
  *level = level_->level;
  return S_OK;
}

HRESULT SoftwareEndpointVolume::SetMute(bool mute, const GUID*) {
  std::lock_guard<std::mutex> guard(level_->lock);
  const bool changed = level_->mute != mute;
  level_->mute = mute;
  // S_FALSE is still a success code; it says the flag already had this value.
  return changed ? S_OK : com::S_FALSE;
}

HRESULT SoftwareEndpointVolume::GetMute(bool* mute) {
  if (mute == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> guard(level_->lock);
  *mute = level_->mute;
  return S_OK;
}

HRESULT SoftwareEndpointVolume::GetVolumeStepInfo(std::uint32_t* step, std::uint32_t* stepCount) {
  if (step == nullptr || stepCount == nullptr) return E_POINTER;
  // Steps run from 0 to 99, hence the factor of 99 below: level 0.5 gives 49.5, rounded to step
  // 50, and 1.0 gives 99.
  constexpr std::uint32_t kSteps = 100;
  std::lock_guard<std::mutex> guard(level_->lock);
  *stepCount = kSteps;
  *step = static_cast<std::uint32_t>(std::lround(level_->level * (kSteps - 1)));
  return S_OK;
}

HRESULT SoftwareEndpointVolume::QueryHardwareSupport(std::uint32_t* mask) {
  if (mask == nullptr) return E_POINTER;
  *mask = 0;  // a software level: no hardware volume or mute
  return S_OK;
}

HRESULT SoftwareEndpointVolume::GetVolumeRange(float* minDb, float* maxDb, float* incrementDb) {
  // The increment spreads 96 dB over the 99 gaps between 100 steps, about 0.97 dB each.
  if (minDb == nullptr || maxDb == nullptr || incrementDb == nullptr) return E_POINTER;
  *minDb = -96.0f;
  *maxDb = 0.0f;
  *incrementDb = 96.0f / 99.0f;
  return S_OK;
}

}  // namespace platform::media::audio
