// Anchored rectangles following their container, checked against values
// worked out by hand.
#include <gtest/gtest.h>

#include "vexa/call/video_layout.h"

namespace voip {
namespace {

struct AnchorCase {
  int mode;
  float left, width;  // after 800 -> 1000
  float x0, x1;
};

TEST(AnchoredRectTest, EachHorizontalModeFollowsAWiderContainer) {
  // L 100, W 200 in an 800-wide container (x0 0.125, x1 0.375).
  const AnchorCase cases[] = {
      {0, 125, 250, 0.125f, 0.375f},
      {1, 100, 200, 0.1f, 0.375f},                       // only x0 follows
      {2, 500.f / 3, 1000.f / 3, 0.5f / 3, 0.5f},        // right margin stays 500
      {3, 150, 200, 0.15f, 0.35f},                       // centre 200 -> 250
      {4, 100, 400, 0.1f, 0.5f},
      {5, 100, 200, 0.1f, 0.3f},
      {6, 300, 200, 0.3f, 0.5f},                         // anchored to the right
  };
  for (const AnchorCase& c : cases) {
    SCOPED_TRACE(c.mode);
    AnchoredRect r;
    r.horizontal = c.mode;
    r.vertical = c.mode;
    ASSERT_TRUE(r.Resize(800, 600));
    r.SetPixels(100, 0, 200, 600);
    EXPECT_FLOAT_EQ(r.norm.x0, 0.125f);
    EXPECT_TRUE(r.Resize(1000, 600));
    EXPECT_NEAR(r.left, c.left, 1e-3);
    EXPECT_NEAR(r.width, c.width, 1e-3);
    EXPECT_NEAR(r.norm.x0, c.x0, 1e-5);
    EXPECT_NEAR(r.norm.x1, c.x1, 1e-5);
    // The height did not change: nothing vertical moved.
    EXPECT_FLOAT_EQ(r.top, 0);
    EXPECT_FLOAT_EQ(r.height, 600);
  }
}

TEST(AnchoredRectTest, VerticalModesUseTheSameRules) {
  AnchoredRect r;
  r.vertical = 6;
  r.Resize(800, 800);
  r.SetPixels(0, 100, 800, 200);
  r.Resize(800, 1000);
  EXPECT_FLOAT_EQ(r.top, 300);
  EXPECT_FLOAT_EQ(r.height, 200);
  EXPECT_FLOAT_EQ(r.norm.y0, 0.3f);
}

TEST(AnchoredRectTest, SizesThatChangeNothing) {
  AnchoredRect r;
  r.SetNorm(NormRect{0.25f, 0.25f, 0.75f, 0.75f});
  // No container yet: the pixels wait for one.
  EXPECT_FLOAT_EQ(r.width, 0);
  EXPECT_FALSE(r.Resize(-1, 600));
  EXPECT_TRUE(r.Resize(800, 600));
  EXPECT_FLOAT_EQ(r.left, 200);
  EXPECT_FLOAT_EQ(r.width, 400);
  EXPECT_FLOAT_EQ(r.top, 150);
  EXPECT_FALSE(r.Resize(800, 600));
  r.horizontal = 9;  // unknown mode: nothing horizontal moves
  r.Resize(1000, 600);
  EXPECT_FLOAT_EQ(r.left, 200);
  EXPECT_FLOAT_EQ(r.norm.x0, 0.25f);
}

TEST(FitPictureTest, ZeroDestinationGivesNoOutput) {
  FitInput in;
  in.dest = NormRect{0.5f, 0, 0.5f, 1};
  in.windowWidth = 800;
  in.windowHeight = 600;
  in.contentWidth = 320;
  in.contentHeight = 240;
  FitOutput out;
  EXPECT_FALSE(FitPicture(in, &out));
  // Without a content size the rectangles pass unchanged.
  in.dest = NormRect{};
  in.contentWidth = 0;
  in.scaleMode = kScaleFit;
  ASSERT_TRUE(FitPicture(in, &out));
  EXPECT_EQ(out.dest, NormRect{});
}

}  // namespace
}  // namespace voip
