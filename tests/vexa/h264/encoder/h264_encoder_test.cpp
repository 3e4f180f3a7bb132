// The engine's H.264 encoder: rates, speeds, reference flags and budgets,
// its lifecycle, no allocation per frame, and whole streams (with and
// without the denoiser, at two speed levels, with long-term slots) decoded
// by ffmpeg and libopenh264 to exactly the encoder's reconstruction.
#define VELKIN_DEFINE_ALLOCATION_METER
#include "tests/support/allocation_meter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vexa/h264/encoder/core_fixture.h"
#include "tests/vexa/h264/tools/openh264_harness.h"
#include "tests/vexa/h264/tools/oracles.h"
#include "tests/vexa/h264/tools/tool_run.h"
#include "vexa/h264/encoder/h264_encoder.h"

namespace vexa_test {
namespace {

using voip::EncodedImage;
using voip::H264Encoder;
using voip::RawVideoFrame;
using voip::VideoCodec;

// Settings for Init. The denoiser is off unless asked for, which matters for sizes that need
// cropping.
VideoCodec Settings(int width, int height, int denoise = 0) {
  VideoCodec c;
  c.codecType = voip::kVideoCodecH264;
  c.plType = 96;
  c.width = static_cast<std::uint16_t>(width);
  c.height = static_cast<std::uint16_t>(height);
  c.denoise = static_cast<std::uint8_t>(denoise);
  return c;
}

// Loads a picture as one packed buffer. The encoder may overwrite that buffer with its
// reconstruction, so tests fill it again before a frame whose content matters. A failed ASSERT
// returns only from this helper, and the calling test goes on.
void Fill(RawVideoFrame& frame, const Picture& p, std::uint32_t timeStamp) {
  ASSERT_EQ(voip::ReserveFrameBuffer(&frame, static_cast<std::uint32_t>(p.data.size())), 0);
  std::memcpy(frame.buffer, p.data.data(), p.data.size());
  frame.length = static_cast<std::uint32_t>(p.data.size());
  frame.width = static_cast<std::uint32_t>(p.width);
  frame.height = static_cast<std::uint32_t>(p.height);
  frame.timeStamp = timeStamp;
}

// Gives every sample of all three planes the same value.
Picture Flat(int w, int h, int value) {
  Picture p(w, h);
  std::memset(p.data.data(), value, p.data.size());
  return p;
}

TEST(H264EncoderWrapper, Rates) {
  H264Encoder e;
  // Before Init the call is refused with -7, whatever the values are.
  EXPECT_EQ(e.SetRates(300, 15), -7);
  ASSERT_EQ(e.Init(Settings(176, 144), 300, 15), 0);
  ASSERT_EQ(e.SetRates(300, 15), 0);
  EXPECT_EQ(e.SetRates(500, 0), -4);
  // A return of 0 does not mean the rate was adopted: 800 is accepted, yet GetRates still reports
  // 300.
  EXPECT_EQ(e.SetRates(800, 15), 0);
  std::uint32_t rate = 0, fps = 0;
  e.GetRates(rate, fps);
  EXPECT_EQ(rate, 300u);
  EXPECT_EQ(fps, 15u);
  EXPECT_EQ(e.SetEncoderOption(17), 0);
}

TEST(H264EncoderWrapper, BudgetsSpeedsAndFlags) {
  // 300 kbit/s at 15 frames per second is 300000 / 8 / 15 = 2500 bytes, and a key frame gets half
  // as much again, 3750. At 5 frames per second the plain share is already 7500, and the key frame
  // gets no more than that.
  EXPECT_EQ(H264Encoder::FrameBudget(300, 15, true), 3750u);
  EXPECT_EQ(H264Encoder::FrameBudget(300, 5, true), 7500u);
  EXPECT_EQ(H264Encoder::FrameBudget(300, 15, false), 2500u);
  struct Speed {
    int speed, level;
  };
  // The level is not linear in the speed: -4 gives 1, -6 gives 3, -9 gives 6, and both -12 and -16
  // give 7. Speeds outside the scale, here -17, 0 and 5, end at 3.
  for (const Speed& c : {Speed{-6, 3}, Speed{5, 3}, Speed{-12, 7}, Speed{-2, 0}, Speed{-16, 7}, Speed{-17, 3},
                         Speed{-9, 6}, Speed{-4, 1}, Speed{0, 3}}) {
    // A new encoder for each case, because level 3 is also the starting value and a level left by
    // the previous case would blur the result.
    H264Encoder e;
    EXPECT_EQ(e.GetSpeedLevel(), 3);
    e.SetSpeed(c.speed);
    EXPECT_EQ(e.GetSpeedLevel(), c.level) << c.speed;
  }
  struct Flags {
    std::uint32_t flags;
    int ref, update;
  };
  // A reference of -1 asks for an IDR, 0 is the previous picture, 1 and 2 are the long-term slots;
  // an update of 0 stores no slot. In these cases 0x008 moves prediction from the previous picture
  // to slot 1, adding 0x010 moves it to slot 2, and adding 0x020 leaves only an IDR. Predicting
  // from one slot refreshes the other, unless 0x100 (for slot 2) or 0x080 (for slot 1) is set too.
  for (const Flags& c : {Flags{0x1B8, -1, 1}, Flags{0x001, -1, 1}, Flags{0x000, 0, 0}, Flags{0x008, 1, 2},
                         Flags{0x108, 1, 0}, Flags{0x018, 2, 1}, Flags{0x098, 2, 0}, Flags{0x038, -1, 1}}) {
    // 9 is expected by no case, so an output left unwritten fails the test.
    std::int32_t ref = 9, update = 9;
    H264Encoder::ChooseReference(c.flags, ref, update);
    EXPECT_EQ(ref, c.ref) << std::hex << c.flags;
    EXPECT_EQ(update, c.update) << std::hex << c.flags;
  }
}

// Walks one encoder through its states: unused, initialised, released, initialised again and
// refused. Calls that need an initialised encoder return -7, bad parameters give -4 and a frame
// that can't be delivered gives -1.
TEST(H264EncoderWrapper, Lifecycle) {
  std::vector<std::uint8_t> out(100000);
  EncodedImage image;
  image.buffer = out.data();
  image.size = static_cast<std::uint32_t>(out.size());
  RawVideoFrame frame;
  Fill(frame, Flat(176, 144, 90), 1234);

  H264Encoder e;
  EXPECT_EQ(e.Encode(0x001, frame, 0, nullptr, 3, image, nullptr), -7);
  ASSERT_EQ(e.Init(Settings(176, 144), 300, 15), 0);
  EXPECT_EQ(e.Config()->cropping, 0);
  // The core takes the rate in units of 32 bits per second: 300000 / 32 = 9375.
  EXPECT_EQ(e.Config()->bitrate32, 9375);
  ASSERT_EQ(e.SetRates(300, 15), 0);
  ASSERT_EQ(e.Encode(0x001, frame, 0, nullptr, 3, image, nullptr), 0);
  EXPECT_EQ(image.frameType, voip::kKeyFrame);
  EXPECT_EQ(image.timeStamp, 1234u);
  EXPECT_EQ(image.encodedWidth, 176u);
  EXPECT_GT(image.length, 20u);
  // The stream opens with a four-byte start code, so byte 4 is the first NAL header; its low five
  // bits are the type, and 7 is a sequence parameter set.
  EXPECT_EQ(out[4] & 0x1F, 7) << "SPS first";
  Fill(frame, Flat(176, 144, 92), 1240);
  ASSERT_EQ(e.Encode(0x000, frame, 1, nullptr, 4, image, nullptr), 0);
  EXPECT_EQ(image.frameType, voip::kDeltaFrame);

  // A coded frame larger than the image's buffer: refused, nothing written past it.
  std::vector<std::uint8_t> small(8, 0xEE);
  EncodedImage tight;
  tight.buffer = small.data();
  // The vector has 8 bytes but only 4 are announced, so the other four serve as a guard that must
  // keep 0xEE.
  tight.size = 4;
  EXPECT_EQ(e.Encode(0x001, frame, 2, nullptr, 3, tight, nullptr), -1);
  EXPECT_EQ(small[4], 0xEE);
  EXPECT_EQ(tight.length, 0u);

  EXPECT_EQ(e.Release(), 0);
  EXPECT_EQ(e.Encode(0x001, frame, 0, nullptr, 3, image, nullptr), -7);
  EXPECT_EQ(e.SetRates(300, 15), -7);
  // Releasing twice is allowed and succeeds.
  EXPECT_EQ(e.Release(), 0);

  // A refused Init leaves nothing of the earlier one.
  ASSERT_EQ(e.Init(Settings(176, 144), 300, 15), 0);
  // The working state of the earlier Init is dropped even though the new settings are refused, so
  // the encoder doesn't carry on with the old size.
  EXPECT_EQ(e.Init(Settings(0, 144), 300, 15), -4);
  EXPECT_EQ(e.CoreState(), nullptr);
  EXPECT_EQ(e.Encode(0x001, frame, 0, nullptr, 3, image, nullptr), -7);
  // The core's memory query tells an odd width from a zero one, but Init returns -4 for both.
  EXPECT_EQ(e.Init(Settings(175, 144), 300, 15), -4);
  // Encode without SetRates: no frame rate to divide by.
  ASSERT_EQ(e.Init(Settings(176, 144), 300, 0), 0);
  EXPECT_EQ(e.Encode(0x001, frame, 0, nullptr, 3, image, nullptr), -4);
}

// 168x120 is 10.5 by 7.5 macroblocks, so the encoder turns cropping on by itself. Its chroma
// stride of 84 is not a multiple of 8, which the core accepts only with the denoiser on; otherwise
// Init still succeeds and the refusal comes from Encode as -1.
TEST(H264EncoderWrapper, CroppedSizeNeedsDenoise) {
  std::vector<std::uint8_t> out(100000);
  for (int denoise : {0, 1}) {
    H264Encoder e;
    ASSERT_EQ(e.Init(Settings(168, 120, denoise), 300, 15), 0);
    EXPECT_EQ(e.Config()->cropping, 1);
    ASSERT_EQ(e.SetRates(300, 15), 0);
    RawVideoFrame frame;
    Fill(frame, Flat(168, 120, 100), 0);
    EncodedImage image;
    image.buffer = out.data();
    image.size = static_cast<std::uint32_t>(out.size());
    EXPECT_EQ(e.Encode(0x001, frame, 0, nullptr, 3, image, nullptr), denoise ? 0 : -1) << "denoise " << denoise;
  }
}

// Frames of a lavfi source through the wrapper with the given reference
// flags; the stream must decode in ffmpeg and libopenh264 to exactly the
// encoder's reconstruction.
struct StreamCase {
  const char* name;
  LavfiSource source;
  // Must be multiples of 16: the test reads the reconstruction from the frame's buffer, where it
  // lies only when nothing is cropped.
  int width, height;
  int speed;  // engine speed scale
  int denoise;
  std::vector<std::uint32_t> flags;  // per frame; repeated from the last when shorter
  int frames;
};
// Lets GoogleTest print a case by its name instead of dumping its bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class H264EncoderStreams : public ::testing::TestWithParam<StreamCase> {};

// Encodes each frame, appends its bytes to one stream and keeps the reconstruction the encoder
// left in the input buffer. Both decoders then get the whole stream and must match those pictures
// sample for sample, since any mismatch would be carried on by later predictions.
TEST_P(H264EncoderStreams, DecodeToOurReconstruction) {
  VEXA_REQUIRE_PROGRAM("ffmpeg");
  const StreamCase& c = GetParam();
  TempDir dir;
  std::string error;
  Video video;
  ASSERT_TRUE(MakeLavfiVideo(c.source, c.width, c.height, c.frames, dir.path(), video, error)) << error;

  H264Encoder e;
  ASSERT_EQ(e.Init(Settings(c.width, c.height, c.denoise), 500, 15), 0);
  e.SetSpeed(c.speed);
  // Two bytes per pixel is more than the 1.5 of the raw picture, which leaves ample room for a
  // coded frame.
  std::vector<std::uint8_t> stream, out(static_cast<std::size_t>(c.width) * c.height * 2);
  std::vector<Picture> recons;
  RawVideoFrame frame;
  for (int n = 0; n < c.frames; ++n) {
    ASSERT_EQ(e.SetRates(500, 15), 0);
    Fill(frame, video.frames[n], static_cast<std::uint32_t>(6000 * n));
    EncodedImage image;
    image.buffer = out.data();
    image.size = static_cast<std::uint32_t>(out.size());
    // With the flags {0x001, 0x000}, frame 0 is an IDR and frames 1 to 29 all take the last entry,
    // prediction from the previous picture.
    const std::uint32_t flags = c.flags[std::min<std::size_t>(static_cast<std::size_t>(n), c.flags.size() - 1)];
    ASSERT_EQ(e.Encode(flags, frame, 0, nullptr, 0, image, nullptr), 0) << "frame " << n;
    // Only the first image.length bytes belong to this frame; the rest of the reused buffer may be
    // left from earlier ones.
    stream.insert(stream.end(), out.begin(), out.begin() + image.length);
    // Without cropping the frame's buffer holds the reconstruction.
    Picture recon(c.width, c.height);
    std::memcpy(recon.data.data(), frame.buffer, recon.data.size());
    // Matching decoders alone would also accept a poor picture coded consistently, so quality
    // against the source has a floor of its own.
    EXPECT_GT(Psnr(recon, video.frames[n]), 24.0) << "frame " << n;
    recons.push_back(std::move(recon));
  }
  // The streams exercise the inter decision: skips, 16x16 and, at level 0, smaller partitions.
  const vexa::h264::MotionState& m = e.CoreState()->motion;
  EXPECT_GT(m.codedTypes[vexa::h264::kP16x16 + 1], 0);
  EXPECT_GT(m.codedTypes[vexa::h264::kPSkip + 1], 0);
  const std::int64_t split = m.codedTypes[vexa::h264::kP16x8 + 1] + m.codedTypes[vexa::h264::kP8x16 + 1] +
                             m.codedTypes[vexa::h264::kP8x8 + 1];
  // Only level 0 may split macroblocks. Of the speeds used here -2 maps to it, while -6 maps to
  // level 3, where a single split is an error.
  if (H264Encoder::SpeedLevelFor(c.speed) == 0) {
    EXPECT_GT(split, 0);
  } else {
    EXPECT_EQ(split, 0);
  }
  ASSERT_TRUE(WriteFile(dir / "out.264", stream));
  const Decoded decoded = FfmpegDecode(dir / "out.264", c.width, c.height);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  // Stops here on a wrong count, because the loop below indexes the decoded frames by the number
  // of reconstructions.
  ASSERT_EQ(decoded.frames.size(), recons.size());
  for (std::size_t n = 0; n < recons.size(); ++n) {
    EXPECT_TRUE(decoded.frames[n].data == recons[n].data)
        << "frame " << n << ", PSNR against ffmpeg " << Psnr(decoded.frames[n], recons[n]);
  }
  std::vector<Picture> frames;
  ASSERT_TRUE(OpenH264Decode(stream, frames, error)) << error;
  ASSERT_EQ(frames.size(), recons.size());
  for (std::size_t n = 0; n < recons.size(); ++n) EXPECT_TRUE(frames[n].data == recons[n].data) << "frame " << n;
}

// Speed -6 is level 3, -2 level 0.
INSTANTIATE_TEST_SUITE_P(
    Streams, H264EncoderStreams,
    ::testing::Values(
        StreamCase{"testsrc2_qcif_level0", LavfiSource::kTestsrc2, 176, 144, -2, 0, {0x001, 0x000}, 30},
        StreamCase{"mandelbrot_qcif_level3_denoise", LavfiSource::kMandelbrot, 176, 144, -6, 1, {0x001, 0x000}, 30},
        StreamCase{"mandelbrot_qcif_level0", LavfiSource::kMandelbrot, 176, 144, -2, 0, {0x001, 0x000}, 30},
        StreamCase{"testsrc2_qcif_level0_denoise", LavfiSource::kTestsrc2, 176, 144, -2, 1, {0x001, 0x000}, 30},
        StreamCase{"testsrc2_cif_level3", LavfiSource::kTestsrc2, 352, 288, -6, 0, {0x001, 0x000}, 30},
        StreamCase{"mandelbrot_cif_level0_denoise", LavfiSource::kMandelbrot, 352, 288, -2, 1, {0x001, 0x000}, 30},
        // Long-term slots: slot 1 refreshed from slot 2 and back, two
        // refreshes in a row, prediction from each slot without update.
        StreamCase{"testsrc2_qcif_longterm",
                   LavfiSource::kTestsrc2,
                   176,
                   144,
                   -6,
                   0,
                   {0x001, 0x000, 0x008, 0x008, 0x000, 0x018, 0x018, 0x108, 0x098, 0x000, 0x008, 0x000, 0x001, 0x000},
                   16}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Everything that may allocate, such as Init, the pictures, the frame's buffer and the output, is
// set up before the measured call, which then holds just the per-frame work.
TEST(H264EncoderWrapper, NoAllocationPerFrame) {
  VELKIN_SKIP_WITHOUT_ALLOCATION_METER();
  H264Encoder e;
  ASSERT_EQ(e.Init(Settings(176, 144, 1), 300, 15), 0);
  e.SetSpeed(-2);  // level 0: the denoiser and every partitioning
  std::vector<Picture> pictures;
  for (int n = 0; n < 30; ++n) {
    Picture p(176, 144);
    // The n * 13 term shifts every sample from frame to frame, so the encoder has changes to code.
    for (std::size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<std::uint8_t>((i * 7 + n * 13 + (i / 176) * 3) & 0xFF);
    pictures.push_back(std::move(p));
  }
  RawVideoFrame frame;
  // Reserves the buffer once; the loop then copies straight into it and never calls Fill.
  Fill(frame, pictures[0], 0);
  std::vector<std::uint8_t> out(200000);
  // Errors are counted and checked afterwards, which keeps GoogleTest's own assertions out of the
  // measurement.
  int failures = 0;
  const std::size_t peak = velkin_test::PeakAllocationDuring([&] {
    for (int n = 0; n < 30; ++n) {
      // The buffer may hold the reconstruction of the frame before, so the source is copied in
      // each time.
      std::memcpy(frame.buffer, pictures[static_cast<std::size_t>(n)].data.data(), pictures[0].data.size());
      EncodedImage image;
      image.buffer = out.data();
      image.size = static_cast<std::uint32_t>(out.size());
      failures += e.SetRates(300, 15) != 0;
      // Frame 0 is an IDR; frames 5, 10, 15, 20 and 25 predict from slot 1 and refresh slot 2, so
      // the long-term path is measured too; the others use the previous picture.
      failures += e.Encode(n == 0 ? 0x001 : (n % 5 == 0 ? 0x008 : 0x000), frame, 0, nullptr, 0, image, nullptr) != 0;
    }
  });
  EXPECT_EQ(failures, 0);
  // The first frame is inside the measurement, so memory obtained lazily on the first Encode would
  // fail here as well.
  EXPECT_EQ(peak, 0u);
}

}  // namespace
}  // namespace vexa_test
