/*
 * Turns pointer, key and tap input into control state and events. Button input ends in the virtual
 * OnClick, which derived kinds extend: a toggle changes IsChecked before Click is raised, a
 * hyperlink opens its address after. Checked, Toggled and ValueChanged are raised from
 * OnPropertyChanged rather than from the input handlers, so a value set by code takes the same
 * path as one set by the user. Ranges also hold their limits there, and Image follows its bitmap's
 * load events.
 */
#include "platform/xaml/controls/buttons.h"

#include <algorithm>
#include <cmath>

#include "platform/core/exception.h"
#include "platform/core/uri.h"
#include "platform/system/launcher.h"
#include "platform/xaml/controls/layout_property_options.h"

namespace platform::xaml::controls {

// --- ButtonBase ---

XAML_DEFINE_DP(ButtonBase, ClickMode, u"Windows.UI.Xaml.Controls.ClickMode", box(ClickMode::Release))
XAML_DEFINE_DP(ButtonBase, IsPressed, u"Boolean", box(false))
XAML_DEFINE_DP(ButtonBase, IsPointerOver, u"Boolean", box(false))
XAML_DEFINE_DP(ButtonBase, CommandParameter, u"Object", nullptr)
XAML_DEFINE_DP(HyperlinkButton, NavigateUri, u"Windows.Foundation.Uri", nullptr)

void ButtonBase::PerformClick() {
  if (!IsEffectivelyEnabled()) return;
  OnClick();
}

void ButtonBase::OnClick() {
  auto args = make<RoutedEventArgs>();
  args->OriginalSource(Ref<Object>(this));
  Click.invoke(Ref<Object>(this), args);
}

void ButtonBase::OnPointerPressed(const Ref<input::PointerRoutedEventArgs>& e) {
  e->Handled(true);
  IsPressed(true);
  // Capture keeps the pointer's later events coming to this button when it moves off, so the
  // release is seen.
  if (e->Pointer()) CapturePointer(e->Pointer());
  if (ClickMode() == ClickMode::Press) OnClick();
}

void ButtonBase::OnPointerReleased(const Ref<input::PointerRoutedEventArgs>& e) {
  // Read before the reset below, which clears it. A release without a press on this button clicks
  // nothing.
  const bool was_pressed = IsPressed();
  e->Handled(true);
  IsPressed(false);
  if (e->Pointer()) ReleasePointerCapture(e->Pointer());
  if (was_pressed && ClickMode() == ClickMode::Release) OnClick();
}

void ButtonBase::OnPointerEntered(const Ref<input::PointerRoutedEventArgs>&) {
  IsPointerOver(true);
  if (ClickMode() == ClickMode::Hover && IsEffectivelyEnabled()) OnClick();
}

void ButtonBase::OnPointerExited(const Ref<input::PointerRoutedEventArgs>&) { IsPointerOver(false); }

// With IsPressed cleared, a release that follows finds no press and does not click.
void ButtonBase::OnPointerCaptureLost(const Ref<input::PointerRoutedEventArgs>&) { IsPressed(false); }

// Acting on key up gives one click however long the key is held. ClickMode plays no part here.
void ButtonBase::OnKeyUp(const Ref<input::KeyRoutedEventArgs>& e) {
  if (e->Key() == input::VirtualKey::Enter || e->Key() == input::VirtualKey::Space) {
    e->Handled(true);
    OnClick();
  }
}

// --- HyperlinkButton ---

void HyperlinkButton::OnClick() {
  // Click handlers run first, so an address they set in NavigateUri is the one opened.
  ButtonBase::OnClick();
  const String address = NavigateUri();
  if (address.Length() == 0) return;
  Ref<Uri> uri;
  try {
    uri = make<Uri>(address);
  } catch (const InvalidArgumentException&) {
    return;  // not an address: nothing to open
  }
  (void)system::Launcher::LaunchUriAsync(uri);
}

// --- ToggleButton ---

XAML_DEFINE_DP(ToggleButton, IsChecked, u"Windows.Foundation.IReference`1<Boolean>", box(false))
XAML_DEFINE_DP(ToggleButton, IsThreeState, u"Boolean", box(false))

bool ToggleButton::IsCheckedTrue() const { return try_unbox<bool>(IsChecked()).value_or(false); }

// Toggling first means that Checked or Unchecked comes before Click, and a Click handler reads the
// new state.
void ToggleButton::OnClick() {
  OnToggle();
  ButtonBase::OnClick();
}

// With IsThreeState, clicks from false give true, null, then false again. Without it they
// alternate between true and false, and a null set by code goes to false.
void ToggleButton::OnToggle() {
  auto v = IsChecked();
  Ref<Object> next;
  if (!v) next = box(false);                       // indeterminate -> unchecked
  else if (unbox<bool>(v)) next = IsThreeState() ? nullptr : box(false);
  else next = box(true);
  SetCurrentValue(IsCheckedProperty(), next);
}

void ToggleButton::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  ButtonBase::OnPropertyChanged(e);
  if (e.Property() != IsCheckedProperty()) return;
  auto args = make<RoutedEventArgs>();
  args->OriginalSource(Ref<Object>(this));
  // A null value unboxes to nothing, which stands for indeterminate.
  auto v = try_unbox<bool>(e.NewValue());
  if (!v) Indeterminate.invoke(Ref<Object>(this), args);
  else if (*v) Checked.invoke(Ref<Object>(this), args);
  else Unchecked.invoke(Ref<Object>(this), args);
}

