// The encoder core: memory queries, frame types and references, frame
// skipping, and the inter decision, on small pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/vexa/h264/encoder/core_fixture.h"
#include "tests/vexa/h264/tools/oracles.h"
#include "tests/vexa/h264/tools/y4m.h"
#include "tests/vexa/h264/tools/tool_run.h"
#include "vexa/h264/encoder/macroblock_flow.h"
#include "vexa/h264/encoder/motion_search.h"

namespace vexa_test {
namespace {

// A textured picture: diagonal ramps with a pattern that moves by (dx, dy) per frame.
Picture Pattern(int w, int h, int frame, int dx = 3, int dy = 1) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int u = x - dx * frame, v = y - dy * frame;
      p.Y()[y * w + x] = static_cast<std::uint8_t>(((u * 7) ^ (v * 5)) + ((u / 9 + v / 7) % 2) * 60);
    }
  }
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      p.U()[y * (w / 2) + x] = static_cast<std::uint8_t>(128 + ((x - frame) % 17) * 3);
      p.V()[y * (w / 2) + x] = static_cast<std::uint8_t>(100 + ((y + x) % 23) * 2);
    }
  }
  return p;
}

TEST(EncoderCoreMemory, QueryRefusals) {
  struct Case {
    const char* name;
    void (*change)(EncoderConfig&);
    int expected;
  };
  const Case cases[] = {
      {"valid", [](EncoderConfig&) {}, 0},
      {"negative period", [](EncoderConfig& c) { c.intraPeriod = -1; }, 2},
      {"negative rate", [](EncoderConfig& c) { c.bitrate32 = -5; }, 2},
      {"zero width", [](EncoderConfig& c) { c.width = 0; }, 2},
      {"flag above 1", [](EncoderConfig& c) { c.denoise = 2; }, 2},
      {"nine slots", [](EncoderConfig& c) { c.longTermRefs = 9; }, 2},
      {"odd width", [](EncoderConfig& c) { c.width = 175; }, 5},
      {"not a multiple of 16", [](EncoderConfig& c) { c.width = 168; }, 4},
      {"cropped", [](EncoderConfig& c) { c.width = 168; c.cropping = 1; }, 0},
  };
  for (const Case& c : cases) {
    EncoderConfig config = CoreFixture::Config(176, 144);
    c.change(config);
    std::size_t a = 0, b = 0;
    EXPECT_EQ(QueryMemory(&config, &a, &b), c.expected) << c.name;
  }
  EncoderConfig config = CoreFixture::Config(176, 144);
  std::size_t a = 0;
  EXPECT_EQ(QueryMemory(&config, &a, nullptr), 1);
  EXPECT_EQ(QueryMemory(nullptr, &a, &a), 1);
}

TEST(EncoderCoreFrames, RefusedFrames) {
  CoreFixture core(CoreFixture::Config(176, 144));
  ASSERT_EQ(core.InitResult(), 0);
  Picture p = Pattern(176, 144, 0);
  EXPECT_EQ(core.Encode(p, 0, 0), 3) << "a P frame before any IDR";
  ASSERT_EQ(core.Encode(p, -1, 1), 0);
  Picture q = Pattern(176, 144, 1);
  EXPECT_EQ(core.Encode(q, 3, 0), 3) << "slot 3 of two";
  EXPECT_EQ(core.Encode(q, 1, 3), 3) << "update slot 3 of two";
  EXPECT_EQ(core.state().lastStoredSlot, 1) << "a refused frame changes no reference";
  EXPECT_EQ(core.Encode(q, 0, 0), 0);
}

