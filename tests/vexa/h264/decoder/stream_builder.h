// Writing test streams with the encoder's bit writer from the decoder's own
// header records: parameter sets and slice headers as the syntax orders
// them, slice data of I_PCM and P_Skip macroblocks (whose decoded samples
// are known without an oracle), and splitting an Annex B stream into its
// units again (to rewrite headers of another encoder's stream).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "vexa/h264/decoder/bit_reader.h"
#include "vexa/h264/decoder/parameter_sets.h"
#include "vexa/h264/decoder/slice_header.h"
#include "vexa/h264/decoder/syntax_read.h"
#include "vexa/h264/encoder/bit_writer.h"
#include "vexa/h264/encoder/nal_writer.h"

namespace vexa_test {

using ByteVec = std::vector<std::uint8_t>;
using BitsFn = std::function<void(vexa::h264::BitWriter&)>;

// One NAL unit: start code, header byte, the bits `write` puts out, the
// stop bit, emulation prevention.
inline ByteVec Unit(std::uint8_t type, std::uint8_t refIdc, const BitsFn& write) {
  ByteVec staging(1 << 20), out(1 << 21);
  vexa::h264::BitWriter w;
  vexa::h264::BitsStart(w, staging.data(), staging.size());
  vexa::h264::PutBits(w, 8, static_cast<std::uint32_t>((refIdc << 5) | type));
  write(w);
  vexa::h264::OutputArea area{out.data(), out.size(), 0, false};
  vexa::h264::FinishNal(w, area);
  out.resize(area.length);
  return out;
}

inline void Append(ByteVec& stream, const ByteVec& unit) { stream.insert(stream.end(), unit.begin(), unit.end()); }

inline vexa::h264::Sps MakeSps(std::uint32_t widthMbs, std::uint32_t heightMbs, std::uint32_t numRefFrames = 1) {
  vexa::h264::Sps s;
  s.profileIdc = 66;
  s.levelIdc = 30;
  s.picOrderCntType = 2;
  s.numRefFrames = numRefFrames;
  s.picWidthInMbs = widthMbs;
  s.picHeightInMapUnits = heightMbs;
  return s;
}

inline void WriteSps(vexa::h264::BitWriter& w, const vexa::h264::Sps& s) {
  using namespace vexa::h264;
  PutBits(w, 8, s.profileIdc);
  PutBits(w, 8, s.constraintFlags);
  PutBits(w, 8, s.levelIdc);
  PutUe(w, s.seqParameterSetId);
  PutUe(w, s.log2MaxFrameNum - 4);
  PutUe(w, s.picOrderCntType);
  if (s.picOrderCntType == 0) PutUe(w, s.log2MaxPicOrderCntLsb - 4);
  if (s.picOrderCntType == 1) {
    PutBits(w, 1, s.deltaPicOrderAlwaysZero);
    PutSe(w, s.offsetForNonRefPic);
    PutSe(w, s.offsetForTopToBottomField);
    PutUe(w, static_cast<std::uint32_t>(s.offsetForRefFrame.size()));
    for (std::int32_t o : s.offsetForRefFrame) PutSe(w, o);
  }
  PutUe(w, s.numRefFrames);
  PutBits(w, 1, s.gapsInFrameNumAllowed);
  PutUe(w, s.picWidthInMbs - 1);
  PutUe(w, s.picHeightInMapUnits - 1);
  PutBits(w, 1, 1);  // frame_mbs_only_flag
  PutBits(w, 1, s.direct8x8Inference);
  PutBits(w, 1, s.frameCropping);
  if (s.frameCropping) {
    PutUe(w, s.cropLeft);
    PutUe(w, s.cropRight);
    PutUe(w, s.cropTop);
    PutUe(w, s.cropBottom);
  }
  PutBits(w, 1, 0);  // no VUI
}

inline void WritePps(vexa::h264::BitWriter& w, const vexa::h264::Pps& p) {
  using namespace vexa::h264;
  PutUe(w, p.picParameterSetId);
  PutUe(w, p.seqParameterSetId);
  PutBits(w, 1, 0);  // CAVLC
  PutBits(w, 1, p.picOrderPresent);
  PutUe(w, p.numSliceGroups - 1);
  if (p.numSliceGroups > 1) {
    PutUe(w, p.sliceGroupMapType);
    switch (p.sliceGroupMapType) {
      case 0:
        for (std::uint32_t run : p.runLength) PutUe(w, run - 1);
        break;
      case 2:
        for (std::size_t i = 0; i < p.topLeft.size(); ++i) {
          PutUe(w, p.topLeft[i]);
          PutUe(w, p.bottomRight[i]);
        }
        break;
      case 3:
      case 4:
      case 5:
        PutBits(w, 1, p.sliceGroupChangeDirection);
        PutUe(w, p.sliceGroupChangeRate - 1);
        break;
      case 6: {
        PutUe(w, p.picSizeInMapUnits - 1);
        const int bits = CeilLog2(p.numSliceGroups);
        for (std::uint8_t id : p.sliceGroupId) PutBits(w, bits, id);
        break;
      }
      default:
        break;
    }
  }
  PutUe(w, p.numRefIdxL0Active - 1);
  PutUe(w, 0);       // num_ref_idx_l1_default_active_minus1
  PutBits(w, 1, 0);  // weighted_pred_flag
  PutBits(w, 2, 0);  // weighted_bipred_idc
  PutSe(w, p.picInitQp - 26);
  PutSe(w, p.picInitQs - 26);
  PutSe(w, p.chromaQpIndexOffset);
  PutBits(w, 1, p.deblockingFilterControlPresent);
  PutBits(w, 1, p.constrainedIntraPred);
  PutBits(w, 1, p.redundantPicCntPresent);
}

// The slice header of `sh` for NAL unit `nal` (types 1 and 5).
inline void WriteSliceHeader(vexa::h264::BitWriter& w, const vexa::h264::NalHeader& nal, const vexa::h264::Sps& s,
                             const vexa::h264::Pps& p, const vexa::h264::SliceHeader& sh) {
  using namespace vexa::h264;
  PutUe(w, sh.firstMbInSlice);
  PutUe(w, sh.sliceType);
  PutUe(w, sh.picParameterSetId);
  PutBits(w, static_cast<int>(s.log2MaxFrameNum), sh.frameNum);
  if (nal.idr) PutUe(w, sh.idrPicId);
  if (s.picOrderCntType == 0) {
    PutBits(w, static_cast<int>(s.log2MaxPicOrderCntLsb), sh.picOrderCntLsb);
    if (p.picOrderPresent) PutSe(w, sh.deltaPicOrderCntBottom);
  }
  if (s.picOrderCntType == 1 && !s.deltaPicOrderAlwaysZero) {
    PutSe(w, sh.deltaPicOrderCnt[0]);
    if (p.picOrderPresent) PutSe(w, sh.deltaPicOrderCnt[1]);
  }
  if (p.redundantPicCntPresent) PutUe(w, sh.redundantPicCnt);
  if (sh.IsP()) {
    PutBits(w, 1, sh.numRefIdxActiveOverride);
    if (sh.numRefIdxActiveOverride) PutUe(w, sh.numRefIdxActive - 1);
    PutBits(w, 1, sh.reordering.flag);
    if (sh.reordering.flag) {
      for (std::uint32_t i = 0; i < sh.reordering.count; ++i) {
        const ReorderingCommand& c = sh.reordering.commands[i];
        PutUe(w, c.modificationOfPicNumsIdc);
        if (c.modificationOfPicNumsIdc < 2) PutUe(w, c.absDiffPicNum - 1);
        if (c.modificationOfPicNumsIdc == 2) PutUe(w, c.longTermPicNum);
      }
    }
  }
  if (nal.nalRefIdc != 0) {
    if (nal.idr) {
      PutBits(w, 1, sh.marking.noOutputOfPriorPics);
      PutBits(w, 1, sh.marking.longTermReference);
    } else {
      PutBits(w, 1, sh.marking.adaptive);
      if (sh.marking.adaptive) {
        for (std::uint32_t i = 0; i < sh.marking.count; ++i) {
          const MarkingOperation& o = sh.marking.operations[i];
          PutUe(w, o.operation);
          if (o.operation == 1 || o.operation == 3) PutUe(w, o.differenceOfPicNums - 1);
          if (o.operation == 2) PutUe(w, o.longTermPicNum);
          if (o.operation == 3 || o.operation == 6) PutUe(w, o.longTermFrameIdx);
          if (o.operation == 4) PutUe(w, o.maxLongTermFrameIdx == kNoLongTermFrameIdx ? 0 : o.maxLongTermFrameIdx + 1);
        }
      }
    }
  }
  PutSe(w, sh.sliceQpDelta);
  if (p.deblockingFilterControlPresent) {
    PutUe(w, sh.disableDeblockingFilterIdc);
    if (sh.disableDeblockingFilterIdc != 1) {
      PutSe(w, sh.sliceAlphaC0Offset / 2);
      PutSe(w, sh.sliceBetaOffset / 2);
    }
  }
  if (p.numSliceGroups > 1 && p.sliceGroupMapType >= 3 && p.sliceGroupMapType <= 5) {
    const std::uint32_t size = s.PicSizeInMbs();
    const std::uint32_t units = size / p.sliceGroupChangeRate + (size % p.sliceGroupChangeRate ? 1 : 0);
    PutBits(w, CeilLog2(units + 1), sh.sliceGroupChangeCycle);
  }
}

// An I_PCM macroblock whose samples are `value(plane, i)` (luma 0-255, then
// Cb and Cr 0-63 each), for I slices (`pSlice` false) or P slices.
inline void PutPcm(vexa::h264::BitWriter& w, bool pSlice, const std::function<std::uint8_t(int)>& sample) {
  using namespace vexa::h264;
  PutUe(w, pSlice ? 30 : 25);
  const std::uint32_t misaligned = BitCount(w) % 8;
  if (misaligned != 0) PutBits(w, static_cast<int>(8 - misaligned), 0);
  for (int i = 0; i < 384; ++i) PutBits(w, 8, sample(i));
}

// The units of an Annex B stream, escapes removed (header byte first).
inline std::vector<ByteVec> SplitUnits(const ByteVec& stream) {
  std::vector<ByteVec> units;
  ByteVec copy = stream;
  std::size_t pos = 0;
  while (pos < copy.size()) {
    vexa::h264::BitReader r;
    std::size_t used = 0;
    const int res = vexa::h264::ExtractNal(copy.data() + pos, copy.size() - pos, r, used);
    if (res == vexa::h264::kParseOk) units.emplace_back(r.start, r.start + r.size);
    if (used == 0) break;
    pos += used;
  }
  return units;
}

// The position, in bits from the unit's first byte, of the reader.
inline std::uint32_t BitPosition(const vexa::h264::BitReader& r) {
  return static_cast<std::uint32_t>(r.cur - r.start) * 8 + r.bitOffset;
}

// Copies bits [from, to) of `unit` to the writer.
inline void CopyBits(vexa::h264::BitWriter& w, const ByteVec& unit, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t i = from; i < to; ++i) vexa::h264::PutBits(w, 1, (unit[i / 8] >> (7 - i % 8)) & 1);
}

// The position of the stop bit (the last 1 bit) of a unit.
inline std::uint32_t StopBit(const ByteVec& unit) {
  std::size_t n = unit.size();
  while (n > 0 && unit[n - 1] == 0) --n;
  if (n == 0) return 0;
  int bit = 0;
  while (((unit[n - 1] >> bit) & 1) == 0) ++bit;
  return static_cast<std::uint32_t>(n * 8 - 1 - bit);
}

}  // namespace vexa_test
