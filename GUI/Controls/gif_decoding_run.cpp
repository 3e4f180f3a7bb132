// The thread-pool side of a GIF decoding run: measuring the canvas, reading
// each frame's metadata and pixels, and composing the frames.
#include <algorithm>
#include <exception>
#include <optional>

#include "GUI/Controls/gif_viewer.h"
#include "platform/threading/task.h"

namespace GUI {
namespace {

namespace imaging = platform::imaging;

// The largest side a bitmap can have.
constexpr std::uint64_t kMaxCanvasSide = 16384;

template <class T>
T Await(const platform::Ref<platform::AsyncOperation<T>>& op) {
  // The wait below blocks the calling thread until the operation ends, so this belongs on a pool
  // thread. A failed operation comes out as an exception.
  if (!op) throw platform::NullReferenceException("no operation");
  return platform::create_task(op).get();
}

// The value of a metadata key as a 32-bit number, or nothing when the key
// is missing; a value of another kind throws InvalidCastException.
template <class T>
std::optional<std::int32_t> Unboxed(const platform::Ref<imaging::BitmapTypedValue>& value) {
  if (!value) return std::nullopt;
  // T must be the kind the file stores, one byte for the disposal and 16 bits unsigned for the
  // others; widening keeps 65535 positive.
  return static_cast<std::int32_t>(platform::unbox<T>(value->Value()));
}

}  // namespace

// Null stands for a missing key, absent properties and a failed read alike, so callers fall back
// to a default in each case.
platform::Ref<imaging::BitmapTypedValue> GifViewer::QueryFrameProperty(const platform::Ref<imaging::BitmapFrame>& frame,
                                                                        const platform::String& key) {
  try {
    if (!frame || !frame->BitmapProperties()) return nullptr;
    auto set = Await(frame->BitmapProperties()->GetPropertiesAsync({key}));
    return set ? set->Lookup(key) : nullptr;
  } catch (const platform::Exception&) {
    return nullptr;
  }
}

// Null means that the frame itself could not be read, which ends the run in DecodeGifFrames;
// missing metadata does not.
platform::Ref<FrameInfo> GifViewer::ReadFrameInfo(const platform::Ref<imaging::BitmapDecoder>& decoder,
                                                  std::uint32_t index) {
  platform::Ref<imaging::BitmapFrame> frame;
  try {
    frame = Await(decoder->GetFrameAsync(index));
  } catch (const platform::Exception&) {
    return nullptr;
  }
  if (!frame) return nullptr;
  auto info = platform::make<FrameInfo>();
  info->Frame(frame);
  auto disposal = QueryFrameProperty(frame, u"/grctlext/Disposal");
  auto delay = QueryFrameProperty(frame, u"/grctlext/Delay");
  auto left = QueryFrameProperty(frame, u"/imgdesc/Left");
  auto top = QueryFrameProperty(frame, u"/imgdesc/Top");
  try {
    // The order decides what survives: a delay of the wrong kind leaves the disposal set, but
    // delay, left and top at their defaults.
    if (auto v = Unboxed<std::uint8_t>(disposal)) info->Disposal(*v);
    if (auto v = Unboxed<std::uint16_t>(delay)) info->Delay(*v);
    if (auto v = Unboxed<std::uint16_t>(left)) info->Left(*v);
    if (auto v = Unboxed<std::uint16_t>(top)) info->Top(*v);
  } catch (const platform::Exception&) {
    // A value of the wrong kind: the later properties keep their defaults.
  }
  return info;
}

// The canvas is the smallest area from the origin that holds all frames. A 100x50 frame at (0,0)
// and a 40x60 frame at (80,10) give 120x70. Failures to get a frame pass to the caller.
std::pair<std::uint32_t, std::uint32_t> GifViewer::MeasureCanvas(const platform::Ref<imaging::BitmapDecoder>& decoder) {
  std::uint64_t w = 0, h = 0;
  const std::uint32_t count = decoder->FrameCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    auto frame = Await(decoder->GetFrameAsync(i));
    if (!frame) throw platform::NullReferenceException("no frame");
    const auto left = Unboxed<std::uint16_t>(QueryFrameProperty(frame, u"/imgdesc/Left")).value_or(0);
    const auto top = Unboxed<std::uint16_t>(QueryFrameProperty(frame, u"/imgdesc/Top")).value_or(0);
    // Added in 64 bits, so a large offset plus the width cannot wrap round to a small canvas.
    w = std::max<std::uint64_t>(w, static_cast<std::uint64_t>(left) + frame->PixelWidth());
    h = std::max<std::uint64_t>(h, static_cast<std::uint64_t>(top) + frame->PixelHeight());
  }
  // Offsets are 16-bit and sides at most 8192: both fit.
  return {static_cast<std::uint32_t>(std::min<std::uint64_t>(w, UINT32_MAX)),
          static_cast<std::uint32_t>(std::min<std::uint64_t>(h, UINT32_MAX))};
}

void DecodeGifFrames(const platform::Ref<imaging::BitmapDecoder>& decoder, GifFrames& holder) {
  if (!decoder) return;
  const std::uint32_t count = decoder->FrameCount();
  if (count == 0) return;
  const auto [w, h] = GifViewer::MeasureCanvas(decoder);
  if (w == 0 || h == 0 || w > kMaxCanvasSide || h > kMaxCanvasSide) return;
  // Four bytes a pixel: a 500x400 canvas takes 800,000 bytes.
  const std::uint64_t canvas_bytes = static_cast<std::uint64_t>(w) * h * 4;
  std::uint64_t used = 0;
  try {
    // The first frame's alpha mode is used for all frames, so their pixels share one format when
    // they are composed.
    const auto alpha = Await(decoder->GetFrameAsync(0))->BitmapAlphaMode();
    for (std::uint32_t i = 0; i < count; ++i) {
      // Looked at once per frame, so a dropped run still finishes the frame in hand. Relaxed order
      // is enough because the flag announces no other data.
      if (holder.Dropped.load(std::memory_order_relaxed)) return;
      // Checked before the decoding, so the total stays within the limit. Each frame counts as a
      // full canvas, however small its own area.
      if (used + canvas_bytes > kMaxRunCanvasBytes) return;
      auto info = GifViewer::ReadFrameInfo(decoder, i);
      if (!info) return;
      auto provider = Await(info->Frame()->GetPixelDataTransformedAsync(
          imaging::BitmapPixelFormat::Bgra8, alpha, platform::make<imaging::BitmapTransform>(),
          imaging::ExifOrientationMode::IgnoreExifOrientation, imaging::ColorManagementMode::DoNotColorManage));
      if (!provider) return;
      const auto pixels = provider->DetachPixelData();
      auto c = std::make_shared<FrameBytes>();
      c->Disposal = info->Disposal();
      c->Width = info->Frame()->PixelWidth();
      c->Height = info->Frame()->PixelHeight();
      c->Left = info->Left();
      c->Top = info->Top();
      c->CanvasWidth = w;
      c->CanvasHeight = h;
      // ComposeFrame gets a bare pointer without a length, so the size must be exact: a 20x20
      // frame needs 1,600 bytes. A mismatch ends the run.
      if (pixels.empty() || pixels.size() != static_cast<std::uint64_t>(c->Width) * c->Height * 4) return;
      // Composed before it is appended, so the list passed in holds just the earlier frames.
      ComposeFrame(holder.Frames, *c, pixels.data());
      holder.Frames.push_back(std::move(c));
      used += canvas_bytes;
    }
  } catch (const platform::Exception&) {
    // The frame failed: the frames before it stay.
  }
}

}  // namespace GUI
