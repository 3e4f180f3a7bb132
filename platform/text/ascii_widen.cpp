/*
 * Widens bytes to UTF-16 units by interleaving them with zeros, in blocks that are first tested
 * for a set top bit.
 */
#include "platform/text/ascii_widen.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::text {

// A block with a non-ASCII byte is left to the next smaller step. With the first one at index 10,
// the 16-byte loop stops at 0, the 8-byte loop widens 8, and the last loop adds two and returns
// 10.
std::size_t WidenAsciiPrefix(const std::uint8_t* src, std::size_t count, char16_t* out) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    if (_mm_movemask_epi8(chunk) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(chunk, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(chunk, zero));
  }
#endif
  for (; i + 8 <= count; i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, src + i, 8);
    if (chunk & 0x8080808080808080ull) break;
    for (int k = 0; k < 8; ++k) out[i + k] = src[i + k];
  }
  for (; i < count; ++i) {
    const std::uint8_t c = src[i];
    if (c >= 0x80) break;
    out[i] = c;
  }
  return i;
}

bool WidenAsciiWithSlack(const std::uint8_t* src, std::size_t count, const std::uint8_t* limit,
                         char16_t* out) noexcept {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  while (src + i + 16 <= limit) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const std::size_t valid = count - i < 16 ? count - i : 16;
    // Bytes past `count` are loaded but not judged: with 4 valid, the mask is 0xF.
    if ((static_cast<unsigned>(_mm_movemask_epi8(chunk)) & ((1u << valid) - 1)) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(chunk, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(chunk, zero));
    i += valid;
    if (i == count) return true;
  }
  // Fewer than 16 readable bytes remain, so false does not prove a non-ASCII byte.
  return false;
#else
  static_cast<void>(src);
  static_cast<void>(count);
  static_cast<void>(limit);
  static_cast<void>(out);
  return false;
#endif
}

}  // namespace platform::text
