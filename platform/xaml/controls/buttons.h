// Buttons and range controls: ButtonBase (Click from a press and release
// over the button, from Enter or Space, or from the driver), Button,
// HyperlinkButton, ToggleButton (IsChecked with Checked/Unchecked/
// Indeterminate), CheckBox, RadioButton (one checked per GroupName, or per
// parent without one), ToggleSwitch (IsOn, Toggled), Image, RangeBase with
// ProgressBar and Slider, ProgressRing.
//
// A user's toggle sets the value as a current value: a one-way binding on
// IsChecked / IsOn stays and a two-way one writes back. A disabled control
// ignores input. UI thread only.
#pragma once

#include "platform/xaml/controls/control.h"

namespace platform::xaml::controls {

enum class ClickMode : std::int32_t { Release = 0, Press = 1, Hover = 2 };

class ButtonBase : public ContentControl {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Primitives.ButtonBase")
  XAML_DP(controls::ClickMode, ClickMode)
  XAML_DP(bool, IsPressed)
  XAML_DP(bool, IsPointerOver)
  XAML_DP_REF(Object, CommandParameter)
  Event<Ref<Object>, Ref<RoutedEventArgs>> Click;
  // A click as the user makes it (ignored while disabled).
  void PerformClick();

 protected:
  virtual void OnClick();
  void OnPointerPressed(const Ref<input::PointerRoutedEventArgs>& e) override;
  void OnPointerReleased(const Ref<input::PointerRoutedEventArgs>& e) override;
  void OnPointerEntered(const Ref<input::PointerRoutedEventArgs>& e) override;
  void OnPointerExited(const Ref<input::PointerRoutedEventArgs>& e) override;
  void OnPointerCaptureLost(const Ref<input::PointerRoutedEventArgs>& e) override;
  void OnKeyUp(const Ref<input::KeyRoutedEventArgs>& e) override;
};

class Button : public ButtonBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Button")
};

// A click raises Click, then opens NavigateUri (when set) through the
// system launcher, which refuses everything but http, https and mailto. An
// address that is no absolute URI opens nothing.
class HyperlinkButton : public ButtonBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.HyperlinkButton")
  XAML_DP(String, NavigateUri)

 protected:
  void OnClick() override;
};

class ToggleButton : public ButtonBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Primitives.ToggleButton")
  // IsChecked: true, false or null (indeterminate).
  static const Ref<DependencyProperty>& IsCheckedProperty();
  Ref<Object> IsChecked() const { return GetValue(IsCheckedProperty()); }
  void IsChecked(Ref<Object> v) { SetValue(IsCheckedProperty(), std::move(v)); }
  void IsChecked(bool v) { SetValue(IsCheckedProperty(), box(v)); }
  // true only when IsChecked holds true.
  bool IsCheckedTrue() const;
  XAML_DP(bool, IsThreeState)
  Event<Ref<Object>, Ref<RoutedEventArgs>> Checked, Unchecked, Indeterminate;

 protected:
  void OnClick() override;
  virtual void OnToggle();
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
};

class CheckBox : public ToggleButton {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.CheckBox")
};

class RadioButton : public ToggleButton {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.RadioButton")
  XAML_DP(String, GroupName)

 protected:
  void OnToggle() override;
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
};

class ToggleSwitch : public Control {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ToggleSwitch")
  XAML_DP(bool, IsOn)
  XAML_DP_REF(Object, Header)
  XAML_DP_REF(Object, OnContent)
  XAML_DP_REF(Object, OffContent)
  Event<Ref<Object>, Ref<RoutedEventArgs>> Toggled;
  // The user flips the switch (ignored while disabled).
  void Toggle();

 protected:
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
  void OnTapped(const Ref<input::TappedRoutedEventArgs>& e) override;
};

class ExceptionRoutedEventArgs : public RoutedEventArgs {
 public:
  explicit ExceptionRoutedEventArgs(String message) : message_(std::move(message)) {}
  const String& ErrorMessage() const { return message_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.ExceptionRoutedEventArgs"; }

 private:
  String message_;
};

// Shows an image source; its natural size is the bitmap's pixel size,
// scaled by Stretch to the space given.
class Image : public FrameworkElement {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Image")
  XAML_DP_REF(media::ImageSource, Source)
  XAML_DP(media::Stretch, Stretch)
  Event<Ref<Object>, Ref<RoutedEventArgs>> ImageOpened;
  Event<Ref<Object>, Ref<ExceptionRoutedEventArgs>> ImageFailed;

 protected:
  Size MeasureOverride(Size available) override;
  Size ArrangeOverride(Size final_size) override;
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;

 private:
  Size Fit(Size space) const;
  EventRegistrationToken opened_{}, failed_{};
  Ref<media::imaging::BitmapImage> watched_;
};

class RangeBaseValueChangedEventArgs : public RoutedEventArgs {
 public:
  RangeBaseValueChangedEventArgs(double o, double n) : old_(o), new_(n) {}
  double OldValue() const { return old_; }
  double NewValue() const { return new_; }
  String GetRuntimeClassName() const override {
    return u"Windows.UI.Xaml.Controls.Primitives.RangeBaseValueChangedEventArgs";
  }

 private:
  double old_, new_;
};

// Value is held within [Minimum, Maximum].
class RangeBase : public Control {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Primitives.RangeBase")
  XAML_DP(double, Minimum)
  XAML_DP(double, Maximum)
  XAML_DP(double, Value)
  XAML_DP(double, SmallChange)
  XAML_DP(double, LargeChange)
  Event<Ref<Object>, Ref<RangeBaseValueChangedEventArgs>> ValueChanged;

 protected:
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
};

class ProgressBar : public RangeBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ProgressBar")
  XAML_DP(bool, IsIndeterminate)
  XAML_DP(bool, ShowError)
  XAML_DP(bool, ShowPaused)
};

class Slider : public RangeBase {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Slider")
  XAML_DP(double, StepFrequency)
  XAML_DP(controls::Orientation, Orientation)
  XAML_DP(bool, IsThumbToolTipEnabled)
  // The user drags the thumb to `v` (snapped to StepFrequency).
  void DragTo(double v);
};

class ProgressRing : public Control {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ProgressRing")
  XAML_DP(bool, IsActive)
};

}  // namespace platform::xaml::controls

PLATFORM_XAML_VALUE_TYPE(platform::xaml::controls::ClickMode, u"Windows.UI.Xaml.Controls.ClickMode")
