/*
 * Checks how the decoder reads NAL headers, sequence and picture parameter sets and slice headers,
 * and how it finds access-unit boundaries. Units written out bit by bit pin down exact field
 * values; the tables start from a valid unit built with the bit writer and change a field or two,
 * so that a refusal can be put down to that change. A slice header can be read only with its SPS
 * and PPS at hand, because they decide which fields exist and how wide they are, so tests parse
 * those two first. The syntax builders depend on each other in the same way: slices from MakeSlice
 * fit parameter sets from MakeSps and MakePps.
 */
#include <gtest/gtest.h>

#include "tests/support/hex_bytes.h"
#include "tests/vexa/h264/decoder/decoder_test_util.h"
#include "vexa/h264/decoder/parameter_sets.h"
#include "vexa/h264/decoder/slice_header.h"

namespace vexa_test {
namespace header_cases {

using namespace vexa::h264;
using velkin_test::Hex;

// Baseline (constraint_set0 and 1), level 3.0; then, as bits:
// sps_id ue(0) 1 | log2_max_frame_num_minus4 ue(2) 011 | pic_order_cnt_type ue(0) 1 |
// log2_max_pic_order_cnt_lsb_minus4 ue(3) 00100 | num_ref_frames ue(5) 00110 | gaps 1 |
// width_minus1 ue(44) 00000101101 | height_minus1 ue(35) 00000100100 | frame_mbs_only 1 |
// direct_8x8 1 | cropping 0 | vui 0 | stop bit 1, zeros.
constexpr const char* kSps = "67 42 C0 1E B9 0D 05 A0 93 20";
// pps_id ue(1) 010 | sps_id ue(0) 1 | entropy 0 | pic_order_present 1 | slice groups ue(0) 1 |
// l0 default ue(2) 011 | l1 ue(0) 1 | weighted 0 | bipred 00 | init_qp se(-4) 0001001 |
// init_qs se(0) 1 | chroma offset se(2) 00100 | deblocking control 1 | constrained 0 |
// redundant_pic_cnt_present 1 | stop bit.
constexpr const char* kPps = "68 56 E0 4C 96";
// nal_ref_idc 2, type 1: first_mb ue(10) 0001011 | slice_type ue(5) 00110 | pps ue(1) 010 |
// frame_num u(6) 9 001001 | poc_lsb u(7) 20 0010100 | delta_bottom se(-1) 011 |
// redundant ue(3) 00100 | override 1, ue(1) 010 | reordering 1, idc ue(0) 1, abs_diff_minus1
// ue(2) 011, idc ue(3) 00100 | adaptive marking 1, op ue(1) 010, diff_minus1 ue(0) 1, op ue(0) 1 |
// qp_delta se(3) 00110 | deblocking ue(0) 1, alpha se(-2) 00101, beta se(1) 010 | stop bit.
constexpr const char* kPSlice = "41 16 64 49 46 4A D9 2B 34 AA";
// nal_ref_idc 3, type 5: first_mb ue(0) 1 | slice_type ue(7) 0001000 | pps ue(1) 010 |
// frame_num 000000 | idr_pic_id ue(3) 00100 | poc_lsb 0000000 | delta_bottom se(0) 1 |
// redundant ue(0) 1 | no_output 1, long_term 0 | qp_delta se(0) 1 | deblocking ue(1) 010 | stop bit.
constexpr const char* kIdrSlice = "65 88 40 10 07 54";
// Cropping, order count type 1, VUI with one NAL HRD and the bitstream restriction.
constexpr const char* kVuiSps =
    "67 42 00 0B 25 0A 99 1A 0B 13 53 93 FF 00 10 00 0B 6E 02 02 02 80 00 01 F4 80 00 75 30 72 30 07 D0 00 "
    "7D 0D EF 7C 0F 14 2A A0";

// A refusal by the NAL header comes back as the result, so a test sees one code whichever stage
// refused. The held unit must live until the parse is over, as the reader walks its bytes.
int ParseSpsHex(const std::vector<std::uint8_t>& bytes, Sps& sps) {
  auto n = Hold(bytes);
  if (n->headerResult != kParseOk) return n->headerResult;
  return ParseSps(n->r, sps);
}
int ParsePpsHex(const std::vector<std::uint8_t>& bytes, Pps& pps) {
  auto n = Hold(bytes);
  if (n->headerResult != kParseOk) return n->headerResult;
  return ParsePps(n->r, pps);
}
int ParseSliceHex(const std::vector<std::uint8_t>& bytes, const Sps& sps, const Pps& pps, SliceHeader& sh) {
  auto n = Hold(bytes);
  if (n->headerResult != kParseOk) return n->headerResult;
  // The NAL header goes in as well: the unit type decides whether idr_pic_id is present, and
  // nal_ref_idc whether reference marking is.
  return ParseSliceHeader(n->r, n->h, sps, pps, sh);
}

// Parses the hand-written SPS and PPS afresh for each test. The PPS and both slices are laid out
// for this SPS, so a fault in its parsing would show up in the slice tests too; the assertions in
// SetUp stop the test before that.
class HandWrittenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ParseSpsHex(Hex(kSps), sps_), kParseOk);
    ASSERT_EQ(ParsePpsHex(Hex(kPps), pps_), kParseOk);
  }
  Sps sps_;
  Pps pps_;
};

