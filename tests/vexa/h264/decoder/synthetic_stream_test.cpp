// Streams written here from I_PCM and P_Skip macroblocks (deblocking off),
// whose decoded pictures are known without an oracle: slice groups of
// every map type, arbitrary slice order, redundant slices, ignored unit
// types, order count type 1, gaps in frame_num, memory management and
// long-term reordering; the slice-level limits; the instance's results.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/vexa/h264/decoder/decode_driver.h"
#include "tests/vexa/h264/decoder/stream_builder.h"
#include "vexa/h264/common/cavlc_tables.h"
#include "vexa/h264/decoder/picture_repair.h"
#include "vexa/h264/encoder/deblocking.h"

namespace vexa_test {
namespace synthetic_cases {

using namespace vexa::h264;

constexpr std::uint32_t kW = 4, kH = 3, kSize = kW * kH;  // 64 x 48 samples

// The PCM sample `i` (0-383) of macroblock `addr` in a picture tagged `tag`.
// Tags from 1000 up are flat pictures of value tag - 1000.
std::uint8_t Sample(int tag, std::uint32_t addr, int i) {
  if (tag >= 1000) return static_cast<std::uint8_t>(tag - 1000);
  return static_cast<std::uint8_t>(tag * 53 + addr * 29 + i * 7 + (i * i) / 5);
}

// Writes a macroblock's 384 samples into a 64 x 48 picture.
void Paint(Picture& p, std::uint32_t addr, const std::function<std::uint8_t(int)>& sample) {
  const int mx = static_cast<int>(addr % kW), my = static_cast<int>(addr / kW);
  for (int i = 0; i < 256; ++i) p.Y()[(16 * my + i / 16) * p.width + 16 * mx + i % 16] = sample(i);
  for (int i = 0; i < 64; ++i) {
    p.U()[(8 * my + i / 8) * (p.width / 2) + 8 * mx + i % 8] = sample(256 + i);
    p.V()[(8 * my + i / 8) * (p.width / 2) + 8 * mx + i % 8] = sample(320 + i);
  }
}

Picture Tagged(int tag) {
  Picture p(16 * kW, 16 * kH);
  for (std::uint32_t a = 0; a < kSize; ++a) Paint(p, a, [&](int i) { return Sample(tag, a, i); });
  return p;
}

// A stream under construction with one SPS and one PPS.
struct Synth {
  Sps sps = MakeSps(kW, kH);
  Pps pps;
  Synth() { pps.deblockingFilterControlPresent = 1; }

