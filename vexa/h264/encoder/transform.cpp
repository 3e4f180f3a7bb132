#include "vexa/h264/encoder/transform.h"

#include <algorithm>
#include <cstring>

namespace vexa::h264 {

void ForwardTransform4x4(const std::uint8_t* src, int srcStride, const std::uint8_t* pred, int predStride,
                         std::int32_t coef[16]) {
  std::int32_t t[16];
  for (int y = 0; y < 4; ++y) {
    const std::int32_t d0 = src[y * srcStride + 0] - pred[y * predStride + 0];
    const std::int32_t d1 = src[y * srcStride + 1] - pred[y * predStride + 1];
    const std::int32_t d2 = src[y * srcStride + 2] - pred[y * predStride + 2];
    const std::int32_t d3 = src[y * srcStride + 3] - pred[y * predStride + 3];
    const std::int32_t s03 = d0 + d3, s12 = d1 + d2, d03 = d0 - d3, d12 = d1 - d2;
    t[y * 4 + 0] = s03 + s12;
    t[y * 4 + 1] = 2 * d03 + d12;
    t[y * 4 + 2] = s03 - s12;
    t[y * 4 + 3] = d03 - 2 * d12;
  }
  for (int x = 0; x < 4; ++x) {
    const std::int32_t s03 = t[x] + t[12 + x], s12 = t[4 + x] + t[8 + x];
    const std::int32_t d03 = t[x] - t[12 + x], d12 = t[4 + x] - t[8 + x];
    coef[x] = s03 + s12;
    coef[4 + x] = 2 * d03 + d12;
    coef[8 + x] = s03 - s12;
    coef[12 + x] = d03 - 2 * d12;
  }
}

void Hadamard4x4(std::int32_t v[16]) {
  std::int32_t t[16];
  for (int y = 0; y < 4; ++y) {
    const std::int32_t* r = v + 4 * y;
    const std::int32_t a = r[0] + r[1], b = r[2] + r[3], c = r[0] - r[1], d = r[2] - r[3];
    t[4 * y + 0] = a + b;
    t[4 * y + 1] = a - b;
    t[4 * y + 2] = c - d;
    t[4 * y + 3] = c + d;
  }
  for (int x = 0; x < 4; ++x) {
    const std::int32_t a = t[x] + t[4 + x], b = t[8 + x] + t[12 + x];
    const std::int32_t c = t[x] - t[4 + x], d = t[8 + x] - t[12 + x];
    v[x] = a + b;
    v[4 + x] = a - b;
    v[8 + x] = c - d;
    v[12 + x] = c + d;
  }
}

void Hadamard2x2(std::int32_t v[4]) {
  const std::int32_t a = v[0] + v[1], b = v[2] + v[3], c = v[0] - v[1], d = v[2] - v[3];
  v[0] = a + b;
  v[1] = c + d;
  v[2] = a - b;
  v[3] = c - d;
}

void InverseTransformAdd4x4(const std::int32_t d[16], const std::uint8_t* pred, int predStride, std::uint8_t* dst,
                            int dstStride) {
  std::int32_t f[16];
  for (int y = 0; y < 4; ++y) {  // rows first
    const std::int32_t* r = d + 4 * y;
    const std::int32_t e0 = r[0] + r[2], e1 = r[0] - r[2];
    const std::int32_t e2 = (r[1] >> 1) - r[3], e3 = r[1] + (r[3] >> 1);
    f[4 * y + 0] = e0 + e3;
    f[4 * y + 1] = e1 + e2;
    f[4 * y + 2] = e1 - e2;
    f[4 * y + 3] = e0 - e3;
  }
  for (int x = 0; x < 4; ++x) {  // then columns
    const std::int32_t g0 = f[x] + f[8 + x], g1 = f[x] - f[8 + x];
    const std::int32_t g2 = (f[4 + x] >> 1) - f[12 + x], g3 = f[4 + x] + (f[12 + x] >> 1);
    const std::int32_t h[4] = {g0 + g3, g1 + g2, g1 - g2, g0 - g3};
    for (int y = 0; y < 4; ++y) {
      const std::int32_t v = pred[y * predStride + x] + ((h[y] + 32) >> 6);
      dst[y * dstStride + x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

void CopyBlock(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int w, int h) {
  for (int y = 0; y < h; ++y) std::memmove(dst + y * dstStride, src + y * srcStride, static_cast<std::size_t>(w));
}

}  // namespace vexa::h264
