#include "vexa/engine/typing_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace voe {

namespace {
constexpr double kCrest = 2.5;        // peak over RMS of a click block (a tone: 1.4)
constexpr double kJump = 8.0;         // block energy over the background
constexpr double kMinPeak = 2000.0;   // quieter blocks are never clicks
constexpr int kSpeechBlocks = 5;      // 50 ms of steady level is talk
constexpr int kHoldBlocks = 100;      // the flag falls after 1 s of quiet
}  // namespace

TypingDetector::Change TypingDetector::Process(const std::int16_t* block, std::size_t length) {
  if (block == nullptr || length == 0) return Change::kNone;
  double energy = 0;
  int peak = 0;
  for (std::size_t i = 0; i < length; ++i) {
    energy += static_cast<double>(block[i]) * block[i];
    peak = std::max(peak, std::abs(static_cast<int>(block[i])));
  }
  energy /= static_cast<double>(length);
  const double rms = std::sqrt(energy);
  const bool loud = rms > 500.0;
  const bool click = peak >= kMinPeak && rms > 0 && peak / rms >= kCrest && energy > kJump * (background_ + 1.0);
  // Talk: sustained level without a click's spikiness.
  if (loud && !click) {
    ++speechBlocks_;
  } else if (!loud) {
    speechBlocks_ = 0;
  }
  const bool talking = speechBlocks_ >= kSpeechBlocks;
  background_ = background_ * 0.9 + energy * 0.1;

  Change change = Change::kNone;
  if (click && !talking) {
    quietSince_ = 0;
    if (!typing_) {
      typing_ = true;
      change = Change::kStarted;
    }
  } else if (typing_ && ++quietSince_ >= kHoldBlocks) {
    typing_ = false;
    change = Change::kStopped;
  }
  return change;
}

}  // namespace voe
