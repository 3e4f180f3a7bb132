// The text measure of the window: the layout pass's ITextMeasurer answered
// by pango with the same layout the window draws (see pango_text.h), so an
// element is given exactly the room its text takes on screen. The window
// installs it (InstallPangoTextMeasurer); tests that need exact numbers keep
// the headless metric.
//
// Threading: any thread (each keeps its own pango context). Failures: none;
// a family that is not installed falls back to another through fontconfig.
#pragma once

#include "platform/xaml/text_measurer.h"

namespace platform::xaml::window {

class PangoTextMeasurer final : public ITextMeasurer {
 public:
  Size Measure(const TextMeasureRequest& request) const override;
};

// Makes the pango measure the layout pass's measure.
void InstallPangoTextMeasurer();

}  // namespace platform::xaml::window
