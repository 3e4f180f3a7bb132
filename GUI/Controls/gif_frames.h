// The records of a GIF decoding run: FrameInfo (one frame's offsets, delay
// and disposal as its metadata gives them, defaults where it gives none, and
// the decoded frame), GifFrames (the composed frames of one run, in frame
// order) and FrameImage (one published frame: its bitmap of the whole
// canvas). UI objects (FrameImage, its bitmap) are made on the UI thread
// only; FrameInfo and GifFrames belong to the run's thread until it ends.
#pragma once

#include <atomic>
#include <cstdint>

#include "GUI/Controls/gif_frame_composition.h"
#include "platform/core/object.h"
#include "platform/imaging/bitmap_decoder.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class FrameInfo : public platform::Object {
 public:
  std::int32_t Left() const { return left_; }
  void Left(std::int32_t v) { left_ = v; }
  std::int32_t Top() const { return top_; }
  void Top(std::int32_t v) { top_ = v; }
  // Hundredths of a second; kept, not used for timing.
  std::int32_t Delay() const { return delay_; }
  void Delay(std::int32_t v) { delay_ = v; }
  std::int32_t Disposal() const { return disposal_; }
  void Disposal(std::int32_t v) { disposal_ = v; }
  const platform::Ref<platform::imaging::BitmapFrame>& Frame() const { return frame_; }
  void Frame(platform::Ref<platform::imaging::BitmapFrame> f) { frame_ = std::move(f); }
  platform::String GetRuntimeClassName() const override { return u"GUI.FrameInfo"; }

 private:
  std::int32_t left_ = 0;
  std::int32_t top_ = 0;
  std::int32_t delay_ = 100;
  std::int32_t disposal_ = 0;
  platform::Ref<platform::imaging::BitmapFrame> frame_;
};

// The frames of one run. Dropped is set on the UI thread when the run's
// result can no longer be published (a newer run started, or the viewer was
// destroyed); the run then stops at its next frame.
struct GifFrames {
  FrameList Frames;
  std::atomic<bool> Dropped{false};
};

class FrameImage : public platform::Object {
 public:
  FrameImage(std::int32_t delay, platform::Ref<platform::xaml::media::imaging::WriteableBitmap> image)
      : delay_(delay), image_(std::move(image)) {}
  std::int32_t Delay() const { return delay_; }
  void Delay(std::int32_t v) { delay_ = v; }
  const platform::Ref<platform::xaml::media::imaging::WriteableBitmap>& Image() const { return image_; }
  void Image(platform::Ref<platform::xaml::media::imaging::WriteableBitmap> i) { image_ = std::move(i); }
  platform::String GetRuntimeClassName() const override { return u"GUI.FrameImage"; }

 private:
  std::int32_t delay_;
  platform::Ref<platform::xaml::media::imaging::WriteableBitmap> image_;
};

// The bytes all canvases of one run may take together; the run ends before
// a frame that would pass it, keeping the frames before.
inline constexpr std::uint64_t kMaxRunCanvasBytes = 64ull * 1024 * 1024;

// Reads and composes every frame of `decoder` into `holder`, in order, until
// the frames end or one fails (the frames before stay). The canvas holds
// every frame at its offset (width max(Left + Width), height
// max(Top + Height)); it stops before the next frame once the holder is
// Dropped. Platform exceptions of a frame end the composition;
// it throws only what the decoder's frame count or measuring throws.
void DecodeGifFrames(const platform::Ref<platform::imaging::BitmapDecoder>& decoder, GifFrames& holder);

}  // namespace GUI
