// The one text-measuring interface of the layout pass. Text elements ask it
// for the size of their text; the window installs a real font shaper later
// without touching the pass.
//
// The headless measurer (the default) uses a fixed metric so that layout is
// exact in tests: every character (a UTF-16 unit, a surrogate pair counting
// once) advances 0.5 x FontSize, a line is 1.2 x FontSize high, "\n" (or
// "\r\n") starts a line, and empty text is one empty line. With wrapping,
// lines break after spaces once the next word would pass the width (a space
// at a line end takes no width); a word wider than the line breaks between
// characters. Thread-safe: the measurer is stateless.
#pragma once

#include <memory>

#include "platform/core/string.h"
#include "platform/xaml/value_types.h"

namespace platform::xaml {

struct TextMeasureRequest {
  String Text;
  String FontFamily;
  double FontSize = 14.667;
  FontWeight Weight;
  xaml::FontStyle Style = xaml::FontStyle::Normal;
  bool Wrap = false;
  double MaxWidth = kInfinity;
};

class ITextMeasurer {
 public:
  virtual ~ITextMeasurer() = default;
  virtual Size Measure(const TextMeasureRequest& request) const = 0;
};

class HeadlessTextMeasurer final : public ITextMeasurer {
 public:
  static constexpr double kAdvance = 0.5;     // x FontSize per character
  static constexpr double kLineHeight = 1.2;  // x FontSize per line
  Size Measure(const TextMeasureRequest& request) const override;
};

// The measurer in use (the headless one until another is installed; null
// puts the headless one back).
const ITextMeasurer& CurrentTextMeasurer();
void SetTextMeasurer(std::shared_ptr<ITextMeasurer> measurer);

}  // namespace platform::xaml
