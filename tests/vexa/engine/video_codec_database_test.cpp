// The video codec database (send codec, receive codecs, the holders), the
// long-term reference selection and encode step, and the decode step, with
// coders of the test's own; then the real H.264 coders recovering from
// losses through an acknowledged long-term picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "tests/vexa/h264/decoder/rtp_records.h"
#include "vexa/engine/video_codec_database.h"
#include "vexa/h264/decoder/h264_decoder.h"
#include "vexa/h264/encoder/h264_encoder.h"

namespace voip {
namespace {

// Links the test with coders it can't reach, as they are made inside the database or the holder.
// The fakes count their calls here and read from it the results they should return, so a test can
// change an answer between two calls.
struct CoderLog {
  int encoderInits = 0;
  int encoderReleases = 0;
  int decoderInits = 0;
  int decoderReleases = 0;
  int decodes = 0;
  // Shared by encoder and decoder: both Init and InitDecode return it.
  std::int32_t initResult = 0;
  std::int32_t setRatesResult = 0;
  std::int32_t encodeResult = 0;
  std::int32_t decodeResult = 0;
  std::uint8_t done = 1;
  std::uint32_t lastFlags = 0;
  std::uint16_t lastPictureId = 0;
  std::int32_t lastRequested = 0;
  std::int32_t outputType = kDeltaFrame;
};

// Encodes nothing: it logs the arguments, and fills in just the image fields the tests look at.
class FakeEncoder : public VideoEncoder {
 public:
  explicit FakeEncoder(CoderLog* log) : log_(log) {}
  std::int32_t Init(const VideoCodec&, std::uint32_t, std::uint32_t) override {
    ++log_->encoderInits;
    return log_->initResult;
  }
  std::int32_t Encode(std::uint32_t flags, RawVideoFrame& frame, std::uint16_t pictureId, const EncoderFeedback*,
                      std::int32_t requested, EncodedImage& image, void*) override {
    log_->lastFlags = flags;
    log_->lastPictureId = pictureId;
    log_->lastRequested = requested;
    // Returns after logging but before the image is touched, as a coder that fails would leave it.
    if (log_->encodeResult != 0) return log_->encodeResult;
    // Gives a key frame when forced and the log's type otherwise. With the default type it does
    // not produce kLongTermRefreshFrame itself, so where a test sees that type, the encode step
    // has set it.
    image.frameType = (flags & kRefForceKeyFrame) != 0 ? kKeyFrame : log_->outputType;
    image.timeStamp = frame.timeStamp;
    // A marker value that must turn up again in CodecSpecificInfo.
    image.flag = 0x5A;
    return 0;
  }
  std::int32_t Release() override {
    ++log_->encoderReleases;
    return 0;
  }
  std::int32_t SetRates(std::uint32_t bitrate, std::uint32_t fps) override {
    // Stored even when a failure is returned, so GetRates reports the last rates asked for.
    bitrate_ = bitrate;
    fps_ = fps;
    return log_->setRatesResult;
  }
  std::int32_t GetRates(std::uint32_t& bitrate, std::uint32_t& fps) override {
    bitrate = bitrate_;
    fps = fps_;
    return 0;
  }
  std::int32_t SetEncoderOption(std::int32_t) override { return 0; }

 private:
  CoderLog* log_;
  std::uint32_t bitrate_ = 0, fps_ = 0;
};

// Hands out its own small picture whatever the result is, which leaves it to the decode step to
// judge by the return value and the done flag whether the picture may be used.
class FakeDecoder : public VideoDecoder {
 public:
  explicit FakeDecoder(CoderLog* log) : log_(log) {}
  std::int32_t InitDecode(const VideoCodec*, std::int32_t) override {
    ++log_->decoderInits;
    return log_->initResult;
  }
  std::int32_t Decode(const EncodedImage& image, RawVideoFrame** picture, DecodeInfo* info, bool,
                      const void*) override {
    ++log_->decodes;
    *info = DecodeInfo{};
    info->done = log_->done;
    // A 2x2 I420 picture takes 4 luma bytes and one each for U and V.
    ReserveFrameBuffer(&own_, 6);
    own_.length = 6;
    own_.width = 2;
    own_.height = 2;
    own_.timeStamp = image.timeStamp;
    *picture = &own_;
    return log_->decodeResult;
  }
  std::int32_t Release() override {
    ++log_->decoderReleases;
    return 0;
  }
  std::int32_t Reset() override { return 0; }

