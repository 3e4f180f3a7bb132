// JPEG and GIF pictures, and the choice of decoder by a file's first bytes.
#include "platform/imaging/image_decoder.h"

#include <gtest/gtest.h>

// libjpeg needs FILE and size_t declared before its header.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <gif_lib.h>

#include <array>
#include <string>
#include <vector>

#include "platform/imaging/gif_decoder.h"
#include "platform/imaging/jpeg_decoder.h"
#include "tests/support/hex_bytes.h"

namespace {

using platform::imaging::DecodedImage;
using platform::imaging::DecodeGif;
using platform::imaging::DecodeImage;
using platform::imaging::DecodeJpeg;
using platform::imaging::ImageFormat;
using platform::imaging::SniffImageFormat;
using velkin_test::Bytes;
using velkin_test::Hex;

// A 2 x 2 GIF written out by hand: header; logical screen 2 x 2 with a
// global table of 4 colours (flags 0x91); the table black, red, green,
// blue; a graphic control extension making index 0 transparent; the image
// descriptor (0, 0, 2 x 2, no local table); LZW data with minimum code size
// 2, whose 3-bit codes (low bits first) are clear 1 clear 2 clear 3 clear 0
// end: 0c c5 11 05; the trailer.
Bytes HandMadeGif() {
  return Hex(
      "474946383961" "0200" "0200" "91" "00" "00"
      "000000" "ff0000" "00ff00" "0000ff"
      "21f904" "01" "0000" "00" "00"
      "2c" "0000" "0000" "0200" "0200" "00"
      "02" "04" "0cc51105" "00"
      "3b");
}

std::array<int, 4> Pixel(const DecodedImage& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = img.bgra.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
  return {p[2], p[1], p[0], p[3]};  // r, g, b, a
}

bool Near(std::array<int, 4> got, std::array<int, 4> want, int tol) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(got[i] - want[i]) > tol) return false;
  }
  return true;
}

// A JPEG made by libjpeg's encoder: `w` x `h`, the left half red and the
// right half blue (or grey levels for a grey picture).
Bytes EncodeJpeg(int w, int h, bool grey, bool progressive) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(w) * (grey ? 1 : 3));
  for (int x = 0; x < w; ++x) {
    const bool left = x < w / 2;
    if (grey) {
      row[static_cast<std::size_t>(x)] = left ? 40 : 220;
    } else {
      unsigned char* p = row.data() + x * 3;
      p[0] = left ? 255 : 0;
      p[1] = 0;
      p[2] = left ? 0 : 255;
    }
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// A GIF made by giflib's encoder: `w` x `h`, index (x + y) % 3 of a
// red/green/blue table, optionally interlaced and on a larger screen.
Bytes EncodeGif(int w, int h, bool interlaced, int screen_w, int screen_h, int left, int top) {
  Bytes bytes;
  int error = 0;
  GifFileType* g = EGifOpen(&bytes, [](GifFileType* f, const GifByteType* data, int n) {
    auto* b = static_cast<Bytes*>(f->UserData);
    b->insert(b->end(), data, data + n);
    return n;
  }, &error);
  const GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(g, screen_w, screen_h, 2, 0, map);
  EGifPutImageDesc(g, left, top, w, h, interlaced, nullptr);
  // Rows go in the file's order: interlaced rows by passes.
  std::vector<int> order;
  if (interlaced) {
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = start[pass]; y < h; y += step[pass]) order.push_back(y);
    }
  } else {
    for (int y = 0; y < h; ++y) order.push_back(y);
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(w));
  for (int y : order) {
    for (int x = 0; x < w; ++x) line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((x + y) % 3);
    EGifPutLine(g, line.data(), w);
  }
  EGifCloseFile(g, &error);
  GifFreeMapObject(map);
  return bytes;
}

TEST(GifDecoderTest, DecodesTheHandMadePictureWithItsTransparentIndex) {
  const Bytes gif = HandMadeGif();
  auto img = DecodeGif(gif.data(), gif.size());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 2u);
  EXPECT_EQ(img->height, 2u);
  EXPECT_EQ(img->bgra, Hex("0000ffff" "00ff00ff" "ff0000ff" "00000000"));
}

