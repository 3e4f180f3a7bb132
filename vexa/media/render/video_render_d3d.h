// The renderer behind the render module: a registry of layers, their
// z-order, and one render thread ("VideoRender_D3D") that makes the drawing
// device on the panel, wakes every 20 ms (at once on Redraw, at the latest
// after 100 ms) and, when something changed, draws every shown layer from the
// highest z-order to the lowest and presents the result.
//
// Threading: any thread calls the operations; frames reach the layers on
// their senders' threads. Everything touching layers, z-order or the device
// runs under one recursive lock. The state the render thread uses is shared
// with it and freed by whichever of the renderer and the thread ends last, so
// a renderer destroyed while its thread is held (in a wait on the UI thread)
// returns after the thread layer's stop wait and frees nothing under it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>
#include <optional>

#include "platform/core/object.h"
#include "vexa/media/render/video_render_module.h"

namespace webrtc {

class ThreadWindows;

// The renderer interface the render module forwards to.
class IVideoRenderWin {
 public:
  virtual ~IVideoRenderWin() = default;
  virtual std::int32_t Init() = 0;
  virtual voip::VideoRenderCallback* CreateChannel(std::uint32_t streamId, std::uint32_t zOrder, float left,
                                                   float top, float right, float bottom) = 0;
  virtual std::int32_t DeleteChannel(std::uint32_t streamId) = 0;
  virtual std::int32_t StartRender() = 0;
  virtual std::int32_t StopRender() = 0;
  virtual bool SpareB() = 0;
  virtual std::int32_t SpareC(std::int32_t value) = 0;
  virtual std::int32_t SpareD(std::int32_t a, std::int32_t b, std::int32_t c, std::uintptr_t d, std::uintptr_t e,
                              bool f) = 0;
  virtual std::int32_t SetBitmap(std::uint32_t layerId, const voip::VoIPImage* bitmap, std::uint32_t zOrder,
                                 std::uintptr_t extra, bool enabled) = 0;
  virtual std::int32_t ChangeWindow(void* window) = 0;
  virtual std::int32_t SetLayoutCallback(std::uint32_t streamId, voip::VideoRenderFeedback* callback) = 0;
  virtual std::int32_t Redraw() = 0;
  virtual std::int32_t SetStreamZOrder(std::uint32_t streamId, std::uint32_t zOrder, float left, float top,
                                       float right, float bottom) = 0;
  virtual std::int32_t EnableStream(std::uint32_t streamId, bool enable) = 0;
  virtual std::int32_t GetStreamZOrder(std::uint32_t streamId, std::uint32_t* zOrder) = 0;
  virtual std::int32_t IsStreamEnabled(std::uint32_t streamId, bool* enabled) = 0;
  virtual std::int32_t GetRenderSize(float* width, float* height) = 0;
};

// How long a renderer's waits on other threads last (Init's wait for the
// device, the device's window-size query): nullopt (the default) waits
// without a bound. Read when a renderer is made.
void SetRenderWaitBound(std::optional<std::chrono::milliseconds> bound);
std::optional<std::chrono::milliseconds> RenderWaitBound();

class VideoRenderDirect3D final : public IVideoRenderWin {
 public:
  explicit VideoRenderDirect3D(platform::Ref<platform::Object> window);
  ~VideoRenderDirect3D() override;
  VideoRenderDirect3D(const VideoRenderDirect3D&) = delete;
  VideoRenderDirect3D& operator=(const VideoRenderDirect3D&) = delete;

  // Starts the render thread and waits until it has made the device: 0 or
  // -1. On the panel's UI thread it answers -1 at once and starts nothing
  // (the device's creation needs that thread).
  std::int32_t Init() override;
  voip::VideoRenderCallback* CreateChannel(std::uint32_t streamId, std::uint32_t zOrder, float left, float top,
                                           float right, float bottom) override;
  std::int32_t DeleteChannel(std::uint32_t streamId) override;
  std::int32_t StartRender() override;
  std::int32_t StopRender() override;
  bool SpareB() override { return false; }
  std::int32_t SpareC(std::int32_t) override { return -1; }
  std::int32_t SpareD(std::int32_t, std::int32_t, std::int32_t, std::uintptr_t, std::uintptr_t, bool) override {
    return 0;
  }
  std::int32_t SetBitmap(std::uint32_t layerId, const voip::VoIPImage* bitmap, std::uint32_t zOrder,
                         std::uintptr_t extra, bool enabled) override;
  std::int32_t ChangeWindow(void*) override { return -1; }
  std::int32_t SetLayoutCallback(std::uint32_t streamId, voip::VideoRenderFeedback* callback) override;
  std::int32_t Redraw() override;
  std::int32_t SetStreamZOrder(std::uint32_t streamId, std::uint32_t zOrder, float left, float top, float right,
                               float bottom) override;
  std::int32_t EnableStream(std::uint32_t streamId, bool enable) override;
  std::int32_t GetStreamZOrder(std::uint32_t streamId, std::uint32_t* zOrder) override;
  std::int32_t IsStreamEnabled(std::uint32_t streamId, bool* enabled) override;
  std::int32_t GetRenderSize(float* width, float* height) override;

  // --- for tests and benchmarks ---
  // Presents and passes that drew (a pass that found nothing changed is not
  // counted).
  std::uint64_t Presents() const;
  // The layer ids the last drawing pass drew, in order (first drawn first).
  std::vector<std::uint32_t> DrawingOrder() const;
  // How long the destructor lets the thread layer wait for the render thread.
  void SetStopWaitMs(std::uint32_t ms);
  // Renderer states alive (the render thread's included): 0 once every
  // renderer and render thread has ended.
  static int LiveStates();
  // Render threads running now.
  static int RunningThreads();

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<ThreadWindows> renderThread_;
  std::mutex initLock_;
  bool started_ = false;
};

}  // namespace webrtc