TEST_F(HandWrittenTest, SequenceParameterSet) {
  EXPECT_EQ(sps_.profileIdc, 66);
  EXPECT_EQ(sps_.constraintFlags, 0xC0);
  EXPECT_EQ(sps_.levelIdc, 30);
  EXPECT_EQ(sps_.seqParameterSetId, 0u);
  // The stream holds 2 and the field adds 4, which gives a 6-bit frame_num and 2^6 = 64 values.
  // The order count lsb likewise has 3 + 4 = 7 bits and 128 values.
  EXPECT_EQ(sps_.log2MaxFrameNum, 6u);
  EXPECT_EQ(sps_.maxFrameNum, 64u);
  EXPECT_EQ(sps_.picOrderCntType, 0u);
  EXPECT_EQ(sps_.maxPicOrderCntLsb, 128u);
  EXPECT_EQ(sps_.numRefFrames, 5u);
  EXPECT_EQ(sps_.gapsInFrameNumAllowed, 1);
  // Stored as a count: 44 in the stream plus 1, and 45 x 16 = 720 samples. The height is 35 + 1 =
  // 36 rows, 576 lines.
  EXPECT_EQ(sps_.picWidthInMbs, 45u);
  EXPECT_EQ(sps_.picHeightInMapUnits, 36u);
  EXPECT_EQ(sps_.direct8x8Inference, 1);
  EXPECT_EQ(sps_.frameCropping, 0);
  EXPECT_EQ(sps_.vuiParametersPresent, 0);
  // The VUI is a separate object that exists only when its flag is set, so code reading it has to
  // test the pointer first.
  EXPECT_EQ(sps_.vui, nullptr);
  // 720 x 576 at level 3.0: min(16, 3110400 / (1620 x 384)) = 5.
  EXPECT_EQ(sps_.maxDpbFrames, 5u);
}

TEST_F(HandWrittenTest, SequenceParameterSetWithVuiAndHrd) {
  Sps s;
  ASSERT_EQ(ParseSpsHex(Hex(kVuiSps), s), kParseOk);
  EXPECT_EQ(s.seqParameterSetId, 3u);
  EXPECT_EQ(s.maxFrameNum, 16u);
  EXPECT_EQ(s.picOrderCntType, 1u);
  EXPECT_EQ(s.deltaPicOrderAlwaysZero, 0);
  EXPECT_EQ(s.offsetForNonRefPic, -2);
  EXPECT_EQ(s.offsetForTopToBottomField, 1);
  // One entry for each picture of the order count cycle, in stream order and signed.
  EXPECT_EQ(s.offsetForRefFrame, (std::vector<std::int32_t>{2, -1}));
  EXPECT_EQ(s.numRefFrames, 1u);
  EXPECT_EQ(s.picWidthInMbs, 11u);
  EXPECT_EQ(s.picHeightInMapUnits, 9u);
  EXPECT_EQ(s.frameCropping, 1);
  // The four offsets are kept as coded, not turned into luma samples; for 4:2:0 frames one unit is
  // two samples.
  EXPECT_EQ(s.cropLeft, 1u);
  EXPECT_EQ(s.cropRight, 2u);
  EXPECT_EQ(s.cropTop, 0u);
  EXPECT_EQ(s.cropBottom, 3u);
  ASSERT_NE(s.vui, nullptr);
  const Vui& v = *s.vui;
  EXPECT_EQ(v.aspectRatioIdc, 255);
  EXPECT_EQ(v.sarWidth, 16);
  EXPECT_EQ(v.sarHeight, 11);
  EXPECT_EQ(v.videoFormat, 5);
  EXPECT_EQ(v.videoFullRange, 1);
  EXPECT_EQ(v.colourPrimaries, 1);
  EXPECT_EQ(v.matrixCoefficients, 1);
  EXPECT_EQ(v.numUnitsInTick, 1001u);
  EXPECT_EQ(v.timeScale, 60000u);
  EXPECT_EQ(v.fixedFrameRate, 1);
  ASSERT_EQ(v.nalHrdPresent, 1);
  EXPECT_EQ(v.vclHrdPresent, 0);
  // Stored as a count, the coded value plus 1; it bounds the bit rate, buffer size and CBR flag
  // arrays.
  EXPECT_EQ(v.nalHrd.cpbCnt, 1u);
  EXPECT_EQ(v.nalHrd.bitRate[0], 1000u << 8);  // (999 + 1) x 2^(6 + 2)
  EXPECT_EQ(v.nalHrd.cpbSize[0], 2000u << 7);  // (1999 + 1) x 2^(4 + 3)
  EXPECT_EQ(v.nalHrd.cbrFlag[0], 1);
  EXPECT_EQ(v.nalHrd.initialCpbRemovalDelayLength, 24);
  EXPECT_EQ(v.nalHrd.timeOffsetLength, 24);
  EXPECT_EQ(v.bitstreamRestriction, 1);
  EXPECT_EQ(v.log2MaxMvLengthHorizontal, 9u);
  EXPECT_EQ(v.numReorderFrames, 0u);
  EXPECT_EQ(v.maxDecFrameBuffering, 1u);
  // The VUI's max_dec_frame_buffering of 1 decides here. Level 1.1 would allow more: it holds 2
  // frames even at 396 macroblocks, and this picture has 99.
  EXPECT_EQ(s.maxDpbFrames, 1u);
}

