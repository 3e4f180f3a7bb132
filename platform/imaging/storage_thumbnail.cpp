/*
 * Turns a stored picture file into a PNG thumbnail. GetThumbnailAsync settles the box size before
 * its task starts; the task then reads the file and passes the bytes to MakeThumbnailPng, which
 * decodes, orients, shrinks and encodes them. Empty, oversized or undecodable content ends as a
 * null stream, while a null file throws inside the task.
 */
#include "platform/imaging/storage_thumbnail.h"

#include <algorithm>

#include "platform/core/exception.h"
#include "platform/imaging/image_decoder.h"
#include "platform/imaging/png_encoder.h"
#include "platform/imaging/preview_image.h"

namespace platform::imaging {

// A value outside the enum also ends at 96, so the result is never 0, which MakeThumbnailPng would
// take as no limit.
std::uint32_t DefaultThumbnailSize(ThumbnailMode mode) {
  switch (mode) {
    case ThumbnailMode::PicturesView:
    case ThumbnailMode::VideosView:
      return 190;
    case ThumbnailMode::SingleItem:
      return 256;
    case ThumbnailMode::MusicView:
    case ThumbnailMode::DocumentsView:
    case ThumbnailMode::ListView:
      break;
  }
  return 96;
}

DecodedImage ScaleToFit(const DecodedImage& image, std::uint32_t size) {
  // The zero-dimension tests also keep the divisions below from dividing by zero.
  if (size == 0 || (image.width <= size && image.height <= size) || image.width == 0 || image.height == 0) {
    return image;
  }
  // The tighter side decides: 1024x512 in a box of 256 gives min(0.25, 0.5) = 0.25, so 256x128.
  const double scale = std::min(static_cast<double>(size) / image.width, static_cast<double>(size) / image.height);
  DecodedImage out;
  // A very thin picture would truncate to 0 on its short side; one pixel is kept instead.
  out.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.width * scale));
  out.height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.height * scale));
  out.bgra.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    // Source rows y0 up to but excluding y1 feed this output row: 5 rows shrunk to 2 give 0-1 and
    // 2-4, with no gap or overlap. The 64-bit product avoids overflow.
    const std::uint32_t y0 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(y) * image.height / out.height);
    const std::uint32_t y1 = std::max<std::uint32_t>(
        y0 + 1, static_cast<std::uint32_t>(static_cast<std::uint64_t>(y + 1) * image.height / out.height));
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::uint32_t x0 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * image.width / out.width);
      const std::uint32_t x1 = std::max<std::uint32_t>(
          x0 + 1, static_cast<std::uint32_t>(static_cast<std::uint64_t>(x + 1) * image.width / out.width));
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = image.bgra.data() + (static_cast<std::size_t>(sy) * image.width + x0) * 4;
        for (std::uint32_t sx = x0; sx < x1; ++sx, row += 4) {
          for (int c = 0; c < 4; ++c) sum[c] += row[c];
        }
      }
      // Both spans hold at least one pixel, so n is never 0.
      const std::uint64_t n = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
      std::uint8_t* dst = out.bgra.data() + (static_cast<std::size_t>(y) * out.width + x) * 4;
      for (int c = 0; c < 4; ++c) dst[c] = static_cast<std::uint8_t>(sum[c] / n);
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> MakeThumbnailPng(const std::uint8_t* data, std::size_t size,
                                                          std::uint32_t box) {
  std::optional<DecodedImage> image = DecodeImage(data, size);
  if (!image) return std::nullopt;
  // Orientation comes from the undecoded bytes and is applied before scaling, so the box bounds
  // the upright picture.
  return EncodePng(ScaleToFit(ApplyOrientation(*image, ReadJpegOrientation(data, size)), box));
}

task<Ref<storage::IRandomAccessStream>> GetThumbnailAsync(const Ref<storage::StorageFile>& file, ThumbnailMode mode,
                                                          std::uint32_t requested_size) {
  const std::uint32_t box = requested_size ? requested_size : DefaultThumbnailSize(mode);
  return create_task([file, box]() -> Ref<storage::IRandomAccessStream> {
    if (!file) throw InvalidArgumentException();
    std::vector<std::uint8_t> bytes;
    {
      Ref<storage::IRandomAccessStream> stream = file->Open(storage::FileAccessMode::Read);
      const std::uint64_t size = stream->Size();
      // Checked before the buffer is sized, so an oversized file costs no allocation.
      if (size == 0 || size > kMaxImageFileBytes) return nullptr;
      bytes.resize(static_cast<std::size_t>(size));
      std::size_t got = 0;
      // A read may return fewer bytes than asked for; 0 ends the loop early.
      while (got < bytes.size()) {
        const std::uint32_t n = stream->Read(bytes.data() + got, static_cast<std::uint32_t>(bytes.size() - got));
        if (n == 0) break;
        got += n;
      }
      // Drops the unread tail, so the decoder sees no zero padding.
      bytes.resize(got);
    }
    std::optional<std::vector<std::uint8_t>> png = MakeThumbnailPng(bytes.data(), bytes.size(), box);
    if (!png) return nullptr;
    return make<storage::InMemoryRandomAccessStream>(std::move(*png));
  });
}

}  // namespace platform::imaging
