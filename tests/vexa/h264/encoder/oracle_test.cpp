// Streams of the encoder's lower layers against ffmpeg's and libopenh264's
// decoders: each must decode without error to exactly our reconstruction.
#include <gtest/gtest.h>

#include "tests/vexa/h264/encoder/test_encoder.h"
#include "tests/vexa/h264/tools/openh264_harness.h"
#include "tests/vexa/h264/tools/oracles.h"
#include "tests/vexa/h264/tools/tool_run.h"

namespace vexa_test {
namespace {

// Each case makes a short synthetic video, codes it picture by picture with one TestEncoder, and
// keeps both the growing stream and the cropped reconstruction of every picture. One encoder has
// to serve the whole case, because a P frame predicts from the reconstruction the picture before
// it left behind. The stream then goes through ffmpeg and OpenH264, and every decoded picture must
// equal the kept one byte for byte. The cases are aggregates filled by position, so the trailing
// defaults let short ones leave out the QP swing, the Intra 4x4 mix and the intra decision.
struct OracleCase {
  LavfiSource source;
  int width, height;
  int qp;
  int frames;      // the first an IDR, the others P frames
  int intraEvery;  // in P frames, every n-th macroblock is intra (0: none)
  int qpSwing = 0;  // macroblock QPs within qp +- qpSwing
  bool mixIntra4 = false;  // every other intra macroblock is Intra 4x4
  bool decide = false;     // the encoder's intra decision, and the deblocking filter
};

class EncoderOracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(EncoderOracleTest, DecodesToOurReconstruction) {
  VEXA_REQUIRE_PROGRAM("ffmpeg");
  const OracleCase& c = GetParam();
  TempDir dir;
  std::string error;
  Video video;
  ASSERT_TRUE(MakeLavfiVideo(c.source, c.width, c.height, c.frames, dir.path(), video, error)) << error;

  TestEncoder encoder(c.width, c.height);
  std::vector<std::uint8_t> stream;
  std::vector<Picture> recons;
  for (int n = 0; n < c.frames; ++n) {
    ASSERT_TRUE(encoder.CodePicture(video.frames[n], n == 0, c.qp, c.intraEvery, c.qpSwing, c.mixIntra4, c.decide)) << "frame " << n;
    // StartFrame resets the output area, so these bytes must be taken before the next picture is
    // coded. Appended in coding order they form one stream, with SPS and PPS ahead of the IDR
    // only.
    const std::vector<std::uint8_t> out = encoder.Output();
    stream.insert(stream.end(), out.begin(), out.end());
    // The encoder reconstructs whole macroblocks, while the decoders return the configured size:
    // 168x120 is coded as 176x128.
    recons.push_back(encoder.CroppedRecon());
    // Agreement with a decoder says nothing about quality, so each picture must also resemble its
    // source: above 30 dB at QP 28, above 20 dB at QP 32.
    EXPECT_GT(Psnr(recons.back(), video.frames[n]), c.qp < 30 ? 30.0 : 20.0) << "frame " << n;
  }
  // Both luma types must have been chosen somewhere in the stream, or the case would pass while
  // exercising one of them. The counts run over all frames.
  if (c.decide) {
    EXPECT_GT(encoder.TypeCount(kIntra4x4), 0);
    EXPECT_GT(encoder.TypeCount(kIntra16x16), 0);
  }
  ASSERT_TRUE(WriteFile(dir / "out.264", stream));

  const Decoded decoded = FfmpegDecode(dir / "out.264", c.width, c.height);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  // Fatal on a mismatch, as the loop below indexes both lists with the same n.
  ASSERT_EQ(decoded.frames.size(), recons.size());
  for (std::size_t n = 0; n < recons.size(); ++n) {
    EXPECT_TRUE(decoded.frames[n].data == recons[n].data) << "frame " << n << ", PSNR against ffmpeg "
                                                          << Psnr(decoded.frames[n], recons[n]);
  }
  const Decoded md5 = FfmpegFrameMd5(dir / "out.264");
  ASSERT_TRUE(md5.ok) << md5.error;
  ASSERT_EQ(md5.md5.size(), recons.size());
  EXPECT_EQ(md5.md5[0], PictureMd5(recons[0]));

  std::vector<Picture> frames;
  ASSERT_TRUE(OpenH264Decode(stream, frames, error)) << error;
  ASSERT_EQ(frames.size(), recons.size());
  for (std::size_t n = 0; n < recons.size(); ++n) EXPECT_TRUE(frames[n].data == recons[n].data) << "frame " << n;
}

std::string CaseName(const ::testing::TestParamInfo<OracleCase>& info) {
  // Indexed by the enumerator's value: the names must keep the order of LavfiSource, and a new
  // source needs an entry here.
  static const char* const kNames[] = {"testsrc2", "mandelbrot", "noisybars", "smptebars"};
  const OracleCase& c = info.param;
  // GoogleTest requires unique names of letters, digits and underscores. intraEvery and the size
  // of the swing are left out, so two cases differing only in those would clash. The fifth case
  // becomes testsrc2_176x144_qp13_3frames_swing.
  return std::string(kNames[static_cast<int>(c.source)]) + "_" + std::to_string(c.width) + "x" +
         std::to_string(c.height) + "_qp" + std::to_string(c.qp) + "_" + std::to_string(c.frames) + "frames" +
         (c.qpSwing ? "_swing" : "") + (c.mixIntra4 ? "_intra4" : "") + (c.decide ? "_decided" : "");
}

// Below QP 16 the standard's deblocking filter changes nothing, so none is needed.
INSTANTIATE_TEST_SUITE_P(Streams, EncoderOracleTest,
                         ::testing::Values(OracleCase{LavfiSource::kTestsrc2, 176, 144, 10, 1, 0},
                                           OracleCase{LavfiSource::kTestsrc2, 176, 144, 15, 1, 0},
                                           OracleCase{LavfiSource::kNoisyBars, 176, 144, 2, 1, 0},
                                           OracleCase{LavfiSource::kMandelbrot, 168, 120, 12, 1, 0},
                                           OracleCase{LavfiSource::kTestsrc2, 176, 144, 13, 3, 7, 2},
                                           OracleCase{LavfiSource::kMandelbrot, 176, 144, 11, 2, 3, 1, true},
                                           // The intra decision (mixed Intra 4x4 and 16x16) with the filter.
                                           OracleCase{LavfiSource::kTestsrc2, 176, 144, 20, 1, 0, 0, false, true},
                                           OracleCase{LavfiSource::kTestsrc2, 352, 288, 28, 1, 0, 0, false, true},
                                           OracleCase{LavfiSource::kTestsrc2, 176, 144, 36, 1, 0, 0, false, true},
                                           OracleCase{LavfiSource::kTestsrc2, 352, 288, 44, 1, 0, 0, false, true},
                                           OracleCase{LavfiSource::kSmptebars, 352, 288, 20, 1, 0, 0, false, true},
                                           OracleCase{LavfiSource::kSmptebars, 176, 144, 28, 1, 0, 0, false, true},
                                           OracleCase{LavfiSource::kSmptebars, 352, 288, 36, 1, 0, 0, false, true},
                                           OracleCase{LavfiSource::kSmptebars, 176, 144, 44, 1, 0, 0, false, true},
                                           OracleCase{LavfiSource::kNoisyBars, 176, 144, 32, 1, 0, 0, false, true},
                                           OracleCase{LavfiSource::kMandelbrot, 176, 144, 24, 2, 4, 2, false, true}),
                         CaseName);

}  // namespace
}  // namespace vexa_test
