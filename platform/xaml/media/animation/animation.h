// Animations, storyboards, easing and visual states (Windows.UI.Xaml.Media.
// Animation and VisualStateManager).
//
// Time: every timeline runs on platform::Clock's monotonic ticks; the UI loop
// (or the test driver after it advances the clock) calls
// AnimationClock::Tick() to sample the running storyboards, and Begin samples
// at once. A timeline's simple duration is its Duration (Automatic: one
// second for From/To/By animations, the last key time for key-frame
// animations, the latest child end for a storyboard); its active duration
// repeats that per RepeatBehavior (doubled by AutoReverse); BeginTime delays
// it and SpeedRatio scales it in its parent's time. Before BeginTime an
// animation leaves the property alone; within its active time it sets the
// property's animated value (above the local value) to From + (To - From) x
// ease(progress); at its end it holds the end value (FillBehavior HoldEnd)
// or lets go (Stop). Completed is raised once per Begin, at the sample that
// sees the end. From defaults to the property's current value at Begin, To
// to its base (unanimated) value. A later storyboard that animates the same
// property takes it over; stopping the earlier one then leaves it alone.
//
// Targets: Storyboard::SetTarget, or SetTargetName resolved in the namescope
// the storyboard runs in (a visual state's element); property paths such as
// "(UIElement.RenderTransform).(TranslateTransform.X)" or "Opacity". A path
// that does not resolve animates nothing (no exception).
//
// Visual states: GoToState finds the named state in the VisualStateGroups
// attached to the control's template root (or its content root), stops the
// group's current state (its storyboard and setters), applies the new
// state's setters (as animated values, so leaving the state undoes them) and
// begins its storyboard. Transitions are not animated: states apply at once.
// UI thread only.
#pragma once

#include <vector>

#include "platform/xaml/style.h"

namespace platform::xaml::media::animation {

class EasingFunctionBase : public DependencyObject {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.EasingFunctionBase")
  XAML_DP(animation::EasingMode, EasingMode)
  // The eased progress for `t` in [0, 1] with the mode applied.
  double Ease(double t) const;

 protected:
  // The ease-in curve.
  virtual double EaseIn(double t) const = 0;
};

class CircleEase : public EasingFunctionBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.CircleEase")

 protected:
  double EaseIn(double t) const override;
};
class ExponentialEase : public EasingFunctionBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.ExponentialEase")
  XAML_DP(double, Exponent)

 protected:
  double EaseIn(double t) const override;
};
class PowerEase : public EasingFunctionBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.PowerEase")
  XAML_DP(double, Power)

 protected:
  double EaseIn(double t) const override;
};
class QuadraticEase : public EasingFunctionBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.QuadraticEase")

 protected:
  double EaseIn(double t) const override { return t * t; }
};
class CubicEase : public EasingFunctionBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.CubicEase")

 protected:
  double EaseIn(double t) const override { return t * t * t; }
};
class QuarticEase : public EasingFunctionBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.QuarticEase")

 protected:
  double EaseIn(double t) const override { return t * t * t * t; }
};
class QuinticEase : public EasingFunctionBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.QuinticEase")

 protected:
  double EaseIn(double t) const override { return t * t * t * t * t; }
};
class SineEase : public EasingFunctionBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.SineEase")

 protected:
  double EaseIn(double t) const override;
};
class BackEase : public EasingFunctionBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.BackEase")
  XAML_DP(double, Amplitude)

 protected:
  double EaseIn(double t) const override;
};
class ElasticEase : public EasingFunctionBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.ElasticEase")
  XAML_DP(std::int32_t, Oscillations)
  XAML_DP(double, Springiness)

 protected:
  double EaseIn(double t) const override;
};
class BounceEase : public EasingFunctionBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.BounceEase")
  XAML_DP(std::int32_t, Bounces)
  XAML_DP(double, Bounciness)

 protected:
  double EaseIn(double t) const override;
};

class Storyboard;

class Timeline : public DependencyObject {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.Timeline")
  XAML_DP(TimeSpan, BeginTime)
  XAML_DP(xaml::Duration, Duration)
  XAML_DP(double, SpeedRatio)
  XAML_DP(xaml::RepeatBehavior, RepeatBehavior)
  XAML_DP(bool, AutoReverse)
  XAML_DP(animation::FillBehavior, FillBehavior)
  Event<Ref<Object>, Ref<Object>> Completed;

