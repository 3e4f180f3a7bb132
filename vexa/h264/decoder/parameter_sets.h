// The NAL unit header, sequence and picture parameter sets (with the VUI
// and its HRD parameters) as the decoder reads them: Baseline syntax with
// the few Scalable-profile fields it must step over. Each parse answers
// kParseOk, kParseRefused (a value outside what the decoder accepts, or a
// truncated unit) or kParseNoMemory; a refused record may be partly filled.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vexa/h264/decoder/bit_reader.h"

namespace vexa::h264 {

struct NalHeader {
  std::uint8_t nalUnitType = 0;
  std::uint8_t nalRefIdc = 0;
  std::uint8_t idr = 0;  // type 5, or the idr_flag of a type 20 extension
};

struct HrdParameters {
  std::uint32_t cpbCnt = 0;  // cpb_cnt_minus1 + 1 (1..32)
  std::uint8_t bitRateScale = 0;
  std::uint8_t cpbSizeScale = 0;
  std::uint64_t bitRate[32] = {};   // (bit_rate_value_minus1 + 1) << (6 + bit_rate_scale)
  std::uint64_t cpbSize[32] = {};   // (cpb_size_value_minus1 + 1) << (4 + cpb_size_scale)
  std::uint8_t cbrFlag[32] = {};
  std::uint8_t initialCpbRemovalDelayLength = 24;  // minus1 + 1
  std::uint8_t cpbRemovalDelayLength = 24;         // minus1 + 1
  std::uint8_t dpbOutputDelayLength = 24;          // minus1 + 1
  std::uint8_t timeOffsetLength = 24;
};

struct Vui {
  std::uint8_t aspectRatioInfoPresent = 0;
  std::uint8_t aspectRatioIdc = 0;
  std::uint16_t sarWidth = 0, sarHeight = 0;
  std::uint8_t overscanInfoPresent = 0, overscanAppropriate = 0;
  std::uint8_t videoSignalTypePresent = 0;
  std::uint8_t videoFormat = 5;
  std::uint8_t videoFullRange = 0;
  std::uint8_t colourDescriptionPresent = 0;
  std::uint8_t colourPrimaries = 2, transferCharacteristics = 2, matrixCoefficients = 2;
  std::uint8_t chromaLocInfoPresent = 0;
  std::uint8_t chromaSampleLocTop = 0, chromaSampleLocBottom = 0;
  std::uint8_t timingInfoPresent = 0;
  std::uint32_t numUnitsInTick = 0, timeScale = 0;
  std::uint8_t fixedFrameRate = 0;
  std::uint8_t nalHrdPresent = 0, vclHrdPresent = 0;
  HrdParameters nalHrd, vclHrd;
  std::uint8_t lowDelayHrd = 0;
  std::uint8_t picStructPresent = 0;
  std::uint8_t bitstreamRestriction = 0;
  std::uint8_t motionVectorsOverPicBoundaries = 1;
  std::uint32_t maxBytesPerPicDenom = 2, maxBitsPerMbDenom = 1;
  std::uint32_t log2MaxMvLengthHorizontal = 16, log2MaxMvLengthVertical = 16;
  std::uint32_t numReorderFrames = 16, maxDecFrameBuffering = 16;
};

struct Sps {
  std::uint8_t profileIdc = 0;
  std::uint8_t levelIdc = 0;
  std::uint8_t constraintFlags = 0;  // the eight bits after profile_idc
  std::uint32_t seqParameterSetId = 0;
  std::uint32_t log2MaxFrameNum = 4;
  std::uint32_t maxFrameNum = 16;
  std::uint32_t picOrderCntType = 0;
  std::uint32_t log2MaxPicOrderCntLsb = 4;
  std::uint32_t maxPicOrderCntLsb = 16;
  std::uint8_t deltaPicOrderAlwaysZero = 0;
  std::int32_t offsetForNonRefPic = 0;
  std::int32_t offsetForTopToBottomField = 0;
  std::uint32_t numRefFramesInPicOrderCntCycle = 0;
  std::vector<std::int32_t> offsetForRefFrame;
  std::uint32_t numRefFrames = 0;
  std::uint8_t gapsInFrameNumAllowed = 0;
  std::uint32_t picWidthInMbs = 0;
  std::uint32_t picHeightInMapUnits = 0;
  std::uint8_t direct8x8Inference = 0;
  std::uint8_t frameCropping = 0;
  std::uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  std::uint8_t vuiParametersPresent = 0;
  std::unique_ptr<Vui> vui;
  std::uint32_t maxDpbFrames = 0;  // derived: the level's limit, num_ref_frames or the VUI's value
  std::uint8_t interLayerDeblockingFilterControlPresent = 0;  // profile 83 only

  std::uint32_t PicSizeInMbs() const { return picWidthInMbs * picHeightInMapUnits; }
};

struct Pps {
  std::uint32_t picParameterSetId = 0;
  std::uint32_t seqParameterSetId = 0;
  std::uint8_t picOrderPresent = 0;
  std::uint32_t numSliceGroups = 1;
  std::uint32_t sliceGroupMapType = 0;
  std::vector<std::uint32_t> runLength;    // map type 0: run_length_minus1 + 1 per group
  std::vector<std::uint32_t> topLeft;      // map type 2, every group but the last
  std::vector<std::uint32_t> bottomRight;
  std::uint8_t sliceGroupChangeDirection = 0;
  std::uint32_t sliceGroupChangeRate = 0;  // minus1 + 1
  std::uint32_t picSizeInMapUnits = 0;     // map type 6: minus1 + 1
  std::vector<std::uint8_t> sliceGroupId;  // map type 6
  std::uint32_t numRefIdxL0Active = 1;     // default, minus1 + 1
  std::int32_t picInitQp = 26;
  std::int32_t picInitQs = 26;
  std::int32_t chromaQpIndexOffset = 0;
  std::uint8_t deblockingFilterControlPresent = 0;
  std::uint8_t constrainedIntraPred = 0;
  std::uint8_t redundantPicCntPresent = 0;
};

// Reads the NAL header byte (and, for type 20, peeks at the extension's
// idr_flag). Refuses forbidden_zero_bit 1, data partitions (types 2-4),
// types 5, 7 and 8 with nal_ref_idc 0, and types 6 and 9-12 with a nonzero
// nal_ref_idc.
int ParseNalHeader(BitReader& r, NalHeader& h);

// Sequence parameter set (types 7 and 15), after the NAL header.
int ParseSps(BitReader& r, Sps& sps);
int ParseVui(BitReader& r, Vui& vui);
int ParseHrd(BitReader& r, HrdParameters& hrd);
// Picture parameter set (type 8), after the NAL header.
int ParsePps(BitReader& r, Pps& pps);
// Whether a picture parameter set's slice-group data fits a sequence's
// picture size (checked before the two are activated together).
bool PpsFitsSps(const Pps& pps, const Sps& sps);

// The number of frames the decoded picture buffer of `levelIdc` holds for
// pictures of `picSizeInMbs` macroblocks: min(16, MaxDpbBytes / (size x 384));
// 0 when the level sets no limit (unknown level, or a picture above MaxFS).
std::uint32_t LevelDpbFrames(std::uint32_t levelIdc, std::uint32_t picSizeInMbs);

}  // namespace vexa::h264
