/*
 * Blends each inner sample of a plane with its previous filtered value, weighted by how much it
 * and its four neighbours changed. The plane is updated in place, so two row buffers hold the old
 * values that the loop has already overwritten.
 */
#include "vexa/h264/encoder/denoiser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vexa::h264 {

void DenoisePlane(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int width, int height,
                  std::uint8_t* rows) {
  if (width <= 2 || height <= 2) return;
  std::vector<std::uint8_t> own;
  if (rows == nullptr) {
    own.resize(2 * static_cast<std::size_t>(width));
    rows = own.data();
  }
  // The previous values of the row above and of the current row; the row
  // below is still untouched in `dst`.
  std::uint8_t* above = rows;
  std::uint8_t* current = rows + width;
  std::memcpy(above, dst, static_cast<std::size_t>(width));
  for (int y = 1; y < height - 1; ++y) {
    const std::uint8_t* s = src + y * srcStride;
    std::uint8_t* p = dst + y * dstStride;
    const std::uint8_t* below = p + dstStride;
    std::memcpy(current, p, static_cast<std::size_t>(width));
    for (int x = 1; x < width - 1; ++x) {
      const int a = kDenoiseLog[std::abs(s[x] - current[x])];
      const int e = (s[x - 1] - current[x - 1]) + (s[x + 1] - current[x + 1]) + (s[x - srcStride] - above[x]) +
                    (s[x + srcStride] - below[x]);
      // The signed differences are summed, so opposite changes cancel. A mean change of 15 gives 4
      // x 64, capped at 255, which makes w zero and lets the source through.
      const int b = std::min(255, 4 * kDenoiseLog[std::abs(e) / 4]);
      const std::int64_t w = static_cast<std::int64_t>(255 - b) * (255 - a);
      p[x] = static_cast<std::uint8_t>((s[x] * (65535 - w) + current[x] * w + 32768) >> 16);
    }
    p[0] = s[0];
    p[width - 1] = s[width - 1];
    std::swap(above, current);
  }
  // The last row has to wait until now, because the loop read its old values through `below`.
  std::memcpy(dst, src, static_cast<std::size_t>(width));
  std::memcpy(dst + (height - 1) * dstStride, src + (height - 1) * srcStride, static_cast<std::size_t>(width));
}

bool DenoiseEnabled(const EncoderState& s) { return s.config.denoise != 0 && s.control.speedLevel < 2; }

}  // namespace vexa::h264