TEST(EncoderCoreFrames, UnalignedChromaStride) {
  // 168 wide: U and V strides of 84 are not multiples of 8.
  for (int denoise : {0, 1}) {
    CoreFixture core(CoreFixture::Config(168, 120, 2, denoise));
    ASSERT_EQ(core.InitResult(), 0);
    Picture p = Pattern(168, 120, 0);
    EXPECT_EQ(core.Encode(p, -1, 1), denoise ? 0 : 9) << "denoise " << denoise;
  }
  // Without cropping the stride rule holds with denoise too.
  CoreFixture core(CoreFixture::Config(176, 144, 2, 1));
  std::vector<std::uint8_t> buffer(176 * 144 * 2);
  FrameControl control;
  control.refIndex = -1;
  control.updateSlot = 1;
  EXPECT_EQ(core.EncodeDescriptor(control, PictureDescriptor{buffer.data() + 1, buffer.data(), buffer.data(), 176, 88, 88}, 1), 6);
  EXPECT_EQ(core.EncodeDescriptor(control, PictureDescriptor{buffer.data(), buffer.data(), buffer.data(), 172, 88, 88}, 1), 7);
  EXPECT_EQ(core.EncodeDescriptor(control, PictureDescriptor{buffer.data(), buffer.data() + 4, buffer.data(), 176, 88, 88}, 1), 8);
  EXPECT_EQ(core.EncodeDescriptor(control, PictureDescriptor{buffer.data(), buffer.data(), buffer.data(), 176, 84, 88}, 1), 9);
}

TEST(EncoderCoreFrames, PicInitQp) {
  struct Case {
    int minQp, maxQp, expected;
  };
  for (const Case& c : {Case{16, 36, 30}, Case{16, 24, 24}, Case{32, 28, 32}}) {
    CoreFixture core(CoreFixture::Config(176, 144));
    Picture p = Pattern(176, 144, 0);
    ASSERT_EQ(core.Encode(p, -1, 1, c.minQp, c.maxQp), 0);
    EXPECT_EQ(core.state().picInitQp, c.expected) << c.minQp << ".." << c.maxQp;
  }
}

TEST(EncoderCoreFrames, IdrPicIdAlternatesAndTheIdrIsInSlot1) {
  CoreFixture core(CoreFixture::Config(176, 144));
  Picture p = Pattern(176, 144, 0);
  ASSERT_EQ(core.Encode(p, -1, 1), 0);
  EXPECT_EQ(core.state().idrPicId, 1);
  EXPECT_EQ(core.state().lastStoredSlot, 1);
  EXPECT_TRUE(core.Stored(core.state().slots[0]).data == core.Recon().data);
  Picture q = Pattern(176, 144, 1);
  ASSERT_EQ(core.Encode(q, -1, 1), 0);
  EXPECT_EQ(core.state().idrPicId, 0);

  VEXA_REQUIRE_PROGRAM("ffmpeg");
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "idr.264", core.Stream()));
  std::vector<TraceUnit> units;
  std::string error;
  ASSERT_TRUE(TraceHeaders(dir / "idr.264", units, error)) << error;
  std::vector<std::int64_t> ids;
  for (const TraceUnit& u : units) {
    if (u.Has("idr_pic_id")) ids.push_back(*u.Get("idr_pic_id"));
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 0}));
}

TEST(EncoderCoreFrames, SkippedFrameIsHeaderAndRun) {
  CoreFixture core(CoreFixture::Config(176, 144, 2, 0, 300000 / 32));
  Picture p = Pattern(176, 144, 0);
  ASSERT_EQ(core.Encode(p, -1, 1), 0);
  // After the IDR the previous picture is slot 1, which is never skipped
  // against; a short-term picture first.
  Picture q = Pattern(176, 144, 1);
  ASSERT_EQ(core.Encode(q, 0, 0), 0);
  const Picture previous = core.Recon();
  // A buffer far over a second's bits.
  core.state().rate.bufferBits = 8 * 300000;
  Picture r = Pattern(176, 144, 2);
  ASSERT_EQ(core.Encode(r, 0, 0), 0);
  EXPECT_LE(core.Output().size(), 16u);
  EXPECT_TRUE(core.Recon().data == previous.data);

  VEXA_REQUIRE_PROGRAM("ffmpeg");
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "skip.264", core.Stream()));
  const Decoded decoded = FfmpegDecode(dir / "skip.264", 176, 144);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  ASSERT_EQ(decoded.frames.size(), 3u);
  EXPECT_TRUE(decoded.frames[2].data == previous.data);
}

