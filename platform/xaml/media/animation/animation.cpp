/*
 * Runs storyboards against a per-thread clock and switches visual states. Begin resolves a child
 * timeline's target and property path, captures its start values and claims the property, then
 * puts the storyboard on the clock and samples it once. From then on a tick turns monotonic time
 * into the storyboard's own position, which is the parent time its children locate themselves in,
 * and they write animated values. A claim decides who may clear a value, so a storyboard that was
 * taken over leaves its successor's value alone. Visual states use the same animated values for
 * their setters and start storyboards through the same Begin and Stop.
 */
#include "platform/xaml/media/animation/animation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <numbers>

#include "platform/clock/clock.h"
#include "platform/xaml/frame_requests.h"

namespace platform::xaml::media::animation {
namespace {

// Time is counted in ticks of 100 nanoseconds, the unit of TimeSpan.
constexpr double kTicksPerSecond = 10000000.0;

// The clock of one thread. The owners map uses raw pointers for its keys and for the storyboard
// that claimed the pair last, so a dying storyboard has to take its entries out.
struct ClockState_ {
  // Owners first: storyboards still running when the thread ends are
  // released (below) while the map they update still exists.
  std::map<std::pair<const DependencyObject*, const DependencyProperty*>, const Storyboard*> owners;
  std::vector<Ref<Storyboard>> active;
  ~ClockState_() {
    // Moved out first, so the list is already empty while the storyboards' destructors run and
    // reach back into this state.
    auto running = std::move(active);
    running.clear();
  }
};
ClockState_& Running() {
  // One state per thread: a storyboard is ticked only by the thread that began it.
  thread_local ClockState_ s;
  return s;
}

// Splits "(A.B).(C.D)" / "A.B" into (owner, name) steps.
std::vector<std::pair<String, String>> SplitPath(std::u16string_view p) {
  // "(A.B).(C.D)" gives ("A","B"), ("C","D"). Outside parentheses a dot separates steps, so "A.B"
  // gives ("","A"), ("","B") with empty owners.
  std::vector<std::pair<String, String>> steps;
  std::size_t i = 0;
  while (i < p.size()) {
    if (p[i] == u'.' || p[i] == u' ') {
      ++i;
      continue;
    }
    std::u16string_view part;
    if (p[i] == u'(') {
      auto end = p.find(u')', i);
      // An unclosed parenthesis discards the steps already read; Resolve takes the empty list as
      // no target.
      if (end == std::u16string_view::npos) return {};
      part = p.substr(i + 1, end - i - 1);
      i = end + 1;
      // Split at the last dot, so an owner may itself be dotted: "(X.Y.Z)" gives owner "X.Y" and
      // name "Z".
      auto dot = part.rfind(u'.');
      if (dot == std::u16string_view::npos) steps.emplace_back(String(), String(part));
      else steps.emplace_back(String(part.substr(0, dot)), String(part.substr(dot + 1)));
    } else {
      auto end = p.find(u'.', i);
      if (end == std::u16string_view::npos) end = p.size();
      steps.emplace_back(String(), String(p.substr(i, end - i)));
      i = end;
    }
  }
  return steps;
}

// Ends exactly at the end values (also from an unset NaN length).
double Lerp(double a, double b, double t) {
  // Returning b itself matters when a is NaN: the formula below would give NaN even at t = 1.
  if (t >= 1.0) return b;
  if (t <= 0.0) return a;
  return a + (b - a) * t;
}

xaml::Color LerpColor(xaml::Color a, xaml::Color b, double t) {
  // Channels mix independently and round to nearest: from 10 to 20 at t = 0.25 is 12.5, stored as
  // 13.
  auto ch = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(Lerp(x, y, t)), 0L, 255L));
  };
  return {ch(a.A, b.A), ch(a.R, b.R), ch(a.G, b.G), ch(a.B, b.B)};
}

template <class Frame>
std::vector<Ref<Frame>> Sorted(const Vector<Ref<Frame>>& frames) {
  // Works on a copy without the null entries, leaving the collection in its own order. The sort is
  // stable, so frames with equal key times keep their collection order and the later one wins when
  // sampled.
  std::vector<Ref<Frame>> v;
  for (const auto& f : frames) {
    if (f) v.push_back(f);
  }
  std::stable_sort(v.begin(), v.end(), [](const Ref<Frame>& a, const Ref<Frame>& b) {
    return a->KeyTime().Duration < b->KeyTime().Duration;
  });
  return v;
}

}  // namespace

// --- easing ---

XAML_DEFINE_DP(EasingFunctionBase, EasingMode, u"Windows.UI.Xaml.Media.Animation.EasingMode", box(EasingMode::EaseOut))
XAML_DEFINE_DP(ExponentialEase, Exponent, u"Double", box(2.0))
XAML_DEFINE_DP(PowerEase, Power, u"Double", box(2.0))
XAML_DEFINE_DP(BackEase, Amplitude, u"Double", box(1.0))
XAML_DEFINE_DP(ElasticEase, Oscillations, u"Int32", box(std::int32_t{3}))
XAML_DEFINE_DP(ElasticEase, Springiness, u"Double", box(3.0))
XAML_DEFINE_DP(BounceEase, Bounces, u"Int32", box(std::int32_t{3}))
XAML_DEFINE_DP(BounceEase, Bounciness, u"Double", box(2.0))

