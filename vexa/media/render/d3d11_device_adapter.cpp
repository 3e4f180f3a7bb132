/*
 * Draws through Direct3D 11 into a swap chain shown by a XAML panel. Init creates the device, a
 * swap chain of the application window's size and the pipeline objects; after that a frame is
 * BeginDraw, the drawing itself, then Present. Resizing reuses the swap chain when there is one
 * and creates it otherwise. The window's size has to be read on the UI thread, so GetWindowSize
 * may queue the reading there and wait, falling back on the last size it got.
 */
#include "vexa/media/render/d3d11_device_adapter.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/xaml/dependency_object.h"
#include "platform/xaml/window.h"
#include "vexa/media/render/d3d11_surface_adapter.h"

namespace webrtc {
namespace draw = platform::draw;

namespace {

constexpr draw::FeatureLevel kFeatureLevels[] = {
    draw::FeatureLevel::Level11_1, draw::FeatureLevel::Level11_0, draw::FeatureLevel::Level10_1,
    draw::FeatureLevel::Level10_0, draw::FeatureLevel::Level9_3,  draw::FeatureLevel::Level9_1,
};
constexpr std::uint32_t kBufferCount = 2;
// Four vertices of 20 bytes: three floats of position, then two of texture coordinates from byte
// 12, as the input layout in Init describes.
constexpr std::size_t kQuadBytes = 80;
constexpr float kClearGrey = 0.071f;

draw::SwapChainHost* HostOf(const platform::Ref<platform::Object>& panel) {
  return dynamic_cast<draw::SwapChainHost*>(panel.get());
}

// The application window's size on the UI thread, truncated toward zero.
void ReadWindowSize(std::int32_t* w, std::int32_t* h) {
  const platform::xaml::Rect bounds = platform::ui::CoreWindow::GetForCurrentThread()->Bounds();
  *w = static_cast<std::int32_t>(bounds.Width);
  *h = static_cast<std::int32_t>(bounds.Height);
}

}  // namespace

D3D11DeviceAdapter::~D3D11DeviceAdapter() {
  // The panel lets go of the swap chain before the chain and its buffer are released here.
  if (panel_) {
    if (auto* host = HostOf(panel_)) host->SetSwapChain(nullptr);
  }
  render_target_.reset();
  swap_chain_.reset();
  vertex_buffer_.reset();
  // Points into device_, so it must not outlive it.
  context_ = nullptr;
  device_.reset();
  i420_ps_.reset();
  bgra_ps_.reset();
  vertex_shader_.reset();
  rasterizer_.reset();
  sampler_.reset();
  input_layout_.reset();
  panel_ = nullptr;
}

std::int32_t D3D11DeviceAdapter::Init(const platform::Ref<platform::Object>& panel, void* event) {
  (void)event;
  if (panel.get() != panel_.get()) panel_ = panel;
  if (!panel_) return -1;
  std::shared_ptr<draw::Device> device;
  if (draw::Device::Create(kFeatureLevels, std::size(kFeatureLevels), &device, nullptr) != draw::kOk) return -1;
  device_ = std::move(device);
  context_ = &device_->ImmediateContext();
  if (ResizeSwapChain() != 0) return -1;
  vertex_shader_ = std::make_shared<draw::VertexShader>();
  bgra_ps_ = std::make_shared<draw::PixelShader>(draw::PixelShader{draw::PixelShaderKind::Bgra});
  i420_ps_ = std::make_shared<draw::PixelShader>(draw::PixelShader{draw::PixelShaderKind::I420});
  if (device_->CreateVertexBuffer(kQuadBytes, &vertex_buffer_) != draw::kOk) return -1;
  input_layout_ = std::make_shared<draw::InputLayout>(draw::InputLayout{{{"POSITION", 0, 3, 0}, {"TEXCOORD", 0, 2, 12}}});
  sampler_ = std::make_shared<draw::SamplerState>();
  rasterizer_ = std::make_shared<draw::RasterizerState>();
  return 0;
}

std::int32_t D3D11DeviceAdapter::ResizeSwapChain() {
  if (!device_ || !context_) return -1;
  std::int32_t w = 0, h = 0;
  // An unknown size goes on as 0 by 0 instead of failing here.
  if (GetWindowSize(&w, &h) != 0) w = h = 0;
  return ResizeSwapChainTo(w, h);
}

std::int32_t D3D11DeviceAdapter::ResizeSwapChainTo(std::int32_t w, std::int32_t h) {
  if (!device_ || !context_) return -1;
  const auto uw = static_cast<std::uint32_t>(w < 0 ? 0 : w);
  const auto uh = static_cast<std::uint32_t>(h < 0 ? 0 : h);
  if (swap_chain_) {
    // Direct3D refuses to resize while a back buffer is still referenced, so both our reference
    // and the context's bindings go first. ClearState also drops the pipeline state, which
    // BeginDraw sets again for each frame.
    render_target_.reset();
    context_->ClearState();
    if (swap_chain_->ResizeBuffers(kBufferCount, uw, uh, draw::Format::B8G8R8A8) != draw::kOk) return -1;
  } else {
    std::shared_ptr<draw::SwapChain> chain;
    if (device_->CreateSwapChain(uw, uh, kBufferCount, &chain) != draw::kOk) return -1;
    auto* host = HostOf(panel_);
    if (host == nullptr || host->SetSwapChain(chain) != draw::kOk) return -1;
    // Stored only once the panel has accepted it, so after a failed attach the next resize creates
    // a new chain.
    swap_chain_ = std::move(chain);
  }
  render_target_ = swap_chain_->GetBuffer(0);
  if (!render_target_) return -1;
  // Uses the buffer's real size, not the requested one. BeginDraw does not set the viewport, so it
  // has to be restored here after ClearState.
  context_->SetViewport({0.0f, 0.0f, float(render_target_->Width()), float(render_target_->Height()), 0.0f, 1.0f});
  return 0;
}

std::int32_t D3D11DeviceAdapter::GetWindowSize(std::int32_t* width, std::int32_t* height) {
  if (width == nullptr || height == nullptr) return -1;
  auto* object = dynamic_cast<platform::xaml::DependencyObject*>(panel_.get());
  if (object == nullptr || !object->Dispatcher()) return -1;
  const platform::Ref<platform::ui::CoreDispatcher> dispatcher = object->Dispatcher();
  std::int32_t w = 0, h = 0;
  // Queueing and waiting on the UI thread itself would never end, so there the size is read
  // directly.
  if (dispatcher->HasThreadAccess()) {
    ReadWindowSize(&w, &h);
  } else {
    struct Query {
      std::mutex lock;
      std::condition_variable done;
      // finished means the queued action ended in some way, answered that it really read a size.
      bool finished = false, answered = false;
      std::int32_t w = 0, h = 0;
    };
    // Shared with both callbacks, so they can still write after a bounded wait has given up.
    auto query = std::make_shared<Query>();
    try {
      auto action = dispatcher->RunAsync(platform::ui::CoreDispatcherPriority::Normal, [query] {
        std::int32_t qw = 0, qh = 0;
        ReadWindowSize(&qw, &qh);
        std::lock_guard<std::mutex> g(query->lock);
        query->w = qw;
        query->h = qh;
        query->answered = true;
      });
      action->Completed([query](const auto&, auto) {
        std::lock_guard<std::mutex> g(query->lock);
        query->finished = true;
        query->done.notify_all();
      });
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      return -1;
    }
    std::unique_lock<std::mutex> g(query->lock);
    auto finished = [&] { return query->finished; };
    if (wait_bound_) {
      query->done.wait_for(g, *wait_bound_, finished);
    } else {
      query->done.wait(g, finished);
    }
    // Tests answered, not finished: an action that ended without reading a size takes the fallback
    // too.
    if (!query->answered) {
      // Stalled or shut-down UI thread: keep the size last obtained.
      if (!have_size_) return -1;
      *width = last_width_;
      *height = last_height_;
      return 0;
    }
    w = query->w;
    h = query->h;
  }
  have_size_ = true;
  last_width_ = w;
  last_height_ = h;
  *width = w;
  *height = h;
  return 0;
}

std::int32_t D3D11DeviceAdapter::BeginDraw() {
  if (context_ == nullptr) return 0;
  context_->SetRenderTarget(render_target_);
  context_->ClearRenderTarget({kClearGrey, kClearGrey, kClearGrey, 1.0f});
  context_->SetInputLayout(input_layout_);
  context_->SetVertexBuffer(vertex_buffer_, sizeof(draw::QuadVertex), 0);
  context_->SetTriangleStrip();
  context_->SetVertexShader(vertex_shader_);
  context_->SetPixelShader(bgra_ps_);
  context_->SetSampler(sampler_);
  context_->SetRasterizerState(rasterizer_);
  return 0;
}

std::int32_t D3D11DeviceAdapter::Present() {
  // Failure is 1 here, not the -1 the other methods use.
  if (!swap_chain_) return 1;
  return swap_chain_->Present(1) == draw::kOk ? 0 : 1;
}

// The caller owns the surface; null when memory for it runs out.
D3DSurfaceAdapter* D3D11DeviceAdapter::CreateSurface() { return new (std::nothrow) D3D11SurfaceAdapter(this); }

}  // namespace webrtc
