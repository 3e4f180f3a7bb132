/*
 * Finds one NAL unit in a caller's buffer, strips its escapes and decodes fixed-length and
 * Exp-Golomb codes from it. ExtractNal rewrites the buffer in place and leaves the reader pointing
 * into it, so the bytes must outlive the reader and a unit must not be extracted twice. The slow
 * paths serve what the inline readers in the header leave over: reads near the end of the unit and
 * codes with 16 or more leading zeros.
 */
#include "vexa/h264/decoder/bit_reader.h"

namespace vexa::h264 {

void ReaderInit(BitReader& r, const std::uint8_t* data, std::uint32_t size) {
  r = BitReader{};
  r.start = data;
  r.cur = data;
  r.size = size;
}

long RemoveEmulationPrevention(std::uint8_t* data, std::size_t size) {
  std::size_t out = 0;
  int zeros = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (zeros >= 2) {
      if (b == 0x03) {
        // Output never gets ahead of input, so data[i + 1] is still an unmodified byte. For 00 00
        // 03 01 the result is 00 00 01, size 3.
        if (i + 1 == size || data[i + 1] > 0x03) return -1;
        zeros = 0;
        continue;  // dropped
      }
      if (b < 0x03) return -1;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    data[out++] = b;
  }
  return static_cast<long>(out);
}

int ExtractNal(std::uint8_t* data, std::size_t length, BitReader& r, std::size_t& consumed) {
  ReaderInit(r, data, 0);
  consumed = 0;
  if (data == nullptr || length == 0) return kParseRefused;
  std::size_t begin = 0, end = length;
  bool escapes = true;
  if (length > 3 && data[0] == 0 && data[1] == 0 && data[2] <= 1) {
    std::size_t i = 0;
    while (i < length && data[i] == 0) ++i;
    if (i < 2 || i == length || data[i] != 1) {
      consumed = length;
      return kParseRefused;
    }
    begin = i + 1;
    // Stays false while no 00 00 pair turns up, which skips the removal pass.
    escapes = false;
    consumed = length;
    for (std::size_t j = begin; j + 1 < length; ++j) {
      if (data[j] != 0 || data[j + 1] != 0) continue;
      std::size_t run = 2;
      while (j + run < length && data[j + run] == 0) ++run;
      if (j + run == length) {  // trailing zeros end the stream
        end = j;
        break;
      }
      const std::uint8_t next = data[j + run];
      if (next == 0x01) {  // the next start code
        end = j;
        // Leaves two zeros in front of the 01 for the next call: with j = 10 and run = 3, the unit
        // ends at 10 and 11 bytes are consumed.
        consumed = j + run - 2;
        break;
      }
      if (run >= 3) {  // three zeros without a start code
        consumed = j + run;
        return kParseRefused;
      }
      escapes = true;  // 00 00 03 (or a forbidden 00 00 02), handled below
      j += 1;
    }
  } else {
    consumed = length;
  }
  if (end <= begin) return kParseRefused;
  std::size_t size = end - begin;
  if (escapes) {
    const long n = RemoveEmulationPrevention(data + begin, size);
    if (n < 0) return kParseRefused;
    size = static_cast<std::size_t>(n);
  }
  // The limit keeps size * 8 within 32 bits, which the bit counters rely on.
  if (size == 0 || size > 0x1FFFFFFF) return kParseRefused;
  ReaderInit(r, data + begin, static_cast<std::uint32_t>(size));
  return kParseOk;
}

std::uint32_t ShowBits32Slow(const BitReader& r) {
  std::uint64_t acc = 0;
  const std::uint32_t pos = r.bitsRead / 8;
  for (std::uint32_t k = 0; k < 5; ++k) {
    acc <<= 8;
    if (pos + k < r.size) acc |= r.start[pos + k];
  }
  // acc holds 40 bits starting at byte `pos`; drop the bits already read.
  return static_cast<std::uint32_t>(acc >> (8 - r.bitsRead % 8));
}

bool ByteAligned(const BitReader& r) { return r.bitOffset == 0; }

bool MoreRbspData(const BitReader& r) {
  // The stop bit is the last one bit of the payload.
  std::uint32_t last = r.size;
  while (last > 0 && r.start[last - 1] == 0) --last;
  if (last == 0) return false;
  const std::uint8_t b = r.start[last - 1];
  int low = 0;
  while (((b >> low) & 1) == 0) ++low;
  // For a last nonzero byte 0x88 at index 1, low is 3 and the stop bit is bit 12.
  const std::uint32_t stopBit = (last - 1) * 8 + static_cast<std::uint32_t>(7 - low);
  return r.bitsRead < stopBit;
}

bool ReadTrailingBits(BitReader& r) {
  if (ReadBits(r, 1) != 1) return false;
  while (!ByteAligned(r)) {
    if (ReadBits(r, 1) != 0) return false;
  }
  return !r.overrun;
}

bool ReadUeSlow(BitReader& r, std::uint32_t& v) {
  int zeros = 0;
  for (;;) {
    const std::uint32_t bit = ReadBits(r, 1);
    if (bit == kEndOfStream) return false;
    if (bit == 1) break;
    if (++zeros > 32) return false;
  }
  if (zeros == 0) {
    v = 0;
    return true;
  }
  if (zeros < 32) {
    const std::uint32_t bits = ReadBits(r, zeros);
    if (r.overrun) return false;
    // Three zeros and the suffix 010 give 7 + 2 = 9.
    v = (1u << zeros) - 1 + bits;
    return true;
  }
  // 32 leading zeros: only a suffix of 0 still fits in 32 bits.
  const std::uint32_t bits = ReadBits(r, 32);
  if (r.overrun) return false;
  v = 0xFFFFFFFF;
  return bits == 0;
}

bool ReadSe(BitReader& r, std::int32_t& v) {
  std::uint32_t k = 0;
  if (!ReadUe(r, k)) return false;
  // Codes 1, 2, 3, 4 map to 1, -1, 2, -2; 64 bits keep k + 1 from wrapping at 0xFFFFFFFF.
  const std::int64_t half = (static_cast<std::int64_t>(k) + 1) / 2;
  v = static_cast<std::int32_t>(static_cast<std::uint32_t>((k & 1) ? half : -half));
  return true;
}

}  // namespace vexa::h264