TEST_F(HandWrittenTest, VuiFieldsAbsentTakeTheirInferredValues) {
  Vui v;
  // Nine zero flags, from aspect ratio to bitstream restriction, and a stop bit. ParseVui is
  // called directly, without an SPS or a NAL header around it.
  const std::vector<std::uint8_t> bytes = BitsToBytes("0 0 0 0 0 0 0 0 0 1");  // every flag 0
  BitReader r;
  ReaderInit(r, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  ASSERT_EQ(ParseVui(r, v), kParseOk);
  EXPECT_EQ(v.videoFormat, 5);
  // 2 means unspecified in the colour tables, so an absent description must not be left at 0.
  EXPECT_EQ(v.colourPrimaries, 2);
  EXPECT_EQ(v.transferCharacteristics, 2);
  EXPECT_EQ(v.matrixCoefficients, 2);
  EXPECT_EQ(v.motionVectorsOverPicBoundaries, 1);
  EXPECT_EQ(v.maxBytesPerPicDenom, 2u);
  EXPECT_EQ(v.maxBitsPerMbDenom, 1u);
  EXPECT_EQ(v.log2MaxMvLengthVertical, 16u);
  // Without the restriction the stream promises nothing about reordering, so both buffer figures
  // take the largest value, 16.
  EXPECT_EQ(v.numReorderFrames, 16u);
  EXPECT_EQ(v.maxDecFrameBuffering, 16u);
}

TEST_F(HandWrittenTest, PictureParameterSet) {
  EXPECT_EQ(pps_.picParameterSetId, 1u);
  EXPECT_EQ(pps_.seqParameterSetId, 0u);
  EXPECT_EQ(pps_.picOrderPresent, 1);
  EXPECT_EQ(pps_.numSliceGroups, 1u);
  // 2 in the stream plus 1. A P slice without an override uses this count.
  EXPECT_EQ(pps_.numRefIdxL0Active, 3u);
  // The stream holds the difference from 26: 26 - 4 = 22. A slice adds its own slice_qp_delta to
  // this.
  EXPECT_EQ(pps_.picInitQp, 22);
  EXPECT_EQ(pps_.picInitQs, 26);
  EXPECT_EQ(pps_.chromaQpIndexOffset, 2);
  EXPECT_EQ(pps_.deblockingFilterControlPresent, 1);
  EXPECT_EQ(pps_.constrainedIntraPred, 0);
  EXPECT_EQ(pps_.redundantPicCntPresent, 1);
  // ParsePps gets no SPS, so whether the two belong together is a separate check.
  EXPECT_TRUE(PpsFitsSps(pps_, sps_));
}

TEST_F(HandWrittenTest, PSliceHeader) {
  SliceHeader sh;
  ASSERT_EQ(ParseSliceHex(Hex(kPSlice), sps_, pps_, sh), kParseOk);
  EXPECT_EQ(sh.firstMbInSlice, 10u);
  // The type is kept as coded. 5 and 0 both mean P, so users have to reduce it modulo 5 or compare
  // with both.
  EXPECT_EQ(sh.sliceType, 5u);
  EXPECT_EQ(sh.picParameterSetId, 1u);
  EXPECT_EQ(sh.frameNum, 9u);
  EXPECT_EQ(sh.picOrderCntLsb, 20u);
  EXPECT_EQ(sh.deltaPicOrderCntBottom, -1);
  EXPECT_EQ(sh.redundantPicCnt, 3u);
  EXPECT_EQ(sh.numRefIdxActiveOverride, 1);
  // The override, 1 + 1 = 2, replaces the 3 from the PPS for this slice.
  EXPECT_EQ(sh.numRefIdxActive, 2u);
  ASSERT_EQ(sh.reordering.flag, 1);
  // The closing command with idc 3 is stored and counted too: one real command and the end give 2.
  ASSERT_EQ(sh.reordering.count, 2u);
  EXPECT_EQ(sh.reordering.commands[0].modificationOfPicNumsIdc, 0u);
  // Stored with the 1 added back: abs_diff_pic_num_minus1 is 2 in the stream.
  EXPECT_EQ(sh.reordering.commands[0].absDiffPicNum, 3u);
  EXPECT_EQ(sh.reordering.commands[1].modificationOfPicNumsIdc, 3u);
  ASSERT_EQ(sh.marking.adaptive, 1);
  // As with reordering, the closing operation 0 takes a place in the list and in the count.
  ASSERT_EQ(sh.marking.count, 2u);
  EXPECT_EQ(sh.marking.operations[0].operation, 1u);
  EXPECT_EQ(sh.marking.operations[0].differenceOfPicNums, 1u);
  EXPECT_EQ(sh.marking.operations[1].operation, 0u);
  EXPECT_EQ(sh.sliceQpDelta, 3);
  EXPECT_EQ(sh.disableDeblockingFilterIdc, 0u);
  EXPECT_EQ(sh.sliceAlphaC0Offset, -4);  // stored doubled
  EXPECT_EQ(sh.sliceBetaOffset, 2);
}

TEST_F(HandWrittenTest, IdrSliceHeader) {
  SliceHeader sh;
  ASSERT_EQ(ParseSliceHex(Hex(kIdrSlice), sps_, pps_, sh), kParseOk);
  EXPECT_EQ(sh.sliceType, 7u);
  EXPECT_EQ(sh.idrPicId, 3u);
  EXPECT_EQ(sh.picOrderCntLsb, 0u);
  EXPECT_EQ(sh.marking.noOutputOfPriorPics, 1);
  EXPECT_EQ(sh.marking.longTermReference, 0);
  EXPECT_EQ(sh.numRefIdxActive, 3u);
  EXPECT_EQ(sh.disableDeblockingFilterIdc, 1u);
}

TEST_F(HandWrittenTest, PeekHelpersLeaveTheReaderWhereItWas) {
  auto n = Hold(Hex(kPSlice));
  // A copy of the reader's state, compared once the three peeks on this unit are done. The decoder
  // still has to parse the same slice header afterwards, so a peek must not use up bits.
  const BitReader before = n->r;
  std::uint32_t ppsId = 0, frameNum = 0, lsb = 0;
  std::int32_t bottom = 0;
  ASSERT_EQ(PeekPpsId(n->r, n->h, ppsId), kParseOk);
  ASSERT_EQ(PeekFrameNum(n->r, n->h, sps_, frameNum), kParseOk);
  // Each peek needs whatever fixes the fields up to its target: the SPS for the width of frame_num
  // and the lsb, the PPS for whether the bottom delta is there at all.
  ASSERT_EQ(PeekPicOrderCntLsb(n->r, n->h, sps_, pps_, lsb, bottom), kParseOk);
  EXPECT_EQ(ppsId, 1u);
  EXPECT_EQ(frameNum, 9u);
  EXPECT_EQ(lsb, 20u);
  EXPECT_EQ(bottom, -1);
  EXPECT_EQ(n->r.bitsRead, before.bitsRead);
  auto idr = Hold(Hex(kIdrSlice));
  std::uint32_t idrPicId = 0;
  std::uint8_t noOutput = 0;
  ASSERT_EQ(PeekIdrPicId(idr->r, idr->h, sps_, idrPicId), kParseOk);
  // This flag lies furthest into the header, past the order count and redundant_pic_cnt, so both
  // parameter sets are needed to reach it.
  ASSERT_EQ(PeekNoOutputOfPriorPics(idr->r, idr->h, sps_, pps_, noOutput), kParseOk);
  EXPECT_EQ(idrPicId, 3u);
  EXPECT_EQ(noOutput, 1);
}

TEST(NalHeaderTest, RefusedHeaders) {
  // The byte is one forbidden bit, two bits of nal_ref_idc and five of type: 0x67 is 0, 3, 7 and
  // 0x26 is 0, 1, 6. Parameter sets and IDR slices need a nonzero nal_ref_idc, SEI and filler need
  // zero, and a plain slice may have either.
  const std::pair<std::uint8_t, int> cases[] = {
      {0x67, kParseOk}, {0x07, kParseRefused},  // SPS with nal_ref_idc 0
      {0x65, kParseOk}, {0x05, kParseRefused},  // IDR with nal_ref_idc 0
      {0x08, kParseRefused}, {0xE7, kParseRefused},  // forbidden_zero_bit
      {0x22, kParseRefused}, {0x03, kParseRefused}, {0x04, kParseRefused},  // data partitions
      {0x06, kParseOk}, {0x26, kParseRefused},  // SEI with nal_ref_idc 1
      {0x09, kParseOk}, {0x2C, kParseRefused},  // filler with nal_ref_idc 1
      {0x01, kParseOk}, {0x61, kParseOk},
  };
  for (const auto& [byte, result] : cases) {
    auto n = Hold({byte, 0x80});
    EXPECT_EQ(n->headerResult, result) << int(byte);
  }
  // 0x74 is nal_ref_idc 3 and type 20. In the next byte, 0xC0, the top bit is the SVC flag and the
  // second one idr_flag, so the IDR mark comes from there and not from the type.
  auto svc = Hold({0x74, 0xC0, 0x00, 0x00});  // type 20, idr_flag 1
  ASSERT_EQ(svc->headerResult, kParseOk);
  EXPECT_EQ(svc->h.idr, 1);
  EXPECT_EQ(svc->r.bitsRead, 8u) << "the extension byte is only peeked";
}

// ---- Variants assembled with the bit writer ------------------------------

struct SpsFields {
  // The defaults give a valid 720 x 576 SPS at level 3.0 (45 x 36 macroblocks), so a case sets
  // just the fields it is about.
  int profile = 66, level = 30;
  std::uint32_t numRefFrames = 1, widthMbs = 45, heightMbs = 36;
  int frameMbsOnly = 1;
  // Type 2 derives the order from frame_num and needs no further syntax; slices for it carry no
  // order count fields.
  int pocType = 2;
  bool vui = false;
  std::uint32_t numReorder = 0, maxDecFrameBuffering = 1;
  // In units of two luma samples.
  std::uint32_t cropLeft = 0, cropRight = 0;
};

std::vector<std::uint8_t> MakeSps(const SpsFields& f) {
  return Rbsp(0x67, [&](BitWriter& w) {
    PutBits(w, 8, f.profile);
    PutBits(w, 8, 0);
    PutBits(w, 8, f.level);
    PutUe(w, 0);
    // Makes frame_num 4 bits wide and MaxFrameNum 16. MakeSlice writes exactly 4 bits for it, so
    // the two must change together.
    PutUe(w, 0);  // log2_max_frame_num_minus4
    PutUe(w, f.pocType);
    if (f.pocType == 0) PutUe(w, 0);
    PutUe(w, f.numRefFrames);
    PutBits(w, 1, 0);
    PutUe(w, f.widthMbs - 1);
    PutUe(w, f.heightMbs - 1);
    PutBits(w, 1, f.frameMbsOnly);
    // The macroblock-adaptive flag is there only for streams that may hold fields.
    if (!f.frameMbsOnly) PutBits(w, 1, 0);
    PutBits(w, 1, 1);
    const bool crop = f.cropLeft || f.cropRight;
    // The cropping flag follows from the offsets; with both at 0 the four values must be left out,
    // or the fields after them would shift.
    PutBits(w, 1, crop);
    if (crop) {
      PutUe(w, f.cropLeft);
      PutUe(w, f.cropRight);
      PutUe(w, 0);
      PutUe(w, 0);
    }
    PutBits(w, 1, f.vui);
    if (f.vui) {
      PutBits(w, 8, 0);  // aspect, overscan, signal, chroma loc, timing, two HRDs, pic_struct: all absent
      PutBits(w, 1, 1);  // bitstream_restriction_flag
      PutBits(w, 1, 1);
      // These four limits equal the values inferred when they are absent, so only the reorder and
      // buffering figures below vary between cases.
      PutUe(w, 2);
      PutUe(w, 1);
      PutUe(w, 16);
      PutUe(w, 16);
      PutUe(w, f.numReorder);
      PutUe(w, f.maxDecFrameBuffering);
    }
  });
}

// `sliceGroups` is the real count and is written minus 1. `initQp` is the difference from 26, as
// coded.
struct PpsFields {
  int entropy = 0, weighted = 0, bipred = 0;
  std::uint32_t sliceGroups = 1, mapType = 0;
  std::int32_t initQp = 0, chromaOffset = 0;
};

std::vector<std::uint8_t> MakePps(const PpsFields& f) {
  return Rbsp(0x68, [&](BitWriter& w) {
    PutUe(w, 0);
    PutUe(w, 0);
    PutBits(w, 1, f.entropy);
    PutBits(w, 1, 0);
    PutUe(w, f.sliceGroups - 1);
    if (f.sliceGroups > 1) {
      PutUe(w, f.mapType);
      if (f.mapType == 6) {
        // Type 6 lists a group for each map unit: 3 + 1 = 4 units, here 0, 1, 0, 1. One bit per
        // entry is right for two groups; more groups would need wider entries.
        PutUe(w, 3);
        for (int i = 0; i < 4; ++i) PutBits(w, 1, i & 1);
      } else if (f.mapType >= 3 && f.mapType <= 5) {
        // Types 3 to 5 carry a direction flag and a change rate. Type 7 gets no syntax of its own
        // because it should be refused as soon as it is read.
        PutBits(w, 1, 0);
        PutUe(w, 0);
      }
    }
    // One active reference by default in each list; the reordering cases for slices count on that.
    PutUe(w, 0);
    PutUe(w, 0);
    PutBits(w, 1, f.weighted);
    PutBits(w, 2, f.bipred);
    PutSe(w, f.initQp);
    PutSe(w, 0);
    PutSe(w, f.chromaOffset);
    // With the deblocking control present, MakeSlice has to write the filter fields in every
    // slice.
    PutBits(w, 1, 1);
    PutBits(w, 1, 0);
    PutBits(w, 1, 0);
  });
}

TEST(ParameterSetRefusalTest, Table) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> unit;
    bool sps;
    int result;
  };
  SpsFields interlaced;
  interlaced.frameMbsOnly = 0;
  SpsFields crop;
  crop.widthMbs = 2;
  // Two macroblocks are 32 samples wide, and each unit removes 2: 8 + 8 units leave nothing.
  crop.cropLeft = 8;
  crop.cropRight = 8;  // 16 + 16 samples of 32
  SpsFields cropOk = crop;
  // 15 units remove 30 samples and leave 2, the narrowest picture that passes.
  cropOk.cropRight = 7;
  SpsFields tooManyRefs;
  tooManyRefs.numRefFrames = 17;
  SpsFields decBelowRefs;
  decBelowRefs.vui = true;
  // Three reference frames cannot fit in a buffer of 2, though the level would allow 5.
  decBelowRefs.numRefFrames = 3;
  decBelowRefs.maxDecFrameBuffering = 2;
  SpsFields decBelowReorder;
  decBelowReorder.vui = true;
  // The single reference frame fits the buffer of 1, so the two reordered frames are what gets
  // this refused.
  decBelowReorder.numReorder = 2;
  decBelowReorder.maxDecFrameBuffering = 1;
  SpsFields decAboveLevel;
  decAboveLevel.vui = true;
  decAboveLevel.maxDecFrameBuffering = 6;  // level 3.0 at 720 x 576 holds 5
  PpsFields cabac;
  cabac.entropy = 1;
  PpsFields weighted;
  weighted.weighted = 1;
  PpsFields bipred3;
  bipred3.bipred = 3;
  PpsFields qp;
  // 26 + 26 = 52, one above the highest QP, 51.
  qp.initQp = 26;
  PpsFields chroma;
  // One above the upper limit of 12.
  chroma.chromaOffset = 13;
  PpsFields groups9;
  groups9.sliceGroups = 9;
  PpsFields mapType7;
  mapType7.sliceGroups = 2;
  mapType7.mapType = 7;
  PpsFields mapType6;
  mapType6.sliceGroups = 2;
  mapType6.mapType = 6;
  const Case cases[] = {
      {"frame_mbs_only_flag 0", MakeSps(interlaced), true, kParseRefused},
      {"cropping everything", MakeSps(crop), true, kParseRefused},
      {"cropping all but two samples", MakeSps(cropOk), true, kParseOk},
      {"17 reference frames", MakeSps(tooManyRefs), true, kParseRefused},
      {"max_dec_frame_buffering below num_ref_frames", MakeSps(decBelowRefs), true, kParseRefused},
      {"max_dec_frame_buffering below num_reorder_frames", MakeSps(decBelowReorder), true, kParseRefused},
      {"max_dec_frame_buffering above the level", MakeSps(decAboveLevel), true, kParseRefused},
      {"entropy_coding_mode_flag 1", MakePps(cabac), false, kParseRefused},
      {"weighted_pred_flag 1", MakePps(weighted), false, kParseRefused},
      {"weighted_bipred_idc 3", MakePps(bipred3), false, kParseRefused},
      {"pic_init_qp 52", MakePps(qp), false, kParseRefused},
      {"chroma_qp_index_offset 13", MakePps(chroma), false, kParseRefused},
      {"9 slice groups", MakePps(groups9), false, kParseRefused},
      {"slice group map type 7", MakePps(mapType7), false, kParseRefused},
      {"slice group map type 6", MakePps(mapType6), false, kParseOk},
  };
  for (const Case& c : cases) {
    // The flag picks the parser. The result code alone is compared, so `what` is needed to tell a
    // failed row.
    if (c.sps) {
      Sps s;
      EXPECT_EQ(ParseSpsHex(c.unit, s), c.result) << c.what;
    } else {
      Pps p;
      EXPECT_EQ(ParsePpsHex(c.unit, p), c.result) << c.what;
    }
  }
}

