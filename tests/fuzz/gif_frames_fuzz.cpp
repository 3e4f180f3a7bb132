// links: GUI_Controls
// Fuzzes the multi-frame GIF decoder and the composition of its frames with
// arbitrary bytes: every frame's metadata and pixels are read, and the frames
// are composed into canvases as a viewer's run does. Composed frames must be
// whole opaque canvases of the measured size.
#include <cstddef>
#include <cstdint>

#include "GUI/Controls/gif_viewer.h"
#include "platform/imaging/bitmap_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace imaging = platform::imaging;
  platform::Ref<imaging::BitmapDecoder> decoder;
  try {
    decoder = imaging::BitmapDecoder::CreateFromBytes(imaging::BitmapDecoder::GifDecoderId(), data, size);
  } catch (const platform::Exception&) {
    return 0;
  }
  if (decoder->FrameCount() > imaging::kMaxGifFrames) __builtin_trap();
  GUI::GifFrames holder;
  GUI::DecodeGifFrames(decoder, holder);
  std::uint64_t bytes = 0;
  for (const auto& f : holder.Frames) {
    const std::uint64_t canvas = static_cast<std::uint64_t>(f->CanvasWidth) * f->CanvasHeight * 4;
    if (canvas == 0 || f->Pixels.size() != canvas) __builtin_trap();
    for (std::size_t i = 3; i < f->Pixels.size(); i += 4) {
      if (f->Pixels[i] != 255) __builtin_trap();
    }
    bytes += canvas;
  }
  if (bytes > GUI::kMaxRunCanvasBytes) __builtin_trap();
  // Metadata of frames the run did not reach is read without a crash too.
  for (std::uint32_t i = 0; i < decoder->FrameCount() && i < 8; ++i) (void)GUI::GifViewer::ReadFrameInfo(decoder, i);
  return 0;
}
