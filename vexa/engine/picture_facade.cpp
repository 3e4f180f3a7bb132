/*
 * Converts, copies, scales and rotates whole pictures through libyuv, and hands these operations
 * to the video code as one table of function pointers. An I420 picture here is a single block with
 * no padding: luma, then the U plane, then the V plane. Each operation checks its pointers and
 * sides first, derives the plane addresses from the sides alone, calls libyuv, and answers 0 or
 * -1. No destination size is passed in, so the caller must provide room for the whole result.
 */
#include "vexa/engine/picture_facade.h"

#include "libyuv/convert.h"
#include "libyuv/rotate.h"
#include "libyuv/scale.h"
#include "libyuv/video_common.h"
#include "vexa/media/video/picture_functions.h"

namespace vexa::engine {

namespace {

// Zero and negative sides fail too, so later size arithmetic starts from positive, bounded
// numbers.
bool SideOk(int side) { return side > 0 && side <= voip::kMaxPictureSide; }

// The three planes of a contiguous I420 picture.
struct Planes {
  std::uint8_t* y;
  std::uint8_t* u;
  std::uint8_t* v;
  int strideY;
  int strideUV;
};

// Chroma sides round up, so odd pictures keep their last column and row. For 5x3, cw is 3 and ch
// is 2: U starts at byte 15, V at 21, and the picture ends at 27. The const_cast lets one helper
// serve sources and destinations; planes made from a source must only be read.
Planes PlanesOf(const std::uint8_t* picture, int width, int height) {
  auto* p = const_cast<std::uint8_t*>(picture);
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::uint8_t* u = p + static_cast<std::size_t>(width) * height;
  return {p, u, u + static_cast<std::size_t>(cw) * ch, width, cw};
}

// Only these four exact values pass: -90 or 360 is refused rather than normalised, and then mode
// is left unset.
bool RotationMode(int degrees, libyuv::RotationMode* mode) {
  switch (degrees) {
    case 0: *mode = libyuv::kRotate0; return true;
    case 90: *mode = libyuv::kRotate90; return true;
    case 180: *mode = libyuv::kRotate180; return true;
    case 270: *mode = libyuv::kRotate270; return true;
    default: return false;
  }
}

// Width and height describe the source before rotation. The crop starts at 0, 0 and spans the
// whole picture, so nothing is cut off.
int ConvertToI420(const std::uint8_t* sample, std::size_t size, std::uint32_t fourcc, int width, int height,
                  int rotation, std::uint8_t* dst) {
  libyuv::RotationMode mode;
  if (sample == nullptr || dst == nullptr || !SideOk(width) || !SideOk(height) || !RotationMode(rotation, &mode)) {
    return -1;
  }
  // A quarter turn exchanges the sides, so the destination planes must be laid out for the turned
  // picture: 640x480 at 90 degrees is written as 480x640.
  const bool swap = rotation == 90 || rotation == 270;
  const int dw = swap ? height : width, dh = swap ? width : height;
  const Planes d = PlanesOf(dst, dw, dh);
  return libyuv::ConvertToI420(sample, size, d.y, d.strideY, d.u, d.strideUV, d.v, d.strideUV, 0, 0, width, height,
                               width, height, mode, fourcc) == 0
             ? 0
             : -1;
}

// Takes a sample whose rows may be wider than the picture, for a fixed set of formats; an unlisted
// fourcc gives -1. The sample must hold at least the bytes computed for its format before libyuv
// is called.
int ConvertPitchedToI420(const std::uint8_t* sample, std::size_t size, std::uint32_t fourcc, int width, int height,
                         int pitch, std::uint8_t* dst) {
  // Height may be negative, so its absolute value is used for the side check, the plane layout and
  // the size checks.
  const int rows = height < 0 ? -height : height;
  if (sample == nullptr || dst == nullptr || !SideOk(width) || !SideOk(rows)) return -1;
  // Zero means rows without padding. Only the planar and NV formats use the pitch; the packed ones
  // take their row length from the width.
  if (pitch == 0) pitch = width;
  const Planes d = PlanesOf(dst, width, rows);
  // Widened before multiplying, so the byte counts below are not computed in int.
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(rows);
  const std::size_t p = static_cast<std::size_t>(pitch);
  auto fits = [&](std::size_t need) { return need <= size; };
  int result = -1;
  switch (fourcc) {
    case libyuv::FOURCC_I420:
    case libyuv::FOURCC_IYUV:
    case libyuv::FOURCC_YV12: {
      // Chroma rows are half the luma pitch. At pitch 640 and 480 rows this needs 307200 + 2 * 320
      // * 240 = 460800 bytes.
      if (pitch < width || !fits(p * h + 2 * (p / 2) * (h / 2))) return -1;
      const std::uint8_t* first = sample + p * h;
      const std::uint8_t* second = first + (p / 2) * (h / 2);
      // YV12 stores V before U, so the two chroma sources trade places while the destination order
      // stays the same.
      const bool swapped = fourcc == libyuv::FOURCC_YV12;
      result = libyuv::I420Copy(sample, pitch, swapped ? second : first, pitch / 2, swapped ? first : second,
                                pitch / 2, d.y, d.strideY, d.u, d.strideUV, d.v, d.strideUV, width, height);
      break;
    }
    case libyuv::FOURCC_NV12:
    case libyuv::FOURCC_NV21: {
      // U and V share one plane with rows as long as luma rows, and an odd row count rounds up:
      // 481 rows need 241 chroma rows.
      if (pitch < width || !fits(p * h + p * ((h + 1) / 2))) return -1;
      const std::uint8_t* uv = sample + p * h;
      result = fourcc == libyuv::FOURCC_NV12
                   ? libyuv::NV12ToI420(sample, pitch, uv, pitch, d.y, d.strideY, d.u, d.strideUV, d.v, d.strideUV,
                                        width, rows)
                   : libyuv::NV21ToI420(sample, pitch, uv, pitch, d.y, d.strideY, d.u, d.strideUV, d.v, d.strideUV,
                                        width, rows);
      break;
    }
    case libyuv::FOURCC_YUY2:
    case libyuv::FOURCC_UYVY:
      // Two bytes a pixel: 640x480 needs 614400.
      if (!fits(2 * w * h)) return -1;
      result = fourcc == libyuv::FOURCC_YUY2
                   ? libyuv::YUY2ToI420(sample, 2 * width, d.y, d.strideY, d.u, d.strideUV, d.v, d.strideUV, width,
                                        rows)
                   : libyuv::UYVYToI420(sample, 2 * width, d.y, d.strideY, d.u, d.strideUV, d.v, d.strideUV, width,
                                        rows);
      break;
    case libyuv::FOURCC_24BG:
      if (!fits(3 * w * h)) return -1;
      // Stored bottom-up: a negative height turns it upright.
      result = libyuv::RGB24ToI420(sample, 3 * width, d.y, d.strideY, d.u, d.strideUV, d.v, d.strideUV, width, -rows);
      break;
    default:
      return -1;
  }
  return result == 0 ? 0 : -1;
}

int CopyI420(const std::uint8_t* src, int width, int height, std::uint8_t* dst) {
  if (src == nullptr || dst == nullptr || !SideOk(width) || !SideOk(height)) return -1;
  const Planes s = PlanesOf(src, width, height), d = PlanesOf(dst, width, height);
  return libyuv::I420Copy(s.y, s.strideY, s.u, s.strideUV, s.v, s.strideUV, d.y, d.strideY, d.u, d.strideUV, d.v,
                          d.strideUV, width, height) == 0
             ? 0
             : -1;
}

// Stretches the whole source over the whole destination. The aspect ratio is not kept, so a caller
// that wants it must choose matching destination sides.
int ScaleI420(const std::uint8_t* src, int width, int height, std::uint8_t* dst, int dstWidth, int dstHeight) {
  if (src == nullptr || dst == nullptr || !SideOk(width) || !SideOk(height) || !SideOk(dstWidth) ||
      !SideOk(dstHeight)) {
    return -1;
  }
  const Planes s = PlanesOf(src, width, height), d = PlanesOf(dst, dstWidth, dstHeight);
  return libyuv::I420Scale(s.y, s.strideY, s.u, s.strideUV, s.v, s.strideUV, width, height, d.y, d.strideY, d.u,
                           d.strideUV, d.v, d.strideUV, dstWidth, dstHeight, libyuv::kFilterBox) == 0
             ? 0
             : -1;
}

int RotateI420(const std::uint8_t* src, int width, int height, std::uint8_t* dst, int degrees) {
  libyuv::RotationMode mode;
  if (src == nullptr || dst == nullptr || !SideOk(width) || !SideOk(height) || !RotationMode(degrees, &mode)) {
    return -1;
  }
  // The turned picture has exchanged sides but takes the same number of bytes, since both the luma
  // and the chroma products are symmetric.
  const bool swap = degrees == 90 || degrees == 270;
  const Planes s = PlanesOf(src, width, height);
  const Planes d = PlanesOf(dst, swap ? height : width, swap ? width : height);
  return libyuv::I420Rotate(s.y, s.strideY, s.u, s.strideUV, s.v, s.strideUV, d.y, d.strideY, d.u, d.strideUV, d.v,
                            d.strideUV, width, height, mode) == 0
             ? 0
             : -1;
}

}  // namespace

// The functions above are local to this file, so other code reaches them only through this table.
void InstallPictureFunctions() {
  voip::PictureFunctions table;
  table.ConvertToI420 = &ConvertToI420;
  table.ConvertPitchedToI420 = &ConvertPitchedToI420;
  table.CopyI420 = &CopyI420;
  table.ScaleI420 = &ScaleI420;
  table.RotateI420 = &RotateI420;
  voip::InstallPictureFunctions(table);
}

}  // namespace vexa::engine
