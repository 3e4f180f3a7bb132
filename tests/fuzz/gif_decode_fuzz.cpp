// links: platform_imaging
// Fuzzes the GIF decoders with arbitrary bytes: the first-frame decoder, and
// the multi-frame decoder's every frame (metadata and pixels).
#include <cstddef>
#include <cstdint>

#include "platform/imaging/bitmap_decoder.h"
#include "platform/imaging/gif_decoder.h"

namespace {

// Refusing the input with a platform::Exception is an accepted outcome at creation, metadata and
// pixel reads; another exception type escapes and ends the run as a crash.
void EveryFrame(const std::uint8_t* data, std::size_t size) {
  namespace imaging = platform::imaging;
  platform::Ref<imaging::BitmapDecoder> decoder;
  try {
    decoder = imaging::BitmapDecoder::CreateFromBytes(imaging::BitmapDecoder::GifDecoderId(), data, size);
  } catch (const platform::Exception&) {
    return;
  }
  if (decoder->FrameCount() > imaging::kMaxGifFrames) __builtin_trap();
  for (std::uint32_t i = 0; i < decoder->FrameCount(); ++i) {
    // Outside the try blocks: once creation has succeeded, an exception from fetching a listed
    // frame or its size counts as a failure.
    auto frame = decoder->GetFrameAsync(i)->GetResults();
    // Held in 64 bits so that w * h * 4 below is not computed in 32 bits, where large sides could
    // wrap.
    const std::uint64_t w = frame->PixelWidth(), h = frame->PixelHeight();
    if (w == 0 || h == 0 || w > imaging::kMaxImageSide || h > imaging::kMaxImageSide) __builtin_trap();
    // Has its own try so that refused metadata still lets the pixel read below run.
    try {
      (void)frame->BitmapProperties()->GetPropertiesAsync({u"/grctlext/Disposal", u"/imgdesc/Top"});
    } catch (const platform::Exception&) {
    }
    try {
      auto pixels = frame
                        ->GetPixelDataTransformedAsync(imaging::BitmapPixelFormat::Bgra8,
                                                       imaging::BitmapAlphaMode::Premultiplied, nullptr,
                                                       imaging::ExifOrientationMode::IgnoreExifOrientation,
                                                       imaging::ColorManagementMode::DoNotColorManage)
                        ->GetResults()
                        ->DetachPixelData();
      // Bgra8 takes four bytes a pixel with no row padding, so a 3x2 frame must give exactly 24.
      if (pixels.size() != w * h * 4) __builtin_trap();
    } catch (const platform::Exception&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = platform::imaging::DecodeGif(data, size);
  if (image && (image->width == 0 || image->height == 0 || image->width > platform::imaging::kMaxImageSide ||
                image->bgra.size() != static_cast<std::size_t>(image->width) * image->height * 4)) {
    __builtin_trap();
  }
  // Runs even when DecodeGif returned no image.
  EveryFrame(data, size);
  return 0;
}