TEST(GifDecoderTest, InterlacedRowsAndTheFramesPlaceOnTheScreen) {
  const Bytes gif = EncodeGif(5, 11, true, 8, 14, 2, 3);
  auto img = DecodeGif(gif.data(), gif.size());
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width, 8u);
  ASSERT_EQ(img->height, 14u);
  const std::array<std::array<int, 4>, 3> colour = {{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}};
  for (std::uint32_t y = 0; y < 11; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) {
      ASSERT_EQ(Pixel(*img, x + 2, y + 3), colour[(x + y) % 3]) << x << "," << y;
    }
  }
  EXPECT_EQ(Pixel(*img, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));  // outside the frame
  EXPECT_EQ(Pixel(*img, 7, 13), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(GifDecoderTest, RefusesCutDamagedAndOversizedPictures) {
  const Bytes gif = HandMadeGif();
  for (std::size_t n = 0; n + 3 < gif.size(); ++n) EXPECT_FALSE(DecodeGif(gif.data(), n)) << n;
  // No colour table at all.
  Bytes no_table = Hex("474946383961" "0200" "0200" "00" "00" "00"
                       "2c" "0000" "0000" "0200" "0200" "00" "02" "04" "0cc51105" "00" "3b");
  EXPECT_FALSE(DecodeGif(no_table.data(), no_table.size()));
  // A frame of 65535 x 65535 on a tiny screen: refused before its pixels.
  Bytes huge = gif;
  huge[13 + 12 + 8 + 5] = 0xff;
  huge[13 + 12 + 8 + 6] = 0xff;
  huge[13 + 12 + 8 + 7] = 0xff;
  huge[13 + 12 + 8 + 8] = 0xff;
  EXPECT_FALSE(DecodeGif(huge.data(), huge.size()));
  // A screen of 9000 x 2.
  Bytes wide = gif;
  wide[6] = 0x28;
  wide[7] = 0x23;
  EXPECT_FALSE(DecodeGif(wide.data(), wide.size()));
  EXPECT_FALSE(DecodeGif(nullptr, 4));
}

TEST(JpegDecoderTest, DecodesColourGreyAndProgressivePictures) {
  for (bool progressive : {false, true}) {
    const Bytes jpg = EncodeJpeg(32, 16, false, progressive);
    auto img = DecodeJpeg(jpg.data(), jpg.size());
    ASSERT_TRUE(img) << progressive;
    EXPECT_EQ(img->width, 32u);
    EXPECT_EQ(img->height, 16u);
    EXPECT_TRUE(Near(Pixel(*img, 4, 8), {255, 0, 0, 255}, 24)) << Pixel(*img, 4, 8)[0];
    EXPECT_TRUE(Near(Pixel(*img, 27, 8), {0, 0, 255, 255}, 24)) << Pixel(*img, 27, 8)[2];
  }
  const Bytes grey = EncodeJpeg(16, 8, true, false);
  auto img = DecodeJpeg(grey.data(), grey.size());
  ASSERT_TRUE(img);
  EXPECT_TRUE(Near(Pixel(*img, 2, 4), {40, 40, 40, 255}, 8));
  EXPECT_TRUE(Near(Pixel(*img, 13, 4), {220, 220, 220, 255}, 8));
}

TEST(JpegDecoderTest, RefusesCutDamagedAndOversizedPictures) {
  const Bytes jpg = EncodeJpeg(16, 16, false, false);
  for (std::size_t n = 0; n < jpg.size(); n += 7) EXPECT_FALSE(DecodeJpeg(jpg.data(), n)) << n;
  EXPECT_FALSE(DecodeJpeg(jpg.data(), jpg.size() - 2));  // no end marker
  // The frame header (SOF0: ff c0, length, precision, height, width) made
  // to claim 9000 x 16, then 8192 x 8192 (above the pixel count).
  Bytes big = jpg;
  std::size_t sof = 0;
  for (std::size_t i = 2; i + 8 < big.size(); ++i) {
    if (big[i] == 0xff && big[i + 1] == 0xc0) {
      sof = i;
      break;
    }
  }
  ASSERT_NE(sof, 0u);
  big[sof + 7] = 0x23;
  big[sof + 8] = 0x28;
  EXPECT_FALSE(DecodeJpeg(big.data(), big.size()));
  big[sof + 5] = 0x20;
  big[sof + 6] = 0x00;
  big[sof + 7] = 0x20;
  big[sof + 8] = 0x00;
  EXPECT_FALSE(DecodeJpeg(big.data(), big.size()));
  const Bytes junk = Hex("ffd8ff" "00112233445566778899");
  EXPECT_FALSE(DecodeJpeg(junk.data(), junk.size()));
}

TEST(ImageDecoderTest, TheFirstBytesChooseTheDecoder) {
  const Bytes gif = HandMadeGif();
  const Bytes jpg = EncodeJpeg(8, 8, false, false);
  const Bytes png = Hex(
      "89504e470d0a1a0a"
      "0000000d" "49484452" "00000002" "00000001" "08" "06" "00" "00" "00" "f4227f8a"
      "00000014" "49444154" "7801" "01" "0900" "f6ff" "00" "ff0000ff" "0000ffff" "0ff903fd" "a62e7051"
      "00000000" "49454e44" "ae426082");
  EXPECT_EQ(SniffImageFormat(gif.data(), gif.size()), ImageFormat::Gif);
  EXPECT_EQ(SniffImageFormat(jpg.data(), jpg.size()), ImageFormat::Jpeg);
  EXPECT_EQ(SniffImageFormat(png.data(), png.size()), ImageFormat::Png);
  EXPECT_EQ(SniffImageFormat(png.data(), 7), ImageFormat::Unknown);
  auto a = DecodeImage(gif.data(), gif.size());
  auto b = DecodeImage(jpg.data(), jpg.size());
  auto c = DecodeImage(png.data(), png.size());
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->width, 2u);
  EXPECT_EQ(b->width, 8u);
  EXPECT_EQ(c->width, 2u);
  const Bytes bmp = Hex("424d" "000000000000");
  EXPECT_FALSE(DecodeImage(bmp.data(), bmp.size()));
  // "GIF87a" too; a JPEG's bytes behind a GIF signature are no GIF.
  Bytes gif87 = gif;
  gif87[4] = '7';
  EXPECT_TRUE(DecodeImage(gif87.data(), gif87.size()));
  Bytes fake = Hex("474946383961");
  fake.insert(fake.end(), jpg.begin(), jpg.end());
  EXPECT_FALSE(DecodeImage(fake.data(), fake.size()));
}

}  // namespace