  ByteVec Headers(std::uint8_t spsType = 7) const {
    ByteVec out = Unit(spsType, 3, [&](BitWriter& w) { WriteSps(w, sps); });
    Append(out, Unit(8, 3, [&](BitWriter& w) { WritePps(w, pps); }));
    return out;
  }
  SliceHeader Header(bool intra, std::uint32_t frameNum, std::uint32_t first = 0) const {
    SliceHeader sh;
    sh.sliceType = intra ? 7 : 5;
    sh.frameNum = frameNum;
    sh.firstMbInSlice = first;
    sh.picParameterSetId = pps.picParameterSetId;
    sh.disableDeblockingFilterIdc = 1;
    sh.numRefIdxActive = pps.numRefIdxL0Active;
    return sh;
  }
  // A slice: PCM macroblocks at `pcm` (addresses in slice order, each
  // preceded in P slices by `skipsBefore` skipped macroblocks), then
  // `trailingSkips` skipped ones. `extra` writes whatever comes between
  // the header and the data (the type 20 extension goes before the header).
  ByteVec Slice(std::uint8_t type, std::uint8_t refIdc, const SliceHeader& sh, int tag,
                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pcm, std::uint32_t trailingSkips = 0,
                bool idr = false) const {
    NalHeader nal;
    nal.nalUnitType = type;
    nal.nalRefIdc = refIdc;
    nal.idr = idr || type == 5;
    return Unit(type, refIdc, [&](BitWriter& w) {
      if (type == 20) PutBits(w, 24, (1u << 23) | (nal.idr ? 1u << 22 : 0) | (1u << 15) | 0x7);
      WriteSliceHeader(w, nal, sps, pps, sh);
      for (const auto& [skips, addr] : pcm) {
        if (sh.IsP()) PutUe(w, skips);
        const std::uint32_t a = addr;
        PutPcm(w, sh.IsP(), [&](int i) { return Sample(tag, a, i); });
      }
      if (trailingSkips > 0) PutUe(w, trailingSkips);
    });
  }
  // All macroblocks of the picture as PCM, in raster order.
  ByteVec PcmPicture(std::uint8_t type, const SliceHeader& sh, int tag, bool idr = false) const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pcm;
    for (std::uint32_t a = sh.firstMbInSlice; a < kSize; ++a) pcm.emplace_back(0, a);
    return Slice(type, 3, sh, tag, pcm, 0, idr);
  }
  ByteVec SkipPicture(const SliceHeader& sh, std::uint8_t refIdc = 3) const {
    return Slice(1, refIdc, sh, 0, {}, kSize - sh.firstMbInSlice);
  }
};

DecodeRun Decode(const ByteVec& stream, int method = 1) {
  TestDecoder dec;
  DecodeRun run;
  dec.Run(stream, run, method);
  return run;
}

// ---- Slice groups -------------------------------------------------------

struct MapCase {
  const char* name;
  std::uint32_t type, groups;
  std::function<void(Pps&)> set;
  std::uint32_t changeCycle;
  std::uint32_t map[kSize];  // worked out by hand for 4 x 3 macroblocks
};

TEST(SyntheticStreamTest, SliceGroupMapsOfEveryTypeWithOneSlicePerGroup) {
  const std::vector<MapCase> cases = {
      {"interleaved", 0, 2, [](Pps& p) { p.runLength = {2, 3}; }, 0, {0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0}},
      {"dispersed", 1, 2, [](Pps&) {}, 0, {0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1}},
      {"dispersed3", 1, 3, [](Pps&) {}, 0, {0, 1, 2, 0, 1, 2, 0, 1, 0, 1, 2, 0}},
      {"foreground", 2, 2, [](Pps& p) { p.topLeft = {5}; p.bottomRight = {6}; }, 0,
       {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1}},
      {"box-out", 3, 2, [](Pps& p) { p.sliceGroupChangeRate = 1; }, 4, {1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1}},
      {"raster", 4, 2, [](Pps& p) { p.sliceGroupChangeRate = 1; }, 5, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}},
      {"raster-reversed", 4, 2, [](Pps& p) { p.sliceGroupChangeRate = 1; p.sliceGroupChangeDirection = 1; }, 5,
       {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
      {"wipe", 5, 2, [](Pps& p) { p.sliceGroupChangeRate = 1; }, 5, {0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1}},
      {"explicit", 6, 3, [](Pps& p) { p.picSizeInMapUnits = kSize; p.sliceGroupId = {2, 2, 1, 0, 0, 1, 2, 1, 0, 0, 0, 2}; },
       0, {2, 2, 1, 0, 0, 1, 2, 1, 0, 0, 0, 2}},
  };
  for (const MapCase& c : cases) {
    for (bool reversed : {false, true}) {  // arbitrary slice order too
      SCOPED_TRACE(std::string(c.name) + (reversed ? " reversed" : ""));
      Synth s;
      s.pps.numSliceGroups = c.groups;
      s.pps.sliceGroupMapType = c.type;
      c.set(s.pps);
      ByteVec stream = s.Headers();
      for (std::uint32_t k = 0; k < c.groups; ++k) {
        const std::uint32_t g = reversed ? c.groups - 1 - k : k;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pcm;
        for (std::uint32_t a = 0; a < kSize; ++a)
          if (c.map[a] == g) pcm.emplace_back(0, a);
        SliceHeader sh = s.Header(true, 0, pcm.front().second);
        sh.sliceGroupChangeCycle = c.changeCycle;
        Append(stream, s.Slice(5, 3, sh, 1, pcm));
      }
      const DecodeRun run = Decode(stream);
      ASSERT_EQ(run.frames.size(), 1u);
      EXPECT_EQ(run.concealed[0], 0u);
      EXPECT_TRUE(run.frames[0].data == Tagged(1).data);
    }
  }
}

// ---- Stream handling ----------------------------------------------------

TEST(SyntheticStreamTest, RedundantSliceAfterCompletePictureChangesNothing) {
  Synth s;
  s.pps.redundantPicCntPresent = 1;
  ByteVec stream = s.Headers();
  Append(stream, s.PcmPicture(5, s.Header(true, 0), 1));
  SliceHeader red = s.Header(true, 0);
  red.redundantPicCnt = 1;
  Append(stream, s.PcmPicture(5, red, 2));
  const DecodeRun run = Decode(stream);
  ASSERT_EQ(run.frames.size(), 1u);
  EXPECT_TRUE(run.frames[0].data == Tagged(1).data);
}

TEST(SyntheticStreamTest, IgnoredUnitsAndExtensionTypes) {
  Synth s;
  const BitsFn junk = [](BitWriter& w) { PutBits(w, 16, 0xA5C3); };
  ByteVec stream = Unit(9, 0, [](BitWriter& w) { PutBits(w, 3, 0); });  // access unit delimiter
  Append(stream, s.Headers(15));                                          // subset SPS shares the table
  Append(stream, Unit(6, 0, [](BitWriter& w) { PutBits(w, 8, 5), PutBits(w, 8, 1), PutBits(w, 8, 0x42); }));
  Append(stream, Unit(14, 3, junk));  // prefix unit
  Append(stream, s.PcmPicture(5, s.Header(true, 0), 1));
  Append(stream, Unit(12, 0, [](BitWriter& w) { PutBits(w, 16, 0xFFFF); }));  // filler
  Append(stream, Unit(9, 0, [](BitWriter& w) { PutBits(w, 3, 1); }));
  Append(stream, Unit(14, 3, junk));
  Append(stream, s.Slice(20, 3, s.Header(false, 1), 0, {}, kSize));  // a P picture as a slice extension
  Append(stream, Unit(10, 0, [](BitWriter&) {}));  // end of sequence
  const DecodeRun run = Decode(stream);
  ASSERT_EQ(run.frames.size(), 2u);
  EXPECT_TRUE(run.frames[0].data == Tagged(1).data);
  EXPECT_TRUE(run.frames[1].data == Tagged(1).data);
  EXPECT_EQ(run.concealed[1], 0u);
}

TEST(SyntheticStreamTest, SliceExtensionWithBaseModeMacroblocks) {
  // A type 20 slice with inter-layer prediction whose macroblocks all use
  // base mode without residual: each keeps the samples already at its
  // place, here the fresh picture memory (zero), and no edge is filtered.
  Synth s;
  ByteVec stream = s.Headers();
  Append(stream, s.PcmPicture(5, s.Header(true, 0), 1));
  SliceHeader sh = s.Header(false, 1);
  sh.disableDeblockingFilterIdc = 0;
  NalHeader nal;
  nal.nalUnitType = 20;
  nal.nalRefIdc = 3;
  Append(stream, Unit(20, 3, [&](BitWriter& w) {
           PutBits(w, 24, (1u << 23) | 0x7);  // inter-layer prediction on
           WriteSliceHeader(w, nal, s.sps, s.pps, sh);
           PutUe(w, 0);       // ref_layer_dq_id
           PutBits(w, 1, 0);  // constrained_intra_resampling_flag
           PutBits(w, 1, 0);  // slice_skip_flag
           PutBits(w, 1, 1);  // adaptive_base_mode_flag
           PutBits(w, 1, 1);  // adaptive_motion_prediction_flag
           PutBits(w, 1, 1);  // adaptive_residual_prediction_flag
           for (std::uint32_t a = 0; a < kSize; ++a) {
             PutUe(w, 0);       // mb_skip_run
             PutBits(w, 1, 1);  // base_mode_flag
             PutUe(w, 0);       // coded_block_pattern
           }
         }));
  TestDecoder dec;
  DecodeRun run;
  dec.Run(stream, run);
  ASSERT_EQ(run.frames.size(), 2u);
  EXPECT_EQ(run.concealed[1], 0u);
  EXPECT_TRUE(std::all_of(run.frames[1].data.begin(), run.frames[1].data.end(), [](std::uint8_t v) { return v == 0; }));
  EXPECT_EQ(dec.storage().mbs[5].mbType, kMbBaseMode);
}

TEST(SyntheticStreamTest, OrderCountTypeOne) {
  Synth s;
  s.sps.picOrderCntType = 1;
  s.sps.offsetForNonRefPic = -2;
  s.sps.offsetForRefFrame = {4};
  s.sps.numRefFramesInPicOrderCntCycle = 1;
  s.sps.numRefFrames = 2;
  ByteVec stream = s.Headers();
  Append(stream, s.PcmPicture(5, s.Header(true, 0), 1));
  SliceHeader p = s.Header(false, 1);
  p.deltaPicOrderCnt[0] = 2;
  Append(stream, s.SkipPicture(p));
  TestDecoder dec;
  DecodeRun run;
  dec.Run(stream, run);
  ASSERT_EQ(run.frames.size(), 2u);
  EXPECT_TRUE(run.frames[1].data == Tagged(1).data);
  // frame_num 1, one offset of 4 per cycle, plus the slice's delta 2.
  bool found = false;
  const PictureBuffer& b = dec.storage().buffer;
  for (std::uint32_t i = 0; i <= b.Size(); ++i)
    found = found || (b.Slot(i).status == kPictureShortTerm && b.Slot(i).frameNum == 1 && b.Slot(i).picOrderCnt == 6);
  EXPECT_TRUE(found);
}

TEST(SyntheticStreamTest, GapInFrameNumAndReferenceToNonExistingFrame) {
  Synth s;
  s.sps.gapsInFrameNumAllowed = 1;
  s.sps.numRefFrames = 3;
  ByteVec stream = s.Headers();
  Append(stream, s.PcmPicture(5, s.Header(true, 0), 1));
  // frame_num 3 after 0: frames 1 and 2 are non-existing; this picture
  // is all PCM and decodes.
  Append(stream, s.PcmPicture(1, s.Header(false, 3), 2));
  Append(stream, s.SkipPicture(s.Header(false, 4)));  // copies frame 3
  // Frame 7 after 4 leaves 5 and 6 non-existing; skipping from index 0
  // (frame 6) fails the slice, and the picture is concealed from the first
  // real reference (frame 4).
  Append(stream, s.SkipPicture(s.Header(false, 7)));
  Append(stream, s.PcmPicture(5, s.Header(true, 0), 3));
  const DecodeRun run = Decode(stream);
  ASSERT_EQ(run.frames.size(), 5u);
  EXPECT_TRUE(run.frames[1].data == Tagged(2).data);
  EXPECT_TRUE(run.frames[2].data == Tagged(2).data);
  EXPECT_EQ(run.concealed[2], 0u);
  EXPECT_EQ(run.concealed[3], kSize);
  EXPECT_TRUE(run.frames[3].data == Tagged(2).data);
}

TEST(SyntheticStreamTest, MemoryManagementOperationFiveRestartsFrameNum) {
  Synth s;
  s.sps.numRefFrames = 2;
  ByteVec stream = s.Headers();
  Append(stream, s.PcmPicture(5, s.Header(true, 0), 1));
  Append(stream, s.SkipPicture(s.Header(false, 1)));
  SliceHeader p = s.Header(false, 2);
  p.marking.adaptive = 1;
  p.marking.count = 2;
  p.marking.operations[0].operation = 5;
  p.marking.operations[1].operation = 0;
  Append(stream, s.PcmPicture(1, p, 2));
  Append(stream, s.SkipPicture(s.Header(false, 1)));  // frame_num 1 follows 0 after the reset
  TestDecoder dec;
  DecodeRun run;
  dec.Run(stream, run);
  ASSERT_EQ(run.frames.size(), 4u);
  EXPECT_TRUE(run.frames[3].data == Tagged(2).data);
  EXPECT_EQ(run.concealed[3], 0u);
  // The reset dropped the earlier references: the reset picture and the one after it remain.
  EXPECT_EQ(dec.storage().buffer.NumRefFrames(), 2u);
}

TEST(SyntheticStreamTest, LongTermReferenceReorderedToFront) {
  Synth s;
  s.sps.numRefFrames = 2;
  ByteVec stream = s.Headers();
  SliceHeader idr = s.Header(true, 0);
  idr.marking.longTermReference = 1;
  Append(stream, s.PcmPicture(5, idr, 1));
  Append(stream, s.PcmPicture(1, s.Header(false, 1), 2));
  SliceHeader p = s.Header(false, 2);
  p.reordering.flag = 1;
  p.reordering.count = 2;
  p.reordering.commands[0].modificationOfPicNumsIdc = 2;
  p.reordering.commands[0].longTermPicNum = 0;
  p.reordering.commands[1].modificationOfPicNumsIdc = 3;
  Append(stream, s.SkipPicture(p));
  Append(stream, s.SkipPicture(s.Header(false, 3)));  // no reordering: the short-term frame 2
  const DecodeRun run = Decode(stream);
  ASSERT_EQ(run.frames.size(), 4u);
  EXPECT_TRUE(run.frames[2].data == Tagged(1).data);
  EXPECT_TRUE(run.frames[3].data == Tagged(1).data);  // frame 2 was a copy of the long-term frame
  EXPECT_EQ(run.concealed[2], 0u);
}

// ---- Slice limits -------------------------------------------------------

// A P slice whose first macroblock is P_L0_16x16 with vector difference
// (0, mvdY) and no residual, the rest skipped.
ByteVec VectorSlice(const Synth& s, std::uint32_t frameNum, std::int32_t mvdY) {
  const SliceHeader sh = s.Header(false, frameNum);
  NalHeader nal;
  nal.nalUnitType = 1;
  nal.nalRefIdc = 3;
  return Unit(1, 3, [&](BitWriter& w) {
    WriteSliceHeader(w, nal, s.sps, s.pps, sh);
    PutUe(w, 0);  // mb_skip_run
    PutUe(w, 0);  // P_L0_16x16
    PutSe(w, 0);
    PutSe(w, mvdY);
    PutUe(w, 0);  // coded_block_pattern 0
    PutUe(w, kSize - 1);
  });
}

TEST(SliceLimitsTest, SkipRunEqualToRemainingMacroblocksEndsTheSlice) {
  Synth s;
  ByteVec stream = s.Headers();
  Append(stream, s.PcmPicture(5, s.Header(true, 0), 1));
  Append(stream, s.Slice(1, 3, s.Header(false, 1), 2, {{0, 0}}, kSize - 1));
  Append(stream, s.Slice(1, 3, s.Header(false, 2), 3, {{0, 0}}, kSize));  // one too many: fails
  Append(stream, s.SkipPicture(s.Header(false, 3)));
  const DecodeRun run = Decode(stream);
  ASSERT_EQ(run.frames.size(), 4u);
  Picture want = Tagged(1);
  Paint(want, 0, [](int i) { return Sample(2, 0, i); });
  EXPECT_TRUE(run.frames[1].data == want.data);
  EXPECT_EQ(run.concealed[1], 0u);
  EXPECT_EQ(run.concealed[2], kSize);
  EXPECT_TRUE(run.frames[2].data == want.data);
}

TEST(SliceLimitsTest, VerticalVectorRange) {
  for (const std::int32_t mvd : {-2048, -2049, 2047, 2048}) {
    SCOPED_TRACE(mvd);
    Synth s;
    ByteVec stream = s.Headers();
    Append(stream, s.PcmPicture(5, s.Header(true, 0), 1));
    Append(stream, VectorSlice(s, 1, mvd));
    Append(stream, s.SkipPicture(s.Header(false, 2)));
    const DecodeRun run = Decode(stream);
    ASSERT_EQ(run.frames.size(), 3u);
    const Picture ref = Tagged(1);
    Picture want = ref;
    const bool valid = mvd >= -2048 && mvd <= 2047;
    if (valid) {  // every read is clamped to the top or bottom row
      const int row = mvd < 0 ? 0 : 16 * kH - 1, crow = mvd < 0 ? 0 : 8 * kH - 1;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) want.Y()[y * want.width + x] = ref.Y()[row * ref.width + x];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          want.U()[y * want.width / 2 + x] = ref.U()[crow * ref.width / 2 + x];
          want.V()[y * want.width / 2 + x] = ref.V()[crow * ref.width / 2 + x];
        }
    }
    EXPECT_EQ(run.concealed[1], valid ? 0u : kSize);
    // A failed picture is a copy of the reference, not deblocked.
    EXPECT_TRUE(run.frames[1].data == want.data);
  }
}

