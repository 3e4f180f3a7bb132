// The window's drawing into image surfaces: chosen points and bounding boxes
// of what lands, not whole reference images.
#include <cairo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <filesystem>
#include <string>

#include "platform/imaging/png_encoder.h"
#include "platform/storage/random_access_stream.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window/pango_text_measurer.h"
#include "platform/xaml/window/tree_renderer.h"
#include "tests/support/temp_folder.h"

namespace platform::xaml::window {
namespace {

using namespace platform::xaml::controls;
using platform::xaml::testing::XamlTestDriver;

// The channels are 0 to 255 but held as int, so that the differences taken in Near can be negative
// without wrapping.
struct Rgb {
  int r, g, b;
};

// The drawing of a window of W x H as an image.
class Picture {
 public:
  // A new image surface is all zero, which reads as black. The white that the tests find around
  // their elements therefore comes from the drawing of the window.
  Picture(int w, int h) : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)) {}
  ~Picture() { cairo_surface_destroy(surface_); }
  cairo_surface_t* Surface() const { return surface_; }
  // The flush completes pending drawing before At reads the surface's memory directly.
  void Draw(TreeRenderer& r, const xaml::Window& w) {
    cairo_t* cr = cairo_create(surface_);
    r.DrawWindow(cr, w);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }
  Rgb At(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // An RGB24 pixel is one 32-bit word in the machine's byte order, with red in bits 16 to 23,
    // green in 8 to 15 and blue in 0 to 7; the top byte is unused. Rows are stride bytes apart,
    // which may be more than four times the width. The caller keeps x and y inside the surface.
    const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    return {static_cast<int>((px >> 16) & 0xFF), static_cast<int>((px >> 8) & 0xFF), static_cast<int>(px & 0xFF)};
  }
  // The box around every pixel that `pred` accepts: {x0, y0, x1, y1}
  // inclusive, or all -1 when none does.
  template <class Pred>
  std::array<int, 4> Box(Pred pred) const {
    std::array<int, 4> b{-1, -1, -1, -1};
    const int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (!pred(At(x, y))) continue;
        // The first accepted pixel replaces all four -1 marks at once; otherwise the minimum would
        // stay at -1. Later pixels only widen the box.
        if (b[0] < 0) b = {x, y, x, y};
        b[0] = std::min(b[0], x);
        b[1] = std::min(b[1], y);
        b[2] = std::max(b[2], x);
        b[3] = std::max(b[3], y);
      }
    }
    return b;
  }

 private:
  cairo_surface_t* surface_;
};

// The tolerance holds for each channel by itself and allows for rounding in blending and scaling.
bool Near(Rgb c, Rgb want, int tol = 6) {
  return std::abs(c.r - want.r) <= tol && std::abs(c.g - want.g) <= tol && std::abs(c.b - want.b) <= tol;
}
// One channel below 250 is enough, so pure red or blue counts as well as grey, while near-white
// rounding does not.
bool NotWhite(Rgb c) { return c.r < 250 || c.g < 250 || c.b < 250; }
// All three channels must be low, which picks the core of black text and passes over its pale
// smoothed edges.
bool Dark(Rgb c) { return c.r < 128 && c.g < 128 && c.b < 128; }

MATCHER_P(IsColor, want, "") { return Near(arg, want); }

// Lets gtest print a colour as numbers when a check fails. It stands in the same namespace as Rgb,
// where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& o, Rgb c) { return o << "rgb(" << c.r << "," << c.g << "," << c.b << ")"; }

// Lays out one element in a 200 by 150 window and draws that window into memory. Show places the
// element and Draw gives a new picture each time, with the same renderer throughout a test.
class OffscreenDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The measurer is a process-wide setting. It goes in before any content is laid out, so that
    // text is measured by Pango, and TearDown removes it so that later tests do not inherit it.
    InstallPangoTextMeasurer();
    driver_.SetWindowSize(200, 150);
  }
  void TearDown() override { SetTextMeasurer(nullptr); }

  // `e` alone in a top-left-aligned grid filling the window.
  void Show(const Ref<FrameworkElement>& e) {
    // With left and top alignment the element's margin alone decides where it lands: a margin of
    // 10 puts its corner at (10, 10). The grid has no background, so whatever is not white comes
    // from `e`.
    auto root = make<Grid>();
    e->HorizontalAlignment(HorizontalAlignment::Left);
    e->VerticalAlignment(VerticalAlignment::Top);
    root->Children()->Append(e);
    driver_.SetContent(root);
  }
  Picture Draw() {
    // The same size as the window set in SetUp, so picture coordinates are window coordinates.
    Picture p(200, 150);
    p.Draw(renderer_, *driver_.Window());
    return p;
  }

  XamlTestDriver driver_;
  TreeRenderer renderer_;
};

