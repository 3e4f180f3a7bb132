// links: vexa_engine
// A 1280 x 720 NV12 camera picture through the capture module's intake
// (rotation, stamp, limiter, size check, conversion to I420, hand-over),
// against a bare call of the conversion in the same run. Counter `ratio` =
// intake time / bare time per picture; proposed goal: at most 1.5
// (goal_max_ratio).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "vexa/engine/picture_facade.h"
#include "vexa/media/capture/video_capture_mf.h"
#include "vexa/media/video/picture_functions.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

class NullConsumer : public voip::CaptureDataCallback {
 public:
  void OnIncomingCapturedFrame(std::int32_t, voip::RawVideoFrame& frame) override {
    benchmark::DoNotOptimize(frame.buffer[0]);
  }
  void OnCaptureEvent(std::int32_t, std::int32_t) override {}
};

class Intake : public webrtc::videocapturemodule::VideoCaptureImpl {
 public:
  Intake() : VideoCaptureImpl(1) {}
  std::int32_t Init(const char*) override { return 0; }
  std::int32_t StartCapture(const webrtc::VideoCaptureCapability&) override { return 0; }
  std::int32_t StopCapture() override { return 0; }
  bool CaptureStarted() override { return false; }
};

void BM_CaptureIntake(benchmark::State& state) {
  vexa::engine::InstallPictureFunctions();
  const voip::PictureFunctions* pictures = voip::GetPictureFunctions();
  std::vector<std::uint8_t> nv12(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
  for (std::size_t i = 0; i < nv12.size(); ++i) nv12[i] = static_cast<std::uint8_t>(i * 13);
  std::vector<std::uint8_t> i420(nv12.size());
  const std::uint32_t fourcc = 'N' | 'V' << 8 | '1' << 16 | '2' << 24;
  NullConsumer consumer;
  Intake intake;
  intake.RegisterCaptureDataCallback(&consumer, 1);
  webrtc::VideoCaptureCapability capability;
  capability.width = kWidth;
  capability.height = kHeight;
  capability.rawType = webrtc::kVideoNV12;
  std::int64_t timeMs = 100000;
  using Clock = std::chrono::steady_clock;
  Clock::duration bare{}, through{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    pictures->ConvertPitchedToI420(nv12.data(), nv12.size(), fourcc, kWidth, kHeight, kWidth, i420.data());
    const auto t1 = Clock::now();
    // 100 ms apart: every picture passes the limiter.
    timeMs += 100;
    intake.IncomingFrame(nv12.data(), static_cast<std::int32_t>(nv12.size()), capability, timeMs, kWidth);
    const auto t2 = Clock::now();
    bare += t1 - t0;
    through += t2 - t1;
    benchmark::DoNotOptimize(i420.data());
  }
  state.counters["ratio"] = bare.count() > 0 ? static_cast<double>(through.count()) / bare.count() : 0.0;
  state.counters["goal_max_ratio"] = 1.5;
}
BENCHMARK(BM_CaptureIntake);

}  // namespace
