/*
 * Packs fixed-length and Exp-Golomb codes into bytes through a 32-bit cache. PutBits handles codes
 * that leave room in the cache, and PutBitsAndStore takes over when one fills or crosses it.
 * BitsStart must come first, and FlushCache last, to bring out the partial word.
 */
#include "vexa/h264/encoder/bit_writer.h"

#include <bit>

namespace vexa::h264 {

namespace {

void StoreWord(BitWriter& w, std::uint32_t word, int bytes) {
  if (w.overflow || w.end - w.writePos < bytes) {
    w.overflow = true;
    return;
  }
  for (int i = 0; i < bytes; ++i) w.writePos[i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
}

// The two's complement mapping of se(v) to ue: 2v - 1 for v > 0, -2v otherwise.
std::uint32_t SeCode(std::int32_t v) {
  // Maps 1 to 1, -1 to 2 and 2 to 3.
  std::int64_t x = v;
  return static_cast<std::uint32_t>(x > 0 ? 2 * x - 1 : -2 * x);
}

}  // namespace

void BitsStart(BitWriter& w, std::uint8_t* buffer, std::size_t capacity) {
  w.bitsFree = 32;
  w.cache = 0;
  w.writePos = buffer;
  w.start = buffer;
  w.end = buffer + capacity;
  w.overflow = false;
}

void PutBitsAndStore(BitWriter& w, int n, std::uint32_t value) {
  if (n <= w.bitsFree) {
    w.bitsFree -= n;
    if (n > 0) w.cache |= n == 32 ? value : value << w.bitsFree;
    if (w.bitsFree > 0) return;
    value = 0;
    n = 0;
  } else {
    // Splits the code across two words. With 3 bits free, the 8-bit value 10100101 puts 101 in
    // this word and leaves n = 5, so 00101 starts the next.
    n -= w.bitsFree;
    w.cache |= value >> n;
  }
  // The cache is full: store it and start the next word with what is left.
  StoreWord(w, w.cache, 4);
  if (!w.overflow) w.writePos += 4;
  w.bitsFree = 32 - n;
  // Shifting by 32 is undefined, hence the case for n == 0.
  w.cache = n == 0 ? 0 : value << w.bitsFree;
}

void PutUe(BitWriter& w, std::uint32_t v) {
  // Widened because the largest v gives a 33-bit code.
  std::uint64_t code = std::uint64_t{v} + 1;
  int len = std::bit_width(code);  // 1..33
  int zeros = len - 1;
  while (zeros > 0) {
    int n = zeros > 32 ? 32 : zeros;
    PutBits(w, n, 0);
    zeros -= n;
  }
  if (len > 32) {
    PutBits(w, 1, static_cast<std::uint32_t>(code >> 32));
    len = 32;
  }
  PutBits(w, len, static_cast<std::uint32_t>(code & 0xFFFFFFFFu));
}

void PutSe(BitWriter& w, std::int32_t v) { PutUe(w, SeCode(v)); }

std::uint32_t BitCount(const BitWriter& w) {
  return static_cast<std::uint32_t>(8 * (w.writePos - w.start) + 32 - w.bitsFree);
}

std::uint32_t AlignZero(BitWriter& w) {
  // A count of 13 needs 3 more bits.
  std::uint32_t pad = (0u - BitCount(w)) & 7u;
  if (pad != 0) PutBits(w, static_cast<int>(pad), 0);
  return BitCount(w);
}

void FlushCache(BitWriter& w) {
  // Rounds up to whole bytes. Cache and position stay unchanged, so later writes can continue and
  // overwrite these bytes.
  int used = (32 - w.bitsFree + 7) / 8;
  if (used > 0) StoreWord(w, w.cache, used);
}

int UeLength(std::uint32_t v) { return 2 * std::bit_width(std::uint64_t{v} + 1) - 1; }

int SeLength(std::int32_t v) { return UeLength(SeCode(v)); }

}  // namespace vexa::h264
