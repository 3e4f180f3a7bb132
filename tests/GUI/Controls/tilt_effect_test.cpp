// The press tilt: the rotation and depth at points of an element, the
// element prepared and put back (its own cache mode and matrix transform),
// the one return on leaving it, the return after a release at +300 ms,
// elements that never tilt, a second element's press, and the two
// attached properties that switch it.
#include <gtest/gtest.h>

#include <vector>

#include "GUI/Controls/tilt_effect.h"
#include "platform/core/box.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace tilt_effect_test {
namespace {

using GUI::CTiltEffect;
using platform::make;
using platform::Ref;
namespace xaml = platform::xaml;
namespace media = platform::xaml::media;

constexpr double kSide = 8.594366926962348;  // half of 0.3 rad in degrees

class TiltEffectTest : public ::testing::Test {
 protected:
  TiltEffectTest() {
    root_->HorizontalAlignment(xaml::HorizontalAlignment::Left);
    root_->VerticalAlignment(xaml::VerticalAlignment::Top);
    driver_.SetContent(root_);
  }
  ~TiltEffectTest() override { CTiltEffect::ResetForTests(); }

  // An element of that size at (x, y) of the window, tilt switched on.
  Ref<xaml::controls::Border> Element(double x, double y, double width = 200, double height = 100) {
    auto e = make<xaml::controls::Border>();
    e->Width(width);
    e->Height(height);
    e->HorizontalAlignment(xaml::HorizontalAlignment::Left);
    e->VerticalAlignment(xaml::VerticalAlignment::Top);
    e->Margin(xaml::Thickness{x, y, 0, 0});
    root_->Children()->Append(e);
    driver_.RunIdle();
    CTiltEffect::SetIsTiltEnabled(e, true);
    return e;
  }
  static Ref<media::PlaneProjection> Plane(const Ref<xaml::UIElement>& e) {
    return platform::as<media::PlaneProjection>(e->Projection());
  }