 private:
  CoderLog* log_;
  RawVideoFrame own_;
};

VideoCodec Codec(std::int32_t type, std::uint8_t payloadType, const char* name = "X") {
  VideoCodec c;
  c.codecType = type;
  // snprintf cuts a long name to the size of the field and still terminates it.
  std::snprintf(c.plName, sizeof c.plName, "%s", name);
  c.plType = payloadType;
  c.width = 176;
  c.height = 144;
  return c;
}

// The log is declared before the database and so is destroyed after it; the fakes may still write
// their release counts while the database goes away. The factories make coders for types up to 1
// and give null for others.
class CodecDatabaseTest : public ::testing::Test {
 protected:
  CodecDatabaseTest()
      : db_([this](std::int32_t type) -> std::unique_ptr<VideoEncoder> {
              return type <= 1 ? std::make_unique<FakeEncoder>(&log_) : nullptr;
            },
            [this](std::int32_t type) -> std::unique_ptr<VideoDecoder> {
              return type <= 1 ? std::make_unique<FakeDecoder>(&log_) : nullptr;
            }) {}
  CoderLog log_;
  VideoCodecDatabase db_;
};

TEST_F(CodecDatabaseTest, SendCodecAndItsHolder) {
  EncoderHolder* first = db_.SetSendCodec(Codec(kVideoCodecH264, 122), 300, 15);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->keyIndex, 0);
  // Picture ids have 15 bits, so the starting value must be below 0x8000.
  EXPECT_LT(first->pictureId, 0x8000);
  // No 15-bit id can equal this value, so an acknowledgement can't match before a first refresh.
  EXPECT_EQ(first->reference.refreshPictureId, 0xFFFFFFFFu);
  EXPECT_EQ(first->reference.acked, 0);
  EXPECT_EQ(db_.SendCodec().plType, 122);
  // Payload type 0 and codec type 4 change nothing.
  EXPECT_EQ(db_.SetSendCodec(Codec(kVideoCodecH264, 0), 300, 15), nullptr);
  EXPECT_EQ(db_.SetSendCodec(Codec(kVideoCodecNone, 99), 300, 15), nullptr);
  // The refused calls must leave the very same holder in place, not an equal new one.
  EXPECT_EQ(db_.Encoder(), first);
  EXPECT_EQ(log_.encoderReleases, 0);
  // Another codec type deletes the encoder and gives none.
  EXPECT_EQ(db_.SetSendCodec(Codec(kVideoCodecRed, 96), 300, 15), nullptr);
  EXPECT_EQ(db_.Encoder(), nullptr);
  EXPECT_EQ(log_.encoderReleases, 1);
  // keyIndex counts the encoders made and wraps at 32.
  for (int n = 0; n < 33; ++n) {
    // The first pass expects 0 although an encoder was made before: that one was deleted without a
    // successor, so the count starts over. Pass 32 is the one that wraps back to 0.
    EncoderHolder* holder = db_.SetSendCodec(Codec(kVideoCodecVp8, 120), 300, 15);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->keyIndex, n % 32) << n;
  }
  // A refused Init leaves no encoder.
  log_.initResult = -4;
  EXPECT_EQ(db_.SetSendCodec(Codec(kVideoCodecVp8, 120), 300, 15), nullptr);
  // The encoder from the last pass is gone as well, so a failed change does not fall back to the
  // old one.
  EXPECT_EQ(db_.Encoder(), nullptr);
}

// Seeds the C generator, takes its first value, seeds it again and sets a codec in between. If
// SetSendCodec drew a number or set a seed of its own, the next value would differ.
TEST_F(CodecDatabaseTest, TheProcessGeneratorIsLeftAlone) {
  std::srand(4711);
  const int expected = std::rand();
  std::srand(4711);
  ASSERT_NE(db_.SetSendCodec(Codec(kVideoCodecH264, 122), 300, 15), nullptr);
  EXPECT_EQ(std::rand(), expected);
}

