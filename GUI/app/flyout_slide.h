// The slide-in of a settings flyout's page: the page gets a new
// TranslateTransform, and the storyboard answered (not begun) moves its X
// from `width` to 0 with an exponential ease-in, dependent animation on,
// no duration of its own (the platform's default), at `speed` times.
// Threading: UI thread only. Failures: platform exceptions pass through.
#pragma once

#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/ui_element.h"

namespace GUI {

platform::Ref<platform::xaml::media::animation::Storyboard> MakeFlyoutSlide(
    const platform::Ref<platform::xaml::UIElement>& page, double width, double speed);

// Opens `page` in a new light-dismiss popup at the window's right edge:
// `width` wide and as high as the root frame (0 without one), placed with
// Canvas.Left = window width - `width` and Canvas.Top 0; the page gets
// `width` x the window's height and slides in (MakeFlyoutSlide at
// `speed`). The popup is held until it closes and is answered.
platform::Ref<platform::xaml::controls::primitives::Popup> OpenRightEdgeFlyout(
    const platform::Ref<platform::xaml::controls::UserControl>& page, double width, double speed);

}  // namespace GUI