TEST(ParameterSetTest, DecodedPictureBufferSize) {
  struct Case {
    std::uint32_t level, mbs, frames;
  };
  // Level, macroblocks, expected frames. At level 1.0, 99 macroblocks take 99 x 384 = 38016 bytes,
  // and 152064 / 38016 = 4. A picture of one macroblock is held to the cap of 16. A picture too
  // large for its level (1621 against 1620) and an unknown level both give 0.
  const Case levels[] = {
      {30, 1620, 5}, {10, 99, 4}, {11, 396, 2}, {22, 1620, 5}, {31, 3600, 5}, {40, 8192, 4},
      {51, 36864, 5}, {12, 1, 16}, {30, 1621, 0}, {99, 10, 0}, {9, 10, 0},
  };
  for (const Case& c : levels) EXPECT_EQ(LevelDpbFrames(c.level, c.mbs), c.frames) << c.level << " " << c.mbs;
  SpsFields f;  // 720 x 576, level 3.0, one reference frame
  // The same object is parsed into four times, with 5, 1, 3 and 1 expected, so a value left over
  // from the parse before would show.
  Sps s;
  ASSERT_EQ(ParseSpsHex(MakeSps(f), s), kParseOk);
  EXPECT_EQ(s.maxDpbFrames, 5u);
  f.level = 99;  // not in the table: num_ref_frames
  ASSERT_EQ(ParseSpsHex(MakeSps(f), s), kParseOk);
  EXPECT_EQ(s.maxDpbFrames, 1u);
  f.level = 30;
  f.vui = true;
  // A figure in the VUI takes the place of the level's 5.
  f.maxDecFrameBuffering = 3;
  ASSERT_EQ(ParseSpsHex(MakeSps(f), s), kParseOk);
  EXPECT_EQ(s.maxDpbFrames, 3u);
  f.numRefFrames = 0;
  // A stream that keeps no references may say 0, but the stored size does not go below one frame.
  f.maxDecFrameBuffering = 0;
  ASSERT_EQ(ParseSpsHex(MakeSps(f), s), kParseOk);
  EXPECT_EQ(s.maxDpbFrames, 1u) << "0 becomes 1";
}

