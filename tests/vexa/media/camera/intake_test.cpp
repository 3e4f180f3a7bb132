/*
 * Feeds hand-made pictures and invented clock values into the capture intake, with no camera
 * behind it. The rotation table and the frame limiter are checked as plain functions of their
 * inputs. The fixture registers a recording consumer with a module, turns I420 pictures into NV12
 * and passes them to IncomingFrame, so its tests can compare the result code and the recorded
 * frames with what was fed. Times are arguments, so frame spacing does not depend on how fast the
 * tests run.
 */
#include <gtest/gtest.h>

#include "tests/vexa/media/camera/camera_fixture.h"

namespace camera_test {
namespace {

using webrtc::VPMVideoDecimator;
using webrtc::videocapturemodule::UprightRotation;
using webrtc::videocapturemodule::VideoCaptureImpl;

// The intake on its own: a module whose camera is always there.
class IntakeModule : public VideoCaptureImpl {
 public:
  IntakeModule() : VideoCaptureImpl(1) {}
  std::int32_t Init(const char* id) override {
    deviceUniqueId_ = id;
    return 0;
  }
  // Starting does nothing here, so the only frames are those a test passes to IncomingFrame
  // itself.
  std::int32_t StartCapture(const VideoCaptureCapability&) override { return 0; }
  std::int32_t StopCapture() override { return 0; }
  bool CaptureStarted() override { return false; }
  void SetBack(bool back) { isBackCamera_ = back; }
};

VideoCaptureCapability Nv12(int w, int h, int raw = webrtc::kVideoNV12) {
  VideoCaptureCapability c;
  c.width = w;
  c.height = h;
  c.maxFPS = 0;
  c.rawType = raw;
  return c;
}

// With 1, 2, 4, 8 taken as quarter turns 0 to 3, the back camera expects 90 times (current -
// native), modulo 360, and the front camera the opposite turn. Native 2, current 1 is -1 turn: 270
// for the back, 90 for the front. Half turns and no turn come out the same for both sides.
TEST(RotationTable, NativeAgainstCurrentAndSide) {
  struct Case {
    int native, current;
    bool back;
    int expected;
  } cases[] = {
      {1, 2, false, 270}, {1, 2, true, 90},  {1, 4, false, 180}, {1, 4, true, 180}, {1, 1, false, 0},
      {1, 8, false, 90},  {1, 8, true, 270}, {2, 1, false, 90},  {2, 1, true, 270}, {2, 4, false, 270},
      {2, 4, true, 90},   {2, 8, true, 180}, {2, 2, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UprightRotation(c.native, c.current, c.back, 0), c.expected)
        << "native " << c.native << " current " << c.current << " back " << c.back;
  }
  // None passes the record's rotation unchanged.
  EXPECT_EQ(UprightRotation(1, 0, false, 90), 90);
  EXPECT_EQ(UprightRotation(2, 0, true, 0), 0);
}

// Feeds `frames` frames `gaps` apart (cycling) from time 10000; answers how
// many passed.
int Passed(VPMVideoDecimator& limiter, int frames, std::vector<std::uint32_t> gaps) {
  std::uint32_t now = 10000;
  int passed = 0;
  for (int i = 0; i < frames; ++i) {
    if (!limiter.ShouldDropFrame(now)) ++passed;
    // The gaps must not be empty, since the index is taken modulo their count. Uneven gaps such as
    // 33, 33, 34 add up to exactly 100 ms for three frames, so rounding does not drift.
    now += gaps[i % gaps.size()];
  }
  return passed;
}

TEST(FrameLimiter, RatesOnTheTestClock) {
  {
    VPMVideoDecimator limiter;  // 24 fps, 41 ms
    const int passed = Passed(limiter, 300, {33, 33, 34});  // 10 s at 30 fps
    // A full 24 fps would be 240 frames in 10 s. The band sits below that, around three frames in
    // four (225 of 300).
    EXPECT_GE(passed, 220);
    EXPECT_LE(passed, 230);
  }
  {
    VPMVideoDecimator limiter;
    EXPECT_EQ(Passed(limiter, 150, {66, 67, 67}), 150);  // 15 fps passes whole
  }
  {
    VPMVideoDecimator limiter;
    // Every third frame lies exactly 100 ms after the one three before it, so about 100 of the 300
    // should pass.
    limiter.SetTarget(10, 100);
    const int passed = Passed(limiter, 300, {33, 33, 34});
    EXPECT_GE(passed, 95);
    EXPECT_LE(passed, 105);
  }
}

TEST(FrameLimiter, SetCaptureFrameRateClamps) {
  struct Case {
    std::uint32_t rate, target, interval;
  } cases[] = {{0, 3, 333}, {1, 3, 333}, {10, 10, 100}, {24, 24, 41}, {30, 24, 41}};
  for (const auto& c : cases) {
    IntakeModule module;
    module.SetCaptureFrameRate(c.rate);
    EXPECT_EQ(module.FrameLimiter().TargetRate(), c.target) << c.rate;
    EXPECT_EQ(module.FrameLimiter().IntervalMs(), c.interval) << c.rate;
  }
}

class IntakeTest : public CameraFixture {
 protected:
  IntakeTest() { module_.RegisterCaptureDataCallback(&consumer_, 7); }
  // Feeds an NV12 picture of `w` x `h` made from `i420` with rows `pitch` apart.
  std::int32_t Feed(const std::vector<std::uint8_t>& i420, int w, int h, int pitch, std::int64_t time,
                    int cut = 0, int raw = webrtc::kVideoNV12) {
    // Padding starts as 0xEE, so row padding taken for picture bytes would show up against the
    // source.
    std::vector<std::uint8_t> nv12(static_cast<std::size_t>(pitch) * h * 3 / 2, 0xEE);
    cap::I420ToNV12(i420.data(), w, h, nv12.data(), pitch);
    // The cut shortens the buffer and the length passed on, while width, height and pitch still
    // describe the whole picture.
    nv12.resize(nv12.size() - cut);
    return module_.IncomingFrame(nv12.data(), static_cast<std::int32_t>(nv12.size()), Nv12(w, h, raw), time, pitch);
  }