double EasingFunctionBase::Ease(double t) const {
  // Subclasses supply only the ease-in curve; the other modes mirror it. For a square curve at t =
  // 0.25, EaseIn gives 0.0625, EaseOut 1 - 0.75² = 0.4375, and EaseInOut 0.5² * 0.5 = 0.125.
  t = std::clamp(t, 0.0, 1.0);
  switch (EasingMode()) {
    case EasingMode::EaseIn: return EaseIn(t);
    case EasingMode::EaseOut: return 1.0 - EaseIn(1.0 - t);
    case EasingMode::EaseInOut:
      return t < 0.5 ? EaseIn(t * 2.0) * 0.5 : (1.0 - EaseIn((1.0 - t) * 2.0)) * 0.5 + 0.5;
  }
  return t;
}

// A quarter circle: t = 0.6 gives 1 - 0.8 = 0.2. The max keeps the root's argument from going
// negative.
double CircleEase::EaseIn(double t) const { return 1.0 - std::sqrt(std::max(0.0, 1.0 - t * t)); }

double ExponentialEase::EaseIn(double t) const {
  const double e = Exponent();
  // Near a zero exponent the quotient becomes 0/0; its limit is the straight line.
  if (std::abs(e) < 1e-12) return t;
  return (std::exp(e * t) - 1.0) / (std::exp(e) - 1.0);
}

// A negative power counts as 0, and pow(t, 0) is 1 for every t, including 0.
double PowerEase::EaseIn(double t) const { return std::pow(t, std::max(0.0, Power())); }

double SineEase::EaseIn(double t) const { return 1.0 - std::sin(std::numbers::pi / 2.0 * (1.0 - t)); }

double BackEase::EaseIn(double t) const {
  // The sine term vanishes at both ends, so the curve runs from 0 to 1 whatever the amplitude. A
  // negative amplitude counts as 0, which leaves plain t cubed.
  const double a = std::max(0.0, Amplitude());
  return t * t * t - t * a * std::sin(std::numbers::pi * t);
}

double ElasticEase::EaseIn(double t) const {
  const double osc = std::max(0, Oscillations());
  const double spring = std::max(0.0, Springiness());
  // The envelope that the oscillation grows into. Without springiness it is linear, which avoids
  // 0/0.
  const double expo = spring < 1e-12 ? t : (std::exp(spring * t) - 1.0) / (std::exp(spring) - 1.0);
  // The extra quarter turn makes the sine 1 at t = 1: with 3 oscillations the angle is 6.5 pi, so
  // the curve ends exactly on its target.
  return expo * std::sin((2.0 * std::numbers::pi * osc + std::numbers::pi / 2.0) * t);
}

double BounceEase::EaseIn(double t) const {
  // Bounces are parabolic arcs whose widths and heights grow by the factor b. With 3 bounces and b
  // = 2 the widths are 1, 2, 4 and half of 8, 11 units in all; the last arc is halved so that its
  // peak falls on t = 1.
  const double bounces = std::max(0, Bounces());
  double b = Bounciness();
  // The geometric series divides by 1 - b and by log(b), so b must stay above 1.
  if (b < 1.0 || std::abs(b - 1.0) < 1e-9) b = 1.001;
  const double pow_b = std::pow(b, bounces);
  const double one_minus = 1.0 - b;
  const double units = (1.0 - pow_b) / one_minus + pow_b * 0.5;
  const double unit_at_t = t * units;
  // Inverts the series to find the arc that holds t: t = 0.5 is unit 5.5, log2(6.5) is about 2.7,
  // so arc 2, running from 3/11 to 7/11.
  const double bounce_at_t = std::log(-unit_at_t * one_minus + 1.0) / std::log(b);
  const double start = std::floor(bounce_at_t), end = start + 1.0;
  const double start_time = (1.0 - std::pow(b, start)) / (one_minus * units);
  const double end_time = (1.0 - std::pow(b, end)) / (one_minus * units);
  const double mid = (start_time + end_time) * 0.5;
  const double rel = t - mid, radius = mid - start_time;
  const double amplitude = std::pow(1.0 / b, bounces - start);
  // A parabola that is 0 at both ends of the arc and reaches the amplitude in its middle. In the
  // example the amplitude is 0.5 and the result 0.46875.
  return (-amplitude / (radius * radius)) * (rel - radius) * (rel + radius);
}

XAML_DEFINE_DP(PopupThemeTransition, FromHorizontalOffset, u"Double", box(0.0))
XAML_DEFINE_DP(PopupThemeTransition, FromVerticalOffset, u"Double", box(0.0))
XAML_DEFINE_DP(EntranceThemeTransition, FromHorizontalOffset, u"Double", box(0.0))
XAML_DEFINE_DP(EntranceThemeTransition, FromVerticalOffset, u"Double", box(0.0))

// --- Timeline ---

