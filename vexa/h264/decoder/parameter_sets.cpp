/*
 * Turns the bits of a NAL unit's header, sequence parameter set or picture parameter set into
 * plain records and refuses values the decoder does not accept. The caller runs ParseNalHeader and
 * then, by unit type, ParseSps or ParsePps on the same reader; ParseSps hands over to ParseVui,
 * and that to ParseHrd, when flags in the stream ask for it. Fields are read strictly in stream
 * order, so one read too many or too few shifts all that follow. Fixed-length reads are not
 * checked one by one: r.overrun is tested after a run of them. Checks that need both parameter
 * sets wait for PpsFitsSps.
 */
#include "vexa/h264/decoder/parameter_sets.h"

#include <new>

#include "vexa/h264/decoder/syntax_read.h"

namespace vexa::h264 {

// Splits one byte: 0x67, for example, gives nalRefIdc 3 and nalUnitType 7. The record is reset
// first, so a refusal leaves nothing in it from an earlier unit.
int ParseNalHeader(BitReader& r, NalHeader& h) {
  h = NalHeader{};
  const std::uint32_t b = ReadBits(r, 8);
  if (r.overrun || (b & 0x80)) return kParseRefused;
  h.nalRefIdc = static_cast<std::uint8_t>((b >> 5) & 3);
  h.nalUnitType = static_cast<std::uint8_t>(b & 0x1F);
  const int t = h.nalUnitType;
  if (t >= 2 && t <= 4) return kParseRefused;
  if ((t == 5 || t == 7 || t == 8) && h.nalRefIdc == 0) return kParseRefused;
  if ((t == 6 || (t >= 9 && t <= 12)) && h.nalRefIdc != 0) return kParseRefused;
  if (t == 5) h.idr = 1;
  if (t == 20) {
    // The flag is peeked, not consumed, so the reader stays at the start of the extension. The
    // length test comes first so that a unit ending right after its header byte is refused.
    if (BitsLeft(r) < 8) return kParseRefused;
    h.idr = static_cast<std::uint8_t>((ShowBits32(r) >> 30) & 1);  // bit 6 of the next byte
  }
  return kParseOk;
}

namespace {

constexpr std::uint32_t kLevelDpb[][3] = {
    // level_idc, MaxDpbBytes (MaxDPB x 1024), MaxFS
    {10, 152064, 99},      {11, 345600, 396},     {12, 912384, 396},     {13, 912384, 396},
    {20, 912384, 396},     {21, 1824768, 792},    {22, 3110400, 1620},   {30, 3110400, 1620},
    {31, 6912000, 3600},   {32, 7864320, 5120},   {40, 12582912, 8192},  {41, 12582912, 8192},
    {42, 13369344, 8704},  {50, 42393600, 22080}, {51, 70778880, 36864},
};

// scaling_list(): only stepped over; the decoder uses flat scaling.
bool SkipScalingList(BitReader& r, int size) {
  // The values are dropped, but last and next must still be tracked because they decide how many
  // deltas the stream carries. A first delta of -8 gives next 0, and the remaining entries then
  // take no bits.
  std::int32_t last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      std::int32_t delta = 0;
      if (!ReadSe(r, delta) || delta < -128 || delta > 127) return false;
      // Adding 256 keeps the dividend positive: last 8 with delta -20 gives 244. last stays within
      // 1..255, since a next of 0 is not copied into it.
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return true;
}

}  // namespace

// Level 40 with 8160 macroblocks (1920x1088) gives 12582912 / (8160 x 384) = 4 frames; level 30
// with 99 macroblocks gives 81, cut to 16. 384 is the byte size of an 8-bit 4:2:0 macroblock: 256
// luma and 128 chroma samples.
std::uint32_t LevelDpbFrames(std::uint32_t levelIdc, std::uint32_t picSizeInMbs) {
  if (picSizeInMbs == 0) return 0;
  for (const auto& row : kLevelDpb) {
    if (row[0] != levelIdc) continue;
    // This also bounds the product below: at most 36864 macroblocks get past it, so the
    // multiplication by 384 stays well within 32 bits.
    if (picSizeInMbs > row[2]) return 0;
    const std::uint32_t frames = row[1] / (picSizeInMbs * 384);
    return frames < 16 ? frames : 16;
  }
  return 0;
}

int ParseHrd(BitReader& r, HrdParameters& hrd) {
  std::uint32_t cnt = 0;
  // The arrays in HrdParameters have 32 entries; this bound keeps the loop below inside them.
  if (!ReadUe(r, cnt) || cnt >= 32) return kParseRefused;
  hrd.cpbCnt = cnt + 1;
  hrd.bitRateScale = static_cast<std::uint8_t>(ReadBits(r, 4));
  hrd.cpbSizeScale = static_cast<std::uint8_t>(ReadBits(r, 4));
  for (std::uint32_t i = 0; i < hrd.cpbCnt; ++i) {
    std::uint32_t rate = 0, size = 0;
    if (!ReadUe(r, rate) || rate == 0xFFFFFFFF) return kParseRefused;
    if (!ReadUe(r, size) || size == 0xFFFFFFFF) return kParseRefused;
    // Widened to 64 bits before the shift: the largest accepted rate becomes 0xFFFFFFFF and is
    // shifted by at most 6 + 15 = 21. The smallest case, rate 0 with scale 0, gives 64.
    hrd.bitRate[i] = (static_cast<std::uint64_t>(rate) + 1) << (6 + hrd.bitRateScale);
    hrd.cpbSize[i] = (static_cast<std::uint64_t>(size) + 1) << (4 + hrd.cpbSizeScale);
    hrd.cbrFlag[i] = static_cast<std::uint8_t>(ReadBits(r, 1));
  }
  hrd.initialCpbRemovalDelayLength = static_cast<std::uint8_t>(ReadBits(r, 5) + 1);
  hrd.cpbRemovalDelayLength = static_cast<std::uint8_t>(ReadBits(r, 5) + 1);
  hrd.dpbOutputDelayLength = static_cast<std::uint8_t>(ReadBits(r, 5) + 1);
  // Unlike the three lengths before it, this one is stored as read, so it can be 0.
  hrd.timeOffsetLength = static_cast<std::uint8_t>(ReadBits(r, 5));
  return r.overrun ? kParseRefused : kParseOk;
}

// The reset matters beyond reuse of the record: a field whose presence flag is 0 is not read and
// keeps its default, such as 16 for numReorderFrames and maxDecFrameBuffering.
int ParseVui(BitReader& r, Vui& v) {
  v = Vui{};
  if ((v.aspectRatioInfoPresent = U8(r, 1))) {
    v.aspectRatioIdc = U8(r, 8);
    // 255 is Extended_SAR: the ratio follows as two explicit 16-bit numbers. For other values
    // sarWidth and sarHeight stay 0.
    if (v.aspectRatioIdc == 255) {
      v.sarWidth = static_cast<std::uint16_t>(ReadBits(r, 16));
      v.sarHeight = static_cast<std::uint16_t>(ReadBits(r, 16));
    }
  }
  if ((v.overscanInfoPresent = U8(r, 1))) v.overscanAppropriate = U8(r, 1);
  if ((v.videoSignalTypePresent = U8(r, 1))) {
    v.videoFormat = U8(r, 3);
    v.videoFullRange = U8(r, 1);
    if ((v.colourDescriptionPresent = U8(r, 1))) {
      v.colourPrimaries = U8(r, 8);
      v.transferCharacteristics = U8(r, 8);
      v.matrixCoefficients = U8(r, 8);
    }
  }
  if ((v.chromaLocInfoPresent = U8(r, 1))) {
    std::uint32_t top = 0, bottom = 0;
    if (!ReadUe(r, top) || top > 5 || !ReadUe(r, bottom) || bottom > 5) return kParseRefused;
    v.chromaSampleLocTop = static_cast<std::uint8_t>(top);
    v.chromaSampleLocBottom = static_cast<std::uint8_t>(bottom);
  }
  if ((v.timingInfoPresent = U8(r, 1))) {
    v.numUnitsInTick = ReadBits(r, 32);
    v.timeScale = ReadBits(r, 32);
    v.fixedFrameRate = U8(r, 1);
    if (r.overrun || v.numUnitsInTick == 0 || v.timeScale == 0) return kParseRefused;
  }
  if ((v.nalHrdPresent = U8(r, 1)) && ParseHrd(r, v.nalHrd) != kParseOk) return kParseRefused;
  if ((v.vclHrdPresent = U8(r, 1)) && ParseHrd(r, v.vclHrd) != kParseOk) return kParseRefused;
  // The flag is in the stream when at least one of the two HRD blocks is; reading it otherwise
  // would shift the rest.
  if (v.nalHrdPresent || v.vclHrdPresent) v.lowDelayHrd = U8(r, 1);
  v.picStructPresent = U8(r, 1);
  if ((v.bitstreamRestriction = U8(r, 1))) {
    v.motionVectorsOverPicBoundaries = U8(r, 1);
    if (!ReadUe(r, v.maxBytesPerPicDenom) || !ReadUe(r, v.maxBitsPerMbDenom)) return kParseRefused;
    if (!ReadUe(r, v.log2MaxMvLengthHorizontal) || v.log2MaxMvLengthHorizontal > 16) return kParseRefused;
    if (!ReadUe(r, v.log2MaxMvLengthVertical) || v.log2MaxMvLengthVertical > 16) return kParseRefused;
    // No range test here: ParseSps compares these two with each other, with num_ref_frames and
    // with the level's limit, which are not known at this point.
    if (!ReadUe(r, v.numReorderFrames) || !ReadUe(r, v.maxDecFrameBuffering)) return kParseRefused;
  }
  return r.overrun ? kParseRefused : kParseOk;
}

// The offsets and the VUI are emptied so that a reused record keeps no old entries; scalars in a
// branch that is not taken keep the value they had. The handler around the whole body turns a
// failed resize or make_unique into kParseNoMemory.
int ParseSps(BitReader& r, Sps& s) try {
  s.offsetForRefFrame.clear();
  s.vui.reset();
  s.profileIdc = U8(r, 8);
  s.constraintFlags = U8(r, 8);
  s.levelIdc = U8(r, 8);
  if (!ReadUe(r, s.seqParameterSetId) || s.seqParameterSetId >= 32) return kParseRefused;
  // For this profile the chroma, bit depth and scaling fields sit before log2_max_frame_num, so
  // they must be consumed to reach it.
  if (s.profileIdc == 83) {
    // Read and not used: this decoder produces 8-bit 4:2:0 with flat scaling.
    std::uint32_t chromaFormat = 0, depthLuma = 0, depthChroma = 0;
    if (!ReadUe(r, chromaFormat) || chromaFormat > 3) return kParseRefused;
    if (chromaFormat == 3) ReadBits(r, 1);  // separate_colour_plane_flag
    if (!ReadUe(r, depthLuma) || !ReadUe(r, depthChroma)) return kParseRefused;
    ReadBits(r, 1);  // qpprime_y_zero_transform_bypass_flag
    if (ReadFlag(r)) {  // seq_scaling_matrix_present_flag: step over the lists
      // The first six lists are 4x4 with 16 entries, the others 8x8 with 64. 4:4:4 has six of the
      // latter instead of two.
      const int lists = chromaFormat == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (ReadFlag(r) && !SkipScalingList(r, i < 6 ? 16 : 64)) return kParseRefused;
      }
    }
  }
  std::uint32_t v = 0;
  if (!ReadUe(r, v) || v > 12) return kParseRefused;
  // v in 0..12 gives 4..16 bits, so maxFrameNum is 16..65536; v = 4 gives 8 bits and 256.
  s.log2MaxFrameNum = v + 4;
  s.maxFrameNum = 1u << s.log2MaxFrameNum;
  if (!ReadUe(r, s.picOrderCntType) || s.picOrderCntType > 2) return kParseRefused;
  // Type 2 has no fields of its own: ComputePicOrderCnt derives the order from frame_num alone.
  if (s.picOrderCntType == 0) {
    if (!ReadUe(r, v) || v > 12) return kParseRefused;
    s.log2MaxPicOrderCntLsb = v + 4;
    s.maxPicOrderCntLsb = 1u << s.log2MaxPicOrderCntLsb;
  } else if (s.picOrderCntType == 1) {
    s.deltaPicOrderAlwaysZero = U8(r, 1);
    if (!ReadSe(r, s.offsetForNonRefPic) || !ReadSe(r, s.offsetForTopToBottomField)) return kParseRefused;
    if (!ReadUe(r, s.numRefFramesInPicOrderCntCycle) || s.numRefFramesInPicOrderCntCycle > 255) return kParseRefused;
    if (s.numRefFramesInPicOrderCntCycle != 0) {
      // The vector's size must equal the cycle length, because ComputePicOrderCnt sums the whole
      // vector and also indexes it by position in the cycle.
      s.offsetForRefFrame.resize(s.numRefFramesInPicOrderCntCycle);
      for (std::int32_t& o : s.offsetForRefFrame) {
        if (!ReadSe(r, o)) return kParseRefused;
      }
    }
  }
  if (!ReadUe(r, s.numRefFrames) || s.numRefFrames > 16) return kParseRefused;
  s.gapsInFrameNumAllowed = U8(r, 1);
  // Both dimensions end up in 1..65535, so the 32-bit product in PicSizeInMbs cannot overflow.
  if (!ReadUe(r, v) || v >= 0xFFFF) return kParseRefused;
  s.picWidthInMbs = v + 1;
  if (!ReadUe(r, v) || v >= 0xFFFF) return kParseRefused;
  s.picHeightInMapUnits = v + 1;
  // With frames only, a map unit is one macroblock, which is why PicSizeInMbs may multiply the
  // width by the height in map units.
  if (ReadBits(r, 1) != 1) return kParseRefused;  // frame_mbs_only_flag: frames only
  s.direct8x8Inference = U8(r, 1);
  if ((s.frameCropping = U8(r, 1))) {
    if (!ReadUe(r, s.cropLeft) || !ReadUe(r, s.cropRight) || !ReadUe(r, s.cropTop) || !ReadUe(r, s.cropBottom))
      return kParseRefused;
    // Crop units are two samples: what is cropped must leave something.
    const std::int64_t w = 8 * static_cast<std::int64_t>(s.picWidthInMbs);
    const std::int64_t h = 8 * static_cast<std::int64_t>(s.picHeightInMapUnits);
    // In signed 64-bit arithmetic a huge cropRight makes the right side negative instead of
    // wrapping. A width of 11 macroblocks gives w = 88: cropLeft 40 with cropRight 48 leaves
    // nothing and is refused, 39 with 48 leaves one unit.
    if (static_cast<std::int64_t>(s.cropLeft) >= w - s.cropRight) return kParseRefused;
    if (static_cast<std::int64_t>(s.cropTop) >= h - s.cropBottom) return kParseRefused;
  } else {
    s.cropLeft = s.cropRight = s.cropTop = s.cropBottom = 0;
  }
  if (r.overrun) return kParseRefused;
  const std::uint32_t levelLimit = LevelDpbFrames(s.levelIdc, s.PicSizeInMbs());
  // With a level limit of 4, two reference frames give 4 and five give 5. Without a known limit
  // num_ref_frames is used. The VUI may replace the result below.
  s.maxDpbFrames = (levelLimit == 0 || s.numRefFrames > levelLimit) ? s.numRefFrames : levelLimit;
  if ((s.vuiParametersPresent = U8(r, 1))) {
    s.vui = std::make_unique<Vui>();
    if (ParseVui(r, *s.vui) != kParseOk) return kParseRefused;
    if (s.vui->bitstreamRestriction) {
      const std::uint32_t maxDec = s.vui->maxDecFrameBuffering;
      // The stated buffer must have room for the reordered frames and for the reference frames.
      if (maxDec < s.vui->numReorderFrames || maxDec < s.numRefFrames) return kParseRefused;
      if (levelLimit != 0 && maxDec > levelLimit) return kParseRefused;
      s.maxDpbFrames = maxDec == 0 ? 1 : maxDec;
    }
  }
  if (s.profileIdc == 83) {
    // seq_parameter_set_svc_extension: only the inter-layer deblocking flag is kept.
    s.interLayerDeblockingFilterControlPresent = U8(r, 1);
    ReadBits(r, 2);  // extended_spatial_scalability_idc
    ReadBits(r, 1);  // chroma_phase_x_plus1_flag
    ReadBits(r, 2);  // chroma_phase_y_plus1
    ReadBits(r, 4);  // four further flags
  }
  if (r.overrun) return kParseRefused;
  ReadTrailingBits(r);  // read without effect on the result
  return kParseOk;
} catch (const std::bad_alloc&) {
  return kParseNoMemory;
}

