// Streams written here from I_PCM and P_Skip macroblocks (deblocking off),
// whose decoded pictures are known without an oracle: slice groups of
// every map type, arbitrary slice order, redundant slices, ignored unit
// types, order count type 1, gaps in frame_num, memory management and
// long-term reordering; the slice-level limits; the instance's results.
#include <gtest/gtest.h>

#include "tests/vexa/h264/decoder/decode_driver.h"
#include "tests/vexa/h264/decoder/stream_builder.h"

namespace vexa_test {
namespace synthetic_cases {

using namespace vexa::h264;

constexpr std::uint32_t kW = 4, kH = 3, kSize = kW * kH;  // 64 x 48 samples

// The PCM sample `i` (0-383) of macroblock `addr` in a picture tagged `tag`.
std::uint8_t Sample(int tag, std::uint32_t addr, int i) {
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

}  // namespace synthetic_cases
}  // namespace vexa_test
