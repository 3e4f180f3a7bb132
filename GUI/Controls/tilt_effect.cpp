/*
 * Tilts a pressed element towards the pointer with a plane projection and animates it flat again.
 * Setting the enabling property attaches a press handler; a press reverts the former element,
 * prepares the new one and applies the first tilt, and moves then update it. Leaving the element
 * starts the return animation but keeps the element prepared, so coming back tilts it again; a
 * release lets the animation end in Revert. All of this shares one process-wide state, so at most
 * one element is tilted at a time.
 */
#include "GUI/Controls/tilt_effect.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "GUI/Controls/control_properties.h"
#include "platform/core/box.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/media/media.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::WeakRef;
namespace xaml = platform::xaml;
namespace media = platform::xaml::media;
namespace animation = platform::xaml::media::animation;
using PointerArgs = Ref<xaml::input::PointerRoutedEventArgs>;

// What an element had before it was prepared, put back when it goes flat.
struct SavedLook {
  Ref<media::CacheMode> cache_mode;
  Ref<media::Transform> render_transform;
};

// An element's press handler.
struct PressRegistration {
  WeakRef<xaml::FrameworkElement> element;
  platform::EventRegistrationToken token;
};

struct TiltState {
  Ref<xaml::FrameworkElement> tilted;  // prepared for the tilt; null when flat
  xaml::Point centre;
  Ref<animation::Storyboard> storyboard;
  Ref<animation::DoubleAnimation> animations[3];
  // True from the moment the pointer leaves the pressed element until it comes back or is
  // released. It tells OnReturnCompleted whether to keep the element prepared or to revert it.
  bool returning = false;
  bool tracking = false;  // move and release handlers attached to `tilted`
  platform::EventRegistrationToken move_token, release_token;
  // Keyed by identity; an entry whose element is gone counts as absent.
  std::map<const xaml::DependencyObject*, PressRegistration> presses;
  // Raw pointers are sound keys here because an entry exists only while `tilted` holds the same
  // element; Revert erases the entry before letting go.
  std::map<const xaml::DependencyObject*, SavedLook> saved;
};

TiltState& State() {
  static auto* state = new TiltState();  // lives for the process
  return *state;
}

void OnPressed(const Ref<xaml::FrameworkElement>& element, const PointerArgs& e);
void OnMoved(const PointerArgs& e);
void OnReleased();
void OnReturnCompleted();

void Detach(TiltState& s) {
  if (!s.tilted || !s.tracking) return;
  s.tilted->PointerMoved.remove(s.move_token);
  s.tilted->PointerReleased.remove(s.release_token);
  s.tracking = false;
}

void Revert(TiltState& s) {
  if (!s.tilted) return;
  Ref<xaml::FrameworkElement> element = s.tilted;
  Detach(s);
  element->Projection(nullptr);
  auto saved = s.saved.find(element.get());
  if (saved != s.saved.end()) {
    element->CacheMode(saved->second.cache_mode);
    element->RenderTransform(saved->second.render_transform);
    s.saved.erase(saved);
  } else {
    element->CacheMode(nullptr);
    element->RenderTransform(nullptr);
  }
  s.tilted = nullptr;
}

bool Prepare(TiltState& s, const Ref<xaml::FrameworkElement>& element, const Ref<xaml::input::Pointer>& pointer,
             xaml::Point offset) {
  // An element that already has a projection, or a render transform other than a plain matrix, is
  // refused before anything is changed, so its own effects are not overwritten. OnPressed then
  // leaves it flat.
  if (element->Projection()) return false;
  if (auto transform = element->RenderTransform();
      transform && transform->GetRuntimeClassName() != u"Windows.UI.Xaml.Media.MatrixTransform") {
    return false;
  }
  s.saved[element.get()] = SavedLook{element->CacheMode(), element->RenderTransform()};
  element->CacheMode(platform::make<media::BitmapCache>());
  auto translate = platform::make<media::TranslateTransform>();
  translate->X(offset.X);
  translate->Y(offset.Y);
  element->RenderTransform(translate);
  auto projection = platform::make<media::PlaneProjection>();
  // The projection shifts by the opposite of the translation, so the two cancel out and preparing
  // the element does not move it on screen.
  projection->GlobalOffsetX(offset.X * -1.0);
  projection->GlobalOffsetY(offset.Y * -1.0);
  element->Projection(projection);
  s.tilted = element;
  s.move_token = element->PointerMoved.add([](Ref<platform::Object>, PointerArgs e) { OnMoved(e); });
  s.release_token = element->PointerReleased.add([](Ref<platform::Object>, PointerArgs) { OnReleased(); });
  s.tracking = true;
  // With the capture, moves and the release still reach this element after the pointer has left
  // its bounds; OnMoved depends on that to notice the leaving.
  if (pointer) static_cast<void>(element->CapturePointer(pointer));
  return true;
}

