// The decode module on a clock the test moves, with a scripted decoder and a
// channel that records what it is asked.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vexa/call/video_stream_decoder.h"

namespace {

using webrtc::ReceivedPacketHeader;
using webrtc::VideoStreamDecoderImpl;

// Answers as the test sets it; a success yields a 4x4 picture.
struct DecoderScript {
  // Any value but 0 is returned from Decode as it stands and no picture is handed out, whatever
  // `produced` says.
  int result = 0;
  bool produced = true;
  bool corrupted = false;
  int decodes = 0;
  int resets = 0;
  int releases = 0;
  int made = 0;
  bool failInit = false;
};

// A decoder that answers as its script says: a stream error when the
// picture is to be corrupted, done (with a 4x4 picture of its own) when one
// is to be produced.
class ScriptedDecoder : public voip::VideoDecoder {
 public:
  // The script is borrowed, so it must outlive the decoder. Tests change it between calls, and a
  // decoder already made answers by the new values from its next call on.
  explicit ScriptedDecoder(DecoderScript* script) : script_(script) {}
  std::int32_t InitDecode(const voip::VideoCodec*, std::int32_t) override { return script_->failInit ? -1 : 0; }
  std::int32_t Decode(const voip::EncodedImage&, voip::RawVideoFrame** picture, voip::DecodeInfo* info, bool,
                      const void*) override {
    ++script_->decodes;
    *info = voip::DecodeInfo();
    *picture = nullptr;
    // Filled in before the result is looked at, so a failing decode still carries the stream error
    // flag.
    info->streamError = script_->corrupted ? 1 : 0;
    if (script_->result != 0) return script_->result;
    if (script_->produced) {
      // 24 bytes are one 4x4 I420 picture: 16 of luma and 4 for each of the two chroma planes. The
      // caller gets a pointer to this member, so the picture stays the decoder's and the next
      // decode writes over it.
      voip::ReserveFrameBuffer(&own_, 24);
      own_.length = 24;
      own_.width = 4;
      own_.height = 4;
      info->done = 1;
      *picture = &own_;
    }
    return 0;
  }
  std::int32_t Release() override {
    ++script_->releases;
    return 0;
  }
  std::int32_t Reset() override {
    ++script_->resets;
    return 0;
  }

 private:
  DecoderScript* script_;
  voip::RawVideoFrame own_;
};

// Records what the module asks, in the order of the calls. Both key frame requests answer with
// keyAnswer; the other calls succeed whatever the test sets.
class ReceiveChannel : public webrtc::VCMReceiveCallback {
 public:
  std::int32_t RequestKeyFrame() override {
    // Counted before the answer is given, so a request that fails shows up in keyRequests too.
    ++keyRequests;
    return keyAnswer;
  }
  std::int32_t RequestKeyFrameForm2(int value) override {
    form2.push_back(value);
    return keyAnswer;
  }
  std::int32_t ReceivedReferencePicture(std::uint64_t id) override {
    references.push_back(id);
    return 0;
  }
  std::int32_t ResendPackets(const std::uint16_t* seqs, std::uint16_t count) override {
    nacks.emplace_back(seqs, seqs + count);
    return 0;
  }
  std::int32_t FrameToRender(voip::RawVideoFrame& picture) override {
    // Only the time stamp is kept, which is enough to check which pictures came out and in what
    // order.
    rendered.push_back(picture.timeStamp);
    return 0;
  }
  int keyRequests = 0;
  int keyAnswer = 0;
  std::vector<int> form2;
  std::vector<std::uint64_t> references;
  std::vector<std::vector<std::uint16_t>> nacks;
  std::vector<std::uint32_t> rendered;
};

constexpr std::uint8_t kVp8 = 120;

class DecodeModuleTest : public ::testing::Test {
 protected:
  // The module reads the time through now_, so time moves only when a test adds to it. The maker
  // counts a call before it looks at the type, so refused types are counted in `made` as well.
  DecodeModuleTest()
      : module_(7, [this] { return now_.load(); },
                [this](int type) -> std::unique_ptr<voip::VideoDecoder> {
                  ++script_.made;
                  if (type != voip::kVideoCodecVp8) return nullptr;
                  return std::make_unique<ScriptedDecoder>(&script_);
                }) {}
  // The ASSERTs in here end this helper only, not the test that called it. It may be run again on
  // a module that is already set up, as the tests with several cases do.
  void Ready() {
    ASSERT_EQ(module_.InitializeReceiver(), 0);
    ASSERT_EQ(module_.RegisterReceiveCallback(&channel_), 0);
    webrtc::ReceiveCodec vp8;
    vp8.codecType = voip::kVideoCodecVp8;
    std::strcpy(vp8.plName, "VP8");
    vp8.plType = kVp8;
    ASSERT_EQ(module_.RegisterReceiveCodec(vp8), 0);
  }
  // One single-packet frame.
  int Send(std::uint16_t seq, std::uint32_t ts, int type, std::int16_t pictureId = -1, std::int16_t reference = -1,
           bool first = true, bool last = true) {
    // With the default flags one packet is both the first and the last of its frame, so a single
    // call gives the module a complete frame. The return value is the module's own code for the
    // packet.
    ReceivedPacketHeader h;
    h.sequenceNumber = seq;
    h.timestamp = ts;
    h.payloadType = kVp8;
    h.markerBit = last;
    h.firstPacketOfFrame = first;
    h.frameType = type;
    h.pictureId = pictureId;
    h.referencePictureId = reference;
    // The bytes carry no meaning: ScriptedDecoder never looks at the image it is given.
    const std::uint8_t payload[3] = {1, 2, 3};
    return module_.IncomingPacket(payload, sizeof payload, h);
  }