// --- RadioButton ---

XAML_DEFINE_DP(RadioButton, GroupName, u"String", nullptr)

void RadioButton::OnToggle() {
  // Clicking a checked radio button still raises Click, but no Checked, since the value does not
  // change.
  if (!IsCheckedTrue()) SetCurrentValue(IsCheckedProperty(), box(true));  // a radio button does not uncheck itself
}

namespace {
// Visits the root, then its descendants depth first. The limit bounds the recursion: elements more
// than 4096 levels below the root are not visited.
void ForEachRadio(UIElement& root, const std::function<void(RadioButton&)>& fn, int depth) {
  if (depth > 4096) return;
  if (auto* r = dynamic_cast<RadioButton*>(&root)) fn(*r);
  for (std::size_t i = 0; i < root.VisualChildCount(); ++i) ForEachRadio(*root.VisualChild(i), fn, depth + 1);
}
}  // namespace

void RadioButton::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  // The base raises Checked before the others are unchecked, so its handlers can still see the
  // previous button checked. The state is read again afterwards because a handler may have changed
  // it. Unchecking another button enters this method on that button and stops at the same test.
  ToggleButton::OnPropertyChanged(e);
  if (e.Property() != IsCheckedProperty() || !IsCheckedTrue()) return;
  const String group = GroupName();
  // An unnamed group is searched from the parent, a named one from the root of the visual tree.
  // Without a parent there is nothing to uncheck.
  UIElement* scope = VisualParent();
  if (!group.IsEmpty()) {
    while (scope && scope->VisualParent()) scope = scope->VisualParent();
  }
  if (!scope) return;
  ForEachRadio(*scope, [&](RadioButton& other) {
    if (&other == this || other.GroupName() != group) return;
    // The walk also enters nested panels, whose unnamed radio buttons form groups of their own.
    if (group.IsEmpty() && other.VisualParent() != VisualParent()) return;
    if (other.IsCheckedTrue()) other.SetCurrentValue(IsCheckedProperty(), box(false));
  }, 0);
}

// --- ToggleSwitch ---

XAML_DEFINE_DP(ToggleSwitch, IsOn, u"Boolean", box(false))
XAML_DEFINE_DP(ToggleSwitch, Header, u"Object", nullptr)
XAML_DEFINE_DP(ToggleSwitch, OnContent, u"Object", nullptr)
XAML_DEFINE_DP(ToggleSwitch, OffContent, u"Object", nullptr)

void ToggleSwitch::Toggle() {
  if (!IsEffectivelyEnabled()) return;
  // Toggled follows from OnPropertyChanged, not from here.
  SetCurrentValue(IsOnProperty(), box(!IsOn()));
}

void ToggleSwitch::OnTapped(const Ref<input::TappedRoutedEventArgs>& e) {
  e->Handled(true);
  Toggle();
}

void ToggleSwitch::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  Control::OnPropertyChanged(e);
  if (e.Property() == IsOnProperty()) Toggled.invoke(Ref<Object>(this), make<RoutedEventArgs>());
}

// --- Image ---

XAML_DEFINE_DP_EX(Image, Source, u"Windows.UI.Xaml.Media.ImageSource", nullptr, kAffectsMeasure, nullptr)
XAML_DEFINE_DP_EX(Image, Stretch, u"Windows.UI.Xaml.Media.Stretch", box(media::Stretch::Uniform), kAffectsMeasure, nullptr)

Size Image::Fit(Size space) const {
  // No bitmap, or one with an empty pixel size, takes no space.
  auto bmp = as<media::imaging::BitmapSource>(Source());
  if (!bmp) return {};
  const double w = bmp->PixelWidth(), h = bmp->PixelHeight();
  if (w <= 0 || h <= 0) return {};
  const auto stretch = Stretch();
  if (stretch == media::Stretch::None) return {w, h};
  const bool inf_w = std::isinf(space.Width), inf_h = std::isinf(space.Height);
  if (inf_w && inf_h) return {w, h};
  // At most one axis is unbounded here. Its infinite scale loses in the min below, and the other
  // modes replace it with the scale of the bounded axis.
  double sx = inf_w ? kInfinity : space.Width / w, sy = inf_h ? kInfinity : space.Height / h;
  // A 200x100 bitmap in a 100x100 space has sx 0.5 and sy 1: Uniform gives 100x50, UniformToFill
  // 200x100 and Fill 100x100. With unbounded height all three give 100x50.
  switch (stretch) {
    case media::Stretch::Uniform: sx = sy = std::min(sx, sy); break;
    case media::Stretch::UniformToFill: sx = sy = (inf_w ? sy : inf_h ? sx : std::max(sx, sy)); break;
    case media::Stretch::Fill:
      if (inf_w) sx = sy;
      if (inf_h) sy = sx;
      break;
    default: break;
  }
  return {w * sx, h * sy};
}

