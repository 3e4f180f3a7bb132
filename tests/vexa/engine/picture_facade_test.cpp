// The substrate's picture conversions through the table the engine facade
// installs, on small pictures written out by hand.
#include "vexa/engine/picture_facade.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vexa/media/video/picture_functions.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 4x2 I420 picture: Y rows 1 2 3 4 / 5 6 7 8, U 10 11, V 20 21.
const Bytes kPicture = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 20, 21};
// The first character sits in the lowest byte, which gives 0x30323449.
constexpr std::uint32_t kFourccI420 = 'I' | ('4' << 8) | ('2' << 16) | (static_cast<std::uint32_t>('0') << 24);

// Installs the table on every call, so each test works alone and in any order.
const voip::PictureFunctions& Table() {
  vexa::engine::InstallPictureFunctions();
  const voip::PictureFunctions* table = voip::GetPictureFunctions();
  EXPECT_NE(table, nullptr);
  return *table;
}

TEST(PictureFacadeTest, RotationsAndCopies) {
  const auto& t = Table();
  // 8 luma bytes plus 2 for each of U and V.
  EXPECT_EQ(voip::I420Size(4, 2), 12u);
  // 9 luma bytes plus two chroma planes of 2x2.
  EXPECT_EQ(voip::I420Size(3, 3), 17u);  // chroma rounds up
  // Turns are clockwise: at 90 degrees the left column 1 5, read from the bottom up, becomes the
  // top row 5 1.
  const struct {
    int degrees;
    Bytes expected;
  } cases[] = {
      {0, kPicture},
      {90, {5, 1, 6, 2, 7, 3, 8, 4, 10, 11, 20, 21}},  // 2x4: U and V become 1x2
      {180, {8, 7, 6, 5, 4, 3, 2, 1, 11, 10, 21, 20}},
      {270, {4, 8, 3, 7, 2, 6, 1, 5, 11, 10, 21, 20}},
  };
  for (const auto& c : cases) {
    Bytes out(kPicture.size());
    ASSERT_EQ(t.RotateI420(kPicture.data(), 4, 2, out.data(), c.degrees), 0) << c.degrees;
    EXPECT_EQ(out, c.expected) << c.degrees;
    Bytes converted(kPicture.size());
    // Converting from I420 to I420 leaves just the turn, so the result must equal RotateI420's.
    ASSERT_EQ(t.ConvertToI420(kPicture.data(), kPicture.size(), kFourccI420, 4, 2, c.degrees, converted.data()), 0);
    EXPECT_EQ(converted, c.expected) << c.degrees;
  }
  Bytes copy(kPicture.size());
  ASSERT_EQ(t.CopyI420(kPicture.data(), 4, 2, copy.data()), 0);
  EXPECT_EQ(copy, kPicture);
}

TEST(PictureFacadeTest, ScaleAndRefusals) {
  const auto& t = Table();
  // A flat picture stays flat under any averaging, so the test does not depend on the scaling
  // filter.
  const Bytes flat(voip::I420Size(8, 8), 50);
  Bytes half(voip::I420Size(4, 4));
  ASSERT_EQ(t.ScaleI420(flat.data(), 8, 8, half.data(), 4, 4), 0);
  EXPECT_EQ(half, Bytes(half.size(), 50));

  Bytes out(kPicture.size());
  EXPECT_EQ(t.RotateI420(kPicture.data(), 4, 2, out.data(), 45), -1);
  EXPECT_EQ(t.RotateI420(kPicture.data(), 0, 2, out.data(), 0), -1);
  EXPECT_EQ(t.CopyI420(nullptr, 4, 2, out.data()), -1);
  // The output holds just 4x4, so the size has to be refused before anything is written.
  EXPECT_EQ(t.ScaleI420(flat.data(), 8, 8, half.data(), voip::kMaxPictureSide + 1, 4), -1);
  EXPECT_EQ(t.ConvertToI420(kPicture.data(), kPicture.size(), kFourccI420, 4, -2, 0, out.data()), -1);
}

}  // namespace