  // Declared before the module, so it is destroyed after the module that was given its address.
  RecordingConsumer consumer_;
  IntakeModule module_;
};

TEST_F(IntakeTest, PaddedPitchConvertsExactly) {
  const auto source = MakeI420(64, 48, 3);
  // Pitch 128 is twice the width, so the buffer holds 9216 bytes for a picture of 4608.
  ASSERT_EQ(Feed(source, 64, 48, 128, 50000), 0);
  auto frames = consumer_.Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].width, 64u);
  EXPECT_EQ(frames[0].height, 48u);
  EXPECT_EQ(frames[0].captureTimeMs, 50000);
  EXPECT_EQ(frames[0].bytes, source);
}

TEST_F(IntakeTest, ShortPictureDuplicateAndMjpegAreDropped) {
  const auto source = MakeI420(64, 48, 1);
  // One byte short of pitch x height x 3 / 2: dropped, though it covers
  // width x height x 3 / 2.
  EXPECT_EQ(Feed(source, 64, 48, 128, 50000, 1), -1);
  EXPECT_EQ(Feed(source, 64, 48, 128, 60000), 0);
  EXPECT_EQ(Feed(source, 64, 48, 128, 60000), -1);  // the same time again
  // Only the label says MJPEG; the bytes are the same NV12 picture. Its time is 10 s after the
  // last good frame, so neither the duplicate check nor the frame spacing explains the drop.
  EXPECT_EQ(Feed(source, 64, 48, 128, 70000, 0, webrtc::kVideoMJPEG), -1);
  EXPECT_EQ(consumer_.Count(), 1u);
}

TEST_F(IntakeTest, RotationFollowsTheDisplay) {
  const auto source = MakeI420(16, 16, 1);
  platform::system::DisplayProperties::SetOrientationsForTest(Orientation::Landscape, Orientation::Portrait);
  // The orientation handler belongs to a created module; this intake reads
  // the values a module's handler stored.
  auto made = webrtc::videocapturemodule::VideoCaptureMF::Create(1, "no such camera");
  EXPECT_EQ(made, nullptr);
  ASSERT_EQ(Feed(source, 16, 16, 16, 50000), 0);
  // The display values stay the same, so only the camera's side turns 270 into 90, as in the
  // table's rows for native 1, current 2.
  module_.SetBack(true);
  ASSERT_EQ(Feed(source, 16, 16, 16, 60000), 0);
  auto frames = consumer_.Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].rotation, 270);
  EXPECT_EQ(frames[1].rotation, 90);
}

TEST(IntakeWithoutConsumer, DropsButTheLimiterAdvances) {
  // This test does without the camera fixture and installs the picture functions itself before
  // converting.
  vexa::engine::InstallPictureFunctions();
  IntakeModule module;
  const auto source = MakeI420(16, 16, 1);
  std::vector<std::uint8_t> nv12(16 * 16 * 3 / 2);
  cap::I420ToNV12(source.data(), 16, 16, nv12.data(), 16);
  EXPECT_EQ(module.IncomingFrame(nv12.data(), static_cast<std::int32_t>(nv12.size()), Nv12(16, 16), 90000, 16), -1);
  // The frame is refused, yet both the limiter and the last capture time have taken 90000.
  EXPECT_EQ(module.FrameLimiter().LastPassMs(), 90000u);
  EXPECT_EQ(module.LastCaptureTimeMs(), 90000);
}

}  // namespace
}  // namespace camera_test