TEST(SliceLimitsTest, QuantiserDeltaWrapsAround) {
  struct Case {
    int initQp, delta, want;
  };
  for (const Case c : {Case{51, 25, 24}, Case{0, -26, 26}, Case{30, -5, 25}}) {
    Synth s;
    s.pps.picInitQp = c.initQp;
    const SliceHeader sh = s.Header(true, 0);
    NalHeader nal;
    nal.nalUnitType = 5;
    nal.nalRefIdc = 3;
    nal.idr = 1;
    ByteVec stream = s.Headers();
    Append(stream, Unit(5, 3, [&](BitWriter& w) {
             WriteSliceHeader(w, nal, s.sps, s.pps, sh);
             PutUe(w, 3);  // I_16x16, DC prediction, no coded blocks
             PutUe(w, 0);  // chroma DC
             PutSe(w, c.delta);
             PutBits(w, 1, 1);  // no luma DC coefficients
             for (std::uint32_t a = 1; a < kSize; ++a) PutPcm(w, false, [&](int i) { return Sample(1, a, i); });
           }));
    TestDecoder dec;
    DecodeRun run;
    dec.Run(stream, run);
    ASSERT_EQ(run.frames.size(), 1u) << ::testing::PrintToString(run.results);
    EXPECT_EQ(dec.storage().mbs[0].qpY, c.want) << c.initQp << " " << c.delta;
    EXPECT_EQ(run.frames[0].Y()[0], 128);
  }
}