  // Simple duration in ticks (one iteration, one direction).
  virtual double SimpleDuration() const;
  // Active duration in ticks (infinite for Forever).
  double ActiveDuration() const;
  // Where the timeline is at `parent_time` ticks after its parent began:
  // the time within its simple duration, and whether it is before its
  // begin, active or past its end.
  enum class Phase { Before, Active, After };
  Phase Locate(double parent_time, double* simple_time) const;

  // Storyboard attachment (Storyboard.Target / TargetName / TargetProperty).
  // The target is held weakly: a storyboard kept by its own target's class
  // does not keep it alive.
  WeakRef<DependencyObject> target_;
  String target_name_;
  String target_property_;

 protected:
  friend class Storyboard;
  // Starts (captures From values) and samples; ends release.
  virtual void OnBegin(Storyboard& owner) { (void)owner; }
  virtual void Sample(Storyboard& owner, double simple_time, bool ended) {
    (void)owner;
    (void)simple_time;
    (void)ended;
  }
  virtual void ReleaseTarget(Storyboard& owner) { (void)owner; }
  bool completed_ = false;
};

// A property animation's resolved target.
struct AnimationTarget {
  Ref<DependencyObject> object;
  Ref<DependencyProperty> property;
  explicit operator bool() const { return object && property; }
};

class DoubleAnimation : public Timeline {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.DoubleAnimation")
  // From, To and By: null when not set.
  XAML_DP_REF(Object, From)
  XAML_DP_REF(Object, To)
  XAML_DP_REF(Object, By)
  void From(double v) { From(box(v)); }
  void To(double v) { To(box(v)); }
  void By(double v) { By(box(v)); }
  XAML_DP_REF(EasingFunctionBase, EasingFunction)
  XAML_DP(bool, EnableDependentAnimation)

 protected:
  void OnBegin(Storyboard& owner) override;
  void Sample(Storyboard& owner, double simple_time, bool ended) override;
  void ReleaseTarget(Storyboard& owner) override;

 private:
  AnimationTarget resolved_;
  double from_ = 0, to_ = 0;
};

class ColorAnimation : public Timeline {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.ColorAnimation")
  XAML_DP_REF(Object, From)
  XAML_DP_REF(Object, To)
  XAML_DP_REF(Object, By)
  void From(xaml::Color v) { From(box(v)); }
  void To(xaml::Color v) { To(box(v)); }
  XAML_DP_REF(EasingFunctionBase, EasingFunction)
  XAML_DP(bool, EnableDependentAnimation)

 protected:
  void OnBegin(Storyboard& owner) override;
  void Sample(Storyboard& owner, double simple_time, bool ended) override;
  void ReleaseTarget(Storyboard& owner) override;

 private:
  AnimationTarget resolved_;
  xaml::Color from_, to_;
};

// Key frames: a value at a key time, reached linearly, at once (discrete)
// or along an easing function.
enum class KeyFrameKind { Linear, Discrete, Easing };

class DoubleKeyFrame : public DependencyObject {
 public:
  DoubleKeyFrame(KeyFrameKind kind = KeyFrameKind::Linear) : kind_(kind) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.DoubleKeyFrame")
  XAML_DP(double, Value)
  XAML_DP(TimeSpan, KeyTime)
  XAML_DP_REF(EasingFunctionBase, EasingFunction)
  KeyFrameKind Kind() const { return kind_; }

 private:
  KeyFrameKind kind_;
};
class LinearDoubleKeyFrame : public DoubleKeyFrame {
 public:
  LinearDoubleKeyFrame() : DoubleKeyFrame(KeyFrameKind::Linear) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.LinearDoubleKeyFrame")
};
class DiscreteDoubleKeyFrame : public DoubleKeyFrame {
 public:
  DiscreteDoubleKeyFrame() : DoubleKeyFrame(KeyFrameKind::Discrete) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.DiscreteDoubleKeyFrame")
};
class EasingDoubleKeyFrame : public DoubleKeyFrame {
 public:
  EasingDoubleKeyFrame() : DoubleKeyFrame(KeyFrameKind::Easing) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.EasingDoubleKeyFrame")
};

class DoubleAnimationUsingKeyFrames : public Timeline {
 public:
  DoubleAnimationUsingKeyFrames() : frames_(make<Vector<Ref<DoubleKeyFrame>>>()) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.DoubleAnimationUsingKeyFrames")
  const Ref<Vector<Ref<DoubleKeyFrame>>>& KeyFrames() const { return frames_; }
  XAML_DP(bool, EnableDependentAnimation)
  double SimpleDuration() const override;

