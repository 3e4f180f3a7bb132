/*
 * Checks the H.264 parameter sets, slice headers and level choice of the encoder. One test
 * compares the first frame's bytes with sets worked out by hand, another runs ChooseLevel over a
 * table of picture sizes, rates and reference counts. The parameterised test codes an IDR and then
 * a P frame of the same flat picture, joins both outputs into one stream and compares the fields
 * ffmpeg's trace reports with the expected ones. It then decodes the stream with ffmpeg and
 * libopenh264, so headers that trace well but cannot be decoded fail too.
 */
#include "vexa/h264/encoder/headers.h"

#include <gtest/gtest.h>

#include "tests/support/hex_bytes.h"
#include "tests/vexa/h264/encoder/test_encoder.h"
#include "tests/vexa/h264/tools/openh264_harness.h"
#include "tests/vexa/h264/tools/oracles.h"
#include "tests/vexa/h264/tools/tool_run.h"

namespace vexa_test {
namespace {

using velkin_test::Hex;

Picture Grey(int width, int height) {
  Picture p(width, height);
  std::fill(p.data.begin(), p.data.end(), 100);
  return p;
}

// Positions of the start codes 00 00 00 01 in `bytes`.
std::vector<std::size_t> StartCodes(const std::vector<std::uint8_t>& bytes) {
  // The bound is written as i + 4 <= size because size() - 4 would wrap around for inputs shorter
  // than four bytes; such inputs give an empty list.
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1) at.push_back(i);
  }
  return at;
}

TEST(HeaderTest, FirstFrameIsSpsPpsAndIdrEachBehindItsStartCode) {
  TestEncoder encoder(176, 144);
  ASSERT_TRUE(encoder.CodePicture(Grey(176, 144), true, 26));
  const std::vector<std::uint8_t> out = encoder.Output();
  const std::vector<std::size_t> at = StartCodes(out);
  // The byte checks below index at[0] to at[2], so the count has to stop the test when it is
  // wrong.
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[0], 0u);
  // A NAL header byte is nal_ref_idc << 5 | nal_unit_type. With nal_ref_idc 3 that is 0x60 plus 7
  // for the SPS, 8 for the PPS and 5 for the IDR slice.
  EXPECT_EQ(out[at[0] + 4], 0x67);
  EXPECT_EQ(out[at[1] + 4], 0x68);
  EXPECT_EQ(out[at[2] + 4], 0x65);
  // The parameter sets written out by hand: Baseline, level 1.1 (99
  // macroblocks at 30 frames per second), 11 x 9 macroblocks, one reference
  // frame, no cropping, no VUI; PPS with pic_init_qp 30.
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<long>(at[1])),
            Hex("00 00 00 01 67 42 00 0B DA 0B 13 90"));
  // 68, ue(0) ue(0) 0 0 ue(0) ue(0) ue(0) 0 00, se(4) = 0001000, 11100, stop bit, zero padding.
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + static_cast<long>(at[1]), out.begin() + static_cast<long>(at[2])),
            Hex("00 00 00 01 68 CE 04 72"));
}

// One row of the level table: the stream's properties and the level_idc expected for them, which
// is ten times the level number, so 31 means level 3.1.
struct LevelCase {
  int width, height, frameRate, kbits, longTermRefs;
  int levelIdc;
};