XAML_DEFINE_DP(Timeline, BeginTime, u"Windows.Foundation.TimeSpan", box(TimeSpan{}))
XAML_DEFINE_DP(Timeline, Duration, u"Windows.UI.Xaml.Duration", box(xaml::Duration::Automatic()))
XAML_DEFINE_DP(Timeline, SpeedRatio, u"Double", box(1.0))
XAML_DEFINE_DP(Timeline, RepeatBehavior, u"Windows.UI.Xaml.Media.Animation.RepeatBehavior", box(xaml::RepeatBehavior{}))
XAML_DEFINE_DP(Timeline, AutoReverse, u"Boolean", box(false))
XAML_DEFINE_DP(Timeline, FillBehavior, u"Windows.UI.Xaml.Media.Animation.FillBehavior", box(FillBehavior::HoldEnd))

double Timeline::SimpleDuration() const {
  // Length of one forward pass in ticks, before the speed ratio. A negative span counts as 0.
  // Key-frame animations and storyboards override this to measure their content when the duration
  // is Automatic.
  const auto d = Duration();
  if (d.Type == DurationType::TimeSpan) return static_cast<double>(std::max<std::int64_t>(0, d.TimeSpan.Duration));
  if (d.Type == DurationType::Forever) return kInfinity;
  return kTicksPerSecond;  // Automatic for a From/To/By animation
}

double Timeline::ActiveDuration() const {
  // Local ticks over all repeats, still undivided by the speed ratio. A 2 s pass with AutoReverse
  // is a 4 s cycle; a count of 1.5 makes it 6 s. A repeat given as a duration is taken as it is
  // and may cut a cycle short.
  const double simple = SimpleDuration();
  const double cycle = simple * (AutoReverse() ? 2.0 : 1.0);
  const auto r = RepeatBehavior();
  switch (r.Type) {
    // A zero-length pass repeated forever ends at once instead of keeping the clock busy.
    case RepeatBehaviorType::Forever: return simple > 0 ? kInfinity : 0.0;
    case RepeatBehaviorType::Duration: return static_cast<double>(std::max<std::int64_t>(0, r.Duration.Duration));
    case RepeatBehaviorType::Count: return cycle * std::max(0.0, r.Count);
  }
  return cycle;
}

Timeline::Phase Timeline::Locate(double parent_time, double* simple_time) const {
  // BeginTime is in the parent's time and is not scaled; a speed that is not positive counts as 1.
  // With a begin of 1 s and speed 2, parent time 3 s is local time 4 s.
  const double speed = SpeedRatio() > 0 ? SpeedRatio() : 1.0;
  const double local = (parent_time - static_cast<double>(BeginTime().Duration)) * speed;
  if (local < 0) {
    *simple_time = 0;
    return Phase::Before;
  }
  const double simple = SimpleDuration();
  const double active = ActiveDuration();
  const double cycle = simple * (AutoReverse() ? 2.0 : 1.0);
  // The end itself counts as After, so a timeline of zero length is finished at its begin time.
  const bool after = local >= active;
  // Past the end the time is pinned, so the filled position no longer moves.
  double t = after ? active : local;
  double pos;
  // fmod needs a finite, nonzero cycle: an endless one uses the elapsed time itself, an empty one
  // its end.
  if (cycle <= 0 || std::isinf(cycle)) {
    pos = std::isinf(cycle) ? t : simple;
  } else {
    // Three passes of 2 s end at 6 s, where fmod gives 0. Taken literally that would fill with the
    // start value, so the next lines turn it into the end of the pass. A count of 1.5 ends at 3 s
    // and stays at 1 s.
    pos = std::fmod(t, cycle);
    if (after && pos == 0 && t > 0) pos = AutoReverse() ? 0 : simple;  // the end of a whole iteration
    if (after && pos == 0 && AutoReverse() && t > 0) pos = cycle;       // back at the start
  }
  // The second half of a reversing cycle runs backwards: with a 2 s pass, position 3 s becomes 1
  // s, and the full 4 s becomes 0.
  if (AutoReverse() && pos > simple) pos = cycle - pos;
  *simple_time = std::clamp(pos, 0.0, std::isinf(simple) ? kInfinity : simple);
  return after ? Phase::After : Phase::Active;
}

// --- DoubleAnimation ---

XAML_DEFINE_DP(DoubleAnimation, From, u"Windows.Foundation.IReference`1<Double>", nullptr)
XAML_DEFINE_DP(DoubleAnimation, To, u"Windows.Foundation.IReference`1<Double>", nullptr)
XAML_DEFINE_DP(DoubleAnimation, By, u"Windows.Foundation.IReference`1<Double>", nullptr)
XAML_DEFINE_DP(DoubleAnimation, EasingFunction, u"Windows.UI.Xaml.Media.Animation.EasingFunctionBase", nullptr)
XAML_DEFINE_DP(DoubleAnimation, EnableDependentAnimation, u"Boolean", box(false))

