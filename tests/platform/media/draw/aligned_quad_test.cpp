// The row-by-row quad path against the general triangle rasteriser: the same
// quads drawn both ways over tables of texture sizes, target rectangles
// (inside, mirrored, partly or wholly outside), texture rectangles,
// rotations and viewports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/draw/device.h"
#include "platform/media/draw/shaders.h"
#include "tests/platform/media/draw/quad_pipeline.h"

namespace platform::draw {
namespace {

// The video renderer's vertex order: which target corner each strip vertex
// takes for rotations 90, 180, 270 and upright.
enum Corner { kLeftTop, kRightTop, kLeftBottom, kRightBottom };
constexpr Corner kCorners[4][4] = {{kLeftTop, kRightTop, kLeftBottom, kRightBottom},
                                   {kRightTop, kRightBottom, kLeftTop, kLeftBottom},
                                   {kRightBottom, kLeftBottom, kRightTop, kLeftTop},
                                   {kLeftBottom, kLeftTop, kRightBottom, kRightTop}};

struct Rect {
  float x0, y0, x1, y1;
};

// Target rectangle in 0..1 window units, texture rectangle, turn (0..3: 90,
// 180, 270, upright), as the surface adapter lays the quad out.
void LayOut(QuadVertex* quad, Rect target, Rect tex, int turn) {
  const float left = 2 * target.x0 - 1, right = 2 * target.x1 - 1, top = 1 - 2 * target.y0,
              bottom = 1 - 2 * target.y1;
  const float uv[4][2] = {{tex.x0, tex.y1}, {tex.x0, tex.y0}, {tex.x1, tex.y1}, {tex.x1, tex.y0}};
  for (int i = 0; i < 4; ++i) {
    const Corner c = kCorners[turn][i];
    quad[i].x = (c == kLeftTop || c == kLeftBottom) ? left : right;
    quad[i].y = (c == kLeftTop || c == kRightTop) ? top : bottom;
    quad[i].z = 0;
    quad[i].u = uv[i][0];
    quad[i].v = uv[i][1];
  }
}

std::shared_ptr<Texture2D> Noise(std::uint32_t w, std::uint32_t h, Format format, std::uint32_t seed) {
  auto t = std::make_shared<Texture2D>(w, h, format);
  std::uint8_t* p = nullptr;
  std::uint32_t pitch = 0;
  EXPECT_EQ(t->Map(&p, &pitch), kOk);
  std::uint32_t s = seed * 2654435761u + 1;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w * t->BytesPerPixel(); ++x) {
      s = s * 1664525u + 1013904223u;
      // Smooth ramps with noise on top: both flat-ish and sharp neighbours.
      p[y * pitch + x] = std::uint8_t(((x * 7 + y * 13) & 0xff) ^ ((s >> 24) & 0x3f));
    }
  t->Unmap();
  return t;
}

struct Rig {
  std::shared_ptr<Device> device;
  std::shared_ptr<Texture2D> target;
  std::shared_ptr<VertexBuffer> quad = std::make_shared<VertexBuffer>(80);
  Rig(std::uint32_t w, std::uint32_t h, PixelShaderKind kind, Viewport vp) {
    const FeatureLevel level = FeatureLevel::Level11_0;
    EXPECT_EQ(Device::Create(&level, 1, &device, nullptr), kOk);
    target = std::make_shared<Texture2D>(w, h, Format::B8G8R8A8);
    SetQuadPipeline(device->ImmediateContext(), target, vp, quad, kind);
  }
  // Draws the quad over a clear of a colour no quad makes (alpha 7) and
  // answers the target's pixels.
  std::vector<std::uint8_t> Draw(const QuadVertex* v, bool aligned) {
    auto& c = device->ImmediateContext();
    c.SetAlignedQuadPath(aligned);
    c.ClearRenderTarget({0.2f, 0.4f, 0.6f, 7.0f / 255.0f});
    std::uint8_t* p = nullptr;
    EXPECT_EQ(quad->Map(&p), kOk);
    std::memcpy(p, v, 80);
    c.Draw(4, 0);
    return target->Packed();
  }
};

struct Difference {
  int colour = 0;    // pixels drawn both ways, a channel more than 1 apart
  int coverage = 0;  // pixels drawn one way only
  int exact = 0;     // pixels equal in all channels
  int drawn = 0;     // pixels the row path drew
  std::string first;
};

Difference Compare(const std::vector<std::uint8_t>& fast, const std::vector<std::uint8_t>& general,
                   std::uint32_t w) {
  Difference d;
  for (std::size_t i = 0; i < fast.size(); i += 4) {
    const bool a = fast[i + 3] != 7, b = general[i + 3] != 7;
    d.drawn += a;
    std::ostringstream where;
    where << "pixel " << (i / 4) % w << "," << (i / 4) / w;
    if (a != b) {
      if (d.first.empty()) d.first = where.str() + (a ? " drawn by the row path only" : " drawn by the rasteriser only");
      ++d.coverage;
      continue;
    }
    bool same = true, near = true;
    for (int ch = 0; ch < 4; ++ch) {
      const int diff = std::abs(int(fast[i + ch]) - int(general[i + ch]));
      same = same && diff == 0;
      near = near && diff <= 1;
    }
    d.exact += same;
    if (!near) {
      if (d.first.empty()) d.first = where.str() + " differs by more than 1";
      ++d.colour;
    }
  }
  return d;
}

struct QuadCase {
  std::uint32_t tex_w, tex_h;  // luma or bitmap size
  std::uint32_t target_w, target_h;
  Viewport viewport;  // width 0: the whole target
  Rect place;
  Rect tex;
};

// Sizes (odd, tiny, up- and downscaled), placements inside, mirrored and
// beyond the target, sub-rectangles and clamped texture rectangles, and
// viewports narrower than, offset in and larger than the target.
const QuadCase kCases[] = {
    {64, 48, 64, 48, {}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    {64, 48, 137, 101, {}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    {175, 143, 61, 47, {}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    {7, 5, 90, 70, {}, {0.1f, 0.2f, 0.9f, 0.7f}, {0, 0, 1, 1}},
    {2, 2, 33, 17, {}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    {1, 1, 9, 9, {}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    {32, 24, 200, 120, {}, {0.7f, 0.7f, 0.95f, 0.95f}, {0, 0, 1, 1}},
    {32, 24, 200, 120, {}, {-0.3f, -0.2f, 0.6f, 1.4f}, {0, 0, 1, 1}},
    {32, 24, 200, 120, {}, {0.8f, 0.1f, 0.2f, 0.9f}, {0, 0, 1, 1}},  // mirrored
    {32, 24, 200, 120, {}, {1.2f, 0.1f, 1.5f, 0.9f}, {0, 0, 1, 1}},  // wholly outside
    {32, 24, 200, 120, {}, {0.1f, 0.1f, 0.9f, 0.9f}, {0.25f, 0.1f, 0.75f, 0.6f}},
    {32, 24, 200, 120, {}, {0.1f, 0.1f, 0.9f, 0.9f}, {-0.5f, -0.25f, 1.5f, 1.25f}},
    {32, 24, 200, 120, {}, {0.1f, 0.1f, 0.9f, 0.9f}, {1, 1, 0, 0}},
    {48, 32, 160, 100, {20, 10, 100, 60, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    {48, 32, 160, 100, {-30, -20, 250, 180, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    {48, 32, 160, 100, {10.5f, 3.25f, 77.75f, 50.5f, 0, 1}, {0.2f, 0.3f, 0.8f, 0.9f}, {0, 0, 1, 1}},
    {640, 480, 300, 160, {}, {0, 0, 1, 1}, {0, 0, 1, 1}},
};

std::string Describe(const QuadCase& c, int turn, const char* kind) {
  std::ostringstream s;
  s << kind << " " << c.tex_w << "x" << c.tex_h << " into " << c.target_w << "x" << c.target_h << " at ("
    << c.place.x0 << "," << c.place.y0 << ")-(" << c.place.x1 << "," << c.place.y1 << ") tex (" << c.tex.x0 << ","
    << c.tex.y0 << ")-(" << c.tex.x1 << "," << c.tex.y1 << ") turn " << turn << " viewport " << c.viewport.x << ","
    << c.viewport.y << " " << c.viewport.width << "x" << c.viewport.height;
  return s.str();
}

void CheckAgainstRasteriser(PixelShaderKind kind) {
  int seed = 1;
  for (const QuadCase& c : kCases) {
    for (int turn = 0; turn < 4; ++turn) {
      Viewport vp = c.viewport;
      if (vp.width == 0) vp = {0, 0, float(c.target_w), float(c.target_h), 0, 1};
      Rig s(c.target_w, c.target_h, kind, vp);
      auto& context = s.device->ImmediateContext();
      if (kind == PixelShaderKind::I420) {
        context.SetShaderResource(0, Noise(c.tex_w, c.tex_h, Format::R8, seed++));
        context.SetShaderResource(1, Noise(std::max(c.tex_w / 2, 1u), std::max(c.tex_h / 2, 1u), Format::R8, seed++));
        context.SetShaderResource(2, Noise(std::max(c.tex_w / 2, 1u), std::max(c.tex_h / 2, 1u), Format::R8, seed++));
      } else {
        context.SetShaderResource(0, Noise(c.tex_w, c.tex_h, Format::B8G8R8A8, seed++));
      }
      QuadVertex quad[4];
      LayOut(quad, c.place, c.tex, turn);
      const int before = context.AlignedQuadDraws();
      const auto fast = s.Draw(quad, true);
      EXPECT_EQ(context.AlignedQuadDraws(), before + 1) << Describe(c, turn, "row path not taken:");
      const auto general = s.Draw(quad, false);
      EXPECT_EQ(context.AlignedQuadDraws(), before + 1);
      const Difference d = Compare(fast, general, c.target_w);
      const std::string what = Describe(c, turn, kind == PixelShaderKind::I420 ? "I420" : "BGRA");
      EXPECT_EQ(d.colour, 0) << what << ": " << d.first;
      // The rasteriser steps its weights in float: a pixel centre within a
      // hair of the quad's edge or diagonal can fall on either side.
      EXPECT_LE(d.coverage, int(c.target_w + c.target_h) / 8) << what << ": " << d.first;
      // The rasteriser's coordinates drift by the float stepping of its
      // weights along a row (up to about 1e-5); across the steep steps of
      // this noise that moves the rounding of some pixels by one. Most stay
      // identical.
      if (d.drawn > 0) EXPECT_GE(d.exact, d.drawn * 3 / 4) << what;
    }
  }
}

TEST(AlignedQuads, I420MatchesTheRasteriser) { CheckAgainstRasteriser(PixelShaderKind::I420); }

TEST(AlignedQuads, BgraMatchesTheRasteriser) { CheckAgainstRasteriser(PixelShaderKind::Bgra); }

// Texels mapped one to one onto pixels (no blending) and flat planes give
// exactly the rasteriser's picture.
TEST(AlignedQuads, OneToOneAndFlatPicturesAreExact) {
  for (const PixelShaderKind kind : {PixelShaderKind::I420, PixelShaderKind::Bgra}) {
    for (int turn = 0; turn < 4; ++turn) {
      Rig s(40, 40, kind, {0, 0, 40, 40, 0, 1});
      auto& context = s.device->ImmediateContext();
      const Format f = kind == PixelShaderKind::I420 ? Format::R8 : Format::B8G8R8A8;
      context.SetShaderResource(0, Noise(40, 40, f, 3));
      context.SetShaderResource(1, Noise(20, 20, Format::R8, 4));
      context.SetShaderResource(2, Noise(20, 20, Format::R8, 5));
      QuadVertex quad[4];
      LayOut(quad, {0, 0, 1, 1}, {0, 0, 1, 1}, turn);
      const auto fast = s.Draw(quad, true);
      const auto general = s.Draw(quad, false);
      if (kind == PixelShaderKind::Bgra) {
        EXPECT_EQ(fast, general) << "turn " << turn;
      } else {
        // The half-size chroma planes are blended even one to one.
        const Difference d = Compare(fast, general, 40);
        EXPECT_EQ(d.colour + d.coverage, 0) << "turn " << turn << ": " << d.first;
      }
    }
  }
  Rig s(50, 30, PixelShaderKind::I420, {0, 0, 50, 30, 0, 1});
  auto& context = s.device->ImmediateContext();
  for (std::uint32_t slot = 0; slot < 3; ++slot) {
    auto t = std::make_shared<Texture2D>(slot == 0 ? 9 : 4, slot == 0 ? 7 : 3, Format::R8);
    std::uint8_t* p = nullptr;
    std::uint32_t pitch = 0;
    ASSERT_EQ(t->Map(&p, &pitch), kOk);
    std::memset(p, slot == 0 ? 81 : slot == 1 ? 90 : 240, std::size_t(pitch) * t->Height());
    context.SetShaderResource(slot, t);
  }
  QuadVertex quad[4];
  LayOut(quad, {0.05f, 0.1f, 0.93f, 0.88f}, {0, 0, 1, 1}, 3);
  const auto fast = s.Draw(quad, true);
  const auto general = s.Draw(quad, false);
  const Difference d = Compare(fast, general, 50);
  EXPECT_EQ(d.exact, 50 * 30 - d.coverage);
}

// Three planes of one size mapped one to one sample whole bytes: every
// pixel is the shader's conversion of its three bytes, exactly, four at a
// time and in the row's remainder alike (65536 combinations).
TEST(AlignedQuads, ConversionOfWholeSamplesIsTheShadersOwn) {
  for (const std::uint32_t w : {256u, 255u}) {
    Rig s(w, 256, PixelShaderKind::I420, {0, 0, float(w), 256, 0, 1});
    auto& context = s.device->ImmediateContext();
    std::shared_ptr<Texture2D> planes[3];
    for (std::uint32_t slot = 0; slot < 3; ++slot) {
      planes[slot] = std::make_shared<Texture2D>(w, 256, Format::R8);
      std::uint8_t* p = nullptr;
      std::uint32_t pitch = 0;
      ASSERT_EQ(planes[slot]->Map(&p, &pitch), kOk);
      for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
          p[y * pitch + x] = std::uint8_t(slot == 0 ? x : slot == 1 ? y : (x * 7 + y * 13));
      context.SetShaderResource(slot, planes[slot]);
    }
    QuadVertex quad[4];
    LayOut(quad, {0, 0, 1, 1}, {0, 0, 1, 1}, 3);
    const auto fast = s.Draw(quad, true);
    int wrong = 0;
    for (std::uint32_t y = 0; y < 256; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const float k = 1.0f / 255.0f;
        const Float4 c = I420PixelShader(float(planes[0]->Row(y)[x]) * k, float(planes[1]->Row(y)[x]) * k,
                                         float(planes[2]->Row(y)[x]) * k);
        const std::uint8_t want[4] = {ToUnorm8(c.b), ToUnorm8(c.g), ToUnorm8(c.r), ToUnorm8(c.a)};
        wrong += std::memcmp(&fast[(std::size_t(y) * w + x) * 4], want, 4) != 0;
      }
    EXPECT_EQ(wrong, 0) << "width " << w;
    // At 256 the rasteriser's stepped coordinates land on the texel centres
    // too (at 255 they miss them by a hair and blend a little).
    if (w == 256) EXPECT_EQ(fast, s.Draw(quad, false));
  }
}

// Quads the row path does not take are still drawn, by the rasteriser: a
// skewed quad, a texture not along the axes, a missing plane; odd input
// draws nothing and does not crash.
TEST(AlignedQuads, OtherQuadsFallBackToTheRasteriser) {
  Rig s(32, 32, PixelShaderKind::I420, {0, 0, 32, 32, 0, 1});
  auto& context = s.device->ImmediateContext();
  context.SetShaderResource(0, Noise(8, 8, Format::R8, 1));
  context.SetShaderResource(1, Noise(4, 4, Format::R8, 2));
  context.SetShaderResource(2, Noise(4, 4, Format::R8, 3));
  const QuadVertex skewed[4] = {{-1, -1, 0, 0, 1}, {-0.5f, 1, 0, 0, 0}, {0.5f, -1, 0, 1, 1}, {1, 1, 0, 1, 0}};
  const QuadVertex sheared_tex[4] = {{-1, -1, 0, 0, 1}, {-1, 1, 0, 0.2f, 0}, {1, -1, 0, 0.8f, 1}, {1, 1, 0, 1, 0}};
  for (const QuadVertex* quad : {skewed, sheared_tex}) {
    const auto fast = s.Draw(quad, true);
    EXPECT_EQ(context.AlignedQuadDraws(), 0);
    EXPECT_EQ(fast, s.Draw(quad, false));
  }
  QuadVertex upright[4];
  LayOut(upright, {0, 0, 1, 1}, {0, 0, 1, 1}, 3);
  context.SetShaderResource(2, nullptr);
  const auto missing = s.Draw(upright, true);
  EXPECT_EQ(context.AlignedQuadDraws(), 0);
  EXPECT_EQ(missing, s.Draw(upright, false));

  context.SetShaderResource(2, Noise(4, 4, Format::R8, 3));
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (const Rect place : {Rect{0, 0, 0, 1}, Rect{0.5f, 0.5f, 0.5f, 0.5f}, Rect{-inf, 0, inf, 1}, Rect{nan, 0, 1, 1},
                           Rect{0.49f, 0.49f, 0.51f, 0.51f}, Rect{-1e30f, -1e30f, 1e30f, 1e30f}}) {
    QuadVertex quad[4];
    LayOut(quad, place, {0, 0, 1, 1}, 3);
    s.Draw(quad, true);
    LayOut(quad, {0, 0, 1, 1}, {nan, 0, inf, 1}, 0);
    s.Draw(quad, true);
  }
  // A viewport away from the target and an empty target draw nothing.
  context.SetViewport({100, 100, 32, 32, 0, 1});
  const auto away = s.Draw(upright, true);
  for (std::size_t i = 3; i < away.size(); i += 4) ASSERT_EQ(away[i], 7);
  s.target->Resize(0, 0);
  context.SetViewport({0, 0, 32, 32, 0, 1});
  EXPECT_TRUE(s.Draw(upright, true).empty());
}

// The renderer's clear of a target fills every pixel, odd widths included.
TEST(AlignedQuads, ClearFillsEveryRow) {
  for (const std::uint32_t w : {1u, 3u, 17u}) {
    Rig s(w, 5, PixelShaderKind::Bgra, {0, 0, float(w), 5, 0, 1});
    s.device->ImmediateContext().ClearRenderTarget({0.071f, 0.071f, 0.071f, 1.0f});
    const auto px = s.target->Packed();
    for (std::size_t i = 0; i < px.size(); i += 4) {
      ASSERT_EQ(px[i], 18);
      ASSERT_EQ(px[i + 1], 18);
      ASSERT_EQ(px[i + 2], 18);
      ASSERT_EQ(px[i + 3], 255);
    }
  }
}

}  // namespace
}  // namespace platform::draw
