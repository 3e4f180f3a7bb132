// links: platform_xaml_window platform_xaml_window_headers
// The window's drawing:
// - Tree drawing: 1,000 elements (500 filled borders and 500 text blocks on
//   a canvas) drawn by the renderer into a 1024 x 1024 image surface,
//   against cairo filling the same 500 rectangles and pango laying out and
//   showing the same 500 texts directly, in the same iteration. Counters:
//   both times and `ratio` = renderer / direct (goal: at most 3).
// - Scrolling: a ListView of 5,000 rows in a 400 x 600 window scrolled by
//   48 pixels a frame; each frame is the scroll, the layout pass and the
//   drawing of the window. Counter `frame_ms` (goal: under 8).
//   BM_ScrollFrame5000 is the list as the window runs it: rows realised only
//   near the viewport and only the damaged region redrawn (the viewport
//   here) into a kept surface; `realized` counts the rows with a container.
//   BM_ScrollFrame5000AllRows is the baseline of the same run: every row has
//   a container (a plain StackPanel as the items panel) and the whole window
//   is drawn each frame.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <string>

#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/render_damage.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window/pango_text_measurer.h"
#include "platform/xaml/window/tree_renderer.h"

namespace {

using namespace platform;
using namespace platform::xaml;
using SteadyClock = std::chrono::steady_clock;

constexpr int kPairs = 500;

Rect CellOf(int i) { return {static_cast<double>((i % 20) * 50), static_cast<double>((i / 20) * 40), 48, 38}; }
std::string LabelOf(int i) { return "Item " + std::to_string(i); }

void BM_DrawTree1000(benchmark::State& state) {
  window::InstallPangoTextMeasurer();
  testing::XamlTestDriver driver;
  driver.SetWindowSize(1024, 1024);
  auto canvas = make<controls::Canvas>();
  for (int i = 0; i < kPairs; ++i) {
    const Rect r = CellOf(i);
    auto b = make<controls::Border>();
    b->Width(r.Width);
    b->Height(r.Height);
    b->Background(make<media::SolidColorBrush>(Color{0xFF, static_cast<std::uint8_t>(i), 0x80, 0x40}));
    controls::Canvas::SetLeft(b.get(), r.X);
    controls::Canvas::SetTop(b.get(), r.Y);
    auto t = make<controls::TextBlock>();
    t->Text(String::FromUtf8(LabelOf(i)));
    t->FontSize(11);
    controls::Canvas::SetLeft(t.get(), r.X + 2);
    controls::Canvas::SetTop(t.get(), r.Y + 2);
    canvas->Children()->Append(b);
    canvas->Children()->Append(t);
  }
  driver.SetContent(canvas);
  window::TreeRenderer renderer;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1024, 1024);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(font, 11 * PANGO_SCALE);
  double tree_ns = 0, direct_ns = 0;
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    auto start = SteadyClock::now();
    renderer.DrawWindow(cr, *driver.Window());
    tree_ns += std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
    cairo_destroy(cr);

    cr = cairo_create(surface);
    start = SteadyClock::now();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (int i = 0; i < kPairs; ++i) {
      const Rect r = CellOf(i);
      cairo_set_source_rgb(cr, i / 255.0, 0.5, 0.25);
      cairo_rectangle(cr, r.X, r.Y, r.Width, r.Height);
      cairo_fill(cr);
      PangoLayout* layout = pango_cairo_create_layout(cr);
      const std::string label = LabelOf(i);
      pango_layout_set_text(layout, label.c_str(), -1);
      pango_layout_set_font_description(layout, font);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_move_to(cr, r.X + 2, r.Y + 2);
      pango_cairo_show_layout(cr, layout);
      g_object_unref(layout);
    }
    direct_ns += std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
    cairo_destroy(cr);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tree_ms"] = tree_ns / n / 1e6;
  state.counters["direct_ms"] = direct_ns / n / 1e6;
  state.counters["ratio"] = direct_ns > 0 ? tree_ns / direct_ns : 0;
  state.counters["goal_max_ratio"] = 3;
  pango_font_description_free(font);
  cairo_surface_destroy(surface);
  SetTextMeasurer(nullptr);
}
BENCHMARK(BM_DrawTree1000)->Unit(benchmark::kMillisecond);

void ScrollFrames(benchmark::State& state, bool virtualized) {
  window::InstallPangoTextMeasurer();
  testing::XamlTestDriver driver;
  driver.SetWindowSize(400, 600);
  RenderDamage::Track(virtualized);
  auto list = make<controls::ListView>();
  if (!virtualized) {
    list->ItemsPanel(make<controls::ItemsPanelTemplate>([] { return Ref<UIElement>(make<controls::StackPanel>()); }));
  }
  auto items = make<ObservableVector<Ref<Object>>>();
  for (int i = 0; i < 5000; ++i) items->Append(box(String::FromUtf8("Contact number " + std::to_string(i))));
  list->ItemsSource(items);
  driver.SetContent(list);
  driver.RunIdle();
  auto host = list->ScrollHost();
  window::TreeRenderer renderer;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 600);
  double offset = 0, total_ns = 0;
  for (auto _ : state) {
    offset += 48;
    if (host && offset > host->ScrollableHeight()) offset = 0;
    const auto start = SteadyClock::now();
    if (host) host->ScrollToVerticalOffset(offset);
    LayoutManager::UpdateLayout();
    cairo_t* cr = cairo_create(surface);
    if (virtualized) renderer.DrawWindowDamage(cr, *driver.Window());
    else renderer.DrawWindow(cr, *driver.Window());
    cairo_destroy(cr);
    total_ns += std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
  }
  state.counters["frame_ms"] = total_ns / static_cast<double>(state.iterations()) / 1e6;
  state.counters["drawn_per_frame"] = static_cast<double>(renderer.DrawnCount());
  state.counters["realized"] = static_cast<double>(list->ItemsPanelRoot()->Children()->Size());
  // The window's own list must draw a frame in half a 60 Hz frame; the
  // all-rows baseline states none.
  if (virtualized) state.counters["goal_max_frame_ms"] = 8;
  cairo_surface_destroy(surface);
  RenderDamage::Track(false);
  SetTextMeasurer(nullptr);
}

void BM_ScrollFrame5000(benchmark::State& state) { ScrollFrames(state, true); }
BENCHMARK(BM_ScrollFrame5000)->Unit(benchmark::kMillisecond);

void BM_ScrollFrame5000AllRows(benchmark::State& state) { ScrollFrames(state, false); }
BENCHMARK(BM_ScrollFrame5000AllRows)->Unit(benchmark::kMillisecond);

}  // namespace
