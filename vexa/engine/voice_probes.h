// Pieces of the voice engine on their own, for measuring their cost: one
// codec's encode and decode, and the echo control of one capture block.
#pragma once

#include <cstdint>
#include <memory>

#include "vexa/engine/voice_engine.h"

namespace voe {

// Encodes 10 ms blocks at 16 kHz with a codec of the list and decodes every
// packet it gives.
class CodecLoop {
 public:
  explicit CodecLoop(const CodecInst& codec);
  ~CodecLoop();
  bool Ok() const;
  // One 10 ms block (160 samples); answers the samples decoded (0 while a
  // packet fills), or -1.
  int Run(const std::int16_t* block);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The capture processing at 16 kHz with echo control in one mode (3: the
// full canceller, 4: the mobile one) and nothing else.
class EchoControlLoop {
 public:
  explicit EchoControlLoop(EcModes mode);
  ~EchoControlLoop();
  // One 10 ms block: the far end played, then the near end captured
  // (processed in place).
  void Run(const std::int16_t* farEnd, std::int16_t* nearEnd);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace voe
