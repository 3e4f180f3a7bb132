// The video wrapper's preview fan-out and the VP8 encoder, in one run.
// Fan-out: the cost per camera frame of handing it to 1 to 4 preview
// renderers (all but the last get a copy), at 320 x 240 and 640 x 480;
// "ratio_vs_copy" is that cost over one plain copy of the frame measured in
// the same process (expected about renderers - 1; goal: at most one copy
// per renderer). VP8: the time to encode one 320 x 240 frame at complexity
// -6; "ratio_vs_realtime" is that time over a frame interval at 20 frames per
// second (goal: at most a quarter of the interval, so a call's encoding
// keeps up with the camera on one core).
// links: vexa_call vexa_engine vexa_media
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vexa/call/vie_wrap.h"
#include "vexa/engine/video_engine.h"
#include "vexa/media/video/picture_functions.h"
#include "vexa/media/video/synthetic_camera.h"
#include "vexa/media/video/vp8_coders.h"

namespace {

class TouchingSink : public voip::ViEFrameCallback {
 public:
  void DeliverFrame(voip::RawVideoFrame& frame) override { benchmark::DoNotOptimize(frame.buffer[0]); }
};

void MakeFrame(int width, int height, voip::RawVideoFrame* frame) {
  const auto size = static_cast<std::uint32_t>(voip::I420Size(width, height));
  voip::ReserveFrameBuffer(frame, size);
  voip::DrawTestCard(0, width, height, frame->buffer);
  frame->length = size;
  frame->width = static_cast<std::uint32_t>(width);
  frame->height = static_cast<std::uint32_t>(height);
}

// One copy of a frame of that size, in seconds (the baseline).
double CopySeconds(int width, int height) {
  voip::RawVideoFrame frame;
  MakeFrame(width, height, &frame);
  std::vector<std::uint8_t> copy(frame.length);
  constexpr int kRounds = 400;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    std::memcpy(copy.data(), frame.buffer, frame.length);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

void FanOut(benchmark::State& state) {
  const int renderers = static_cast<int>(state.range(0));
  const int width = static_cast<int>(state.range(1));
  const int height = width * 3 / 4;
  voip::ViEWrap wrap(vie::CreateVideoEngine());
  std::vector<std::unique_ptr<TouchingSink>> sinks;
  for (int i = 0; i < renderers; ++i) {
    sinks.push_back(std::make_unique<TouchingSink>());
    wrap.AddPreview(sinks.back().get());
  }
  voip::RawVideoFrame frame;
  MakeFrame(width, height, &frame);
  const double baseline = CopySeconds(width, height);
  wrap.DeliverFrame(frame);  // the copy's buffer is made on the first frame
  for (auto _ : state) wrap.DeliverFrame(frame);
  state.counters["ratio_vs_copy"] = benchmark::Counter(static_cast<double>(state.iterations()) * baseline,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["goal_max_ratio_vs_copy"] = renderers;
}
BENCHMARK(FanOut)->ArgsProduct({{1, 2, 3, 4}, {320, 640}})->ArgNames({"renderers", "width"});

void Vp8Encode(benchmark::State& state) {
  auto encoder = voip::CreateVp8Encoder();
  voip::VideoCodec settings;
  settings.codecType = voip::kVideoCodecVp8;
  settings.width = 320;
  settings.height = 240;
  encoder->SetSpeed(-6);
  if (encoder->Init(settings, 500, 20) != 0) {
    state.SkipWithError("encoder refused");
    return;
  }
  std::vector<voip::RawVideoFrame> frames(20);
  for (std::uint32_t n = 0; n < frames.size(); ++n) {
    MakeFrame(320, 240, &frames[n]);
    voip::DrawTestCard(n, 320, 240, frames[n].buffer);
  }
  std::vector<std::uint8_t> bytes(320 * 240 * 2);
  voip::EncodedImage image;
  image.buffer = bytes.data();
  image.size = static_cast<std::uint32_t>(bytes.size());
  std::size_t n = 0;
  for (auto _ : state) {
    voip::RawVideoFrame& frame = frames[n++ % frames.size()];
    frame.timeStamp += 4500;
    encoder->Encode(0, frame, 0, nullptr, voip::kDeltaFrame, image, nullptr);
    benchmark::DoNotOptimize(image.buffer);
  }
  state.counters["ratio_vs_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) / 20.0,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["goal_max_ratio_vs_realtime"] = 0.25;
}
BENCHMARK(Vp8Encode);

}  // namespace