void DoubleAnimation::OnBegin(Storyboard& owner) {
  // When nothing resolves, the animation stays inert: Sample and ReleaseTarget test the same field
  // and do nothing.
  resolved_ = owner.Resolve(*this);
  if (!resolved_) return;
  const double current = try_unbox<double>(resolved_.object->GetValue(resolved_.property)).value_or(0.0);
  const double base = try_unbox<double>(resolved_.object->GetAnimationBaseValue(resolved_.property)).value_or(0.0);
  auto from = try_unbox<double>(From()), to = try_unbox<double>(To()), by = try_unbox<double>(By());
  from_ = from.value_or(current);
  // To wins over By, and By counts from the start value: with no From, a current value of 10 and
  // By = 5, it runs from 10 to 15. With neither, it returns to the base value.
  to_ = to ? *to : by ? from_ + *by : base;
  // Claiming only records ownership; the first value is written by Sample.
  owner.Claim(resolved_);
}

void DoubleAnimation::Sample(Storyboard& owner, double simple_time, bool ended) {
  (void)ended;
  if (!resolved_) return;
  const double d = SimpleDuration();
  // A zero or endless duration has no usable fraction and shows the end value. Otherwise 0.5 s
  // into 2 s is 0.25, and easing reshapes that fraction, not the value.
  double p = d > 0 && !std::isinf(d) ? simple_time / d : 1.0;
  if (auto e = EasingFunction()) p = e->Ease(p);
  (void)owner;
  resolved_.object->SetAnimatedValue(resolved_.property, box(Lerp(from_, to_, p)));
}

void DoubleAnimation::ReleaseTarget(Storyboard& owner) {
  // Unclaim clears the animated value only if this storyboard still owns it. Emptying the target
  // then turns later samples into no-ops until the next OnBegin.
  if (resolved_) owner.Unclaim(resolved_);
  resolved_ = {};
}

// --- ColorAnimation ---

XAML_DEFINE_DP(ColorAnimation, From, u"Windows.Foundation.IReference`1<Windows.UI.Color>", nullptr)
XAML_DEFINE_DP(ColorAnimation, To, u"Windows.Foundation.IReference`1<Windows.UI.Color>", nullptr)
XAML_DEFINE_DP(ColorAnimation, By, u"Windows.Foundation.IReference`1<Windows.UI.Color>", nullptr)
XAML_DEFINE_DP(ColorAnimation, EasingFunction, u"Windows.UI.Xaml.Media.Animation.EasingFunctionBase", nullptr)
XAML_DEFINE_DP(ColorAnimation, EnableDependentAnimation, u"Boolean", box(false))

void ColorAnimation::OnBegin(Storyboard& owner) {
  resolved_ = owner.Resolve(*this);
  if (!resolved_) return;
  const auto current = try_unbox<xaml::Color>(resolved_.object->GetValue(resolved_.property)).value_or(xaml::Color{});
  const auto base = try_unbox<xaml::Color>(resolved_.object->GetAnimationBaseValue(resolved_.property)).value_or(xaml::Color{});
  auto from = try_unbox<xaml::Color>(From()), to = try_unbox<xaml::Color>(To()), by = try_unbox<xaml::Color>(By());
  from_ = from.value_or(current);
  if (to) {
    to_ = *to;
  } else if (by) {
    // The sum is computed as int and saturates: 200 + 100 gives 255 rather than wrapping to 44.
    // Alpha is added like the other channels.
    auto add = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(std::min(255, a + b)); };
    to_ = {add(from_.A, by->A), add(from_.R, by->R), add(from_.G, by->G), add(from_.B, by->B)};
  } else {
    to_ = base;
  }
  owner.Claim(resolved_);
}

void ColorAnimation::Sample(Storyboard&, double simple_time, bool) {
  if (!resolved_) return;
  const double d = SimpleDuration();
  double p = d > 0 && !std::isinf(d) ? simple_time / d : 1.0;
  if (auto e = EasingFunction()) p = e->Ease(p);
  resolved_.object->SetAnimatedValue(resolved_.property, box(LerpColor(from_, to_, p)));
}

void ColorAnimation::ReleaseTarget(Storyboard& owner) {
  if (resolved_) owner.Unclaim(resolved_);
  resolved_ = {};
}

// --- key frames ---

XAML_DEFINE_DP(DoubleKeyFrame, Value, u"Double", box(0.0))
XAML_DEFINE_DP(DoubleKeyFrame, KeyTime, u"Windows.Foundation.TimeSpan", box(TimeSpan{}))
XAML_DEFINE_DP(DoubleKeyFrame, EasingFunction, u"Windows.UI.Xaml.Media.Animation.EasingFunctionBase", nullptr)
XAML_DEFINE_DP(DoubleAnimationUsingKeyFrames, EnableDependentAnimation, u"Boolean", box(false))
XAML_DEFINE_DP(ColorKeyFrame, Value, u"Windows.UI.Color", box(xaml::Color{}))
XAML_DEFINE_DP(ColorKeyFrame, KeyTime, u"Windows.Foundation.TimeSpan", box(TimeSpan{}))
XAML_DEFINE_DP(ObjectKeyFrame, Value, u"Object", nullptr)
XAML_DEFINE_DP(ObjectKeyFrame, KeyTime, u"Windows.Foundation.TimeSpan", box(TimeSpan{}))

