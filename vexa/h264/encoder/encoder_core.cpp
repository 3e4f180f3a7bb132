/*
 * Sizes and divides the caller's memory, and codes one frame per call into it. QueryMemory reports
 * the sizes, InitCore places the state and its frame buffers in one block, and EncodeFrame checks
 * its input, binds the scratch, denoises if configured and hands over to CodeFrame. All three rely
 * on MakeLayout, so sizes and offsets must change there together. References live in the state and
 * move between `ref`, the slots and the reconstruction mostly by swapping plane descriptors.
 * Without cropping, the reconstruction is written over the caller's picture.
 */
#include "vexa/h264/encoder/encoder_core.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "vexa/h264/encoder/bit_writer.h"
#include "vexa/h264/encoder/denoiser.h"
#include "vexa/h264/encoder/headers.h"
#include "vexa/h264/encoder/macroblock_flow.h"
#include "vexa/h264/encoder/motion_search.h"
#include "vexa/h264/encoder/rate_control.h"

namespace vexa::h264 {

namespace {

constexpr std::size_t kStateAlign = 64;
constexpr std::size_t kScratchAlign = 16;
// Room for the parameter sets and the slice header beside the macroblocks.
constexpr std::size_t kOutputHeadroom = 512;

// Works for any positive `a`, not just powers of two: 70 aligned to 64 gives 133 / 64 * 64 = 128.
std::size_t AlignUp(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }
std::uint8_t* AlignUp(void* p, std::size_t a) {
  return reinterpret_cast<std::uint8_t*>(AlignUp(reinterpret_cast<std::uintptr_t>(p), a));
}

struct Layout {
  std::int32_t mbWidth, mbHeight;
  std::size_t frameBytes;     // one padded frame buffer
  std::size_t frameCount;     // reference, long-term slots, reconstruction, denoiser
  std::size_t columnsOffset, deblockOffset, framesOffset, stateSize;
  std::size_t rowsBytes, areaBytes, scratchSize;
};

Layout MakeLayout(const EncoderConfig& c) {
  Layout l{};
  l.mbWidth = (c.width + 15) / 16;
  l.mbHeight = (c.height + 15) / 16;
  // Each macroblock takes 256 luma and 2 x 64 chroma bytes, and the + 2 adds a border of one
  // macroblock on every side. A 64x48 picture needs 6 x 5 x 384 = 11520 bytes.
  l.frameBytes = static_cast<std::size_t>(l.mbWidth + 2) * static_cast<std::size_t>(l.mbHeight + 2) * 384;
  // Has to match the frames InitCore hands out, or the last ones would lie beyond the block.
  l.frameCount = 1 + static_cast<std::size_t>(c.longTermRefs) + (c.cropping ? 1 : 0) + (c.denoise ? 1 : 0);
  const std::size_t columns = static_cast<std::size_t>(l.mbWidth);
  l.columnsOffset = AlignUp(sizeof(EncoderState), kStateAlign);
  l.deblockOffset = AlignUp(l.columnsOffset + columns * sizeof(NeighbourContext), kStateAlign);
  l.framesOffset = AlignUp(l.deblockOffset + columns * sizeof(DeblockEdge), kStateAlign);
  // The extra kStateAlign bytes cover what is lost when the caller's pointer is rounded up.
  l.stateSize = kStateAlign + l.framesOffset + l.frameCount * l.frameBytes;
  l.rowsBytes = AlignUp(2 * static_cast<std::size_t>(c.width), kScratchAlign);
  l.areaBytes = AlignUp(static_cast<std::size_t>(l.mbWidth) * static_cast<std::size_t>(l.mbHeight) *
                                kOutputBytesPerMacroblock + kOutputHeadroom,
                        kScratchAlign);
  // Alignment, the denoiser's rows, the RBSP staging area and the output area.
  l.scratchSize = kScratchAlign + l.rowsBytes + 2 * l.areaBytes;
  return l;
}

int CheckConfig(const EncoderConfig& c) {
  auto flag = [](std::int32_t v) { return v == 0 || v == 1; };
  if (c.intraPeriod < 0 || c.bitrate32 < 0 || c.width <= 0 || c.height <= 0) return kCoreBadConfig;
  if (!flag(c.noBufferClamp) || !flag(c.fillerData) || !flag(c.mbRateControl) || !flag(c.cropping) ||
      !flag(c.denoise) || !flag(c.layerPrediction))
    return kCoreBadConfig;
  if (c.longTermRefs < 0 || c.longTermRefs > 8) return kCoreBadConfig;
  // Sizes past the largest level would overflow the buffer arithmetic.
  const std::int64_t mbs = static_cast<std::int64_t>((c.width + 15) / 16) * ((c.height + 15) / 16);
  if (c.width > 16 * kMaxFrameMacroblocks || c.height > 16 * kMaxFrameMacroblocks || mbs > kMaxFrameMacroblocks)
    return kCoreBadConfig;
  // Chroma planes are half as wide and high, so both dimensions must be even.
  if (c.width % 2 != 0 || c.height % 2 != 0) return kCoreOddSize;
  // Without cropping the reconstruction goes into the caller's picture, which has no room for
  // samples beyond its own size.
  if (!c.cropping && (c.width % 16 != 0 || c.height % 16 != 0)) return kCoreNotMultipleOf16;
  return kCoreOk;
}

// The plane pointers address the first picture sample, not the start of the buffer: 16 rows and
// columns in for luma, 8 for chroma. The border can therefore be reached with negative offsets.
Planes CarveFrame(std::uint8_t* base, std::int32_t mbWidth, std::int32_t mbHeight) {
  Planes p;
  p.strideY = (mbWidth + 2) * 16;
  p.strideU = p.strideV = (mbWidth + 2) * 8;
  const std::size_t lumaBytes = static_cast<std::size_t>(p.strideY) * static_cast<std::size_t>((mbHeight + 2) * 16);
  const std::size_t chromaBytes = static_cast<std::size_t>(p.strideU) * static_cast<std::size_t>((mbHeight + 2) * 8);
  p.y = base + 16 * p.strideY + 16;
  p.u = base + lumaBytes + 8 * p.strideU + 8;
  p.v = base + lumaBytes + chromaBytes + 8 * p.strideV + 8;
  return p;
}

bool Aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 8 == 0; }

// Copies `rows` rows of `width` samples.
void CopyRows(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int width, int rows) {
  for (int r = 0; r < rows; ++r) {
    std::memcpy(dst + static_cast<std::ptrdiff_t>(r) * dstStride, src + static_cast<std::ptrdiff_t>(r) * srcStride,
                static_cast<std::size_t>(width));
  }
}

// Repeats the outer samples of a width x height plane into its border.
void PadPlane(std::uint8_t* p, int stride, int width, int height, int border) {
  for (int r = 0; r < height; ++r) {
    std::uint8_t* row = p + static_cast<std::ptrdiff_t>(r) * stride;
    std::memset(row - border, row[0], static_cast<std::size_t>(border));
    std::memset(row + width, row[width - 1], static_cast<std::size_t>(border));
  }
  // The rows above and below are copied at full padded width after the sides are filled, which
  // also gives the corners their values.
  const std::size_t full = static_cast<std::size_t>(width + 2 * border);
  for (int r = 1; r <= border; ++r) {
    std::memcpy(p - static_cast<std::ptrdiff_t>(r) * stride - border, p - border, full);
    std::memcpy(p + static_cast<std::ptrdiff_t>(height - 1 + r) * stride - border,
                p + static_cast<std::ptrdiff_t>(height - 1) * stride - border, full);
  }
}

// The reconstruction becomes the reference picture, padded.
void StoreReference(EncoderState& s) {
  const int w = s.codedWidth, h = s.codedHeight;
  if (s.config.cropping) {
    // Here the encoder owns both buffers, so a swap saves the copy, and the old reference becomes
    // the next reconstruction buffer. In the other branch the reconstruction is the caller's
    // memory and has to be copied.
    std::swap(s.ref, s.reconBuffer);
    s.recon = s.reconBuffer;
  } else {
    CopyRows(s.recon.y, s.recon.strideY, s.ref.y, s.ref.strideY, w, h);
    CopyRows(s.recon.u, s.recon.strideU, s.ref.u, s.ref.strideU, w / 2, h / 2);
    CopyRows(s.recon.v, s.recon.strideV, s.ref.v, s.ref.strideV, w / 2, h / 2);
  }
  // The border widths must equal the margins CarveFrame leaves, 16 for luma and 8 for chroma.
  PadPlane(s.ref.y, s.ref.strideY, w, h, 16);
  PadPlane(s.ref.u, s.ref.strideU, w / 2, h / 2, 8);
  PadPlane(s.ref.v, s.ref.strideV, w / 2, h / 2, 8);
}

void SetReconPointers(EncoderState& s) {
  s.reconStrideY = s.recon.strideY;
  // One stride serves both chroma planes: CarveFrame makes them equal, and EncodeFrame refuses
  // unequal ones when the caller's picture is used.
  s.reconStrideC = s.recon.strideU;
  s.reconY = s.recon.y + 16 * s.mbY * s.recon.strideY + 16 * s.mbX;
  s.reconU = s.recon.u + 8 * s.mbY * s.recon.strideU + 8 * s.mbX;
  s.reconV = s.recon.v + 8 * s.mbY * s.recon.strideV + 8 * s.mbX;
}

// Codes the slice of one frame predicting from reference `ref` (-1 intra),
// stored afterwards as `update`.
void CodeFrame(EncoderState& s, int ref, int update, bool refIsOld) {
  const bool intra = ref < 0;
  s.sliceIntra = intra;
  StartFrameRate(s, intra, refIsOld);
  s.firstMb = 0;
  s.skipRun = 0;
  s.rate.mbDeviation = 0;
  s.rate.mbSteady = 0;
  WriteSliceHeader(s, s.control.frameMode, ref, update, 0);
  ResetSliceContext(s);
  s.cornerMv = kNoVector;
  // Brings the long-term picture into s.ref for the duration of the slice, so the code below reads
  // its reference from one place. The matching swap after EndFrameRate undoes it.
  if (ref > 0) std::swap(s.ref, s.slots[ref - 1]);

  if (!intra && ShouldSkipFrame(s, ref, update)) {
    // A skipped frame is one run over all macroblocks, and its reconstruction is a plain copy of
    // the reference. The copy is still needed, as the frame may be stored as a reference
    // afterwards.
    s.skipRun = s.mbCount;
    CopyRows(s.ref.y, s.ref.strideY, s.recon.y, s.recon.strideY, s.codedWidth, s.codedHeight);
    CopyRows(s.ref.u, s.ref.strideU, s.recon.u, s.recon.strideU, s.codedWidth / 2, s.codedHeight / 2);
    CopyRows(s.ref.v, s.ref.strideV, s.recon.v, s.recon.strideV, s.codedWidth / 2, s.codedHeight / 2);
  } else {
    std::int32_t coded = 0;
    for (s.mbY = 0; s.mbY < s.mbHeight; ++s.mbY) {
      ResetRowContext(s);
      for (s.mbX = 0; s.mbX < s.mbWidth; ++s.mbX) {
        s.mbIndex = s.mbY * s.mbWidth + s.mbX;
        SetReconPointers(s);
        CodeMacroblock(s);
        ++coded;
        if (s.config.mbRateControl) UpdateMacroblockRate(s, coded);
      }
    }
    // The loops end with mbY equal to mbHeight, so the position is put back to the first
    // macroblock.
    s.mbX = s.mbY = 0;
  }

  // An intra frame drops all earlier references; the slot it is stored in is marked again just
  // below.
  if (intra) {
    std::memset(s.longTermUsed, 0, sizeof s.longTermUsed);
    s.shortTermPresent = 0;
  }
  if (update > 0) {
    s.longTermUsed[update - 1] = 1;
    // The slice header's marking took the short-term picture away.
    s.shortTermPresent = 0;
  } else if (update == 0) {
    s.shortTermPresent = 1;
  }
  // Has to be read before skipRun is cleared below.
  const bool allSkipped = s.skipRun == s.mbCount;
  // A run of skipped macroblocks at the end has no coded macroblock after it to carry its count,
  // so it is written here. Three trailing skips give ue(3), the bits 00100.
  if (s.skipRun != 0) PutUe(s.bits, static_cast<std::uint32_t>(s.skipRun));
  s.skipRun = 0;
  FinishNal(s);
  EndFrameRate(s, intra, allSkipped, refIsOld);
  // Must come before StoreReference, which replaces the contents of s.ref and would otherwise
  // destroy the long-term picture just used.
  if (ref > 0) std::swap(s.ref, s.slots[ref - 1]);

  // With an update of -1 nothing is stored: the references and frameNum stay as they were, and the
  // next frame predicts from the same pictures.
  if (update != -1) {
    StoreReference(s);
    s.frameNum += 1;
    // Moves the new picture into its slot; the buffer that slot held becomes s.ref, free to be
    // overwritten.
    if (update > 0) std::swap(s.ref, s.slots[update - 1]);
  }
}

}  // namespace

