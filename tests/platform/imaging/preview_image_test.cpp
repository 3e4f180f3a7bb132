// The preview steps: the EXIF orientation of JPEG bytes written out by hand
// (both byte orders, damaged and missing segments), the eight turns on a
// 2 x 3 picture, the scaling's exact size and plain colours, and the PNG's
// pHYs chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/imaging/image_decoder.h"
#include "platform/imaging/preview_image.h"

namespace preview_image_test {
namespace {

using platform::imaging::DecodedImage;
using Bytes = std::vector<std::uint8_t>;

// SOI, an APP1 "Exif" segment whose TIFF block holds one IFD entry
// (0x0112, SHORT, 1, value), EOI.
Bytes JpegWithOrientation(bool little, std::uint16_t value) {
  const Bytes tiff = little ? Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                                    static_cast<std::uint8_t>(value), 0, 0, 0, 0, 0, 0, 0}
                            : Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                                    0, static_cast<std::uint8_t>(value), 0, 0, 0, 0, 0, 0};
  Bytes out{0xFF, 0xD8, 0xFF, 0xE1, 0, static_cast<std::uint8_t>(2 + 6 + tiff.size()), 'E', 'x', 'i', 'f', 0, 0};
  out.insert(out.end(), tiff.begin(), tiff.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

TEST(PreviewImage, ReadsTheOrientationOfAJpegsApp1) {
  for (bool little : {false, true}) {
    for (std::uint16_t v = 1; v <= 8; ++v) EXPECT_EQ(platform::imaging::ReadJpegOrientation(
                                              JpegWithOrientation(little, v).data(), JpegWithOrientation(little, v).size()),
                                              v);
  }
  const struct {
    const char* name;
    Bytes bytes;
  } plain[] = {
      {"out of range", JpegWithOrientation(false, 9)},
      {"not a jpeg", Bytes{0x89, 'P', 'N', 'G'}},
      {"no app1", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xD9}},
      {"segment past the end", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0, 'E', 'x', 'i', 'f', 0, 0}},
      {"empty", Bytes{}},
  };
  for (const auto& c : plain) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::imaging::ReadJpegOrientation(c.bytes.data(), c.bytes.size()), 1);
  }
  // A damaged IFD offset.
  auto bad = JpegWithOrientation(false, 6);
  bad[12 + 7] = 0xF0;
  EXPECT_EQ(platform::imaging::ReadJpegOrientation(bad.data(), bad.size()), 1);
}

// A 2 x 3 picture whose pixels are numbered 0..5 in their blue byte.
DecodedImage Numbered() {
  DecodedImage image;
  image.width = 2;
  image.height = 3;
  for (std::uint8_t i = 0; i < 6; ++i) image.bgra.insert(image.bgra.end(), {i, 0, 0, 255});
  return image;
}

std::vector<int> Order(const DecodedImage& image) {
  std::vector<int> out;
  for (std::size_t i = 0; i < image.bgra.size(); i += 4) out.push_back(image.bgra[i]);
  return out;
}

TEST(PreviewImage, TurnsThePictureUpright) {
  // Source rows: [0 1] [2 3] [4 5].
  const struct {
    int orientation;
    std::uint32_t width;
    std::vector<int> order;
  } cases[] = {{1, 2, {0, 1, 2, 3, 4, 5}}, {2, 2, {1, 0, 3, 2, 5, 4}}, {3, 2, {5, 4, 3, 2, 1, 0}},
               {4, 2, {4, 5, 2, 3, 0, 1}}, {5, 3, {0, 2, 4, 1, 3, 5}}, {6, 3, {4, 2, 0, 5, 3, 1}},
               {7, 3, {5, 3, 1, 4, 2, 0}}, {8, 3, {1, 3, 5, 0, 2, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    auto turned = platform::imaging::ApplyOrientation(Numbered(), c.orientation);
    EXPECT_EQ(turned.width, c.width);
    EXPECT_EQ(turned.height, 6 / c.width);
    EXPECT_EQ(Order(turned), c.order);
  }
}

TEST(PreviewImage, ScalesToTheExactSizeKeepingPlainColours) {
  DecodedImage red;
  red.width = 400;
  red.height = 171;
  for (std::size_t i = 0; i < 400u * 171u; ++i) red.bgra.insert(red.bgra.end(), {0, 0, 255, 255});
  auto scaled = platform::imaging::ScaleImage(red, 302, 170);
  ASSERT_EQ(scaled.width, 302u);
  ASSERT_EQ(scaled.height, 170u);
  ASSERT_EQ(scaled.bgra.size(), 302u * 170u * 4u);
  for (std::size_t i = 0; i < scaled.bgra.size(); i += 4) {
    ASSERT_EQ(scaled.bgra[i + 2], 255);
    ASSERT_EQ(scaled.bgra[i], 0);
  }
  // A picture without pixels scales to a blank one of the size asked.
  auto blank = platform::imaging::ScaleImage(DecodedImage{}, 3, 2);
  EXPECT_EQ(blank.bgra, Bytes(24, 0));
}

TEST(PreviewImage, PngCarriesItsResolutionAfterTheHeader) {
  auto png = platform::imaging::EncodePngAtDpi(Numbered(), 96);
  ASSERT_TRUE(png);
  // Length 9, "pHYs", 3780 x 3780 pixels a metre, unit 1, CRC.
  const Bytes phys{0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1, 0x95, 0x2B, 0x0E, 0x1B};
  ASSERT_GE(png->size(), 33u + phys.size());
  EXPECT_EQ(Bytes(png->begin() + 33, png->begin() + 33 + phys.size()), phys);
  auto back = platform::imaging::DecodeImage(png->data(), png->size());
  ASSERT_TRUE(back);
  EXPECT_EQ(Order(*back), Order(Numbered()));
}

}  // namespace
}  // namespace preview_image_test
