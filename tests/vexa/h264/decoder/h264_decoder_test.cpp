// The engine's H.264 decoder: payload records taken apart (single units,
// STAP-A, FU-A spread over records) decode to the pictures of the raw
// Annex B stream; sequence-header restarts, cropping, the answer codes and
// malformed records.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/vexa/h264/decoder/decode_driver.h"
#include "tests/vexa/h264/decoder/rtp_records.h"
#include "tests/vexa/h264/tools/openh264_harness.h"
#include "tests/vexa/h264/tools/oracles.h"
#include "tests/vexa/h264/tools/tool_run.h"
#include "vexa/h264/decoder/h264_decoder.h"
#include "vexa/h264/encoder/h264_encoder.h"

namespace vexa_test {
namespace {

using voip::DecodeInfo;
using voip::EncodedImage;
using voip::H264Decoder;
using voip::RawVideoFrame;

// A moving gradient with a bright square.
Picture WrapperScene(int w, int h, int n) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The square is 40 by 40 and moves 3 right and 1 down per picture: at n = 0 it covers
      // columns 20 to 59, at n = 5 columns 35 to 74. With the gradient drifting too, neighbouring
      // pictures differ, so one taken for the other fails a comparison.
      const bool square = x >= 20 + 3 * n && x < 60 + 3 * n && y >= 16 + n && y < 56 + n;
      p.Y()[y * w + x] = static_cast<std::uint8_t>(square ? 230 : (x * 2 + y + n * 4) & 0xFF);
    }
  }
  // One index runs over both quarter-size planes. U stays within 100 to 139 and shifts with n; V
  // steps down from 140 to 111, one every 7 samples, and is the same for any n.
  for (int i = 0; i < (w / 2) * (h / 2); ++i) {
    p.U()[i] = static_cast<std::uint8_t>(100 + (i + n) % 40);
    p.V()[i] = static_cast<std::uint8_t>(140 - (i / 7) % 30);
  }
  return p;
}

// Frames of our encoder (Annex B each); key frames where `keys` says so.
std::vector<Bytes> WrapperEncode(int w, int h, int count, const std::vector<int>& keys = {0}) {
  voip::H264Encoder encoder;
  voip::VideoCodec settings;
  settings.codecType = voip::kVideoCodecH264;
  settings.width = static_cast<std::uint16_t>(w);
  settings.height = static_cast<std::uint16_t>(h);
  EXPECT_EQ(encoder.Init(settings, 600, 15), 0);
  EXPECT_EQ(encoder.SetRates(600, 15), 0);
  encoder.SetSpeed(-12);  // the fastest level: these tests look at the decoder
  std::vector<Bytes> frames;
  // Twice the luma size plus 4096 bytes: 54784 at 176 x 144, where the raw picture takes 38016.
  Bytes out(static_cast<std::size_t>(w) * h * 2 + 4096);
  for (int n = 0; n < count; ++n) {
    const Picture source = WrapperScene(w, h, n);
    RawVideoFrame frame;
    EXPECT_EQ(voip::ReserveFrameBuffer(&frame, static_cast<std::uint32_t>(source.data.size())), 0);
    std::memcpy(frame.buffer, source.data.data(), source.data.size());
    frame.length = static_cast<std::uint32_t>(source.data.size());
    frame.width = static_cast<std::uint32_t>(w);
    frame.height = static_cast<std::uint32_t>(h);
    // 6000 ticks are a fifteenth of a second on the 90 kHz RTP video clock.
    frame.timeStamp = static_cast<std::uint32_t>(n * 6000);
    EncodedImage image;
    image.buffer = out.data();
    image.size = static_cast<std::uint32_t>(out.size());
    // The reference flag and the frame type passed below must agree, so both come from this one
    // test.
    const bool key = std::find(keys.begin(), keys.end(), n) != keys.end();
    EXPECT_EQ(encoder.Encode(key ? voip::kRefForceKeyFrame : 0u, frame, static_cast<std::uint16_t>(n), nullptr,
                             key ? voip::kKeyFrame : voip::kDeltaFrame, image, nullptr),
              0);
    // Copied out at the length the encoder reported, because the next pass writes over `out`.
    frames.emplace_back(out.begin(), out.begin() + image.length);
  }
  return frames;
}