// A cropped size with the denoiser: the reconstruction lives in the core's
// own buffer and goes to the reference by swapping; the decoders must agree.
TEST(EncoderCoreFrames, CroppedDenoisedStream) {
  VEXA_REQUIRE_PROGRAM("ffmpeg");
  TempDir dir;
  std::string error;
  Video video;
  ASSERT_TRUE(MakeLavfiVideo(LavfiSource::kMandelbrot, 168, 120, 12, dir.path(), video, error)) << error;
  CoreFixture core(CoreFixture::Config(168, 120, 2, 1, 400000 / 32));
  std::vector<Picture> recons;
  // IDR, previous frames, a refresh of slot 2 and a frame from slot 1 without update.
  const int refs[12] = {-1, 0, 0, 1, 0, 0, 2, 0, 0, 1, 0, 0};
  const int updates[12] = {1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int n = 0; n < 12; ++n) {
    ASSERT_EQ(core.Encode(video.frames[static_cast<std::size_t>(n)], refs[n], updates[n], 16, 36, 0, 3000), 0) << n;
    recons.push_back(core.Recon());
    EXPECT_GT(Psnr(recons.back(), video.frames[static_cast<std::size_t>(n)]), 24.0) << n;
  }
  ASSERT_TRUE(WriteFile(dir / "out.264", core.Stream()));
  const Decoded decoded = FfmpegDecode(dir / "out.264", 168, 120);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  ASSERT_EQ(decoded.frames.size(), recons.size());
  for (std::size_t n = 0; n < recons.size(); ++n) EXPECT_TRUE(decoded.frames[n].data == recons[n].data) << n;
}

// The inter decision on one macroblock of a P frame whose reference is the
// coded IDR picture.
class InterDecision : public ::testing::Test {
 protected:
  void SetUp() override {
    Picture p = Pattern(176, 144, 0);
    ASSERT_EQ(core_.Encode(p, -1, 1, 30, 30), 0);
    source_ = Pattern(176, 144, 2);
    EncoderState& s = core_.state();
    std::swap(s.ref, s.slots[0]);  // predict from slot 1, as a P frame would
    s.source = Planes{source_.Y(), source_.U(), source_.V(), 176, 88, 88};
    s.sliceIntra = false;
    s.control.speedLevel = 0;
    ResetSliceContext(s);
  }
  void TearDown() override {
    EncoderState& s = core_.state();
    std::swap(s.ref, s.slots[0]);
  }
  // Decides macroblock (x, y) with the given neighbour vectors (kNoVector: none).
  void Decide(int x, int y, std::uint32_t left = kNoVector, std::uint32_t top = kNoVector,
              std::uint32_t topRight = kNoVector) {
    EncoderState& s = core_.state();
    s.mbX = x;
    s.mbY = y;
    s.mbIndex = y * s.mbWidth + x;
    s.mb.availability = MacroblockAvailability(0, s.mbIndex, x, s.mbWidth);
    for (auto& v : s.left.mv) v = left;
    for (auto& v : s.columns[x].mv) v = top;
    if (x + 1 < s.mbWidth) {
      for (auto& v : s.columns[x + 1].mv) v = topRight;
    }
    s.cornerMv = kNoVector;
    LoadSourceMacroblock(s);
    DecideInter(s);
  }
  std::vector<MotionVector> Tried() {
    const MotionState& m = core_.state().motion;
    return {m.tried, m.tried + m.triedCount};
  }
  CoreFixture core_{CoreFixture::Config(176, 144)};
  Picture source_;
};

