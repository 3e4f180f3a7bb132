/*
 * Tests a Direct3D 11 video surface from input to screen: a raw I420 frame or a BGRA bitmap goes
 * in, and the checks look at the textures it filled or at the picture that reaches a XAML panel.
 * The fixture joins a panel, a device adapter and one surface made by that adapter, which starts
 * out empty. A drawing test sets a frame or bitmap, then begins, draws, presents and lets the
 * driver run idle before it reads the panel's pixels. Expected pixels are computed in the tests or
 * come from the device's other drawing path, not from stored images.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/imaging/png_decoder.h"
#include "platform/media/draw/shaders.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/vexa/media/render/picture_dump.h"
#include "vexa/media/render/d3d11_device_adapter.h"
#include "vexa/media/render/d3d11_surface_adapter.h"
#include "vexa/media/video/raw_video_frame.h"

namespace webrtc {
namespace {

namespace draw = platform::draw;
using platform::xaml::controls::SwapChainBackgroundPanel;

// An I420 frame whose planes hold `y`, `u` and `v` per pixel.
void MakeFrame(voip::RawVideoFrame& f, std::uint32_t w, std::uint32_t h,
               const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& y,
               const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& u,
               const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& v) {
  // Integer halves, so an odd size loses its last chroma column and row: 175 x 143 gives 87 x 71.
  const std::uint32_t cw = w / 2, ch = h / 2;
  // A failed ASSERT returns from this helper only; the caller goes on with an unfilled frame,
  // though the failure is recorded.
  ASSERT_EQ(voip::ReserveFrameBuffer(&f, w * h + 2 * cw * ch), 0);
  f.width = w;
  f.height = h;
  f.length = w * h + 2 * cw * ch;
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c) f.buffer[r * w + c] = y(c, r);
  for (std::uint32_t r = 0; r < ch; ++r)
    for (std::uint32_t c = 0; c < cw; ++c) {
      // The callbacks get chroma coordinates here, so a caller that thinks in picture columns has
      // to double them.
      f.buffer[w * h + r * cw + c] = u(c, r);
      f.buffer[(5 * w * h) / 4 + r * cw + c] = v(c, r);
    }
}

// Texture rows without the padding a row pitch may add, so that they compare with a plane stored
// without gaps.
std::vector<std::uint8_t> Rows(const draw::Texture2D& t) { return t.Packed(); }

// A fatal failure in SetUp keeps the test body from running, which is why the tests use surface_
// without a null check.
class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before Init, so the window has its size when the adapter starts;
    // ColourBarsMatchTheConversion counts on these 640 x 480 pixels.
    driver_.SetWindowSize(640, 480);
    ASSERT_EQ(adapter_.Init(panel_, nullptr), 0);
    // The cast is unchecked and relies on this adapter making D3D11SurfaceAdapter objects; the
    // unique_ptr takes ownership.
    surface_.reset(static_cast<D3D11SurfaceAdapter*>(adapter_.CreateSurface()));
    ASSERT_NE(surface_, nullptr);
  }
  // One frame: begin, draw, present; the panel's picture.
  const draw::Picture& Render(std::int32_t rotation, float tu1 = 1, float tv1 = 1) {
    adapter_.BeginDraw();
    // EXPECT, because ASSERT cannot be used in a function that returns a value; after a failed
    // draw the frame is still presented.
    EXPECT_EQ(surface_->Draw(rotation, 0, 0, 1, 1, 0, 0, tu1, tv1), 0);
    adapter_.Present();
    // The panel's picture is read only after the pending dispatcher work has run. Callers get a
    // reference, so they should finish comparing before they render again.
    driver_.RunIdle();
    return *panel_->Picture();
  }

  // Members are destroyed in reverse order: the surface goes before the adapter that made it, and
  // the driver outlives them all. Keep this order when adding members.
  platform::xaml::testing::XamlTestDriver driver_;
  platform::Ref<SwapChainBackgroundPanel> panel_ = platform::make<SwapChainBackgroundPanel>();
  D3D11DeviceAdapter adapter_;
  std::unique_ptr<D3D11SurfaceAdapter> surface_;
};

// Each texture must equal its plane byte for byte, for an even and an odd size. At 640 x 480 luma
// takes 307200 bytes, so U starts there, and V starts 320 x 240 = 76800 bytes later, at 384000.
TEST_F(SurfaceTest, PlanesComeFromTheirOffsets) {
  struct Case {
    std::uint32_t w, h, cw, ch, v_offset;
  };
  for (const Case c : {Case{640, 480, 320, 240, 384000}, Case{175, 143, 87, 71, 31281}}) {
    voip::RawVideoFrame f;
    // Three different patterns, so that swapped planes would not compare equal.
    MakeFrame(
        f, c.w, c.h, [](auto x, auto y) { return std::uint8_t(x + y); }, [](auto x, auto y) { return std::uint8_t(x * 3 + y); },
        [](auto x, auto y) { return std::uint8_t(x ^ y); });
    ASSERT_EQ(surface_->SetFrame(f), 0);
    EXPECT_EQ(surface_->kind(), kSurfaceI420);
    EXPECT_EQ(surface_->GetWidth(), c.w);
    EXPECT_EQ(surface_->GetHeight(), c.h);
    EXPECT_EQ(surface_->texture(1)->Width(), c.cw);
    EXPECT_EQ(surface_->texture(2)->Height(), c.ch);
    const std::uint32_t chroma = c.cw * c.ch;
    EXPECT_EQ(Rows(*surface_->texture(0)), std::vector<std::uint8_t>(f.buffer, f.buffer + c.w * c.h));
    EXPECT_EQ(Rows(*surface_->texture(1)), std::vector<std::uint8_t>(f.buffer + c.w * c.h, f.buffer + c.w * c.h + chroma));
    EXPECT_EQ(Rows(*surface_->texture(2)), std::vector<std::uint8_t>(f.buffer + c.v_offset, f.buffer + c.v_offset + chroma));
  }
}

// A frame of the same size reuses the textures and maps them again: two calls make 3 textures and
// map the luma one twice. Changing the width alone, from 64 to 32, makes 3 more.
TEST_F(SurfaceTest, TexturesAreMadeOncePerFrameSize) {
  voip::RawVideoFrame f;
  auto flat = [](auto, auto) { return std::uint8_t(128); };
  MakeFrame(f, 64, 32, flat, flat, flat);
  const int before = adapter_.device()->TexturesCreated();
  ASSERT_EQ(surface_->SetFrame(f), 0);
  const auto y = surface_->texture(0);
  ASSERT_EQ(surface_->SetFrame(f), 0);
  EXPECT_EQ(adapter_.device()->TexturesCreated(), before + 3);
  EXPECT_EQ(surface_->texture(0), y);
  EXPECT_EQ(y->MapCount(), 2);
  voip::RawVideoFrame g;
  MakeFrame(g, 32, 32, flat, flat, flat);
  ASSERT_EQ(surface_->SetFrame(g), 0);
  EXPECT_EQ(adapter_.device()->TexturesCreated(), before + 6);
  EXPECT_NE(surface_->texture(0), y);
}

TEST_F(SurfaceTest, FailuresAnswerMinusOne) {
  voip::RawVideoFrame f;
  auto flat = [](auto, auto) { return std::uint8_t(1); };
  MakeFrame(f, 16, 16, flat, flat, flat);
  // A buffer too short for its picture is refused, not read past.
  voip::RawVideoFrame short_frame;
  // 256 bytes cover only the luma of 16 x 16; the whole picture needs 256 + 2 x 64 = 384.
  ASSERT_EQ(voip::ReserveFrameBuffer(&short_frame, 16 * 16), 0);
  short_frame.width = short_frame.height = 16;
  EXPECT_EQ(surface_->SetFrame(short_frame), -1);
  // A texture the device cannot make leaves the surface empty.
  adapter_.device()->FailTexturesAfter(2);
  // A frame needs three textures and the device makes only two; those two must not leave a
  // half-filled surface behind.
  EXPECT_EQ(surface_->SetFrame(f), -1);
  EXPECT_EQ(surface_->kind(), kSurfaceNone);
  EXPECT_EQ(surface_->GetWidth(), 0u);
  adapter_.device()->FailTexturesAfter(-1);
  ASSERT_EQ(surface_->SetFrame(f), 0);
  // Draw writes its quad through the vertex buffer, so a failed map there has to come back as -1
  // although the frame is good.
  adapter_.vertexBuffer()->FailNextMap();
  EXPECT_EQ(surface_->Draw(0, 0, 0, 1, 1, 0, 0, 1, 1), -1);
}

TEST_F(SurfaceTest, BitmapsNeedExactlyTheirPixels) {
  platform::imaging::DecodedImage image;
  image.width = 100;
  image.height = 50;
  image.bgra.resize(20000);
  // The pattern wraps at 256 while a row is 400 bytes, so neighbouring rows differ: row 0 starts
  // with 0, row 1 with 2800 mod 256 = 240. A row copied to its neighbour's place would show.
  for (std::size_t i = 0; i < image.bgra.size(); ++i) image.bgra[i] = std::uint8_t(i * 7);
  ASSERT_EQ(surface_->SetBitmap(&image, nullptr), 0);
  EXPECT_EQ(surface_->kind(), kSurfaceBgra);
  const auto& t = *surface_->texture(0);
  EXPECT_GT(t.RowPitch(), 400u);  // uploaded row by row
  for (std::uint32_t r = 0; r < 50; ++r) ASSERT_EQ(0, std::memcmp(t.Row(r), image.bgra.data() + r * 400, 400)) << r;
  // 19999 bytes instead of 100 x 50 x 4 = 20000. Unlike the texture failure in
  // FailuresAnswerMinusOne, this refusal keeps the last picture.
  image.bgra.pop_back();
  EXPECT_EQ(surface_->SetBitmap(&image, nullptr), -1);
  EXPECT_EQ(surface_->kind(), kSurfaceBgra);  // texture and size stay
  EXPECT_EQ(surface_->GetWidth(), 100u);
  EXPECT_EQ(surface_->SetBitmap(nullptr, nullptr), -1);
}

TEST_F(SurfaceTest, AnEmptySurfaceAnswersZeroAndDrawsNothing) {
  EXPECT_EQ(surface_->GetWidth(), 0u);
  EXPECT_EQ(surface_->GetHeight(), 0u);
  EXPECT_EQ(surface_->Draw(0, 0, 0, 1, 1, 0, 0, 1, 1), -1);
  platform::imaging::DecodedImage image{2, 2, std::vector<std::uint8_t>(16, 9)};
  ASSERT_EQ(surface_->SetBitmap(&image, nullptr), 0);
  // Clear must bring a surface that held a picture back to the state checked above.
  surface_->Clear();
  EXPECT_EQ(surface_->GetWidth(), 0u);
  EXPECT_EQ(surface_->kind(), kSurfaceNone);
  EXPECT_EQ(surface_->Draw(0, 0, 0, 1, 1, 0, 0, 1, 1), -1);
}

TEST_F(SurfaceTest, RotationPutsTheTopLeftTexelInItsCorner) {
  driver_.SetWindowSize(4, 4);
  // The adapter was initialised at 640 x 480, so the swap chain has to follow the smaller window
  // before anything is drawn.
  ASSERT_EQ(adapter_.ResizeSwapChain(), 0);
  // 2 x 2 picture: the top-left texel red, the others blue.
  platform::imaging::DecodedImage image{2, 2, {0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}};
  ASSERT_EQ(surface_->SetBitmap(&image, nullptr), 0);
  struct Case {
    std::int32_t rotation;
    std::uint32_t x, y;
  };
  // Angles turn clockwise: 90 carries the top-left texel to the top-right pixel (3, 0). An angle
  // that is no quarter turn, here 45, draws like 0.
  for (const Case c : {Case{0, 0, 0}, Case{90, 3, 0}, Case{180, 3, 3}, Case{270, 0, 3}, Case{45, 0, 0}}) {
    const draw::Picture& p = Render(c.rotation);
    // The target's corners sample single texels (clamped); between them the
    // sampler blends.
    for (std::uint32_t y : {0u, 3u})
      for (std::uint32_t x : {0u, 3u}) {
        // Output column 0 falls at 0.5 / 4 x 2 - 0.5 = -0.25 texels and clamps to texel 0; column
        // 1 falls at 0.25 and would mix two texels, so it is not read.
        const std::uint8_t* px = p.bgra.data() + (y * 4 + x) * 4;
        const bool corner = x == c.x && y == c.y;
        EXPECT_EQ(px[2], corner ? 255 : 0) << "rotation " << c.rotation << " at " << x << "," << y;
        EXPECT_EQ(px[0], corner ? 0 : 255) << "rotation " << c.rotation << " at " << x << "," << y;
      }
  }
}

// Flat colour bars of a 320 x 240 I420 card drawn over the whole 640 x 480
// window. Away from the bar edges every pixel is the conversion of its bar's
// colour. At an edge the luma and the half-size chroma planes blend over
// different widths and the conversion clamps, so an RGB channel can leave the
// range of the two bars' colours; there the pixel is checked against the
// conversion of the linearly blended plane values, written out per pixel.
TEST_F(SurfaceTest, ColourBarsMatchTheConversion) {
  struct Yuv {
    std::uint8_t y, u, v;
  };
  const Yuv bars[] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                      {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
  constexpr std::uint32_t kBar = 40;  // source pixels per bar
  voip::RawVideoFrame f;
  // Luma columns run to 319, 40 to a bar; chroma columns run to 159, 20 to a bar, hence x * 2.
  MakeFrame(
      f, 320, 240, [&](auto x, auto) { return bars[x / kBar].y; }, [&](auto x, auto) { return bars[x * 2 / kBar].u; },
      [&](auto x, auto) { return bars[x * 2 / kBar].v; });
  ASSERT_EQ(surface_->SetFrame(f), 0);
  const draw::Picture& p = Render(0);
  ASSERT_EQ(p.width, 640u);
  // BT.601 video range over doubles: B, G, R.
  auto convert = [](double y8, double u8, double v8) {
    // 128 / 255 - 0.5 is slightly above 0, so the first bar is not pure white: red and blue clamp
    // to 255, but green comes to 254.47 and rounds to 254.
    const double y = y8 / 255 - 16.0 / 256, u = u8 / 255 - 0.5, v = v8 / 255 - 0.5;
    const double rgb[3] = {y * 255 / 219 + 1.402 * 255 / 224 * v,
                           y * 255 / 219 - 0.344136 * 255 / 224 * u - 0.714136 * 255 / 224 * v,
                           y * 255 / 219 + 1.772 * 255 / 224 * u};
    std::array<int, 3> bgr{};
    // The index is reversed because the picture stores blue first.
    for (int i = 0; i < 3; ++i) bgr[2 - i] = int(std::lround(std::clamp(rgb[i], 0.0, 1.0) * 255));
    return bgr;
  };
  // A plane of `texels` across sampled at output column x, bilinear and clamped.
  auto sampled = [&](std::uint32_t x, double texels, auto value) {
    // Maps pixel centres to texel centres. Column 80, the first of bar 1, lies at 39.75 in luma: a
    // quarter of texel 39 and three quarters of texel 40.
    const double at = (x + 0.5) / 640 * texels - 0.5;
    const double left = std::clamp(std::floor(at), 0.0, texels - 1), right = std::clamp(std::floor(at) + 1, 0.0, texels - 1);
    const double t = at - std::floor(at);
    return value(std::uint32_t(left)) * (1 - t) + value(std::uint32_t(right)) * t;
  };
  int bad = 0, edge_pixels = 0;
  for (std::uint32_t x = 0; x < 640; ++x) {
    const std::uint32_t bar = x / (2 * kBar), into = x % (2 * kBar);
    // Four columns on each side of an inner boundary count as edge. Chroma has the wider blend:
    // around column 80 it mixes two bars in columns 78 to 81, inside the 76 to 83 marked here. The
    // window's outer sides have no neighbouring bar and count as flat.
    const bool edge = (bar > 0 && into < 4) || (bar < 7 && into >= 2 * kBar - 4);
    edge_pixels += edge;
    // The card varies only from left to right, so one expected colour serves a whole column.
    std::array<int, 3> want{};
    if (edge) {
      want = convert(sampled(x, 320, [&](std::uint32_t t) { return double(bars[t / kBar].y); }),
                     sampled(x, 160, [&](std::uint32_t t) { return double(bars[t * 2 / kBar].u); }),
                     sampled(x, 160, [&](std::uint32_t t) { return double(bars[t * 2 / kBar].v); }));
    } else {
      want = convert(bars[bar].y, bars[bar].u, bars[bar].v);
    }
    for (std::uint32_t y = 0; y < 480; ++y) {
      const std::uint8_t* px = p.bgra.data() + (y * 640 + x) * 4;
      for (int ch = 0; ch < 3; ++ch) {
        // Exact away from the edges; within one step of the float pipeline's
        // rounding at them.
        if (std::abs(px[ch] - want[ch]) > (edge ? 1 : 0)) ++bad;
      }
      if (px[3] != 255) ++bad;
    }
  }
  // Guards the test itself: seven inner boundaries of eight columns, so the looser tolerance
  // applies to 56 columns and no more.
  EXPECT_EQ(edge_pixels, 7 * 8);
  EXPECT_EQ(bad, 0) << "drawn picture: " << vexa_render_test::DumpPng("colour_bars", p.width, p.height, p.bgra);
}

}  // namespace
}  // namespace webrtc

namespace webrtc {
namespace {

// The adapter's quads (every rotation, texture sub-rectangles, a corner
// placement) go through the device's row-by-row path and give the picture
// the triangle rasteriser gives, within one step per channel.
TEST_F(SurfaceTest, EveryRotationDrawsRowByRowAsTheRasteriserDoes) {
  driver_.SetWindowSize(333, 211);
  ASSERT_EQ(adapter_.ResizeSwapChain(), 0);
  voip::RawVideoFrame f;
  MakeFrame(
      f, 176, 144, [](auto x, auto y) { return std::uint8_t((x * 5 + y * 3) ^ (x * y)); },
      [](auto x, auto y) { return std::uint8_t(x * 7 + y); }, [](auto x, auto y) { return std::uint8_t(255 - x * 3 - y * 5); });
  ASSERT_EQ(surface_->SetFrame(f), 0);
  draw::DeviceContext& context = adapter_.device()->ImmediateContext();
  struct Place {
    float x0, y0, x1, y1, tu0, tv0, tu1, tv1;
  };
  // The third placement starts left of the window at -0.2 and ends below it at 1.3, so clipping is
  // compared as well.
  for (const Place at : {Place{0, 0, 1, 1, 0, 0, 1, 1}, Place{0.7f, 0.7f, 0.95f, 0.95f, 0, 0, 1, 1},
                         Place{-0.2f, 0.1f, 0.8f, 1.3f, 0.1f, 0.2f, 0.9f, 0.7f}}) {
    for (const std::int32_t rotation : {0, 90, 180, 270}) {
      std::vector<std::uint8_t> pictures[2];
      for (int general = 0; general < 2; ++general) {
        // Pass 0 allows the row-by-row path and pass 1 turns it off. The draw counter checks which
        // path ran; without it, two pictures from the same path would agree and prove nothing.
        context.SetAlignedQuadPath(general == 0);
        const int before = context.AlignedQuadDraws();
        adapter_.BeginDraw();
        ASSERT_EQ(surface_->Draw(rotation, at.x0, at.y0, at.x1, at.y1, at.tu0, at.tv0, at.tu1, at.tv1), 0);
        EXPECT_EQ(context.AlignedQuadDraws(), before + (general == 0 ? 1 : 0));
        adapter_.Present();
        driver_.RunIdle();
        // Copied, since the second pass presents to the same panel.
        pictures[general] = panel_->Picture()->bgra;
      }
      int far = 0, coverage = 0;
      for (std::size_t i = 0; i < pictures[0].size(); i += 4) {
        // A pixel with these bytes counts as not covered by the quad. Where only one picture
        // covers a pixel the colours cannot be compared, so it is counted apart, with at most 40
        // allowed per case.
        const bool grey0 = std::memcmp(&pictures[0][i], "\x12\x12\x12\xff", 4) == 0;
        const bool grey1 = std::memcmp(&pictures[1][i], "\x12\x12\x12\xff", 4) == 0;
        if (grey0 != grey1) {
          ++coverage;  // a centre within a hair of an edge
          continue;
        }
        for (int ch = 0; ch < 4; ++ch) far += std::abs(int(pictures[0][i + ch]) - int(pictures[1][i + ch])) > 1;
      }
      EXPECT_EQ(far, 0) << "rotation " << rotation << " at " << at.x0 << "," << at.y0 << ": "
                        << vexa_render_test::DumpPng("row_path", 333, 211, pictures[0]);
      EXPECT_LE(coverage, 40) << "rotation " << rotation;
    }
  }
  context.SetAlignedQuadPath(true);
}

}  // namespace
}  // namespace webrtc