// The pictures the decoder instance gives for the raw stream, frame by frame.
std::vector<Picture> WrapperReference(const std::vector<Bytes>& frames) {
  // One decoder takes the frames in order, since a P frame predicts from pictures decoded before
  // it. Index n of the result stands for frame n as long as each frame gives one picture, which
  // EveryPacketisingGivesTheStreamsPictures asserts through the sizes.
  TestDecoder decoder;
  DecodeRun run;
  for (const Bytes& f : frames) decoder.Run(f, run);
  return run.frames;
}

// What one Decode call gave back. `picture` is set by the decoder and not freed here; the tests
// read it before they call Decode on the same decoder again.
struct WrapperOut {
  int result = 0;
  DecodeInfo info;
  RawVideoFrame* picture = nullptr;
};

// Wraps length-prefixed records as one complete image. The image wants a non-const buffer, hence
// the cast on `records`. `completeFrame` has to be true, or Decode answers -12 before looking for
// a picture.
WrapperOut DecodeRecords(H264Decoder& decoder, const Bytes& records, std::uint32_t timeStamp = 90) {
  EncodedImage image;
  image.buffer = const_cast<std::uint8_t*>(records.data());
  image.length = static_cast<std::uint32_t>(records.size());
  image.size = image.length;
  image.timeStamp = timeStamp;
  image.completeFrame = true;
  WrapperOut d;
  d.result = decoder.Decode(image, &d.picture, &d.info, false, nullptr);
  return d;
}

// The null test comes first so that a missing picture reads as a mismatch, and the length test
// comes before memcmp so that the comparison stays inside both buffers.
bool SameWrapperPicture(const RawVideoFrame* frame, const Picture& p) {
  return frame != nullptr && frame->width == static_cast<std::uint32_t>(p.width) &&
         frame->height == static_cast<std::uint32_t>(p.height) && frame->length == p.data.size() &&
         std::memcmp(frame->buffer, p.data.data(), p.data.size()) == 0;
}

// Encoding and the reference decode are done once and shared by the tests, which must leave them
// unchanged. `decoder_` belongs to the single test, as gtest builds a new fixture object for each,
// so remembered headers and restart counts start afresh.
class H264DecoderWrapper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Six QCIF frames with key frames at 0 and 4. Frames 1 to 3 and 5 therefore need earlier
    // pictures, while 4 can start a decoder of its own.
    frames_ = new std::vector<Bytes>(WrapperEncode(176, 144, 6, {0, 4}));
    reference_ = new std::vector<Picture>(WrapperReference(*frames_));
  }
  static void TearDownTestSuite() {
    delete frames_;
    delete reference_;
  }
  void SetUp() override { ASSERT_EQ(decoder_.InitDecode(nullptr, 1), 0); }

  static std::vector<Bytes>* frames_;
  static std::vector<Picture>* reference_;
  H264Decoder decoder_;
};
std::vector<Bytes>* H264DecoderWrapper::frames_ = nullptr;
std::vector<Picture>* H264DecoderWrapper::reference_ = nullptr;

TEST_F(H264DecoderWrapper, EveryPacketisingGivesTheStreamsPictures) {
  // The loop below indexes both vectors with n, which holds only if each frame gave exactly one
  // picture.
  ASSERT_EQ(reference_->size(), frames_->size());
  for (Packetising mode : {Packetising::kSingle, Packetising::kStapA, Packetising::kFuA300, Packetising::kFuA1200}) {
    // A new decoder for each mode, so that pictures or fragments left by one packetising cannot
    // help the next.
    H264Decoder decoder;
    ASSERT_EQ(decoder.InitDecode(nullptr, 1), 0);
    for (std::size_t n = 0; n < frames_->size(); ++n) {
      const WrapperOut d = DecodeRecords(decoder, Packetise((*frames_)[n], mode), static_cast<std::uint32_t>(1000 + n));
      ASSERT_EQ(d.result, 0) << static_cast<int>(mode) << " frame " << n;
      EXPECT_EQ(d.info.done, 1);
      EXPECT_EQ(d.info.streamError, 0);
      EXPECT_TRUE(SameWrapperPicture(d.picture, (*reference_)[n])) << static_cast<int>(mode) << " frame " << n;
      EXPECT_EQ(d.picture->timeStamp, 1000 + n);
      // The output buffer must start on a 128-byte boundary.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.picture->buffer) % 128, 0u);
    }
  }
}

