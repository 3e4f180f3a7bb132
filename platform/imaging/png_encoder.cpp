/*
 * Converts between the B, G, R, A rows of DecodedImage and two file formats: it writes PNG through
 * libpng and reads BMP by hand. Encoding passes one row at a time, with red and blue exchanged, to
 * libpng, whose output callback collects the file in a vector. Reading checks the header fields,
 * then the size, then the extent of the pixel data, and only after that allocates and copies. Both
 * directions share one size test.
 */
#include "platform/imaging/png_encoder.h"

#include <png.h>

#include <cstring>

namespace platform::imaging {

namespace {

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// libpng falls back to flushing a stdio FILE when it is given no flush function, and the io
// pointer here is a vector.
void NoFlush(png_structp) {}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The side tests come first and keep w * h far from 64-bit overflow.
bool SizeAccepted(std::uint64_t w, std::uint64_t h) {
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EncodePng(const DecodedImage& image) {
  if (!SizeAccepted(image.width, image.height)) return std::nullopt;
  if (image.bgra.size() != static_cast<std::size_t>(image.width) * image.height * 4) return std::nullopt;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 4);
  // A fatal libpng error jumps back to this setjmp, which then returns non-zero and takes the
  // cleanup path. Both vectors are constructed before it, so they are destroyed normally on either
  // return.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, WriteToVector, NoFlush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.bgra.data() + static_cast<std::size_t>(y) * image.width * 4;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      row[x * 4 + 0] = src[x * 4 + 2];
      row[x * 4 + 1] = src[x * 4 + 1];
      row[x * 4 + 2] = src[x * 4 + 0];
      row[x * 4 + 3] = src[x * 4 + 3];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::optional<DecodedImage> DecodeBmp(const std::uint8_t* data, std::size_t size) {
  // BITMAPFILEHEADER (14 bytes) then BITMAPINFOHEADER (at least 40).
  if (!data || size < 54 || data[0] != 'B' || data[1] != 'M') return std::nullopt;
  const std::uint32_t offset = Le32(data + 10);
  const std::uint32_t header = Le32(data + 14);
  if (header < 40 || header > size - 14) return std::nullopt;
  const auto width = static_cast<std::int32_t>(Le32(data + 18));
  const auto height = static_cast<std::int32_t>(Le32(data + 22));
  const std::uint32_t bits = static_cast<std::uint32_t>(data[28]) | (static_cast<std::uint32_t>(data[29]) << 8);
  const std::uint32_t compression = Le32(data + 30);
  if (bits != 24 && bits != 32) return std::nullopt;
  if (compression != 0 && !(compression == 3 && bits == 32)) return std::nullopt;
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  const bool top_down = height < 0;
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t h = static_cast<std::uint64_t>(top_down ? -static_cast<std::int64_t>(height) : height);
  if (!SizeAccepted(w, h)) return std::nullopt;
  // Rows are padded to a multiple of 4 bytes. Three pixels of 24 bits give (72 + 31) / 32 = 3
  // words, so 12 bytes, of which 9 hold pixels.
  const std::uint64_t stride = ((w * bits + 31) / 32) * 4;
  // Testing offset first keeps size - offset from wrapping below zero.
  if (offset > size || stride * h > size - offset) return std::nullopt;
  DecodedImage image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.bgra.resize(static_cast<std::size_t>(w * h * 4));
  const std::size_t step = bits / 8;
  for (std::uint64_t y = 0; y < h; ++y) {
    // Bottom-up files store the last row first: with h = 3, output row 0 comes from stored row 2.
    const std::uint64_t src_row = top_down ? y : h - 1 - y;
    const std::uint8_t* src = data + offset + src_row * stride;
    std::uint8_t* dst = image.bgra.data() + y * w * 4;
    for (std::uint64_t x = 0; x < w; ++x) {
      dst[x * 4 + 0] = src[x * step + 0];
      dst[x * 4 + 1] = src[x * step + 1];
      dst[x * 4 + 2] = src[x * step + 2];
      dst[x * 4 + 3] = 255;  // BMP alpha is unreliable; pictures are opaque
    }
  }
  return image;
}

}  // namespace platform::imaging
