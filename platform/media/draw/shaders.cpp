#include "platform/media/draw/shaders.h"

#include <cmath>

namespace platform::draw {

VertexOutput QuadVertexShader(const QuadVertex& in) {
  VertexOutput out;
  out.position[0] = in.x;
  out.position[1] = in.y;
  out.position[2] = in.z;
  out.position[3] = 1.0f;
  out.u = in.u;
  out.v = in.v;
  return out;
}

Float4 I420PixelShader(float y, float u, float v) {
  // The offsets are 16/256 and 128/256 while samples are over 255.
  y -= 0.0625f;
  u -= 0.5f;
  v -= 0.5f;
  Float4 out;
  out.r = 1.1643835f * y + 1.5960271f * v;
  out.g = 1.1643835f * y - 0.3917616f * u - 0.8129681f * v;
  out.b = 1.1643835f * y + 2.0172310f * u;
  out.a = 1.0f;
  return out;
}

std::uint8_t ToUnorm8(float value) {
  if (!(value > 0.0f)) return 0;  // NaN too
  if (value >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(value * 255.0f));
}

}  // namespace platform::draw
