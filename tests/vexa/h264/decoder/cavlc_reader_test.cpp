// The CAVLC reader reads back random blocks written by the encoder's
// residual writer, for every nC class and block kind.
#include <gtest/gtest.h>

#include <random>

#include "tests/vexa/h264/decoder/decoder_test_util.h"
#include "vexa/h264/common/cavlc_tables.h"
#include "vexa/h264/decoder/kernels.h"
#include "vexa/h264/encoder/cavlc_writer.h"

namespace vexa_test {
namespace cavlc_cases {

using namespace vexa::h264;

TEST(CavlcReaderTest, ReadsBackWhatTheWriterWrote) {
  std::mt19937 rng(2024);
  const int classes[] = {0, 2, 5, 9, -1};  // one nC per class
  int blocks = 0;
  for (int nC : classes) {
    for (int maxNum : {4, 15, 16}) {
      if ((nC < 0) != (maxNum == 4)) continue;
      for (int round = 0; round < 400; ++round) {
        // Levels in scan order: mostly small, some trailing ones, a few large.
        std::int16_t levels[16] = {};
        std::uniform_int_distribution<int> density(0, 4), coin(0, 9), big(-2063, 2063), small(-3, 3);
        const int d = density(rng);
        for (int i = 0; i < maxNum; ++i) {
          if (coin(rng) >= 2 * d) continue;
          levels[i] = static_cast<std::int16_t>(coin(rng) == 0 ? big(rng) : small(rng));
        }
        std::vector<std::uint8_t> buf(256, 0);
        BitWriter w;
        BitsStart(w, buf.data(), buf.size());
        const int written = WriteResidualBlock(w, levels, maxNum, nC);
        PutBits(w, 1, 1);  // something after the block
        AlignZero(w);
        FlushCache(w);
        BitReader r;
        ReaderInit(r, buf.data(), BitCount(w) / 8);
        Coefficient out[16];
        int total = -1;
        ASSERT_EQ(ReadResidualBlock(r, nC, maxNum, out, total), 0) << "nC " << nC << " max " << maxNum;
        ASSERT_EQ(total, written);
        EXPECT_EQ(ReadBits(r, 1), 1u) << "the reader stops where the block ends";
        std::int32_t back[16] = {};
        for (int k = 0; k < total; ++k) back[out[k].pos] = out[k].level;
        const int start = maxNum == 15 ? 1 : 0;
        for (int i = 0; i < maxNum; ++i) {
          const int pos = maxNum == 4 ? i : kZigzag4x4[start + i];
          ASSERT_EQ(back[pos], levels[i]) << "nC " << nC << " max " << maxNum << " scan " << i;
        }
        ++blocks;
      }
    }
  }
  EXPECT_EQ(blocks, 400 * 9);
}

TEST(CavlcReaderTest, InvalidCodesAndTruncation) {
  Coefficient out[16];
  int total = 0;
  // nC 0: fifteen zeros then a one is no coeff_token.
  const std::vector<std::uint8_t> noToken = BitsToBytes("0000000000000001 0000000000000000");
  BitReader r;
  ReaderInit(r, noToken.data(), static_cast<std::uint32_t>(noToken.size()));
  EXPECT_NE(ReadResidualBlock(r, 0, 16, out, total), 0);
  // TotalCoeff 16 in an AC block of 15: nC >= 8 code 111111 is TotalCoeff 16, three trailing ones.
  const std::vector<std::uint8_t> sixteen = BitsToBytes("111111 000 " + std::string(26, '1'));
  ReaderInit(r, sixteen.data(), static_cast<std::uint32_t>(sixteen.size()));
  EXPECT_NE(ReadResidualBlock(r, 9, 15, out, total), 0);
  // A valid token whose levels run past the end of the unit.
  const std::vector<std::uint8_t> cut = BitsToBytes("00000000 00000011");  // nC 0, TotalCoeff 5 ones 1 ... then nothing
  ReaderInit(r, cut.data(), 1);
  EXPECT_NE(ReadResidualBlock(r, 0, 16, out, total), 0);
  // nC and block kind that do not go together.
  ReaderInit(r, noToken.data(), static_cast<std::uint32_t>(noToken.size()));
  EXPECT_NE(ReadResidualBlock(r, -1, 16, out, total), 0);
}

}  // namespace cavlc_cases
}  // namespace vexa_test
