// The slice header as the decoder reads it (I and P slices of frames, CAVLC,
// no weighted prediction), with reference list reordering and decoded
// reference picture marking; helpers that peek at single fields of a slice
// header without consuming it; and the check whether a NAL unit starts a
// new access unit.
#pragma once

#include <cstdint>

#include "vexa/h264/decoder/bit_reader.h"
#include "vexa/h264/decoder/parameter_sets.h"

namespace vexa::h264 {

struct ReorderingCommand {
  std::uint32_t modificationOfPicNumsIdc = 3;
  std::uint32_t absDiffPicNum = 0;  // abs_diff_pic_num_minus1 + 1
  std::uint32_t longTermPicNum = 0;
};

struct Reordering {
  std::uint8_t flag = 0;
  std::uint32_t count = 0;  // commands, the terminating 3 included
  ReorderingCommand commands[17];
};

struct MarkingOperation {
  std::uint32_t operation = 0;         // memory_management_control_operation
  std::uint32_t differenceOfPicNums = 0;  // difference_of_pic_nums_minus1 + 1
  std::uint32_t longTermPicNum = 0;
  std::uint32_t longTermFrameIdx = 0;
  std::uint32_t maxLongTermFrameIdx = 0;  // 0xFFFF: no long-term frame indices
};

inline constexpr std::uint32_t kNoLongTermFrameIdx = 0xFFFF;

struct Marking {
  std::uint8_t noOutputOfPriorPics = 0;
  std::uint8_t longTermReference = 0;
  std::uint8_t adaptive = 0;
  std::uint32_t count = 0;  // operations, the terminating 0 included
  MarkingOperation operations[67];
};

struct SliceHeader {
  std::uint32_t firstMbInSlice = 0;
  std::uint32_t sliceType = 0;
  std::uint32_t picParameterSetId = 0;
  std::uint32_t frameNum = 0;
  std::uint32_t idrPicId = 0;
  std::uint32_t picOrderCntLsb = 0;
  std::int32_t deltaPicOrderCntBottom = 0;
  std::int32_t deltaPicOrderCnt[2] = {0, 0};
  std::uint32_t redundantPicCnt = 0;
  std::uint8_t numRefIdxActiveOverride = 0;
  std::uint32_t numRefIdxActive = 0;
  Reordering reordering;
  Marking marking;
  std::int32_t sliceQpDelta = 0;
  std::uint32_t disableDeblockingFilterIdc = 0;
  std::int32_t sliceAlphaC0Offset = 0;  // slice_alpha_c0_offset_div2 x 2
  std::int32_t sliceBetaOffset = 0;     // slice_beta_offset_div2 x 2
  std::uint32_t sliceGroupChangeCycle = 0;
  std::uint8_t interLayerPredPresent = 0;  // type 20: no_inter_layer_pred_flag was 0
  std::uint8_t baseModeFlagPresent = 0;    // type 20: adaptive_base_mode_flag

  bool IsP() const { return sliceType % 5 == 0; }
  bool IsI() const { return sliceType % 5 == 2; }
};

// Reads the slice header that follows the NAL header `nal` (the reader is
// just past the NAL header byte), with the active parameter sets.
int ParseSliceHeader(BitReader& r, const NalHeader& nal, const Sps& sps, const Pps& pps, SliceHeader& sh);

// Peeks, on a copy of the reader (just past the NAL header), at single
// fields of a slice header. The later ones need the parameter sets.
int PeekPpsId(const BitReader& r, const NalHeader& nal, std::uint32_t& ppsId);
int PeekFrameNum(const BitReader& r, const NalHeader& nal, const Sps& sps, std::uint32_t& frameNum);
int PeekIdrPicId(const BitReader& r, const NalHeader& nal, const Sps& sps, std::uint32_t& idrPicId);
int PeekPicOrderCntLsb(const BitReader& r, const NalHeader& nal, const Sps& sps, const Pps& pps, std::uint32_t& lsb,
                       std::int32_t& deltaBottom);
int PeekDeltaPicOrderCnt(const BitReader& r, const NalHeader& nal, const Sps& sps, const Pps& pps,
                         std::int32_t (&delta)[2]);
int PeekNoOutputOfPriorPics(const BitReader& r, const NalHeader& nal, const Sps& sps, const Pps& pps,
                            std::uint8_t& flag);

// The parameter sets a decoder holds, by id (null where none was received).
struct ParameterSets {
  const Sps* sps[32] = {};
  const Pps* pps[256] = {};
  const Sps* active = nullptr;  // the active sequence parameter set
};

// State of the access-unit boundary check (starts with firstCall set).
struct AccessUnitState {
  bool firstCall = true;
  std::uint8_t prevNalType = 0, prevNalRefIdc = 0, prevIdr = 0;
  std::uint32_t frameNum = 0, idrPicId = 0, picOrderCntLsb = 0;
  std::int32_t deltaPicOrderCntBottom = 0;
  std::int32_t deltaPicOrderCnt[2] = {0, 0};
};

// Whether the NAL unit `nal` (reader just past its header) begins a new
// access unit. Answers kParseOk, kParseRefused when a peek fails, or
// kParseParamSetError when the slice names a missing parameter set or
// switches sequence parameter sets outside an IDR picture.
int CheckAccessUnitBoundary(AccessUnitState& st, const NalHeader& nal, const BitReader& r, const ParameterSets& sets,
                            bool& newAccessUnit);

}  // namespace vexa::h264
