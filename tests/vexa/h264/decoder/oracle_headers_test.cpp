// Parameter sets and slice headers of streams from other encoders (and
// from ours), read by the decoder and compared field by field with
// ffmpeg's header trace of the same stream.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "tests/vexa/h264/encoder/test_encoder.h"
#include "tests/vexa/h264/tools/openh264_harness.h"
#include "tests/vexa/h264/tools/oracles.h"
#include "tests/vexa/h264/tools/tool_run.h"
#include "vexa/h264/decoder/bit_reader.h"
#include "vexa/h264/decoder/parameter_sets.h"
#include "vexa/h264/decoder/slice_header.h"

namespace vexa_test {
namespace oracle_header_cases {

using namespace vexa::h264;

// Our reading of one unit as (trace name, value) pairs in syntax order.
struct ReadUnit {
  std::string name;  // the trace's title
  // A list and not a map, because a name can occur several times in one unit, as with repeated
  // memory management commands. The comparison relies on the order among equal names.
  std::vector<std::pair<std::string, std::int64_t>> fields;
  // 64 bits hold signed offsets as well as the full range of unsigned 32-bit fields such as
  // time_scale.
  void Add(const std::string& field, std::int64_t value) { fields.emplace_back(field, value); }
};

// Each group is added only if its presence flag is set. A field that is not in the stream is not
// in the trace either, and adding it would fail the comparison as "not traced".
void AddVui(ReadUnit& u, const Vui& v) {
  u.Add("aspect_ratio_info_present_flag", v.aspectRatioInfoPresent);
  if (v.aspectRatioInfoPresent) {
    u.Add("aspect_ratio_idc", v.aspectRatioIdc);
    // 255 is Extended_SAR, the one value that is followed by an explicit width and height.
    if (v.aspectRatioIdc == 255) u.Add("sar_width", v.sarWidth), u.Add("sar_height", v.sarHeight);
  }
  u.Add("overscan_info_present_flag", v.overscanInfoPresent);
  if (v.overscanInfoPresent) u.Add("overscan_appropriate_flag", v.overscanAppropriate);
  u.Add("video_signal_type_present_flag", v.videoSignalTypePresent);
  if (v.videoSignalTypePresent) {
    u.Add("video_format", v.videoFormat);
    u.Add("video_full_range_flag", v.videoFullRange);
    u.Add("colour_description_present_flag", v.colourDescriptionPresent);
    if (v.colourDescriptionPresent) {
      u.Add("colour_primaries", v.colourPrimaries);
      u.Add("transfer_characteristics", v.transferCharacteristics);
      u.Add("matrix_coefficients", v.matrixCoefficients);
    }
  }
  u.Add("chroma_loc_info_present_flag", v.chromaLocInfoPresent);
  u.Add("timing_info_present_flag", v.timingInfoPresent);
  if (v.timingInfoPresent) {
    u.Add("num_units_in_tick", v.numUnitsInTick);
    u.Add("time_scale", v.timeScale);
    u.Add("fixed_frame_rate_flag", v.fixedFrameRate);
  }
  // Only the presence flags of the HRD parameters are listed, not their contents. Trace fields
  // that are not listed here go unnoticed, since the comparison looks up our names in the trace
  // and not the other way round.
  u.Add("nal_hrd_parameters_present_flag", v.nalHrdPresent);
  u.Add("vcl_hrd_parameters_present_flag", v.vclHrdPresent);
  u.Add("pic_struct_present_flag", v.picStructPresent);
  u.Add("bitstream_restriction_flag", v.bitstreamRestriction);
  if (v.bitstreamRestriction) {
    u.Add("motion_vectors_over_pic_boundaries_flag", v.motionVectorsOverPicBoundaries);
    u.Add("max_bytes_per_pic_denom", v.maxBytesPerPicDenom);
    u.Add("max_bits_per_mb_denom", v.maxBitsPerMbDenom);
    u.Add("log2_max_mv_length_horizontal", v.log2MaxMvLengthHorizontal);
    u.Add("log2_max_mv_length_vertical", v.log2MaxMvLengthVertical);
    u.Add("max_num_reorder_frames", v.numReorderFrames);
    u.Add("max_dec_frame_buffering", v.maxDecFrameBuffering);
  }
}

ReadUnit SpsFields(const Sps& s) {
  ReadUnit u{"Sequence Parameter Set", {}};
  u.Add("profile_idc", s.profileIdc);
  u.Add("level_idc", s.levelIdc);
  u.Add("seq_parameter_set_id", s.seqParameterSetId);
  // The parser stores the real value and the trace shows the coded one, so the "minus" in the name
  // is applied again here and in the similar fields below. A stored 4 gives 0.
  u.Add("log2_max_frame_num_minus4", s.log2MaxFrameNum - 4);
  u.Add("pic_order_cnt_type", s.picOrderCntType);
  if (s.picOrderCntType == 0) u.Add("log2_max_pic_order_cnt_lsb_minus4", s.log2MaxPicOrderCntLsb - 4);
  // Type 2 adds no further fields. For type 1 the length of the cycle is compared, but not the
  // offsets within it.
  if (s.picOrderCntType == 1) {
    u.Add("delta_pic_order_always_zero_flag", s.deltaPicOrderAlwaysZero);
    u.Add("offset_for_non_ref_pic", s.offsetForNonRefPic);
    u.Add("offset_for_top_to_bottom_field", s.offsetForTopToBottomField);
    u.Add("num_ref_frames_in_pic_order_cnt_cycle", s.numRefFramesInPicOrderCntCycle);
  }
  u.Add("max_num_ref_frames", s.numRefFrames);
  u.Add("gaps_in_frame_num_allowed_flag", s.gapsInFrameNumAllowed);
  // For the 176x144 test sequence the sizes are 11 and 9 macroblocks, so 10 and 8 are expected in
  // the trace.
  u.Add("pic_width_in_mbs_minus1", s.picWidthInMbs - 1);
  u.Add("pic_height_in_map_units_minus1", s.picHeightInMapUnits - 1);
  u.Add("direct_8x8_inference_flag", s.direct8x8Inference);
  u.Add("frame_cropping_flag", s.frameCropping);
  if (s.frameCropping) {
    // The offsets are compared without conversion, so the parser has to keep them in coded crop
    // units and not in luma samples. In 4:2:0 frames one unit is two samples, so the 8 rows
    // cropped from 1088 are coded as 4.
    u.Add("frame_crop_left_offset", s.cropLeft);
    u.Add("frame_crop_right_offset", s.cropRight);
    u.Add("frame_crop_top_offset", s.cropTop);
    u.Add("frame_crop_bottom_offset", s.cropBottom);
  }
  u.Add("vui_parameters_present_flag", s.vuiParametersPresent);
  if (s.vui) AddVui(u, *s.vui);
  return u;
}

ReadUnit PpsFields(const Pps& p) {
  ReadUnit u{"Picture Parameter Set", {}};
  u.Add("pic_parameter_set_id", p.picParameterSetId);
  u.Add("seq_parameter_set_id", p.seqParameterSetId);
  // The trace has a longer name for this flag than the struct member.
  u.Add("bottom_field_pic_order_in_frame_present_flag", p.picOrderPresent);
  u.Add("num_slice_groups_minus1", p.numSliceGroups - 1);
  u.Add("num_ref_idx_l0_default_active_minus1", p.numRefIdxL0Active - 1);
  // The coded value is relative to 26: a stored 26 gives 0, and a stored 23 gives -3.
  u.Add("pic_init_qp_minus26", p.picInitQp - 26);
  u.Add("pic_init_qs_minus26", p.picInitQs - 26);
  u.Add("chroma_qp_index_offset", p.chromaQpIndexOffset);
  u.Add("deblocking_filter_control_present_flag", p.deblockingFilterControlPresent);
  u.Add("constrained_intra_pred_flag", p.constrainedIntraPred);
  u.Add("redundant_pic_cnt_present_flag", p.redundantPicCntPresent);
  return u;
}

// What a slice header contains depends on the NAL header and on both parameter sets, so they must
// be the same ones the slice was parsed with. The order of the conditions follows the syntax.
ReadUnit SliceFields(const NalHeader& h, const Sps& sps, const Pps& pps, const SliceHeader& s) {
  ReadUnit u{"Slice Header", {}};
  u.Add("nal_ref_idc", h.nalRefIdc);
  u.Add("nal_unit_type", h.nalUnitType);
  u.Add("first_mb_in_slice", s.firstMbInSlice);
  u.Add("slice_type", s.sliceType);
  u.Add("pic_parameter_set_id", s.picParameterSetId);
  u.Add("frame_num", s.frameNum);
  if (h.idr) u.Add("idr_pic_id", s.idrPicId);
  if (sps.picOrderCntType == 0) {
    u.Add("pic_order_cnt_lsb", s.picOrderCntLsb);
    if (pps.picOrderPresent) u.Add("delta_pic_order_cnt_bottom", s.deltaPicOrderCntBottom);
  }
  if (pps.redundantPicCntPresent) u.Add("redundant_pic_cnt", s.redundantPicCnt);
  if (s.IsP()) {
    u.Add("num_ref_idx_active_override_flag", s.numRefIdxActiveOverride);
    // The count is in the header only with the override flag set; otherwise the PPS default
    // applies and there is nothing to compare.
    if (s.numRefIdxActiveOverride) u.Add("num_ref_idx_l0_active_minus1", s.numRefIdxActive - 1);
    u.Add("ref_pic_list_modification_flag_l0", s.reordering.flag);
    // The flag is tested in the loop condition, so `count` and the commands are looked at only if
    // the header has a list.
    for (std::uint32_t i = 0; s.reordering.flag && i < s.reordering.count; ++i) {
      const ReorderingCommand& c = s.reordering.commands[i];
      u.Add("modification_of_pic_nums_idc", c.modificationOfPicNumsIdc);
      // Values 0 and 1 subtract or add a picture number difference, which is stored one higher
      // than it is coded. Value 2 names a long-term picture instead, and 3, the end of the list,
      // has no operand.
      if (c.modificationOfPicNumsIdc < 2) u.Add("abs_diff_pic_num_minus1", c.absDiffPicNum - 1);
      if (c.modificationOfPicNumsIdc == 2) u.Add("long_term_pic_num", c.longTermPicNum);
    }
  }
  // Pictures with nal_ref_idc 0 are not used for reference, so their headers have no marking
  // syntax at all.
  if (h.nalRefIdc != 0) {
    if (h.idr) {
      u.Add("no_output_of_prior_pics_flag", s.marking.noOutputOfPriorPics);
      u.Add("long_term_reference_flag", s.marking.longTermReference);
    } else {
      u.Add("adaptive_ref_pic_marking_mode_flag", s.marking.adaptive);
      for (std::uint32_t i = 0; s.marking.adaptive && i < s.marking.count; ++i) {
        const MarkingOperation& op = s.marking.operations[i];
        u.Add("memory_management_control_operation", op.operation);
        // Operation 3 turns a short-term picture into a long-term one and has two operands: it
        // matches here and again at the frame index below, in syntax order. Operation 5 has none
        // and adds only its number.
        if (op.operation == 1 || op.operation == 3) u.Add("difference_of_pic_nums_minus1", op.differenceOfPicNums - 1);
        if (op.operation == 2) u.Add("long_term_pic_num", op.longTermPicNum);
        if (op.operation == 3 || op.operation == 6) u.Add("long_term_frame_idx", op.longTermFrameIdx);
        // The coded value is one more than the index, with 0 for "no long-term frames". The parser
        // keeps that case as kNoLongTermFrameIdx, so it is mapped back to 0, while index 0 gives 1
        // and index 1 gives 2.
        if (op.operation == 4)
          u.Add("max_long_term_frame_idx_plus1",
                op.maxLongTermFrameIdx == kNoLongTermFrameIdx ? 0 : op.maxLongTermFrameIdx + 1);
      }
    }
  }
  u.Add("slice_qp_delta", s.sliceQpDelta);
  if (pps.deblockingFilterControlPresent) {
    u.Add("disable_deblocking_filter_idc", s.disableDeblockingFilterIdc);
    if (s.disableDeblockingFilterIdc != 1) {
      // The stored offsets are twice the coded ones, so the division is exact for negative values
      // too: coded -3 is stored as -6 and gives -3 again.
      u.Add("slice_alpha_c0_offset_div2", s.sliceAlphaC0Offset / 2);
      u.Add("slice_beta_offset_div2", s.sliceBetaOffset / 2);
    }
  }
  return u;
}

// Reads every parameter set and slice header of an Annex B stream.
std::vector<ReadUnit> ReadStream(std::vector<std::uint8_t> stream) {
  std::vector<ReadUnit> units;
  // The arrays cover the id ranges of the standard, 0 to 31 for an SPS and 0 to 255 for a PPS. A
  // set that repeats an id replaces the earlier one for the slices that follow.
  Sps spsById[32];
  Pps ppsById[256];
  std::size_t at = 0;
  while (at < stream.size()) {
    BitReader r;
    std::size_t consumed = 0;
    // ExtractNal gets a pointer to writable bytes of this function's own copy of the stream, so
    // the caller's bytes stay as they were.
    const int extracted = ExtractNal(stream.data() + at, stream.size() - at, r, consumed);
    EXPECT_EQ(extracted, kParseOk) << "at byte " << at;
    // Without progress the loop would never end. The units read so far are still returned, and the
    // comparison of the counts judges them.
    if (extracted != kParseOk || consumed == 0) break;
    at += consumed;
    NalHeader h;
    EXPECT_EQ(ParseNalHeader(r, h), kParseOk);
    if (h.nalUnitType == 7) {
      Sps s;
      EXPECT_EQ(ParseSps(r, s), kParseOk);
      // The fields have to be listed before the set is moved into the table, because its contents
      // may be gone from `s` afterwards.
      units.push_back(SpsFields(s));
      spsById[s.seqParameterSetId] = std::move(s);
    } else if (h.nalUnitType == 8) {
      Pps p;
      EXPECT_EQ(ParsePps(r, p), kParseOk);
      units.push_back(PpsFields(p));
      ppsById[p.picParameterSetId] = std::move(p);
    } else if (h.nalUnitType == 1 || h.nalUnitType == 5) {
      std::uint32_t ppsId = 0;
      // The header can be parsed only with its parameter sets, but the id that selects them is
      // inside it. The id is therefore peeked first, and the reader must still stand at the start
      // of the header for ParseSliceHeader.
      EXPECT_EQ(PeekPpsId(r, h, ppsId), kParseOk);
      // The mask keeps the index within the 256 entries whatever value was read; 256 would become
      // 0.
      const Pps& pps = ppsById[ppsId & 255];
      const Sps& sps = spsById[pps.seqParameterSetId];
      SliceHeader sh;
      EXPECT_EQ(ParseSliceHeader(r, h, sps, pps, sh), kParseOk) << "slice " << units.size();
      units.push_back(SliceFields(h, sps, pps, sh));
    }
  }
  return units;
}

// Compares our reading with ffmpeg's trace, unit by unit and field by field.
void ExpectSameAsTrace(const std::filesystem::path& file, int minSlices) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(stream.empty());
  std::vector<TraceUnit> traced;
  std::string error;
  ASSERT_TRUE(TraceHeaders(file, traced, error)) << error;
  // These pointers refer to elements of `traced`, which must not change while they are in use.
  std::vector<const TraceUnit*> wanted;
  for (const TraceUnit& u : traced) {
    // The titles are the same strings that SpsFields, PpsFields and SliceFields set. Other units,
    // such as SEI, are left out because ReadStream skips them as well.
    if (u.name == "Sequence Parameter Set" || u.name == "Picture Parameter Set" || u.name == "Slice Header")
      wanted.push_back(&u);
  }
  const std::vector<ReadUnit> ours = ReadStream(stream);
  // The trace repeats the parameter sets it took as extradata first.
  ASSERT_GE(wanted.size(), ours.size());
  // At most one SPS and one PPS may come in addition. With 2 sets and 24 slices we read 26 units
  // and the trace may have 28; the first two are then erased so that both lists line up. The check
  // above must come first, since the unsigned difference would wrap if the trace were shorter.
  ASSERT_LE(wanted.size() - ours.size(), 2u);
  wanted.erase(wanted.begin(), wanted.begin() + static_cast<long>(wanted.size() - ours.size()));
  int slices = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(ours[i].name, wanted[i]->name) << "unit " << i;
    slices += ours[i].name == "Slice Header";
    // Counts how often each name has come up in this unit, so that the second
    // memory_management_control_operation is compared with the second one in the trace. It starts
    // afresh for each unit.
    std::map<std::string, int> seen;
    for (const auto& [name, value] : ours[i].fields) {
      const std::optional<std::int64_t> t = wanted[i]->Get(name, seen[name]++);
      // This has to be fatal, as the next line dereferences the optional.
      ASSERT_TRUE(t.has_value()) << ours[i].name << " " << i << ": " << name << " not traced";
      EXPECT_EQ(*t, value) << ours[i].name << " " << i << ": " << name;
    }
  }
  // Keeps the test from passing on a stream with hardly any slices, where both sides would agree
  // on very little.
  EXPECT_GE(slices, minSlices);
}

class OracleHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VEXA_REQUIRE_PROGRAM("ffmpeg");
    std::string error;
    ASSERT_TRUE(MakeLavfiY4m(LavfiSource::kTestsrc2, 176, 144, 6, dir_ / "in.y4m", error)) << error;
  }
  TempDir dir_;
};

TEST_F(OracleHeaderTest, X264WithOneAndFiveReferencesAndFourSlices) {
  VEXA_REQUIRE_PROGRAM("x264");
  for (const char* refs : {"1", "5"}) {
    const auto out = dir_ / (std::string("x264_") + refs + ".264");
    const ToolResult r = RunTool({"x264", "--quiet", "--profile", "baseline", "--ref", refs, "--slices", "4", "--qp",
                                  "28", "-o", out.string(), (dir_ / "in.y4m").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Six pictures of four slices each make at least 24 slice headers.
    ExpectSameAsTrace(out, 6 * 4);
  }
}

TEST_F(OracleHeaderTest, FfmpegLibx264) {
  const auto out = dir_ / "lavc.264";
  const ToolResult r = RunTool({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                (dir_ / "in.y4m").string(), "-c:v", "libx264", "-profile:v", "baseline", "-refs", "3",
                                "-x264-params", "slices=2", "-f", "h264", out.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Two slices per picture are requested through libx264's own parameters, so at least 12 headers
  // must be found.
  ExpectSameAsTrace(out, 6 * 2);
}

TEST_F(OracleHeaderTest, Libopenh264) {
  Video video;
  std::string error;
  ASSERT_TRUE(ReadY4m(dir_ / "in.y4m", video, error)) << error;
  std::vector<std::uint8_t> stream;
  ASSERT_TRUE(OpenH264Encode(video, 300000, stream, error)) << error;
  ASSERT_TRUE(WriteFile(dir_ / "openh264.264", stream));
  // The minimum is a single slice, so this test fixes no number of pictures or slices for the
  // encoder; all units found are still compared.
  ExpectSameAsTrace(dir_ / "openh264.264", 1);
}

TEST_F(OracleHeaderTest, OurEncoderWithLongTermReferences) {
  Picture grey(176, 144);
  std::fill(grey.data.begin(), grey.data.end(), 90);
  TestEncoder encoder(176, 144, 2);
  ASSERT_TRUE(encoder.CodePicture(grey, true, 26));
  // The first picture's bytes are copied before the second frame is started, because Output is
  // asked again after that one.
  std::vector<std::uint8_t> stream = encoder.Output();
  // The next frame predicts from long-term slot 1 and is kept in slot 2:
  // reordering and memory management commands in its header.
  encoder.state().longTermUsed[0] = 1;
  encoder.StartFrame(false, 28, 1, 2);
  // Here the frame is driven step by step: StartFrame, then all 11 x 9 = 99 macroblocks in raster
  // order, then FinishFrame, and only then Output.
  for (int y = 0; y < encoder.state().mbHeight; ++y)
    for (int x = 0; x < encoder.state().mbWidth; ++x) encoder.CodeMacroblock(grey, x, y, false);
  ASSERT_TRUE(encoder.FinishFrame());
  const std::vector<std::uint8_t> second = encoder.Output();
  stream.insert(stream.end(), second.begin(), second.end());
  ASSERT_TRUE(WriteFile(dir_ / "ours.264", stream));
  // Two pictures were coded, so there must be at least two slice headers.
  ExpectSameAsTrace(dir_ / "ours.264", 2);
}

}  // namespace oracle_header_cases
}  // namespace vexa_test
