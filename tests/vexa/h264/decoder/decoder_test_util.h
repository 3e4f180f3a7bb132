// Helpers of the decoder suite: NAL units held with their reader, and
// syntax assembled with the encoder's bit writer for the variants of a
// hand-written unit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vexa/h264/decoder/bit_reader.h"
#include "vexa/h264/decoder/parameter_sets.h"
#include "vexa/h264/encoder/bit_writer.h"

namespace vexa_test {

// One NAL unit in memory of its own (exactly its size, so a read past the
// end shows under ASan), with a reader just past the NAL header.
struct HeldNal {
  std::unique_ptr<std::uint8_t[]> bytes;
  vexa::h264::BitReader r;
  vexa::h264::NalHeader h;
  int headerResult = 1;
};

inline std::unique_ptr<HeldNal> Hold(const std::vector<std::uint8_t>& unit) {
  auto n = std::make_unique<HeldNal>();
  n->bytes.reset(new std::uint8_t[unit.size() + (unit.empty() ? 1 : 0)]);
  std::copy(unit.begin(), unit.end(), n->bytes.get());
  vexa::h264::ReaderInit(n->r, n->bytes.get(), static_cast<std::uint32_t>(unit.size()));
  n->headerResult = vexa::h264::ParseNalHeader(n->r, n->h);
  return n;
}

// A NAL unit: `header` byte, then the RBSP that `write` puts out, closed
// with the stop bit and zero bits. No emulation prevention (callers parse
// the RBSP directly).
inline std::vector<std::uint8_t> Rbsp(std::uint8_t header, const std::function<void(vexa::h264::BitWriter&)>& write) {
  std::vector<std::uint8_t> buf(512, 0);
  vexa::h264::BitWriter w;
  vexa::h264::BitsStart(w, buf.data() + 1, buf.size() - 1);
  write(w);
  vexa::h264::PutBits(w, 1, 1);
  const std::uint32_t bits = vexa::h264::AlignZero(w);
  vexa::h264::FlushCache(w);
  buf[0] = header;
  buf.resize(1 + bits / 8);
  return buf;
}

// A string of '0' and '1' (other characters ignored) as bytes, zero-padded.
inline std::vector<std::uint8_t> BitsToBytes(const std::string& bits) {
  std::vector<std::uint8_t> out;
  int n = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() = static_cast<std::uint8_t>(out.back() | (0x80 >> (n % 8)));
    ++n;
  }
  return out;
}

}  // namespace vexa_test