TEST_F(OffscreenDrawingTest, BorderWithCornerRadiusAndGradient) {
  auto border = make<Border>();
  border->Width(100);
  border->Height(60);
  border->Margin(Thickness(10));
  border->CornerRadius({20, 20, 20, 20});
  auto gradient = make<media::LinearGradientBrush>();
  // The points are fractions of the painted box, so (0, 0) to (1, 0) runs from the left edge to
  // the right edge whatever the width.
  gradient->StartPoint({0, 0});
  gradient->EndPoint({1, 0});
  gradient->GradientStops()->Append(make<media::GradientStop>(Colors::Red(), 0.0));
  gradient->GradientStops()->Append(make<media::GradientStop>(Colors::Blue(), 1.0));
  border->Background(gradient);
  border->BorderBrush(make<media::SolidColorBrush>(Colors::Black()));
  border->BorderThickness(Thickness(4));
  Show(border);
  Picture p = Draw();

  // The rounded corners leave the window's white; the ring is black.
  EXPECT_THAT(p.At(11, 11), IsColor(Rgb{255, 255, 255}));
  EXPECT_THAT(p.At(108, 68), IsColor(Rgb{255, 255, 255}));
  // The ring is 4 thick from x = 10, so it covers 10 to 13 here; the next check meets the top ring
  // in the same way.
  EXPECT_THAT(p.At(11, 40), IsColor(Rgb{0, 0, 0}));
  EXPECT_THAT(p.At(60, 12), IsColor(Rgb{0, 0, 0}));
  // Red on the left inside, blue on the right, a mix between.
  const Rgb left = p.At(16, 40), mid = p.At(60, 40), right = p.At(104, 40);
  EXPECT_GT(left.r, 220) << left;
  EXPECT_LT(left.b, 40) << left;
  EXPECT_GT(right.b, 220) << right;
  EXPECT_LT(right.r, 40) << right;
  EXPECT_NEAR(mid.r, 128, 16) << mid;
  EXPECT_NEAR(mid.b, 128, 16) << mid;
  // The box is inclusive: 10 + 100 - 1 = 109 and 10 + 60 - 1 = 69.
  EXPECT_EQ(p.Box(NotWhite), (std::array<int, 4>{10, 10, 109, 69}));
}

TEST_F(OffscreenDrawingTest, TextBlockWrapsAtItsWidthAndMeasuresWhatIsDrawn) {
  auto text = make<TextBlock>();
  text->Text(u"alpha beta gamma delta epsilon");
  // A named font keeps the expected heights meaningful; they would not hold for another font.
  text->FontFamily(make<media::FontFamily>(u"DejaVu Sans"));
  text->FontSize(20);
  text->TextWrapping(TextWrapping::Wrap);
  text->Width(120);
  text->Margin(Thickness(5));
  Show(text);
  Picture p = Draw();

  // One line of 20-pixel DejaVu is about 23 pixels; the words need three
  // or more lines at 120 pixels.
  const double h = text->ActualHeight();
  EXPECT_GT(h, 3 * 20.0);
  EXPECT_LT(h, 5 * 24.0);
  const auto ink = p.Box(Dark);
  // Stops here when no ink was found, because the -1 marks would make the comparisons below
  // meaningless.
  ASSERT_GE(ink[0], 0);
  EXPECT_GE(ink[0], 5);
  EXPECT_LE(ink[2], 5 + 120);
  EXPECT_GE(ink[1], 5);
  EXPECT_LE(ink[3], 5 + h);
  // The ink spans the lines: it reaches into the last line.
  EXPECT_GT(ink[3], 5 + h - 24);
  EXPECT_GT(ink[2] - ink[0], 60);
}