namespace {
template <class Frames>
double LastKeyTime(const Timeline& t, const Frames& frames) {
  // An explicit duration wins over the frames. The qualified call bypasses virtual dispatch; a
  // plain one would come back through the override and recurse.
  if (t.Duration().Type != DurationType::Automatic) return t.Timeline::SimpleDuration();
  double last = 0;
  for (const auto& f : *frames) {
    // Frames may be listed in any order, so the latest key time is searched for, not taken from
    // the last entry.
    if (f) last = std::max(last, static_cast<double>(f->KeyTime().Duration));
  }
  return last;
}

// The value at `time` along sorted frames starting from `base`.
template <class Frame, class V, class Mix>
V FrameValue(const std::vector<Ref<Frame>>& frames, V base, double time, Mix mix) {
  // Needs frames in ascending time. From base 0 with linear frames 100 at 1 s and 50 at 2 s, time
  // 1.5 s is halfway from 100 to 50, so 75. With no frames the base is returned.
  V prev_value = base;
  double prev_time = 0;
  for (const auto& f : frames) {
    const double kt = static_cast<double>(f->KeyTime().Duration);
    const V value = f->Value();
    // At exactly its key time a frame has been reached, so its value applies and, among frames of
    // equal time, the last one wins.
    if (time < kt) {
      // A discrete frame holds the previous value until its key time, then jumps.
      if (f->Kind() == KeyFrameKind::Discrete) return prev_value;
      double p = kt > prev_time ? (time - prev_time) / (kt - prev_time) : 1.0;
      // Resolved at compile time, so other frame types need no EasingFunction member.
      if constexpr (std::is_same_v<Frame, DoubleKeyFrame>) {
        if (f->Kind() == KeyFrameKind::Easing) {
          if (auto e = f->EasingFunction()) p = e->Ease(p);
        }
      }
      return mix(prev_value, value, p);
    }
    prev_value = value;
    prev_time = kt;
  }
  return prev_value;
}
}  // namespace

double DoubleAnimationUsingKeyFrames::SimpleDuration() const { return LastKeyTime(*this, frames_); }

void DoubleAnimationUsingKeyFrames::OnBegin(Storyboard& owner) {
  resolved_ = owner.Resolve(*this);
  if (!resolved_) return;
  // The value that the first frame is approached from, captured once per Begin.
  base_ = try_unbox<double>(resolved_.object->GetValue(resolved_.property)).value_or(0.0);
  owner.Claim(resolved_);
}

void DoubleAnimationUsingKeyFrames::Sample(Storyboard&, double simple_time, bool) {
  if (!resolved_) return;
  // Sorted anew for each sample, so the frames may change between ticks.
  const double v = FrameValue(Sorted(*frames_), base_, simple_time, Lerp);
  resolved_.object->SetAnimatedValue(resolved_.property, box(v));
}

void DoubleAnimationUsingKeyFrames::ReleaseTarget(Storyboard& owner) {
  if (resolved_) owner.Unclaim(resolved_);
  resolved_ = {};
}

double ColorAnimationUsingKeyFrames::SimpleDuration() const { return LastKeyTime(*this, frames_); }

void ColorAnimationUsingKeyFrames::OnBegin(Storyboard& owner) {
  resolved_ = owner.Resolve(*this);
  if (!resolved_) return;
  base_ = try_unbox<xaml::Color>(resolved_.object->GetValue(resolved_.property)).value_or(xaml::Color{});
  owner.Claim(resolved_);
}

void ColorAnimationUsingKeyFrames::Sample(Storyboard&, double simple_time, bool) {
  if (!resolved_) return;
  resolved_.object->SetAnimatedValue(resolved_.property, box(FrameValue(Sorted(*frames_), base_, simple_time, LerpColor)));
}

void ColorAnimationUsingKeyFrames::ReleaseTarget(Storyboard& owner) {
  if (resolved_) owner.Unclaim(resolved_);
  resolved_ = {};
}

double ObjectAnimationUsingKeyFrames::SimpleDuration() const { return LastKeyTime(*this, frames_); }

void ObjectAnimationUsingKeyFrames::OnBegin(Storyboard& owner) {
  // No start value is read, since objects are not interpolated.
  resolved_ = owner.Resolve(*this);
  if (resolved_) owner.Claim(resolved_);
}

namespace {
// Atomic, so the converter can be installed from a thread other than the one sampling.
std::atomic<KeyFrameTextConverter> g_key_frame_text_converter{nullptr};
}  // namespace

void SetKeyFrameTextConverter(KeyFrameTextConverter converter) { g_key_frame_text_converter = converter; }

void ObjectAnimationUsingKeyFrames::Sample(Storyboard&, double simple_time, bool) {
  if (!resolved_) return;
  Ref<Object> value;
  // Tells "no frame reached yet", which leaves the property alone, from a reached frame whose
  // value is null, which is written.
  bool any = false;
  for (const auto& f : Sorted(*frames_)) {
    if (static_cast<double>(f->KeyTime().Duration) > simple_time) break;
    value = f->Value();
    any = true;
  }
  if (!any) return;
  // Text from markup takes the property's type.
  const auto& type = resolved_.property->PropertyType().Name;
  // Boxed text is converted unless the property takes String or Object. Without a converter, or
  // when it answers null, nothing is written and the property keeps what it had.
  if (auto b = as<IBox>(value); b && b->Kind() == PropertyType::String && type != u"String" && type != u"Object") {
    auto convert = g_key_frame_text_converter.load();
    value = convert ? convert(type, value->ToString()) : nullptr;
    if (!value) return;
  }
  resolved_.object->SetAnimatedValue(resolved_.property, value);
}

