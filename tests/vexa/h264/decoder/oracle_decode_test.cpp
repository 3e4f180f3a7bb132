// Whole streams from other encoders (and ours) decoded by the decoder
// instance and compared picture by picture with ffmpeg's decode of the same
// bytes (frame MD5s), and with x264's own reconstruction.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/vexa/h264/decoder/decode_driver.h"
#include "tests/vexa/h264/encoder/test_encoder.h"
#include "tests/vexa/h264/tools/openh264_harness.h"
#include "tests/vexa/h264/tools/oracles.h"
#include "tests/vexa/h264/tools/tool_run.h"

namespace vexa_test {
namespace oracle_decode_cases {

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes `stream` and expects every picture to equal ffmpeg's decode.
void ExpectSameAsFfmpeg(const std::filesystem::path& stream, std::size_t frames) {
  const Decoded want = FfmpegFrameMd5(stream);
  ASSERT_TRUE(want.ok) << want.error;
  TestDecoder dec;
  DecodeRun run;
  dec.Run(ReadBytes(stream), run);
  ASSERT_EQ(run.frames.size(), want.md5.size()) << stream;
  EXPECT_EQ(run.frames.size(), frames);
  for (std::size_t i = 0; i < run.frames.size(); ++i) {
    EXPECT_EQ(PictureMd5(run.frames[i]), want.md5[i]) << stream << " frame " << i;
    EXPECT_EQ(run.concealed[i], 0u) << stream << " frame " << i;
  }
}

class OracleDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VEXA_REQUIRE_PROGRAM("ffmpeg");
    std::string error;
    ASSERT_TRUE(MakeLavfiY4m(LavfiSource::kTestsrc2, 176, 144, 10, dir_ / "in.y4m", error)) << error;
  }
  // Codes the test sequence with x264 (Baseline) and `extra` options.
  std::filesystem::path X264(const std::string& name, const std::vector<std::string>& extra,
                             const std::filesystem::path* recon = nullptr) {
    std::vector<std::string> args = {"x264", "--quiet", "--profile", "baseline", "--threads", "1", "--qp", "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto out = dir_ / (name + ".264");
    args.insert(args.end(), {"-o", out.string()});
    if (recon != nullptr) args.insert(args.end(), {"--dump-yuv", recon->string()});
    args.push_back((dir_ / "in.y4m").string());
    const ToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return out;
  }
  TempDir dir_;
};

TEST_F(OracleDecodeTest, X264WithoutFilterEqualsItsReconstruction) {
  VEXA_REQUIRE_PROGRAM("x264");
  const std::vector<std::vector<std::string>> cases = {
      {"--ref", "1"},
      {"--ref", "5"},
      {"--ref", "3", "--slices", "4"},
      {"--ref", "2", "--slice-max-size", "400"},
      {"--ref", "4", "--partitions", "all", "--subme", "7"},
  };
  int n = 0;
  for (auto extra : cases) {
    extra.push_back("--no-deblock");
    const auto recon = dir_ / ("recon" + std::to_string(n) + ".yuv");
    const auto stream = X264("nodeblock" + std::to_string(n++), extra, &recon);
    ExpectSameAsFfmpeg(stream, 10);
    // x264's reconstruction, frame by frame.
    const std::vector<std::uint8_t> want = ReadBytes(recon);
    TestDecoder dec;
    DecodeRun run;
    dec.Run(ReadBytes(stream), run);
    const std::size_t frameBytes = 176 * 144 * 3 / 2;
    ASSERT_EQ(want.size(), frameBytes * run.frames.size());
    for (std::size_t i = 0; i < run.frames.size(); ++i)
      EXPECT_TRUE(std::equal(run.frames[i].data.begin(), run.frames[i].data.end(), want.begin() + i * frameBytes))
          << "frame " << i;
  }
}

TEST_F(OracleDecodeTest, X264WithEveryDeblockingOffset) {
  VEXA_REQUIRE_PROGRAM("x264");
  for (int offset = -3; offset <= 3; ++offset) {
    const std::string o = std::to_string(offset);
    ExpectSameAsFfmpeg(X264("offset" + o, {"--deblock", o + ":" + std::to_string(-offset), "--ref", "3",
                                           "--partitions", "all", "--subme", "7"}),
                       10);
  }
}

}  // namespace oracle_decode_cases
}  // namespace vexa_test