  std::atomic<std::int64_t> now_{50000};
  DecoderScript script_;
  ReceiveChannel channel_;
  // Declared last and so destroyed first: its clock, its decoders and its callback use now_,
  // script_ and channel_, which must still be there.
  VideoStreamDecoderImpl module_;
};

TEST_F(DecodeModuleTest, DecodeBeforeReadyAndWithoutFrames) {
  EXPECT_EQ(module_.Decode(now_, 0), -1);
  ASSERT_EQ(module_.InitializeReceiver(), 0);
  EXPECT_EQ(module_.Decode(now_, 0), -1);  // no codec yet
  Ready();
  // Ready but with nothing received: 1, as opposed to the -1 for a module that is not set up.
  EXPECT_EQ(module_.Decode(now_, 5), 1);
  // Registering a codec does not make it the current one. The type stays none, and GetReceiveCodec
  // answers -11, as long as no frame has called for a decoder.
  EXPECT_EQ(module_.ReceiveCodecType(), voip::kVideoCodecNone);
  webrtc::ReceiveCodec codec;
  EXPECT_EQ(module_.GetReceiveCodec(&codec), -11);
}

TEST_F(DecodeModuleTest, KeyRequestsAreSpacedBy500Ms) {
  Ready();
  // A delta frame before any key frame: code 5, a request at once.
  EXPECT_EQ(Send(1, 900, voip::kDeltaFrame), 0);
  EXPECT_EQ(channel_.keyRequests, 1);
  EXPECT_EQ(Send(2, 1800, voip::kDeltaFrame), 0);
  // The first request went out at 50000. At 50500 exactly 500 ms have passed and that is still too
  // soon; at 50501 the second one goes.
  now_ += 500;
  EXPECT_EQ(Send(3, 2700, voip::kDeltaFrame), 0);
  EXPECT_EQ(channel_.keyRequests, 1);
  now_ += 1;
  EXPECT_EQ(Send(4, 3600, voip::kDeltaFrame), 0);
  EXPECT_EQ(channel_.keyRequests, 2);
  // Bad input is answered with the buffer's code.
  ReceivedPacketHeader h;
  EXPECT_EQ(module_.IncomingPacket(nullptr, 0, h), webrtc::kInsertBadPacket);
}

TEST_F(DecodeModuleTest, NoCallbackAndHeldKeyFrame) {
  // Ready is not used, because the callback has to be missing for the first packet. No codec is
  // registered either, and the packets are accepted all the same.
  ASSERT_EQ(module_.InitializeReceiver(), 0);
  // Without a receive callback nothing is sent (and nothing is remembered).
  EXPECT_EQ(Send(1, 900, voip::kDeltaFrame), 0);
  ASSERT_EQ(module_.RegisterReceiveCallback(&channel_), 0);
  // A complete key frame already held: nothing is sent, the time is taken.
  EXPECT_EQ(Send(5, 4500, voip::kKeyFrame, 1), 0);
  EXPECT_EQ(Send(9, 9000, voip::kDeltaFrame), 0);  // a gap, but the key frame waits
  EXPECT_EQ(channel_.keyRequests, 0);
}

TEST_F(DecodeModuleTest, FailedRequestIsRetriedEvery200Ms) {
  Ready();
  // The request at 50000 fails and stays pending. Process leaves it alone at 50199, tries again at
  // 50200 and fails, and succeeds at 50400. The retry does not wait for the 500 ms that space
  // ordinary requests, and Process returns -1 when its retry fails.
  channel_.keyAnswer = -1;
  EXPECT_EQ(Send(1, 900, voip::kDeltaFrame), 0);
  EXPECT_EQ(channel_.keyRequests, 1);
  EXPECT_TRUE(module_.KeyRequestPending());
  now_ += 199;
  EXPECT_EQ(module_.Process(), 0);
  EXPECT_EQ(channel_.keyRequests, 1);
  now_ += 1;
  EXPECT_EQ(module_.Process(), -1);
  EXPECT_EQ(channel_.keyRequests, 2);
  channel_.keyAnswer = 0;
  now_ += 200;
  EXPECT_EQ(module_.Process(), 0);
  EXPECT_EQ(channel_.keyRequests, 3);
  EXPECT_FALSE(module_.KeyRequestPending());
  EXPECT_EQ(module_.TimeUntilNextProcess(), 100);
}

TEST_F(DecodeModuleTest, NackEvery100Ms) {
  Ready();
  ASSERT_EQ(Send(10, 900, voip::kKeyFrame, 1), 0);
  // The key frame is decoded before the gap appears, so the delta frames that follow have
  // something to continue from.
  ASSERT_EQ(module_.Decode(now_, 0), 0);
  ASSERT_EQ(Send(11, 1800, voip::kDeltaFrame), 0);
  ASSERT_EQ(Send(14, 4500, voip::kDeltaFrame), 0);  // 12 and 13 lost
  EXPECT_EQ(module_.TimeUntilNextProcess(), 100);
  now_ += 99;
  module_.Process();
  // The gap is known since 50000, but the list is not sent at 50099; it goes with the Process call
  // at 50100.
  EXPECT_TRUE(channel_.nacks.empty());
  now_ += 1;
  module_.Process();
  ASSERT_EQ(channel_.nacks.size(), 1u);
  EXPECT_EQ(channel_.nacks[0], (std::vector<std::uint16_t>{12, 13}));
  // The two lost packets arrive late and close the gap, so the Process call at 50200 has nothing
  // to ask for and the count of lists stays at 1.
  ASSERT_EQ(Send(12, 2700, voip::kDeltaFrame), 0);
  ASSERT_EQ(Send(13, 3600, voip::kDeltaFrame), 0);
  now_ += 100;
  module_.Process();
  EXPECT_EQ(channel_.nacks.size(), 1u);
  // Frames come out in order: 11, 12, 13, 14.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(module_.Decode(now_, 0), 0);
  // Five pictures: the key frame's 900 from the first Decode and the four of the loop, in time
  // stamp order although 4500 arrived before 2700.
  EXPECT_EQ(channel_.rendered, (std::vector<std::uint32_t>{900, 1800, 2700, 3600, 4500}));
}

// A key frame becomes the reference only if it decodes without an error of either kind. Otherwise
// no reference is reported and a new key frame is requested.
TEST_F(DecodeModuleTest, ReferencePictureAndKeyDecisions) {
  const struct {
    const char* what;
    int frameType;
    bool corrupted;
    int decodeResult;
    std::int16_t expectReference;
    int expectRequests;
  } cases[] = {
      {"clean key frame", voip::kKeyFrame, false, 0, 3, 0},
      {"corrupted key frame (stream error)", voip::kKeyFrame, true, 0, -1, 1},
      {"decoder error", voip::kKeyFrame, false, -1, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both are assigned in place, so the pointers the module and its decoders hold stay valid
    // while the values start afresh.
    script_ = DecoderScript();
    channel_ = ReceiveChannel();
    // Ready's own ASSERTs would only return from Ready; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(Ready());
    // Past the first request's spacing, so a request is visible.
    now_ += 1000;
    script_.corrupted = c.corrupted;
    script_.result = c.decodeResult;
    ASSERT_EQ(Send(100, 90000, c.frameType, 3), 0);
    // Decode answers 0 in all three cases, the decoder's -1 included; the failure shows in the key
    // frame request instead.
    ASSERT_EQ(module_.Decode(now_, 0), 0);
    EXPECT_EQ(module_.LastReferencePictureId(), c.expectReference);
    EXPECT_EQ(channel_.keyRequests, c.expectRequests);
    EXPECT_EQ(channel_.references.empty(), c.expectReference < 0);
    // Sets the last reference back to -1. Without it the second case would still find the 3 that
    // the first one left.
    ASSERT_EQ(module_.ResetDecoder(), 0);
  }
}

TEST_F(DecodeModuleTest, GoldenFrameUpdatesTheReference) {
  Ready();
  ASSERT_EQ(Send(1, 900, voip::kKeyFrame, 1), 0);
  ASSERT_EQ(module_.Decode(now_, 0), 0);
  // Picture 2 refers to picture 1, the reference at that moment, and takes its place once decoded.
  ASSERT_EQ(Send(2, 1800, webrtc::kGoldenFrame, 2, 1), 0);
  ASSERT_EQ(module_.Decode(now_, 0), 0);
  EXPECT_EQ(module_.LastReferencePictureId(), 2);
  EXPECT_EQ(channel_.references, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(module_.ReceiveCodecType(), voip::kVideoCodecVp8);
  // A held golden frame that refers to the last reference: no request.
  now_ += 1000;
  ASSERT_EQ(Send(4, 3600, webrtc::kGoldenFrame, 4, 2), 0);
  script_.corrupted = true;
  // Frame 3 arrives after frame 4 but is decoded first. Its stream error would call for a key
  // frame, as the 500 ms have passed, but the waiting frame 4 builds on picture 2 and does not
  // need frame 3.
  ASSERT_EQ(Send(3, 2700, voip::kDeltaFrame), 0);
  ASSERT_EQ(module_.Decode(now_, 0), 0);  // frame 3, corrupted
  EXPECT_EQ(channel_.keyRequests, 0);
}

TEST_F(DecodeModuleTest, DecoderSetRules) {
  // A set of its own beside the module's; both makers count into the same script_.
  webrtc::DecoderSet set([this](int type) -> std::unique_ptr<voip::VideoDecoder> {
    ++script_.made;
    return type == voip::kVideoCodecVp8 ? std::make_unique<ScriptedDecoder>(&script_) : nullptr;
  });
  webrtc::ReceiveCodec none;
  none.codecType = voip::kVideoCodecNone;
  none.plType = 99;
  EXPECT_EQ(set.Register(none), -4);
  webrtc::ReceiveCodec vp8;
  vp8.codecType = voip::kVideoCodecVp8;
  vp8.plType = kVp8;
  ASSERT_EQ(set.Register(vp8), 0);
  EXPECT_EQ(set.Get(121), nullptr);  // unknown payload type
  voip::VideoDecoder* decoder = set.Get(kVp8);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(set.Get(0), decoder);  // 0: the current one
  webrtc::ReceivedFrame frame;
  frame.payloadType = kVp8;
  frame.image.frameType = voip::kDeltaFrame;
  voip::RawVideoFrame picture;
  webrtc::DecodeReport report;
  EXPECT_EQ(set.Decode(decoder, frame, &picture, &report), -6);  // delta before key
  // The delta frame was turned away before the decoder was asked.
  EXPECT_EQ(script_.decodes, 0);
  frame.image.frameType = voip::kKeyFrame;
  frame.image.timeStamp = 1234;
  frame.renderTimeMs = 777;
  EXPECT_EQ(set.Decode(decoder, frame, &picture, &report), 0);
  // ScriptedDecoder leaves both times unset, so these values were put there by the set from the
  // received frame.
  EXPECT_EQ(picture.timeStamp, 1234u);
  EXPECT_EQ(picture.renderTimeMs, 777);
  frame.image.frameType = voip::kDeltaFrame;
  EXPECT_EQ(set.Decode(decoder, frame, &picture, &report), 0);
  // The incomplete-frame code is passed on unchanged, while other non-zero results, negative or
  // positive (-7 and 1 here), come back as -6.
  script_.result = voip::kCoderIncompleteFrame;
  EXPECT_EQ(set.Decode(decoder, frame, &picture, &report), voip::kCoderIncompleteFrame);
  script_.result = -7;
  EXPECT_EQ(set.Decode(decoder, frame, &picture, &report), -6);
  script_.result = 1;
  EXPECT_EQ(set.Decode(decoder, frame, &picture, &report), -6);
  // A failed initialisation makes nothing current.
  set.Reset();
  EXPECT_EQ(script_.releases, 1);
  ASSERT_EQ(set.Register(vp8), 0);
  script_.failInit = true;
  EXPECT_EQ(set.Get(kVp8), nullptr);
  EXPECT_FALSE(set.HasCurrent());
}

TEST_F(DecodeModuleTest, ResetDecoderAndDelay) {
  Ready();
  ASSERT_EQ(Send(1, 900, voip::kKeyFrame, 1), 0);
  ASSERT_EQ(module_.Decode(now_, 0), 0);
  ASSERT_EQ(module_.ResetDecoder(), 0);
  EXPECT_EQ(module_.LastReferencePictureId(), -1);
  ASSERT_EQ(Send(2, 1800, voip::kKeyFrame, 2), 0);
  ASSERT_EQ(module_.Decode(now_, 0), 0);
  // One reset has reached the decoder by the time the second key frame is decoded.
  EXPECT_EQ(script_.resets, 1);
  EXPECT_EQ(module_.LastReceivedTimestamp(), 1800u);
  ASSERT_EQ(module_.SetMinimumPlayoutDelay(40), 0);
  ASSERT_EQ(Send(3, 2700, voip::kDeltaFrame), 0);
  ASSERT_EQ(module_.Decode(now_, 0), 0);
  // The 40 ms set as the minimum plus 20 more: 60.
  EXPECT_EQ(module_.Delay(), 40 + 10 + 10);
  EXPECT_EQ(module_.ChangeUniqueId(9), 0);
  EXPECT_EQ(module_.Id(), 9);
}

}  // namespace