// All four vectors are emptied because the map type read below fills just its own.
int ParsePps(BitReader& r, Pps& p) try {
  p.runLength.clear();
  p.topLeft.clear();
  p.bottomRight.clear();
  p.sliceGroupId.clear();
  if (!ReadUe(r, p.picParameterSetId) || p.picParameterSetId >= 256) return kParseRefused;
  if (!ReadUe(r, p.seqParameterSetId) || p.seqParameterSetId >= 32) return kParseRefused;
  if (ReadBits(r, 1) != 0) return kParseRefused;  // entropy_coding_mode_flag: CAVLC only
  p.picOrderPresent = U8(r, 1);
  std::uint32_t v = 0;
  if (!ReadUe(r, v) || v >= 8) return kParseRefused;
  p.numSliceGroups = v + 1;
  p.sliceGroupMapType = 0;
  if (p.numSliceGroups > 1) {
    if (!ReadUe(r, p.sliceGroupMapType) || p.sliceGroupMapType > 6) return kParseRefused;
    switch (p.sliceGroupMapType) {
      case 0:
        p.runLength.resize(p.numSliceGroups);
        for (std::uint32_t& run : p.runLength) {
          if (!ReadUe(r, v) || v == 0xFFFFFFFF) return kParseRefused;
          run = v + 1;
        }
        break;
      case 2:
        // The last group takes the macroblocks that no rectangle covers, so three groups carry two
        // rectangles.
        p.topLeft.resize(p.numSliceGroups - 1);
        p.bottomRight.resize(p.numSliceGroups - 1);
        for (std::uint32_t i = 0; i + 1 < p.numSliceGroups; ++i) {
          if (!ReadUe(r, p.topLeft[i]) || !ReadUe(r, p.bottomRight[i])) return kParseRefused;
        }
        break;
      case 3:
      case 4:
      case 5:
        p.sliceGroupChangeDirection = U8(r, 1);
        if (!ReadUe(r, v) || v == 0xFFFFFFFF) return kParseRefused;
        p.sliceGroupChangeRate = v + 1;
        break;
      case 6: {
        if (!ReadUe(r, v) || v == 0xFFFFFFFF) return kParseRefused;
        p.picSizeInMapUnits = v + 1;
        // The bits needed for the highest group number: 2 groups take 1 bit, 3 or 4 take 2, and 5
        // to 8 take 3.
        const int bits = p.numSliceGroups > 4 ? 3 : p.numSliceGroups > 2 ? 2 : 1;
        // Never allocate for more ids than the unit can hold.
        if (static_cast<std::uint64_t>(p.picSizeInMapUnits) * bits > BitsLeft(r)) return kParseRefused;
        p.sliceGroupId.resize(p.picSizeInMapUnits);
        for (std::uint8_t& id : p.sliceGroupId) {
          id = static_cast<std::uint8_t>(ReadBits(r, bits));
          // The field can hold more than the group count allows: with 3 groups, 2 bits can still
          // read as 3.
          if (id >= p.numSliceGroups) return kParseRefused;
        }
        break;
      }
      default:
        break;
    }
  }
  if (!ReadUe(r, v) || v >= 32) return kParseRefused;
  p.numRefIdxL0Active = v + 1;
  if (!ReadUe(r, v) || v >= 32) return kParseRefused;  // l1: not kept
  if (ReadBits(r, 1) != 0) return kParseRefused;      // weighted_pred_flag
  if (ReadBits(r, 2) > 2) return kParseRefused;       // weighted_bipred_idc
  std::int32_t s = 0;
  // This range keeps the initial quantiser within 0..51.
  if (!ReadSe(r, s) || s < -26 || s > 25) return kParseRefused;
  p.picInitQp = 26 + s;
  if (!ReadSe(r, s) || s < -26 || s > 25) return kParseRefused;
  p.picInitQs = 26 + s;
  if (!ReadSe(r, s) || s < -12 || s > 12) return kParseRefused;
  p.chromaQpIndexOffset = s;
  p.deblockingFilterControlPresent = U8(r, 1);
  p.constrainedIntraPred = U8(r, 1);
  p.redundantPicCntPresent = U8(r, 1);
  if (r.overrun) return kParseRefused;
  ReadTrailingBits(r);  // read without effect on the result
  return kParseOk;
} catch (const std::bad_alloc&) {
  return kParseNoMemory;
}

// ParsePps cannot make these checks, since the picture size is in the sequence set. A single slice
// group needs no map and map type 1 carries no data, so both pass.
bool PpsFitsSps(const Pps& p, const Sps& s) {
  if (p.numSliceGroups < 2) return true;
  const std::uint32_t size = s.PicSizeInMbs();
  switch (p.sliceGroupMapType) {
    case 0:
      for (std::uint32_t run : p.runLength) {
        if (run > size) return false;
      }
      return true;
    case 2:
      for (std::size_t i = 0; i < p.topLeft.size(); ++i) {
        if (p.topLeft[i] > p.bottomRight[i] || p.bottomRight[i] >= size) return false;
        // Corners in ascending order may still be swapped horizontally: at width 11, 5 and 14 lie
        // in columns 5 and 3 and are refused. The width is nonzero here, since a size of 0 already
        // failed the test above.
        if (p.topLeft[i] % s.picWidthInMbs > p.bottomRight[i] % s.picWidthInMbs) return false;
      }
      return true;
    case 3:
    case 4:
    case 5:
      return p.sliceGroupChangeRate <= size;
    case 6:
      return p.picSizeInMapUnits == size;
    default:
      return true;
  }
}

}  // namespace vexa::h264
