// The swap-chain panel's presented picture in the window's drawing: shown
// at the panel's box under its children, opaque, and a new present redraws
// the panel alone.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/media/draw/device.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/render_damage.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window/tree_renderer.h"

namespace platform::xaml::window {
namespace {

using namespace platform::xaml::controls;
namespace draw = ::platform::draw;

constexpr int kWindowWidth = 200, kWindowHeight = 150;

class PresentedPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RenderDamage::Track(true);
    driver_.SetWindowSize(kWindowWidth, kWindowHeight);
    auto canvas = make<Canvas>();
    canvas->Background(make<media::SolidColorBrush>(Colors::White()));
    panel_ = make<SwapChainBackgroundPanel>();
    panel_->Width(100);
    panel_->Height(80);
    Canvas::SetLeft(panel_.get(), 50);
    Canvas::SetTop(panel_.get(), 40);
    canvas->Children()->Append(panel_);
    driver_.SetContent(canvas);
    panel_->SetSwapChain(chain_);
    driver_.RunIdle();
  }
  void TearDown() override { RenderDamage::Track(false); }

  // A 4 x 2 picture: left half (b, g, r, alpha), right half black; presented.
  void PresentHalves(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t alpha) {
    auto back = chain_->GetBuffer(0);
    for (std::uint32_t y = 0; y < 2; ++y)
      for (std::uint32_t x = 0; x < 4; ++x) {
        const std::uint8_t px[4] = {x < 2 ? b : std::uint8_t(0), x < 2 ? g : std::uint8_t(0),
                                    x < 2 ? r : std::uint8_t(0), alpha};
        std::memcpy(back->Row(y) + x * 4, px, 4);
      }
    ASSERT_EQ(chain_->Present(1), draw::kOk);
    driver_.RunIdle();
  }
  std::vector<Rect> Frame() {
    cairo_t* cr = cairo_create(surface_);
    auto rects = renderer_.DrawWindowDamage(cr, *driver_.Window());
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    return rects;
  }
  std::uint32_t At(int x, int y) const {
    const unsigned char* d = cairo_image_surface_get_data(surface_);
    return *reinterpret_cast<const std::uint32_t*>(d + y * cairo_image_surface_get_stride(surface_) + x * 4) & 0xFFFFFF;
  }

  testing::XamlTestDriver driver_;
  Ref<SwapChainBackgroundPanel> panel_;
  std::shared_ptr<draw::SwapChain> chain_ = std::make_shared<draw::SwapChain>(4, 2, 2);
  TreeRenderer renderer_;
  cairo_surface_t* surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWindowWidth, kWindowHeight);

 public:
  ~PresentedPictureTest() override { cairo_surface_destroy(surface_); }
};

TEST_F(PresentedPictureTest, ThePictureFillsThePanelsBoxAndANewOneRedrawsOnlyThePanel) {
  PresentHalves(0, 0, 255, 128);  // red, half transparent: still drawn opaque
  Frame();
  EXPECT_EQ(At(60, 50), 0xFF0000u);    // left half of the panel
  EXPECT_EQ(At(140, 110), 0x000000u);  // right half
  EXPECT_EQ(At(40, 30), 0xFFFFFFu);    // outside it
  EXPECT_EQ(At(160, 130), 0xFFFFFFu);

  PresentHalves(255, 0, 0, 255);  // blue
  ASSERT_TRUE(renderer_.NeedsFrame(*driver_.Window()));
  const auto rects = Frame();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], (Rect{50, 40, 100, 80}));
  EXPECT_EQ(At(60, 50), 0x0000FFu);

  // Detaching leaves the panel's own background (none: the canvas shows).
  panel_->SetSwapChain(nullptr);
  driver_.RunIdle();
  Frame();
  EXPECT_EQ(At(60, 50), 0xFFFFFFu);
}

}  // namespace
}  // namespace platform::xaml::window