bool Contains(const std::vector<MotionVector>& list, MotionVector v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

TEST_F(InterDecision, EdgeCandidates) {
  struct Case {
    int x, y;
    bool right8, down8;
  };
  for (const Case& c : {Case{3, 0, false, true}, Case{0, 3, true, false}, Case{0, 0, true, true}, Case{3, 3, false, false}}) {
    Decide(c.x, c.y);
    EXPECT_EQ(Contains(Tried(), {32, 0}), c.right8) << c.x << "," << c.y;
    EXPECT_EQ(Contains(Tried(), {0, 32}), c.down8) << c.x << "," << c.y;
  }
}

TEST_F(InterDecision, OutOfLimitPredictorNeverEvaluated) {
  // Every neighbour points 100 pixels left: the predictor and the P_Skip
  // vector lie past the search limits of macroblock (1, 1).
  const std::uint32_t far = PackMv({-400, 0});
  const std::int64_t searchesBefore = core_.state().motion.searchCount;
  Decide(1, 1, far, far, far);
  EXPECT_FALSE(Contains(Tried(), {-400, 0}));
  EXPECT_TRUE(Contains(Tried(), {0, 0}));
  EXPECT_GT(core_.state().motion.searchCount, searchesBefore);
  for (const std::uint32_t v : core_.state().mb.mv) EXPECT_GE(16 * 4 + UnpackMv(v).x, -56);
}

TEST_F(InterDecision, EqualRoundedCandidatesOnce) {
  const MotionState& m = core_.state().motion;
  const std::int64_t before = m.candidateCount;
  Decide(4, 4, PackMv({5, 3}), PackMv({4, 4}), PackMv({6, 2}));
  const std::vector<MotionVector> tried = Tried();
  EXPECT_EQ(std::count(tried.begin(), tried.end(), MotionVector{4, 4}), 1);
  EXPECT_TRUE(Contains(tried, {4, 0}));
  for (std::size_t i = 0; i < tried.size(); ++i) {
    for (std::size_t j = i + 1; j < tried.size(); ++j) EXPECT_FALSE(tried[i] == tried[j]);
  }
  EXPECT_EQ(m.candidateCount - before, static_cast<std::int64_t>(tried.size()));
}

TEST_F(InterDecision, ASkipPredictionThatLeavesNothingToCodeIsTakenWithoutSearch) {
  // Macroblock (2, 2) of the source made the reference plus a small offset
  // everywhere: too far for the quadrant test, yet every 4x4 block's SAD is
  // within its drop threshold, so no vector could make it cheaper than a
  // P_Skip. The same with one block struck far off must be searched.
  EncoderState& s = core_.state();
  const Picture ref = core_.Stored(s.ref);
  const QuantRecord& rec = s.quantLuma;
  const int limit = std::min(rec.t1[0], std::min(rec.t1[1] / 2, rec.t1[2] / 4));
  const int offset = limit / 16;
  ASSERT_GE(64 * offset, SkipThreshold(s.rate.currentQp)) << "the quadrant test would take it";
  for (const bool struck : {false, true}) {
    source_ = ref;
    for (int y = 32; y < 48; ++y) {
      for (int x = 32; x < 48; ++x) {
        std::uint8_t& v = source_.Y()[y * 176 + x];
        v = static_cast<std::uint8_t>(v < 128 ? v + offset : v - offset);
        if (struck && y < 36 && x < 36) v = static_cast<std::uint8_t>(255 - v);
      }
    }
    const MotionState& m = s.motion;
    const std::int64_t searches = m.searchCount, candidates = m.candidateCount;
    const std::uint32_t zero = PackMv({0, 0});
    Decide(2, 2, zero, zero, zero);
    if (struck) {
      EXPECT_GT(m.searchCount, searches);
    } else {
      EXPECT_EQ(s.mb.type, kPSkip);
      EXPECT_EQ(m.searchCount, searches);
      EXPECT_EQ(m.candidateCount, candidates);
      EXPECT_EQ(0, std::memcmp(s.mb.pred, ref.Y() + 32 * 176 + 32, 16)) << "the P_Skip prediction is the reference";
    }
  }
}

TEST_F(InterDecision, PredictorAndPartitionRules) {
  EncoderState& s = core_.state();
  s.mbX = 2;
  s.mbY = 2;
  s.mbIndex = 2 * s.mbWidth + 2;
  s.mb.availability = MacroblockAvailability(0, s.mbIndex, 2, s.mbWidth);
  for (auto& v : s.left.mv) v = PackMv({8, 0});
  for (auto& v : s.columns[2].mv) v = PackMv({0, 12});
  for (auto& v : s.columns[3].mv) v = PackMv({-4, 4});
  s.motion.decided = 0;
  // Median of (8, 0), (0, 12), (-4, 4).
  EXPECT_EQ(PredictMv(s, 0, 0, 4, 4), (MotionVector{0, 4}));
  // 16x8: the top half takes B, the bottom half A.
  EXPECT_EQ(PredictMv(s, 0, 0, 4, 2), (MotionVector{0, 12}));
  EXPECT_EQ(PredictMv(s, 0, 2, 4, 2), (MotionVector{8, 0}));
  // 8x16: the left half takes A, the right half C.
  EXPECT_EQ(PredictMv(s, 0, 0, 2, 4), (MotionVector{8, 0}));
  EXPECT_EQ(PredictMv(s, 2, 0, 2, 4), (MotionVector{-4, 4}));
  // An intra top-right neighbour is not replaced by the top-left one.
  for (auto& v : s.columns[3].mv) v = kNoVector;
  s.cornerMv = PackMv({40, 40});
  EXPECT_EQ(PredictMv(s, 0, 0, 4, 4), (MotionVector{0, 0}));
  // Top row: only the left neighbour exists, and it is taken.
  s.mbY = 0;
  s.mbIndex = 2;
  s.mb.availability = MacroblockAvailability(0, s.mbIndex, 2, s.mbWidth);
  EXPECT_EQ(PredictMv(s, 0, 0, 4, 4), (MotionVector{8, 0}));
}

TEST(InterDecisionFrames, StaticSceneIsAllSkippedWithoutSearch) {
  CoreFixture core(CoreFixture::Config(176, 144));
  Picture p = Pattern(176, 144, 0);
  ASSERT_EQ(core.Encode(p, -1, 1, 30, 30), 0);
  // The picture now holds the reconstruction: the same scene again.
  const MotionState& m = core.state().motion;
  const std::int64_t candidates = m.candidateCount, searches = m.searchCount;
  const std::int64_t skipped = m.codedTypes[kPSkip + 1];
  ASSERT_EQ(core.Encode(p, 0, 0, 30, 30), 0);
  EXPECT_EQ(m.candidateCount, candidates);
  EXPECT_EQ(m.searchCount, searches);
  EXPECT_EQ(m.codedTypes[kPSkip + 1] - skipped, 99);
  EXPECT_LE(core.Output().size(), 16u);
}

TEST(InterDecisionFrames, PartitionsBySpeedAndVerticalReach) {
  // Content moving 80 pixels down per frame: further than the search may reach.
  std::int64_t split[2] = {};
  for (int speed : {0, 1}) {
    CoreFixture core(CoreFixture::Config(176, 144));
    Picture first = Pattern(176, 144, 0, 5, 2);
    ASSERT_EQ(core.Encode(first, -1, 1, 26, 26, speed), 0);
    for (int n = 1; n < 4; ++n) {
      Picture p = Pattern(176, 144, n, 5, n == 2 ? 80 : 2);
      ASSERT_EQ(core.Encode(p, 0, 0, 26, 26, speed), 0);
    }
    const MotionState& m = core.state().motion;
    split[speed] = m.codedTypes[kP16x8 + 1] + m.codedTypes[kP8x16 + 1] + m.codedTypes[kP8x8 + 1];
    EXPECT_GT(m.codedTypes[kP16x16 + 1], 0);
    EXPECT_LE(m.maxAbsMvY, 4 * 63 + 2);
  }
  EXPECT_GT(split[0], 0) << "speed 0 splits some macroblocks";
  EXPECT_EQ(split[1], 0) << "speed 1 codes only 16x16";
}

TEST(InterDecisionFrames, GlobalTrackers) {
  MotionState m;
  UpdateGlobalMotion(m, {64, 0});
  // |m|^2 >= |g1|^2 = 0 moves g2 only (|m|^2 < |g2|^2 fails at 0).
  EXPECT_EQ(m.g1, (MotionVector{0, 0}));
  EXPECT_EQ(m.g2, (MotionVector{1, 0}));
  UpdateGlobalMotion(m, {0, 0});
  EXPECT_EQ(m.g1, (MotionVector{0, 0}));
  EXPECT_EQ(m.g2, (MotionVector{1, 0}));
}

}  // namespace
}  // namespace vexa_test