 protected:
  void OnBegin(Storyboard& owner) override;
  void Sample(Storyboard& owner, double simple_time, bool ended) override;
  void ReleaseTarget(Storyboard& owner) override;

 private:
  Ref<Vector<Ref<DoubleKeyFrame>>> frames_;
  AnimationTarget resolved_;
  double base_ = 0;
};

class ColorKeyFrame : public DependencyObject {
 public:
  ColorKeyFrame(KeyFrameKind kind = KeyFrameKind::Linear) : kind_(kind) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.ColorKeyFrame")
  XAML_DP(xaml::Color, Value)
  XAML_DP(TimeSpan, KeyTime)
  KeyFrameKind Kind() const { return kind_; }

 private:
  KeyFrameKind kind_;
};

class ColorAnimationUsingKeyFrames : public Timeline {
 public:
  ColorAnimationUsingKeyFrames() : frames_(make<Vector<Ref<ColorKeyFrame>>>()) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.ColorAnimationUsingKeyFrames")
  const Ref<Vector<Ref<ColorKeyFrame>>>& KeyFrames() const { return frames_; }
  double SimpleDuration() const override;

 protected:
  void OnBegin(Storyboard& owner) override;
  void Sample(Storyboard& owner, double simple_time, bool ended) override;
  void ReleaseTarget(Storyboard& owner) override;

 private:
  Ref<Vector<Ref<ColorKeyFrame>>> frames_;
  AnimationTarget resolved_;
  xaml::Color base_;
};

class ObjectKeyFrame : public DependencyObject {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.ObjectKeyFrame")
  XAML_DP_REF(Object, Value)
  XAML_DP(TimeSpan, KeyTime)
};
class DiscreteObjectKeyFrame : public ObjectKeyFrame {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.DiscreteObjectKeyFrame")
};

class ObjectAnimationUsingKeyFrames : public Timeline {
 public:
  ObjectAnimationUsingKeyFrames() : frames_(make<Vector<Ref<ObjectKeyFrame>>>()) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.ObjectAnimationUsingKeyFrames")
  const Ref<Vector<Ref<ObjectKeyFrame>>>& KeyFrames() const { return frames_; }
  double SimpleDuration() const override;

 protected:
  void OnBegin(Storyboard& owner) override;
  void Sample(Storyboard& owner, double simple_time, bool ended) override;
  void ReleaseTarget(Storyboard& owner) override;

 private:
  Ref<Vector<Ref<ObjectKeyFrame>>> frames_;
  AnimationTarget resolved_;
};

// Converts the text that markup gives an object key frame ("Collapsed") to
// the animated property's type (the markup loader installs it). Answers
// null when the text does not convert.
using KeyFrameTextConverter = Ref<Object> (*)(const String& type_name, const String& text);
void SetKeyFrameTextConverter(KeyFrameTextConverter converter);

class Storyboard : public Timeline {
 public:
  Storyboard();
  ~Storyboard() override;
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.Storyboard")
  const Ref<Vector<Ref<Timeline>>>& Children() const { return children_; }

  static void SetTarget(const Ref<Timeline>& timeline, const Ref<DependencyObject>& target);
  static Ref<DependencyObject> GetTarget(const Ref<Timeline>& timeline);
  static void SetTargetName(const Ref<Timeline>& timeline, const String& name);
  static String GetTargetName(const Ref<Timeline>& timeline);
  static void SetTargetProperty(const Ref<Timeline>& timeline, const String& path);
  static String GetTargetProperty(const Ref<Timeline>& timeline);

  void Begin();
  void Stop();
  void Pause();
  void Resume();
  // Jumps to `offset` of the storyboard's own time.
  void Seek(TimeSpan offset);
  // Jumps to the end (holding or releasing as FillBehavior says).
  void SkipToFill();
  ClockState GetCurrentState() const { return state_; }
  TimeSpan GetCurrentTime() const;

  double SimpleDuration() const override;
  // Where TargetName is looked up (set by visual states; may be null).
  void NameScope(UIElement* scope) { scope_ = scope; }
  UIElement* NameScope() const { return scope_; }

  // Resolves a child's target and property path.
  AnimationTarget Resolve(const Timeline& child) const;
  // Property ownership among running storyboards.
  void Claim(const AnimationTarget& t);
  void Unclaim(const AnimationTarget& t);

