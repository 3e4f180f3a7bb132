// The shared tables, checked as a decoder would use them: every code table
// is prefix-free and fits (Kraft sum at most 1), the mappings are
// permutations, and a few entries named by the standard's examples.
#include "vexa/h264/common/cavlc_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vexa::h264 {
namespace {

// Spells the low c.length bits from the highest down, so leading zeros survive: code 1 with length
// 4 gives "0001".
std::string Code(VlcCode c) {
  std::string bits;
  for (int i = c.length - 1; i >= 0; --i) bits.push_back((c.code >> i) & 1 ? '1' : '0');
  return bits;
}

// True when no code is a prefix of another, and the Kraft sum is at most 1.
void ExpectPrefixFree(const std::vector<VlcCode>& codes, const std::string& what) {
  double kraft = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // A failed ASSERT leaves just this helper; the calling test goes on with its next table.
    ASSERT_GT(codes[i].length, 0) << what << " entry " << i;
    // A value too wide for its length would lose its high bits in Code and be compared as a
    // different string.
    ASSERT_LT(codes[i].code, 1u << codes[i].length) << what << " entry " << i;
    // Lengths 1, 2 and 2 add up to 0.5 + 0.25 + 0.25 = 1, a full table; a smaller sum means unused
    // bit patterns and is accepted.
    kraft += 1.0 / static_cast<double>(1u << codes[i].length);
    for (std::size_t j = 0; j < codes.size(); ++j) {
      if (i == j) continue;
      const std::string a = Code(codes[i]), b = Code(codes[j]);
      // Being a prefix is one-directional, so j visits both sides of i. Two equal codes are
      // prefixes of each other and are reported as well.
      EXPECT_FALSE(b.compare(0, a.size(), a) == 0 && a.size() <= b.size())
          << what << ": " << a << " (entry " << i << ") is a prefix of " << b << " (entry " << j << ")";
    }
  }
  EXPECT_LE(kraft, 1.0 + 1e-12) << what;
}

TEST(CavlcTablesTest, CoeffTokenTablesArePrefixFree) {
  for (int cls = 0; cls < kCoeffTokenClasses; ++cls) {
    std::vector<VlcCode> codes;
    const int maxTotal = cls == 4 ? 4 : 16;
    for (int total = 0; total <= maxTotal; ++total) {
      // Trailing ones cannot exceed three or the total, so totals 0, 1 and 2 add 1, 2 and 3 codes
      // and larger ones 4 each: 62 codes up to total 16, 14 for class 4.
      for (int ones = 0; ones <= 3 && ones <= total; ++ones) codes.push_back(kCoeffToken.v[cls][total][ones]);
    }
    ExpectPrefixFree(codes, "coeff_token class " + std::to_string(cls));
  }
}

