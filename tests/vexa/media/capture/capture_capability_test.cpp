/*
 * Checks the capture record's defaults, the mapping between raw type numbers and subtype names,
 * and the choice of a preview mode. The choice is driven by a table: each row gives a request and
 * a list of modes, and states the expected index and the record as rewritten by the call.
 */
#include <gtest/gtest.h>

#include "sink_fixture.h"
#include "vexa/media/capture/capture_capability.h"
#include "vexa/media/capture/preview_mode.h"

namespace webrtc {
namespace {

TEST(CaptureCapability, FreshRecord) {
  VideoCaptureCapability c;
  EXPECT_EQ(c.width, 0);
  EXPECT_EQ(c.height, 0);
  EXPECT_EQ(c.maxFPS, 0);
  EXPECT_EQ(c.rawType, 99);
  EXPECT_EQ(c.rotation, 0);
}

// The two directions are not inverses. An unlisted raw type falls back to NV12, while an unlisted
// name gives 99, so 5 becomes "NV12" and that name leads back to 11.
TEST(CaptureCapability, SubtypeTable) {
  EXPECT_EQ(SubtypeForRawType(5), "NV12");  // ARGB has no row
  EXPECT_EQ(SubtypeForRawType(4), "IYUV");
  EXPECT_EQ(SubtypeForRawType(1), "YV12");
  EXPECT_EQ(RawTypeForSubtype("nv12"), 99);  // case-sensitive
  EXPECT_EQ(RawTypeForSubtype("MJPG"), 99);
  EXPECT_EQ(RawTypeForSubtype("NV12"), 11);
  EXPECT_EQ(RawTypeForSubtype("RGB24"), 6);
}

// The result is the request record after the call, since ChoosePreviewMode writes the chosen size,
// rate and raw type into it.
struct ModeCase {
  const char* name;
  VideoCaptureCapability request;
  std::vector<PreviewMode> modes;
  std::optional<std::size_t> chosen;
  VideoCaptureCapability result;
};

VideoCaptureCapability Cap(int w, int h, int fps, int raw = kVideoUnknown) {
  return testing_sink::Capability(w, h, fps, raw);
}

TEST(PreviewModeChoice, Table) {
  // Excess is the width and height beyond the request added up: 720x560 against 640x480 is 80 + 80
  // = 160, and 800x480 is 160 + 0. When no mode is large enough, the first entry is taken at 10
  // fps, even if a later one is NV12.
  const std::vector<ModeCase> cases = {
      {"aspect 4:3 wins, highest rate", Cap(640, 480, 30),
       {{1280, 720, 30, 1, "NV12"}, {640, 480, 30, 1, "YUY2"}, {640, 480, 15, 1, "NV12"}},
       1, Cap(640, 480, 30, 2)},
      {"equal rates go to NV12", Cap(640, 480, 30),
       {{640, 480, 30, 1, "YUY2"}, {640, 480, 30, 1, "NV12"}}, 1, Cap(640, 480, 30, 11)},
      {"only smaller modes: fallback, 10 fps", Cap(640, 480, 30),
       {{320, 240, 30, 1, "YUY2"}, {320, 240, 30, 1, "NV12"}}, 0, Cap(320, 240, 10, 2)},
      {"requested 5 fps gives 10", Cap(640, 480, 5), {{640, 480, 30, 1, "NV12"}}, 0,
       Cap(640, 480, 10, 11)},
      {"requested 60 fps gives 30", Cap(640, 480, 60), {{640, 480, 30, 1, "NV12"}}, 0,
       Cap(640, 480, 30, 11)},
      {"denominator 0 counts as 1", Cap(640, 480, 60),
       {{640, 480, 15, 1, "NV12"}, {640, 480, 30, 0, "YUY2"}}, 1, Cap(640, 480, 30, 2)},
      // 720x560 (excess 160, aspect 9:7) first; 800x480 (excess 160, 5:3, a
      // worse aspect) joins it, and its higher rate decides.
      {"equal excess, worse aspect later joins", Cap(640, 480, 30),
       {{720, 560, 15, 1, "NV12"}, {800, 480, 30, 1, "YUY2"}}, 1, Cap(800, 480, 30, 2)},
      {"fallback outside the table", Cap(640, 480, 30), {{320, 240, 30, 1, "MJPG"}}, 0,
       Cap(320, 240, 10, 99)},
      {"empty list", Cap(640, 480, 30), {}, std::nullopt, Cap(640, 480, 30)},
      {"height 0 is refused", Cap(640, 0, 30), {{640, 480, 30, 1, "NV12"}}, std::nullopt,
       Cap(640, 0, 30)},
      {"width 0 is refused", Cap(0, 480, 30), {{640, 480, 30, 1, "NV12"}}, std::nullopt,
       Cap(0, 480, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the call changes the record it is given.
    VideoCaptureCapability cap = c.request;
    EXPECT_EQ(ChoosePreviewMode(c.modes, cap), c.chosen);
    // Also compared when nothing was chosen: the record must then equal the request.
    EXPECT_EQ(cap, c.result);
  }
}

}  // namespace
}  // namespace webrtc
