// The device adapter over the software drawing layer: one device, a
// two-buffer swap chain attached to the host panel, one quad buffer, layout,
// sampler, rasterizer state and the three quad shaders.
//
// Threading: the render thread uses it (the render module's lock around each
// frame and upload). GetWindowSize reads the window on the panel's UI
// thread: directly when called there, otherwise through the panel's
// dispatcher, waiting at most the wait bound (none by default); when the wait
// runs out or the dispatcher drops the query, the last size obtained is
// answered, so a stalled UI thread cannot hold the render thread (and with it
// the render module's lock) for ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/media/draw/device.h"
#include "vexa/media/render/d3d_device_adapter.h"

namespace webrtc {

class D3D11DeviceAdapter : public D3DDeviceAdapter {
 public:
  D3D11DeviceAdapter() = default;
  ~D3D11DeviceAdapter() override;
  D3D11DeviceAdapter(const D3D11DeviceAdapter&) = delete;
  D3D11DeviceAdapter& operator=(const D3D11DeviceAdapter&) = delete;

  std::int32_t Init(const platform::Ref<platform::Object>& panel, void* event) override;
  std::int32_t ResizeSwapChain() override;
  std::int32_t GetWindowSize(std::int32_t* width, std::int32_t* height) override;
  // ResizeSwapChain to a size already obtained from GetWindowSize: the
  // renderer asks for the size before it takes its lock, so it never waits
  // for the UI thread while holding it.
  std::int32_t ResizeSwapChainTo(std::int32_t width, std::int32_t height);
  std::int32_t IsRenderingSuspended() override { return 0; }
  std::int32_t IsContentLost() override { return 0; }
  std::int32_t BeginDraw() override;
  std::int32_t Present() override;
  D3DSurfaceAdapter* CreateSurface() override;

  // How long a window-size query from another thread waits for the UI
  // thread (nullopt: without bound).
  void SetWindowSizeWaitBound(std::optional<std::chrono::milliseconds> bound) { wait_bound_ = bound; }

  // The pipeline, shared with the surfaces.
  const std::shared_ptr<platform::draw::Device>& device() const { return device_; }
  const std::shared_ptr<platform::draw::VertexBuffer>& vertexBuffer() const { return vertex_buffer_; }
  const std::shared_ptr<platform::draw::PixelShader>& bgraPixelShader() const { return bgra_ps_; }
  const std::shared_ptr<platform::draw::PixelShader>& i420PixelShader() const { return i420_ps_; }
  const std::shared_ptr<platform::draw::SwapChain>& swapChain() const { return swap_chain_; }
  const platform::Ref<platform::Object>& panel() const { return panel_; }

 private:
  platform::Ref<platform::Object> panel_;
  std::shared_ptr<platform::draw::Device> device_;
  platform::draw::DeviceContext* context_ = nullptr;
  std::shared_ptr<platform::draw::VertexBuffer> vertex_buffer_;
  std::shared_ptr<platform::draw::InputLayout> input_layout_;
  std::shared_ptr<platform::draw::SwapChain> swap_chain_;
  std::shared_ptr<platform::draw::Texture2D> render_target_;
  std::shared_ptr<platform::draw::SamplerState> sampler_;
  std::shared_ptr<platform::draw::RasterizerState> rasterizer_;
  std::shared_ptr<platform::draw::VertexShader> vertex_shader_;
  std::shared_ptr<platform::draw::PixelShader> bgra_ps_;
  std::shared_ptr<platform::draw::PixelShader> i420_ps_;
  std::optional<std::chrono::milliseconds> wait_bound_;
  bool have_size_ = false;
  std::int32_t last_width_ = 0, last_height_ = 0;
};

}  // namespace webrtc