TEST_F(CodecDatabaseTest, ReceiveCodecsAndTheDecoderHolder) {
  EXPECT_EQ(db_.RegisterReceiveCodec(Codec(kVideoCodecNone, 99)), -4);
  ASSERT_EQ(db_.RegisterReceiveCodec(Codec(kVideoCodecVp8, 120, "first")), 0);
  ASSERT_EQ(db_.RegisterReceiveCodec(Codec(kVideoCodecH264, 120, "second")), 0);
  // Registering a payload type twice replaces the entry, so one remains and it holds the second
  // codec.
  ASSERT_EQ(db_.ReceiveCodecs().size(), 1u);
  EXPECT_STREQ(db_.ReceiveCodecs().at(120)->plName, "second");
  EXPECT_EQ(db_.ReceiveCodecs().at(120)->codecType, kVideoCodecH264);

  DecoderHolder* holder = db_.SetReceiveCodec(120);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->lastPictureId, -1);
  EXPECT_EQ(db_.SetReceiveCodec(120), holder);
  // Payload type 0 means the current decoder here, just as repeating the type in use does; neither
  // runs InitDecode again.
  EXPECT_EQ(db_.SetReceiveCodec(0), holder);
  EXPECT_EQ(log_.decoderInits, 1);
  // An unregistered payload type deletes the current decoder; the old type
  // then makes a new one.
  EXPECT_EQ(db_.SetReceiveCodec(121), nullptr);
  EXPECT_EQ(db_.Decoder(), nullptr);
  EXPECT_EQ(log_.decoderReleases, 1);
  ASSERT_NE(db_.SetReceiveCodec(120), nullptr);
  EXPECT_EQ(log_.decoderInits, 2);
  // Registering the type in use again: the next request makes a new decoder.
  ASSERT_EQ(db_.RegisterReceiveCodec(Codec(kVideoCodecVp8, 120)), 0);
  // The current codec is cleared by the new registration. Without that, asking for 120 would look
  // like a repeat and return the decoder made for the old H.264 entry.
  EXPECT_EQ(db_.ReceiveCodec().plType, 0);
  ASSERT_NE(db_.SetReceiveCodec(120), nullptr);
  EXPECT_EQ(log_.decoderInits, 3);
  // A refused InitDecode gives none.
  log_.initResult = -1;
  ASSERT_EQ(db_.RegisterReceiveCodec(Codec(kVideoCodecVp8, 100)), 0);
  EXPECT_EQ(db_.SetReceiveCodec(100), nullptr);
  log_.initResult = 0;
  EXPECT_EQ(db_.ResetReceiver(), 0);
  EXPECT_TRUE(db_.ReceiveCodecs().empty());
  // 120 worked before the reset, so the null shows that the registrations went with it.
  EXPECT_EQ(db_.SetReceiveCodec(120), nullptr);
}