void Apply(TiltState& s, xaml::Point position) {
  // Animated values take precedence over values set directly, so a running or finished return
  // would hide the rotations assigned below unless it is stopped first.
  if (s.storyboard) s.storyboard->Stop();
  s.returning = false;
  auto projection = s.tilted ? platform::as<media::PlaneProjection>(s.tilted->Projection()) : nullptr;
  if (!projection) return;
  const auto tilt = CTiltEffect::TiltAt(position, s.centre);
  projection->RotationX(tilt.RotationX);
  projection->RotationY(tilt.RotationY);
  projection->GlobalOffsetZ(tilt.GlobalOffsetZ);
}

void SetUpReturn(TiltState& s) {
  if (!s.storyboard) {
    s.storyboard = platform::make<animation::Storyboard>();
    static_cast<void>(
        s.storyboard->Completed.add([](Ref<platform::Object>, Ref<platform::Object>) { OnReturnCompleted(); }));
    const char16_t* properties[] = {u"RotationX", u"RotationY", u"GlobalOffsetZ"};
    for (int i = 0; i < 3; ++i) {
      auto a = platform::make<animation::DoubleAnimation>();
      animation::Storyboard::SetTargetProperty(a, properties[i]);
      a->BeginTime(xaml::TimeSpan::FromMilliseconds(CTiltEffect::kReturnBeginMs));
      // No From value is given, so the return starts from whatever tilt the projection has at that
      // moment.
      a->To(0.0);
      a->Duration(xaml::Duration::FromTimeSpan(xaml::TimeSpan::FromMilliseconds(CTiltEffect::kReturnDurationMs)));
      s.storyboard->Children()->Append(a);
      s.animations[i] = a;
    }
  }
  // The storyboard is built once and reused, but Prepare makes a new projection for each press, so
  // the targets must be set again. OnPressed has stopped the storyboard by then, as targets cannot
  // be changed while it is active.
  for (const auto& a : s.animations) animation::Storyboard::SetTarget(a, s.tilted->Projection());
}

void OnPressed(const Ref<xaml::FrameworkElement>& element, const PointerArgs& e) {
  auto& s = State();
  const xaml::Point position = e ? e->GetCurrentPoint(element.get())->Position() : xaml::Point{};
  const xaml::Point centre{element->ActualWidth() * 0.5, element->ActualHeight() * 0.5};
  // The element is its own reference: its centre moves nowhere.
  const xaml::Point offset{0.0, 0.0};
  if (s.storyboard) s.storyboard->Stop();
  // Must come before Prepare: pressing an element that is still returning would otherwise find its
  // old projection and be refused, and its saved look would not be restored.
  Revert(s);
  if (!Prepare(s, element, e ? e->Pointer() : nullptr, offset)) return;
  s.centre = centre;
  SetUpReturn(s);
  Apply(s, position);
}

void OnMoved(const PointerArgs& e) {
  auto& s = State();
  if (!s.tilted || !e) return;
  const xaml::Point p = e->GetCurrentPoint(s.tilted.get())->Position();
  // Edges belong to the element.
  if (p.X >= 0 && p.Y >= 0 && p.X <= s.tilted->ActualWidth() && p.Y <= s.tilted->ActualHeight()) {
    Apply(s, p);
  } else if (s.storyboard && !s.returning) {
    // Only the first move outside starts the return; further ones find `returning` set and let the
    // animation run on instead of restarting it.
    s.storyboard->Stop();
    s.returning = true;
    s.storyboard->Begin();
  }
}

void OnReleased() {
  auto& s = State();
  Detach(s);
  if (s.storyboard) {
    s.returning = false;
    // If the pointer was released outside while the return is still running, that run is left to
    // finish; with `returning` now false, its completion reverts the element. Otherwise a new run
    // begins, even from an already flat state, because Revert is reached through the completion.
    if (s.storyboard->GetCurrentState() != animation::ClockState::Active) s.storyboard->Begin();
  } else {
    Revert(s);
  }
}

void OnReturnCompleted() {
  auto& s = State();
  if (s.returning) {
    // The pointer is outside but still down. Writing zeros makes flat the projection's own value
    // too, so stopping the storyboard later does not bring the old tilt back.
    if (auto projection = s.tilted ? platform::as<media::PlaneProjection>(s.tilted->Projection()) : nullptr) {
      projection->RotationX(0.0);
      projection->RotationY(0.0);
      projection->GlobalOffsetZ(0.0);
    }
    return;
  }
  s.storyboard->Stop();
  Revert(s);
}

