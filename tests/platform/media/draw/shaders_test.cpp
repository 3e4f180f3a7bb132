/*
 * Checks quad drawing in two layers. The QuadShaders tests call the shader functions directly and
 * compare them with fixed numbers and a double-precision reference. The QuadDrawing tests go
 * through Pipeline, whose constructor makes a device and a target and binds the state; a test then
 * binds its textures and calls DrawFull, and reads the result back from the target's rows through
 * Pixel. Textures must be bound before DrawFull, since that call issues the draw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/media/draw/device.h"
#include "platform/media/draw/shaders.h"
#include "tests/platform/media/draw/quad_pipeline.h"

namespace platform::draw {
namespace {

// The video-range BT.601 conversion written out per pixel in doubles, as a
// reference for the float shader and the rasteriser.
std::array<int, 3> ReferenceRgb(int y8, int u8, int v8) {
  // Samples are scaled by 255 but the offsets are 16/256 and 128/256, so neutral input does not
  // land exactly on zero. Chroma 128 leaves 128/255 - 0.5, about 0.002, which is why 16,128,128
  // converts to 1,0,1 and not to 0,0,0.
  const double y = y8 / 255.0 - 16.0 / 256.0, u = u8 / 255.0 - 128.0 / 256.0, v = v8 / 255.0 - 128.0 / 256.0;
  const double rgb[3] = {255.0 / 219.0 * y + 1.402 * 255.0 / 224.0 * v,
                         255.0 / 219.0 * y - 0.344136 * 255.0 / 224.0 * u - 0.714136 * 255.0 / 224.0 * v,
                         255.0 / 219.0 * y + 1.772 * 255.0 / 224.0 * u};
  std::array<int, 3> out{};
  // Clamping comes before scaling and rounding, because many YUV triples lie outside RGB. For
  // 0,0,0 red and blue are negative and become 0, while green is about 0.5296 and gives 135.
  for (int i = 0; i < 3; ++i) out[i] = int(std::lround(std::clamp(rgb[i], 0.0, 1.0) * 255.0));
  return out;
}

struct YuvCase {
  int y, u, v;
  int r, g, b;
};

// Pins both the shader and ReferenceRgb to the same literal results, so the wider sweep in the
// next test compares against a reference that is itself checked.
TEST(QuadShaders, I420ConversionTable) {
  const YuvCase cases[] = {
      {16, 128, 128, 1, 0, 1},   {235, 128, 128, 255, 254, 255}, {81, 90, 240, 255, 0, 0},
      {0, 0, 0, 0, 135, 0},      {255, 255, 255, 255, 125, 255},
  };
  for (const auto& c : cases) {
    const Float4 out = I420PixelShader(c.y / 255.0f, c.u / 255.0f, c.v / 255.0f);
    EXPECT_EQ(ToUnorm8(out.r), c.r) << c.y << "," << c.u << "," << c.v;
    EXPECT_EQ(ToUnorm8(out.g), c.g) << c.y << "," << c.u << "," << c.v;
    EXPECT_EQ(ToUnorm8(out.b), c.b) << c.y << "," << c.u << "," << c.v;
    EXPECT_EQ(out.a, 1.0f);
    const auto ref = ReferenceRgb(c.y, c.u, c.v);
    EXPECT_EQ(ref[0], c.r);
    EXPECT_EQ(ref[1], c.g);
    EXPECT_EQ(ref[2], c.b);
  }
}

// Steps of 5 and 17 both divide 255, so the sweep includes 0 and 255 on each axis: 52 luma by 16
// by 16 chroma values. A difference of 1 is allowed because float and double results close to a
// half can round to different sides.
TEST(QuadShaders, EveryGreyAndChromaStepMatchesTheReference) {
  for (int y = 0; y < 256; y += 5)
    for (int u = 0; u < 256; u += 17)
      for (int v = 0; v < 256; v += 17) {
        const Float4 out = I420PixelShader(y / 255.0f, u / 255.0f, v / 255.0f);
        const auto ref = ReferenceRgb(y, u, v);
        ASSERT_NEAR(ToUnorm8(out.r), ref[0], 1) << y << "," << u << "," << v;
        ASSERT_NEAR(ToUnorm8(out.g), ref[1], 1) << y << "," << u << "," << v;
        ASSERT_NEAR(ToUnorm8(out.b), ref[2], 1) << y << "," << u << "," << v;
      }
}

// The appended fourth coordinate must be 1, so that dividing by it leaves the position unchanged.
TEST(QuadShaders, VertexShaderPassesThrough) {
  const VertexOutput o = QuadVertexShader({-1.0f, 0.5f, 0.25f, 0.75f, 0.125f});
  EXPECT_EQ(o.position[0], -1.0f);
  EXPECT_EQ(o.position[1], 0.5f);
  EXPECT_EQ(o.position[2], 0.25f);
  EXPECT_EQ(o.position[3], 1.0f);
  EXPECT_EQ(o.u, 0.75f);
  EXPECT_EQ(o.v, 0.125f);
}

// NaN has to become 0 and not an arbitrary byte. 0.5 scales to 127.5 and must round up to 128;
// 0.071 scales to 18.1, the 18 that the clear colour gives elsewhere.
TEST(QuadShaders, UnormStoreClampsAndRounds) {
  EXPECT_EQ(ToUnorm8(-0.5f), 0);
  EXPECT_EQ(ToUnorm8(std::nanf("")), 0);
  EXPECT_EQ(ToUnorm8(0.071f), 18);
  EXPECT_EQ(ToUnorm8(0.5f), 128);
  EXPECT_EQ(ToUnorm8(1.7f), 255);
}

// A pipeline drawing into a w x h target, the way the video renderer sets it up.
struct Pipeline {
  std::shared_ptr<Device> device;
  std::shared_ptr<Texture2D> target = std::make_shared<Texture2D>(0, 0, Format::B8G8R8A8);
  // Room for four vertices of 20 bytes, the stride that SetQuadPipeline binds.
  std::shared_ptr<VertexBuffer> quad = std::make_shared<VertexBuffer>(80);
  Pipeline(std::uint32_t w, std::uint32_t h, PixelShaderKind kind) {
    const FeatureLevel level = FeatureLevel::Level9_1;
    // EXPECT and not ASSERT: GoogleTest's ASSERT macros return from the enclosing function and
    // cannot be used in a constructor.
    EXPECT_EQ(Device::Create(&level, 1, &device, nullptr), kOk);
    target->Resize(w, h);
    SetQuadPipeline(device->ImmediateContext(), target, {0, 0, float(w), float(h), 0, 1}, quad, kind);
  }
  // Covers the whole viewport with a strip running bottom left, top left, bottom right, top right.
  // Clip space y points up while texture v points down, so y = -1 is paired with v = 1.
  void DrawFull() {
    const QuadVertex v[4] = {{-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}};
    std::uint8_t* p = nullptr;
    ASSERT_EQ(quad->Map(&p), kOk);
    std::memcpy(p, v, sizeof v);
    device->ImmediateContext().Draw(4, 0);
  }
  // Four bytes per pixel in the order blue, green, red, alpha. The pointer refers to the target's
  // own memory, so it shows what the last draw or clear left there.
  const std::uint8_t* Pixel(std::uint32_t x, std::uint32_t y) const { return target->Row(y) + x * 4; }
};

void Fill(Texture2D& t, std::uint8_t value) {
  std::uint8_t* p = nullptr;
  std::uint32_t pitch = 0;
  ASSERT_EQ(t.Map(&p, &pitch), kOk);
  // Rows are expected to carry padding, so code that steps by width instead of pitch would read
  // the wrong bytes and show up in these tests.
  EXPECT_GT(pitch, t.Width() * t.BytesPerPixel());
  for (std::uint32_t y = 0; y < t.Height(); ++y) std::memset(p + y * pitch, value, t.Width() * t.BytesPerPixel());
  t.Unmap();
}

TEST(QuadDrawing, FlatI420PlanesOfOddSizesFillTheTarget) {
  struct Size {
    std::uint32_t w, h;
  };
  // Integer halving gives chroma planes of 3x2, 87x71 and 1x1 for these sizes, so the chroma does
  // not line up with odd luma sizes.
  for (const Size s : {Size{7, 5}, Size{175, 143}, Size{2, 2}}) {
    Pipeline p(s.w * 3, s.h * 2, PixelShaderKind::I420);
    auto y = std::make_shared<Texture2D>(s.w, s.h, Format::R8);
    auto u = std::make_shared<Texture2D>(s.w / 2, s.h / 2, Format::R8);
    auto v = std::make_shared<Texture2D>(s.w / 2, s.h / 2, Format::R8);
    Fill(*y, 81);
    Fill(*u, 90);
    Fill(*v, 240);
    auto& c = p.device->ImmediateContext();
    c.SetShaderResource(0, y);
    c.SetShaderResource(1, u);
    c.SetShaderResource(2, v);
    p.DrawFull();
    for (std::uint32_t yy = 0; yy < s.h * 2; ++yy)
      for (std::uint32_t xx = 0; xx < s.w * 3; ++xx) {
        const std::uint8_t* px = p.Pixel(xx, yy);
        // Flat planes stay flat under any interpolation, so exact equality holds: 81,90,240 is
        // pure red, stored as 0,0,255,255.
        ASSERT_EQ(px[0], 0) << xx << "," << yy;
        ASSERT_EQ(px[1], 0);
        ASSERT_EQ(px[2], 255);
        ASSERT_EQ(px[3], 255);
      }
  }
}

TEST(QuadDrawing, BgraAlphaIsWrittenWithoutBlending) {
  Pipeline p(4, 4, PixelShaderKind::Bgra);
  auto t = std::make_shared<Texture2D>(1, 1, Format::B8G8R8A8);
  std::uint8_t* d = nullptr;
  std::uint32_t pitch = 0;
  ASSERT_EQ(t->Map(&d, &pitch), kOk);
  const std::uint8_t px[4] = {10, 20, 30, 128};
  std::memcpy(d, px, 4);
  t->Unmap();
  // Gives the target a known background first. If alpha 128 were blended, blue 10 over 18 would
  // come out near 14 instead of 10.
  p.device->ImmediateContext().ClearRenderTarget({0.071f, 0.071f, 0.071f, 1.0f});
  EXPECT_EQ(p.Pixel(0, 0)[0], 18);
  EXPECT_EQ(p.Pixel(0, 0)[3], 255);
  p.device->ImmediateContext().SetShaderResource(0, t);
  p.DrawFull();
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(0, std::memcmp(p.Pixel(x, y), px, 4)) << x << "," << y;
}

// With two texels the centres lie at u = 0.25 and 0.75. At u = 0.5 the position is 0.5 * 2 - 0.5 =
// 0.5, an equal mix of both; beyond the outer centres the edge texel is repeated.
TEST(QuadDrawing, BilinearSamplingClampsAtTheEdges) {
  Texture2D t(2, 1, Format::R8);
  std::uint8_t* d = nullptr;
  std::uint32_t pitch = 0;
  ASSERT_EQ(t.Map(&d, &pitch), kOk);
  d[0] = 0;
  d[1] = 255;
  t.Unmap();
  EXPECT_FLOAT_EQ(t.Sample(0.0f, 0.5f).r, 0.0f);   // clamped left
  EXPECT_FLOAT_EQ(t.Sample(1.0f, 0.5f).r, 1.0f);   // clamped right
  EXPECT_FLOAT_EQ(t.Sample(0.5f, 0.5f).r, 0.5f);   // between the centres
  EXPECT_FLOAT_EQ(t.Sample(0.25f, 0.0f).r, 0.0f);  // on the first centre
}

TEST(QuadDrawing, IncompletePipelineDrawsNothing) {
  Pipeline p(4, 4, PixelShaderKind::Bgra);
  p.device->ImmediateContext().SetPixelShader(nullptr);
  p.DrawFull();
  // No clear runs in this test, so alpha 0 is the target's initial content left untouched.
  EXPECT_EQ(p.Pixel(0, 0)[3], 0);
}

TEST(DrawDevice, AnswersTheFirstLevelAndFailsWhenAsked) {
  const FeatureLevel levels[] = {FeatureLevel::Level11_1, FeatureLevel::Level9_1};
  std::shared_ptr<Device> d;
  FeatureLevel chosen{};
  ASSERT_EQ(Device::Create(levels, 2, &d, &chosen), kOk);
  EXPECT_EQ(chosen, FeatureLevel::Level11_1);
  // The failure applies to one call only: the next Create fails and empties d, which still held a
  // device, and the one after succeeds.
  Device::FailNextCreate();
  EXPECT_EQ(Device::Create(levels, 2, &d, &chosen), kFail);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(Device::Create(levels, 2, &d, &chosen), kOk);
}

}  // namespace
}  // namespace platform::draw