// ---- Instance results ---------------------------------------------------

std::vector<int> Results(TestDecoder& dec, const ByteVec& bytes) {
  DecodeRun run;
  dec.Run(bytes, run);
  return run.results;
}

TEST(DecoderInstanceTest, ResultsOfHeadersAndPictures) {
  Synth s;
  ByteVec first = s.Headers();
  Append(first, s.PcmPicture(5, s.Header(true, 0), 1));
  TestDecoder dec;
  EXPECT_EQ(Results(dec, first), (std::vector<int>{kStreamHeadersReady, kStreamPictureDone}));
  // The same again: the identical SPS changes nothing.
  EXPECT_EQ(Results(dec, first), (std::vector<int>{kStreamPictureDone}));
  ByteVec two = s.SkipPicture(s.Header(false, 1));
  Append(two, s.SkipPicture(s.Header(false, 2)));
  EXPECT_EQ(Results(dec, two), (std::vector<int>{kStreamPictureMore, kStreamPictureDone}));
}

TEST(DecoderInstanceTest, PictureInSeveralSlices) {
  Synth s;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> top, bottom;
  for (std::uint32_t a = 0; a < kSize; ++a) (a < 6 ? top : bottom).emplace_back(0, a);
  ByteVec a = s.Headers();
  Append(a, s.Slice(5, 3, s.Header(true, 0, 0), 1, top));
  TestDecoder dec;
  DecodeRun run;
  dec.Run(a, run);
  EXPECT_EQ(run.results, (std::vector<int>{kStreamHeadersReady, kStreamConsumed}));
  dec.Run(s.Slice(5, 3, s.Header(true, 0, 6), 1, bottom), run);
  EXPECT_EQ(run.results.back(), kStreamPictureDone);
  ASSERT_EQ(run.frames.size(), 1u);
  EXPECT_TRUE(run.frames[0].data == Tagged(1).data);
  // Only the top half, then the next picture's first slice: the picture is
  // finished (concealed), and the slice is decoded on the next call.
  ByteVec b = s.Slice(1, 3, s.Header(false, 1, 0), 2, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}});
  Append(b, s.SkipPicture(s.Header(false, 2)));
  DecodeRun second;
  dec.Run(b, second);
  EXPECT_EQ(second.results, (std::vector<int>{kStreamPictureMore, kStreamPictureDone}));
  ASSERT_EQ(second.frames.size(), 2u);
  EXPECT_EQ(second.concealed[0], 6u);
}

