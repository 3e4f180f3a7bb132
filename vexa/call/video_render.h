// The video renderer behind voip::IVoIP_VideoRender: a video surface on a
// panel of the caller's window, drawn by a render module. It receives frames
// (from the video engine or PutFrame), keeps the stream's size and reports
// it when it changes, lays its picture and its bitmap layers out in the
// window, and answers the module's geometry questions by fitting the picture
// into its rectangle.
//
// Threads: frames and geometry questions arrive on the engine's and the
// module's threads and take only the size, observer, layout and bitmap
// locks; the caller's operations take the (re-entrant) main lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vexa/api/voip.h"
#include "vexa/call/video_layout.h"
#include "vexa/media/render/video_render_module.h"
#include "vexa/media/video/frame_callback.h"
#include "vexa/media/video/raw_video_frame.h"

namespace voip {

// Where a picture or a bitmap goes, and how it was last drawn.
struct LayerLayout {
  NormRect dest;
  NormRect source;
  NormRect drawnDest;
  NormRect drawnSource;
  int scaleMode = kScaleStretch;
  bool mirror = false;
  bool enabled = false;
  int zOrder = 0;
  AnchoredRect anchored;

  void SetRect(const NormRect& rect);
  void SetPixelRect(float left, float top, float width, float height);
  // Follows a new container size; answers whether the destination moved.
  bool Relayout(float width, float height);
};

class VoIP_VideoRender final : public IVoIP_VideoRender, public ViEFrameCallback, public VideoRenderFeedback {
 public:
  class Bitmap;

  // A top-level renderer on a new render module for `panel`, or null.
  static VoIP_VideoRender* Create(const platform::Ref<platform::Object>& panel);

  int Release(bool force) override;
  int CreateChild(IVoIP_VideoRender** child) override;
  int Reserved() override;
  platform::Ref<platform::Object> GetPanel() override;
  int SetObserver(IVoIP_VideoRenderObserver* observer) override;
  int Start() override;
  int Stop() override;
  int SetStreamEnabled(bool on) override;
  bool GetStreamEnabled() override;
  int SetRect(float x0, float y0, float x1, float y1) override;
  int SetZOrder(int z) override;
  int GetRect(float* x0, float* y0, float* x1, float* y1) override;
  int GetZOrder(int* z) override;
  int GetDrawnRect(float* x0, float* y0, float* x1, float* y1) override;
  int GetWindowSize(float* width, float* height) override;
  int SetPixelRect(float left, float top, float width, float height) override;
  int GetPixelRect(float* left, float* top, float* width, float* height) override;
  int SetAnchors(int horizontal, int vertical) override;
  int SetMirror(bool on) override;
  int GetMirror(bool* on) override;
  int SetScaleMode(int mode) override;
  int GetScaleMode() override;
  int Redraw() override;
  int SetIgnoreRotation(bool on) override;
  int SetStreamOption(int a, int b, float c, float d) override;
  IVoIP_VideoRender::Bitmap* CreateBitmap() override;
  int DestroyBitmap(IVoIP_VideoRender::Bitmap* bitmap) override;
  int PutFrame(const void* data, int size, int width, int height, std::int64_t timeStamp, int rotation) override;

  void AddRef();
  std::uint32_t GetStreamId() const { return streamId_; }

  // ViEFrameCallback: one frame for this renderer's stream.
  void DeliverFrame(RawVideoFrame& frame) override;
  // VideoRenderFeedback: where the layer `layerId` (this stream or one of
  // the bitmaps) goes in the window.
  std::int32_t ComputeLayout(std::uint32_t layerId, const LayerGeometry* geometry, float* placement) override;

  // The module drawing this renderer (the parent's for a child).
  VideoRenderModule* Module() const { return module_.get(); }
  // The next value of the process-wide stream-id counter.
  static std::uint32_t NextStreamId();

 private:
  VoIP_VideoRender(platform::Ref<platform::Object> panel, VoIP_VideoRender* parent,
                   std::shared_ptr<VideoRenderModule> module);
  ~VoIP_VideoRender() override;
  bool Setup();
  void Destroy();
  void ChildGone(VoIP_VideoRender* child);
  void Relayout(float width, float height);
  void WaitForFramesInFlight();
  VoIP_VideoRender* Parent();

  platform::Ref<platform::Object> panel_;
  std::mutex parentLock_;
  VoIP_VideoRender* parent_;
  std::vector<VoIP_VideoRender*> children_;  // under parentLock_
  std::atomic<std::int32_t> refs_{1};
  const std::uint32_t streamId_;

  std::recursive_mutex mainLock_;
  std::shared_ptr<VideoRenderModule> module_;
  VideoRenderCallback* input_ = nullptr;

  std::mutex layoutLock_;  // the layout records of the renderer and its bitmaps
  LayerLayout layout_;

  std::mutex observerLock_;
  IVoIP_VideoRenderObserver* observer_ = nullptr;
  float reportedWidth_ = 0;
  float reportedHeight_ = 0;

  std::mutex bitmapLock_;
  std::vector<std::unique_ptr<Bitmap>> bitmaps_;

  std::mutex putLock_;
  RawVideoFrame putFrame_;

  std::mutex sizeLock_;
  float streamWidth_ = 0;
  float streamHeight_ = 0;
  float windowWidth_ = 0;
  float windowHeight_ = 0;

  std::atomic<int> inFlight_{0};
  std::atomic<bool> started_{false};
  std::atomic<bool> ignoreRotation_{false};
};

class VoIP_VideoRender::Bitmap final : public IVoIP_VideoRender::Bitmap {
 public:
  explicit Bitmap(VoIP_VideoRender* owner);
  ~Bitmap() override;
  int SetImage(const VoIPImage* image) override;
  int SetVisible(bool on) override;
  int SetRect(float x0, float y0, float x1, float y1) override;
  int SetZOrder(int z) override;
  int GetRect(float* x0, float* y0, float* x1, float* y1) override;
  int GetZOrder(int* z) override;
  int SetPixelRect(float left, float top, float width, float height) override;
  int GetPixelRect(float* left, float* top, float* width, float* height) override;
  int SetAnchors(int horizontal, int vertical) override;
  int SetScaleMode(int mode) override;
  int GetScaleMode() override;
  int SetSourceRect(float x0, float y0, float x1, float y1) override;
  bool GetVisible() override;
  int Redraw() override;
  // The layer id (-1 until the bitmap has an image).
  std::int64_t GetId();

 private:
  friend class VoIP_VideoRender;
  VoIP_VideoRender* owner_;
  std::int64_t id_ = -1;  // under the owner's layout lock
  LayerLayout layout_;    // under the owner's layout lock
};

}  // namespace voip
