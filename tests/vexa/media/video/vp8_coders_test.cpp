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

vie::VideoCodecSettings Settings(int width = kWidth, int height = kHeight) {
  vie::VideoCodecSettings s;
  s.codecType = vie::kCodecVP8;
  s.plType = 120;
  s.width = static_cast<std::uint16_t>(width);
  s.height = static_cast<std::uint16_t>(height);
  return s;
}

void Card(std::uint32_t index, RawVideoFrame* frame, int width = kWidth, int height = kHeight) {
  const auto size = static_cast<std::uint32_t>(I420Size(width, height));
  ASSERT_EQ(ReserveFrameBuffer(frame, size), 0);
  DrawTestCard(index, width, height, frame->buffer);
  frame->length = size;
  frame->width = static_cast<std::uint32_t>(width);
  frame->height = static_cast<std::uint32_t>(height);
  frame->timeStamp = index * 4500;
}

double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

TEST(Vp8EncoderTest, RefusalsAndRates) {
  auto encoder = vie::CreateVp8Encoder();
  RawVideoFrame frame;
  Card(0, &frame);
  vie::EncodedImage image;
  EXPECT_EQ(encoder->Encode(0, frame, &image), vie::kCoderUninitialised);
  EXPECT_EQ(encoder->SetRates(300, 15), vie::kCoderUninitialised);
  EXPECT_EQ(encoder->Init(Settings(0, kHeight), 300, 15), vie::kCoderBadParameter);
  EXPECT_EQ(encoder->Init(Settings(kWidth, 0), 300, 15), vie::kCoderBadParameter);
  EXPECT_EQ(encoder->Init(Settings(), 300, 0), vie::kCoderBadParameter);
  ASSERT_EQ(encoder->Init(Settings(), 300, 15), vie::kCoderOk);
  EXPECT_EQ(encoder->SetRates(500, 0), vie::kCoderBadParameter);
  std::uint32_t kbps = 0, fps = 0;
  encoder->GetRates(&kbps, &fps);
  EXPECT_EQ(kbps, 300u);
  EXPECT_EQ(fps, 15u);
  // Above the Init rate: held there.
  EXPECT_EQ(encoder->SetRates(800, 15), vie::kCoderOk);
  encoder->GetRates(&kbps, &fps);
  EXPECT_EQ(kbps, 300u);
  // A frame of another size is refused.
  RawVideoFrame other;
  Card(0, &other, 64, 48);
  EXPECT_EQ(encoder->Encode(0, other, &image), vie::kCoderError);
  encoder->Release();
  EXPECT_EQ(encoder->Encode(0, frame, &image), vie::kCoderUninitialised);
}

TEST(Vp8EncoderTest, SpeedFromComplexity) {
  auto encoder = vie::CreateVp8Encoder();
  const struct {
    int complexity;
    int speed;
  } cases[] = {{-6, -6}, {-16, -16}, {16, 16}, {0, 0}, {-17, vie::kVp8DefaultSpeed}, {99, vie::kVp8DefaultSpeed}};
  for (const auto& c : cases) {
    encoder->SetSpeed(c.complexity);
    EXPECT_EQ(encoder->GetSpeedLevel(), c.speed) << c.complexity;
  }
}

TEST(Vp8CodersTest, KeyFramesOnlyOnRequestAndARoundTrip) {
  auto encoder = vie::CreateVp8Encoder();
  auto decoder = vie::CreateVp8Decoder();
  encoder->SetSpeed(-6);
  ASSERT_EQ(encoder->Init(Settings(), 600, 20), vie::kCoderOk);
  ASSERT_EQ(decoder->InitDecode(Settings(), 1), vie::kCoderOk);
  RawVideoFrame frame;
  RawVideoFrame picture;
  vie::EncodedImage image;
  std::vector<int> types;
  double worst = 100;
  for (std::uint32_t n = 0; n < 60; ++n) {
    Card(n, &frame);
    ASSERT_EQ(encoder->Encode(n == 45 ? vie::kForceKeyFrame : 0, frame, &image), vie::kCoderOk);
    types.push_back(image.frameType);
    EXPECT_EQ(image.timeStamp, n * 4500);
    vie::DecodeReport report;
    ASSERT_EQ(decoder->Decode(image, &picture, &report), vie::kCoderOk) << n;
    EXPECT_TRUE(report.pictureProduced);
    EXPECT_FALSE(report.pictureCorrupted);
    ASSERT_EQ(picture.width, static_cast<std::uint32_t>(kWidth));
    ASSERT_EQ(picture.height, static_cast<std::uint32_t>(kHeight));
    ASSERT_EQ(picture.length, I420Size(kWidth, kHeight));
    EXPECT_EQ(picture.timeStamp, n * 4500);
    if (n >= 20) worst = std::min(worst, Psnr(picture.buffer, frame.buffer, picture.length));
  }
  for (std::size_t n = 0; n < types.size(); ++n) {
    EXPECT_EQ(types[n], (n == 0 || n == 45) ? vie::kKeyFrame : vie::kDeltaFrame) << n;
  }
  EXPECT_GT(worst, 30.0);
  // The option byte switches error-resilient coding on the running encoder.
  EXPECT_EQ(encoder->SetEncoderOption(vie::kVp8OptionErrorResilient), vie::kCoderOk);
  Card(60, &frame);
  EXPECT_EQ(encoder->Encode(0, frame, &image), vie::kCoderOk);
  EXPECT_EQ(decoder->Decode(image, &picture, nullptr), vie::kCoderOk);
}

TEST(Vp8DecoderTest, Refusals) {
  auto decoder = vie::CreateVp8Decoder();
  vie::EncodedImage image;
  image.data = {1, 2, 3};
  RawVideoFrame picture;
  vie::DecodeReport report;
  EXPECT_EQ(decoder->Decode(image, &picture, &report), vie::kCoderUninitialised);
  EXPECT_EQ(decoder->Reset(), vie::kCoderUninitialised);
  ASSERT_EQ(decoder->InitDecode(Settings(), 1), vie::kCoderOk);
  image.completeFrame = false;
  EXPECT_EQ(decoder->Decode(image, &picture, &report), vie::kCoderIncompleteFrame);
  image.completeFrame = true;
  vie::EncodedImage empty;
  EXPECT_EQ(decoder->Decode(empty, &picture, &report), vie::kCoderBadParameter);
  // Bytes that are no VP8 frame: no picture, nothing written.
  image.data.assign(200, 0xAB);
  EXPECT_EQ(decoder->Decode(image, &picture, &report), vie::kCoderError);
  EXPECT_FALSE(report.pictureProduced);
  EXPECT_EQ(picture.length, 0u);
  EXPECT_EQ(decoder->Reset(), vie::kCoderOk);
}

TEST(SyntheticCameraTest, DeviceListAndCard) {
  auto info = MakeSyntheticDeviceInfo();
  EXPECT_EQ(info->NumberOfDevices(), 1);
  char name[512];
  char id[6];  // too short: cut and terminated
  ASSERT_EQ(info->GetDeviceName(0, name, sizeof name, id, sizeof id), 0);
  EXPECT_STREQ(name, kSyntheticCameraName);
  EXPECT_STREQ(id, "synth");
  EXPECT_EQ(info->GetDeviceName(1, name, sizeof name, id, sizeof id), -1);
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
  webrtc::VideoCaptureCapability bad;
  EXPECT_EQ(camera->StartCapture(bad), -1);
  EXPECT_FALSE(camera->CaptureStarted());
}

}  // namespace
}  // namespace voip
