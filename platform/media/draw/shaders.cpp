/*
 * Passes quad vertices through untransformed, with w fixed at 1 because positions are already in
 * clip space.
 */
#include "platform/media/draw/shaders.h"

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

}  // namespace platform::draw
