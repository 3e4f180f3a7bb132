// Redrawing by regions: after a change only the union of the changed
// elements' old and new rectangles is drawn, and the picture is the one a
// whole redraw gives.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/render_damage.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window/pango_text_measurer.h"
#include "platform/xaml/window/tree_renderer.h"

namespace platform::xaml::window {
namespace {

using namespace platform::xaml::controls;
using platform::xaml::testing::XamlTestDriver;

constexpr int kW = 300, kH = 200;

// A surface that keeps its picture between frames.
struct Surface {
  Surface() : s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH)) {}
  ~Surface() { cairo_surface_destroy(s); }
  std::vector<Rect> Damage(TreeRenderer& r, const xaml::Window& w) {
    cairo_t* cr = cairo_create(s);
    auto rects = r.DrawWindowDamage(cr, w);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return rects;
  }
  void Full(TreeRenderer& r, const xaml::Window& w) {
    cairo_t* cr = cairo_create(s);
    r.DrawWindow(cr, w);
    cairo_destroy(cr);
    cairo_surface_flush(s);
  }
  std::uint32_t At(int x, int y) const {
    const unsigned char* d = cairo_image_surface_get_data(s);
    return *reinterpret_cast<const std::uint32_t*>(d + y * cairo_image_surface_get_stride(s) + x * 4) & 0xFFFFFF;
  }
  void Mark(int x, int y, int w, int h) {
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
  }
  bool SameAs(const Surface& o) const {
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (At(x, y) != o.At(x, y)) return false;
      }
    }
    return true;
  }
  cairo_surface_t* s;
};

class DamageRedrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPangoTextMeasurer();
    RenderDamage::Track(true);
    driver_.SetWindowSize(kW, kH);
    // A canvas of 6 x 4 cells of 50 x 50, each a border with a text.
    auto canvas = make<Canvas>();
    canvas->Background(make<media::SolidColorBrush>(Colors::White()));
    for (int i = 0; i < 24; ++i) {
      auto b = make<Border>();
      b->Width(46);
      b->Height(46);
      b->Background(make<media::SolidColorBrush>(Color{0xFF, static_cast<std::uint8_t>(i * 10), 0x80, 0x40}));
      auto t = make<TextBlock>();
      t->Text(u"x");
      b->Child(t);
      Canvas::SetLeft(b.get(), (i % 6) * 50 + 2);
      Canvas::SetTop(b.get(), (i / 6) * 50 + 2);
      canvas->Children()->Append(b);
      cells_.push_back(b);
    }
    driver_.SetContent(canvas);
    driver_.RunIdle();
  }
  void TearDown() override {
    RenderDamage::Track(false);
    SetTextMeasurer(nullptr);
  }

  XamlTestDriver driver_;
  std::vector<Ref<Border>> cells_;
};

TEST_F(DamageRedrawTest, OnlyTheChangedElementIsRedrawnAndTheResultMatchesAFullRedraw) {
  TreeRenderer renderer;
  Surface kept;
  // The first frame draws everything: canvas, 24 borders, 24 texts.
  auto first = kept.Damage(renderer, *driver_.Window());
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(renderer.DrawnCount(), 49u);
  // Nothing changed: nothing is drawn.
  EXPECT_FALSE(renderer.NeedsFrame(*driver_.Window()));
  EXPECT_TRUE(kept.Damage(renderer, *driver_.Window()).empty());
  EXPECT_EQ(renderer.DrawnCount(), 0u);

  // A mark outside the cell that changes, to prove it is not drawn over.
  kept.Mark(160, 160, 4, 4);
  cells_[7]->Background(make<media::SolidColorBrush>(Colors::Blue()));  // the cell at (52, 52)
  driver_.RunIdle();
  ASSERT_TRUE(renderer.NeedsFrame(*driver_.Window()));
  auto rects = kept.Damage(renderer, *driver_.Window());
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], (Rect{52, 52, 46, 46}));
  // The canvas under it, the cell and its text: nothing else.
  EXPECT_EQ(renderer.DrawnCount(), 3u);
  EXPECT_EQ(kept.At(75, 60), 0x0000FFu);
  EXPECT_EQ(kept.At(161, 161), 0xFF00FFu);

  // Moving a cell redraws its old and its new place, and the picture is
  // what a whole redraw of the same tree gives.
  Canvas::SetLeft(cells_[0].get(), 12);
  cells_[23]->Visibility(Visibility::Collapsed);
  driver_.RunIdle();
  kept.Mark(160, 160, 4, 4);  // (undo nothing: the mark is erased below by a full frame)
  rects = kept.Damage(renderer, *driver_.Window());
  EXPECT_GE(rects.size(), 2u);
  EXPECT_LE(renderer.DrawnCount(), 8u);
  EXPECT_EQ(kept.At(161, 161), 0xFF00FFu);
  renderer.InvalidateAll();
  kept.Damage(renderer, *driver_.Window());  // clears the mark
  Surface whole;
  TreeRenderer fresh;
  whole.Full(fresh, *driver_.Window());
  EXPECT_TRUE(kept.SameAs(whole));
}

TEST_F(DamageRedrawTest, PartialFramesGiveTheSamePixelsAsAWholeRedraw) {
  TreeRenderer renderer;
  Surface kept;
  kept.Damage(renderer, *driver_.Window());
  // A few changes of different kinds, a frame after each.
  cells_[3]->Background(make<media::SolidColorBrush>(Colors::Green()));
  driver_.RunIdle();
  kept.Damage(renderer, *driver_.Window());
  Canvas::SetTop(cells_[10].get(), 120);  // over another cell
  driver_.RunIdle();
  kept.Damage(renderer, *driver_.Window());
  as<TextBlock>(cells_[5]->Child())->Text(u"wide text");
  cells_[6]->Opacity(0.5);
  driver_.RunIdle();
  kept.Damage(renderer, *driver_.Window());
  auto brush = as<media::SolidColorBrush>(cells_[12]->Background());
  brush->Color(Colors::Black());  // inside a drawn brush: the whole window
  driver_.RunIdle();
  kept.Damage(renderer, *driver_.Window());
  EXPECT_EQ(renderer.DrawnCount(), 49u);
  as<Canvas>(driver_.Window()->Content())->Children()->RemoveAt(20);
  driver_.RunIdle();
  kept.Damage(renderer, *driver_.Window());

  Surface whole;
  TreeRenderer fresh;
  whole.Full(fresh, *driver_.Window());
  EXPECT_TRUE(kept.SameAs(whole));
}

}  // namespace
}  // namespace platform::xaml::window