TEST_F(H264DecoderWrapper, FragmentsJoinAcrossRecords) {
  // The FU-A packetising at 300 bytes spreads the IDR slice over records.
  const Bytes records = Packetise((*frames_)[0], Packetising::kFuA300);
  int fragments = 0;
  // A record is a two-byte big-endian length and then that many bytes. The bytes 00 04 7C 05 11 22
  // put the next record 6 bytes on. `pos + 2` must lie inside the data because the first payload
  // byte is read there.
  for (std::size_t pos = 0; pos + 2 < records.size(); pos += 2 + (records[pos] << 8 | records[pos + 1])) {
    // The low five bits of the first payload byte are the type, and 28 is FU-A: 0x7C & 0x1F = 28.
    fragments += (records[pos + 2] & 0x1F) == 28;
  }
  // One unit cut into more than two fragments has a middle one, with neither start nor end bit, so
  // that joining path is taken as well.
  EXPECT_GT(fragments, 2);
  EXPECT_EQ(DecodeRecords(decoder_, records).result, 0);
}

TEST_F(H264DecoderWrapper, AnswerCodes) {
  // An image without records is still worked through: no picture comes out, hence -1, yet `done`
  // is set and a record is handed back.
  const WrapperOut empty = DecodeRecords(decoder_, {});
  EXPECT_EQ(empty.result, -1);
  EXPECT_EQ(empty.info.done, 1);
  EXPECT_NE(empty.picture, nullptr);  // the record, with no picture in it
  EXPECT_EQ(empty.picture->length, 0u);

  EncodedImage incomplete;
  incomplete.completeFrame = false;
  RawVideoFrame* picture = nullptr;
  DecodeInfo info;
  EXPECT_EQ(decoder_.Decode(incomplete, &picture, &info, false, nullptr), -12);
  EncodedImage noBuffer;
  noBuffer.completeFrame = true;
  // A length with no buffer behind it is refused with -4.
  noBuffer.length = 5;
  EXPECT_EQ(decoder_.Decode(noBuffer, &picture, &info, false, nullptr), -4);
  // The refused calls leave the picture pointer null and `done` at 0, unlike the empty image
  // above.
  EXPECT_EQ(picture, nullptr);
  EXPECT_EQ(info.done, 0);

  // Before InitDecode both Reset and Decode answer -7. Release takes the decoder back to that
  // state, which the last Reset shows.
  H264Decoder fresh;
  EXPECT_EQ(fresh.Reset(), -7);
  EXPECT_EQ(DecodeRecords(fresh, Packetise((*frames_)[0], Packetising::kSingle)).result, -7);
  EXPECT_EQ(fresh.InitDecode(nullptr, 1), 0);
  EXPECT_EQ(fresh.Reset(), 0);
  EXPECT_EQ(fresh.Release(), 0);
  EXPECT_EQ(fresh.Reset(), -7);
}

TEST_F(H264DecoderWrapper, StapWithBothParameterSetsAndTheSliceIsThreeUnits) {
  const std::vector<Bytes> units = SplitAnnexB((*frames_)[0]);
  // The key frame holds SPS, PPS and one slice in that order; other tests rely on it when they
  // pick units[0] to units[2].
  ASSERT_EQ(units.size(), 3u);
  Bytes records;
  AppendRecord(records, StapA(units));
  const WrapperOut d = DecodeRecords(decoder_, records);
  EXPECT_EQ(d.result, 0);
  EXPECT_TRUE(SameWrapperPicture(d.picture, (*reference_)[0]));
  // The SPS was remembered: the same one again restarts nothing.
  Bytes again;
  AppendRecord(again, units[0]);
  // An SPS alone completes no picture, so -1 is the normal answer here; the restart count is what
  // this step is about.
  EXPECT_EQ(DecodeRecords(decoder_, again).result, -1);
  EXPECT_EQ(decoder_.Restarts(), 0u);
}