void ObjectAnimationUsingKeyFrames::ReleaseTarget(Storyboard& owner) {
  if (resolved_) owner.Unclaim(resolved_);
  resolved_ = {};
}

// --- Storyboard ---

Storyboard::Storyboard() : children_(make<Vector<Ref<Timeline>>>()) {}

Storyboard::~Storyboard() {
  // The map holds raw pointers, so entries that name this storyboard must not outlive it.
  auto& owners = Running().owners;
  std::erase_if(owners, [this](const auto& kv) { return kv.second == this; });
}

void Storyboard::SetTarget(const Ref<Timeline>& t, const Ref<DependencyObject>& target) {
  if (!t) throw InvalidArgumentException();
  // Held weakly: an animation does not keep its target alive, and a target that is gone resolves
  // to null.
  t->target_ = WeakRef<DependencyObject>(target);
}
Ref<DependencyObject> Storyboard::GetTarget(const Ref<Timeline>& t) { return t ? t->target_.Resolve() : nullptr; }
void Storyboard::SetTargetName(const Ref<Timeline>& t, const String& name) {
  if (!t) throw InvalidArgumentException();
  t->target_name_ = name;
}
String Storyboard::GetTargetName(const Ref<Timeline>& t) { return t ? t->target_name_ : String(); }
void Storyboard::SetTargetProperty(const Ref<Timeline>& t, const String& path) {
  if (!t) throw InvalidArgumentException();
  t->target_property_ = path;
}
String Storyboard::GetTargetProperty(const Ref<Timeline>& t) { return t ? t->target_property_ : String(); }

AnimationTarget Storyboard::Resolve(const Timeline& child) const {
  // Order of search: the child's target, the storyboard's target, then a name, the child's before
  // the storyboard's. Names need the scope that Begin recorded. Any step that fails gives an empty
  // target, not an exception.
  Ref<DependencyObject> obj = child.target_.Resolve();
  if (!obj) obj = target_.Resolve();  // a storyboard's own target applies to its children
  String name = child.target_name_.IsEmpty() ? target_name_ : child.target_name_;
  if (!obj && !name.IsEmpty()) {
    if (auto scope = scope_weak_.Resolve()) {
      auto fe = as<FrameworkElement>(scope);
      if (fe) obj = as<DependencyObject>(fe->FindName(name));
    }
  }
  if (!obj) return {};
  auto steps = SplitPath(child.target_property_.View());
  if (steps.empty()) return {};
  // All steps but the last are read to reach a nested object:
  // "(UIElement.RenderTransform).(TranslateTransform.X)" fetches the transform, then animates X on
  // it. A null on the way ends the search.
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    auto dp = DependencyProperty::Find(obj.get(), steps[i].first.View(), steps[i].second.View());
    if (!dp) return {};
    obj = as<DependencyObject>(obj->GetValue(dp));
    if (!obj) return {};
  }
  auto dp = DependencyProperty::Find(obj.get(), steps.back().first.View(), steps.back().second.View());
  if (!dp) return {};
  return {obj, dp};
}

// The latest claim replaces an earlier one on the same object and property.
void Storyboard::Claim(const AnimationTarget& t) { Running().owners[{t.object.get(), t.property.get()}] = this; }

void Storyboard::Unclaim(const AnimationTarget& t) {
  auto& owners = Running().owners;
  auto it = owners.find({t.object.get(), t.property.get()});
  // If B claimed the property after A, stopping A must not wipe the value B is animating.
  if (it == owners.end() || it->second != this) return;  // taken over: leave it
  owners.erase(it);
  t.object->ClearAnimatedValue(t.property);
}

double Storyboard::SimpleDuration() const {
  // When Automatic, lasts until the latest child ends: a begin of 1 s plus 4 s at speed 2 ends at
  // 3 s. One endless child makes the whole endless.
  if (Duration().Type != DurationType::Automatic) return Timeline::SimpleDuration();
  double end = 0;
  for (const auto& c : *children_) {
    if (!c) continue;
    const double speed = c->SpeedRatio() > 0 ? c->SpeedRatio() : 1.0;
    end = std::max(end, static_cast<double>(c->BeginTime().Duration) + c->ActiveDuration() / speed);
  }
  return end;
}

void Storyboard::Begin() {
  Ref<Storyboard> keep(this);
  // On a restart the old targets are released first, while the children still know them, so
  // OnBegin does not read its start values from the previous run.
  if (state_ != ClockState::Stopped) {
    for (auto& c : *children_) {
      if (c) c->ReleaseTarget(*this);
    }
  }
  // Resolve looks names up through this reference, so it must be set before the children begin.
  scope_weak_ = WeakRef<UIElement>(scope_);
  state_ = ClockState::Active;
  paused_ = false;
  completed_raised_ = false;
  start_ = Clock::MonotonicTicks();
  for (auto& c : *children_) {
    if (!c) continue;
    c->completed_ = false;
    c->OnBegin(*this);
  }
  // Must come before the first sample: a zero-length storyboard finishes inside SampleAt and
  // removes itself, and adding it afterwards would leave it on the clock.
  AnimationClock::Add(keep);
  SampleAt(start_);
}

