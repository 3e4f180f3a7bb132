// The drawing state the video renderer sets before it draws its quad: a
// target, a viewport, the quad's vertex buffer as a triangle strip, the quad
// shaders with the given pixel shader, a sampler and a rasterizer state.
#pragma once

#include <memory>

#include "platform/media/draw/device.h"

namespace platform::draw {

inline void SetQuadPipeline(DeviceContext& c, const std::shared_ptr<Texture2D>& target, const Viewport& viewport,
                            const std::shared_ptr<VertexBuffer>& quad, PixelShaderKind kind) {
  c.SetRenderTarget(target);
  c.SetViewport(viewport);
  c.SetInputLayout(std::make_shared<InputLayout>());
  c.SetVertexBuffer(quad, 20, 0);
  c.SetTriangleStrip();
  c.SetVertexShader(std::make_shared<VertexShader>());
  c.SetPixelShader(std::make_shared<PixelShader>(PixelShader{kind}));
  c.SetSampler(std::make_shared<SamplerState>());
  c.SetRasterizerState(std::make_shared<RasterizerState>());
}

}  // namespace platform::draw