// ---- Slice header refusals -------------------------------------------------

struct SliceFields {
  // The defaults give a plain P slice that is valid with the sets from MakeSps and MakePps.
  std::uint8_t header = 0x41;  // nal_ref_idc 2, type 1
  std::uint32_t firstMb = 0, sliceType = 5, ppsId = 0, frameNum = 1, idrPicId = 0;
  int override_ = -1;  // num_ref_idx_l0_active_minus1, or none
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reordering;  // (idc, value); empty: flag 0
  bool idrLongTerm = false;
  std::vector<std::vector<std::uint32_t>> mmco;  // {op, args...}; empty: sliding window
  std::int32_t qpDelta = 0;
  std::uint32_t deblock = 0;
  std::int32_t alpha = 0;
};

// Writes the fields that MakeSps and MakePps call for: 4 bits of frame_num, no order count, no
// redundant_pic_cnt, deblocking control present. With other parameter sets the same bits would be
// read as different fields.
std::vector<std::uint8_t> MakeSlice(const SliceFields& f) {
  const bool idr = (f.header & 0x1F) == 5;
  return Rbsp(f.header, [&](BitWriter& w) {
    PutUe(w, f.firstMb);
    PutUe(w, f.sliceType);
    PutUe(w, f.ppsId);
    PutBits(w, 4, f.frameNum);
    if (idr) PutUe(w, f.idrPicId);
    if (f.sliceType % 5 == 0) {
      PutBits(w, 1, f.override_ >= 0);
      if (f.override_ >= 0) PutUe(w, static_cast<std::uint32_t>(f.override_));
      PutBits(w, 1, !f.reordering.empty());
      for (const auto& [idc, value] : f.reordering) {
        PutUe(w, idc);
        // idc 3 ends the list and has no value after it.
        if (idc != 3) PutUe(w, value);
      }
    }
    // Marking syntax exists only when nal_ref_idc is not 0, and an IDR picture has two flags in
    // place of operations.
    if (f.header & 0x60) {
      if (idr) {
        PutBits(w, 1, 0);
        PutBits(w, 1, f.idrLongTerm);
      } else {
        PutBits(w, 1, !f.mmco.empty());
        // Operations go out exactly as given, so a case must supply its own closing {0}.
        for (const auto& op : f.mmco)
          for (std::uint32_t v : op) PutUe(w, v);
      }
    }
    PutSe(w, f.qpDelta);
    PutUe(w, f.deblock);
    // With the filter switched off by idc 1 the two offsets are absent.
    if (f.deblock != 1) {
      PutSe(w, f.alpha);
      PutSe(w, 0);
    }
  });
}