TEST_F(OffscreenDrawingTest, WriteableBitmapImageIsScaledToTheElement) {
  auto bitmap = make<media::imaging::WriteableBitmap>(4, 4);
  auto& px = bitmap->PixelBuffer();
  // Four bytes a pixel, so the 4 by 4 bitmap has 64 bytes and the loop visits 16 pixels.
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = 0;        // B
    px[i + 1] = 160;  // G
    px[i + 2] = 0;    // R
    px[i + 3] = 255;  // A
  }
  auto image = make<controls::Image>();
  image->Source(bitmap);
  image->Width(40);
  image->Height(40);
  image->Margin(Thickness(30, 20, 0, 0));
  Show(image);
  Picture p = Draw();
  EXPECT_THAT(p.At(50, 40), IsColor(Rgb{0, 160, 0}));
  // Only one pixel in from the corner, yet full green: enlarging the picture must not fade its
  // edges into the background.
  EXPECT_THAT(p.At(31, 21), IsColor(Rgb{0, 160, 0}));
  // Ten times enlarged, the picture fills the 40 by 40 element at (30, 20), hence 30 + 39 = 69 and
  // 20 + 39 = 59.
  EXPECT_EQ(p.Box(NotWhite), (std::array<int, 4>{30, 20, 69, 59}));
}

TEST_F(OffscreenDrawingTest, PngFileImageIsDecodedSizedAndDrawn) {
  velkin_test::TempFolder folder;
  const std::string path = (folder.Path() / "pic.png").string();
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 6);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
  }
  auto image = make<controls::Image>();
  image->Source(make<media::imaging::BitmapImage>(String::FromUtf8(path)));
  // Without stretching, the element takes the picture's own size, so the 8 by 6 checked below can
  // come only from the decoded file.
  image->Stretch(media::Stretch::None);
  image->Margin(Thickness(50, 40, 0, 0));
  Show(image);
  (void)Draw();  // the first sight decodes the file and reports its size
  // Gives layout the chance to use the size that the first drawing reported; the second drawing
  // then shows the picture at that size.
  driver_.RunIdle();
  EXPECT_EQ(image->ActualWidth(), 8);
  EXPECT_EQ(image->ActualHeight(), 6);
  Picture p = Draw();
  EXPECT_THAT(p.At(53, 43), IsColor(Rgb{0, 0, 255}));
  EXPECT_EQ(p.Box(NotWhite), (std::array<int, 4>{50, 40, 57, 45}));
}

TEST_F(OffscreenDrawingTest, PictureGivenAsBytesIsDrawn) {
  platform::imaging::DecodedImage picture;
  picture.width = 10;
  picture.height = 4;
  // 10 by 4 pixels make 40 entries in the order blue, green, red, alpha, so the 200 in third place
  // is red.
  for (int i = 0; i < 40; ++i) picture.bgra.insert(picture.bgra.end(), {0, 0, 200, 255});  // red
  auto png = platform::imaging::EncodePng(picture);
  ASSERT_TRUE(png);
  auto bitmap = make<media::imaging::BitmapImage>();
  bitmap->SetSource(make<storage::InMemoryRandomAccessStream>(*png));
  auto image = make<controls::Image>();
  image->Source(bitmap);
  image->Stretch(media::Stretch::None);
  image->Margin(Thickness(20, 30, 0, 0));
  Show(image);
  // Unlike the picture from a file above, this one has its size before anything is drawn.
  EXPECT_EQ(image->ActualWidth(), 10);
  EXPECT_EQ(image->ActualHeight(), 4);
  Picture p = Draw();
  EXPECT_THAT(p.At(25, 32), IsColor(Rgb{200, 0, 0}));
  EXPECT_EQ(p.Box(NotWhite), (std::array<int, 4>{20, 30, 29, 33}));

  // Scaled to the element like any other picture.
  image->Stretch(media::Stretch::Fill);
  image->Width(40);
  image->Height(40);
  driver_.RunIdle();
  Picture scaled = Draw();
  EXPECT_THAT(scaled.At(40, 50), IsColor(Rgb{200, 0, 0}));
  EXPECT_EQ(scaled.Box(NotWhite), (std::array<int, 4>{20, 30, 59, 69}));
}

TEST_F(OffscreenDrawingTest, OpacityBlendsTheSubtree) {
  auto border = make<Border>();
  border->Width(50);
  border->Height(50);
  border->Background(make<media::SolidColorBrush>(Colors::Red()));
  border->Opacity(0.5);
  auto inner = make<Border>();
  inner->Width(10);
  inner->Height(10);
  inner->Background(make<media::SolidColorBrush>(Colors::Blue()));
  border->Child(inner);
  Show(border);
  Picture p = Draw();
  EXPECT_THAT(p.At(5, 5), IsColor((Rgb{255, 128, 128})));
  // The subtree is blended as one picture: blue first covers red, then half of it mixes with white
  // to (128, 128, 255). If each element were blended alone, blue over the pink would give about
  // (128, 64, 191). The child is centred, so it covers 20 to 29 both ways.
  EXPECT_THAT(p.At(25, 25), IsColor((Rgb{128, 128, 255})));  // the child is half-seen too
  EXPECT_EQ(p.Box(NotWhite), (std::array<int, 4>{0, 0, 49, 49}));
}

