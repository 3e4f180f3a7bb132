// Storyboards, easing, visual states and timers, stepped by the test clock.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/clock/clock.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/dispatcher_timer.h"
#include "platform/xaml/media/animation/animation.h"

namespace platform::xaml {
namespace {

using namespace media::animation;

class AnimationTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each one starts from the same fixed time and
  // none depends on real time passing.
  ScopedTestClock clock_{Clock::UnixSecondsToTicks(1000)};
  void Advance(double ms) {
    // There are 10000 ticks in a millisecond, so 250 ms becomes 2500000 ticks. The pump follows
    // the clock change so that it works with the new time.
    Clock::AdvanceForTest(static_cast<std::int64_t>(ms * 10000));
    UiTimePump::Pump();
  }
};

TEST_F(AnimationTest, EasedDoubleAnimationMatchesTheFormulaAtSampleTimes) {
  auto e = make<controls::Border>();
  auto move = make<media::TranslateTransform>();
  // The transform must be set on the element because the property path below goes through
  // RenderTransform to reach X.
  e->RenderTransform(move);
  auto anim = make<DoubleAnimation>();
  anim->From(0.0);
  anim->To(100.0);
  anim->Duration(Duration::FromTimeSpan(TimeSpan::FromMilliseconds(400)));
  auto ease = make<CircleEase>();
  ease->EasingMode(EasingMode::EaseIn);
  anim->EasingFunction(ease);
  Storyboard::SetTarget(anim, e);
  Storyboard::SetTargetProperty(anim, u"(UIElement.RenderTransform).(TranslateTransform.X)");
  auto sb = make<Storyboard>();
  sb->Children()->Append(anim);
  sb->SpeedRatio(2);  // 400 ms of animation in 200 ms
  int completed = 0;
  sb->Completed.add([&](auto, auto) { ++completed; });
  sb->Begin();
  EXPECT_EQ(move->X(), 0.0);
  for (double ms : {50.0, 50.0, 50.0}) {
    Advance(ms);
  }
  // 150 ms at speed 2: 300 of 400 ms, progress 0.75.
  const double p = 0.75;
  // Easing in along a circle gives 1 - sqrt(1 - 0.5625), about 0.339, so X is near 33.9 and not
  // the linear 75.
  EXPECT_NEAR(move->X(), 100 * (1 - std::sqrt(1 - p * p)), 1e-9);
  EXPECT_EQ(sb->GetCurrentState(), ClockState::Active);
  // 210 ms at speed 2 is 420 ms, past the 400 ms duration: the value stays exactly at To,
  // Completed is raised once, and the clock goes on holding the value until Stop.
  Advance(60);
  EXPECT_EQ(move->X(), 100.0);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(sb->GetCurrentState(), ClockState::Filling);
  sb->Stop();
  EXPECT_EQ(move->X(), 0.0);  // the animated value is gone
}

TEST_F(AnimationTest, EasingModesTable) {
  struct Case {
    Ref<EasingFunctionBase> ease;
    EasingMode mode;
    double t, expect;
  };
  auto circle = [] { return make<CircleEase>(); };
  auto expo = [] { return make<ExponentialEase>(); };
  // The ease-in curve for an exponent of 2 at t = 0.25, about 0.1015. No case sets the exponent,
  // so these rows also fix its default.
  const double e2 = (std::exp(2 * 0.25) - 1) / (std::exp(2.0) - 1);
  // The other modes derive from the ease-in curve f: EaseOut is 1 - f(1 - t), so cubic at 0.5
  // gives 1 - 0.125 = 0.875. EaseInOut in its first half is f(2t) / 2, so circle at 0.25 gives
  // f(0.5) / 2, about 0.067.
  const Case cases[] = {
      {circle(), EasingMode::EaseIn, 0.5, 1 - std::sqrt(0.75)},
      {circle(), EasingMode::EaseOut, 0.5, std::sqrt(0.75)},
      {circle(), EasingMode::EaseInOut, 0.25, (1 - std::sqrt(0.75)) / 2},
      {expo(), EasingMode::EaseIn, 0.25, e2},
      {expo(), EasingMode::EaseOut, 0.75, 1 - e2},
      {make<QuadraticEase>(), EasingMode::EaseIn, 0.5, 0.25},
      {make<CubicEase>(), EasingMode::EaseOut, 0.5, 0.875},
      {make<SineEase>(), EasingMode::EaseIn, 1.0, 1.0},
  };
  for (const auto& c : cases) {
    c.ease->EasingMode(c.mode);
    EXPECT_NEAR(c.ease->Ease(c.t), c.expect, 1e-12) << Utf16ToUtf8(c.ease->GetRuntimeClassName().View());
  }
}

TEST_F(AnimationTest, BeginTimeRepeatAutoReverseAndDefaultsFromTheProperty) {
  auto e = make<controls::Border>();
  e->Opacity(0.5);
  auto anim = make<DoubleAnimation>();
  anim->To(1.0);  // From: the current 0.5
  anim->Duration(Duration::FromTimeSpan(TimeSpan::FromMilliseconds(100)));
  anim->BeginTime(TimeSpan::FromMilliseconds(50));
  anim->AutoReverse(true);
  // One round is 100 ms forward and 100 ms back, so two rounds last 400 ms and end 450 ms after
  // Begin, counting the 50 ms delay.
  anim->RepeatBehavior(RepeatBehavior::FromCount(2));
  Storyboard::SetTarget(anim, e);
  Storyboard::SetTargetProperty(anim, u"Opacity");
  auto sb = make<Storyboard>();
  sb->Children()->Append(anim);
  sb->Begin();
  struct Step {
    double advance_ms, opacity;
  };
  // Times 25 (before BeginTime), 75, 150 (the turn), 200 (back), 300 (the
  // second round), 500 (ended, back at the start).
  const Step steps[] = {{25, 0.5}, {50, 0.625}, {75, 1.0}, {50, 0.75}, {100, 0.75}, {200, 0.5}};
  // At 75 ms the animation is 25 ms in: 0.5 + 0.5 * 0.25 = 0.625. At 200 ms it is 150 ms in,
  // halfway back, hence 0.75; at 300 ms it is halfway up again in the second round.
  for (const auto& s : steps) {
    Advance(s.advance_ms);
    EXPECT_NEAR(e->Opacity(), s.opacity, 1e-12);
  }
  EXPECT_EQ(sb->GetCurrentState(), ClockState::Filling);
}

TEST_F(AnimationTest, KeyFramesAndColorAnimationOnABrush) {
  auto grid = make<controls::Grid>();
  grid->Background(make<media::SolidColorBrush>(Colors::Black()));
  auto color = make<ColorAnimation>();
  color->To(Colors::White());
  color->Duration(Duration::FromTimeSpan(TimeSpan::FromMilliseconds(100)));
  Storyboard::SetTarget(color, grid);
  Storyboard::SetTargetProperty(color, u"(UIElement.Background).(SolidColorBrush.Color)");
  auto frames = make<ObjectAnimationUsingKeyFrames>();
  auto hide = make<DiscreteObjectKeyFrame>();
  hide->KeyTime(TimeSpan::FromMilliseconds(60));
  hide->Value(box(Visibility::Collapsed));
  frames->KeyFrames()->Append(hide);
  Storyboard::SetTarget(frames, grid);
  Storyboard::SetTargetProperty(frames, u"Visibility");
  auto sb = make<Storyboard>();
  sb->Children()->Append(color);
  sb->Children()->Append(frames);
  sb->Begin();
  Advance(50);
  // Color has no From, so it starts at the brush's black. Halfway to white is 127.5 per channel,
  // which rounds to 0x80; alpha is 0xFF at both ends.
  EXPECT_EQ(as<media::SolidColorBrush>(grid->Background())->Color(), (Color{0xFF, 0x80, 0x80, 0x80}));
  EXPECT_EQ(grid->Visibility(), Visibility::Visible);
  // This lands exactly on the key time of 60 ms, so a key frame takes effect at its time and not
  // only after it.
  Advance(10);
  EXPECT_EQ(grid->Visibility(), Visibility::Collapsed);
}

TEST_F(AnimationTest, GoToStateAppliesSettersAndStoryboardsAndLeavesThePreviousState) {
  auto control = make<controls::Control>();
  control->Template(make<ControlTemplate>([] {
    auto root = make<controls::Grid>();
    auto part = make<controls::Border>();
    part->Name(u"Part");
    root->Children()->Append(part);
    auto group = make<VisualStateGroup>();
    group->Name(u"CommonStates");
    auto normal = make<VisualState>();
    normal->Name(u"Normal");
    auto pressed = make<VisualState>();
    pressed->Name(u"Pressed");
    auto setter = make<Setter>(UIElement::OpacityProperty(), box(0.25));
    setter->TargetName(u"Part");
    pressed->Setters()->Append(setter);
    auto sb = make<Storyboard>();
    auto anim = make<DoubleAnimation>();
    anim->To(40.0);
    // A zero duration puts Width at 40 as soon as the state is entered; the checks after GoToState
    // never advance the clock.
    anim->Duration(Duration::FromTimeSpan(TimeSpan{}));
    // The part is named rather than passed as an object, so the name is looked up within the
    // template, as with the setter's TargetName.
    Storyboard::SetTargetName(anim, u"Part");
    Storyboard::SetTargetProperty(anim, u"(FrameworkElement.Width)");
    sb->Children()->Append(anim);
    pressed->Storyboard(sb);
    group->States()->Append(normal);
    group->States()->Append(pressed);
    VisualStateManager::GetVisualStateGroups(root)->Append(group);
    return Ref<UIElement>(root);
  }));
  // The part and the state groups come into being only when the template is applied, so this must
  // precede GetTemplateChild and GoToState.
  control->ApplyTemplate();
  auto part = as<controls::Border>(control->GetTemplateChild(u"Part"));
  ASSERT_TRUE(part);
  EXPECT_TRUE(VisualStateManager::GoToState(control, u"Pressed", true));
  EXPECT_EQ(part->Opacity(), 0.25);
  EXPECT_EQ(part->Width(), 40.0);
  EXPECT_FALSE(VisualStateManager::GoToState(control, u"NoSuchState", false));
  EXPECT_EQ(part->Opacity(), 0.25);  // unchanged
  // Normal has no setters or storyboard, so the values checked next show that leaving Pressed
  // removes both its setter's value and its animated one.
  EXPECT_TRUE(VisualStateManager::GoToState(control, u"Normal", false));
  EXPECT_EQ(part->Opacity(), 1.0);
  // An unset Width is NaN, which is unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(part->Width()));
}

TEST_F(AnimationTest, DispatcherTimerTicksOnTheClockAndStartRestarts) {
  auto timer = make<DispatcherTimer>();
  timer->Interval(TimeSpan::FromMilliseconds(250));
  int ticks = 0;
  timer->Tick.add([&](auto, auto) { ++ticks; });
  timer->Start();
  Advance(249);
  EXPECT_EQ(ticks, 0);
  Advance(1);
  EXPECT_EQ(ticks, 1);
  Advance(200);
  timer->Start();  // restart: the next tick is 250 ms from now
  // The first tick came at 250 ms and the restart at 450 ms. Without the restart a tick would have
  // come at 500 ms; now, at 550 ms, there is none, and the next is due at 700 ms.
  Advance(100);
  EXPECT_EQ(ticks, 1);
  Advance(150);
  EXPECT_EQ(ticks, 2);
  timer->Stop();
  Advance(1000);
  EXPECT_EQ(ticks, 2);
  // A stopped timer must also leave the pump's list, not just stay quiet.
  EXPECT_EQ(UiTimePump::RunningTimerCount(), 0u);
}

}  // namespace
}  // namespace platform::xaml