int QueryMemory(const EncoderConfig* config, std::size_t* stateSize, std::size_t* scratchSize) {
  if (config == nullptr || stateSize == nullptr || scratchSize == nullptr) return kCoreNullOutput;
  const int check = CheckConfig(*config);
  if (check != kCoreOk) return check;
  const Layout l = MakeLayout(*config);
  *stateSize = l.stateSize;
  *scratchSize = l.scratchSize;
  return kCoreOk;
}

// Repeats the rounding done in InitCore, so every call needs the same `state` pointer. The block
// must not be moved, since the state holds pointers into itself.
EncoderState* CoreState(void* state) { return reinterpret_cast<EncoderState*>(AlignUp(state, kStateAlign)); }

int InitCore(void* state, const EncoderConfig& config) {
  if (state == nullptr) return kCoreNullOutput;
  const int check = CheckConfig(config);
  if (check != kCoreOk) return check;
  const Layout l = MakeLayout(config);
  std::uint8_t* base = AlignUp(state, kStateAlign);
  EncoderState* s = new (base) EncoderState();
  s->config = config;
  // Has to precede the carving below, which takes the macroblock dimensions from the state.
  SetGeometry(*s);
  // Plain records in the zero-filled block.
  s->columns = reinterpret_cast<NeighbourContext*>(base + l.columnsOffset);
  s->deblockColumns = reinterpret_cast<DeblockEdge*>(base + l.deblockOffset);
  std::uint8_t* frame = base + l.framesOffset;
  // Hands out consecutive frame buffers; each call moves on by frameBytes.
  auto next = [&]() {
    const Planes p = CarveFrame(frame, s->mbWidth, s->mbHeight);
    frame += l.frameBytes;
    return p;
  };
  s->ref = next();
  for (int i = 0; i < config.longTermRefs; ++i) s->slots[i] = next();
  if (config.cropping) s->reconBuffer = next();
  if (config.denoise) s->denoised = next();
  SetMotionLimits(*s);
  ResetSliceContext(*s);
  return kCoreOk;
}

