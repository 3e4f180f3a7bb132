// The slide-in of a settings flyout's page: the page gets a new
// TranslateTransform, and the storyboard answered (not begun) moves its X
// from `width` to 0 with an exponential ease-in, dependent animation on,
// no duration of its own (the platform's default), at `speed` times.
// Threading: UI thread only. Failures: platform exceptions pass through.
#pragma once

#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/ui_element.h"

namespace GUI {

platform::Ref<platform::xaml::media::animation::Storyboard> MakeFlyoutSlide(
    const platform::Ref<platform::xaml::UIElement>& page, double width, double speed);

}  // namespace GUI
