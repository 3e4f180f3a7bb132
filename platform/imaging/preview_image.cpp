/*
 * Turns picture files and photo streams into small PNG previews on a pool thread and reports the
 * result through an asynchronous operation. Both entry points hand their work to one helper, which
 * remembers the caller's dispatcher and maps exceptions to the operation's error. A photo goes
 * through decoding, turning by its EXIF orientation, scaling and PNG encoding with a resolution
 * chunk added; a thumbnail comes from MakeThumbnailPng or, when that yields nothing, from a
 * packaged placeholder. The scaling, turning and orientation steps work on plain buffers and keep
 * no state between calls.
 */
#include "platform/imaging/preview_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <new>
#include <utility>

#include "platform/imaging/image_decoder.h"
#include "platform/imaging/png_encoder.h"
#include "platform/storage/file_io.h"
#include "platform/threading/thread_pool.h"
#include "platform/ui/core_dispatcher.h"

namespace platform::imaging {
namespace {

using Stream = Ref<storage::IRandomAccessStream>;

// The CRC that PNG chunks carry, computed a byte at a time. The table is built on the first call;
// its initialisation as a function-local static is thread-safe, which matters because several pool
// threads may get here at once.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::uint16_t Read16(const std::uint8_t* p, bool little) {
  return little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
std::uint32_t Read32(const std::uint8_t* p, bool little) {
  return little ? static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24))
                : static_cast<std::uint32_t>((static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
}

// The orientation entry of a TIFF block (the APP1 payload after "Exif\0\0").
int OrientationInTiff(const std::uint8_t* tiff, std::size_t size) {
  if (size < 8) return 1;
  bool little = false;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    little = true;
  } else if (!(tiff[0] == 'M' && tiff[1] == 'M')) {
    return 1;
  }
  if (Read16(tiff + 2, little) != 42) return 1;
  const std::uint32_t ifd = Read32(tiff + 4, little);
  // The entry count takes two bytes, so ifd may be at most size - 2; size is at least 8 here, so
  // that cannot wrap. An offset below 8 would point into the TIFF header itself.
  if (ifd > size - 2 || ifd < 8) return 1;
  const std::uint16_t count = Read16(tiff + ifd, little);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + static_cast<std::size_t>(i) * 12;
    if (entry + 12 > size) return 1;
    if (Read16(tiff + entry, little) != 0x0112) continue;
    // An entry is tag (2), type (2), count (4) and value (4). A 16-bit value sits at the start of
    // its field in either byte order, so it is read at entry + 8: with ifd = 8 the first entry is
    // at 10 and its value at 18.
    const std::uint16_t value = Read16(tiff + entry + 8, little);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

// Completes `op` with `value` on `ui` (at once without one).
void CompleteOn(const Ref<platform::ui::CoreDispatcher>& ui, const Ref<StreamOperation>& op, Stream value) {
  auto finish = [op, value = std::move(value)] { op->Complete(value); };
  if (ui) {
    ui->RunAsync(platform::ui::CoreDispatcherPriority::Normal, std::move(finish));
  } else {
    finish();
  }
}

void FailOn(const Ref<platform::ui::CoreDispatcher>& ui, const Ref<StreamOperation>& op, HRESULT error) {
  auto finish = [op, error] { op->Fail(error); };
  if (ui) {
    ui->RunAsync(platform::ui::CoreDispatcherPriority::Normal, std::move(finish));
  } else {
    finish();
  }
}

// Runs `work` (answering a stream, null for none) on a pool thread and
// completes the operation with it on the caller's dispatcher; a failure
// becomes the operation's error.
template <class Work>
Ref<StreamOperation> RunOffThread(Work work) {
  auto op = StreamOperation::Create();
  // Taken here because on the pool thread this call would look up that thread's dispatcher, not
  // the caller's.
  auto ui = platform::ui::CoreDispatcher::GetForCurrentThread();
  platform::threading::ThreadPool::RunAsync([op, ui, work = std::move(work)]() mutable {
    try {
      CompleteOn(ui, op, work());
    } catch (const std::bad_alloc&) {
      FailOn(ui, op, E_OUTOFMEMORY);
    } catch (const Exception& e) {
      FailOn(ui, op, e.HResult());
    }
  });
  return op;
}

Stream PngStream(const DecodedImage& image) {
  auto png = EncodePngAtDpi(image, kPreviewDpi);
  if (!png) return nullptr;
  auto stream = make<storage::InMemoryRandomAccessStream>();
  (void)stream->Write(*png);
  stream->Seek(0);
  return stream;
}

std::optional<DecodedImage> DecodeUpright(const std::vector<std::uint8_t>& bytes) {
  auto image = DecodeImage(bytes.data(), bytes.size());
  if (!image) return std::nullopt;
  return ApplyOrientation(*image, ReadJpegOrientation(bytes.data(), bytes.size()));
}

}  // namespace

DecodedImage ScaleImage(const DecodedImage& source, std::uint32_t width, std::uint32_t height) {
  DecodedImage out;
  out.width = std::max<std::uint32_t>(width, 1);
  out.height = std::max<std::uint32_t>(height, 1);
  out.bgra.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
  if (source.width == 0 || source.height == 0 ||
      source.bgra.size() < static_cast<std::size_t>(source.width) * source.height * 4) {
    return out;
  }
  const double sx = static_cast<double>(source.width) / out.width;
  const double sy = static_cast<double>(source.height) / out.height;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    // Pixel centres are mapped onto the source. From 4 rows to 2, sy = 2 and output row 0 lands at
    // 0.5 * 2 - 0.5 = 0.5, halfway between rows 0 and 1. When enlarging, the outermost centres
    // fall outside (2 to 4 gives -0.25 and 1.25), and the clamp brings them back to the edge.
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(source.height - 1));
    const auto y0 = static_cast<std::uint32_t>(fy);
    // On the last row y1 equals y0, so no row past the end is read.
    const std::uint32_t y1 = std::min(y0 + 1, source.height - 1);
    const double wy = fy - y0;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(source.width - 1));
      const auto x0 = static_cast<std::uint32_t>(fx);
      const std::uint32_t x1 = std::min(x0 + 1, source.width - 1);
      const double wx = fx - x0;
      for (int c = 0; c < 4; ++c) {
        auto at = [&](std::uint32_t px, std::uint32_t py) {
          return static_cast<double>(source.bgra[(static_cast<std::size_t>(py) * source.width + px) * 4 + c]);
        };
        const double top = at(x0, y0) * (1 - wx) + at(x1, y0) * wx;
        const double bottom = at(x0, y1) * (1 - wx) + at(x1, y1) * wx;
        out.bgra[(static_cast<std::size_t>(y) * out.width + x) * 4 + c] =
            static_cast<std::uint8_t>(std::lround(top * (1 - wy) + bottom * wy));
      }
    }
  }
  return out;
}