  // Samples at `now` ticks; answers false once it no longer needs ticks.
  bool SampleAt(std::int64_t now);
  // The next moment something in it ends (for the driver), or -1.
  std::int64_t NextEventTicks() const;

 private:
  void Finish();
  Ref<Vector<Ref<Timeline>>> children_;
  ClockState state_ = ClockState::Stopped;
  std::int64_t start_ = 0;
  std::int64_t paused_at_ = 0;
  bool paused_ = false;
  bool completed_raised_ = false;
  UIElement* scope_ = nullptr;
  WeakRef<UIElement> scope_weak_;
};

// Theme transitions: kept as records for the window, which plays them;
// headless, content appears at once.
class Transition : public DependencyObject {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.Transition")
};
class PopupThemeTransition : public Transition {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.PopupThemeTransition")
  XAML_DP(double, FromHorizontalOffset)
  XAML_DP(double, FromVerticalOffset)
};
class EntranceThemeTransition : public Transition {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.EntranceThemeTransition")
  XAML_DP(double, FromHorizontalOffset)
  XAML_DP(double, FromVerticalOffset)
};
class ContentThemeTransition : public Transition {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.ContentThemeTransition")
};
class AddDeleteThemeTransition : public Transition {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.AddDeleteThemeTransition")
};
class RepositionThemeTransition : public Transition {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Animation.RepositionThemeTransition")
};
class TransitionCollection : public Vector<Ref<Transition>> {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Media.Animation.TransitionCollection"; }
};

// The running storyboards of the UI thread.
class AnimationClock {
 public:
  // Samples every running storyboard at the clock's now.
  static void Tick();
  // Whether any storyboard is running (needs frames).
  static bool HasActive();
  // The next end of a running storyboard, or -1.
  static std::int64_t NextEventTicks();
  static void Add(const Ref<Storyboard>& s);
  static void Remove(const Storyboard* s);
  static void StopAll();
};

}  // namespace platform::xaml::media::animation

namespace platform::xaml {

class VisualState : public DependencyObject {
 public:
  VisualState() : setters_(make<Vector<Ref<Setter>>>()) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.VisualState")
  const String& Name() const { return name_; }
  void Name(String n) { name_ = std::move(n); }
  const Ref<media::animation::Storyboard>& Storyboard() const { return storyboard_; }
  void Storyboard(Ref<media::animation::Storyboard> s) { storyboard_ = std::move(s); }
  const Ref<Vector<Ref<Setter>>>& Setters() const { return setters_; }

 private:
  String name_;
  Ref<media::animation::Storyboard> storyboard_;
  Ref<Vector<Ref<Setter>>> setters_;
};

class VisualStateChangedEventArgs : public Object {
 public:
  VisualStateChangedEventArgs(Ref<VisualState> o, Ref<VisualState> n, Ref<Object> control)
      : old_(std::move(o)), new_(std::move(n)), control_(std::move(control)) {}
  const Ref<VisualState>& OldState() const { return old_; }
  const Ref<VisualState>& NewState() const { return new_; }
  const Ref<Object>& Control() const { return control_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.VisualStateChangedEventArgs"; }

 private:
  Ref<VisualState> old_, new_;
  Ref<Object> control_;
};

class VisualStateGroup : public DependencyObject {
 public:
  VisualStateGroup() : states_(make<Vector<Ref<VisualState>>>()) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.VisualStateGroup")
  const String& Name() const { return name_; }
  void Name(String n) { name_ = std::move(n); }
  const Ref<Vector<Ref<VisualState>>>& States() const { return states_; }
  const Ref<VisualState>& CurrentState() const { return current_; }
  Event<Ref<Object>, Ref<VisualStateChangedEventArgs>> CurrentStateChanging, CurrentStateChanged;

 private:
  friend class VisualStateManager;
  String name_;
  Ref<Vector<Ref<VisualState>>> states_;
  Ref<VisualState> current_;
  std::vector<std::pair<media::animation::AnimationTarget, bool>> applied_;  // setter targets
};

class VisualStateManager {
 public:
  // The groups attached to `element` (created on first use).
  static Ref<Vector<Ref<VisualStateGroup>>> GetVisualStateGroups(const Ref<FrameworkElement>& element);
  // Goes to the named state; false when the control has no such state.
  static bool GoToState(const Ref<FrameworkElement>& control, const String& state_name, bool use_transitions);
};

}  // namespace platform::xaml
