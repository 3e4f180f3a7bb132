// Annex B packing: one RBSP, assembled by a BitWriter in a staging area, is
// appended to the frame's output area behind a four-byte start code, with
// emulation prevention bytes inserted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexa/h264/encoder/bit_writer.h"

namespace vexa::h264 {

// The frame's output: NAL units one after another. `failed` is set when a
// NAL unit or its RBSP did not fit; nothing is ever written past `capacity`.
struct OutputArea {
  std::uint8_t* data = nullptr;
  std::size_t capacity = 0;
  std::size_t length = 0;
  bool failed = false;
};

// Closes the RBSP in `rbsp` (stop bit, zero bits to a byte boundary) and
// appends it as a NAL unit. Answers false, and marks the output failed,
// when the RBSP overflowed its staging area or the unit does not fit; the
// output length then stays as it was.
bool FinishNal(BitWriter& rbsp, OutputArea& out);

}  // namespace vexa::h264