TEST(DecoderInstanceTest, MissingParameterSets) {
  Synth s;
  const ByteVec slice = s.PcmPicture(5, s.Header(true, 0), 1);
  TestDecoder alone;
  EXPECT_EQ(Results(alone, slice), (std::vector<int>{kStreamParamSetError}));
  // With a usable pair stored, a slice naming a missing PPS is only an error.
  Synth other;
  other.pps.picParameterSetId = 5;
  ByteVec stream = s.Headers();
  Append(stream, other.PcmPicture(5, other.Header(true, 0), 1));
  TestDecoder dec;
  EXPECT_EQ(Results(dec, stream), (std::vector<int>{kStreamConsumed}));
  // A slice of a missing PPS with bytes after it: decoding goes on.
  ByteVec more = other.PcmPicture(5, other.Header(true, 0), 1);
  Append(more, s.Headers());
  Append(more, s.PcmPicture(5, s.Header(true, 0), 2));
  TestDecoder third;
  DecodeRun run;
  third.Run(more, run);
  EXPECT_EQ(run.results, (std::vector<int>{kStreamHeadersReady, kStreamPictureDone}));
}

TEST(DecoderInstanceTest, ChangedSpsFailsSlicesUntilIdr) {
  Synth s;
  ByteVec stream = s.Headers();
  Append(stream, s.PcmPicture(5, s.Header(true, 0), 1));
  Append(stream, s.SkipPicture(s.Header(false, 1)));
  Synth changed;
  changed.sps.numRefFrames = 2;
  Append(stream, changed.Headers());
  Append(stream, s.SkipPicture(s.Header(false, 2)));
  Append(stream, s.SkipPicture(s.Header(false, 3)));
  SliceHeader idr = s.Header(true, 0);
  idr.idrPicId = 1;
  Append(stream, s.PcmPicture(5, idr, 2));
  Append(stream, s.SkipPicture(s.Header(false, 1)));
  TestDecoder dec;
  DecodeRun run;
  dec.Run(stream, run);
  ASSERT_EQ(run.frames.size(), 4u);
  EXPECT_TRUE(run.frames[2].data == Tagged(2).data);
  EXPECT_TRUE(run.frames[3].data == Tagged(2).data);
  EXPECT_EQ(std::count(run.results.begin(), run.results.end(), kStreamHeadersReady), 2);
  EXPECT_EQ(dec.storage().buffer.MaxRefFrames(), 2u);
}

