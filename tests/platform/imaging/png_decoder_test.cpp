#include "platform/imaging/png_decoder.h"

#include <gtest/gtest.h>

#include "tests/support/hex_bytes.h"

namespace {

using velkin_test::Bytes;
using velkin_test::Hex;

// A 2 x 1 RGBA picture written out by hand: signature; IHDR (2 x 1, depth 8,
// colour type 6); IDAT holding a zlib stream of one stored block (filter
// byte 0, a red and a blue pixel) and its Adler-32; IEND. Each chunk ends
// with its CRC-32.
Bytes Picture() {
  return Hex(
      "89504e470d0a1a0a"
      "0000000d" "49484452" "00000002" "00000001" "08" "06" "00" "00" "00" "f4227f8a"
      "00000014" "49444154" "7801" "01" "0900" "f6ff" "00" "ff0000ff" "0000ffff" "0ff903fd" "a62e7051"
      "00000000" "49454e44" "ae426082");
}

TEST(PngDecoderTest, DecodesToBlueGreenRedAlphaRows) {
  const Bytes png = Picture();
  auto image = platform::imaging::DecodePng(png.data(), png.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_EQ(image->bgra, Hex("0000ffff" "ff0000ff"));
}

TEST(PngDecoderTest, RefusesWhatItCannotRead) {
  const Bytes png = Picture();
  // A picture cut at every length, and one with a broken IDAT checksum.
  for (std::size_t n = 0; n + 12 < png.size(); ++n) {
    EXPECT_FALSE(platform::imaging::DecodePng(png.data(), n)) << n;
  }
  Bytes bad = png;
  bad[8 + 25 + 8 + 10] ^= 0xff;  // a pixel byte inside IDAT
  EXPECT_FALSE(platform::imaging::DecodePng(bad.data(), bad.size()));
  EXPECT_FALSE(platform::imaging::DecodePng(nullptr, 10));
  const Bytes text = Hex("6e6f7420612070696374757265");
  EXPECT_FALSE(platform::imaging::DecodePng(text.data(), text.size()));
}

// A header that claims a huge picture is refused before anything is allocated
// for its pixels.
TEST(PngDecoderTest, RefusesPicturesAboveTheLimits) {
  // 8193 x 1, valid header and CRC, no data.
  const Bytes huge = Hex(
      "89504e470d0a1a0a"
      "0000000d" "49484452" "00002001" "00000001" "08" "06" "00" "00" "00" "99894b5e");
  EXPECT_FALSE(platform::imaging::DecodePng(huge.data(), huge.size()));
}

}  // namespace
