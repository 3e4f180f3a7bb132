// Key clicks heard by the microphone while the near end is not talking: a
// block whose peak stands far above its own mean level and far above the
// blocks before it, with no speech going on. The flag rises on a click and
// falls after a second without one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace voe {

class TypingDetector {
 public:
  enum class Change { kNone, kStarted, kStopped };
  // One 10 ms block of 16-bit mono samples.
  Change Process(const std::int16_t* block, std::size_t length);
  bool Typing() const { return typing_; }

 private:
  double background_ = 0;  // slow mean energy of past blocks
  int speechBlocks_ = 0;   // consecutive loud, steady blocks
  int quietSince_ = 0;     // blocks since the last click
  bool typing_ = false;
};

}  // namespace voe
