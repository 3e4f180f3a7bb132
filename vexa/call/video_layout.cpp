/*
 * Computes where a picture lands in its window. AnchoredRect holds a rectangle as fractions and as
 * pixels; the setters derive one form from the other, and Resize runs ResizeAxis once per axis,
 * where the anchor mode decides which measures survive. FitPicture keeps no state: it narrows the
 * source or shrinks the destination to preserve the picture's proportions, then writes both as
 * placement floats.
 */
#include "vexa/call/video_layout.h"

#include <cmath>

namespace voip {

namespace {

// One axis of an anchored rectangle: fractions p0, p1, pixels pos, len.
void ResizeAxis(int mode, float& p0, float& p1, float& pos, float& len, float oldSize, float newSize) {
  const float d = newSize - oldSize;
  switch (mode) {
    case 0:
      pos = p0 * newSize;
      len = p1 * newSize - pos;
      return;
    case 1:
      p0 = pos / newSize;
      return;
    case 2:
      // The right (bottom) margin keeps its pixels; position and length
      // share the change in their ratio.
      if (pos == 0) {
        // At position 0 there is no ratio to divide by, so the length takes the whole change.
        len += d;
      } else {
        // With pos 50 and len 100, growing from 200 to 230 gives newPos = 180 / 3 = 60 and len =
        // 120: the ratio stays 1 to 2 and the far margin stays 50.
        const float newPos = (pos + len + d) / (len / pos + 1);
        len = len * newPos / pos;
        pos = newPos;
      }
      break;
    case 3:
      // The centre keeps its fraction: pos 50, len 100 in 200 has its centre at 100; in 300 the
      // centre is 150 and pos becomes 100.
      pos = (pos + len / 2) * newSize / oldSize - len / 2;
      break;
    // Modes 4 to 6 work in pixels: 4 keeps both margins, 5 the near margin and the length, 6 the
    // far margin and the length.
    case 4:
      len += d;
      break;
    case 5:
      break;
    case 6:
      pos += d;
      break;
    default:
      return;
  }
  p0 = pos / newSize;
  p1 = (pos + len) / newSize;
}

}  // namespace

void AnchoredRect::SetNorm(const NormRect& rect) {
  norm = rect;
  if (containerWidth == 0 || containerHeight == 0) return;
  left = norm.x0 * containerWidth;
  width = norm.x1 * containerWidth - left;
  top = norm.y0 * containerHeight;
  height = norm.y1 * containerHeight - top;
}

void AnchoredRect::SetPixels(float l, float t, float w, float h) {
  left = l;
  top = t;
  width = w;
  height = h;
  if (containerWidth == 0 || containerHeight == 0) return;
  norm.x0 = left / containerWidth;
  norm.x1 = (left + width) / containerWidth;
  norm.y0 = top / containerHeight;
  norm.y1 = (top + height) / containerHeight;
}

bool AnchoredRect::Resize(float newWidth, float newHeight) {
  if (newWidth < 0 || newHeight < 0) return false;
  if (newWidth == containerWidth && newHeight == containerHeight) return false;
  const AnchoredRect before = *this;
  // Without an old size there is nothing to scale from, and mode 3 would divide by 0; the
  // fractions give the pixels instead.
  if (containerWidth == 0 || containerHeight == 0) {
    containerWidth = newWidth;
    containerHeight = newHeight;
    SetNorm(norm);
    return !(*this == before);
  }
  ResizeAxis(horizontal, norm.x0, norm.x1, left, width, containerWidth, newWidth);
  ResizeAxis(vertical, norm.y0, norm.y1, top, height, containerHeight, newHeight);
  containerWidth = newWidth;
  containerHeight = newHeight;
  return !(*this == before);
}

bool FitPicture(const FitInput& in, FitOutput* out) {
  NormRect d = in.dest;
  NormRect s = in.source;
  const float cw = in.contentWidth;
  const float ch = in.contentHeight;
  if (cw != 0 && ch != 0 && in.windowWidth != 0 && in.windowHeight != 0) {
    const float dw = std::fabs(d.x1 - d.x0) * in.windowWidth;
    const float dh = std::fabs(d.y1 - d.y0) * in.windowHeight;
    if (dw == 0 || dh == 0) return false;
    if (in.scaleMode == kScaleCrop) {
      float visibleW = cw;
      // A 640x480 picture in a 100x100 destination would need 640 rows, so the height is capped at
      // 480 and the width becomes 480; x then runs from 0.125 to 0.875.
      float visibleH = dh * cw / dw;
      if (visibleH > ch) {
        visibleW = dw * ch / dh;
        visibleH = ch;
      }
      s.x0 = (1 - visibleW / cw) * 0.5f;
      s.x1 = 1 - s.x0;
      s.y0 = (1 - visibleH / ch) * 0.5f;
      s.y1 = 1 - s.y0;
    } else if (in.scaleMode == kScaleFit) {
      float drawnW = dw;
      // The same picture here is drawn 100x75, and the destination shrinks around its centre.
      float drawnH = dw * ch / cw;
      if (drawnH > dh) {
        drawnW = dh * cw / ch;
        drawnH = dh;
      }
      // Centred in the destination, which keeps its direction.
      const float cx = (d.x0 + d.x1) / 2;
      const float cy = (d.y0 + d.y1) / 2;
      const float hx = std::copysign(drawnW / in.windowWidth / 2, d.x1 - d.x0);
      const float hy = std::copysign(drawnH / in.windowHeight / 2, d.y1 - d.y0);
      d = NormRect{cx - hx, cy - hy, cx + hx, cy + hy};
    }
  }
  float* p = out->placement;
  if (in.mirror) {
    p[0] = d.x1, p[1] = d.y1, p[2] = d.x0, p[3] = d.y0;
  } else {
    p[0] = d.x0, p[1] = d.y1, p[2] = d.x1, p[3] = d.y0;
  }
  // A quarter turn swaps the source's axes, so its y values take the x slots.
  if (in.rotation == 90 || in.rotation == 270) {
    p[4] = s.y0, p[5] = s.x1, p[6] = s.y1, p[7] = s.x0;
  } else {
    p[4] = s.x0, p[5] = s.y1, p[6] = s.x1, p[7] = s.y0;
  }
  out->dest = d;
  out->source = s;
  return true;
}

}  // namespace voip
