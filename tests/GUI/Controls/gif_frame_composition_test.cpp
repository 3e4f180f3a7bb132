// GIF frame composition: the blend's rounding and clipping, its
// rejections, erasing, the disposal rules of the frame before, and the
// blend table.
#include "GUI/Controls/gif_frame_composition.h"

#include <gtest/gtest.h>

#include <vector>

namespace gif_composition_test {
namespace {

using Buffer = std::vector<std::uint8_t>;

Buffer Fill(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
  Buffer out;
  for (int i = 0; i < w * h; ++i) out.insert(out.end(), {b, g, r, a});
  return out;
}

Buffer PixelAt(const Buffer& canvas, int w, int x, int y) {
  const auto at = canvas.begin() + (static_cast<std::ptrdiff_t>(y) * w + x) * 4;
  return Buffer(at, at + 4);
}

TEST(GifBlendTest, RoundingOfTheColourChannelsAndAlpha) {
  // White opaque over black opaque: 255 * 255 >> 8 = 254.
  Buffer canvas = Fill(1, 1, 0, 0, 0, 255);
  Buffer white = Fill(1, 1, 255, 255, 255, 255);
  ASSERT_TRUE(GUI::BlendFrame(canvas.data(), 0, 0, 1, 1, white.data(), 1, 1));
  EXPECT_EQ(canvas, Buffer({254, 254, 254, 255}));
  // Black at alpha 128 over white: 255 + (-255 * 128 >> 8) = 127; the
  // opaque canvas stays opaque.
  canvas = Fill(1, 1, 255, 255, 255, 255);
  Buffer half = Fill(1, 1, 0, 0, 0, 128);
  ASSERT_TRUE(GUI::BlendFrame(canvas.data(), 0, 0, 1, 1, half.data(), 1, 1));
  EXPECT_EQ(canvas, Buffer({127, 127, 127, 255}));
  // Over a clear canvas the alpha becomes the source's: 0 + 128 - 0.
  canvas = Fill(1, 1, 0, 0, 0, 0);
  GUI::BlendFrame(canvas.data(), 0, 0, 1, 1, half.data(), 1, 1);
  EXPECT_EQ(canvas[3], 128);
  // A fully transparent source changes nothing.
  canvas = Fill(1, 1, 10, 20, 30, 255);
  Buffer clear = Fill(1, 1, 200, 200, 200, 0);
  GUI::BlendFrame(canvas.data(), 0, 0, 1, 1, clear.data(), 1, 1);
  EXPECT_EQ(canvas, Buffer({10, 20, 30, 255}));
}

TEST(GifBlendTest, ClipsAtTheRightAndBottomEdges) {
  Buffer canvas = Fill(3, 3, 0, 0, 0, 255);
  Buffer red = Fill(2, 2, 0, 0, 255, 255);
  ASSERT_TRUE(GUI::BlendFrame(canvas.data(), 2, 2, 3, 3, red.data(), 2, 2));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      const bool drawn = x == 2 && y == 2;
      EXPECT_EQ(PixelAt(canvas, 3, x, y), drawn ? Buffer({0, 0, 254, 255}) : Buffer({0, 0, 0, 255})) << x << y;
    }
  }
}

TEST(GifBlendTest, EachRejectionDrawsNothing) {
  Buffer canvas = Fill(2, 2, 1, 2, 3, 255);
  const Buffer before = canvas;
  Buffer src = Fill(2, 2, 9, 9, 9, 255);
  struct Case {
    std::uint8_t* canvas;
    int left, top, cw, ch;
    const std::uint8_t* source;
    int fw, fh;
  } cases[] = {
      {nullptr, 0, 0, 2, 2, src.data(), 2, 2},       {canvas.data(), 0, 0, 2, 2, nullptr, 2, 2},
      {canvas.data(), -1, 0, 2, 2, src.data(), 2, 2}, {canvas.data(), 0, -1, 2, 2, src.data(), 2, 2},
      {canvas.data(), 0, 0, 0, 2, src.data(), 2, 2},  {canvas.data(), 0, 0, 2, 0, src.data(), 2, 2},
      {canvas.data(), 2, 0, 2, 2, src.data(), 2, 2},  {canvas.data(), 0, 2, 2, 2, src.data(), 2, 2},
      {canvas.data(), 0, 0, 2, 2, src.data(), 0, 2},  {canvas.data(), 0, 0, 2, 2, src.data(), 2, -3},
  };
  int i = 0;
  for (const auto& c : cases) {
    EXPECT_FALSE(GUI::BlendFrame(c.canvas, c.left, c.top, c.cw, c.ch, c.source, c.fw, c.fh)) << i++;
  }
  EXPECT_EQ(canvas, before);
}