void Storyboard::Stop() {
  // The clock may hold the last reference, so removal could otherwise destroy the object in
  // mid-call. Stopping does not raise Completed.
  Ref<Storyboard> keep(this);
  AnimationClock::Remove(this);
  for (auto& c : *children_) {
    if (c) c->ReleaseTarget(*this);
  }
  state_ = ClockState::Stopped;
  paused_ = false;
}

void Storyboard::Pause() {
  if (state_ == ClockState::Stopped || paused_) return;
  paused_ = true;
  paused_at_ = Clock::MonotonicTicks();
}

void Storyboard::Resume() {
  if (!paused_) return;
  paused_ = false;
  // Shifts the start by the length of the pause: started at 0, paused at 3 s and resumed at 10 s,
  // the start becomes 7 s and elapsed time goes on from 3 s.
  start_ += Clock::MonotonicTicks() - paused_at_;
  SampleAt(Clock::MonotonicTicks());
}

void Storyboard::Seek(TimeSpan offset) {
  if (state_ == ClockState::Stopped) return;
  // While paused, time stands at the pause moment, which Resume and GetCurrentTime also measure
  // from. The sample below then writes nothing, and the new position shows on Resume.
  const std::int64_t now = paused_ ? paused_at_ : Clock::MonotonicTicks();
  const double speed = SpeedRatio() > 0 ? SpeedRatio() : 1.0;
  // Inverts Locate: for offset 4 s, speed 2 and begin 1 s the start is now - 3 s, and (3 - 1) * 2
  // gives 4 s again.
  start_ = now - static_cast<std::int64_t>(std::llround(static_cast<double>(offset.Duration) / speed)) -
           BeginTime().Duration;
  SampleAt(now);
}

void Storyboard::SkipToFill() {
  if (state_ == ClockState::Stopped) return;
  const double active = ActiveDuration();
  // An endless storyboard has no fill position to skip to.
  if (std::isinf(active)) return;
  Seek(TimeSpan{static_cast<std::int64_t>(active)});
  SampleAt(paused_ ? paused_at_ : Clock::MonotonicTicks());
}

TimeSpan Storyboard::GetCurrentTime() const {
  if (state_ == ClockState::Stopped) return {};
  const std::int64_t now = paused_ ? paused_at_ : Clock::MonotonicTicks();
  // Answers the position within one pass, not the total elapsed time: 5 s into a repeating 2 s
  // storyboard is 1 s.
  double simple = 0;
  Locate(static_cast<double>(now - start_), &simple);
  return TimeSpan{static_cast<std::int64_t>(simple)};
}

bool Storyboard::SampleAt(std::int64_t now) {
  if (state_ == ClockState::Stopped) return false;
  if (paused_) return true;
  // Completed handlers may drop the last outside reference or take the storyboard off the clock.
  Ref<Storyboard> keep(this);
  double own = 0;
  const Phase phase = Locate(static_cast<double>(now - start_), &own);
  if (phase == Phase::Before) return true;
  const bool ended = phase == Phase::After;
  std::vector<Ref<Timeline>> finished;
  for (auto& c : *children_) {
    if (!c) continue;
    double t = 0;
    // Children are located in the storyboard's own position, so its speed, repeats and reversal
    // carry over to them. One that has not begun leaves its property untouched.
    const Phase cp = c->Locate(own, &t);
    if (cp == Phase::Before) continue;
    c->Sample(*this, t, cp == Phase::After);
    if (cp == Phase::After && !c->completed_) {
      c->completed_ = true;
      finished.push_back(c);
    }
  }
  // Raised after the loop, so handlers see this sample fully applied and may change the children
  // collection without upsetting the iteration.
  for (auto& c : finished) c->Completed.invoke(Ref<Object>(c), nullptr);
  if (!ended || completed_raised_) return !ended;
  // Set before Finish calls the handlers, so a sample taken from within one does not raise
  // Completed again.
  completed_raised_ = true;
  Finish();
  return false;
}

void Storyboard::Finish() {
  AnimationClock::Remove(this);
  // Stop gives the properties back; otherwise the last values and the claims stay until Stop or
  // the next Begin. The state is settled before Completed is raised, so a handler can call Begin
  // and its new state is not overwritten.
  if (FillBehavior() == FillBehavior::Stop) {
    for (auto& c : *children_) {
      if (c) c->ReleaseTarget(*this);
    }
    state_ = ClockState::Stopped;
  } else {
    state_ = ClockState::Filling;
  }
  Completed.invoke(Ref<Object>(this), nullptr);
}

std::int64_t Storyboard::NextEventTicks() const {
  if (state_ != ClockState::Active || paused_) return -1;
  const double speed = SpeedRatio() > 0 ? SpeedRatio() : 1.0;
  const double active = ActiveDuration();
  if (std::isinf(active)) return -1;
  // The absolute tick at which the storyboard ends, rounded up so that a wake-up is not early.
  // Stopped, filling, paused and endless ones answer -1.
  return start_ + BeginTime().Duration + static_cast<std::int64_t>(std::ceil(active / speed));
}

