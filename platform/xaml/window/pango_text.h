// Text through pango: the one place where a text element's look (family,
// size, weight, style, wrapping, trimming, alignment) becomes a PangoLayout,
// used both to measure (PangoTextMeasurer) and to draw (TreeRenderer), so
// layout measures exactly what is drawn.
//
// Internal to the window library (it includes pango). Each thread keeps its
// own PangoContext (pango objects are not thread-safe); glyph positions are
// not rounded and metrics are not hinted, so sizes do not depend on the
// drawing surface. Failures: none (an unknown family falls back through
// fontconfig).
#pragma once

#include <pango/pangocairo.h>

#include "platform/core/string.h"
#include "platform/xaml/value_types.h"

namespace platform::xaml::window::detail {

struct TextStyle {
  String Text;
  String FontFamily;  // empty: the default family
  double FontSize = 14.667;
  FontWeight Weight;
  xaml::FontStyle Style = xaml::FontStyle::Normal;
  bool Wrap = false;
  double MaxWidth = kInfinity;
  TextTrimming Trimming = TextTrimming::None;
  TextAlignment Alignment = TextAlignment::Left;
};

// The family used when an element names none (DejaVu Sans, which the
// program's package list installs).
const char* DefaultFontFamily();

// The calling thread's context.
PangoContext* ThreadContext();

// A new layout for `style` (the caller unrefs it).
PangoLayout* MakeLayout(const TextStyle& style);

// The layout's logical size in pixels.
Size LayoutSize(PangoLayout* layout);

// The UTF-8 byte index of UTF-16 unit `index` in `text`, and back.
int Utf8IndexOf(const String& text, std::int32_t utf16_index);
std::int32_t Utf16IndexOf(const String& text, int utf8_index);

}  // namespace platform::xaml::window::detail