TEST_F(H264DecoderWrapper, ChangedSequenceHeadersRestartTheInstance) {
  const std::vector<Bytes> units = SplitAnnexB((*frames_)[0]);
  ASSERT_EQ(DecodeRecords(decoder_, Packetise((*frames_)[0], Packetising::kSingle)).result, 0);
  Bytes sameSps;
  AppendRecord(sameSps, units[0]);
  DecodeRecords(decoder_, sameSps);
  ASSERT_EQ(decoder_.Restarts(), 0u);
  // Frame 1 is a P frame: that it decodes shows the repeated SPS left the reference picture in
  // place.
  ASSERT_EQ(DecodeRecords(decoder_, Packetise((*frames_)[1], Packetising::kSingle)).result, 0);

  Bytes changed = units[0];
  // Byte 0 is the NAL header, 1 the profile, 2 the constraint flags. Flipping the lowest bit of
  // byte 3 changes the content but not the length, so the comparison has to look at the bytes.
  changed[3] ^= 1;  // level_idc
  Bytes otherSps;
  AppendRecord(otherSps, changed);
  DecodeRecords(decoder_, otherSps);
  EXPECT_EQ(decoder_.Restarts(), 1u);
  // A P frame on the fresh instance gives nothing; the next IDR (with the
  // first SPS, a change again) decodes.
  EXPECT_EQ(DecodeRecords(decoder_, Packetise((*frames_)[2], Packetising::kSingle)).result, -1);
  EXPECT_EQ(DecodeRecords(decoder_, Packetise((*frames_)[3], Packetising::kSingle)).result, -1);
  const WrapperOut idr = DecodeRecords(decoder_, Packetise((*frames_)[4], Packetising::kSingle));
  EXPECT_EQ(idr.result, 0);
  EXPECT_EQ(decoder_.Restarts(), 2u);
  // An IDR picture predicts from nothing earlier, so after the restart it still equals the
  // reference taken from the undisturbed stream.
  EXPECT_TRUE(SameWrapperPicture(idr.picture, (*reference_)[4]));
}

TEST_F(H264DecoderWrapper, LongSpsIsNeitherRememberedNorCompared) {
  ASSERT_EQ(DecodeRecords(decoder_, Packetise((*frames_)[0], Packetising::kSingle)).result, 0);
  // 0x67 marks the unit as an SPS; the filler after it is no usable parameter set. The two
  // versions differ at byte 50, so a comparison of long units would count a restart.
  Bytes longSps(100, 0x5A);
  longSps[0] = 0x67;
  Bytes records;
  AppendRecord(records, longSps);
  DecodeRecords(decoder_, records);
  longSps[50] = 0x11;
  records.clear();
  AppendRecord(records, longSps);
  DecodeRecords(decoder_, records);
  EXPECT_EQ(decoder_.Restarts(), 0u);
  // The remembered SPS is still the stream's own: its return restarts nothing.
  EXPECT_EQ(DecodeRecords(decoder_, Packetise((*frames_)[4], Packetising::kSingle)).result, 0);
  EXPECT_EQ(decoder_.Restarts(), 0u);
}

TEST_F(H264DecoderWrapper, FragmentWithoutItsEndGivesNoUnit) {
  const std::vector<Bytes> units = SplitAnnexB((*frames_)[0]);
  Bytes records;
  // The parameter sets travel whole in a STAP-A, so the missing end of the slice is the one thing
  // that can keep the picture back.
  AppendRecord(records, StapA({units[0], units[1]}));
  std::vector<Bytes> fragments = FuA(units[2], 300);
  ASSERT_GT(fragments.size(), 2u);
  // The last fragment carries the end bit. At least a start and a middle fragment remain after it
  // is dropped.
  fragments.pop_back();
  for (const Bytes& f : fragments) AppendRecord(records, f);
  const WrapperOut d = DecodeRecords(decoder_, records);
  EXPECT_EQ(d.result, -1);
  EXPECT_EQ(d.info.streamError, 0);
  // Nothing of the slice was fed: the whole frame then decodes as the stream's.
  const WrapperOut whole = DecodeRecords(decoder_, Packetise((*frames_)[0], Packetising::kFuA300));
  EXPECT_EQ(whole.result, 0);
  EXPECT_TRUE(SameWrapperPicture(whole.picture, (*reference_)[0]));
}

