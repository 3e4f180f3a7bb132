/*
 * Turns the bits after a NAL header into a SliceHeader, and compares slices to find where an
 * access unit begins. The full parse and the peeks share one staged reader for the leading fields,
 * so both take the same bits for them. The full parse then checks ranges and reads list
 * reordering, marking, QP, deblocking and slice group fields in bitstream order, where earlier
 * values size or bound later ones. Peeks work on a copy of the reader and leave the caller's
 * position alone. The boundary check chains peeks and keeps the last slice's values in
 * AccessUnitState.
 */
#include "vexa/h264/decoder/slice_header.h"

#include "vexa/h264/decoder/syntax_read.h"

namespace vexa::h264 {

namespace {

// Stops are listed in bitstream order, and each fixes which parameter sets must be given: none for
// kPpsId, the SPS for kFrameNum and kIdrPicId, and both sets from kOrderCount on.
enum class Stage { kPpsId, kFrameNum, kIdrPicId, kOrderCount, kAll };

// Reads the start of a slice header, first_mb_in_slice through
// redundant_pic_cnt, up to `stop`; for type 20 the three-byte header
// extension is skipped first. Checks only what the reading itself needs.
int ReadSliceStart(BitReader& r, const NalHeader& nal, const Sps* sps, const Pps* pps, Stage stop, SliceHeader& sh) {
  if (nal.nalUnitType == 20) SkipBits(r, 24);
  if (!ReadUe(r, sh.firstMbInSlice) || !ReadUe(r, sh.sliceType) || !ReadUe(r, sh.picParameterSetId))
    return kParseRefused;
  if (stop == Stage::kPpsId) return kParseOk;
  sh.frameNum = ReadBits(r, static_cast<int>(sps->log2MaxFrameNum));
  // ReadBits has no failure result, so the overrun flag is tested before the value is relied on.
  if (r.overrun) return kParseRefused;
  if (stop == Stage::kFrameNum) return kParseOk;
  if (nal.idr && !ReadUe(r, sh.idrPicId)) return kParseRefused;
  if (stop == Stage::kIdrPicId) return kParseOk;
  if (sps->picOrderCntType == 0) {
    sh.picOrderCntLsb = ReadBits(r, static_cast<int>(sps->log2MaxPicOrderCntLsb));
    if (pps->picOrderPresent && !ReadSe(r, sh.deltaPicOrderCntBottom)) return kParseRefused;
  } else if (sps->picOrderCntType == 1 && !sps->deltaPicOrderAlwaysZero) {
    if (!ReadSe(r, sh.deltaPicOrderCnt[0])) return kParseRefused;
    if (pps->picOrderPresent && !ReadSe(r, sh.deltaPicOrderCnt[1])) return kParseRefused;
  }
  if (r.overrun) return kParseRefused;
  if (stop == Stage::kOrderCount) return kParseOk;
  // When the PPS does not announce the field, redundantPicCnt keeps the value the caller's header
  // came with.
  if (pps->redundantPicCntPresent && !ReadUe(r, sh.redundantPicCnt)) return kParseRefused;
  return kParseOk;
}

// Needs sh.numRefIdxActive in its final form, override included, because the number of commands
// allowed depends on it.
int ReadReordering(BitReader& r, const Sps& sps, SliceHeader& sh) {
  Reordering& ro = sh.reordering;
  ro.count = 0;
  ro.flag = U8(r, 1);
  if (r.overrun) return kParseRefused;
  if (!ro.flag) return kParseOk;
  for (;;) {
    // Allows one command per active reference plus the terminating 3. With numRefIdxActive 1, one
    // change and the terminator fit and a third command is refused. With the maximum of 16 the
    // limit is 17, the size of the array.
    if (ro.count >= sh.numRefIdxActive + 1 || ro.count >= 17) return kParseRefused;
    ReorderingCommand& c = ro.commands[ro.count++];
    c = ReorderingCommand{};
    if (!ReadUe(r, c.modificationOfPicNumsIdc) || c.modificationOfPicNumsIdc > 3) return kParseRefused;
    if (c.modificationOfPicNumsIdc == 3) break;
    if (c.modificationOfPicNumsIdc < 2) {
      std::uint32_t v = 0;
      // Bounding v by maxFrameNum also keeps v + 1 from wrapping.
      if (!ReadUe(r, v) || v >= sps.maxFrameNum) return kParseRefused;
      c.absDiffPicNum = v + 1;
    } else if (!ReadUe(r, c.longTermPicNum)) {
      return kParseRefused;
    }
  }
  // A set flag must come with at least one command.
  return ro.count == 1 ? kParseRefused : kParseOk;
}

// An IDR picture carries two plain flags here; other reference pictures carry an optional list of
// operations ended by 0.
int ReadMarking(BitReader& r, const NalHeader& nal, const Sps& sps, SliceHeader& sh) {
  Marking& m = sh.marking;
  m = Marking{};
  if (nal.idr) {
    m.noOutputOfPriorPics = U8(r, 1);
    m.longTermReference = U8(r, 1);
    if (r.overrun) return kParseRefused;
    // A picture cannot be kept as a long-term reference when the SPS allows no reference frames.
    if (m.longTermReference && sps.numRefFrames == 0) return kParseRefused;
    return kParseOk;
  }
  m.adaptive = U8(r, 1);
  if (r.overrun) return kParseRefused;
  if (!m.adaptive) return kParseOk;
  // Bounds the list by the reference frame count, the terminator included: 1 reference frame gives
  // 5 entries, 16 give 35. The separate test against 67 protects the array whatever the SPS says.
  const std::uint32_t limit = 2 * (sps.numRefFrames + 1) + 1;
  int seen4 = 0, seen5 = 0, seen6 = 0, seen123 = 0;
  for (;;) {
    if (m.count >= limit || m.count >= 67) return kParseRefused;
    MarkingOperation& op = m.operations[m.count++];
    op = MarkingOperation{};
    if (!ReadUe(r, op.operation) || op.operation > 6) return kParseRefused;
    if (op.operation == 0) break;
    std::uint32_t v = 0;
    if (op.operation == 1 || op.operation == 3) {
      // The largest ue(v) is refused because adding 1 would wrap it to 0.
      if (!ReadUe(r, v) || v == 0xFFFFFFFF) return kParseRefused;
      op.differenceOfPicNums = v + 1;
    }
    if (op.operation == 2 && !ReadUe(r, op.longTermPicNum)) return kParseRefused;
    if ((op.operation == 3 || op.operation == 6) && !ReadUe(r, op.longTermFrameIdx)) return kParseRefused;
    if (op.operation == 4) {
      if (!ReadUe(r, v) || v > sps.numRefFrames) return kParseRefused;
      // The coded value is the highest index plus one: 3 allows indices up to 2, while 0 allows
      // none and is stored as the marker.
      op.maxLongTermFrameIdx = v == 0 ? kNoLongTermFrameIdx : v - 1;
    }
    // Operation 0 has already left the loop, so this counts operations 1 to 3.
    if (op.operation <= 3) ++seen123;
    // The post-increments let the first 4, 5 or 6 through and refuse a repeat of the same one.
    if ((op.operation == 4 && seen4++) || (op.operation == 5 && seen5++) || (op.operation == 6 && seen6++))
      return kParseRefused;
  }
  // Operation 5 drops all references, so it may not be combined with 1 to 3, which act on single
  // pictures. Testing after the loop makes the order in the list irrelevant.
  if (seen5 && seen123) return kParseRefused;
  return kParseOk;
}

// The extension fields of a type 20 slice that follow slice_group_change_cycle.
int ReadScalableTail(BitReader& r, const Sps& sps, SliceHeader& sh) {
  // Most values here are read just to move the reader past them; baseModeFlagPresent is the one
  // that is kept.
  if (!sh.interLayerPredPresent) return kParseOk;
  std::uint32_t v = 0;
  std::int32_t s = 0;
  if (!ReadUe(r, v)) return kParseRefused;  // ref_layer_dq_id
  if (sps.interLayerDeblockingFilterControlPresent) {
    if (!ReadUe(r, v) || !ReadSe(r, s) || !ReadSe(r, s)) return kParseRefused;
  }
  ReadBits(r, 1);  // constrained_intra_resampling_flag
  const bool skip = ReadFlag(r);  // slice_skip_flag
  // A skipped slice ends its header here, so baseModeFlagPresent stays 0.
  if (skip) {
    if (!ReadUe(r, v)) return kParseRefused;  // num_mbs_in_slice_minus1
    return r.overrun ? kParseRefused : kParseOk;
  }
  sh.baseModeFlagPresent = U8(r, 1);  // adaptive_base_mode_flag
  bool defaultBaseMode = false;
  // Each default flag is coded only when its adaptive flag is 0. A default base mode of 1 also
  // removes both motion prediction flags, which the short-circuit on the next line relies on.
  if (!sh.baseModeFlagPresent) defaultBaseMode = ReadFlag(r);
  if (!defaultBaseMode && !ReadFlag(r)) ReadBits(r, 1);  // adaptive / default motion prediction
  if (!ReadFlag(r)) ReadBits(r, 1);                      // adaptive / default residual prediction
  return r.overrun ? kParseRefused : kParseOk;
}

}  // namespace

int ParseSliceHeader(BitReader& r, const NalHeader& nal, const Sps& sps, const Pps& pps, SliceHeader& sh) {
  sh = SliceHeader{};
  if (nal.nalUnitType == 20) {
    // Looks at the three extension bytes without consuming them, since ReadSliceStart skips them
    // itself. Bit 15 of the 24 is the top bit of the second byte.
    const std::uint32_t ext = ShowBits32(r) >> 8;
    sh.interLayerPredPresent = static_cast<std::uint8_t>(((ext >> 15) & 1) == 0);
  }
  if (ReadSliceStart(r, nal, &sps, &pps, Stage::kAll, sh) != kParseOk) return kParseRefused;
  const std::uint32_t picSize = sps.PicSizeInMbs();
  if (sh.firstMbInSlice >= picSize) return kParseRefused;
  const std::uint32_t type = sh.sliceType;
  const bool isI = type == 2 || type == 7;
  // P slices are refused in an IDR picture, and in a stream whose SPS allows no reference frames,
  // as they would have nothing to predict from.
  const bool isP = (type == 0 || type == 5) && !nal.idr && sps.numRefFrames > 0;
  if (!isI && !isP) return kParseRefused;
  // The caller picked `pps` beforehand; a different id here means that the fields above were read
  // under the wrong set.
  if (sh.picParameterSetId != pps.picParameterSetId) return kParseRefused;
  if (nal.idr) {
    if (sh.frameNum != 0 || sh.idrPicId > 65535) return kParseRefused;
    if (sps.picOrderCntType == 0) {
      // An IDR picture starts the order count from zero, so an lsb above half the range would
      // stand for a negative count.
      if (sh.picOrderCntLsb > sps.maxPicOrderCntLsb / 2) return kParseRefused;
      // The smaller of the top and bottom counts must be 0 in an IDR picture. An lsb of 2 with a
      // delta of -2 gives bottom 0 and passes; with a delta of 0 the smaller is 2 and is refused.
      // The 64-bit sum cannot overflow.
      const std::int64_t bottom = static_cast<std::int64_t>(sh.picOrderCntLsb) + sh.deltaPicOrderCntBottom;
      if ((bottom < sh.picOrderCntLsb ? bottom : sh.picOrderCntLsb) != 0) return kParseRefused;
    } else if (sps.picOrderCntType == 1 && !sps.deltaPicOrderAlwaysZero) {
      const std::int64_t d0 = sh.deltaPicOrderCnt[0];
      // The same rule for type 1: the top count is the first delta, and the bottom adds the SPS
      // offset and the second delta to it.
      const std::int64_t bottom = d0 + sps.offsetForTopToBottomField + sh.deltaPicOrderCnt[1];
      if ((bottom < d0 ? bottom : d0) != 0) return kParseRefused;
    }
  }
  if (pps.redundantPicCntPresent && sh.redundantPicCnt > 127) return kParseRefused;
  sh.numRefIdxActive = pps.numRefIdxL0Active;
  if (isP) {
    sh.numRefIdxActiveOverride = U8(r, 1);
    if (sh.numRefIdxActiveOverride) {
      std::uint32_t v = 0;
      if (!ReadUe(r, v) || v >= 16) return kParseRefused;
      sh.numRefIdxActive = v + 1;
    } else if (sh.numRefIdxActive > 16) {
      return kParseRefused;
    }
    if (ReadReordering(r, sps, sh) != kParseOk) return kParseRefused;
  }
  // Marking syntax exists only in reference pictures; for others sh.marking stays cleared.
  if (nal.nalRefIdc != 0 && ReadMarking(r, nal, sps, sh) != kParseOk) return kParseRefused;
  if (!ReadSe(r, sh.sliceQpDelta)) return kParseRefused;
  // One unsigned comparison covers both ends of 0 to 51: an initial QP of 26 with a delta of -30
  // gives -4, which becomes a huge unsigned number and is refused.
  if (static_cast<std::uint32_t>(pps.picInitQp + static_cast<std::int64_t>(sh.sliceQpDelta)) >= 52)
    return kParseRefused;
  if (pps.deblockingFilterControlPresent) {
    if (!ReadUe(r, sh.disableDeblockingFilterIdc) || sh.disableDeblockingFilterIdc > 2) return kParseRefused;
    // With the filter off (1) no offsets are coded and both stay 0.
    if (sh.disableDeblockingFilterIdc != 1) {
      std::int32_t a = 0, b = 0;
      if (!ReadSe(r, a) || a < -6 || a > 6 || !ReadSe(r, b) || b < -6 || b > 6) return kParseRefused;
      sh.sliceAlphaC0Offset = 2 * a;
      sh.sliceBetaOffset = 2 * b;
    }
  }
  if (pps.numSliceGroups > 1 && pps.sliceGroupMapType >= 3 && pps.sliceGroupMapType <= 5) {
    // A rate of 0 is taken as 1 to keep the division below defined.
    const std::uint32_t rate = pps.sliceGroupChangeRate == 0 ? 1 : pps.sliceGroupChangeRate;
    const std::uint32_t cycles = (picSize + rate - 1) / rate;  // frames: map units are macroblocks
    // The field's width depends on the picture size. For 99 macroblocks and a rate of 10 there are
    // 10 cycles, so CeilLog2(11) gives 4 bits, and the codes 11 to 15 are refused.
    sh.sliceGroupChangeCycle = ReadBits(r, CeilLog2(cycles + 1));
    if (r.overrun || sh.sliceGroupChangeCycle > cycles) return kParseRefused;
  }
  if (nal.nalUnitType == 20 && ReadScalableTail(r, sps, sh) != kParseOk) return kParseRefused;
  // Catches an overrun in any earlier fixed-length read that was not tested on the spot.
  return r.overrun ? kParseRefused : kParseOk;
}

namespace {

// Reads the start of a slice header up to `stop` on a copy of the reader.
int PeekStart(const BitReader& r, const NalHeader& nal, const Sps* sps, const Pps* pps, Stage stop, SliceHeader& sh,
              BitReader* after = nullptr) {
  BitReader copy = r;
  if (ReadSliceStart(copy, nal, sps, pps, stop, sh) != kParseOk) return kParseRefused;
  // Hands out the advanced copy, so that a caller can go on reading after redundant_pic_cnt.
  if (after != nullptr) *after = copy;
  return kParseOk;
}

}  // namespace

int PeekPpsId(const BitReader& r, const NalHeader& nal, std::uint32_t& ppsId) {
  SliceHeader sh;
  // Null parameter sets are fine here because reading stops before either is used.
  if (PeekStart(r, nal, nullptr, nullptr, Stage::kPpsId, sh) != kParseOk) return kParseRefused;
  ppsId = sh.picParameterSetId;
  return kParseOk;
}

int PeekFrameNum(const BitReader& r, const NalHeader& nal, const Sps& sps, std::uint32_t& frameNum) {
  SliceHeader sh;
  if (PeekStart(r, nal, &sps, nullptr, Stage::kFrameNum, sh) != kParseOk) return kParseRefused;
  frameNum = sh.frameNum;
  return kParseOk;
}

int PeekIdrPicId(const BitReader& r, const NalHeader& nal, const Sps& sps, std::uint32_t& idrPicId) {
  SliceHeader sh;
  if (PeekStart(r, nal, &sps, nullptr, Stage::kIdrPicId, sh) != kParseOk) return kParseRefused;
  // Stays 0 when the NAL unit is not IDR, as the field is then absent.
  idrPicId = sh.idrPicId;
  return kParseOk;
}

int PeekPicOrderCntLsb(const BitReader& r, const NalHeader& nal, const Sps& sps, const Pps& pps, std::uint32_t& lsb,
                       std::int32_t& deltaBottom) {
  SliceHeader sh;
  if (PeekStart(r, nal, &sps, &pps, Stage::kOrderCount, sh) != kParseOk) return kParseRefused;
  // Both results are 0 unless picOrderCntType is 0.
  lsb = sh.picOrderCntLsb;
  deltaBottom = sh.deltaPicOrderCntBottom;
  return kParseOk;
}

int PeekDeltaPicOrderCnt(const BitReader& r, const NalHeader& nal, const Sps& sps, const Pps& pps,
                         std::int32_t (&delta)[2]) {
  SliceHeader sh;
  if (PeekStart(r, nal, &sps, &pps, Stage::kOrderCount, sh) != kParseOk) return kParseRefused;
  // Deltas that are not coded come back as 0, so they compare equal from slice to slice.
  delta[0] = sh.deltaPicOrderCnt[0];
  delta[1] = sh.deltaPicOrderCnt[1];
  return kParseOk;
}

// Call this only for an IDR slice of a reference picture; elsewhere the bit read has another
// meaning.
int PeekNoOutputOfPriorPics(const BitReader& r, const NalHeader& nal, const Sps& sps, const Pps& pps,
                            std::uint8_t& flag) {
  SliceHeader sh;
  BitReader after;
  if (PeekStart(r, nal, &sps, &pps, Stage::kAll, sh, &after) != kParseOk) return kParseRefused;
  // In an IDR picture (I slices only) the marking syntax follows at once.
  const std::uint32_t v = ReadBits(after, 1);
  if (after.overrun) return kParseRefused;
  flag = static_cast<std::uint8_t>(v);
  return kParseOk;
}

int CheckAccessUnitBoundary(AccessUnitState& st, const NalHeader& nal, const BitReader& r, const ParameterSets& sets,
                            bool& newAccessUnit) {
  newAccessUnit = false;
  const int t = nal.nalUnitType;
  // These types begin a new access unit by themselves. The state is left alone, so the next slice
  // is still compared with the last slice before them.
  if ((t >= 6 && t <= 11) || (t >= 13 && t <= 18)) {
    newAccessUnit = true;
    return kParseOk;
  }
  // Types other than slices and those above never start an access unit.
  if (t != 1 && t != 5 && t != 20) return kParseOk;
  if (st.firstCall) {
    newAccessUnit = true;
    st.firstCall = false;
  }
  std::uint32_t ppsId = 0;
  if (PeekPpsId(r, nal, ppsId) != kParseOk) return kParseRefused;
  const Pps* pps = ppsId < 256 ? sets.pps[ppsId] : nullptr;
  if (pps == nullptr) return kParseParamSetError;
  const Sps* sps = sets.sps[pps->seqParameterSetId];
  if (sps == nullptr) return kParseParamSetError;
  // With an active SPS, only a type 5 slice may name another one.
  if (sets.active != nullptr && t != 5 && sets.active->seqParameterSetId != sps->seqParameterSetId)
    return kParseParamSetError;
  // A change of nal_ref_idc counts only when one side is 0: going from 2 to 3 stays in the same
  // access unit, going from 2 to 0 does not.
  if ((nal.nalRefIdc != st.prevNalRefIdc) && (nal.nalRefIdc == 0 || st.prevNalRefIdc == 0)) newAccessUnit = true;
  if ((t == 5) != (st.prevNalType == 5)) newAccessUnit = true;
  std::uint32_t frameNum = 0;
  if (PeekFrameNum(r, nal, *sps, frameNum) != kParseOk) return kParseRefused;
  if (frameNum != st.frameNum) newAccessUnit = true;
  // The tests do not stop at the first difference: every field must be stored, or the next slice
  // would be compared with stale values.
  st.frameNum = frameNum;
  if (nal.idr) {
    std::uint32_t idrPicId = 0;
    if (PeekIdrPicId(r, nal, *sps, idrPicId) != kParseOk) return kParseRefused;
    // Tells two successive IDR pictures apart, which both have frame_num 0. After a non-IDR slice
    // the type test above has already decided.
    if (idrPicId != st.idrPicId && st.prevNalType == 5) newAccessUnit = true;
    st.idrPicId = idrPicId;
  }
  if (sps->picOrderCntType == 0) {
    std::uint32_t lsb = 0;
    std::int32_t bottom = 0;
    if (PeekPicOrderCntLsb(r, nal, *sps, *pps, lsb, bottom) != kParseOk) return kParseRefused;
    if (lsb != st.picOrderCntLsb || (pps->picOrderPresent && bottom != st.deltaPicOrderCntBottom)) newAccessUnit = true;
    st.picOrderCntLsb = lsb;
    st.deltaPicOrderCntBottom = bottom;
  } else if (sps->picOrderCntType == 1 && !sps->deltaPicOrderAlwaysZero) {
    std::int32_t delta[2] = {0, 0};
    if (PeekDeltaPicOrderCnt(r, nal, *sps, *pps, delta) != kParseOk) return kParseRefused;
    if (delta[0] != st.deltaPicOrderCnt[0] || (pps->picOrderPresent && delta[1] != st.deltaPicOrderCnt[1]))
      newAccessUnit = true;
    st.deltaPicOrderCnt[0] = delta[0];
    st.deltaPicOrderCnt[1] = delta[1];
  }
  // Updated last, because the tests above need the previous slice's type and nal_ref_idc.
  st.prevNalType = nal.nalUnitType;
  st.prevNalRefIdc = nal.nalRefIdc;
  st.prevIdr = nal.idr;
  return kParseOk;
}

}  // namespace vexa::h264
