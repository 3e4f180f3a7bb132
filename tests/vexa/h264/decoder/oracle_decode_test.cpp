// Whole streams from other encoders (and ours) decoded by the decoder
// instance and compared picture by picture with ffmpeg's decode of the same
// bytes (frame MD5s), and with x264's own reconstruction.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/vexa/h264/decoder/decode_driver.h"
#include "tests/vexa/h264/decoder/stream_builder.h"
#include "tests/vexa/h264/encoder/test_encoder.h"
#include "tests/vexa/h264/tools/openh264_harness.h"
#include "tests/vexa/h264/tools/oracles.h"
#include "tests/vexa/h264/tools/tool_run.h"

namespace vexa_test {
namespace oracle_decode_cases {

// A file that cannot be opened gives an empty vector and no error here, because the stream
// iterator then equals the end iterator at once. Callers notice it through their picture count or
// size checks.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes `stream` and expects every picture to equal ffmpeg's decode; the
// decode goes to `out` when given.
void ExpectSameAsFfmpeg(const std::filesystem::path& stream, std::size_t frames, DecodeRun* out = nullptr) {
  // The ASSERT lines return from this helper only, not from the test that called it. A caller that
  // goes on to index `out` must therefore check its size first.
  const Decoded want = FfmpegFrameMd5(stream);
  ASSERT_TRUE(want.ok) << want.error;
  TestDecoder dec;
  DecodeRun local;
  DecodeRun& run = out != nullptr ? *out : local;
  dec.Run(ReadBytes(stream), run);
  // Both lists must have the same length before the loop may index `want.md5`. The check against
  // `frames` that follows is separate: it also fails when both decoders lose the same picture.
  ASSERT_EQ(run.frames.size(), want.md5.size()) << stream;
  EXPECT_EQ(run.frames.size(), frames);
  for (std::size_t i = 0; i < run.frames.size(); ++i) {
    EXPECT_EQ(PictureMd5(run.frames[i]), want.md5[i]) << stream << " frame " << i;
    // A matching MD5 is not enough; the picture must also have been decoded without concealment.
    EXPECT_EQ(run.concealed[i], 0u) << stream << " frame " << i;
  }
}

class OracleDecodeTest : public ::testing::Test {
 protected:
  // googletest does not run the test body after a fatal failure here, so the tests can rely on
  // in.y4m with its ten pictures. Each test gets a fixture object of its own, so the sequence is
  // made anew for each one.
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
    // ASSERT needs a function that returns void, so a failed run is only recorded here and the
    // path is still returned. The comparison that follows then meets a missing or incomplete file.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return out;
  }
  TempDir dir_;
};

// Each stream is checked twice: against ffmpeg by MD5 and against the encoder's own reconstruction
// byte by byte. The second check does not depend on any other decoder.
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
  // The options are taken by value because the list is const and each copy gets one more option.
  for (auto extra : cases) {
    extra.push_back("--no-deblock");
    const auto recon = dir_ / ("recon" + std::to_string(n) + ".yuv");
    // `n` moves on only here, after the reconstruction's name was built from it, so both files of
    // a case carry the same number.
    const auto stream = X264("nodeblock" + std::to_string(n++), extra, &recon);
    DecodeRun run;
    ExpectSameAsFfmpeg(stream, 10, &run);
    // x264's reconstruction, frame by frame.
    const std::vector<std::uint8_t> want = ReadBytes(recon);
    // 4:2:0 pictures take a full luma plane and two quarter-size chroma planes: 25344 + 2 * 6336 =
    // 38016 bytes. Frame 2 therefore starts at byte 76032 of the dump.
    const std::size_t frameBytes = 176 * 144 * 3 / 2;
    // The size check must come before the loop, since std::equal is given no end for `want` and
    // would read past a short dump.
    ASSERT_EQ(want.size(), frameBytes * run.frames.size());
    for (std::size_t i = 0; i < run.frames.size(); ++i)
      EXPECT_TRUE(std::equal(run.frames[i].data.begin(), run.frames[i].data.end(), want.begin() + i * frameBytes))
          << "frame " << i;
  }
}