TEST_F(H264DecoderWrapper, TwoPicturesInOneImageGiveTheSecond) {
  Bytes records = Packetise((*frames_)[0], Packetising::kStapA);
  const Bytes second = Packetise((*frames_)[1], Packetising::kFuA300);
  records.insert(records.end(), second.begin(), second.end());
  const WrapperOut d = DecodeRecords(decoder_, records, 777);
  // Both pictures were decoded although one is returned: the second is a P frame and could not
  // match its reference without the first.
  EXPECT_EQ(d.result, 0);
  EXPECT_TRUE(SameWrapperPicture(d.picture, (*reference_)[1]));
  EXPECT_EQ(d.picture->timeStamp, 777u);
}

TEST_F(H264DecoderWrapper, MalformedRecords) {
  ASSERT_EQ(DecodeRecords(decoder_, Packetise((*frames_)[0], Packetising::kSingle)).result, 0);
  struct Case {
    const char* name;
    Bytes records;
  };
  // The first two bytes of a case are the record length. 0x7C opens an FU-A and 0x78 a STAP-A. In
  // the STAP case the inner size says 9 while two bytes are left; in the middle-fragment case the
  // FU header 0x05 has neither start nor end bit.
  const Case cases[] = {
      {"one-byte FU-A", {0x00, 0x01, 0x7C}},
      {"FU-A start with no body", {0x00, 0x02, 0x7C, 0x85}},
      {"record past the end", {0x00, 0x10, 0x65, 0x88, 0x80}},
      {"a lone length byte", {0x00}},
      {"truncated STAP size", {0x00, 0x02, 0x78, 0x00}},
      {"STAP unit past its record", {0x00, 0x05, 0x78, 0x00, 0x09, 0x67, 0x42}},
      {"middle fragment alone", {0x00, 0x04, 0x7C, 0x05, 0x11, 0x22}},
      {"zero-length record", {0x00, 0x00}},
  };
  // The cases run on one decoder in a row, so whatever a broken start fragment leaves behind must
  // not let a later case yield a unit.
  for (const Case& c : cases) {
    const WrapperOut d = DecodeRecords(decoder_, c.records);
    EXPECT_EQ(d.result, -1) << c.name;
    EXPECT_EQ(d.info.done, 1) << c.name;
  }
  // The stream goes on undisturbed.
  const WrapperOut next = DecodeRecords(decoder_, Packetise((*frames_)[1], Packetising::kFuA1200));
  EXPECT_EQ(next.result, 0);
  EXPECT_TRUE(SameWrapperPicture(next.picture, (*reference_)[1]));
}

TEST_F(H264DecoderWrapper, FailedRestartDropsEveryUnitUntilReset) {
  ASSERT_EQ(DecodeRecords(decoder_, Packetise((*frames_)[0], Packetising::kSingle)).result, 0);
  Bytes changed = SplitAnnexB((*frames_)[0])[0];
  changed[3] ^= 1;
  Bytes records;
  AppendRecord(records, changed);
  const Bytes p = Packetise((*frames_)[1], Packetising::kSingle);
  records.insert(records.end(), p.begin(), p.end());
  // Both restarts (to the changed SPS and back) fail; then the same SPS
  // again asks for none, and without an instance nothing is decoded.
  decoder_.FailCreations(2);
  EXPECT_EQ(DecodeRecords(decoder_, records).result, -1);
  EXPECT_FALSE(decoder_.HasInstance());
  // The first pass brings back the stream's own SPS, a change from the remembered one, and uses up
  // the second failure. The second pass repeats that SPS, so no creation is tried, although it
  // would now succeed.
  for (int n = 0; n < 2; ++n) {
    EXPECT_EQ(DecodeRecords(decoder_, Packetise((*frames_)[4], Packetising::kSingle)).result, -1);
  }
  EXPECT_FALSE(decoder_.HasInstance());
  ASSERT_EQ(decoder_.Reset(), 0);
  EXPECT_EQ(DecodeRecords(decoder_, Packetise((*frames_)[4], Packetising::kSingle)).result, 0);
}

