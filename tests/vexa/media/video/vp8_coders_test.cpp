// The VP8 coders over libvpx, and the synthetic camera's card and list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "vexa/media/video/picture_functions.h"
#include "vexa/media/video/synthetic_camera.h"
#include "vexa/media/video/vp8_coders.h"

namespace voip {
namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 144;

// Only these fields are set and the rest keep their defaults. Zero sizes pass through, which the
// refusal tests use.
VideoCodec Settings(int width = kWidth, int height = kHeight) {
  VideoCodec s;
  s.codecType = voip::kVideoCodecVp8;
  s.plType = 120;
  s.width = static_cast<std::uint16_t>(width);
  s.height = static_cast<std::uint16_t>(height);
  return s;
}

// Frame n gets the time stamp n * 4500, so frame 45 carries 202500, and the round trip checks that
// it survives both coders. The buffer is reserved before the card is drawn into it.
void Card(std::uint32_t index, RawVideoFrame* frame, int width = kWidth, int height = kHeight) {
  const auto size = static_cast<std::uint32_t>(I420Size(width, height));
  ASSERT_EQ(ReserveFrameBuffer(frame, size), 0);
  DrawTestCard(index, width, height, frame->buffer);
  frame->length = size;
  frame->width = static_cast<std::uint32_t>(width);
  frame->height = static_cast<std::uint32_t>(height);
  frame->timeStamp = index * 4500;
}

// An encoded image over a buffer of the test's.
struct Coded {
  // Starts as zeros, which RefusalsAndRates needs when it checks that byte 10 was not written.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(200000);
  EncodedImage image;
  // The image points into the vector, so bytes must not be resized while the image is in use.
  Coded() {
    image.buffer = bytes.data();
    image.size = static_cast<std::uint32_t>(bytes.size());
  }
};

// The frame type passed is the same for every call, so a key frame can be asked for only through
// the flags.
std::int32_t Encode(VideoEncoder& encoder, std::uint32_t flags, RawVideoFrame& frame, EncodedImage& image) {
  return encoder.Encode(flags, frame, 0, nullptr, kDeltaFrame, image, nullptr);
}

// Peak signal-to-noise ratio in decibels. Equal pictures give 99 instead of a division by zero; a
// picture with every byte off by one gives 10 * log10(65025), about 48.1.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// The steps build on each other: calls before Init, three refused Inits, a good one, then refusals
// that leave the encoder running, and at last Release, which takes it back to uninitialised.
TEST(Vp8EncoderTest, RefusalsAndRates) {
  auto encoder = voip::CreateVp8Encoder();
  RawVideoFrame frame;
  Card(0, &frame);
  Coded coded;
  EncodedImage& image = coded.image;
  EXPECT_EQ(Encode(*encoder, 0, frame, image), voip::kCoderUninitialised);
  EXPECT_EQ(encoder->SetRates(300, 15), voip::kCoderUninitialised);
  EXPECT_EQ(encoder->Init(Settings(0, kHeight), 300, 15), voip::kCoderBadParameter);
  EXPECT_EQ(encoder->Init(Settings(kWidth, 0), 300, 15), voip::kCoderBadParameter);
  EXPECT_EQ(encoder->Init(Settings(), 300, 0), voip::kCoderBadParameter);
  ASSERT_EQ(encoder->Init(Settings(), 300, 15), voip::kCoderOk);
  EXPECT_EQ(encoder->SetRates(500, 0), voip::kCoderBadParameter);
  std::uint32_t kbps = 0, fps = 0;
  // Still the Init values, so the refused SetRates call changed nothing.
  encoder->GetRates(kbps, fps);
  EXPECT_EQ(kbps, 300u);
  EXPECT_EQ(fps, 15u);
  // Above the Init rate: held there.
  EXPECT_EQ(encoder->SetRates(800, 15), voip::kCoderOk);
  encoder->GetRates(kbps, fps);
  EXPECT_EQ(kbps, 300u);
  // A frame of another size is refused.
  RawVideoFrame other;
  // 64 x 48 against the 176 x 144 given to Init.
  Card(0, &other, 64, 48);
  EXPECT_EQ(Encode(*encoder, 0, other, image), voip::kCoderError);
  // A buffer too small for the frame: refused, nothing written past it.
  Coded tight;
  // The buffer really holds 200000 bytes and only the stated size is 10, so a write past the limit
  // would land in byte 10 and be seen.
  tight.image.size = 10;
  EXPECT_EQ(Encode(*encoder, voip::kRefForceKeyFrame, frame, tight.image), voip::kCoderError);
  EXPECT_EQ(tight.image.length, 0u);
  EXPECT_EQ(tight.bytes[10], 0);
  encoder->Release();
  EXPECT_EQ(Encode(*encoder, 0, frame, image), voip::kCoderUninitialised);
}

// Values from -16 to 16 are taken as they are. Outside that range the default is used, not the
// nearest limit: -17 does not become -16. No Init is needed first.
TEST(Vp8EncoderTest, SpeedFromComplexity) {
  auto encoder = voip::CreateVp8Encoder();
  const struct {
    int complexity;
    int speed;
  } cases[] = {{-6, -6}, {-16, -16}, {16, 16}, {0, 0}, {-17, voip::kVp8DefaultSpeed}, {99, voip::kVp8DefaultSpeed}};
  for (const auto& c : cases) {
    encoder->SetSpeed(c.complexity);
    EXPECT_EQ(encoder->GetSpeedLevel(), c.speed) << c.complexity;
  }
}

// Sixty frames go through one encoder and one decoder in order, since a delta frame builds on the
// pictures before it. Key frames may appear only at 0, where nothing precedes it, and at 45, where
// the flag asks for one.
TEST(Vp8CodersTest, KeyFramesOnlyOnRequestAndARoundTrip) {
  auto encoder = voip::CreateVp8Encoder();
  auto decoder = voip::CreateVp8Decoder();
  encoder->SetSpeed(-6);
  ASSERT_EQ(encoder->Init(Settings(), 600, 20), voip::kCoderOk);
  const VideoCodec settings = Settings();
  ASSERT_EQ(decoder->InitDecode(&settings, 1), voip::kCoderOk);
  RawVideoFrame frame;
  Coded coded;
  EncodedImage& image = coded.image;
  std::vector<int> types;
  // Starts above the 99 that Psnr gives at most, so the first measured frame replaces it.
  double worst = 100;
  for (std::uint32_t n = 0; n < 60; ++n) {
    Card(n, &frame);
    ASSERT_EQ(Encode(*encoder, n == 45 ? voip::kRefForceKeyFrame : 0, frame, image), voip::kCoderOk);
    types.push_back(image.frameType);
    EXPECT_EQ(image.timeStamp, n * 4500);
    DecodeInfo info;
    RawVideoFrame* decoded = nullptr;
    ASSERT_EQ(decoder->Decode(image, &decoded, &info, false, nullptr), voip::kCoderOk) << n;
    EXPECT_EQ(info.done, 1);
    EXPECT_EQ(info.streamError, 0);
    ASSERT_NE(decoded, nullptr);
    const RawVideoFrame& picture = *decoded;
    ASSERT_EQ(picture.width, static_cast<std::uint32_t>(kWidth));
    ASSERT_EQ(picture.height, static_cast<std::uint32_t>(kHeight));
    ASSERT_EQ(picture.length, I420Size(kWidth, kHeight));
    EXPECT_EQ(picture.timeStamp, n * 4500);
    // Frames 0 to 19 are decoded and checked but do not count towards the quality floor of 30 dB,
    // which is a mean squared error of about 65.
    if (n >= 20) worst = std::min(worst, Psnr(picture.buffer, frame.buffer, picture.length));
  }
  for (std::size_t n = 0; n < types.size(); ++n) {
    EXPECT_EQ(types[n], (n == 0 || n == 45) ? voip::kKeyFrame : voip::kDeltaFrame) << n;
  }
  EXPECT_GT(worst, 30.0);
  // The option byte switches error-resilient coding on the running encoder.
  EXPECT_EQ(encoder->SetEncoderOption(voip::kVp8OptionErrorResilient), voip::kCoderOk);
  Card(60, &frame);
  // Neither coder is initialised again, so the stream has to stay decodable across the switch.
  EXPECT_EQ(Encode(*encoder, 0, frame, image), voip::kCoderOk);
  RawVideoFrame* decoded = nullptr;
  // The decode info is optional: null is accepted here.
  EXPECT_EQ(decoder->Decode(image, &decoded, nullptr, false, nullptr), voip::kCoderOk);
}

TEST(Vp8DecoderTest, Refusals) {
  auto decoder = voip::CreateVp8Decoder();
  std::vector<std::uint8_t> bytes = {1, 2, 3};
  EncodedImage image;
  image.buffer = bytes.data();
  image.length = image.size = 3;
  image.completeFrame = true;
  RawVideoFrame* picture = nullptr;
  DecodeInfo info;
  // The same complete image is later marked incomplete, so this answer comes from the missing
  // InitDecode and not from the image.
  EXPECT_EQ(decoder->Decode(image, &picture, &info, false, nullptr), voip::kCoderUninitialised);
  EXPECT_EQ(decoder->Reset(), voip::kCoderUninitialised);
  // Null settings are accepted.
  ASSERT_EQ(decoder->InitDecode(nullptr, 1), voip::kCoderOk);
  image.completeFrame = false;
  EXPECT_EQ(decoder->Decode(image, &picture, &info, false, nullptr), voip::kCoderIncompleteFrame);
  image.completeFrame = true;
  // Marked complete, so that the lack of data is the reason for the refusal.
  EncodedImage empty;
  empty.completeFrame = true;
  EXPECT_EQ(decoder->Decode(empty, &picture, &info, false, nullptr), voip::kCoderBadParameter);
  // Bytes that are no VP8 frame: no picture, a stream error.
  bytes.assign(200, 0xAB);
  // Set again because assign may have moved the vector's storage.
  image.buffer = bytes.data();
  image.length = image.size = 200;
  EXPECT_EQ(decoder->Decode(image, &picture, &info, false, nullptr), voip::kCoderError);
  EXPECT_EQ(picture, nullptr);
  EXPECT_EQ(info.streamError, 1);
  // A stream error does not end the session; Reset still succeeds.
  EXPECT_EQ(decoder->Reset(), voip::kCoderOk);
}

TEST(SyntheticCameraTest, DeviceListAndCard) {
  auto info = MakeSyntheticDeviceInfo();
  EXPECT_EQ(info->NumberOfDevices(), 1);
  char name[512];
  char id[6];  // too short: cut and terminated
  // Room for five characters and the terminator, so the id comes back as "synth" and the call
  // still succeeds.
  ASSERT_EQ(info->GetDeviceName(0, name, sizeof name, id, sizeof id), 0);
  EXPECT_STREQ(name, kSyntheticCameraName);
  EXPECT_STREQ(id, "synth");
  // With one device, index 1 is the first one out of range.
  EXPECT_EQ(info->GetDeviceName(1, name, sizeof name, id, sizeof id), -1);
  // Null buffers of length zero are allowed, so a caller can ask whether an index exists without
  // taking the strings.
  EXPECT_EQ(info->GetDeviceName(0, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(MakeSyntheticCamera("no such camera"), nullptr);
  EXPECT_NE(MakeSyntheticCamera(kSyntheticCameraId), nullptr);
  // The card moves from frame to frame and is the same for the same index.
  std::vector<std::uint8_t> a(I420Size(32, 16)), b(a.size()), c(a.size());
  DrawTestCard(5, 32, 16, a.data());
  DrawTestCard(5, 32, 16, b.data());
  DrawTestCard(6, 32, 16, c.data());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // A start the module cannot honour.
  auto camera = MakeSyntheticCamera(kSyntheticCameraId);
  // A default capability is refused, and the refusal must not leave the camera marked as started.
  webrtc::VideoCaptureCapability bad;
  EXPECT_EQ(camera->StartCapture(bad), -1);
  EXPECT_FALSE(camera->CaptureStarted());
}

}  // namespace
}  // namespace voip