TEST_F(OracleDecodeTest, X264WithEveryDeblockingOffset) {
  VEXA_REQUIRE_PROGRAM("x264");
  // The alpha and beta offsets run in opposite directions, from -3:3 through 0:0 to 3:-3. A
  // decoder that swapped the two would filter with other values in each pair but 0:0.
  for (int offset = -3; offset <= 3; ++offset) {
    const std::string o = std::to_string(offset);
    ExpectSameAsFfmpeg(X264("offset" + o, {"--deblock", o + ":" + std::to_string(-offset), "--ref", "3",
                                           "--partitions", "all", "--subme", "7"}),
                       10);
  }
}

TEST_F(OracleDecodeTest, X264WithoutFilterAndFfmpegLibx264) {
  VEXA_REQUIRE_PROGRAM("x264");
  ExpectSameAsFfmpeg(X264("idc1", {"--no-deblock", "--ref", "2"}), 10);
  const auto out = dir_ / "lavc.264";
  // The second stream reaches libx264 through ffmpeg, with three slices per picture, and is
  // written as a raw H.264 byte stream without a container.
  const ToolResult r = RunTool({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                (dir_ / "in.y4m").string(), "-c:v", "libx264", "-profile:v", "baseline", "-refs", "3",
                                "-x264-params", "slices=3", "-f", "h264", out.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectSameAsFfmpeg(out, 10);
}

TEST_F(OracleDecodeTest, Libopenh264Output) {
  Video video;
  std::string error;
  ASSERT_TRUE(ReadY4m(dir_ / "in.y4m", video, error)) << error;
  std::vector<std::uint8_t> stream;
  ASSERT_TRUE(OpenH264Encode(video, 200000, stream, error)) << error;
  // The encoder returns the stream in memory, but ffmpeg needs a file to decode.
  ASSERT_TRUE(WriteFile(dir_ / "openh264.264", stream));
  ExpectSameAsFfmpeg(dir_ / "openh264.264", 10);
}

TEST_F(OracleDecodeTest, OurEncoderOutput) {
  Video video;
  std::string error;
  ASSERT_TRUE(ReadY4m(dir_ / "in.y4m", video, error)) << error;
  TestEncoder encoder(176, 144);
  std::vector<std::uint8_t> stream;
  // Six of the ten pictures are coded, and only the first has the second argument set. The third
  // argument rises from 24 to 29, so it differs for each picture. Output is collected after each
  // picture, which keeps the stream in coding order.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(encoder.CodePicture(video.frames[i], i == 0, 24 + i, 3, 4, true, true));
    const std::vector<std::uint8_t> out = encoder.Output();
    stream.insert(stream.end(), out.begin(), out.end());
  }
  ASSERT_TRUE(WriteFile(dir_ / "ours.264", stream));
  ExpectSameAsFfmpeg(dir_ / "ours.264", 6);
}

TEST_F(OracleDecodeTest, FullHdCodedAs1088RowsAndCropped) {
  VEXA_REQUIRE_PROGRAM("x264");
  std::string error;
  ASSERT_TRUE(MakeLavfiY4m(LavfiSource::kMandelbrot, 1920, 1080, 5, dir_ / "hd.y4m", error)) << error;
  const auto out = dir_ / "hd.264";
  const ToolResult r = RunTool({"x264", "--quiet", "--profile", "baseline", "--threads", "1", "--qp", "32", "--ref",
                                "2", "-o", out.string(), (dir_ / "hd.y4m").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  DecodeRun run;
  ExpectSameAsFfmpeg(out, 5, &run);
  // The helper may have returned early with nothing decoded, so this guards the two [0] accesses
  // below.
  ASSERT_FALSE(run.frames.empty());
  // 1080 rows are 67.5 macroblocks, so 68 rows of macroblocks are coded, which makes 1088 rows.
  // Cropping takes off the last 8. `full` keeps the coded size, while `frames` holds the cropped
  // pictures that are compared with ffmpeg.
  EXPECT_EQ(run.full[0].height, 1088);
  EXPECT_EQ(run.frames[0].height, 1080);
}

// Every slice header of `stream` written again with
// disable_deblocking_filter_idc 2 (filtering inside slices only).
ByteVec WithSliceBordersUnfiltered(const ByteVec& stream) {
  using namespace vexa::h264;
  ByteVec out;
  // Only the latest SPS and PPS are kept, whatever their ids, so each slice is read with the sets
  // that came last before it. This suits streams that use one of each.
  Sps sps;
  Pps pps;
  for (const ByteVec& unit : SplitUnits(stream)) {
    BitReader r;
    ReaderInit(r, unit.data(), static_cast<std::uint32_t>(unit.size()));
    NalHeader nal;
    EXPECT_EQ(ParseNalHeader(r, nal), kParseOk);
    // Bit 8 is the first bit after the one-byte NAL header. Units other than slices are copied
    // from there up to the stop bit, so their payload stays as it was.
    std::uint32_t from = 8;
    SliceHeader sh;
    if (nal.nalUnitType == 7) EXPECT_EQ(ParseSps(r, sps), kParseOk);
    if (nal.nalUnitType == 8) EXPECT_EQ(ParsePps(r, pps), kParseOk);
    const bool slice = nal.nalUnitType == 1 || nal.nalUnitType == 5;
    if (slice) {
      EXPECT_EQ(ParseSliceHeader(r, nal, sps, pps, sh), kParseOk);
      // The slice data starts where the header parser stopped, which need not be a byte boundary.
      // The new header can differ in length: as an Exp-Golomb code, idc 0 takes one bit and idc 2
      // takes three, so the data moves by two bits. CAVLC data needs no alignment, which is why a
      // plain bit copy works.
      from = BitPosition(r);
      // Values 0 and 2 are both followed by the alpha and beta offsets, so the rest of the header
      // keeps its form. The field is in the header only if the PPS has its deblocking control flag
      // set, and the PPS is copied unchanged.
      sh.disableDeblockingFilterIdc = 2;
    }
    Append(out, Unit(nal.nalUnitType, nal.nalRefIdc, [&](BitWriter& w) {
             if (slice) WriteSliceHeader(w, nal, sps, pps, sh);
             CopyBits(w, unit, from, StopBit(unit));
           }));
  }
  return out;
}

TEST_F(OracleDecodeTest, X264SlicesRewrittenToLeaveSliceBordersUnfiltered) {
  VEXA_REQUIRE_PROGRAM("x264");
  const auto original = X264("slices", {"--slices", "4", "--ref", "2"});
  const ByteVec rewritten = WithSliceBordersUnfiltered(ReadBytes(original));
  ASSERT_TRUE(WriteFile(dir_ / "idc2.264", rewritten));
  ExpectSameAsFfmpeg(dir_ / "idc2.264", 10);
  // The borders matter: the pictures differ from the fully filtered ones.
  TestDecoder a, b;
  // Each stream gets its own decoder, so no reference pictures or parameter sets pass from one run
  // to the other.
  DecodeRun filtered, borders;
  a.Run(ReadBytes(original), filtered);
  b.Run(rewritten, borders);
  ASSERT_EQ(filtered.frames.size(), borders.frames.size());
  EXPECT_NE(filtered.frames[0].data, borders.frames[0].data);
}

TEST_F(OracleDecodeTest, X264AtQuantiserExtremesOnNoise) {
  VEXA_REQUIRE_PROGRAM("x264");
  std::string error;
  ASSERT_TRUE(MakeLavfiY4m(LavfiSource::kNoisyBars, 352, 288, 4, dir_ / "noise.y4m", error)) << error;
  // 51 is the coarsest quantiser for 8-bit video and leaves few coefficients, while 1 on noise
  // leaves many large levels. x264 treats 0 as lossless, which Baseline does not allow, so the low
  // end is 1.
  for (const char* qp : {"1", "51"}) {
    const auto out = dir_ / (std::string("noise") + qp + ".264");
    const ToolResult r = RunTool({"x264", "--quiet", "--profile", "baseline", "--threads", "1", "--qp", qp, "--ref",
                                  "2", "--partitions", "all", "-o", out.string(), (dir_ / "noise.y4m").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectSameAsFfmpeg(out, 4);
  }
}

}  // namespace oracle_decode_cases
}  // namespace vexa_test