// Runs the selection on a fresh state per row and checks both the flags and what the state
// remembers of a refresh.
TEST(ReferenceSelectionTest, Flags) {
  // The toggle names the protected slot, 1 for slot 1 and 0 for slot 2, and a refresh goes into
  // the other one. Unforced, a refresh is due once the last is more than 270000 ticks old, or
  // 900000 if it was acknowledged: 3 and 10 seconds on the 90 kHz video clock. Ages are taken
  // modulo 2^32: from 0xFFFFF000 to 1000 is 4096 + 1000 = 5096 ticks, not due, while up to 270000
  // it is 274096, which is.
  const struct {
    const char* what;
    std::uint8_t toggle, acked;
    std::uint32_t refreshTime, now;
    bool force;
    std::uint32_t flags;
  } cases[] = {
      {"slot 1 protected, nothing due", 1, 0, 1000, 2000, false, 0x1A0},
      {"slot 2 protected, nothing due", 0, 0, 1000, 2000, false, 0x190},
      {"forced, slot 1 protected", 1, 1, 1000, 2000, true, 0x0AC},
      {"forced, slot 2 protected", 0, 1, 1000, 2000, true, 0x11A},
      {"270000 exactly", 1, 0, 1000, 271000, false, 0x1A0},
      {"270001 unacknowledged", 1, 0, 1000, 271001, false, 0x0AC},
      {"270001 acknowledged", 1, 1, 1000, 271001, false, 0x1A0},
      {"900000 acknowledged", 1, 1, 1000, 901000, false, 0x1A0},
      {"900001 acknowledged", 0, 1, 1000, 901001, false, 0x11A},
      {"time stamp wrapped", 1, 0, 0xFFFFF000u, 1000, false, 0x1A0},
      {"wrapped and due", 1, 0, 0xFFFFF000u, 270000, false, 0x0AC},
  };
  for (const auto& c : cases) {
    ReferenceState state;
    state.refToggle = c.toggle;
    state.acked = c.acked;
    state.refreshTime = c.refreshTime;
    EXPECT_EQ(SelectReferences(state, 77, c.force, c.now), c.flags) << c.what;
    // Bits 0x002 and 0x004 mark a refresh of one slot: 0x11A holds the first and 0x0AC the second,
    // while 0x1A0 and 0x190 hold neither.
    const bool refreshed = (c.flags & 0x006) != 0;
    EXPECT_EQ(state.refreshTime, refreshed ? c.now : c.refreshTime) << c.what;
    // 77 is the id passed in. A selection without a refresh must leave the remembered id and time
    // alone, or a late acknowledgement would no longer match.
    EXPECT_EQ(state.refreshPictureId, refreshed ? 77u : 0xFFFFFFFFu) << c.what;
    // A new refresh has not been confirmed by the receiver yet, whatever was known of the one
    // before.
    if (refreshed) EXPECT_EQ(state.acked, 0) << c.what;
  }
}

class EncodeStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    holder_.encoder = std::make_unique<FakeEncoder>(&log_);
    // Two ids below the 15-bit limit, so the wrap to 0 comes within two frames.
    holder_.pictureId = 0x7FFE;
    frame_.timeStamp = 90000;
  }
  // The defaults of -1 stand for no acknowledgement and no loss. The holder keeps its state
  // between calls, so a test reads as a sequence of frames. A round trip of 100 ms makes five of
  // them 500 ms, or 45000 ticks.
  std::int32_t Step(std::int32_t requested = kDeltaFrame, std::int32_t acked = -1, std::int16_t loss = -1,
                    std::uint32_t rtt = 100) {
    EncodeRequest request;
    request.bitrateKbps = 300;
    request.frameRate = 15;
    request.rttMs = rtt;
    request.requestedFrameType = requested;
    request.feedback.ackedPictureId = acked;
    request.feedback.lossReport = loss;
    // A fresh image per call, so a frame type left from the last step can't pass for a new one.
    image_ = EncodedImage();
    return EncodeStep(holder_, frame_, request, image_, info_);
  }
  CoderLog log_;
  EncoderHolder holder_;
  RawVideoFrame frame_;
  EncodedImage image_;
  CodecSpecificInfo info_;
};