TEST(H264DecoderCropping, FullHdIsCutTo1080Rows) {
  // 1080 is not a multiple of 16: the coded picture has 68 macroblock rows, 1088 lines, and 8 of
  // them must be cropped away. The reference was cropped by the test driver, so the comparison
  // also covers where the cut is made.
  const std::vector<Bytes> frames = WrapperEncode(1920, 1080, 1);
  const std::vector<Picture> reference = WrapperReference(frames);
  ASSERT_EQ(reference.size(), 1u);
  H264Decoder decoder;
  ASSERT_EQ(decoder.InitDecode(nullptr, 1), 0);
  const WrapperOut d = DecodeRecords(decoder, Packetise(frames[0], Packetising::kFuA1200));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.picture->width, 1920u);
  EXPECT_EQ(d.picture->height, 1080u);
  EXPECT_TRUE(SameWrapperPicture(d.picture, reference[0]));
}

// Streams of x264 (one and five references, four slices), of libopenh264
// and of our encoder at QCIF and CIF, sent as FU-A at 300 bytes: every
// picture equals ffmpeg's decode of the raw stream.
TEST(H264DecoderOracle, PicturesEqualFfmpegs) {
  VEXA_REQUIRE_PROGRAM("ffmpeg");
  VEXA_REQUIRE_PROGRAM("x264");
  TempDir dir;
  for (const auto& [w, h] : {std::pair{176, 144}, std::pair{352, 288}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    Video video;
    std::string error;
    ASSERT_TRUE(MakeLavfiVideo(LavfiSource::kTestsrc2, w, h, 8, dir.path(), video, error)) << error;
    std::vector<std::pair<std::string, Bytes>> streams;
    for (const auto& extra : {std::vector<std::string>{"--ref", "1"},
                              std::vector<std::string>{"--ref", "5", "--slices", "4"}}) {
      // The baseline profile keeps x264 off CABAC, B slices and weighted prediction, which the
      // header parsers refuse.
      std::vector<std::string> args = {"x264", "--quiet", "--profile", "baseline", "--threads", "1", "--qp", "28"};
      args.insert(args.end(), extra.begin(), extra.end());
      const auto out = dir / ("x264.264");
      args.insert(args.end(), {"-o", out.string(), (dir / "in.y4m").string()});
      const ToolResult r = RunTool(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      std::ifstream in(out, std::ios::binary);
      streams.emplace_back("x264 " + extra[1] + " " + size, Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    Bytes openh264;
    ASSERT_TRUE(OpenH264Encode(video, 300000, openh264, error)) << error;
    streams.emplace_back("openh264 " + size, openh264);
    Bytes ours;
    // The frames are joined into one stream, since ffmpeg reads a file and StreamImages does its
    // own splitting.
    for (const Bytes& f : WrapperEncode(w, h, 8, {0})) ours.insert(ours.end(), f.begin(), f.end());
    streams.emplace_back("ours " + size, ours);

    for (const auto& [name, stream] : streams) {
      ASSERT_TRUE(WriteFile(dir / "s.264", stream));
      const Decoded want = FfmpegFrameMd5(dir / "s.264");
      ASSERT_TRUE(want.ok) << name << ": " << want.error;
      H264Decoder decoder;
      ASSERT_EQ(decoder.InitDecode(nullptr, 1), 0);
      std::vector<std::string> got;
      for (const Bytes& image : StreamImages(stream, 300)) {
        const WrapperOut d = DecodeRecords(decoder, image);
        // Images without a picture are passed over here, but a lost picture still fails the test:
        // the whole MD5 lists are compared, so both count and order must agree.
        if (d.result != 0) continue;
        Picture p(static_cast<int>(d.picture->width), static_cast<int>(d.picture->height));
        std::memcpy(p.data.data(), d.picture->buffer, p.data.size());
        got.push_back(PictureMd5(p));
      }
      EXPECT_EQ(got, want.md5) << name;
    }
  }
}

}  // namespace
}  // namespace vexa_test
