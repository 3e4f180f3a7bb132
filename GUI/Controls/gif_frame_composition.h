// The composition of an animated GIF's frames into whole canvases: every
// decoded frame becomes the picture that is on screen while it shows, with
// the disposal of the frames before it already applied, so that playback
// only shows finished canvases one after another.
//
// Pixels are B, G, R, A bytes, rows top to bottom without padding. The first
// frame is drawn over opaque white; every composed canvas is opaque. The
// frame C is drawn (BlendFrame) onto the canvas left by the frame before it:
//  - disposal 0, 1 and the reserved 4 to 7: that frame's canvas as drawn;
//  - 2: that frame's canvas with its rectangle erased to white;
//  - 3: the canvas as it was before that frame was drawn (the rule applied
//    again to the frame before it, so a run of 3s reaches back to the last
//    frame that left its picture, or to white).
// Colour channels blend by a shift of 8 (d + ((s - d) * a >> 8)), alpha by
// AlphaOverTable: entry [s][d] = s - floor(s * d / 255).
// Threading: pure; a run composes on its own thread into its own buffers.
// AlphaOverTable is filled once, before its first use, and then only read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace GUI {

// One composed frame.
struct FrameBytes {
  virtual ~FrameBytes() = default;
  std::int32_t Disposal = 0;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::uint32_t CanvasWidth = 0;
  std::uint32_t CanvasHeight = 0;
  // The canvas after this frame was drawn: CanvasWidth x CanvasHeight x 4.
  std::vector<std::uint8_t> Pixels;
};

using FrameList = std::vector<std::shared_ptr<FrameBytes>>;

// The 256 x 256 blend table, row a source alpha, column a destination alpha
// (filled on first use, once per process).
const std::uint8_t (&AlphaOverTable())[256][256];
// Makes the table before any run and marks it made (the first viewer).
void BuildAlphaOverTable();
bool AlphaOverTableBuilt();
// Test hook: clears the mark (the entries stay).
void ResetAlphaOverTableForTest();

// Draws the frame `source` (frameWidth x frameHeight) onto `canvas` at
// (left, top), clipped at the right and bottom edges. False, drawing
// nothing, for a null buffer, a negative offset, an offset at or past the
// canvas, or a side of 0 or less.
bool BlendFrame(std::uint8_t* canvas, std::int32_t left, std::int32_t top, std::int32_t canvasWidth,
                std::int32_t canvasHeight, const std::uint8_t* source, std::int32_t frameWidth,
                std::int32_t frameHeight);

// Sets the rectangle to opaque white. False, changing nothing, for a null
// canvas, a side of 0 or less, a negative corner or a rectangle that reaches
// past the canvas (no clipping).
bool EraseRect(std::uint8_t* canvas, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               std::int32_t canvasWidth, std::int32_t canvasHeight);

// Composes C (its Pixels become CanvasWidth x CanvasHeight x 4 bytes) from
// the frame's pixels `source` (Width x Height x 4) and the frames composed
// before it; the caller appends C to `list` afterwards.
void ComposeFrame(const FrameList& list, FrameBytes& c, const std::uint8_t* source);

}  // namespace GUI