TEST_F(OffscreenDrawingTest, TranslateTransformMovesTheDrawingNotTheLayout) {
  auto border = make<Border>();
  border->Width(20);
  border->Height(20);
  border->Background(make<media::SolidColorBrush>(Colors::Blue()));
  auto move = make<media::TranslateTransform>();
  move->X(50);
  move->Y(30);
  border->RenderTransform(move);
  Show(border);
  Picture p = Draw();
  EXPECT_EQ(p.Box(NotWhite), (std::array<int, 4>{50, 30, 69, 49}));
  EXPECT_THAT(p.At(60, 40), IsColor(Rgb{0, 0, 255}));
  // The drawing moved by (50, 30), but the place that layout gave the element is still the corner.
  EXPECT_EQ(border->VisualOffset(), (Point{0, 0}));
}

TEST_F(OffscreenDrawingTest, ScaleAboutTheOriginAndClipToTheArrangedRectangle) {
  auto outer = make<Border>();
  outer->Width(40);
  outer->Height(40);
  outer->Margin(Thickness(20));
  auto inner = make<Border>();
  // Unclipped, the doubled strip would be 160 wide and reach x = 159 in the picture; clipping to
  // the parent's 40 ends it at 79.
  inner->Width(80);  // wider than its parent: clipped to the parent
  inner->Height(20);
  inner->HorizontalAlignment(HorizontalAlignment::Left);
  inner->VerticalAlignment(VerticalAlignment::Top);
  inner->Background(make<media::SolidColorBrush>(Colors::Red()));
  outer->Child(inner);
  auto scale = make<media::ScaleTransform>();
  scale->ScaleX(2);
  scale->ScaleY(2);
  outer->RenderTransform(scale);
  // The origin is a fraction of the element's size, here its centre, which the margin of 20 puts
  // at (40, 40).
  outer->RenderTransformOrigin({0.5, 0.5});
  Show(outer);
  Picture p = Draw();
  // The 40 x 40 box at (20,20) doubled about its centre covers (0,0)-(80,80);
  // the red strip is its top 20 rows, doubled to 40.
  EXPECT_EQ(p.Box(NotWhite), (std::array<int, 4>{0, 0, 79, 39}));
}

TEST_F(OffscreenDrawingTest, CollapsedAndTransparentDrawNothing) {
  auto border = make<Border>();
  border->Width(30);
  border->Height(30);
  border->Background(make<media::SolidColorBrush>(Colors::Red()));
  border->Visibility(Visibility::Collapsed);
  Show(border);
  EXPECT_EQ(Draw().Box(NotWhite)[0], -1);
  border->Visibility(Visibility::Visible);
  border->Opacity(0);
  // Layout runs again now that the border is visible, so that it has its 30 by 30 box and only the
  // zero opacity keeps it out of the picture.
  driver_.RunIdle();
  EXPECT_EQ(Draw().Box(NotWhite)[0], -1);
}

// Uses a measurer of its own, so the process-wide one is neither needed nor changed.
TEST(PangoTextMeasurerTest, MeasuresLikePangoAndWrapsNarrower) {
  PangoTextMeasurer m;
  TextMeasureRequest r;
  r.Text = u"hello world";
  r.FontFamily = u"DejaVu Sans";
  r.FontSize = 20;
  const Size one = m.Measure(r);
  EXPECT_GT(one.Width, 80);
  EXPECT_LT(one.Width, 160);
  EXPECT_NEAR(one.Height, 23.3, 1.5);
  r.Wrap = true;
  // At 70 per cent of the single line the two words no longer fit side by side, but each still
  // fits alone. That gives exactly two lines, hence twice the height.
  r.MaxWidth = one.Width * 0.7;
  const Size two = m.Measure(r);
  EXPECT_NEAR(two.Height, 2 * one.Height, 0.5);
  EXPECT_LE(two.Width, r.MaxWidth);
  r.Text = u"";
  EXPECT_NEAR(m.Measure(r).Height, one.Height, 0.5);  // an empty text is one line
  r.Text = u"x";
  r.FontSize = std::numeric_limits<double>::quiet_NaN();
  EXPECT_GT(m.Measure(r).Height, 0);  // a bad size falls back, never a crash
}

}  // namespace
}  // namespace platform::xaml::window
