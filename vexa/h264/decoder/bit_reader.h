// The decoder's view of one NAL unit: finding the unit in its input (with
// or without Annex B start codes), removing emulation prevention bytes in
// place, and reading bits and Exp-Golomb codes. Every read knows the end of
// the unit: past it, shows see zero bits, reads answer kEndOfStream and the
// reader remembers the overrun so that the parse refuses the unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexa::h264 {

// Results of the decoder's parse functions.
inline constexpr int kParseOk = 0;
inline constexpr int kParseRefused = 1;         // refused or truncated syntax
inline constexpr int kParseNoMemory = 0xFFFF;   // an allocation failed
inline constexpr int kParseParamSetError = 0xFFF0;  // a slice names a missing or wrong parameter set

inline constexpr std::uint32_t kEndOfStream = 0xFFFFFFFF;

struct BitReader {
  const std::uint8_t* start = nullptr;  // first byte of the unit (the NAL header)
  const std::uint8_t* cur = nullptr;    // byte holding the next bit
  std::uint32_t bitOffset = 0;          // 0-7, from the most significant bit
  std::uint32_t bitsRead = 0;
  std::uint32_t size = 0;               // payload size in bytes
  bool overrun = false;                 // a read passed the end
};

// Reads `size` bytes starting at `data`.
void ReaderInit(BitReader& r, const std::uint8_t* data, std::uint32_t size);

// Finds the next NAL unit in `data` (`length` bytes) and removes its
// emulation prevention bytes in place; `r` then covers the unit and
// `consumed` says how far the input was used. A stream beginning with
// 00 00 00 or 00 00 01 is Annex B; anything else is one bare unit.
// Answers kParseOk or kParseRefused.
int ExtractNal(std::uint8_t* data, std::size_t length, BitReader& r, std::size_t& consumed);

// Removes 00 00 03 escapes from `data` in place; answers the new size, or
// -1 for an escape at the very end, an escape followed by a byte above 03,
// or 00 00 followed by 00, 01 or 02.
long RemoveEmulationPrevention(std::uint8_t* data, std::size_t size);

// The next 32 bits without consuming them, zero-filled past the end.
std::uint32_t ShowBits32Slow(const BitReader& r);
inline std::uint32_t ShowBits32(const BitReader& r) {
  const std::uint32_t pos = r.bitsRead >> 3;
  if (pos + 8 <= r.size) {
    std::uint64_t v;
    std::memcpy(&v, r.start + pos, 8);
    v = __builtin_bswap64(v);
    return static_cast<std::uint32_t>((v << (r.bitsRead & 7)) >> 32);
  }
  return ShowBits32Slow(r);
}
// Bits left before the end of the payload.
inline std::uint32_t BitsLeft(const BitReader& r) {
  const std::uint64_t total = static_cast<std::uint64_t>(r.size) * 8;
  return r.bitsRead >= total ? 0 : static_cast<std::uint32_t>(total - r.bitsRead);
}
// Skips `n` bits (any count).
inline void SkipBits(BitReader& r, std::uint32_t n) {
  if (n > BitsLeft(r)) {
    r.overrun = true;
    r.bitsRead = r.size * 8;
  } else {
    r.bitsRead += n;
  }
  r.cur = r.start + r.bitsRead / 8;
  r.bitOffset = r.bitsRead % 8;
}
// Reads `n` bits (1..32), most significant first; kEndOfStream past the end.
inline std::uint32_t ReadBits(BitReader& r, int n) {
  if (n <= 0 || n > 32) return kEndOfStream;
  if (static_cast<std::uint32_t>(n) > BitsLeft(r)) {
    SkipBits(r, static_cast<std::uint32_t>(n));
    return kEndOfStream;
  }
  const std::uint32_t v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ShowBits32(r)) >> (32 - n));
  SkipBits(r, static_cast<std::uint32_t>(n));
  return v;
}
inline bool ReadFlag(BitReader& r) { return ReadBits(r, 1) == 1; }
bool ByteAligned(const BitReader& r);
// True when syntax remains before the rbsp_stop_one_bit.
bool MoreRbspData(const BitReader& r);
// Reads rbsp_trailing_bits (a one, then zeros to the byte boundary) and
// answers whether they were well-formed.
bool ReadTrailingBits(BitReader& r);

// ue(v): false for a code that runs past the end or does not fit 32 bits.
// 32 leading zeros, a one and 32 zero bits give 0xFFFFFFFF.
bool ReadUeSlow(BitReader& r, std::uint32_t& v);
inline bool ReadUe(BitReader& r, std::uint32_t& v) {
  const std::uint32_t bits = ShowBits32(r);
  if (bits >= 0x10000) {  // fewer than 16 leading zeros: the code fits the 32 bits shown
    const int zeros = __builtin_clz(bits);
    const std::uint32_t length = 2 * static_cast<std::uint32_t>(zeros) + 1;
    if (length <= BitsLeft(r)) {
      v = (bits >> (32 - length)) - 1;
      SkipBits(r, length);
      return true;
    }
  }
  return ReadUeSlow(r, v);
}
// se(v); the code 0xFFFFFFFF maps to -2^31.
bool ReadSe(BitReader& r, std::int32_t& v);

}  // namespace vexa::h264