TEST_F(EncodeStepTest, KeyFrameThenRefreshesAndAcknowledgements) {
  // A requested key frame bypasses the selection and resets the state.
  holder_.reference.acked = 1;
  holder_.reference.established = 1;
  holder_.reference.refToggle = 0;
  ASSERT_EQ(Step(kKeyFrame), 0);
  // The key frame flag stands alone, without any of the slot bits.
  EXPECT_EQ(log_.lastFlags, 0x001u);
  EXPECT_EQ(image_.frameType, kKeyFrame);
  EXPECT_EQ(holder_.reference.refToggle, 1);
  EXPECT_EQ(holder_.reference.established, 0);
  EXPECT_EQ(holder_.reference.acked, 0);
  // The key frame is remembered as a refresh under its own id, which is what lets its
  // acknowledgement be matched later.
  EXPECT_EQ(holder_.reference.refreshPictureId, 0x7FFEu);
  EXPECT_EQ(holder_.reference.refreshTime, 90000u);
  EXPECT_EQ(holder_.keyIndex, 1);
  EXPECT_EQ(info_.keyIndex, 1);
  // The info carries the id of the frame just coded; the holder has already moved on to the next.
  EXPECT_EQ(info_.pictureId, 0x7FFE);
  EXPECT_EQ(info_.flag, 0x5A);
  EXPECT_EQ(info_.bitrateKbps, 300u);
  EXPECT_EQ(holder_.pictureId, 0x7FFF);

  // The key frame's acknowledgement (differing above the 16 bits read)
  // establishes; it swaps nothing.
  frame_.timeStamp += 6000;
  // 0x17FFE is read as its low 16 bits, 0x7FFE, which is the key frame's id.
  ASSERT_EQ(Step(kDeltaFrame, 0x7FFE | 0x10000), 0);
  EXPECT_EQ(holder_.reference.acked, 1);
  EXPECT_EQ(holder_.reference.established, 1);
  // The first acknowledgement after a key frame just sets the established mark; swapping needs a
  // later refresh to be confirmed.
  EXPECT_EQ(holder_.reference.refToggle, 1);
  EXPECT_EQ(log_.lastFlags, 0x1A0u);
  EXPECT_EQ(holder_.pictureId, 0);  // wrapped at 15 bits
  // A loss forces a refresh into slot 2: frame type 5.
  frame_.timeStamp += 6000;
  ASSERT_EQ(Step(kDeltaFrame, -1, 3), 0);
  EXPECT_EQ(log_.lastFlags, 0x0ACu);
  EXPECT_EQ(image_.frameType, kLongTermRefreshFrame);
  // The refresh is the frame with id 0, the first after the wrap, so 0 has to work as an ordinary
  // id.
  EXPECT_EQ(holder_.reference.refreshPictureId, 0u);
  // Starts the period in which further losses are passed over.
  EXPECT_EQ(holder_.reference.lossRefreshTime, frame_.timeStamp);
  // Another loss within five round trips forces nothing.
  frame_.timeStamp += 6000;
  // 6000 ticks after the refresh is about 67 ms, well within the 500 ms of five round trips.
  ASSERT_EQ(Step(kDeltaFrame, -1, 1), 0);
  EXPECT_EQ(log_.lastFlags, 0x1A0u);
  EXPECT_EQ(image_.frameType, kDeltaFrame);
  // Its acknowledgement swaps the slots; a second one changes nothing.
  frame_.timeStamp += 6000;
  // The acknowledgement is handled before the references are chosen: the toggle goes from 1 to 0,
  // and this same frame already protects slot 2, hence 0x190.
  ASSERT_EQ(Step(kDeltaFrame, 0), 0);
  EXPECT_EQ(holder_.reference.refToggle, 0);
  EXPECT_EQ(log_.lastFlags, 0x190u);
  frame_.timeStamp += 6000;
  // Repeating the id must be ignored once it is acknowledged, or the toggle would flip back to the
  // old slot.
  ASSERT_EQ(Step(kDeltaFrame, 0), 0);
  EXPECT_EQ(holder_.reference.refToggle, 0);
  EXPECT_EQ(holder_.reference.acked, 1);
  // An identifier whose low 16 bits read negative is no acknowledgement.
  holder_.reference.acked = 0;
  frame_.timeStamp += 6000;
  ASSERT_EQ(Step(kDeltaFrame, 0x8000), 0);
  EXPECT_EQ(holder_.reference.acked, 0);
}

TEST_F(EncodeStepTest, Failures) {
  log_.setRatesResult = -4;
  // A rate failure is reported as -1, whatever the encoder's own code was.
  EXPECT_EQ(Step(), -1);
  log_.setRatesResult = 0;
  log_.encodeResult = -7;
  const std::uint16_t before = holder_.pictureId;
  // An encode failure is passed on unchanged. The frame uses up neither a picture id nor a key
  // index, so the next attempt starts from the same numbers.
  EXPECT_EQ(Step(kKeyFrame), -7);
  EXPECT_EQ(holder_.pictureId, before);
  EXPECT_EQ(holder_.keyIndex, 0);
}

// Runs the decode step on one holder and one output picture that last through the whole test, so
// earlier answers affect later ones.
class DecodeStepTest : public ::testing::Test {
 protected:
  void SetUp() override { holder_.decoder = std::make_unique<FakeDecoder>(&log_); }
  std::int32_t Step(std::int32_t type, std::int16_t pictureId = 9) {
    EncodedFrame frame;
    frame.image.frameType = type;
    frame.image.timeStamp = 4500;
    frame.renderTimeMs = 1234;
    frame.pictureId = pictureId;
    frame.codecByte = 7;
    DecodeInfo info;
    return DecodeStep(holder_, frame, picture_, info);
  }
  CoderLog log_;
  DecoderHolder holder_;
  RawVideoFrame picture_;
};

