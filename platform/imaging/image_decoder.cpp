/*
 * Matches the leading bytes of a buffer against the PNG, JPEG and GIF signatures and hands the
 * whole buffer to the decoder that fits, returning that decoder's result unchanged.
 */
#include "platform/imaging/image_decoder.h"

#include <cstring>

#include "platform/imaging/gif_decoder.h"
#include "platform/imaging/jpeg_decoder.h"

namespace platform::imaging {

ImageFormat SniffImageFormat(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return ImageFormat::Unknown;
  // The length is tested before memcmp, so an input shorter than a signature is a mismatch and is
  // not read past its end.
  auto starts = [&](const char* sig, std::size_t n) { return size >= n && std::memcmp(data, sig, n) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
  if (starts("\xFF\xD8\xFF", 3)) return ImageFormat::Jpeg;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return ImageFormat::Gif;
  return ImageFormat::Unknown;
}

std::optional<DecodedImage> DecodeImage(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxImageFileBytes) return std::nullopt;
  switch (SniffImageFormat(data, size)) {
    case ImageFormat::Png: return DecodePng(data, size);
    case ImageFormat::Jpeg: return DecodeJpeg(data, size);
    case ImageFormat::Gif: return DecodeGif(data, size);
    case ImageFormat::Unknown: break;
  }
  return std::nullopt;
}

}  // namespace platform::imaging