TEST(GifEraseTest, ErasesInsideAndNothingPastTheCanvas) {
  Buffer canvas = Fill(3, 2, 0, 0, 0, 255);
  ASSERT_TRUE(GUI::EraseRect(canvas.data(), 1, 0, 2, 1, 3, 2));
  EXPECT_EQ(PixelAt(canvas, 3, 0, 0), Buffer({0, 0, 0, 255}));
  EXPECT_EQ(PixelAt(canvas, 3, 1, 0), Buffer({255, 255, 255, 255}));
  EXPECT_EQ(PixelAt(canvas, 3, 2, 0), Buffer({255, 255, 255, 255}));
  EXPECT_EQ(PixelAt(canvas, 3, 1, 1), Buffer({0, 0, 0, 255}));
  canvas = Fill(3, 2, 0, 0, 0, 255);
  const Buffer before = canvas;
  EXPECT_FALSE(GUI::EraseRect(canvas.data(), 2, 0, 2, 1, 3, 2));  // one column past the edge
  EXPECT_FALSE(GUI::EraseRect(canvas.data(), 0, 1, 1, 2, 3, 2));
  EXPECT_FALSE(GUI::EraseRect(canvas.data(), -1, 0, 1, 1, 3, 2));
  EXPECT_FALSE(GUI::EraseRect(canvas.data(), 0, 0, 0, 1, 3, 2));
  EXPECT_FALSE(GUI::EraseRect(nullptr, 0, 0, 1, 1, 3, 2));
  EXPECT_EQ(canvas, before);
}

TEST(GifAlphaOverTableTest, SpotValues) {
  const auto& t = GUI::AlphaOverTable();
  EXPECT_EQ(t[0][0], 0);
  EXPECT_EQ(t[255][0], 255);
  EXPECT_EQ(t[255][255], 0);
  EXPECT_EQ(t[128][255], 0);
  EXPECT_EQ(t[128][128], 128 - 64);   // floor(16384 / 255) = 64
  EXPECT_EQ(t[200][100], 200 - 78);   // floor(20000 / 255) = 78
  EXPECT_EQ(t[1][254], 1);            // floor(254 / 255) = 0
}

// Composition on a 2 x 1 canvas. Frame sources are one pixel wide; the
// colours say which frame drew a pixel.
class GifComposeTest : public ::testing::Test {
 protected:
  // Composes a 1 x 1 frame of colour `blue` (opaque) at (left, 0) with
  // `disposal`, and appends it.
  const Buffer& Add(int left, std::int32_t disposal, std::uint8_t blue) {
    auto c = std::make_shared<GUI::FrameBytes>();
    c->Disposal = disposal;
    c->Width = 1;
    c->Height = 1;
    c->Left = left;
    c->CanvasWidth = 2;
    c->CanvasHeight = 1;
    c->Pixels.assign(8, 0);
    const Buffer src = {blue, 0, 0, 255};
    GUI::ComposeFrame(list_, *c, src.data());
    list_.push_back(c);
    return c->Pixels;
  }
  GUI::FrameList list_;
};

// Colour bytes a 1 x 1 opaque frame of blue b leaves over white.
constexpr std::uint8_t kOver = 0;  // green and red of an opaque frame: 255 + ((0 - 255) * 255 >> 8) = 0

TEST_F(GifComposeTest, FirstFrameIsDrawnOverOpaqueWhite) {
  EXPECT_EQ(Add(1, 0, 100), Buffer({255, 255, 255, 255, 100, kOver, kOver, 255}));
}

TEST_F(GifComposeTest, DisposalsOfThePreviousFrame) {
  struct Case {
    std::int32_t disposal;
    Buffer expected;  // the canvas after the second frame, drawn at x 1
  } cases[] = {
      {0, {100, 0, 0, 255, 50, 0, 0, 255}},
      {1, {100, 0, 0, 255, 50, 0, 0, 255}},
      {2, {255, 255, 255, 255, 50, 0, 0, 255}},  // the first frame's pixel erased to white
      {3, {255, 255, 255, 255, 50, 0, 0, 255}},  // the canvas before the first frame: white
      {5, {100, 0, 0, 255, 50, 0, 0, 255}},      // reserved values compose like 0
  };
  for (const auto& c : cases) {
    list_.clear();
    Add(0, c.disposal, 100);
    // 50 over white: 255 + ((50 - 255) * 255 >> 8) = 50.
    EXPECT_EQ(Add(1, 0, 50), c.expected) << c.disposal;
    EXPECT_EQ(list_.size(), 2u);
  }
}

TEST_F(GifComposeTest, DisposalThreeRestoresTheCanvasBeforeThatFrame) {
  Add(0, 0, 100);                      // [100 | white]
  Add(1, 3, 50);                       // [100 | 50], then back to [100 | white]
  const Buffer third = Add(1, 3, 60);  // [100 | 60], then back to [100 | white]
  EXPECT_EQ(third, Buffer({100, 0, 0, 255, 60, 0, 0, 255}));
  // A run of 3s reaches back to the last frame that left its picture.
  EXPECT_EQ(Add(0, 0, 70), Buffer({70, 0, 0, 255, 255, 255, 255, 255}));
}

TEST_F(GifComposeTest, DisposalThreeAfterAnErasedFrameRestoresTheErasedCanvas) {
  Add(0, 2, 100);                      // [100 | white], then [white | white]
  Add(1, 3, 50);                       // drawn on [white | white]
  EXPECT_EQ(Add(1, 0, 60), Buffer({255, 255, 255, 255, 60, 0, 0, 255}));
}

TEST_F(GifComposeTest, AFrameOffTheCanvasIsKeptUndrawn) {
  Add(0, 0, 100);
  EXPECT_EQ(Add(2, 0, 50), Buffer({100, 0, 0, 255, 255, 255, 255, 255}));
  EXPECT_EQ(list_.size(), 2u);
}

}  // namespace
}  // namespace gif_composition_test
