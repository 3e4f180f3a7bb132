// The codec test tooling itself: Y4M files from hand-written bytes, the
// header-trace parser on a captured log, PSNR, and the oracle programs
// agreeing with each other (x264's own reconstruction against ffmpeg's
// decode, libopenh264's stream in both decoders).
#include <gtest/gtest.h>

#include <fstream>

#include "tests/vexa/h264/tools/openh264_harness.h"
#include "tests/vexa/h264/tools/oracles.h"
#include "tests/vexa/h264/tools/tool_run.h"
#include "tests/vexa/h264/tools/y4m.h"

namespace vexa_test {
namespace {

// Covers the round trip through ParseY4m and FormatY4m. A 4x2 picture in 4:2:0 takes 8 luma bytes
// plus 2 for each chroma plane, so both frame payloads here are 12 bytes: the first with distinct
// values that show which plane a byte lands in, the second a flat fill.
TEST(Y4mTest, ReadsHandWrittenBytesAndWritesThemBack) {
  std::string bytes = "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\nFRAME\n";
  bytes += std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + "\x10\x11\x20\x21";
  bytes += "FRAME\n" + std::string(12, '\x7f');
  Video video;
  std::string error;
  ASSERT_TRUE(ParseY4m(bytes, video, error)) << error;
  EXPECT_EQ(video.width, 4);
  EXPECT_EQ(video.height, 2);
  EXPECT_EQ(video.rateNum, 25);
  ASSERT_EQ(video.frames.size(), 2u);
  // Index 5 is row 1, column 1 of a plane 4 wide, and the luma bytes count up from 1, so the
  // sample there is 6.
  EXPECT_EQ(video.frames[0].Y()[5], 6);
  EXPECT_EQ(video.frames[0].U()[0], 0x10);
  EXPECT_EQ(video.frames[0].V()[0], 0x20);
  // The writer leaves out the XYSCSS tag of the input, so the text is compared with a shorter
  // header: 39 characters with its newline, plus 6 for the first FRAME line, makes 45.
  EXPECT_EQ(FormatY4m(video).substr(0, 45), "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420jpeg\nFRAME\n");
  Video again;
  ASSERT_TRUE(ParseY4m(FormatY4m(video), again, error)) << error;
  EXPECT_EQ(again.frames[1].data, video.frames[1].data);
}

// Each text breaks the format in one way, named beside it, and has to give both a false return and
// a reason. The cut frame carries 2 of the 12 bytes that a 4x2 picture needs.
TEST(Y4mTest, RefusesWhatItCannotRead) {
  const char* const bad[] = {
      "YUV4MPEG W4 H2\nFRAME\n",                               // magic
      "YUV4MPEG2 W4 H2 C444\nFRAME\n",                         // not 4:2:0
      "YUV4MPEG2 W3 H2\n",                                      // odd width
      "YUV4MPEG2 W4 H2 It\n",                                   // interlaced
      "YUV4MPEG2 W4 H2\nFRAME\n\x01\x02",                       // cut frame
      "YUV4MPEG2 W4 H2\nFROM\n",                                // no FRAME marker
      "YUV4MPEG2 W99999 H2\n",                                  // too large
      "YUV4MPEG2 W4 H2 Fx:1\n",                                 // frame rate
  };
  for (const char* text : bad) {
    // Declared inside the loop so that a message left by one text cannot satisfy the check for the
    // next.
    Video video;
    std::string error;
    EXPECT_FALSE(ParseY4m(text, video, error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

// The log imitates what ffmpeg prints, including a progress line that runs straight into a tagged
// one. That Packet line must not open a unit, or the count of two would fail and the slice fields
// would move to another index.
TEST(TraceParserTest, ParsesUnitsAndFields) {
  const std::string log =
      "Input #0, h264, from 'x.264':\n"
      "[trace_headers @ 0x55] Sequence Parameter Set\n"
      "[trace_headers @ 0x55] 0           forbidden_zero_bit                     0 = 0\n"
      "[trace_headers @ 0x55] 8           profile_idc                     01000010 = 66\n"
      "frame=    1 fps=0.0 [trace_headers @ 0x55] Packet: 1061 bytes, no pts.\n"
      "[trace_headers @ 0x55] Slice Header\n"
      "[trace_headers @ 0x55] 40          modification_of_pic_nums_idc         011 = 2\n"
      "[trace_headers @ 0x55] 43          modification_of_pic_nums_idc       00100 = 3\n"
      "[trace_headers @ 0x55] 48          slice_qp_delta                     00111 = -3\n";
  const std::vector<TraceUnit> units = ParseTraceHeaders(log);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].name, "Sequence Parameter Set");
  EXPECT_EQ(units[0].Get("profile_idc"), 66);
  EXPECT_EQ(units[1].name, "Slice Header");
  // The index counts from zero among fields of the same name: 0 would give 2, and 1 gives 3.
  EXPECT_EQ(units[1].Get("modification_of_pic_nums_idc", 1), 3);
  EXPECT_EQ(units[1].Get("slice_qp_delta"), -3);
  EXPECT_FALSE(units[1].Has("profile_idc"));
}

// Every sample of `b` is one off, so the squared error is 4 over 4 samples and the ratio is
// 10*log10(65025), about 48.13 dB. A lone 0 against 255 is the largest possible error and gives
// log10(1) = 0. Equal runs have no finite ratio and return the fixed 99.
TEST(PsnrTest, Values) {
  const std::uint8_t a[4] = {10, 20, 30, 40}, b[4] = {11, 21, 31, 41}, c[1] = {0}, d[1] = {255};
  EXPECT_DOUBLE_EQ(Psnr(a, a, 4), 99.0);
  EXPECT_NEAR(Psnr(a, b, 4), 48.1308, 1e-4);
  EXPECT_NEAR(Psnr(c, d, 1), 0.0, 1e-12);
}

TEST(ToolRunTest, FindsProgramsAndReportsMissingOnes) {
  EXPECT_FALSE(FindProgram("sh").empty());
  EXPECT_TRUE(FindProgram("no-such-program-vexa").empty());
  // A program that cannot be started gives -1, which no normal exit status (0 to 255) can equal.
  EXPECT_EQ(RunTool({"no-such-program-vexa"}).exitCode, -1);
  // Writing a different word to each stream shows that the two are captured apart, and the status
  // 3 shows that a failing tool still delivers its output.
  const ToolResult r = RunTool({"sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
}

TEST(OracleToolsTest, LavfiSourcesGiveTheAskedSizeAndCount) {
  VEXA_REQUIRE_PROGRAM("ffmpeg");
  TempDir dir;
  // Each source writes to the same path, so later rounds also depend on ffmpeg being told to
  // overwrite.
  for (LavfiSource source :
       {LavfiSource::kTestsrc2, LavfiSource::kMandelbrot, LavfiSource::kNoisyBars, LavfiSource::kSmptebars}) {
    std::string error;
    ASSERT_TRUE(MakeLavfiY4m(source, 352, 288, 3, dir / "s.y4m", error)) << error;
    Video video;
    ASSERT_TRUE(ReadY4m(dir / "s.y4m", video, error)) << error;
    EXPECT_EQ(video.width, 352);
    EXPECT_EQ(video.height, 288);
    EXPECT_EQ(video.frames.size(), 3u);
  }
}

// x264's own reconstruction and ffmpeg's decode of its stream agree, frame
// by frame: the oracle chain the codec suites build on.
TEST(OracleToolsTest, X264ReconstructionEqualsFfmpegDecode) {
  VEXA_REQUIRE_PROGRAM("ffmpeg");
  VEXA_REQUIRE_PROGRAM("x264");
  TempDir dir;
  std::string error;
  ASSERT_TRUE(MakeLavfiY4m(LavfiSource::kTestsrc2, 176, 144, 10, dir / "in.y4m", error)) << error;
  const std::filesystem::path recon = dir / "recon.yuv";
  ASSERT_TRUE(MakeX264Stream(dir / "in.y4m", 30, dir / "out.264", error, &recon)) << error;
  const Decoded decoded = FfmpegDecode(dir / "out.264", 176, 144);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  ASSERT_EQ(decoded.frames.size(), 10u);
  // The reconstruction is headerless I420 with pictures back to back, so one stream read in step
  // with the decoded frames is enough. Each read takes 176*144*3/2 = 38016 bytes.
  std::ifstream in(recon, std::ios::binary);
  for (const Picture& frame : decoded.frames) {
    Picture mine(176, 144);
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(mine.data.data()), static_cast<std::streamsize>(mine.data.size())));
    EXPECT_TRUE(mine.data == frame.data);
  }
  // Ties the MD5 path to the raw path: PictureMd5 must hash the planes in the same order and
  // layout as ffmpeg for the two texts to match.
  const Decoded md5 = FfmpegFrameMd5(dir / "out.264");
  ASSERT_TRUE(md5.ok) << md5.error;
  ASSERT_EQ(md5.md5.size(), 10u);
  EXPECT_EQ(md5.md5[3], PictureMd5(decoded.frames[3]));
}

TEST(OracleToolsTest, OpenH264StreamDecodesAlikeInBothDecoders) {
  VEXA_REQUIRE_PROGRAM("ffmpeg");
  TempDir dir;
  std::string error;
  ASSERT_TRUE(MakeLavfiY4m(LavfiSource::kMandelbrot, 176, 144, 5, dir / "in.y4m", error)) << error;
  Video video;
  ASSERT_TRUE(ReadY4m(dir / "in.y4m", video, error)) << error;
  std::vector<std::uint8_t> stream;
  ASSERT_TRUE(OpenH264Encode(video, 500000, stream, error)) << error;
  std::vector<Picture> ours;
  ASSERT_TRUE(OpenH264Decode(stream, ours, error)) << error;
  ASSERT_TRUE(WriteFile(dir / "o.264", stream));
  const Decoded decoded = FfmpegDecode(dir / "o.264", 176, 144);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  ASSERT_EQ(decoded.frames.size(), ours.size());
  ASSERT_EQ(ours.size(), 5u);
  // The two decoders must match byte for byte, while the source is only approached, since the
  // encoding is lossy; 25 dB is a floor that shows the right picture came back in the right place.
  for (std::size_t n = 0; n < ours.size(); ++n) {
    EXPECT_TRUE(ours[n].data == decoded.frames[n].data) << "frame " << n;
    EXPECT_GT(Psnr(ours[n], video.frames[n]), 25.0) << "frame " << n;
  }
}

TEST(OracleToolsTest, FfmpegReportsABrokenStream) {
  VEXA_REQUIRE_PROGRAM("ffmpeg");
  TempDir dir;
  // An SPS followed by a slice that refers to a picture parameter set never sent.
  const std::vector<std::uint8_t> broken = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x0B, 0xDA, 0x0B, 0x13, 0x90,
                                            0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0xA0};
  ASSERT_TRUE(WriteFile(dir / "b.264", broken));
  // FfmpegDecode counts any text on stderr as failure, so this holds even if ffmpeg itself exits
  // with 0.
  EXPECT_FALSE(FfmpegDecode(dir / "b.264", 176, 144).ok);
  std::vector<Picture> frames;
  std::string error;
  // Passes when the decoder reports an error or when it yields no picture; only a reported success
  // together with a picture fails.
  EXPECT_FALSE(OpenH264Decode(broken, frames, error) && !frames.empty());
}

}  // namespace
}  // namespace vexa_test