// --- AnimationClock ---

void AnimationClock::Add(const Ref<Storyboard>& s) {
  auto& a = Running().active;
  // A restarted storyboard may still be listed; a second entry would sample it twice per tick.
  if (std::find(a.begin(), a.end(), s) == a.end()) a.push_back(s);
  FrameRequests::AnimationsStarted();  // the window draws frames while it runs
}

void AnimationClock::Remove(const Storyboard* s) {
  auto& a = Running().active;
  // May release the last reference, so callers that go on using the storyboard hold their own.
  std::erase_if(a, [s](const Ref<Storyboard>& x) { return x.get() == s; });
}

void AnimationClock::Tick() {
  const std::int64_t now = Clock::MonotonicTicks();
  // The copy also keeps the storyboards alive and the iteration valid while handlers add or remove
  // entries. One stopped earlier in the same tick returns from SampleAt at once.
  auto active = Running().active;  // storyboards begun by handlers run from the next tick
  for (auto& s : active) s->SampleAt(now);
}

void AnimationClock::StopAll() {
  // Copied because Stop removes entries from the list being walked.
  auto active = Running().active;
  for (auto& s : active) s->Stop();
}

bool AnimationClock::HasActive() { return !Running().active.empty(); }

std::int64_t AnimationClock::NextEventTicks() {
  std::int64_t next = -1;
  for (auto& s : Running().active) {
    const auto t = s->NextEventTicks();
    // Picks the earliest event and skips the -1 answers; the result stays -1 when nothing is due.
    if (t >= 0 && (next < 0 || t < next)) next = t;
  }
  return next;
}

}  // namespace platform::xaml::media::animation

namespace platform::xaml {

namespace {
const Ref<DependencyProperty>& GroupsProperty() {
  // Registered once, on first use, with a null default, so an element without groups can be told
  // from one with an empty list.
  static auto dp = DependencyProperty::RegisterInternal(u"VisualStateGroups", u"Object", u"Windows.UI.Xaml.VisualStateManager",
                                                        nullptr, {.attached = true}, nullptr);
  return dp;
}
}  // namespace

Ref<Vector<Ref<VisualStateGroup>>> VisualStateManager::GetVisualStateGroups(const Ref<FrameworkElement>& element) {
  if (!element) throw InvalidArgumentException();
  auto v = as<Vector<Ref<VisualStateGroup>>>(element->GetValue(GroupsProperty()));
  if (!v) {
    v = make<Vector<Ref<VisualStateGroup>>>();
    // Stored on first request, so later calls and GoToState see the same list.
    element->SetValue(GroupsProperty(), v);
  }
  return v;
}

bool VisualStateManager::GoToState(const Ref<FrameworkElement>& control, const String& state_name, bool use_transitions) {
  (void)use_transitions;
  if (!control) throw InvalidArgumentException();
  // The groups live on the template's root (a templated control) or on the
  // content root (a user control); the element itself is tried last.
  std::vector<Ref<FrameworkElement>> hosts;
  for (std::size_t i = 0; i < control->VisualChildCount(); ++i) {
    if (auto fe = as<FrameworkElement>(control->VisualChild(i))) hosts.push_back(fe);
  }
  hosts.push_back(control);
  for (auto& host : hosts) {
    auto groups = as<Vector<Ref<VisualStateGroup>>>(host->GetValue(GroupsProperty()));
    if (!groups) continue;
    for (auto& group : *groups) {
      if (!group) continue;
      for (auto& state : *group->States()) {
        if (!state || state->Name() != state_name) continue;
        // Already in that state: succeeds without events and without restarting its storyboard.
        if (group->current_ == state) return true;
        auto old = group->current_;
        auto args = make<VisualStateChangedEventArgs>(old, state, Ref<Object>(control));
        group->CurrentStateChanging.invoke(Ref<Object>(group), args);
        // The old state is undone before the new one is applied; otherwise a property set by both
        // would lose its new value.
        if (old && old->Storyboard()) old->Storyboard()->Stop();
        for (auto& [target, unused] : group->applied_) target.object->ClearAnimatedValue(target.property);
        group->applied_.clear();
        group->current_ = state;
        for (auto& setter : *state->Setters()) {
          if (!setter || !setter->Property()) continue;
          // A setter without a target name applies to the host itself; one whose name is not found
          // is skipped.
          Ref<DependencyObject> target = host;
          if (!setter->TargetName().IsEmpty()) target = as<DependencyObject>(host->FindName(setter->TargetName()));
          if (!target) continue;
          target->SetAnimatedValue(setter->Property(), setter->Value());
          // Remembered so that the next change of this group clears exactly these values.
          group->applied_.push_back({{target, setter->Property()}, true});
        }
        if (auto sb = state->Storyboard()) {
          // The scope must be set before Begin, which copies it for name lookup. Running after the
          // setters, the storyboard reads its start values with them applied.
          sb->NameScope(host.get());
          sb->Begin();
        }
        group->CurrentStateChanged.invoke(Ref<Object>(group), args);
        return true;
      }
    }
  }
  // No host has a group with a state of that name; nothing was changed.
  return false;
}

}  // namespace platform::xaml
