// The drawing render module: a thin front holding the panel and one lock
// that makes one renderer (VideoRenderDirect3D) at Init and forwards every
// operation to it under the lock. Without a renderer each operation answers
// its default: CreateChannel null; the z-order and shown getters and setters
// 0 with their outputs untouched; the rest -1. SpareA (0), SpareE (-1) and
// ChangeWindow (-1, the panel stays) never reach the renderer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "vexa/media/render/video_render_d3d.h"
#include "vexa/media/render/video_render_module.h"

namespace webrtc {

class VideoRenderWindowsImpl final : public voip::VideoRenderModule {
 public:
  // Makes the renderer for a panel (the default makes VideoRenderDirect3D);
  // null stands for a renderer that could not be allocated.
  using RendererMaker = std::function<std::unique_ptr<IVideoRenderWin>(const platform::Ref<platform::Object>&)>;

  explicit VideoRenderWindowsImpl(platform::Ref<platform::Object> window, RendererMaker maker = {});
  ~VideoRenderWindowsImpl() override;

  std::int32_t Init() override;
  voip::VideoRenderCallback* CreateChannel(std::uint32_t streamId, std::uint32_t zOrder, float left, float top,
                                           float right, float bottom) override;
  std::int32_t DeleteChannel(std::uint32_t streamId) override;
  std::int32_t SetStreamZOrder(std::uint32_t streamId, std::uint32_t zOrder, float left, float top, float right,
                               float bottom) override;
  std::int32_t EnableStream(std::uint32_t streamId, bool enable) override;
  std::int32_t GetStreamZOrder(std::uint32_t streamId, std::uint32_t& zOrder) override;
  std::int32_t IsStreamEnabled(std::uint32_t streamId, bool& enabled) override;
  std::int32_t StartRender() override;
  std::int32_t StopRender() override;
  std::int32_t SpareA() override { return 0; }
  bool SpareB() override;
  std::int32_t GetRenderSize(float& width, float& height) override;
  std::int32_t SpareC(std::int32_t value) override;
  std::int32_t SpareD(std::int32_t a, std::int32_t b, std::int32_t c, std::uintptr_t d, std::uintptr_t e,
                      bool f) override;
  std::int32_t SetBitmap(std::uint32_t layerId, const voip::VoIPImage* image, std::uint32_t zOrder,
                         std::uintptr_t extra, bool enabled) override;
  std::int32_t SetLayoutCallback(std::uint32_t streamId, voip::VideoRenderFeedback* callback) override;
  std::int32_t ChangeWindow(void* window) override;
  std::int32_t Redraw() override;
  std::int32_t SpareE(std::uint32_t, std::int32_t, std::int32_t, float, float) override { return -1; }

  const platform::Ref<platform::Object>& Window() const { return window_; }
  // The renderer (null before Init or when none could be made).
  IVideoRenderWin* Renderer() const { return renderer_.get(); }

 private:
  std::recursive_mutex lock_;
  platform::Ref<platform::Object> window_;
  RendererMaker maker_;
  std::unique_ptr<IVideoRenderWin> renderer_;
};

// The maker that gives every panel a drawing render module (for
// voip::SetRenderModuleMaker).
voip::RenderModuleMaker DrawingRenderModuleMaker();

}  // namespace webrtc