  xaml::testing::XamlTestDriver driver_;
  Ref<xaml::controls::Grid> root_ = make<xaml::controls::Grid>();
};

TEST_F(TiltEffectTest, RotationAndDepthAtPointsOfTheElement) {
  struct Case {
    double width, height;
    xaml::Point at;  // in the element
    double rotation_x, rotation_y, z;
  };
  const Case cases[] = {
      {200, 100, {100, 50}, 0, 0, -25},       // centre
      {200, 100, {0, 0}, -kSide, kSide, 0},   // top-left corner
      {200, 100, {200, 50}, 0, -kSide, -12.5},  // right edge, half-way down
      {200, 100, {200, 100}, kSide, -kSide, 0},  // bottom-right corner
      {0, 0, {0, 0}, -kSide, kSide, 0},       // zero size: 0/0 counts as 0
  };
  for (const auto& c : cases) {
    auto e = Element(10, 20, c.width, c.height);
    driver_.PointerPressAt(e, {10 + c.at.X, 20 + c.at.Y});
    auto plane = Plane(e);
    ASSERT_TRUE(plane) << c.at.X << "," << c.at.Y;
    EXPECT_NEAR(plane->RotationX(), c.rotation_x, 1e-4) << c.at.X << "," << c.at.Y;
    EXPECT_NEAR(plane->RotationY(), c.rotation_y, 1e-4) << c.at.X << "," << c.at.Y;
    EXPECT_NEAR(plane->GlobalOffsetZ(), c.z, 1e-4) << c.at.X << "," << c.at.Y;
    driver_.PointerReleaseAt(e, {10 + c.at.X, 20 + c.at.Y});
    driver_.AdvanceClock(300);
    EXPECT_FALSE(e->Projection());
    root_->Children()->Clear();
  }
}

TEST_F(TiltEffectTest, LeavingReturnsOnceAndTheReleasePutsTheElementBack) {
  auto e = Element(0, 0);
  auto cache = make<media::BitmapCache>();
  auto matrix = make<media::MatrixTransform>();
  e->CacheMode(cache);
  e->RenderTransform(matrix);

  driver_.PointerPressAt(e, {100, 50});
  ASSERT_TRUE(Plane(e));
  EXPECT_NE(e->CacheMode(), cache);
  EXPECT_TRUE(platform::as<media::BitmapCache>(e->CacheMode()));
  EXPECT_TRUE(platform::as<media::TranslateTransform>(e->RenderTransform()));
  EXPECT_EQ(Plane(e)->GlobalOffsetZ(), -25);

  // Out: the return starts once; a second move out does not restart it,
  // so it is over 300 ms after the first.
  driver_.PointerMoveTo(e, {250, 50});
  driver_.AdvanceClock(100);
  driver_.PointerMoveTo(e, {260, 60});
  driver_.AdvanceClock(200);
  ASSERT_TRUE(Plane(e));  // still pressed: held flat, still prepared
  EXPECT_EQ(Plane(e)->GlobalOffsetZ(), 0);
  EXPECT_EQ(CTiltEffect::TiltedElement(), e);

  // Back in: it tilts again at the new point (an edge belongs to it).
  driver_.PointerMoveTo(e, {0, 0});
  EXPECT_NEAR(Plane(e)->RotationX(), -kSide, 1e-4);
  EXPECT_NEAR(Plane(e)->RotationY(), kSide, 1e-4);

  driver_.PointerReleaseAt(e, {0, 0});
  driver_.AdvanceClock(299);
  EXPECT_TRUE(Plane(e));
  driver_.AdvanceClock(1);
  EXPECT_FALSE(e->Projection());
  EXPECT_EQ(e->CacheMode(), cache);
  EXPECT_EQ(e->RenderTransform(), matrix);
  EXPECT_FALSE(CTiltEffect::TiltedElement());

  // Moves after the release reach nothing.
  driver_.PointerMoveTo(e, {100, 50});
  EXPECT_FALSE(e->Projection());
}

TEST_F(TiltEffectTest, ElementsThatNeverTilt) {
  auto scaled = Element(0, 0);
  auto scale = make<media::ScaleTransform>();
  scaled->RenderTransform(scale);
  driver_.PointerPressAt(scaled, {100, 50});
  EXPECT_FALSE(scaled->Projection());
  EXPECT_EQ(scaled->RenderTransform(), scale);
  EXPECT_FALSE(scaled->CacheMode());
  driver_.PointerReleaseAt(scaled, {100, 50});

  auto projected = Element(0, 120);
  auto own = make<media::PlaneProjection>();
  projected->Projection(own);
  driver_.PointerPressAt(projected, {100, 170});
  EXPECT_EQ(projected->Projection(), own);
  EXPECT_EQ(own->GlobalOffsetZ(), 0);
  EXPECT_FALSE(projected->CacheMode());
  EXPECT_FALSE(projected->RenderTransform());
}

TEST_F(TiltEffectTest, ASecondPressRevertsTheFirstElement) {
  auto first = Element(0, 0);
  auto second = Element(0, 120);
  driver_.PointerPressAt(first, {100, 50});
  ASSERT_TRUE(Plane(first));
  driver_.PointerPressAt(second, {100, 170});
  EXPECT_FALSE(first->Projection());
  EXPECT_FALSE(first->CacheMode());
  EXPECT_FALSE(first->RenderTransform());
  ASSERT_TRUE(Plane(second));
  EXPECT_EQ(Plane(second)->GlobalOffsetZ(), -25);
  EXPECT_EQ(CTiltEffect::TiltedElement(), second);
  // The first one's handlers went with it: its moves change nothing.
  driver_.PointerMoveTo(first, {0, 0});
  EXPECT_FALSE(first->Projection());
  EXPECT_EQ(Plane(second)->GlobalOffsetZ(), -25);
}

TEST_F(TiltEffectTest, EitherPropertySwitchesTheTilt) {
  auto by_suppress = Element(0, 0);
  CTiltEffect::SetIsTiltEnabled(by_suppress, false);
  driver_.PointerPressAt(by_suppress, {100, 50});
  EXPECT_FALSE(by_suppress->Projection());
  driver_.PointerReleaseAt(by_suppress, {100, 50});

  CTiltEffect::SetSuppressTilt(by_suppress, true);
  EXPECT_TRUE(CTiltEffect::GetSuppressTilt(by_suppress));
  driver_.PointerPressAt(by_suppress, {100, 50});
  EXPECT_TRUE(Plane(by_suppress));
  driver_.PointerReleaseAt(by_suppress, {100, 50});
  driver_.AdvanceClock(300);

  // Switching it on twice attaches one handler; off on one element leaves
  // the other's on.
  auto other = Element(0, 120);
  const auto handlers = other->PointerPressed.size();
  CTiltEffect::SetSuppressTilt(other, true);
  EXPECT_EQ(other->PointerPressed.size(), handlers);
  CTiltEffect::SetIsTiltEnabled(other, false);
  EXPECT_EQ(other->PointerPressed.size(), handlers - 1);
  driver_.PointerPressAt(by_suppress, {100, 50});
  EXPECT_TRUE(Plane(by_suppress));
  driver_.PointerReleaseAt(by_suppress, {100, 50});
  driver_.AdvanceClock(300);

  // A cleared or non-Boolean value switches it off and reads false.
  by_suppress->ClearValue(CTiltEffect::SuppressTiltProperty());
  EXPECT_FALSE(CTiltEffect::GetSuppressTilt(by_suppress));
  driver_.PointerPressAt(by_suppress, {100, 50});
  EXPECT_FALSE(by_suppress->Projection());
  CTiltEffect::SetIsTiltEnabled(by_suppress, true);
  by_suppress->SetValue(CTiltEffect::IsTiltEnabledProperty(), platform::box(std::int32_t{1}));
  EXPECT_FALSE(CTiltEffect::GetIsTiltEnabled(by_suppress));
  EXPECT_EQ(by_suppress->PointerPressed.size(), handlers - 1);

  // Objects that are not framework elements are left alone.
  auto brush = make<media::SolidColorBrush>();
  CTiltEffect::SetIsTiltEnabled(brush, true);
  EXPECT_TRUE(CTiltEffect::GetIsTiltEnabled(brush));
  EXPECT_FALSE(CTiltEffect::GetIsTiltEnabled(make<xaml::controls::Border>()));
}

}  // namespace
}  // namespace tilt_effect_test
