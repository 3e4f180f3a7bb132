// The video renders of a call screen: the remote picture drawn on the
// page's swap-chain background panel, with the local preview as its child.
//
// p2p::CVideoRender is what calls and call screens see; p2p::CVideoRenderImpl
// makes the renders through the call library (p2p::CreateVideoRender) on the
// UI thread, gives the remote render the still picture of the call screen,
// and keeps both switched off until frames of a non-zero size arrive.
//
// Threading: the renders are created, laid out and released on the UI
// thread only (every change is posted to its dispatcher). Other threads
// (the root thread starting media) only copy the render pointers, after
// waiting for creation at most `readyWaitMs` (2000 ms by default), so a
// busy UI thread never blocks a call for long. The library's size reports
// arrive on its render threads and are posted to the UI thread as well.
// Failures: a picture that cannot be read or decoded leaves the renders
// without one; a renderer the library cannot make leaves that pointer empty.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/core/string.h"
#include "platform/ui/core_dispatcher.h"
#include "platform/xaml/controls/panels.h"
#include "vexa/api/voip.h"

namespace platform::imaging {
struct DecodedImage;
}

namespace p2p {

// A rectangle in panel pixels.
struct PreviewRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PreviewRect&) const = default;
};

using VideoRenderPtr = std::shared_ptr<voip::IVoIP_VideoRender>;

class CVideoRender {
 public:
  virtual ~CVideoRender() = default;
  // The remote render, or empty when creation has not finished in time or failed.
  virtual VideoRenderPtr GetRemoteRender() = 0;
  // The local preview render, likewise.
  virtual VideoRenderPtr GetLocalRender() = 0;
  // Places the remote picture over the whole panel.
  virtual void ShowRemoteFullPanel() = 0;
  // Shows or hides the remote picture.
  virtual void ShowRemote(bool on) = 0;
  // Stores the preview rectangle and places the local preview there when
  // the panel has a size.
  virtual void SetLocalPreviewRect(const PreviewRect& rect) = 0;
  // Shows or hides the local preview.
  virtual void ShowLocal(bool on) = 0;
  virtual PreviewRect GetLocalPreviewRect() const = 0;
  // Hides both pictures.
  virtual void HideAll() = 0;
  // Crops the remote picture to fill its place (true) or shows it whole
  // with bars (false). A renderer without a remote picture has nothing to
  // crop.
  virtual void SetCrop(bool crop) { static_cast<void>(crop); }
  // Switches the drawing of the renders on (the call screen calls it once
  // it is ready) or off.
  virtual void SetEnabled(bool on) { static_cast<void>(on); }
  // Lays both renders out again for a panel of `width` x `height` pixels.
  virtual void Resize(std::int32_t width, std::int32_t height) {
    static_cast<void>(width);
    static_cast<void>(height);
  }
  // Redraws the remote picture (and its child).
  virtual void Refresh() = 0;
};

class CVideoRenderImpl : public CVideoRender,
                         public voip::IVoIP_VideoRenderObserver,
                         public std::enable_shared_from_this<CVideoRenderImpl> {
 public:
  using Panel = platform::Ref<platform::xaml::controls::SwapChainBackgroundPanel>;

  struct Options {
    // The UI thread's dispatcher; null: the calling thread's, else the one
    // in CallSystemObjects.
    platform::Ref<platform::ui::CoreDispatcher> dispatcher;
    std::uint32_t readyWaitMs = 2000;
  };

  // Called by the call screen on the UI thread. Throws std::runtime_error
  // for a null panel (or when no UI dispatcher is known). Creation of the
  // renders is queued on the UI thread; `onReady` runs there when it ends.
  static std::shared_ptr<CVideoRenderImpl> Create(const Panel& panel, const platform::String& pictureUri,
                                                  std::function<void()> onReady);
  static std::shared_ptr<CVideoRenderImpl> Create(const Panel& panel, const platform::String& pictureUri,
                                                  std::function<void()> onReady, Options options);
  ~CVideoRenderImpl() override;

  // CVideoRender
  VideoRenderPtr GetRemoteRender() override;
  VideoRenderPtr GetLocalRender() override;
  void ShowRemoteFullPanel() override;
  void ShowRemote(bool on) override;
  void SetLocalPreviewRect(const PreviewRect& rect) override;
  void ShowLocal(bool on) override;
  PreviewRect GetLocalPreviewRect() const override;
  void HideAll() override;
  void SetCrop(bool crop) override;
  void SetEnabled(bool on) override;
  void Resize(std::int32_t width, std::int32_t height) override;
  void Refresh() override;

  // voip::IVoIP_VideoRenderObserver: a render's stream size changed.
  void OnStreamSizeChanged(voip::IVoIP_VideoRender* render, float width, float height) override;

  // Tests: true once creation has ended.
  bool IsReady() const;

 private:
  struct Private {};

 public:
  CVideoRenderImpl(Private, Panel panel, std::function<void()> onReady, Options options);

 private:
  // The creation chain, on the UI thread.
  void CreateRenders(const platform::String& pictureUri);
  // Queues `change` on the UI thread with both renders (either may be empty).
  void Post(std::function<void(const VideoRenderPtr& remote, const VideoRenderPtr& local)> change);
  bool WaitReady();

  VideoRenderPtr remoteRender_;
  VideoRenderPtr localRender_;
  PreviewRect previewRect_;
  Panel panel_;
  std::function<void()> onReady_;
  // The decoded still picture, released with the renders.
  std::shared_ptr<platform::imaging::DecodedImage> picture_;
  Options options_;
  mutable std::mutex lock_;  // guards the members above after construction
  std::condition_variable readyChanged_;
  bool ready_ = false;
};

}  // namespace p2p