TEST(DecoderInstanceTest, ArgumentsAndStreamInfo) {
  TestDecoder dec;
  StreamInfo info;
  EXPECT_EQ(GetStreamInfo(dec.get(), &info), kStreamNoInfo);
  EXPECT_EQ(GetStreamInfo(dec.get(), nullptr), -1);
  std::uint8_t byte = 0;
  std::uint8_t* next = nullptr;
  StreamInput in;
  EXPECT_EQ(DecodeStream(dec.get(), &in, &next), kStreamBadArgument);
  in.stream = &byte;
  in.length = 1;
  EXPECT_EQ(DecodeStream(nullptr, &in, &next), kStreamNotReady);
  EXPECT_EQ(DecodeStream(dec.get(), &in, nullptr), kStreamBadArgument);
  EXPECT_EQ(CreateDecoderInstance(nullptr, nullptr, 0), -1);
  Synth s;
  s.sps.frameCropping = 1;
  s.sps.cropRight = 2;
  s.sps.cropBottom = 1;
  ByteVec headers = s.Headers();
  Results(dec, headers);
  EXPECT_EQ(GetStreamInfo(dec.get(), &info), kStreamNoInfo);  // stored, not yet active
  Append(headers, s.PcmPicture(5, s.Header(true, 0), 1));
  Results(dec, headers);
  ASSERT_EQ(GetStreamInfo(dec.get(), &info), 0);
  EXPECT_EQ(info.width, 64u);
  EXPECT_EQ(info.height, 48u);
  EXPECT_EQ(info.cropWidth, 60u);
  EXPECT_EQ(info.cropHeight, 46u);
  EXPECT_EQ(info.sarWidth, 1u);
  EXPECT_EQ(info.matrixCoefficients, 2u);
}

