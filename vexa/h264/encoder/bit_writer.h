// The encoder's big-endian bit writer: bits are gathered in a 32-bit cache,
// filled from the top, and stored a word at a time. The writer knows the end
// of its buffer: a store that would pass it is not made and marks the writer
// as overflowed, so the frame it belongs to can be failed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::h264 {

struct BitWriter {
  std::int32_t bitsFree = 32;   // free bits in `cache`, 32 when empty
  std::uint32_t cache = 0;      // pending bits, from the top
  std::uint8_t* writePos = nullptr;  // where the next word goes
  std::uint8_t* start = nullptr;     // first byte of the buffer
  std::uint8_t* end = nullptr;       // one past the last byte of the buffer
  bool overflow = false;             // a store would have passed `end`
};

// Starts writing at `buffer`, which holds `capacity` bytes.
void BitsStart(BitWriter& w, std::uint8_t* buffer, std::size_t capacity);
// Appends the `n` low bits of `value` (0 < n <= 32, value below 2^n) when
// they fill the cache: stores it and starts the next word.
void PutBitsAndStore(BitWriter& w, int n, std::uint32_t value);
// Appends the `n` low bits of `value` (n <= 32, value below 2^n); inline
// for the common case of bits that fit the cache with room to spare.
inline void PutBits(BitWriter& w, int n, std::uint32_t value) {
  if (n == 0) return;
  if (n < w.bitsFree) {
    w.bitsFree -= n;
    w.cache |= value << w.bitsFree;
    return;
  }
  PutBitsAndStore(w, n, value);
}
// Exp-Golomb ue(v), for every 32-bit v.
void PutUe(BitWriter& w, std::uint32_t v);
// Exp-Golomb se(v).
void PutSe(BitWriter& w, std::int32_t v);
// Bits written so far.
std::uint32_t BitCount(const BitWriter& w);
// Pads with zero bits to a byte boundary; answers the aligned bit count.
std::uint32_t AlignZero(BitWriter& w);
// Stores the bytes of the cache that hold bits at `writePos`, without advancing.
void FlushCache(BitWriter& w);

// Lengths in bits of ue(v) and se(v).
int UeLength(std::uint32_t v);
int SeLength(std::int32_t v);

}  // namespace vexa::h264
