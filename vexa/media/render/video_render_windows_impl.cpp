/*
 * Forwards the render module's operations to one renderer, which does the drawing. Init makes that
 * renderer, and until then the other operations have nothing to forward to and answer with a fixed
 * value. The forwarding calls hold lock_ for their whole length and so run one at a time;
 * VideoRenderDirect3D then takes its own lock inside, so the order is lock_ first, the renderer's
 * second.
 */
#include "vexa/media/render/video_render_windows_impl.h"

#include <new>
#include <utility>

namespace webrtc {

using Guard = std::lock_guard<std::recursive_mutex>;

VideoRenderWindowsImpl::VideoRenderWindowsImpl(platform::Ref<platform::Object> window, RendererMaker maker)
    : window_(std::move(window)), maker_(std::move(maker)) {}

// lock_ is not taken here, so no other call may still be running. Destroying a VideoRenderDirect3D
// ends its render thread.
VideoRenderWindowsImpl::~VideoRenderWindowsImpl() = default;

std::int32_t VideoRenderWindowsImpl::Init() {
  {
    Guard guard(lock_);
    // The renderer is made once and kept even when its Init fails, so a repeated call asks the
    // same object again. With VideoRenderDirect3D, a first call on the panel's UI thread gives -1
    // and starts nothing, and a later call from another thread can still start it; after a failed
    // device creation the answer stays -1.
    if (!renderer_) {
      if (maker_) {
        renderer_ = maker_(window_);
      } else {
        renderer_.reset(new (std::nothrow) VideoRenderDirect3D(window_));
      }
    }
    if (!renderer_) return -1;
  }
  // Not under the lock: the renderer's Init waits for its render thread.
  return renderer_->Init();
}

// Null has two causes: Init has not made a renderer, or the renderer has no device.
voip::VideoRenderCallback* VideoRenderWindowsImpl::CreateChannel(std::uint32_t streamId, std::uint32_t zOrder,
                                                                 float left, float top, float right, float bottom) {
  Guard guard(lock_);
  return renderer_ ? renderer_->CreateChannel(streamId, zOrder, left, top, right, bottom) : nullptr;
}

std::int32_t VideoRenderWindowsImpl::DeleteChannel(std::uint32_t streamId) {
  Guard guard(lock_);
  return renderer_ ? renderer_->DeleteChannel(streamId) : -1;
}

// Without a renderer this answers 0, not the -1 of DeleteChannel, and the z-order is not
// remembered for later. EnableStream behaves the same way.
std::int32_t VideoRenderWindowsImpl::SetStreamZOrder(std::uint32_t streamId, std::uint32_t zOrder, float left,
                                                     float top, float right, float bottom) {
  Guard guard(lock_);
  return renderer_ ? renderer_->SetStreamZOrder(streamId, zOrder, left, top, right, bottom) : 0;
}

std::int32_t VideoRenderWindowsImpl::EnableStream(std::uint32_t streamId, bool enable) {
  Guard guard(lock_);
  return renderer_ ? renderer_->EnableStream(streamId, enable) : 0;
}

// 0 does not prove that zOrder was written: without a renderer it keeps the caller's value.
// IsStreamEnabled treats enabled alike, so callers should set both beforehand.
std::int32_t VideoRenderWindowsImpl::GetStreamZOrder(std::uint32_t streamId, std::uint32_t& zOrder) {
  Guard guard(lock_);
  return renderer_ ? renderer_->GetStreamZOrder(streamId, &zOrder) : 0;
}

std::int32_t VideoRenderWindowsImpl::IsStreamEnabled(std::uint32_t streamId, bool& enabled) {
  Guard guard(lock_);
  return renderer_ ? renderer_->IsStreamEnabled(streamId, &enabled) : 0;
}

std::int32_t VideoRenderWindowsImpl::StartRender() {
  Guard guard(lock_);
  return renderer_ ? renderer_->StartRender() : -1;
}

std::int32_t VideoRenderWindowsImpl::StopRender() {
  Guard guard(lock_);
  return renderer_ ? renderer_->StopRender() : -1;
}

bool VideoRenderWindowsImpl::SpareB() {
  Guard guard(lock_);
  return renderer_ ? renderer_->SpareB() : false;
}

std::int32_t VideoRenderWindowsImpl::GetRenderSize(float& width, float& height) {
  // Cleared first, so a caller that ignores the -1 given without a renderer still reads 0 x 0.
  width = 0.0f;
  height = 0.0f;
  Guard guard(lock_);
  return renderer_ ? renderer_->GetRenderSize(&width, &height) : -1;
}

std::int32_t VideoRenderWindowsImpl::SpareC(std::int32_t value) {
  Guard guard(lock_);
  return renderer_ ? renderer_->SpareC(value) : -1;
}

std::int32_t VideoRenderWindowsImpl::SpareD(std::int32_t a, std::int32_t b, std::int32_t c, std::uintptr_t d,
                                            std::uintptr_t e, bool f) {
  Guard guard(lock_);
  return renderer_ ? renderer_->SpareD(a, b, c, d, e, f) : -1;
}

std::int32_t VideoRenderWindowsImpl::SetBitmap(std::uint32_t layerId, const voip::VoIPImage* image,
                                               std::uint32_t zOrder, std::uintptr_t extra, bool enabled) {
  Guard guard(lock_);
  return renderer_ ? renderer_->SetBitmap(layerId, image, zOrder, extra, enabled) : -1;
}

std::int32_t VideoRenderWindowsImpl::SetLayoutCallback(std::uint32_t streamId, voip::VideoRenderFeedback* callback) {
  Guard guard(lock_);
  return renderer_ ? renderer_->SetLayoutCallback(streamId, callback) : -1;
}

std::int32_t VideoRenderWindowsImpl::ChangeWindow(void* window) {
  Guard guard(lock_);
  if (!renderer_) return -1;
  const std::int32_t result = renderer_->ChangeWindow(window);
  // The panel is held by reference; a bare pointer cannot replace it, and
  // the renderer never accepts a new one.
  return result;
}

std::int32_t VideoRenderWindowsImpl::Redraw() {
  Guard guard(lock_);
  return renderer_ ? renderer_->Redraw() : -1;
}

// The modules made here hold only the panel at first; the renderer and its thread come with Init.
voip::RenderModuleMaker DrawingRenderModuleMaker() {
  return [](const platform::Ref<platform::Object>& panel) -> std::unique_ptr<voip::VideoRenderModule> {
    return std::make_unique<VideoRenderWindowsImpl>(panel);
  };
}

}  // namespace webrtc
