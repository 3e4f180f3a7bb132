/*
 * Turns a TextStyle into a PangoLayout and converts between Pango's units and indexes and those of
 * the element tree. MakeLayout builds each layout on the calling thread's context from
 * ThreadContext, which fixes the font options, and LayoutSize reads the result back in pixels. The
 * two index functions map between the UTF-16 positions of String and the UTF-8 byte positions
 * Pango works with.
 */
#include "platform/xaml/window/pango_text.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace platform::xaml::window::detail {
namespace {

// Pango keeps sizes as integers of 1/1024 pixel; far-off widths (infinite,
// NaN, negative) mean "no limit".
int ToPangoUnits(double px) {
  // The result -1 is Pango's own value for an unset width. 10.5 pixels give 10752 units; anything
  // above 1e9 units counts as unlimited, which keeps the cast within int.
  if (!std::isfinite(px) || px < 0) return -1;
  const double units = px * PANGO_SCALE;
  if (units > 1e9) return -1;
  return static_cast<int>(std::floor(units));
}

PangoWeight ToPangoWeight(FontWeight w) {
  // Keeps the value inside Pango's weight range, so a weight of 0 becomes 100.
  return static_cast<PangoWeight>(std::clamp<int>(w.Weight, 100, 1000));
}

}  // namespace

const char* DefaultFontFamily() { return "DejaVu Sans"; }

// Creates the context on a thread's first call and releases it when the thread ends. The caller
// borrows it and must not unref it; a layout takes its own reference.
PangoContext* ThreadContext() {
  struct Holder {
    PangoContext* context = nullptr;
    ~Holder() {
      if (context) g_object_unref(context);
    }
  };
  thread_local Holder holder;
  if (!holder.context) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    holder.context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(holder.context, options);
    // The context has copied the options, so ours can go.
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(holder.context, 96.0);
    pango_context_set_round_glyph_positions(holder.context, FALSE);
  }
  return holder.context;
}

PangoLayout* MakeLayout(const TextStyle& s) {
  PangoLayout* layout = pango_layout_new(ThreadContext());
  const std::string utf8 = s.Text.ToUtf8();
  // Pango copies the text, so the local string may end with this function. The length is in bytes.
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));

  PangoFontDescription* font = pango_font_description_new();
  const std::string family = s.FontFamily.IsEmpty() ? std::string(DefaultFontFamily()) : s.FontFamily.ToUtf8();
  pango_font_description_set_family(font, family.c_str());
  // A size that is zero, negative or not finite falls back to the default, and large ones stop at
  // 4096 pixels.
  const double size = std::isfinite(s.FontSize) && s.FontSize > 0 ? std::min(s.FontSize, 4096.0) : 14.667;
  // An absolute size is in device units, so the context's resolution does not scale it.
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_font_description_set_weight(font, ToPangoWeight(s.Weight));
  pango_font_description_set_style(font, s.Style == xaml::FontStyle::Italic    ? PANGO_STYLE_ITALIC
                                         : s.Style == xaml::FontStyle::Oblique ? PANGO_STYLE_OBLIQUE
                                                                               : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);

  const int width = ToPangoUnits(s.MaxWidth);
  // Without wrapping or trimming the width is left unset and a line runs to its natural length,
  // even past MaxWidth.
  if (width >= 0 && (s.Wrap || s.Trimming != TextTrimming::None)) {
    pango_layout_set_width(layout, width);
    if (s.Wrap) pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // Wrapping wins over trimming: text that wraps gets no ellipsis.
    if (s.Trimming != TextTrimming::None && !s.Wrap) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  switch (s.Alignment) {
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case TextAlignment::Justify: pango_layout_set_justify(layout, TRUE); break;
    case TextAlignment::Left: break;
  }
  return layout;
}

// Uses the logical rectangle, not the inked one, so empty text still has the height of a line.
// Fractions are kept: 1536 units are 1.5 pixels.
Size LayoutSize(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

// Converts the text before the index and counts its bytes: in "aéb", index 2 covers "aé" and gives
// 3. An index out of range is clamped to the ends.
int Utf8IndexOf(const String& text, std::int32_t utf16_index) {
  const auto v = text.View();
  const auto end = static_cast<std::size_t>(std::clamp<std::int32_t>(utf16_index, 0, static_cast<std::int32_t>(v.size())));
  return static_cast<int>(String(v.substr(0, end)).ToUtf8().size());
}

std::int32_t Utf16IndexOf(const String& text, int utf8_index) {
  const std::string utf8 = text.ToUtf8();
  const auto end = static_cast<std::size_t>(std::clamp<int>(utf8_index, 0, static_cast<int>(utf8.size())));
  return static_cast<std::int32_t>(String::FromUtf8(std::string_view(utf8).substr(0, end)).Length());
}

}  // namespace platform::xaml::window::detail
