/*
 * Answers a text measure request by building the layout with MakeLayout, reading its size and
 * releasing it.
 */
#include "platform/xaml/window/pango_text_measurer.h"

#include <memory>

#include "platform/xaml/window/pango_text.h"

namespace platform::xaml::window {

Size PangoTextMeasurer::Measure(const TextMeasureRequest& r) const {
  detail::TextStyle s;
  s.Text = r.Text;
  s.FontFamily = r.FontFamily;
  s.FontSize = r.FontSize;
  s.Weight = r.Weight;
  s.Style = r.Style;
  s.Wrap = r.Wrap;
  // This limits the layout only when Wrap is set, since Trimming stays at None here.
  s.MaxWidth = r.MaxWidth;
  PangoLayout* layout = detail::MakeLayout(s);
  const Size size = detail::LayoutSize(layout);
  g_object_unref(layout);
  return size;
}

void InstallPangoTextMeasurer() { SetTextMeasurer(std::make_shared<PangoTextMeasurer>()); }

}  // namespace platform::xaml::window