TEST(CavlcTablesTest, CoeffTokenEntries) {
  struct Case {
    int nC, total, ones;
    const char* bits;
  } const cases[] = {
      {0, 0, 0, "1"},          {1, 1, 1, "01"},        {0, 3, 3, "00011"},
      {0, 16, 0, "0000000000000100"}, {2, 0, 0, "11"},   {3, 1, 0, "001011"},
      {4, 0, 0, "1111"},       {7, 16, 3, "0000000010"}, {8, 0, 0, "000011"},
      {8, 16, 3, "111111"},    {-1, 0, 0, "01"},       {-1, 4, 3, "0000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Code(kCoeffToken.v[CoeffTokenClass(c.nC)][c.total][c.ones]), c.bits)
        << "nC " << c.nC << ", TotalCoeff " << c.total << ", TrailingOnes " << c.ones;
  }
}

TEST(CavlcTablesTest, TotalZerosAndRunBeforeTablesArePrefixFree) {
  for (int total = 1; total <= 15; ++total) {
    // A block of 16 with this many coefficients has 0 to 16 - total zeros, hence 17 - total codes:
    // 16 for total 1, 2 for total 15. A full block has no zeros to code, so the loop ends at 15.
    ExpectPrefixFree(std::vector<VlcCode>(kTotalZeros4x4[total - 1], kTotalZeros4x4[total - 1] + (17 - total)),
                     "total_zeros, TotalCoeff " + std::to_string(total));
  }
  for (int total = 1; total <= 3; ++total) {
    ExpectPrefixFree(std::vector<VlcCode>(kTotalZerosChromaDc[total - 1], kTotalZerosChromaDc[total - 1] + (5 - total)),
                     "chroma DC total_zeros, TotalCoeff " + std::to_string(total));
  }
  for (int zeros = 1; zeros <= 7; ++zeros) {
    // A run lies between 0 and the zeros left, giving zeros + 1 codes; the seventh row serves
    // every count above 6 and holds runs 0 to 14.
    const int runs = zeros == 7 ? 15 : zeros + 1;
    ExpectPrefixFree(std::vector<VlcCode>(kRunBefore[zeros - 1], kRunBefore[zeros - 1] + runs),
                     "run_before, zerosLeft " + std::to_string(zeros));
  }
  EXPECT_EQ(Code(kTotalZeros4x4[0][15]), "000000001");
  EXPECT_EQ(Code(kRunBefore[6][14]), "00000000001");
  EXPECT_EQ(Code(kRunBefore[5][6]), "100");
}

TEST(CavlcTablesTest, CodedBlockPatternMapsArePermutations) {
  // A set drops duplicates, so a size of 48 shows that many distinct values.
  std::set<int> intra(std::begin(kCbpFromCodeIntra), std::end(kCbpFromCodeIntra));
  std::set<int> inter(std::begin(kCbpFromCodeInter), std::end(kCbpFromCodeInter));
  EXPECT_EQ(intra.size(), 48u);
  EXPECT_EQ(inter.size(), 48u);
  EXPECT_EQ(*intra.rbegin(), 47);
  for (int cbp = 0; cbp < 48; ++cbp) {
    // Going from pattern to code and back must return the start, which ties each pair of tables
    // together as inverses.
    EXPECT_EQ(kCbpFromCodeIntra[kCodeFromCbpIntra.v[cbp]], cbp);
    EXPECT_EQ(kCbpFromCodeInter[kCodeFromCbpInter.v[cbp]], cbp);
  }
  EXPECT_EQ(kCbpFromCodeIntra[0], 47);
  EXPECT_EQ(kCbpFromCodeInter[0], 0);
  EXPECT_EQ(kCodeFromCbpIntra.v[0], 3);
}

TEST(CavlcTablesTest, ScansAndScales) {
  EXPECT_EQ(std::set<int>(std::begin(kZigzag4x4), std::end(kZigzag4x4)).size(), 16u);
  EXPECT_EQ(std::set<int>(std::begin(kLumaBlockRaster), std::end(kLumaBlockRaster)).size(), 16u);
  EXPECT_EQ(kZigzag4x4[2], 4);
  // Block 4 in coding order opens the second 8x8 quadrant, which is column 2 of the top row of 4x4
  // blocks.
  EXPECT_EQ(kLumaBlockRaster[4], 2);
  EXPECT_EQ(kChromaQp[29], 29);
  // Chroma QP follows the index up to 29 and then grows more slowly, so 29 and 30 share a value.
  EXPECT_EQ(kChromaQp[30], 29);
  EXPECT_EQ(kChromaQp[39], 35);
  EXPECT_EQ(kChromaQp[51], 39);
  // Each scale is the standard's factor times the flat weight 16: 10 * 16 = 160, 16 * 16 = 256, 23
  // * 16 = 368.
  EXPECT_EQ(LevelScale4x4(0, 0), 160);
  EXPECT_EQ(LevelScale4x4(0, 5), 256);
  EXPECT_EQ(LevelScale4x4(5, 1), 368);
  // The class depends on whether row and column are even: 10 is (2, 2), both even; 15 is (3, 3),
  // both odd; 4 is (1, 0), mixed.
  EXPECT_EQ(PositionClass(10), 0);
  EXPECT_EQ(PositionClass(15), 2);
  EXPECT_EQ(PositionClass(4), 1);
  // Vertical, horizontal and DC as intra_chroma_pred_mode.
  EXPECT_EQ(kChromaPredModeSyntax[0], 2);
  EXPECT_EQ(kChromaPredModeSyntax[1], 1);
  EXPECT_EQ(kChromaPredModeSyntax[2], 0);
}

}  // namespace
}  // namespace vexa::h264
