// The whole video renderer at work: a 1366 x 768 window, two video layers
// (640 x 480 over the window, 320 x 240 in a corner) and a 96 x 64 bitmap,
// one new frame in each video layer per pass, timed until the render thread
// has presented. Counters: passes_per_s (goal at least 50 on one core, so the
// 20 ms cadence holds) and ratio, the renderer's pass against a baseline of
// the same process: the same three pictures drawn straight through the
// device adapter on the calling thread (goal at most 1.5: the thread, the
// lock, the layers and the layout add little to the drawing itself).
// The test driver holds the clock still, so the renderer's 20 ms timer does
// not run by itself (left alone, every pass waited for the 100 ms fallback
// and the figures measured that wait). Each pass therefore moves the clock
// on by one period and runs the due timers: the timed pass is the frames'
// upload, the timer's wake-up and the render thread's whole turn up to its
// present, without the wait for the next period.
// links: vexa_media
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/imaging/png_decoder.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "vexa/media/render/d3d11_device_adapter.h"
#include "vexa/media/render/video_render_d3d.h"
#include "vexa/media/video/raw_video_frame.h"
#include "vexa/system/timer_queue.h"

namespace {

using Panel = platform::xaml::controls::SwapChainBackgroundPanel;

void FillFrame(voip::RawVideoFrame& f, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t size = w * h * 3 / 2;
  voip::ReserveFrameBuffer(&f, size);
  f.width = w;
  f.height = h;
  f.length = size;
  for (std::uint32_t i = 0; i < size; ++i) f.buffer[i] = std::uint8_t(i * 31 + i / w);
}

class Place : public voip::VideoRenderFeedback {
 public:
  explicit Place(std::array<float, 8> p) : p_(p) {}
  std::int32_t ComputeLayout(std::uint32_t, const voip::LayerGeometry*, float* out) override {
    std::copy(p_.begin(), p_.end(), out);
    return 0;
  }

 private:
  std::array<float, 8> p_;
};

// Target left, bottom, right, top; texture left, bottom, right, top.
constexpr std::array<float, 8> kWhole = {0, 1, 1, 0, 0, 1, 1, 0};
constexpr std::array<float, 8> kCorner = {0.7f, 0.95f, 0.95f, 0.7f, 0, 1, 1, 0};
constexpr std::array<float, 8> kBadge = {0.05f, 0.15f, 0.15f, 0.05f, 0, 1, 1, 0};

void RenderThreadPass(benchmark::State& state) {
  platform::xaml::testing::XamlTestDriver driver;
  driver.SetWindowSize(1366, 768);
  auto pump = [&](const std::function<bool()>& done) {
    while (!done()) {
      if (!driver.Dispatcher()->RunOne()) std::this_thread::yield();
    }
    driver.RunIdle();
  };
  auto panel = platform::make<Panel>();
  auto renderer = std::make_unique<webrtc::VideoRenderDirect3D>(panel);
  std::atomic<int> init{1};
  std::thread starter([&] { init = renderer->Init(); });
  pump([&] { return init != 1; });
  starter.join();
  if (init != 0) {
    state.SkipWithError("no device");
    return;
  }
  voip::RawVideoFrame f640, f320;
  FillFrame(f640, 640, 480);
  FillFrame(f320, 320, 240);
  std::vector<std::uint8_t> badge(96 * 64 * 4, 200);
  const voip::VoIPImage image{badge.data(), 96, 64, 96 * 4};
  Place whole(kWhole), corner(kCorner), place_badge(kBadge);
  voip::VideoRenderCallback* large = renderer->CreateChannel(1, 2, 0, 0, 1, 1);
  voip::VideoRenderCallback* small = renderer->CreateChannel(2, 1, 0, 0, 1, 1);
  renderer->SetLayoutCallback(1, &whole);
  renderer->SetLayoutCallback(2, &corner);
  renderer->SetBitmap(3, &image, 0, 0, true);
  renderer->SetLayoutCallback(3, &place_badge);

  // The baseline: the same pictures drawn straight through a device.
  auto other = platform::make<Panel>();
  webrtc::D3D11DeviceAdapter adapter;
  adapter.Init(other, nullptr);
  std::unique_ptr<webrtc::D3DSurfaceAdapter> s640(adapter.CreateSurface()), s320(adapter.CreateSurface()),
      sbadge(adapter.CreateSurface());
  platform::imaging::DecodedImage decoded{96, 64, badge};
  sbadge->SetBitmap(&decoded, nullptr);

  double pass_s = 0, base_s = 0;
  std::int64_t passes = 0;
  for (auto _ : state) {
    const std::uint64_t seen = renderer->Presents();
    auto t0 = std::chrono::steady_clock::now();
    large->RenderFrame(f640);
    small->RenderFrame(f320);
    platform::Clock::AdvanceForTest(20 * platform::Clock::kTicksPerMillisecond);
    vexa::system::TimerQueue::Instance().RunDueForTest();
    pump([&] { return renderer->Presents() > seen; });
    auto t1 = std::chrono::steady_clock::now();
    s640->SetFrame(f640);
    s320->SetFrame(f320);
    adapter.BeginDraw();
    s640->Draw(0, 0, 0, 1, 1, 0, 0, 1, 1);
    s320->Draw(0, 0.7f, 0.7f, 0.95f, 0.95f, 0, 0, 1, 1);
    sbadge->Draw(0, 0.05f, 0.05f, 0.15f, 0.15f, 0, 0, 1, 1);
    adapter.Present();
    driver.RunIdle();
    auto t2 = std::chrono::steady_clock::now();
    pass_s += std::chrono::duration<double>(t1 - t0).count();
    base_s += std::chrono::duration<double>(t2 - t1).count();
    ++passes;
  }
  renderer.reset();
  pump([] { return webrtc::VideoRenderDirect3D::LiveStates() == 0; });
  if (passes > 0 && pass_s > 0) {
    state.counters["passes_per_s"] = double(passes) / pass_s;
    state.counters["goal_min_passes_per_s"] = 50;
    state.counters["ratio"] = base_s > 0 ? pass_s / base_s : 0;
    state.counters["goal_max_ratio"] = 1.5;
  }
}
BENCHMARK(RenderThreadPass)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
