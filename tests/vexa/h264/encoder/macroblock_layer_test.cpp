#include "vexa/h264/encoder/macroblock_layer.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/vexa/h264/encoder/test_encoder.h"
#include "tests/vexa/h264/encoder/written_bits.h"
#include "vexa/h264/common/cavlc_tables.h"
#include "vexa/h264/encoder/quantiser.h"

namespace vexa_test {
namespace {

// One macroblock coded into a P (or I) slice of a 16 x 16 picture.
class MacroblockFixture : public ::testing::Test {
 protected:
  MacroblockFixture() : encoder_(32, 16) {}

  // Starts a slice at `qp` and prepares macroblock 0 as P 16x16 on a flat
  // prediction of 100, with the source equal to it.
  void Start(bool intraSlice, int qp) {
    encoder_.StartFrame(intraSlice, qp);
    s().mbX = s().mbY = 0;
    s().reconY = recon_.Y();
    s().reconU = recon_.U();
    s().reconV = recon_.V();
    s().reconStrideY = 32;
    s().reconStrideC = 16;
    MacroblockWork& mb = s().mb;
    mb.type = intraSlice ? kIntra16x16 : kP16x16;
    mb.intraMode = 2;
    std::memset(mb.pred, 100, sizeof mb.pred);
    std::memset(mb.predU, 100, sizeof mb.predU);
    std::memset(mb.predV, 100, sizeof mb.predV);
    std::memcpy(mb.src, mb.pred, sizeof mb.src);
    std::memcpy(mb.srcU, mb.predU, sizeof mb.srcU);
    std::memcpy(mb.srcV, mb.predV, sizeof mb.srcV);
    std::fill(std::begin(mb.mv), std::end(mb.mv), 0u);
    std::fill(std::begin(mb.mvd), std::end(mb.mvd), 0u);
    mb.skipMv = 0;
  }
  EncoderState& s() { return encoder_.state(); }
  // The bits the macroblock layer wrote after the slice header.
  std::string BitsSince(std::uint32_t from) { return WrittenBits(s().bits, from); }

