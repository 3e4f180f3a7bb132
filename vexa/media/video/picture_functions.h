// The picture conversions the media code needs from the media-engine
// substrate, as a table of functions. The engine facade installs it when an
// engine is created, so the capture intake and the renderers (below the
// facade) reach the substrate's conversions without calling up.
//
// Pictures are contiguous I420: Y (width x height), then U and V
// (ceil(width/2) x ceil(height/2) each). Every function answers 0, or -1 for
// sizes that are not positive or above kMaxPictureSide, a null buffer or a
// failed conversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace voip {

inline constexpr int kMaxPictureSide = 16384;

// Bytes of an I420 picture of that size.
std::size_t I420Size(int width, int height);

struct PictureFunctions {
  // A camera sample in the FOURCC format `fourcc` (width x height, `size`
  // bytes) into I420, rotated clockwise by `rotation` (0, 90, 180, 270); the
  // result is height x width for 90 and 270.
  int (*ConvertToI420)(const std::uint8_t* sample, std::size_t size, std::uint32_t fourcc, int width, int height,
                       int rotation, std::uint8_t* dst) = nullptr;
  // A camera sample in the FOURCC format `fourcc` whose rows are `pitch`
  // bytes apart (0: the width) into I420, not rotated. Planar layouts read
  // the chroma planes at height x pitch bytes (I420, YV12: chroma rows
  // pitch / 2 apart; NV12, NV21: one interleaved plane, rows pitch apart);
  // planar I420 and YV12 of negative height are read bottom-up. Packed 4:2:2
  // rows are 2 x width bytes and RGB24 rows 3 x width bytes stored bottom-up
  // (the pitch is not used). -1 also for a sample shorter than its layout.
  int (*ConvertPitchedToI420)(const std::uint8_t* sample, std::size_t size, std::uint32_t fourcc, int width,
                              int height, int pitch, std::uint8_t* dst) = nullptr;
  int (*CopyI420)(const std::uint8_t* src, int width, int height, std::uint8_t* dst) = nullptr;
  // Scaled with box filtering.
  int (*ScaleI420)(const std::uint8_t* src, int width, int height, std::uint8_t* dst, int dstWidth,
                   int dstHeight) = nullptr;
  // Rotated clockwise by 0, 90, 180 or 270 degrees.
  int (*RotateI420)(const std::uint8_t* src, int width, int height, std::uint8_t* dst, int degrees) = nullptr;
};

// Installs the table (the engine facade, at engine creation).
void InstallPictureFunctions(const PictureFunctions& functions);
// The installed table, or null before any engine was created.
const PictureFunctions* GetPictureFunctions();

}  // namespace voip