// ---- Concealment --------------------------------------------------------

TEST(ConcealmentTest, LostFirstIdrIsGrey) {
  Synth s;
  ByteVec stream = s.Headers();
  NalHeader nal;
  nal.nalUnitType = 5;
  nal.nalRefIdc = 3;
  nal.idr = 1;
  Append(stream, Unit(5, 3, [&](BitWriter& w) {
           WriteSliceHeader(w, nal, s.sps, s.pps, s.Header(true, 0));
           PutUe(w, 25);  // I_PCM cut short
           PutBits(w, 16, 0x1234);
         }));
  SliceHeader next = s.Header(true, 0);
  next.idrPicId = 1;
  Append(stream, s.PcmPicture(5, next, 1));
  const DecodeRun run = Decode(stream);
  ASSERT_EQ(run.frames.size(), 2u) << ::testing::PrintToString(run.results);
  EXPECT_EQ(run.concealed[0], kSize);
  EXPECT_TRUE(std::all_of(run.frames[0].data.begin(), run.frames[0].data.end(), [](std::uint8_t v) { return v == 128; }));
  EXPECT_TRUE(run.frames[1].data == Tagged(1).data);
}

TEST(ConcealmentTest, MissingBottomOfIntraPicture) {
  // Reference flat 100, the next (I) picture's top half flat 60; its bottom
  // half is lost. Method 1 copies the reference, method 0 estimates from
  // the decoded neighbours. Macroblocks 10 and 11 lie away from every
  // decoded edge, so the filter leaves them as concealed.
  for (int method : {1, 0}) {
    Synth s;
    ByteVec stream = s.Headers();
    Append(stream, s.PcmPicture(5, s.Header(true, 0), 1100));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> top;
    for (std::uint32_t a = 0; a < 6; ++a) top.emplace_back(0, a);
    Append(stream, s.Slice(1, 3, s.Header(true, 1), 1060, top));
    Append(stream, s.SkipPicture(s.Header(false, 2)));
    const DecodeRun run = Decode(stream, method);
    ASSERT_EQ(run.frames.size(), 3u);
    EXPECT_EQ(run.concealed[1], 6u);
    const Picture& p = run.frames[1];
    for (int y = 32; y < 48; ++y)
      for (int x = 32; x < 64; ++x) EXPECT_EQ(p.Y()[y * 64 + x], method == 1 ? 100 : 60) << x << "," << y;
  }
}

// A picture of 3 x 3 macroblocks with known samples around the centre one.
struct ConcealFixture {
  std::vector<std::uint8_t> pic = std::vector<std::uint8_t>(9 * 384 + 64);
  std::vector<MacroblockRecord> mbs = std::vector<MacroblockRecord>(9);
  std::uint32_t map[9] = {};
  SliceContext ctx;
  ConcealFixture() {
    for (std::size_t i = 0; i < 9 * 384; ++i) pic[i] = static_cast<std::uint8_t>((i * 37 + (i / 48) * 11) % 251);
    LinkNeighbours(mbs.data(), 3, 3);
    for (auto& m : mbs) m.decoded = 1;
    mbs[4].decoded = 0;
    ctx.mbs = mbs.data();
    ctx.picture = pic.data();
    ctx.sliceGroupMap = map;
    ctx.widthInMbs = ctx.heightInMbs = 3;
    ctx.picSizeInMbs = 9;
  }
  std::uint8_t& Y(int x, int y) { return pic[static_cast<std::size_t>(y) * 48 + x]; }
};