TEST(HeaderTest, LevelIsTheLowestWhoseLimitsAllHold) {
  const LevelCase cases[] = {
      {176, 144, 15, 64, 0, 10},     // 1485 macroblocks/s, 64 kbit/s
      {176, 144, 30, 64, 0, 11},     // 2970 macroblocks/s
      {176, 144, 30, 384, 2, 12},    // 384 kbit/s
      {176, 144, 30, 2000, 2, 20},
      {352, 288, 30, 384, 2, 13},    // 11880 macroblocks/s
      {352, 288, 30, 1000, 2, 20},
      {640, 480, 30, 1000, 2, 30},   // 36000 macroblocks/s: not 2.2
      {640, 480, 15, 1000, 2, 22},
      {640, 480, 30, 12000, 2, 31},  // 12 Mbit/s
      {1280, 720, 30, 2000, 2, 31},
      {1280, 720, 60, 2000, 2, 32},  // 216000 macroblocks/s
      {1280, 720, 30, 2000, 5, 40},  // six 3600-macroblock frames exceed 3.2's buffer
      {1920, 1080, 30, 4000, 2, 40},
      {4096, 2304, 60, 4000, 2, 52},
      {8192, 4320, 30, 4000, 2, 52},  // beyond every level: the highest
  };
  for (const LevelCase& c : cases) {
    // Partly covered macroblocks count as whole ones: 1920 x 1080 gives 120 x 68 = 8160, since
    // 1080 / 16 is 67.5.
    const int mbs = ((c.width + 15) / 16) * ((c.height + 15) / 16);
    // The bit rate is passed in units of 32 bit/s, so 64 kbit/s becomes 2000. The reference count
    // is the long-term slots plus one more frame, which is how five slots become the six frames of
    // the 4.0 case.
    EXPECT_EQ(vexa::h264::ChooseLevel(mbs, c.frameRate, c.kbits * 1000 / 32, c.longTermRefs + 1), c.levelIdc)
        << c.width << "x" << c.height << " at " << c.frameRate << " fps, " << c.kbits << " kbit/s";
  }
  // At 30 frames per second 99 macroblocks make 2970 a second, too many for level 1's 1485. A zero
  // rate taken literally would fit level 1 and give 10.
  EXPECT_EQ(vexa::h264::ChooseLevel(99, 0, 0, 1), 11) << "no frame rate counts as 30";
}

struct HeaderCase {
  int width, height, longTermRefs;
  int levelIdc;
};

class HeaderTraceTest : public ::testing::TestWithParam<HeaderCase> {};