TEST(SliceHeaderRefusalTest, Table) {
  SpsFields sf;
  sf.numRefFrames = 2;
  // 11 x 9 = 99 macroblocks, so the last valid first_mb_in_slice is 98.
  sf.widthMbs = 11;
  sf.heightMbs = 9;
  sf.level = 11;
  Sps sps;
  ASSERT_EQ(ParseSpsHex(MakeSps(sf), sps), kParseOk);
  Pps pps;
  ASSERT_EQ(ParsePpsHex(MakePps({}), pps), kParseOk);
  // The same SPS without reference frames. The bit layout does not change, so one PPS and one
  // slice builder serve both.
  sf.numRefFrames = 0;
  Sps noRefs;
  ASSERT_EQ(ParseSpsHex(MakeSps(sf), noRefs), kParseOk);

  struct Case {
    const char* what;
    SliceFields f;
    int result;
    const Sps* sps;
  };
  // Applies one change to a fresh set of defaults, so no case inherits from another.
  auto with = [](auto change) {
    SliceFields f;
    change(f);
    return f;
  };
  // The limits come from the sets above. QP is 26 + delta, so 26 gives 52 and -26 gives 0. With
  // MaxFrameNum 16, a coded 16 means a difference of 17. One active reference allows one
  // reordering command before the end. Two reference frames allow 2 x (2 + 1) + 1 = 7 marking
  // operations, and the last case has 8.
  const Case cases[] = {
      {"a plain P slice", {}, kParseOk, &sps},
      {"an I slice", with([](SliceFields& f) { f.sliceType = 7; }), kParseOk, &sps},
      {"a B slice", with([](SliceFields& f) { f.sliceType = 1; }), kParseRefused, &sps},
      {"a B slice (all of type)", with([](SliceFields& f) { f.sliceType = 6; }), kParseRefused, &sps},
      {"an SP slice", with([](SliceFields& f) { f.sliceType = 3; }), kParseRefused, &sps},
      {"an SI slice", with([](SliceFields& f) { f.sliceType = 4; }), kParseRefused, &sps},
      {"a P slice in an IDR picture", with([](SliceFields& f) { f.header = 0x65; f.frameNum = 0; }), kParseRefused, &sps},
      {"an I slice in an IDR picture", with([](SliceFields& f) { f.header = 0x65; f.frameNum = 0; f.sliceType = 2; }), kParseOk, &sps},
      {"IDR frame_num not 0", with([](SliceFields& f) { f.header = 0x65; f.sliceType = 2; }), kParseRefused, &sps},
      {"idr_pic_id above 65535", with([](SliceFields& f) { f.header = 0x65; f.frameNum = 0; f.sliceType = 2; f.idrPicId = 65536; }), kParseRefused, &sps},
      {"IDR long-term without reference frames", with([](SliceFields& f) { f.header = 0x65; f.frameNum = 0; f.sliceType = 2; f.idrLongTerm = true; }), kParseRefused, &noRefs},
      {"a P slice without reference frames", {}, kParseRefused, &noRefs},
      {"first_mb_in_slice past the picture", with([](SliceFields& f) { f.firstMb = 99; }), kParseRefused, &sps},
      {"another picture parameter set", with([](SliceFields& f) { f.ppsId = 1; }), kParseRefused, &sps},
      {"QP 52", with([](SliceFields& f) { f.qpDelta = 26; }), kParseRefused, &sps},
      {"QP -1", with([](SliceFields& f) { f.qpDelta = -27; }), kParseRefused, &sps},
      {"QP 0", with([](SliceFields& f) { f.qpDelta = -26; }), kParseOk, &sps},
      {"disable_deblocking_filter_idc 3", with([](SliceFields& f) { f.deblock = 3; }), kParseRefused, &sps},
      {"alpha offset 7", with([](SliceFields& f) { f.alpha = 7; }), kParseRefused, &sps},
      {"override to 17", with([](SliceFields& f) { f.override_ = 16; }), kParseRefused, &sps},
      {"reordering idc 4", with([](SliceFields& f) { f.reordering = {{4, 0}, {3, 0}}; }), kParseRefused, &sps},
      {"reordering flag without a command", with([](SliceFields& f) { f.reordering = {{3, 0}}; }), kParseRefused, &sps},
      {"reordering: one command per active reference", with([](SliceFields& f) { f.reordering = {{0, 0}, {3, 0}}; }), kParseOk, &sps},
      {"reordering: more commands than references", with([](SliceFields& f) { f.reordering = {{0, 0}, {1, 0}, {3, 0}}; }), kParseRefused, &sps},
      {"reordering abs_diff past MaxFrameNum", with([](SliceFields& f) { f.reordering = {{0, 16}, {3, 0}}; }), kParseRefused, &sps},
      {"marking operation 7", with([](SliceFields& f) { f.mmco = {{7}, {0}}; }), kParseRefused, &sps},
      {"marking 1 then 0", with([](SliceFields& f) { f.mmco = {{1, 0}, {0}}; }), kParseOk, &sps},
      {"marking: two operations 4", with([](SliceFields& f) { f.mmco = {{4, 1}, {4, 0}, {0}}; }), kParseRefused, &sps},
      {"marking: two operations 5", with([](SliceFields& f) { f.mmco = {{5}, {5}, {0}}; }), kParseRefused, &sps},
      {"marking: two operations 6", with([](SliceFields& f) { f.mmco = {{6, 0}, {6, 1}, {0}}; }), kParseRefused, &sps},
      {"marking: operation 5 with operation 1", with([](SliceFields& f) { f.mmco = {{1, 0}, {5}, {0}}; }), kParseRefused, &sps},
      {"marking: max_long_term_frame_idx_plus1 above num_ref_frames", with([](SliceFields& f) { f.mmco = {{4, 3}, {0}}; }), kParseRefused, &sps},
      {"marking: more operations than 2 x (refs + 1) + 1", with([](SliceFields& f) { f.mmco = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {0}}; }), kParseRefused, &sps},
  };
  for (const Case& c : cases) {
    SliceHeader sh;
    EXPECT_EQ(ParseSliceHex(MakeSlice(c.f), *c.sps, pps, sh), c.result) << c.what;
  }
  // Cut short at every length: refused, never read past the end.
  SliceFields full;
  // Reordering and marking are filled in so that the cuts also fall inside the two lists, whose
  // loops run until they read an end command.
  full.reordering = {{0, 0}, {3, 0}};
  full.mmco = {{1, 0}, {0}};
  const std::vector<std::uint8_t> whole = MakeSlice(full);
  // Length 1 leaves just the NAL header. Hold copies each piece into a block of its exact size, so
  // a read beyond the cut is visible to ASan.
  for (std::size_t len = 1; len + 1 < whole.size(); ++len) {
    SliceHeader sh;
    EXPECT_EQ(ParseSliceHex(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(len)), sps, pps, sh),
              kParseRefused)
        << len;
  }
}

