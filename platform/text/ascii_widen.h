// Widening of ASCII bytes into UTF-16 units, sixteen (SSE2) or eight bytes
// at a time: the fast path of readers whose code pages all keep ASCII as it
// is. The caller converts whatever follows the first byte with its top bit
// set. No state; never throws; the caller gives room for the units written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::text {

// Widens the leading ASCII bytes of [src, src + count) into `out` (room for
// `count` units); answers how many were widened (count when all were).
std::size_t WidenAsciiPrefix(const std::uint8_t* src, std::size_t count, char16_t* out) noexcept;

// True when all `count` bytes are ASCII and were widened into `out`, sixteen
// at a time: input is read up to `limit` (at least src + count) and up to 16
// units are written past out + count, so `out` must have that slack. False
// (with `out` partly written) otherwise; without SSE2 always false.
bool WidenAsciiWithSlack(const std::uint8_t* src, std::size_t count, const std::uint8_t* limit,
                         char16_t* out) noexcept;

}  // namespace platform::text
