// The arithmetic of the three quad shaders, run per vertex and per pixel by
// the rasteriser (device.h): a pass-through vertex shader, a pixel shader
// that shows a B, G, R, A texture unchanged and one that turns three I420
// planes into RGB (BT.601 video range). Samples are normalised to 0.0 .. 1.0;
// nothing is clamped here: the store into an 8-bit target clamps.
// Threading: pure.
#pragma once

#include <cstdint>

namespace platform::draw {

struct Float4 {
  float r = 0, g = 0, b = 0, a = 0;
};

// One quad vertex as the vertex buffer holds it: 20 bytes, clip-space
// position then texture coordinates.
struct QuadVertex {
  float x = 0, y = 0, z = 0;
  float u = 0, v = 0;
};
static_assert(sizeof(QuadVertex) == 20);

struct VertexOutput {
  float position[4] = {0, 0, 0, 0};
  float u = 0, v = 0;
};

// Position (x, y, z, 1), texture coordinates unchanged.
VertexOutput QuadVertexShader(const QuadVertex& in);

// The texture's sample, alpha included.
inline Float4 BgraPixelShader(const Float4& sample) { return sample; }

// The I420 shader's offsets (16/256 and 128/256 while samples are over 255)
// and its BT.601 coefficients; the vector form of the shader uses them too.
inline constexpr float kI420LumaOffset = 0.0625f, kI420ChromaOffset = 0.5f;
inline constexpr float kI420Luma = 1.1643835f, kI420RedV = 1.5960271f, kI420GreenU = 0.3917616f,
                       kI420GreenV = 0.8129681f, kI420BlueU = 2.0172310f;

// Luma, U and V samples (their red channel) to RGB with alpha 1.
inline Float4 I420PixelShader(float y, float u, float v) {
  y -= kI420LumaOffset;
  u -= kI420ChromaOffset;
  v -= kI420ChromaOffset;
  return {kI420Luma * y + kI420RedV * v, kI420Luma * y - kI420GreenU * u - kI420GreenV * v, kI420Luma * y + kI420BlueU * u,
          1.0f};
}

// An output channel as the 8-bit target stores it: clamped to 0..1, scaled to
// 255 and rounded to nearest.
inline std::uint8_t ToUnorm8(float value) {
  if (!(value > 0.0f)) return 0;  // NaN too
  if (value >= 1.0f) return 255;
  return static_cast<std::uint8_t>(value * 255.0f + 0.5f);
}

}  // namespace platform::draw
