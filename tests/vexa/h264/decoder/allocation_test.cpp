// The decoder allocates its storage when the parameter sets are activated
// and nothing while it decodes pictures after that, also when every key
// frame brings the same parameter sets again (as x264 and our encoder send
// them).
#define VELKIN_DEFINE_ALLOCATION_METER
#include "tests/support/allocation_meter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/vexa/h264/tools/oracles.h"
#include "tests/vexa/h264/tools/tool_run.h"
#include "vexa/h264/decoder/decoder_instance.h"

namespace vexa_test {
namespace decoder_allocation_cases {

using namespace vexa::h264;

TEST(DecoderAllocationTest, NothingAllocatedPerPictureAfterActivation) {
  VELKIN_SKIP_WITHOUT_ALLOCATION_METER();
  VEXA_REQUIRE_PROGRAM("ffmpeg");
  VEXA_REQUIRE_PROGRAM("x264");
  TempDir dir;
  std::string error;
  ASSERT_TRUE(MakeLavfiY4m(LavfiSource::kTestsrc2, 176, 144, 30, dir / "in.y4m", error)) << error;
  const ToolResult t = RunTool({"x264", "--quiet", "--profile", "baseline", "--threads", "1", "--ref", "3", "--slices",
                                "2", "--keyint", "10", "--qp", "28", "-o", (dir / "s.264").string(),
                                (dir / "in.y4m").string()});
  ASSERT_EQ(t.exitCode, 0) << t.err;
  std::ifstream in(dir / "s.264", std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  DecoderInstance* dec = nullptr;
  ASSERT_EQ(CreateDecoderInstance(&dec, nullptr, 0), 0);
  StreamInput input;
  input.stream = bytes.data();
  input.length = bytes.size();
  int pictures = 0;
  // Decodes until the input is used up, counting finished pictures.
  auto step = [&] {
    std::uint8_t* next = nullptr;
    const int r = DecodeStream(dec, &input, &next);
    input.length -= static_cast<std::size_t>(next - input.stream);
    input.stream = next;
    if (r == kStreamPictureDone || r == kStreamPictureMore) {
      ++pictures;
      while (dec->storage.buffer.NextOutput() != nullptr) {
      }
    }
    return r;
  };
  while (pictures == 0 && input.length > 0) ASSERT_GT(step(), 0);  // the first picture activates the sets
  const std::size_t grown = velkin_test::PeakAllocationDuring([&] {
    while (input.length > 0 && step() > 0) {
    }
  });
  EXPECT_EQ(pictures, 30);
  EXPECT_EQ(grown, 0u);
  DestroyDecoderStorage(&dec->storage);
  FreeDecoderInstance(dec);
}

}  // namespace decoder_allocation_cases
}  // namespace vexa_test
