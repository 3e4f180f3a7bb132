// PNG encoding of decoded pixels (read back through the PNG decoder) and the
// uncompressed BMP reader over files written out by hand.
#include "platform/imaging/png_encoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace png_encoder_test {
namespace {

using platform::imaging::DecodeBmp;
using platform::imaging::DecodedImage;
using platform::imaging::DecodePng;
using platform::imaging::EncodePng;

// 2 x 1, 24 bits, bottom-up: a blue then a green pixel, rows padded to 4.
const std::vector<std::uint8_t> kBmp24 = {
    'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                 // file header
    40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,   // size, w, h, planes, bits, BI_RGB
    8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,     // image size, resolution, colours
    0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0, 0};

TEST(PngEncoderTest, EncodedPixelsDecodeToTheSame) {
  DecodedImage image;
  image.width = 3;
  image.height = 2;
  image.bgra = {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 0, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255};
  auto png = EncodePng(image);
  ASSERT_TRUE(png);
  ASSERT_GT(png->size(), 8u);
  EXPECT_EQ((*png)[1], 'P');
  auto back = DecodePng(png->data(), png->size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3u);
  EXPECT_EQ(back->height, 2u);
  EXPECT_EQ(back->bgra[4 * 1 + 0], 4);
  EXPECT_EQ(back->bgra[4 * 1 + 2], 6);
  EXPECT_EQ(back->bgra[4 * 3 + 0], 10);
}

TEST(PngEncoderTest, RefusesMismatchedOrEmptyPixels) {
  DecodedImage image;
  image.width = 2;
  image.height = 2;
  image.bgra.resize(15);
  EXPECT_FALSE(EncodePng(image));
  EXPECT_FALSE(EncodePng(DecodedImage{}));
}

TEST(BmpReaderTest, ReadsTwentyFourBitRowsBottomUp) {
  auto image = DecodeBmp(kBmp24.data(), kBmp24.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_EQ(image->bgra, (std::vector<std::uint8_t>{0xFF, 0, 0, 255, 0, 0xFF, 0, 255}));
}

TEST(BmpReaderTest, RefusesCutPalettedAndOversizedFiles) {
  // Cut: the pixel rows are missing.
  EXPECT_FALSE(DecodeBmp(kBmp24.data(), 60));
  auto paletted = kBmp24;
  paletted[28] = 8;
  EXPECT_FALSE(DecodeBmp(paletted.data(), paletted.size()));
  auto huge = kBmp24;
  huge[21] = 0x7F;  // width 0x7F000002
  EXPECT_FALSE(DecodeBmp(huge.data(), huge.size()));
  auto zero = kBmp24;
  zero[18] = 0;
  EXPECT_FALSE(DecodeBmp(zero.data(), zero.size()));
  EXPECT_FALSE(DecodeBmp(nullptr, 0));
}

}  // namespace
}  // namespace png_encoder_test
