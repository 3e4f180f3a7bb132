// GUI::CTiltEffect: the press tilt of view elements. While a pointer is
// down on an element whose tilt is switched on, the element turns in 3-D
// about its two axes by up to 0.3 rad towards its edges and corners and
// sinks back by up to 25 px towards its centre, following the pointer; when
// the pointer leaves the element or is released, it goes flat again after
// 200 ms, over 100 ms (one storyboard for the process, retargeted on each
// press).
//
// The tilt is switched on by either of the attached Boolean properties
// "IsTiltEnabled" and "SuppressTilt" (both act alike): true attaches the
// element's press handler (once), false removes it; objects that are not
// framework elements are ignored, and a cleared or non-Boolean value counts
// as false. Get answers false for an element without a value.
//
// An element that has a Projection, or a RenderTransform other than a
// MatrixTransform, is never tilted. While tilted the element has a
// BitmapCache, a TranslateTransform and a PlaneProjection; flat again, it
// gets back the CacheMode and the RenderTransform it had before.
// The state is one set for the process (one element tilts at a time);
// ResetForTests returns it to the start. UI thread only; nothing is thrown
// of its own.
#pragma once

#include "platform/xaml/dependency_object.h"
#include "platform/xaml/input/input.h"
#include "platform/xaml/ui_element.h"

namespace GUI {

class CTiltEffect : public platform::xaml::DependencyObject {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CTiltEffect";
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  static constexpr double kMaxAngle = 0.3;        // radians, at a corner
  static constexpr double kMaxDepression = 25.0;  // pixels along Z, at the centre
  static constexpr double kReturnBeginMs = 200.0;
  static constexpr double kReturnDurationMs = 100.0;

  static const platform::Ref<platform::xaml::DependencyProperty>& IsTiltEnabledProperty();
  static bool GetIsTiltEnabled(const platform::Ref<platform::xaml::DependencyObject>& element);
  static void SetIsTiltEnabled(const platform::Ref<platform::xaml::DependencyObject>& element, bool value);
  static const platform::Ref<platform::xaml::DependencyProperty>& SuppressTiltProperty();
  static bool GetSuppressTilt(const platform::Ref<platform::xaml::DependencyObject>& element);
  static void SetSuppressTilt(const platform::Ref<platform::xaml::DependencyObject>& element, bool value);

  // The change handler of both properties.
  static void OnTiltPropertyChanged(const platform::Ref<platform::xaml::DependencyObject>& sender,
                                    const platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>& e);

  // Rotation and depth of a press at `position` on an element whose centre
  // is `centre`: what the tilt sets on the element's PlaneProjection.
  struct Tilt {
    double RotationX = 0, RotationY = 0, GlobalOffsetZ = 0;
  };
  static Tilt TiltAt(platform::xaml::Point position, platform::xaml::Point centre);

  // The element tilted (or returning) now; null when none.
  static platform::Ref<platform::xaml::FrameworkElement> TiltedElement();
  // Forgets the process-wide state (handlers stay where they are).
  static void ResetForTests();
};

}  // namespace GUI