TEST_F(DecodeStepTest, AnswersAndTheSwap) {
  // A delta frame is refused with -6 until a key frame has been decoded, and the decoder is not
  // even called.
  EXPECT_EQ(Step(kDeltaFrame), -6);
  EXPECT_EQ(log_.decodes, 0);
  EXPECT_EQ(holder_.lastPictureId, -1);
  ASSERT_EQ(Step(kKeyFrame, -2), 0);
  EXPECT_EQ(holder_.keyFrameDecoded, 1);
  EXPECT_EQ(holder_.lastPictureId, -2);  // sign-extended
  EXPECT_EQ(picture_.width, 2u);
  EXPECT_EQ(picture_.timeStamp, 4500u);
  // The fake sets no render time, so this value must have been copied from the frame by the step.
  EXPECT_EQ(picture_.renderTimeMs, 1234);
  EXPECT_EQ(holder_.lastWidth, 2u);
  EXPECT_EQ(holder_.lastCodecByte, 7u);
  // -12 goes through as it is, while other nonzero answers, the positive 1 included, become -6.
  // The last row succeeds on a delta frame, so the failures before it do not bring back the wait
  // for a key frame.
  const struct {
    std::int32_t decoder, step;
  } answers[] = {{-12, -12}, {-1, -6}, {-7, -6}, {1, -6}, {0, 0}};
  for (const auto& a : answers) {
    log_.decodeResult = a.decoder;
    EXPECT_EQ(Step(kDeltaFrame), a.step) << a.decoder;
  }
  // Done 0: answer 0 and the caller's frame is left as it was.
  log_.decodeResult = 0;
  log_.done = 0;
  // A value the step would not write, as Step passes 1234; finding 55 afterwards shows that the
  // picture was left alone.
  picture_.renderTimeMs = 55;
  // The address is kept to show that the buffer was not exchanged either.
  std::uint8_t* buffer = picture_.buffer;
  EXPECT_EQ(Step(kDeltaFrame), 0);
  EXPECT_EQ(picture_.renderTimeMs, 55);
  EXPECT_EQ(picture_.buffer, buffer);
}

