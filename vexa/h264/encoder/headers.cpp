/*
 * Writes the SPS, PPS and slice header bit by bit into the staging area and picks the level the
 * SPS announces. The parameter sets are closed as NAL units at once, while WriteSliceHeader leaves
 * its RBSP open for the macroblock data. The headers depend on each other: the width of frame_num,
 * the absence of picture order fields and the base of the slice QP are fixed by the parameter
 * sets. SetGeometry must have run first, because the SPS takes its sizes from the state.
 */
#include "vexa/h264/encoder/headers.h"

namespace vexa::h264 {

// Must stay in ascending order, since ChooseLevel takes the first row that fits.
const LevelLimits kLevelTable[kLevelCount] = {
    {10, 1485, 99, 396, 64},          {11, 3000, 396, 900, 192},
    {12, 6000, 396, 2376, 384},       {13, 11880, 396, 2376, 768},
    {20, 11880, 396, 2376, 2000},     {21, 19800, 792, 4752, 4000},
    {22, 20250, 1620, 8100, 4000},    {30, 40500, 1620, 8100, 10000},
    {31, 108000, 3600, 18000, 14000}, {32, 216000, 5120, 20480, 20000},
    {40, 245760, 8192, 32768, 20000}, {41, 245760, 8192, 32768, 50000},
    {42, 522240, 8704, 34816, 50000}, {50, 589824, 22080, 110400, 135000},
    {51, 983040, 36864, 184320, 240000}, {52, 2073600, 36864, 184320, 240000},
};

// Finds the lowest level whose frame size, macroblock rate, bit rate and reference memory all
// suffice. For 1280 x 720 at 30 with three references, 3600 macroblocks, 108000 per second and
// 10800 stored give level 31, provided the rate is at most 14000 kbit/s. If nothing fits, the last
// row is returned.
int ChooseLevel(std::int32_t mbCount, std::int32_t frameRate, std::int32_t bitrate32, std::int32_t refFrames) {
  const std::uint64_t mbs = mbCount < 0 ? 0 : static_cast<std::uint64_t>(mbCount);
  const std::uint64_t rate = frameRate <= 0 ? 30 : static_cast<std::uint64_t>(frameRate);
  const std::uint64_t bits = bitrate32 < 0 ? 0 : 32 * static_cast<std::uint64_t>(bitrate32);
  const std::uint64_t refs = refFrames < 1 ? 1 : static_cast<std::uint64_t>(refFrames);
  for (const LevelLimits& l : kLevelTable) {
    if (mbs <= l.maxFs && mbs * rate <= l.maxMbps && bits <= 1000ull * l.maxBr && refs * mbs <= l.maxDpbMbs)
      return l.levelIdc;
  }
  return kLevelTable[kLevelCount - 1].levelIdc;
}

void WriteSps(EncoderState& s, int profileIdc) {
  const EncoderConfig& c = s.config;
  StartRbsp(s);
  BitWriter& w = s.bits;
  PutBits(w, 8, 0x67);
  PutBits(w, 8, static_cast<std::uint32_t>(profileIdc));
  PutBits(w, 8, 0);  // constraint_set0..5 and the reserved bits
  PutBits(w, 8, static_cast<std::uint32_t>(ChooseLevel(s.mbCount, c.frameRate, c.bitrate32, c.longTermRefs + 1)));
  PutUe(w, 0);  // seq_parameter_set_id
  // Zero makes frame_num 4 bits wide, which the slice header must match.
  PutUe(w, 0);  // log2_max_frame_num_minus4
  // Type 2 ties output order to decoding order, so slice headers carry no order count.
  PutUe(w, 2);  // pic_order_cnt_type
  // One short-term picture besides the long-term slots.
  PutUe(w, static_cast<std::uint32_t>(c.longTermRefs + 1));  // max_num_ref_frames
  PutBits(w, 1, 0);                                           // gaps_in_frame_num_value_allowed_flag
  PutUe(w, static_cast<std::uint32_t>(s.mbWidth - 1));
  PutUe(w, static_cast<std::uint32_t>(s.mbHeight - 1));
  // frame_mbs_only_flag, direct_8x8_inference_flag, frame_cropping_flag.
  PutBits(w, 3, 6u | (c.cropping ? 1u : 0u));
  if (c.cropping) {
    PutUe(w, 0);
    // Crop offsets count pairs of luma samples in 4:2:0, and only the right and bottom edges are
    // cut: 1088 coded rows for 1080 give 4.
    PutUe(w, static_cast<std::uint32_t>((s.codedWidth - c.width) / 2));
    PutUe(w, 0);
    PutUe(w, static_cast<std::uint32_t>((s.codedHeight - c.height) / 2));
  }
  PutBits(w, 1, 0);  // vui_parameters_present_flag
  FinishNal(s);
}

void WritePps(EncoderState& s, int ppsId) {
  StartRbsp(s);
  BitWriter& w = s.bits;
  PutBits(w, 8, 0x68);
  PutUe(w, static_cast<std::uint32_t>(ppsId));
  PutUe(w, 0);       // seq_parameter_set_id
  PutBits(w, 1, 0);  // entropy_coding_mode_flag: CAVLC
  PutBits(w, 1, 0);  // bottom_field_pic_order_in_frame_present_flag
  PutUe(w, 0);       // num_slice_groups_minus1
  PutUe(w, 0);       // num_ref_idx_l0_default_active_minus1
  PutUe(w, 0);       // num_ref_idx_l1_default_active_minus1
  PutBits(w, 1, 0);  // weighted_pred_flag
  PutBits(w, 2, 0);  // weighted_bipred_idc
  // The slice header subtracts the same picInitQp, so both must use one value: with 30 here and a
  // lastQp of 33, the PPS carries 4 and the slice 3.
  PutSe(w, s.picInitQp - 26);
  // pic_init_qs_minus26 se(0), chroma_qp_index_offset se(0),
  // deblocking_filter_control_present_flag 1, constrained_intra_pred_flag 0,
  // redundant_pic_cnt_present_flag 0.
  PutBits(w, 5, 0x1C);
  FinishNal(s);
}

void WriteSliceHeader(EncoderState& s, int /*frameMode*/, int ref, int update, int ppsId) {
  const bool idr = ref < 0;
  StartRbsp(s);
  BitWriter& w = s.bits;
  const std::uint32_t nalRefIdc = update >= 0 ? 3 : 0;
  // A kept IDR picture gives 0x65, a kept P picture 0x61 and a P picture that is not kept 0x01.
  PutBits(w, 8, (nalRefIdc << 5) | (idr ? 5u : 1u));
  PutUe(w, static_cast<std::uint32_t>(s.firstMb));
  PutUe(w, idr ? 2 : 0);  // slice_type: I or P
  PutUe(w, static_cast<std::uint32_t>(ppsId));
  PutBits(w, 4, static_cast<std::uint32_t>(s.frameNum) & 15);
  if (idr) PutUe(w, static_cast<std::uint32_t>(s.idrPicId));
  if (!idr) {
    PutBits(w, 1, 0);  // num_ref_idx_active_override_flag
    PutBits(w, 1, ref > 0 ? 1 : 0);  // ref_pic_list_modification_flag_l0
    if (ref > 0) {
      PutUe(w, 2);  // modification_of_pic_nums_idc: a long-term picture
      // Slots count from 1 in the state but from 0 in the stream.
      PutUe(w, static_cast<std::uint32_t>(ref - 1));
      PutUe(w, 3);
    }
  }
  if (nalRefIdc != 0) {
    if (idr) {
      PutBits(w, 1, 0);  // no_output_of_prior_pics_flag
      // When set, the IDR picture itself becomes long-term picture 0, which is slot 1.
      PutBits(w, 1, s.config.longTermRefs > 0 ? 1 : 0);  // long_term_reference_flag
    } else {
      PutBits(w, 1, update > 0 ? 1 : 0);  // adaptive_ref_pic_marking_mode_flag
      if (update > 0) {
        const std::uint32_t f = static_cast<std::uint32_t>(update - 1);
        // The marking commands run in order: references are released before the current picture
        // takes the slot, so the number held stays within max_num_ref_frames.
        if (s.shortTermPresent) {
          PutUe(w, 1);  // the previous short-term picture is no longer used
          PutUe(w, 0);
        }
        if (update <= 8 && s.longTermUsed[update - 1]) {
          PutUe(w, 2);  // free the slot's old picture
          PutUe(w, f);
        } else {
          // An IDR leaves at most index 0 allowed, so the limit is raised before a slot not yet
          // used is filled.
          PutUe(w, 4);  // max_long_term_frame_idx_plus1
          PutUe(w, static_cast<std::uint32_t>(s.config.longTermRefs));
        }
        PutUe(w, 6);  // the current picture goes to the slot
        PutUe(w, f);
        PutUe(w, 0);
      }
    }
  }
  // The decoder starts the slice at lastQp, from which the macroblock QP differences then count.
  PutSe(w, s.rate.lastQp - s.picInitQp);  // slice_qp_delta
  PutUe(w, 0);  // disable_deblocking_filter_idc
  PutSe(w, 0);  // slice_alpha_c0_offset_div2
  PutSe(w, 0);  // slice_beta_offset_div2
}

}  // namespace vexa::h264
