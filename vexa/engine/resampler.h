// A resampler of 16-bit audio in 10 ms blocks between any two rates from
// 8000 to 96000 Hz (the voice engine's, and the sound devices' up to 96 kHz),
// over the substrate's sinc resampler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace voe {

class Resampler {
 public:
  Resampler();
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Sets the conversion (a no-op when unchanged). 0, or -1 for rates or a
  // channel count (1 or 2) it cannot serve.
  int Reset(int inRate, int outRate, std::size_t channels);
  bool IsSetFor(int inRate, int outRate, std::size_t channels) const;
  // Converts one 10 ms block of `inLength` samples; answers the samples
  // written to `out` (at most `outCapacity`), or -1.
  int Push(const std::int16_t* in, std::size_t inLength, std::int16_t* out, std::size_t outCapacity);

 private:
  struct State;
  std::unique_ptr<State> state_;
  int inRate_ = 0;
  int outRate_ = 0;
  std::size_t channels_ = 0;
};

}  // namespace voe