// Our H.264 coders over a lossy channel: acknowledgements come back after
// one round trip, 3% of the frames are lost (seeded). After each loss the
// receiver skips frames until a long-term refresh made against an
// acknowledged picture, and decodes from there without a key frame; its
// pictures then match the encoder's reconstruction.
TEST(LongTermRecoveryTest, LossesRecoverFromTheAcknowledgedSlot) {
  // 300 frames at 15 a second are 20 seconds, and a round trip of two frames is the 133 ms given
  // to the request below.
  constexpr int kWidth = 320, kHeight = 240, kFrames = 300, kRttFrames = 2;
  VideoCodecDatabase db;
  VideoCodec h264 = Codec(kVideoCodecH264, 122);
  h264.width = kWidth;
  h264.height = kHeight;
  EncoderHolder* holder = db.SetSendCodec(h264, 400, 15);
  ASSERT_NE(holder, nullptr);
  H264Decoder decoder;
  ASSERT_EQ(decoder.InitDecode(nullptr, 1), 0);

  // A fixed seed gives the same losses on every run, and the output of mt19937 is fixed by the C++
  // standard.
  std::mt19937 random(20261218);
  std::vector<std::uint8_t> bytes(kWidth * kHeight * 2);
  std::vector<std::pair<int, std::int32_t>> acks;  // (frame it arrives at, picture id)
  bool broken = false;
  int losses = 0, episodes = 0, recoveries = 0, keyFrames = 0, compared = 0;
  for (int n = 0; n < kFrames; ++n) {
    RawVideoFrame frame;
    ASSERT_EQ(ReserveFrameBuffer(&frame, kWidth * kHeight * 3 / 2), 0);
    frame.length = kWidth * kHeight * 3 / 2;
    frame.width = kWidth;
    frame.height = kHeight;
    // 90000 ticks a second over 15 frames is 6000 a frame.
    frame.timeStamp = static_cast<std::uint32_t>(n * 6000);
    // A gradient with a square moving across it.
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // The left edge stays below 280, so the 40 pixels of the square fit in the width of 320.
        const bool square = x >= n % 280 && x < n % 280 + 40 && y >= 80 && y < 120;
        frame.buffer[y * kWidth + x] = static_cast<std::uint8_t>(square ? 220 : (x + y) / 3 + 20);
      }
    }
    // 128 in both chroma planes is neutral grey.
    std::memset(frame.buffer + kWidth * kHeight, 128, kWidth * kHeight / 2);
    EncodeRequest request;
    request.bitrateKbps = 400;
    request.frameRate = 15;
    request.rttMs = 133;
    request.requestedFrameType = n == 0 ? kKeyFrame : kDeltaFrame;
    // The receiver reports the loss for as long as it waits for a refresh.
    request.feedback.lossReport = broken ? 1 : -1;
    request.speed = -12;
    // Delivers the acknowledgements whose frame has come and removes them. If several are due at
    // once the last one counts, as the request has room for one.
    for (auto it = acks.begin(); it != acks.end();) {
      if (it->first <= n) {
        request.feedback.ackedPictureId = it->second;
        it = acks.erase(it);
      } else {
        ++it;
      }
    }
    EncodedImage image;
    // The same memory serves every frame, so the coded bytes have to be used before the next
    // encode.
    image.buffer = bytes.data();
    image.size = static_cast<std::uint32_t>(bytes.size());
    CodecSpecificInfo info;
    ASSERT_EQ(EncodeStep(*holder, frame, request, image, info), 0) << n;
    keyFrames += image.frameType == kKeyFrame;
    // The frame's buffer now holds the encoder's reconstruction.
    const bool lost = n > 0 && random() % 100 < 3;
    if (lost) {
      ++losses;
      // Losses that follow before a recovery belong to the same episode, because one refresh
      // repairs them all.
      if (!broken) ++episodes;
      broken = true;
      continue;
    }
    const bool refresh = image.frameType == kKeyFrame || image.frameType == kLongTermRefreshFrame;
    // These frames may build on pictures the receiver does not have, so they are skipped and not
    // acknowledged.
    if (broken && !refresh) continue;
    // As payload records: one record per NAL unit.
    vexa_test::Bytes records;
    // The encoder writes units with start codes, while the decoder is given records, so the stream
    // is split and packed again.
    for (const vexa_test::Bytes& unit : vexa_test::SplitAnnexB(vexa_test::Bytes(image.buffer, image.buffer + image.length))) {
      vexa_test::AppendRecord(records, unit);
    }
    EncodedImage received;
    received.buffer = records.data();
    received.length = received.size = static_cast<std::uint32_t>(records.size());
    received.timeStamp = frame.timeStamp;
    received.completeFrame = true;
    RawVideoFrame* picture = nullptr;
    DecodeInfo decodeInfo;
    ASSERT_EQ(decoder.Decode(received, &picture, &decodeInfo, false, nullptr), 0) << n;
    if (broken) {
      ++recoveries;
      // Recovery has to come from a long-term refresh; a key frame would hide a broken
      // acknowledgement path.
      EXPECT_NE(image.frameType, kKeyFrame) << n;
      broken = false;
    }
    ASSERT_EQ(picture->length, frame.length);
    // An exact match is needed, because any difference would be carried into the pictures
    // predicted from this one.
    EXPECT_EQ(std::memcmp(picture->buffer, frame.buffer, frame.length), 0) << n;
    ++compared;
    // Just the refreshes that arrived and decoded are acknowledged, so the encoder learns of slots
    // the receiver really holds.
    if (refresh) acks.emplace_back(n + kRttFrames, info.pictureId);
  }
  // Guards against a run with so few losses that the test would prove little.
  EXPECT_GT(losses, 3);
  // An episode still open when the frames run out has had no chance to recover.
  EXPECT_EQ(recoveries, episodes - (broken ? 1 : 0)) << "losses " << losses;
  EXPECT_EQ(keyFrames, 1);
  // More than 225 of the 300 pictures must have been compared, so long waits for a refresh would
  // fail the test.
  EXPECT_GT(compared, kFrames * 3 / 4);
}

}  // namespace
}  // namespace voip
