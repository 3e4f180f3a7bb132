/*
 * Decodes the first frame of a GIF in memory into a BGRA picture the size of the logical screen.
 * DecodeGif walks the records up to the first image, remembering the transparent index on the way,
 * and FirstFrame then draws that image at its offset. The result is all or nothing: broken data or
 * a missing colour table gives nullopt, not a partial picture.
 */
#include "platform/imaging/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/imaging/gif_reading.h"
#include "platform/imaging/image_size_bounds.h"

namespace platform::imaging {
namespace {

using gif_reading::CloseGif;
using gif_reading::kMaxRecords;
using gif_reading::kMaxSubBlocks;
using gif_reading::ReadFromMemory;
using gif_reading::RowOrder;
using gif_reading::Source;

// The gif must stand just after an image descriptor record. A transparent value of -1 means none,
// as it equals no pixel index.
std::optional<DecodedImage> FirstFrame(GifFileType* gif, int transparent) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) return std::nullopt;
  const GifImageDesc& d = gif->Image;
  if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0) return std::nullopt;
  const auto fw = static_cast<std::uint32_t>(d.Width), fh = static_cast<std::uint32_t>(d.Height);
  if (!ImageSizeAccepted(fw, fh)) return std::nullopt;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (map == nullptr || map->Colors == nullptr || map->ColorCount <= 0) return std::nullopt;
  std::uint64_t w = static_cast<std::uint64_t>(gif->SWidth > 0 ? gif->SWidth : 0);
  std::uint64_t h = static_cast<std::uint64_t>(gif->SHeight > 0 ? gif->SHeight : 0);
  // With no usable screen size the canvas reaches to the frame's far edges: Left 10 and Width 50
  // give a width of 60.
  if (w == 0 || h == 0) {
    w = static_cast<std::uint64_t>(d.Left) + fw;
    h = static_cast<std::uint64_t>(d.Top) + fh;
  }
  // A small frame can sit on a huge declared screen, so the canvas needs its own check before it
  // is allocated.
  if (!ImageSizeAccepted(w, h)) return std::nullopt;
  DecodedImage out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  // Pixels outside the frame, transparent ones and those past the colour table are not written
  // below and keep this zero.
  out.bgra.assign(static_cast<std::size_t>(w * h * 4), 0);
  std::vector<GifPixelType> line(fw);
  for (std::uint32_t row : RowOrder(fh, d.Interlace)) {
    if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return std::nullopt;
    const std::uint64_t y = static_cast<std::uint64_t>(d.Top) + row;
    // Skips instead of stopping, because interlaced rows do not arrive in order: on a canvas 4
    // high, row 4 of an 8-row frame at Top 0 comes before row 2.
    if (y >= h) continue;
    std::uint8_t* dst = out.bgra.data() + static_cast<std::size_t>(y * w * 4);
    for (std::uint32_t x = 0; x < fw; ++x) {
      const std::uint64_t cx = static_cast<std::uint64_t>(d.Left) + x;
      if (cx >= w) break;
      const int index = line[x];
      if (index == transparent || index >= map->ColorCount) continue;
      const GifColorType& c = map->Colors[index];
      std::uint8_t* p = dst + cx * 4;
      p[0] = c.Blue;
      p[1] = c.Green;
      p[2] = c.Red;
      p[3] = 255;
    }
  }
  return out;
}

}  // namespace

std::optional<DecodedImage> DecodeGif(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size == 0) return std::nullopt;
  Source source{data, size, 0};
  int error = 0;
  std::unique_ptr<GifFileType, CloseGif> gif(DGifOpen(&source, ReadFromMemory, &error));
  if (!gif) return std::nullopt;
  int transparent = -1;
  try {
    for (int records = 0; records < kMaxRecords; ++records) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return std::nullopt;
      if (type == IMAGE_DESC_RECORD_TYPE) return FirstFrame(gif.get(), transparent);
      if (type != EXTENSION_RECORD_TYPE) return std::nullopt;  // the end before any frame
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return std::nullopt;
      // A graphic control block: size 4, flags (bit 0: a transparent
      // index), delay (2 bytes), the index.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        // A later control block replaces an earlier one, and one without the flag clears the index
        // again.
        transparent = (block[1] & 1) != 0 ? block[4] : -1;
      }
      for (int n = 0; block != nullptr; ++n) {
        if (n >= kMaxSubBlocks || DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return std::nullopt;
      }
    }
  } catch (const std::bad_alloc&) {
  }
  // Reached when kMaxRecords records pass without an image, or when memory runs out.
  return std::nullopt;
}

}  // namespace platform::imaging