TEST(ConcealmentTest, IsolatedMacroblockFromItsFourNeighbours) {
  ConcealFixture f;
  // Luma edges around the centre macroblock (samples 16..31).
  int sum = 0, hSum = 0, vSum = 0;
  for (int i = 0; i < 16; ++i) {
    const int a = f.Y(16 + i, 15), b = f.Y(16 + i, 32), l = f.Y(15, 16 + i), r = f.Y(32, 16 + i);
    sum += a + b + l + r;
    hSum += (i < 8 ? 1 : -1) * (a + b);
    vSum += (i < 8 ? 1 : -1) * (l + r);
  }
  const int dc = sum >> 6, h = hSum >> 5, v = vSum >> 5;
  const int hs[4] = {h, h >> 1, -(h >> 1), -h}, vs[4] = {v, v >> 1, -(v >> 1), -v};
  ConcealPicture(f.ctx, 2, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(f.Y(16 + x, 16 + y), std::clamp(dc + hs[x / 4] + vs[y / 4], 0, 255)) << x << "," << y;
  EXPECT_EQ(f.mbs[4].mbType, kMbINxN);
  EXPECT_EQ(f.mbs[4].qpY, 40);
  EXPECT_EQ(f.mbs[4].decoded, 1u);
}

TEST(ConcealmentTest, ConcealedEdgesFilteredAsIntraAtQp40) {
  // Two macroblocks side by side: a decoded inter one at QP 20 (no
  // coefficients, zero vectors: nothing to filter inside it) and a
  // concealed one. The concealed one's left edge takes bS 4 at QP (20 +
  // 40 + 1) / 2, its inner edges bS 3 at QP 40.
  std::vector<MacroblockRecord> mbs(2);
  LinkNeighbours(mbs.data(), 2, 1);
  std::uint8_t ref = 0;
  for (auto& m : mbs) {
    m.mbType = kMbP16x16;
    m.qpY = 20;
    for (auto& p : m.refPic) p = &ref;
  }
  mbs[1].mbType = kMbINxN;
  mbs[1].qpY = 40;
  std::vector<std::uint8_t> pic(2 * 384), want;
  for (std::size_t i = 0; i < pic.size(); ++i) pic[i] = static_cast<std::uint8_t>(100 + (i * 7) % 23 + ((i % 32) >= 16 ? 20 : 0));
  want = pic;
  const KernelTable& k = DecoderKernels();
  auto edge = [&](std::uint8_t* at, int stride, bool vertical, bool luma, int qp, int bS) {
    const std::uint8_t s[4] = {std::uint8_t(bS), std::uint8_t(bS), std::uint8_t(bS), std::uint8_t(bS)};
    const std::uint8_t t = bS < 4 ? kDeblockTc0[qp][bS - 1] : 0;
    const std::uint8_t tc[4] = {t, t, t, t};
    auto fn = luma ? (vertical ? k.lumaVerticalEdge : k.lumaHorizontalEdge)
                   : (vertical ? k.chromaVerticalEdge : k.chromaHorizontalEdge);
    fn(at, stride, kDeblockAlpha[qp], kDeblockBeta[qp], s, tc);
  };
  std::uint8_t* y = want.data() + 16;
  for (int e = 0; e < 4; ++e) edge(y + 4 * e, 32, true, true, e == 0 ? 30 : 40, e == 0 ? 4 : 3);
  for (int e = 1; e < 4; ++e) edge(y + 4 * e * 32, 32, false, true, 40, 3);
  for (int c = 0; c < 2; ++c) {
    std::uint8_t* at = want.data() + 512 + 128 * c + 8;
    const int qpc = kChromaQp[40], qpcAv = (kChromaQp[20] + kChromaQp[40] + 1) >> 1;
    edge(at, 16, true, false, qpcAv, 4);
    edge(at + 4, 16, true, false, qpc, 3);
    edge(at + 4 * 16, 16, false, false, qpc, 3);
  }
  DeblockPicture(mbs.data(), 2, 1, pic.data());
  EXPECT_TRUE(pic == want);
}

}  // namespace synthetic_cases
}  // namespace vexa_test
