// GUI::GifViewer: a user control that plays an animated GIF. Setting Path
// (an application address, "ms-appx:///...") starts a decoding run: a
// thread-pool work item reads the file, composes every frame into a bitmap
// of the whole canvas (gif_frame_composition.h) and hands the canvases back
// to the UI thread, which turns them into bitmaps (Frames) and plays them in
// a loop, one frame per tick of a 150 ms timer shared by every viewer of the
// process; the file's delays and loop count do not change the timing.
//
// Runs stay apart: each run owns its holder of composed frames and a
// generation number; only the latest run of a viewer publishes, an older
// run's frames are dropped, and a run whose viewer is gone publishes
// nothing. A run that fails (no such file, not a GIF, a frame cut off)
// publishes the frames before the failure, often none, and playback starts
// all the same. Setting the Path it already holds (null and "" alike) does
// nothing, also after a failed run. A destroyed viewer leaves the shared
// timer. The view is "Controls/gif/GifViewer.xaml" with the image mpImage.
// Threading: UI thread, except the run's work item. Failures: the view load
// and scheduling propagate from the constructor and the Path setter; a run's
// failures end only that run; nothing is reported or logged.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "GUI/Controls/gif_frames.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/collections.h"
#include "platform/threading/async_operation.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/dispatcher_timer.h"

namespace GUI {

class GifViewer : public XamlView<GifViewer, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.GifViewer";
  using FrameVector = platform::ObservableVector<platform::Ref<FrameImage>>;

  GifViewer();
  ~GifViewer() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<GifViewer>& Descriptor();

  const platform::String& Path() const { return path_; }
  void Path(const platform::String& value);

  platform::Ref<platform::xaml::controls::Image> mpImage;

  // State, for the view's owner and tests.
  const platform::Ref<FrameVector>& Frames() const { return frames_; }
  const std::shared_ptr<GifFrames>& PendingFrames() const { return pending_; }
  std::uint32_t CurrentFrame() const { return current_frame_; }
  bool IsPlaying() const { return tick_timer_ != nullptr; }

  // The timer every playing viewer follows (null before the first viewer).
  static const platform::Ref<platform::xaml::DispatcherTimer>& SharedTimer();
  static constexpr std::int64_t kTickInterval = 1500000;  // 150 ms in 100-ns units
  // Test hook: drops the shared timer and the built mark of the blend table,
  // so that the next viewer makes them again (each test's UI thread starts
  // with no timers).
  static void ResetSharedStateForTest();

  // The steps of a run, usable on their own (any thread, no UI object).
  // The canvas size: width max(Left + PixelWidth), height
  // max(Top + PixelHeight) over every frame (a missing offset counts 0).
  static std::pair<std::uint32_t, std::uint32_t> MeasureCanvas(
      const platform::Ref<platform::imaging::BitmapDecoder>& decoder);
  // Frame `index` with its metadata (defaults where a key is missing, and
  // for every key after one of the wrong type); null when the frame cannot
  // be fetched. Raises no platform exception.
  static platform::Ref<FrameInfo> ReadFrameInfo(const platform::Ref<platform::imaging::BitmapDecoder>& decoder,
                                                std::uint32_t index);
  // The frame's value of `key`, or null when it has none. Raises no platform
  // exception.
  static platform::Ref<platform::imaging::BitmapTypedValue> QueryFrameProperty(
      const platform::Ref<platform::imaging::BitmapFrame>& frame, const platform::String& key);

 private:
  void StartDecoding();
  static void DecodeFrames(const platform::String& path, const std::shared_ptr<GifFrames>& holder);
  void PublishFrames(platform::AsyncStatus status, std::uint64_t generation,
                     const std::shared_ptr<GifFrames>& holder);
  void StartPlayback();
  void OnTimerTick();
  void LeaveTimer();

  std::uint32_t current_frame_ = 0;
  platform::Ref<FrameVector> frames_;
  std::shared_ptr<GifFrames> pending_;
  platform::EventRegistrationToken tick_token_{};
  platform::Ref<platform::xaml::DispatcherTimer> tick_timer_;  // the timer tick_token_ belongs to
  platform::String path_;
  std::uint64_t generation_ = 0;
};

}  // namespace GUI