Size Image::MeasureOverride(Size available) { return Fit(available); }
// Fitted again because the final size may differ from the space offered in measuring.
Size Image::ArrangeOverride(Size final_size) { return Fit(final_size); }

void Image::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  FrameworkElement::OnPropertyChanged(e);
  if (e.Property() != SourceProperty()) return;
  // Unhooks the previous bitmap, so that its late load does not raise events on an image that now
  // shows another source.
  if (watched_) {
    watched_->ImageOpened.remove(opened_);
    watched_->ImageFailed.remove(failed_);
  }
  watched_ = as<media::imaging::BitmapImage>(e.NewValue());
  if (!watched_) return;
  // The image holds the bitmap through watched_, so a strong reference in the bitmap's handlers
  // would keep both alive in a cycle.
  WeakRef<Image> weak(this);
  opened_ = watched_->ImageOpened.add([weak](auto, auto) {
    if (auto self = weak.Resolve()) {
      // The pixel size may have become known with the load, so the size measured earlier may be
      // out of date.
      self->InvalidateMeasure();
      self->ImageOpened.invoke(Ref<Object>(self), make<RoutedEventArgs>());
    }
  });
  failed_ = watched_->ImageFailed.add([weak](auto, auto) {
    if (auto self = weak.Resolve()) self->ImageFailed.invoke(Ref<Object>(self), make<ExceptionRoutedEventArgs>(u"E_NETWORK_ERROR"));
  });
}

// --- RangeBase ---

XAML_DEFINE_DP(RangeBase, Minimum, u"Double", box(0.0))
XAML_DEFINE_DP(RangeBase, Maximum, u"Double", box(1.0))
XAML_DEFINE_DP(RangeBase, Value, u"Double", box(0.0))
XAML_DEFINE_DP(RangeBase, SmallChange, u"Double", box(1.0))
XAML_DEFINE_DP(RangeBase, LargeChange, u"Double", box(10.0))
XAML_DEFINE_DP(ProgressBar, IsIndeterminate, u"Boolean", box(false))
XAML_DEFINE_DP(ProgressBar, ShowError, u"Boolean", box(false))
XAML_DEFINE_DP(ProgressBar, ShowPaused, u"Boolean", box(false))
XAML_DEFINE_DP(Slider, StepFrequency, u"Double", box(1.0))
XAML_DEFINE_DP(Slider, Orientation, u"Windows.UI.Xaml.Controls.Orientation", box(Orientation::Horizontal))
XAML_DEFINE_DP(Slider, IsThumbToolTipEnabled, u"Boolean", box(true))
XAML_DEFINE_DP(ProgressRing, IsActive, u"Boolean", box(false))

void RangeBase::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  Control::OnPropertyChanged(e);
  const auto& p = e.Property();
  if (p == MinimumProperty() || p == MaximumProperty()) {
    // Minimum wins: raising it to 5 while Maximum is 1 moves Maximum to 5, and a Maximum set below
    // Minimum is put back to it. This comes first because std::clamp needs ordered bounds.
    if (Maximum() < Minimum()) Maximum(Minimum());
    const double v = std::clamp(Value(), Minimum(), Maximum());
    if (v != Value()) Value(v);
  } else if (p == ValueProperty()) {
    const double v = Value();
    // The inner max keeps the bounds ordered even while Maximum is still below Minimum. With
    // limits 0 and 10, a Value of 15 is held at 10; setting that enters this method again, and the
    // inner call raises ValueChanged.
    const double held = std::clamp(v, Minimum(), std::max(Minimum(), Maximum()));
    if (held != v) {
      SetCurrentValue(ValueProperty(), box(held));  // raises the change once held
      return;
    }
    auto old_value = try_unbox<double>(e.OldValue()).value_or(0.0);
    ValueChanged.invoke(Ref<Object>(this), make<RangeBaseValueChangedEventArgs>(old_value, v));
  }
}

void Slider::DragTo(double v) {
  if (!IsEffectivelyEnabled()) return;
  const double step = StepFrequency();
  // Steps count from Minimum, not from zero: with Minimum 1 and step 2, 4.4 is 1.7 steps, rounds
  // to 2 and gives 5. A step of zero or less turns snapping off.
  if (step > 0) v = Minimum() + std::round((v - Minimum()) / step) * step;
  // Clamped after snapping, because rounding can overshoot: from 0 to 10 with step 4, a drag to 10
  // is 2.5 steps, rounds to 3 and gives 12, which is held at 10.
  SetCurrentValue(ValueProperty(), box(std::clamp(v, Minimum(), Maximum())));
}

}  // namespace platform::xaml::controls