  TestEncoder encoder_;
  Picture recon_{32, 16};
};

TEST_F(MacroblockFixture, SmallInterResidualAtTheSkipVectorBecomesPSkip) {
  Start(false, 28);
  MacroblockWork& mb = s().mb;
  // A few samples off by one or two: coefficients of magnitude 1 or so.
  mb.src[0] = 101;
  mb.src[17] = 99;
  mb.src[100] = 102;
  mb.srcU[9] = 101;
  const std::uint32_t vector = 0x0004FFF8;  // (-8, 4)
  std::fill(std::begin(mb.mv), std::end(mb.mv), vector);
  mb.skipMv = vector;
  const std::uint32_t before = BitCount(s().bits);
  CodeResidual(s());
  EXPECT_EQ(mb.type, kPSkip);
  EXPECT_EQ(mb.cbpLuma, 0);
  EXPECT_EQ(mb.cbpChroma, 0);
  EXPECT_EQ(s().skipRun, 1);
  EXPECT_EQ(BitCount(s().bits), before) << "a skipped macroblock writes nothing yet";
  EXPECT_EQ(s().columns[0].mv[0], vector);
  EXPECT_EQ(recon_.Y()[0], 100);
}

TEST_F(MacroblockFixture, CbpZeroWritesNoQpDeltaAndTheNextDeltaIsAgainstTheLastCodedQp) {
  Start(false, 28);
  MacroblockWork& mb = s().mb;
  SetQp(s(), 30);
  mb.mv[0] = 0x00000004;   // (4, 0), not the skip vector
  mb.mvd[0] = 0xFFFF0002;  // (2, -1)
  const std::uint32_t before = BitCount(s().bits);
  CodeResidual(s());
  EXPECT_EQ(mb.type, kP16x16);
  // mb_skip_run ue(0), mb_type ue(0), mvd se(2) se(-1), coded_block_pattern ue(0); no mb_qp_delta.
  EXPECT_EQ(BitsSince(before), "1" "1" "00100" "011" "1");
  EXPECT_EQ(s().rate.lastQp, 28);

  // The next macroblock has residual at QP 31: its delta is 31 - 28.
  s().mbX = 1;
  s().reconY += 16;
  s().reconU += 8;
  s().reconV += 8;
  SetQp(s(), 31);
  for (int i = 0; i < 16; ++i) mb.src[i * 17] = 160;
  mb.mvd[0] = 0;
  const std::uint32_t second = BitCount(s().bits);
  CodeResidual(s());
  ASSERT_NE(mb.cbpLuma, 0);
  const int cbp = mb.cbpLuma | mb.cbpChroma << 4;
  const std::string expectedHead = std::string("1") + "1" + "1" + "1" +  // run, type, mvd x, mvd y
                                   [&] {
                                     std::string bits;
                                     const int code = kCodeFromCbpInter.v[cbp];
                                     const int len = UeLength(static_cast<std::uint32_t>(code));
                                     for (int i = len - 1; i >= 0; --i) bits.push_back(((code + 1) >> i) & 1 ? '1' : '0');
                                     return bits;
                                   }() +
                                   "00110";  // se(3)
  EXPECT_EQ(BitsSince(second).substr(0, expectedHead.size()), expectedHead);
  EXPECT_EQ(s().rate.lastQp, 31);
}

TEST_F(MacroblockFixture, ChromaDcOnlyCodesChromaValueOne) {
  Start(false, 28);
  MacroblockWork& mb = s().mb;
  std::memset(mb.srcU, 112, sizeof mb.srcU);
  mb.mv[0] = 0x00000004;
  CodeResidual(s());
  EXPECT_EQ(mb.cbpLuma, 0);
  EXPECT_EQ(mb.cbpChroma, 1);
  EXPECT_NE(mb.chromaDc[0][0], 0);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(mb.chromaCount[0][b], 0);
  EXPECT_NEAR(recon_.U()[0], 112, 2);
  EXPECT_EQ(recon_.V()[0], 100);
}

TEST_F(MacroblockFixture, AnInterMacroblocksChromaAcIsKeptOnlyWhereItIsWorthItsBits) {
  // U differs from its prediction by fine noise (dear AC that mends little
  // at a high QP) or by a hard edge (AC that mends much); V matches.
  struct Case {
    const char* name;
    int qp;
    bool noise;
    bool acKept;
  };
  for (const Case& c : {Case{"noise at QP 40", 40, true, false}, Case{"noise at QP 20", 20, true, true},
                        Case{"edge at QP 40", 40, false, true}}) {
    Start(false, c.qp);
    MacroblockWork& mb = s().mb;
    mb.mv[0] = 0x00000004;  // not the skip vector, so the macroblock stays coded
    std::mt19937 rng(5);
    for (int i = 0; i < 64; ++i) {
      mb.srcU[i] = static_cast<std::uint8_t>(c.noise ? 100 + static_cast<int>(rng() % 61) - 30 : (i % 4 < 2 ? 30 : 220));
    }
    CodeResidual(s());
    int acCount = 0;
    for (int b = 0; b < 4; ++b) acCount += mb.chromaCount[0][b];
    EXPECT_EQ(acCount > 0, c.acKept) << c.name;
    EXPECT_EQ(mb.cbpChroma == 2, c.acKept) << c.name;
    // The reconstruction is what a decoder makes of what was kept: with the
    // AC dropped, the prediction plus the DC, flat over each 4x4 block.
    if (!c.acKept) {
      for (int b = 0; b < 4; ++b) {
        const std::uint8_t* block = recon_.U() + (b >> 1) * 4 * 16 + (b & 1) * 4;
        for (int r = 0; r < 4; ++r) {
          for (int k = 0; k < 4; ++k) EXPECT_EQ(block[r * 16 + k], block[0]) << c.name << " block " << b;
        }
      }
    }
  }
}

TEST_F(MacroblockFixture, OneAcLevelInIntra16x16CodesAllSixteenAcBlocks) {
  Start(true, 28);
  MacroblockWork& mb = s().mb;
  // A zero-mean vertical edge inside block 5 (raster): AC only.
  for (int y = 4; y < 8; ++y) {
    for (int x = 4; x < 8; ++x) mb.src[y * 16 + x] = x < 6 ? 130 : 70;
  }
  CodeResidual(s());
  EXPECT_EQ(mb.cbpLuma, 15);
  int blocksWithLevels = 0;
  for (int b = 0; b < 16; ++b) blocksWithLevels += mb.totalCoeff[b] != 0;
  EXPECT_EQ(blocksWithLevels, 1);
  for (int b = 0; b < 16; ++b) EXPECT_EQ(mb.dcLevels[b], 0);
}

TEST(SetQpTest, ClampsToTheFrameLimitsAndRebuildsOnlyOnChange) {
  EncoderState s;
  s.control.minQp = 16;
  s.control.maxQp = 36;
  SetQp(s, 60);
  EXPECT_EQ(s.rate.currentQp, 36);
  EXPECT_EQ(s.quantLuma.qp, 36);
  EXPECT_EQ(s.quantChroma.qp, kChromaQp[36]);
  SetQp(s, 5);
  EXPECT_EQ(s.rate.currentQp, 16);
  s.quantLuma.q[0] = -1;
  SetQp(s, 16);
  EXPECT_EQ(s.quantLuma.q[0], -1) << "the same QP rebuilds nothing";
  s.control.maxQp = 60;
  SetQp(s, 58);
  EXPECT_EQ(s.rate.currentQp, 51);
}

TEST(QuantRecordTest, MultipliersScalesAndThresholds) {
  QuantRecord rec;
  BuildQuantRecord(rec, 28, false);  // QP 28: shift 4, m 4
  EXPECT_EQ(rec.q[0], (2 * 8192) >> 4);
  EXPECT_EQ(rec.q[2], (2 * 3355) >> 4);
  EXPECT_EQ(rec.d[1], 20 << 4);
  EXPECT_EQ(rec.r, roundInter[28]);
  EXPECT_EQ(rec.t1[0], (98303 - dropBlock[28]) / rec.q[0]);
  EXPECT_EQ(rec.t2[0], (98303 - dropQuadrant[28]) / rec.q[0]);
  BuildQuantRecord(rec, 28, true);
  EXPECT_EQ(rec.r, roundIntra[28]);
}

// One case per drop rule, on coefficients chosen against the thresholds.
class DropRuleTest : public ::testing::Test {
 protected:
  // At QP 20 both thresholds lie above the smallest coded level.
  DropRuleTest() { BuildQuantRecord(rec_, 20, false); }
  int Level(std::int32_t c, int cls) const { return QuantiseCoefficient(c, rec_.q[cls], rec_.r); }
  QuantRecord rec_;
  std::int32_t coef_[16][16] = {};
  std::int16_t levels_[16][16] = {};
  std::uint8_t counts_[16] = {};
};

TEST_F(DropRuleTest, BlockWithinT1IsZeroed) {
  ASSERT_GE(Level(rec_.t1[1], 1), 1) << "the case needs a level that would be coded";
  coef_[5][1] = rec_.t1[1];
  coef_[5][4] = -rec_.t1[1];
  QuantiseInterLuma(coef_, rec_, levels_, counts_);
  EXPECT_EQ(counts_[5], 0);
  // Above t2 too, so the quadrant rule keeps it as well.
  coef_[5][4] = -(rec_.t2[1] + 1);
  QuantiseInterLuma(coef_, rec_, levels_, counts_);
  EXPECT_EQ(counts_[5], 2) << "one coefficient above the thresholds keeps the block";
}

TEST_F(DropRuleTest, QuadrantWithinT2IsZeroedWhole) {
  ASSERT_GT(rec_.t2[0], rec_.t1[0]);
  coef_[0][0] = rec_.t1[0] + 1;  // survives t1, within t2
  coef_[5][0] = rec_.t2[0];      // same quadrant (blocks 0, 1, 4, 5)
  coef_[2][0] = rec_.t1[0] + 1;  // quadrant 1, with one coefficient above t2
  coef_[3][0] = rec_.t2[0] + 1;
  QuantiseInterLuma(coef_, rec_, levels_, counts_);
  EXPECT_EQ(counts_[0], 0);
  EXPECT_EQ(counts_[5], 0);
  EXPECT_EQ(counts_[2], 1);
  EXPECT_EQ(counts_[3], 1);
}

TEST_F(DropRuleTest, ChromaAcWithinT1IsZeroedAndItsDcIsLeftAlone) {
  std::int32_t coef[16] = {};
  std::int16_t levels[16];
  coef[0] = 5000;  // the DC, coded separately
  coef[3] = rec_.t1[1];
  ASSERT_GE(Level(coef[3], 1), 1);
  EXPECT_EQ(QuantiseChromaAc(coef, rec_, levels), 0);
  coef[3] = rec_.t1[1] + 1;
  EXPECT_EQ(QuantiseChromaAc(coef, rec_, levels), 1);
  EXPECT_EQ(levels[0], 0);
}

TEST(OutputEndTest, ANoiseMacroblockAtQp0IntoABufferOneByteShortFailsTheFrame) {
  Picture noise(16, 16);
  std::mt19937 random(1234);
  for (auto& v : noise.data) v = static_cast<std::uint8_t>(random());
  TestEncoder sized(16, 16);
  ASSERT_TRUE(sized.CodePicture(noise, true, 0));
  const std::size_t needed = sized.Output().size();

  // The output area (and the staging area) exactly one byte short: any
  // write past the end would be caught by the address sanitizer.
  TestEncoder shorter(16, 16, 0, needed - 1);
  EXPECT_FALSE(shorter.CodePicture(noise, true, 0));
  EXPECT_TRUE(shorter.Failed());
  EXPECT_LT(shorter.state().out.length, needed);
}

}  // namespace
}  // namespace vexa_test