int ReadJpegOrientation(const std::uint8_t* data, std::size_t size) {
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 1;
  std::size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return 1;
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xD9 || marker == 0xDA) return 1;  // end of image, start of scan
    // The length is big-endian and counts its own two bytes but not the marker, so the payload is
    // length - 2 bytes and the next segment starts 2 + length further on. A length below 2 would
    // make payload_size wrap.
    const std::size_t length = static_cast<std::size_t>((data[at + 2] << 8) | data[at + 3]);
    if (length < 2 || at + 2 + length > size) return 1;
    const std::uint8_t* payload = data + at + 4;
    const std::size_t payload_size = length - 2;
    static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    // APP1 also carries other data, such as XMP; a segment without the Exif prefix is stepped over
    // and the search goes on.
    if (marker == 0xE1 && payload_size >= 6 && std::equal(kExif, kExif + 6, payload)) {
      return OrientationInTiff(payload + 6, payload_size - 6);
    }
    at += 2 + length;
  }
  return 1;
}

DecodedImage ApplyOrientation(const DecodedImage& source, int orientation) {
  if (orientation < 2 || orientation > 8 ||
      source.bgra.size() < static_cast<std::size_t>(source.width) * source.height * 4) {
    return source;
  }
  // Orientations 5 to 8 exchange the axes, so the output's sides are exchanged too. Orientation 6
  // is a quarter turn clockwise: in a source 4 wide and 3 high, pixel (0, 0) goes to dx = 2, dy =
  // 0, the top right corner of a 3 x 4 output.
  const bool swap = orientation >= 5;
  DecodedImage out;
  out.width = swap ? source.height : source.width;
  out.height = swap ? source.width : source.height;
  out.bgra.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  const std::uint32_t w = source.width, h = source.height;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t dx = x, dy = y;
      switch (orientation) {
        case 2: dx = w - 1 - x; break;
        case 3: dx = w - 1 - x; dy = h - 1 - y; break;
        case 4: dy = h - 1 - y; break;
        case 5: dx = y; dy = x; break;
        case 6: dx = h - 1 - y; dy = x; break;
        case 7: dx = h - 1 - y; dy = w - 1 - x; break;
        case 8: dx = y; dy = w - 1 - x; break;
        default: break;
      }
      std::copy_n(&source.bgra[(static_cast<std::size_t>(y) * w + x) * 4], 4,
                  &out.bgra[(static_cast<std::size_t>(dy) * out.width + dx) * 4]);
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> EncodePngAtDpi(const DecodedImage& image, double dpi) {
  auto png = EncodePng(image);
  // Signature (8) and the IHDR chunk (25) come first.
  if (!png || png->size() < 33) return png;
  // pHYs counts pixels per metre, and an inch is 0.0254 m: 96 / 0.0254 = 3779.5, rounded to 3780.
  const auto per_metre = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
  std::vector<std::uint8_t> chunk;
  PutBig32(chunk, 9);
  const std::size_t type_at = chunk.size();
  chunk.insert(chunk.end(), {'p', 'H', 'Y', 's'});
  PutBig32(chunk, per_metre);
  PutBig32(chunk, per_metre);
  chunk.push_back(1);  // unit: the metre
  // A chunk's CRC covers type and data but not the length, hence the start at type_at.
  PutBig32(chunk, Crc32(chunk.data() + type_at, chunk.size() - type_at));
  // pHYs has to stand before the first IDAT chunk; directly after IHDR satisfies that.
  png->insert(png->begin() + 33, chunk.begin(), chunk.end());
  return png;
}

Ref<StreamOperation> MakePhotoPreviewAsync(const Stream& photo, std::uint32_t limit, std::uint32_t width,
                                           std::uint32_t height) {
  return RunOffThread([photo, limit, width, height]() -> Stream {
    // The size is tested before ReadAll, so an oversized photo is not loaded into memory.
    if (!photo || photo->Size() > kMaxImageFileBytes) return nullptr;
    const auto bytes = photo->ReadAll();
    auto image = DecodeUpright(bytes);
    if (!image) return nullptr;
    // This is the height after turning: a photo stored 4000 x 3000 with orientation 6 counts as
    // 4000 high. Width is not compared, and a height equal to limit is scaled.
    if (image->height < limit) {
      photo->Seek(0);
      return photo;
    }
    return PngStream(ScaleImage(*image, width, height));
  });
}

Ref<StreamOperation> GetThumbnailAsync(const Ref<storage::StorageFile>& file, ThumbnailMode mode,
                                       std::uint32_t requested, bool resize) {
  // The package is looked up on the calling thread; a package without the
  // picture fails the operation.
  Ref<storage::StorageFile> placeholder;
  try {
    placeholder = storage::StorageFile::GetFileFromApplicationUri(
        String(mode == ThumbnailMode::VideosView ? kVideoPlaceholder : kDocumentPlaceholder));
  } catch (const Exception& e) {
    return StreamOperation::FromError(e.HResult());
  }
  return RunOffThread([file, mode, requested, resize, placeholder]() -> Stream {
    auto packaged = [&placeholder]() -> Stream {
      auto stream = make<storage::InMemoryRandomAccessStream>();
      (void)stream->Write(storage::FileIO::ReadBuffer(placeholder));
      stream->Seek(0);
      return stream;
    };
    if (mode != ThumbnailMode::PicturesView || !file) return packaged();
    std::error_code error;
    // The error_code overload makes a missing or unreadable file fall back to the placeholder
    // instead of throwing.
    const auto file_size = std::filesystem::file_size(file->FsPath(), error);
    if (error || file_size > kMaxImageFileBytes) return packaged();
    const auto bytes = storage::FileIO::ReadBuffer(file);
    auto png = MakeThumbnailPng(bytes.data(), bytes.size(), resize ? requested : 0);
    if (!png) return packaged();
    return make<storage::InMemoryRandomAccessStream>(std::move(*png));
  });
}

}  // namespace platform::imaging
