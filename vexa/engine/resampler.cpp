/*
 * Wraps the substrate's resampler so that a caller can name its conversion before each block.
 * Reset must have succeeded before Push converts anything, and a failed Reset drops the old
 * conversion, so Push then answers -1.
 */
#include "vexa/engine/resampler.h"

#include <algorithm>
#include <cstring>

#include "common_audio/resampler/include/push_resampler.h"

namespace voe {

struct Resampler::State {
  webrtc::PushResampler<std::int16_t> resampler;
};

Resampler::Resampler() = default;
// Defined here because deleting state_ needs the complete State type.
Resampler::~Resampler() = default;

bool Resampler::IsSetFor(int inRate, int outRate, std::size_t channels) const {
  return state_ != nullptr && inRate_ == inRate && outRate_ == outRate && channels_ == channels;
}

int Resampler::Reset(int inRate, int outRate, std::size_t channels) {
  // An unchanged conversion keeps its resampler, and with it the filter history that joins one
  // block to the next.
  if (IsSetFor(inRate, outRate, channels)) return 0;
  if (inRate < 8000 || inRate > 96000 || outRate < 8000 || outRate > 96000 || channels < 1 || channels > 2) {
    state_.reset();
    return -1;
  }
  auto state = std::make_unique<State>();
  if (state->resampler.InitializeIfNeeded(inRate, outRate, channels) != 0) {
    state_.reset();
    return -1;
  }
  state_ = std::move(state);
  inRate_ = inRate;
  outRate_ = outRate;
  channels_ = channels;
  return 0;
}

int Resampler::Push(const std::int16_t* in, std::size_t inLength, std::int16_t* out, std::size_t outCapacity) {
  if (state_ == nullptr || in == nullptr || out == nullptr) return -1;
  // The sinc resampler works on exact 10 ms blocks.
  if (inLength != static_cast<std::size_t>(inRate_ / 100) * channels_) return -1;
  const std::size_t outLength = static_cast<std::size_t>(outRate_ / 100) * channels_;
  if (outCapacity < outLength) return -1;
  if (inRate_ == outRate_) {
    std::memcpy(out, in, inLength * sizeof(std::int16_t));
    return static_cast<int>(inLength);
  }
  return state_->resampler.Resample(in, inLength, out, outCapacity);
}

}  // namespace voe
