// The placement arithmetic of the video renderers: a rectangle anchored in a
// container that follows the container's size, and the fitting of a picture
// into its rectangle (stretch, crop to fill, fit) with mirror and rotation.
#pragma once

#include <cstdint>

namespace voip {

// A rectangle as fractions of its container: (x0, y0) one corner, (x1, y1)
// the other.
struct NormRect {
  float x0 = 0;
  float y0 = 0;
  float x1 = 1;
  float y1 = 1;
  bool operator==(const NormRect&) const = default;
};

// How a side keeps its place when the container is resized.
inline constexpr int kAnchorModeCount = 7;

// A rectangle kept both as fractions and as pixels of its container.
struct AnchoredRect {
  NormRect norm;
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  float containerWidth = 0;
  float containerHeight = 0;
  int horizontal = 0;  // anchor modes 0..6
  int vertical = 0;

  bool operator==(const AnchoredRect&) const = default;

  // The fractions; the pixels follow once the container size is known.
  void SetNorm(const NormRect& rect);
  // The pixels; the fractions follow once the container size is known.
  void SetPixels(float l, float t, float w, float h);
  // Lays the rectangle out for a container of the new size; answers whether
  // anything changed. The same size, or a negative side, changes nothing.
  bool Resize(float newWidth, float newHeight);
};

// Modes of fitting a picture into its rectangle.
inline constexpr int kScaleStretch = 0;
inline constexpr int kScaleCrop = 1;
inline constexpr int kScaleFit = 2;

// What fitting needs: the destination and source rectangles, the mode, the
// window and the content size (already exchanged for 90 and 270 degrees).
struct FitInput {
  NormRect dest;
  NormRect source;
  int scaleMode = kScaleStretch;
  bool mirror = false;
  int rotation = 0;
  float windowWidth = 0;
  float windowHeight = 0;
  float contentWidth = 0;
  float contentHeight = 0;
};

struct FitOutput {
  NormRect dest;
  NormRect source;
  // The eight placement floats in the render module's order.
  float placement[8] = {};
};

// False when the destination covers no pixels (nothing to output).
bool FitPicture(const FitInput& in, FitOutput* out);

}  // namespace voip