// Our parameter sets and slice headers, field by field, as ffmpeg's header
// trace reads them; the streams decode in ffmpeg and libopenh264.
TEST_P(HeaderTraceTest, FieldsAsTraced) {
  VEXA_REQUIRE_PROGRAM("ffmpeg");
  const HeaderCase& c = GetParam();
  TestEncoder encoder(c.width, c.height, c.longTermRefs);
  // Has to be set before the first picture is coded, because the level written into the SPS
  // depends on it. At 1 Mbit/s even 176 x 144 needs level 2, as level 1.3 stops at 768 kbit/s.
  encoder.state().config.bitrate32 = 1000000 / 32;
  std::vector<std::uint8_t> stream;
  ASSERT_TRUE(encoder.CodePicture(Grey(c.width, c.height), true, 24));
  // Taken before the next frame starts: each Output() is one frame's bytes, and the second is
  // appended below to form the whole stream.
  stream = encoder.Output();
  // With long-term slots: the IDR went to slot 1; the next frame predicts
  // from slot 1 and is stored into slot 2.
  const bool longTerm = c.longTermRefs > 0;
  // Slots count from 1 and 0 stands for none, while this array counts from 0, so entry 0 belongs
  // to slot 1. The same shift shows in the traced fields, where slot 1 is long-term picture 0 and
  // slot 2 is index 1.
  if (longTerm) encoder.state().longTermUsed[0] = 1;
  encoder.StartFrame(false, 27, longTerm ? 1 : 0, longTerm ? 2 : 0);
  // Macroblocks are coded in raster order, row by row, between StartFrame and FinishFrame.
  for (int y = 0; y < encoder.state().mbHeight; ++y)
    for (int x = 0; x < encoder.state().mbWidth; ++x) encoder.CodeMacroblock(Grey(c.width, c.height), x, y, false);
  ASSERT_TRUE(encoder.FinishFrame());
  const std::vector<std::uint8_t> second = encoder.Output();
  stream.insert(stream.end(), second.begin(), second.end());

  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "h.264", stream));
  std::vector<TraceUnit> units;
  std::string error;
  ASSERT_TRUE(TraceHeaders(dir / "h.264", units, error)) << error;
  // These pointers refer to elements of `units`, so the vector must not grow or be changed while
  // they are in use.
  const TraceUnit* sps = nullptr;
  const TraceUnit* pps = nullptr;
  std::vector<const TraceUnit*> slices;
  for (const TraceUnit& u : units) {
    if (u.name == "Sequence Parameter Set") sps = &u;
    if (u.name == "Picture Parameter Set") pps = &u;
    if (u.name == "Slice Header") slices.push_back(&u);
  }
  ASSERT_NE(sps, nullptr);
  ASSERT_NE(pps, nullptr);
  ASSERT_EQ(slices.size(), 2u);

  // The expected size is worked out here from the case rather than read from the encoder, so a
  // rounding mistake there would show. 168 x 120 becomes 11 x 8 macroblocks and needs cropping.
  const int mbWidth = (c.width + 15) / 16, mbHeight = (c.height + 15) / 16;
  const bool crop = c.width % 16 != 0 || c.height % 16 != 0;
  const std::vector<std::pair<std::string, std::int64_t>> spsFields = {
      {"nal_ref_idc", 3}, {"nal_unit_type", 7}, {"profile_idc", 66}, {"constraint_set0_flag", 0},
      {"constraint_set1_flag", 0}, {"constraint_set2_flag", 0}, {"constraint_set3_flag", 0},
      {"constraint_set4_flag", 0}, {"constraint_set5_flag", 0}, {"reserved_zero_2bits", 0},
      {"level_idc", c.levelIdc}, {"seq_parameter_set_id", 0}, {"log2_max_frame_num_minus4", 0},
      {"pic_order_cnt_type", 2}, {"max_num_ref_frames", c.longTermRefs + 1},
      {"gaps_in_frame_num_allowed_flag", 0}, {"pic_width_in_mbs_minus1", mbWidth - 1},
      {"pic_height_in_map_units_minus1", mbHeight - 1}, {"frame_mbs_only_flag", 1},
      {"direct_8x8_inference_flag", 1}, {"frame_cropping_flag", crop ? 1 : 0},
      {"vui_parameters_present_flag", 0}};
  for (const auto& [field, value] : spsFields) EXPECT_EQ(sps->Get(field), value) << "SPS " << field;
  if (crop) {
    EXPECT_EQ(sps->Get("frame_crop_left_offset"), 0);
    // Crop offsets count in steps of two luma samples for 4:2:0 frames: 16 * 11 - 168 = 8 surplus
    // columns give an offset of 4. The surplus lies wholly at the right and bottom, so left and
    // top stay 0.
    EXPECT_EQ(sps->Get("frame_crop_right_offset"), (16 * mbWidth - c.width) / 2);
    EXPECT_EQ(sps->Get("frame_crop_top_offset"), 0);
    EXPECT_EQ(sps->Get("frame_crop_bottom_offset"), (16 * mbHeight - c.height) / 2);
  } else {
    // The offsets are present in the syntax only when frame_cropping_flag is 1.
    EXPECT_FALSE(sps->Has("frame_crop_right_offset"));
  }

  const std::vector<std::pair<std::string, std::int64_t>> ppsFields = {
      {"nal_unit_type", 8}, {"pic_parameter_set_id", 0}, {"seq_parameter_set_id", 0},
      {"entropy_coding_mode_flag", 0}, {"bottom_field_pic_order_in_frame_present_flag", 0},
      {"num_slice_groups_minus1", 0}, {"num_ref_idx_l0_default_active_minus1", 0},
      {"num_ref_idx_l1_default_active_minus1", 0}, {"weighted_pred_flag", 0}, {"weighted_bipred_idc", 0},
      {"pic_init_qp_minus26", 4}, {"pic_init_qs_minus26", 0}, {"chroma_qp_index_offset", 0},
      {"deblocking_filter_control_present_flag", 1}, {"constrained_intra_pred_flag", 0},
      {"redundant_pic_cnt_present_flag", 0}};
  for (const auto& [field, value] : ppsFields) EXPECT_EQ(pps->Get(field), value) << "PPS " << field;

  // slice_qp_delta is relative to the PPS's initial QP of 26 + 4 = 30, so the IDR's QP 24 gives
  // -6. long_term_reference_flag is set when the IDR itself is to be kept as a long-term
  // reference.
  const std::vector<std::pair<std::string, std::int64_t>> idrFields = {
      {"nal_ref_idc", 3}, {"nal_unit_type", 5}, {"first_mb_in_slice", 0}, {"slice_type", 2},
      {"pic_parameter_set_id", 0}, {"frame_num", 0}, {"idr_pic_id", 0}, {"no_output_of_prior_pics_flag", 0},
      {"long_term_reference_flag", longTerm ? 1 : 0}, {"slice_qp_delta", -6},
      {"disable_deblocking_filter_idc", 0}, {"slice_alpha_c0_offset_div2", 0}, {"slice_beta_offset_div2", 0}};
  for (const auto& [field, value] : idrFields) EXPECT_EQ(slices[0]->Get(field), value) << "IDR " << field;

  // QP 27 against the initial 30 gives -3. List modification and adaptive marking appear only with
  // long-term slots; otherwise the default list and sliding-window marking serve.
  std::vector<std::pair<std::string, std::int64_t>> pFields = {
      {"nal_ref_idc", 3}, {"nal_unit_type", 1}, {"slice_type", 0}, {"frame_num", 1},
      {"num_ref_idx_active_override_flag", 0}, {"ref_pic_list_modification_flag_l0", longTerm ? 1 : 0},
      {"adaptive_ref_pic_marking_mode_flag", longTerm ? 1 : 0}, {"slice_qp_delta", -3}};
  for (const auto& [field, value] : pFields) EXPECT_EQ(slices[1]->Get(field), value) << "P " << field;
  if (longTerm) {
    // The second argument picks the occurrence of a repeated field. Modification 2 puts long-term
    // picture 0 at the front of the list and 3 ends the loop. Marking operation 4 sets the number
    // of long-term indices, 6 stores the current frame under index 1, and 0 ends the list.
    EXPECT_EQ(slices[1]->Get("modification_of_pic_nums_idc", 0), 2);
    EXPECT_EQ(slices[1]->Get("long_term_pic_num", 0), 0);
    EXPECT_EQ(slices[1]->Get("modification_of_pic_nums_idc", 1), 3);
    EXPECT_EQ(slices[1]->Get("memory_management_control_operation", 0), 4);
    EXPECT_EQ(slices[1]->Get("max_long_term_frame_idx_plus1", 0), c.longTermRefs);
    EXPECT_EQ(slices[1]->Get("memory_management_control_operation", 1), 6);
    EXPECT_EQ(slices[1]->Get("long_term_frame_idx", 0), 1);
    EXPECT_EQ(slices[1]->Get("memory_management_control_operation", 2), 0);
  }

  // One checksum per decoded frame, so a size of 2 shows that the P frame came out as well as the
  // IDR.
  const Decoded decoded = FfmpegFrameMd5(dir / "h.264");
  EXPECT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.md5.size(), 2u);
  std::vector<Picture> frames;
  EXPECT_TRUE(OpenH264Decode(stream, frames, error)) << error;
  EXPECT_EQ(frames.size(), 2u);
}

// Each size runs without long-term slots and with two. Only 168 x 120 is no multiple of 16, so it
// alone takes the cropping branch.
INSTANTIATE_TEST_SUITE_P(Sizes, HeaderTraceTest,
                         ::testing::Values(HeaderCase{176, 144, 0, 20}, HeaderCase{176, 144, 2, 20},
                                           HeaderCase{640, 480, 0, 30}, HeaderCase{640, 480, 2, 30},
                                           HeaderCase{168, 120, 0, 20}, HeaderCase{168, 120, 2, 20}));

}  // namespace
}  // namespace vexa_test
