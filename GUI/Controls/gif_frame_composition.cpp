/*
 * Builds the whole picture shown for each GIF frame. ComposeFrame asks BaseBeforeNext which
 * earlier canvas to start from, copies it or fills with white, erases the base frame's rectangle
 * where its disposal asks for that, then blends the new frame on top. Earlier frames are only
 * read, so their canvases stay usable as bases for later ones.
 */
#include "GUI/Controls/gif_frame_composition.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace GUI {
namespace {

struct AlphaOver {
  std::uint8_t entries[256][256];
  AlphaOver() {
    for (unsigned src = 0; src < 256; ++src) {
      // The quotient is at most src, so the unsigned subtraction can't wrap. Entry [128][128] is
      // 128 - 64 = 64.
      for (unsigned dst = 0; dst < 256; ++dst) entries[src][dst] = static_cast<std::uint8_t>(src - src * dst / 255);
    }
  }
};

// Filled once, on first use, by whichever thread comes first; only read
// afterwards. The mark says a viewer asked for it (tests reset the mark,
// never the entries, so a run still reading them is never disturbed).
const AlphaOver& Table() {
  static const AlphaOver table;
  return table;
}
std::atomic<bool> g_alpha_over_built{false};

// The canvas the frame after list[k - 1] is drawn onto is the canvas of
// list[base] with, when `erase`, list[base]'s rectangle erased; base -1 is
// opaque white.
struct Base {
  std::ptrdiff_t index = -1;
  bool erase = false;
};

// Walks back over the run of 3s at the end of the list. Disposals 0, 2, 3, 3 stop at index 1 with
// erase set; an empty list, or one of only 3s, gives white.
Base BaseBeforeNext(const FrameList& list) {
  auto j = static_cast<std::ptrdiff_t>(list.size()) - 1;
  while (j >= 0 && list[static_cast<std::size_t>(j)]->Disposal == 3) --j;
  if (j < 0) return {};
  return {j, list[static_cast<std::size_t>(j)]->Disposal == 2};
}

}  // namespace

const std::uint8_t (&AlphaOverTable())[256][256] { return Table().entries; }

void BuildAlphaOverTable() {
  (void)Table();
  // Stored after the table exists: release pairs with the acquire load, so a thread that reads
  // true also sees the filled entries.
  g_alpha_over_built.store(true, std::memory_order_release);
}

bool AlphaOverTableBuilt() { return g_alpha_over_built.load(std::memory_order_acquire); }

void ResetAlphaOverTableForTest() { g_alpha_over_built.store(false, std::memory_order_release); }

bool BlendFrame(std::uint8_t* canvas, std::int32_t left, std::int32_t top, std::int32_t canvasWidth,
                std::int32_t canvasHeight, const std::uint8_t* source, std::int32_t frameWidth,
                std::int32_t frameHeight) {
  if (canvas == nullptr || source == nullptr || left < 0 || top < 0 || canvasWidth <= 0 || canvasHeight <= 0 ||
      left >= canvasWidth || top >= canvasHeight || frameWidth <= 0 || frameHeight <= 0) {
    return false;
  }
  const auto& table = AlphaOverTable();
  // The checks above leave at least one column: a frame 20 wide at left 90 of a canvas 100 wide
  // draws 10.
  const std::int32_t cols = std::min(canvasWidth - left, frameWidth);
  const std::int32_t rows = std::min(canvasHeight - top, frameHeight);
  const std::size_t canvas_stride = static_cast<std::size_t>(canvasWidth) * 4;
  const std::size_t source_stride = static_cast<std::size_t>(frameWidth) * 4;
  for (std::int32_t r = 0; r < rows; ++r) {
    const std::uint8_t* s = source + static_cast<std::size_t>(r) * source_stride;
    std::uint8_t* d = canvas + static_cast<std::size_t>(top + r) * canvas_stride + static_cast<std::size_t>(left) * 4;
    for (std::int32_t c = 0; c < cols; ++c, s += 4, d += 4) {
      const std::int32_t a = s[3];
      if (a == 0) continue;  // adds nothing: every term below is 0
      // The product can be negative and the shift rounds down: with a = 255, blending 0 over 255
      // gives 0, but 255 over 0 gives 254.
      for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<std::uint8_t>(d[ch] + (((s[ch] - d[ch]) * a) >> 8));
      // The sum never passes 255: 128 over 128 gives 192, and a destination of 255 gains 0, which
      // keeps canvases opaque.
      d[3] = static_cast<std::uint8_t>(d[3] + table[a][d[3]]);
    }
  }
  return true;
}

bool EraseRect(std::uint8_t* canvas, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               std::int32_t canvasWidth, std::int32_t canvasHeight) {
  // Summed in 64 bits, since x + width could overflow 32 bits and pass the bound.
  if (canvas == nullptr || width <= 0 || height <= 0 || x < 0 || y < 0 || canvasWidth <= 0 || canvasHeight <= 0 ||
      static_cast<std::int64_t>(x) + width > canvasWidth || static_cast<std::int64_t>(y) + height > canvasHeight) {
    return false;
  }
  const std::size_t stride = static_cast<std::size_t>(canvasWidth) * 4;
  for (std::int32_t r = 0; r < height; ++r) {
    std::memset(canvas + static_cast<std::size_t>(y + r) * stride + static_cast<std::size_t>(x) * 4, 0xFF,
                static_cast<std::size_t>(width) * 4);
  }
  return true;
}

void ComposeFrame(const FrameList& list, FrameBytes& c, const std::uint8_t* source) {
  const auto w = static_cast<std::int32_t>(c.CanvasWidth), h = static_cast<std::int32_t>(c.CanvasHeight);
  const std::size_t size = static_cast<std::size_t>(c.CanvasWidth) * c.CanvasHeight * 4;
  const Base base = BaseBeforeNext(list);
  const FrameBytes* p = base.index < 0 ? nullptr : list[static_cast<std::size_t>(base.index)].get();
  // A base whose byte count differs from this canvas is not used; composition starts from white
  // instead.
  if (p == nullptr || p->Pixels.size() != size) {
    c.Pixels.assign(size, std::uint8_t{0xFF});
  } else {
    // One pass: the copy is the allocation's first write.
    c.Pixels.assign(p->Pixels.begin(), p->Pixels.end());
    if (base.erase) {
      EraseRect(c.Pixels.data(), p->Left, p->Top, static_cast<std::int32_t>(p->Width),
                static_cast<std::int32_t>(p->Height), w, h);
    }
  }
  BlendFrame(c.Pixels.data(), c.Left, c.Top, w, h, source, static_cast<std::int32_t>(c.Width),
             static_cast<std::int32_t>(c.Height));
}

}  // namespace GUI