int EncodeFrame(void* state, void* scratch, const FrameControl& control, const PictureDescriptor& picture,
                const std::uint8_t** output, std::size_t* length) {
  if (state == nullptr || scratch == nullptr || output == nullptr || length == nullptr) return kCoreNullOutput;
  EncoderState& s = *CoreState(state);
  const EncoderConfig& c = s.config;

  // 1. Plane addresses and strides.
  if (!(c.cropping && c.denoise)) {
    if (!Aligned(picture.y)) return kCoreYAddress;
    if (picture.strideY % 8 != 0) return kCoreYStride;
    if (!Aligned(picture.u)) return kCoreUvAddress;
    if (picture.strideU % 8 != 0) return kCoreUvStride;
    if (!Aligned(picture.v)) return kCoreUvAddress;
    if (picture.strideV % 8 != 0) return kCoreUvStride;
  }
  // The reconstruction shares one chroma stride.
  if (!c.cropping && picture.strideU != picture.strideV) return kCoreUvStride;

  // 2. The scratch: the denoiser's rows, the staging area, the output area.
  const Layout l = MakeLayout(c);
  // The scratch is bound anew on every call, so a different one may be passed each time. The
  // output points into it and lasts only until the scratch is reused or released.
  std::uint8_t* area = AlignUp(scratch, kScratchAlign);
  s.denoiseRows = area;
  s.staging = area + l.rowsBytes;
  s.stagingCapacity = l.areaBytes;
  s.out = OutputArea{area + l.rowsBytes + l.areaBytes, l.areaBytes, 0, false};
  *output = s.out.data;
  *length = 0;

  // 4. The control record, with the QP limits repaired.
  s.control = control;
  if (s.control.maxQp == 0 || s.control.maxQp > 51) s.control.maxQp = 51;
  if (s.control.minQp == 0 || s.control.minQp < 10) s.control.minQp = 10;

  // 6. Reference and update slot; refused frames change nothing more.
  int ref = s.control.refIndex;
  const int update = s.control.updateSlot;
  if (ref < 0) {
    // An IDR is stored, into slot 1 when there are long-term slots (its header marks it so).
    if (update != (c.longTermRefs > 0 ? 1 : 0)) return kCoreNoReference;
  } else {
    // A picInitQp of 0 means no IDR has been coded yet, since step 8 sets it to at least 10.
    if (s.picInitQp == 0 || ref > c.longTermRefs || ref > 8 || update > c.longTermRefs || update < -1)
      return kCoreNoReference;
    // Index 0 asks for the picture stored last, which may sit in a long-term slot.
    if (ref == 0) ref = s.lastStoredSlot;
  }

  // 3. The denoiser.
  s.source = picture;
  if (c.denoise && s.control.speedLevel < 2) {
    const int w = c.width, h = c.height;
    // The same row buffer serves all three planes in turn; the chroma planes need only half of it.
    DenoisePlane(picture.y, picture.strideY, s.denoised.y, s.denoised.strideY, w, h, s.denoiseRows);
    DenoisePlane(picture.u, picture.strideU, s.denoised.u, s.denoised.strideU, w / 2, h / 2, s.denoiseRows);
    DenoisePlane(picture.v, picture.strideV, s.denoised.v, s.denoised.strideV, w / 2, h / 2, s.denoiseRows);
    s.source = s.denoised;
  }

  // 5. The reconstruction: a buffer of its own with cropping, else the
  // caller's picture (never the denoiser's memory).
  s.recon = c.cropping ? s.reconBuffer : picture;

  // 7.
  const bool refIsOld = ref >= 0 && ref != s.lastStoredSlot;
  // Updated only after refIsOld has been compared with the previous value. A frame that is not
  // stored leaves it alone.
  if (update >= 0) s.lastStoredSlot = update;

  // 8. IDR: parameter sets.
  if (ref < 0) {
    // Starts at 30 unless the limits forbid it: limits of 10 to 51 give 30, a maximum of 26 gives
    // 26, and a minimum of 35 gives 35.
    s.picInitQp = std::max(std::min(s.control.maxQp, 30), s.control.minQp);
    s.frameNum = 0;
    // Alternates between two values, because H.264 requires consecutive IDR pictures to carry
    // different ids.
    s.idrPicId ^= 1;
    WriteSps(s, 66);
    WritePps(s, 0);
  }

  CodeFrame(s, ref, update, refIsOld);
  *length = s.out.length;
  return s.out.failed ? kCoreOutputFull : kCoreOk;
}

}  // namespace vexa::h264