bool ReadFlag(const Ref<xaml::DependencyObject>& element, const Ref<xaml::DependencyProperty>& property) {
  return element && platform::try_unbox<bool>(element->GetValue(property)).value_or(false);
}

}  // namespace

const Ref<xaml::DependencyProperty>& CTiltEffect::IsTiltEnabledProperty() {
  return ControlPropertyHandle(ControlProperty::IsTiltEnabled);
}
const Ref<xaml::DependencyProperty>& CTiltEffect::SuppressTiltProperty() {
  return ControlPropertyHandle(ControlProperty::SuppressTilt);
}
bool CTiltEffect::GetIsTiltEnabled(const Ref<xaml::DependencyObject>& element) {
  return ReadFlag(element, IsTiltEnabledProperty());
}
void CTiltEffect::SetIsTiltEnabled(const Ref<xaml::DependencyObject>& element, bool value) {
  element->SetValue(IsTiltEnabledProperty(), platform::box(value));
}
bool CTiltEffect::GetSuppressTilt(const Ref<xaml::DependencyObject>& element) {
  return ReadFlag(element, SuppressTiltProperty());
}
void CTiltEffect::SetSuppressTilt(const Ref<xaml::DependencyObject>& element, bool value) {
  element->SetValue(SuppressTiltProperty(), platform::box(value));
}

void CTiltEffect::OnTiltPropertyChanged(const Ref<xaml::DependencyObject>& sender,
                                        const Ref<xaml::DependencyPropertyChangedEventArgs>& e) {
  auto element = platform::as<xaml::FrameworkElement>(sender);
  if (!element || !e) return;
  auto& s = State();
  auto it = s.presses.find(element.get());
  if (it != s.presses.end() && !it->second.element.Resolve()) {
    s.presses.erase(it);  // a gone element's entry at a reused address
    it = s.presses.end();
  }
  // A cleared value, or one that is no Boolean, switches the tilt off.
  if (platform::try_unbox<bool>(e->NewValue()).value_or(false)) {
    // A second handler would run OnPressed twice for one press, and its token would replace the
    // one needed to remove the first.
    if (it != s.presses.end()) return;
    WeakRef<xaml::FrameworkElement> weak(element);
    auto token = element->PointerPressed.add([weak](Ref<platform::Object>, PointerArgs args) {
      if (auto pressed = weak.Resolve()) OnPressed(pressed, args);
    });
    s.presses[element.get()] = PressRegistration{weak, token};
  } else if (it != s.presses.end()) {
    element->PointerPressed.remove(it->second.token);
    s.presses.erase(it);
  }
}

CTiltEffect::Tilt CTiltEffect::TiltAt(xaml::Point position, xaml::Point centre) {
  auto normalise = [](float p, float c) {
    float n = p / (c * 2.0f);
    // An element of zero width or height gives 0/0 at its origin. The test must come before the
    // clamp, which would let NaN through.
    if (std::isnan(n)) return 0.0f;
    return std::clamp(n, 0.0f, 1.0f);
  };
  const double u = normalise(static_cast<float>(position.X), static_cast<float>(centre.X));
  const double v = normalise(static_cast<float>(position.Y), static_cast<float>(centre.Y));
  const double dx = u - 0.5;
  const double dy = v - 0.5;
  const double total = std::fabs(dx) + std::fabs(dy);
  const double x_share = total > 0 ? std::fabs(dx) / total : 0.0;
  // Example: 200 by 100, pressed at (150, 50). u is 0.75 and v 0.5, so dx is 0.25, dy 0, total
  // 0.25 and x_share 1. RotationY becomes minus a quarter of kMaxAngle, converted from radians to
  // degrees, RotationX is 0, and the depth is three quarters of kMaxDepression. The centre gives
  // full depth without rotation, a corner full angle without depth.
  const double angle = total * kMaxAngle * 180.0 / std::numbers::pi;
  const double depression = (1.0 - total) * kMaxDepression;
  const double sx = dx < 0 ? 1.0 : (dx > 0 ? -1.0 : 0.0);
  const double sy = dy > 0 ? 1.0 : (dy < 0 ? -1.0 : 0.0);
  return Tilt{angle * (1.0 - x_share) * sy, angle * x_share * sx, -depression};
}

Ref<xaml::FrameworkElement> CTiltEffect::TiltedElement() { return State().tilted; }

void CTiltEffect::ResetForTests() {
  auto& s = State();
  if (s.storyboard) s.storyboard->Stop();
  Detach(s);
  // The tokens live in the state, so the handlers must be taken off before it is replaced;
  // elements already gone are skipped.
  for (auto& [key, registration] : s.presses) {
    if (auto element = registration.element.Resolve()) element->PointerPressed.remove(registration.token);
  }
  s = TiltState{};
}

}  // namespace GUI