// ---- Access-unit boundaries ------------------------------------------------

TEST(AccessUnitBoundaryTest, Table) {
  Sps sps;
  ASSERT_EQ(ParseSpsHex(Hex(kSps), sps), kParseOk);  // order count type 0, 6-bit frame_num, 7-bit lsb
  Pps pps;
  ASSERT_EQ(ParsePpsHex(Hex(kPps), pps), kParseOk);  // id 1, pic_order_present
  Sps other;
  ASSERT_EQ(ParseSpsHex(Hex(kSps), other), kParseOk);
  // Renumbered after parsing: the content is the same, so the id alone makes it another SPS.
  other.seqParameterSetId = 1;
  Pps otherPps = pps;
  otherPps.picParameterSetId = 2;
  otherPps.seqParameterSetId = 1;
  ParameterSets sets;
  // The table holds plain pointers to these locals, which must outlive it. PPS 2 leads to SPS 1
  // while SPS 0 is active; PPS 5 is not entered at all.
  sets.sps[0] = &sps;
  sets.sps[1] = &other;
  sets.pps[1] = &pps;
  sets.pps[2] = &otherPps;
  sets.active = &sps;

  struct Slice {
    std::uint8_t header;
    std::uint32_t ppsId, frameNum, idrPicId, lsb;
    std::int32_t bottom;
  };
  // The widths of 6 and 7 bits match kSps. The slice stops after the bottom delta, because the
  // boundary check has to decide from the fields up to there.
  auto make = [](const Slice& s) {
    return Rbsp(s.header, [&](BitWriter& w) {
      PutUe(w, 0);
      PutUe(w, (s.header & 0x1F) == 5 ? 7 : 5);
      PutUe(w, s.ppsId);
      PutBits(w, 6, s.frameNum);
      if ((s.header & 0x1F) == 5) PutUe(w, s.idrPicId);
      PutBits(w, 7, s.lsb);
      PutSe(w, s.bottom);
    });
  };
  const Slice first{0x41, 1, 3, 0, 6, 0};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> unit;
    int result;
    bool boundary;
  };
  auto changed = [&](auto change) {
    Slice s = first;
    change(s);
    return make(s);
  };
  // For nal_ref_idc only a change between zero and nonzero counts, so 2 to 3 stays in the picture.
  // The IDR case keeps frame_num 3, which the full slice header parse would refuse, but the
  // boundary check accepts it.
  const Case cases[] = {
      {"another slice of the same picture", make(first), kParseOk, false},
      {"frame_num changes", changed([](Slice& s) { s.frameNum = 4; }), kParseOk, true},
      {"nal_ref_idc 0 after nonzero", changed([](Slice& s) { s.header = 0x01; }), kParseOk, true},
      {"nal_ref_idc 3 after 2", changed([](Slice& s) { s.header = 0x61; }), kParseOk, false},
      {"an IDR after a non-IDR slice", changed([](Slice& s) { s.header = 0x65; }), kParseOk, true},
      {"pic_order_cnt_lsb changes", changed([](Slice& s) { s.lsb = 8; }), kParseOk, true},
      {"delta_pic_order_cnt_bottom changes", changed([](Slice& s) { s.bottom = -1; }), kParseOk, true},
      {"a sequence parameter set", {0x67, 0x80}, kParseOk, true},
      {"a picture parameter set", {0x68, 0x80}, kParseOk, true},
      {"an SEI message", {0x06, 0x80}, kParseOk, true},
      {"filler data", {0x0C, 0x80}, kParseOk, false},
      {"a missing picture parameter set", changed([](Slice& s) { s.ppsId = 5; }), kParseParamSetError, false},
      {"another sequence parameter set outside an IDR", changed([](Slice& s) { s.ppsId = 2; }), kParseParamSetError, false},
      {"a truncated slice", {0x41, 0x88}, kParseRefused, false},
  };
  for (const Case& c : cases) {
    // The state remembers the previous slice, so each case starts with a new one and feeds `first`
    // before its own unit.
    AccessUnitState st;
    bool boundary = false;
    auto n0 = Hold(make(first));
    ASSERT_EQ(CheckAccessUnitBoundary(st, n0->h, n0->r, sets, boundary), kParseOk);
    EXPECT_TRUE(boundary) << "the first slice ever starts an access unit";
    auto n = Hold(c.unit);
    ASSERT_EQ(n->headerResult, kParseOk) << c.what;
    EXPECT_EQ(CheckAccessUnitBoundary(st, n->h, n->r, sets, boundary), c.result) << c.what;
    // On an error the flag has no meaning, so it is compared only after kParseOk.
    if (c.result == kParseOk) EXPECT_EQ(boundary, c.boundary) << c.what;
  }
  // IDR pictures: a new idr_pic_id begins a new picture when the previous unit was an IDR slice.
  AccessUnitState st;
  bool boundary = false;
  // Two slices with idr_pic_id 4 and one with 5, alike in all other fields, so the id alone can
  // separate the pictures.
  auto a = Hold(make({0x65, 1, 0, 4, 0, 0}));
  auto b = Hold(make({0x65, 1, 0, 4, 0, 0}));
  auto c = Hold(make({0x65, 1, 0, 5, 0, 0}));
  ASSERT_EQ(CheckAccessUnitBoundary(st, a->h, a->r, sets, boundary), kParseOk);
  ASSERT_EQ(CheckAccessUnitBoundary(st, b->h, b->r, sets, boundary), kParseOk);
  // The flag was true after the first slice, so the call must write false itself and not just
  // leave the variable alone.
  EXPECT_FALSE(boundary);
  ASSERT_EQ(CheckAccessUnitBoundary(st, c->h, c->r, sets, boundary), kParseOk);
  EXPECT_TRUE(boundary);
}

}  // namespace header_cases
}  // namespace vexa_test
