// The software video drawing, one rendered frame as the render thread draws
// it: a 1366 x 768 window, a 640 x 480 I420 layer over the whole window and
// a 320 x 240 one in a corner (clear, two quads, present to the panel).
// Counters: ms_per_pass (wanted: at most 10 on one core, so a 20 ms render
// cadence holds with room) and ratio, the pass against a baseline of the
// same process: the same two pictures converted pixel by pixel at their own
// size into a flat buffer, with no sampling or rasterising. The goal is the
// ratio (goal_max_ratio 4): the pass fills 2.7 times the baseline's pixels,
// and 10 ms is about four times the baseline on an optimised build.
// links: vexa_media
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/media/draw/shaders.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "vexa/media/render/d3d11_device_adapter.h"
#include "vexa/media/render/d3d11_surface_adapter.h"
#include "vexa/media/video/raw_video_frame.h"

namespace {

namespace draw = platform::draw;

void FillFrame(voip::RawVideoFrame& f, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t size = w * h + 2 * (w / 2) * (h / 2);
  voip::ReserveFrameBuffer(&f, size);
  f.width = w;
  f.height = h;
  f.length = size;
  for (std::uint32_t i = 0; i < size; ++i) f.buffer[i] = std::uint8_t(i * 31 + i / w);
}

// Converts a frame at its own size, nearest chroma, into B, G, R, A.
void ConvertFlat(const voip::RawVideoFrame& f, std::vector<std::uint8_t>& out) {
  const std::uint32_t w = f.width, h = f.height;
  out.resize(std::size_t(w) * h * 4);
  const std::uint8_t* u = f.buffer + w * h;
  const std::uint8_t* v = f.buffer + (5 * w * h) / 4;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t c = (y / 2) * (w / 2) + x / 2;
      const draw::Float4 rgb = draw::I420PixelShader(f.buffer[y * w + x] / 255.0f, u[c] / 255.0f, v[c] / 255.0f);
      std::uint8_t* p = out.data() + (std::size_t(y) * w + x) * 4;
      p[0] = draw::ToUnorm8(rgb.b);
      p[1] = draw::ToUnorm8(rgb.g);
      p[2] = draw::ToUnorm8(rgb.r);
      p[3] = 255;
    }
}

void SoftRenderPass(benchmark::State& state) {
  platform::xaml::testing::XamlTestDriver driver;
  driver.SetWindowSize(1366, 768);
  auto panel = platform::make<platform::xaml::controls::SwapChainBackgroundPanel>();
  webrtc::D3D11DeviceAdapter adapter;
  if (adapter.Init(panel, nullptr) != 0) {
    state.SkipWithError("no device");
    return;
  }
  std::unique_ptr<webrtc::D3DSurfaceAdapter> large(adapter.CreateSurface()), small(adapter.CreateSurface());
  voip::RawVideoFrame f640, f320;
  FillFrame(f640, 640, 480);
  FillFrame(f320, 320, 240);
  large->SetFrame(f640);
  small->SetFrame(f320);
  std::vector<std::uint8_t> flat;
  double pass_s = 0, base_s = 0;
  std::int64_t passes = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    adapter.BeginDraw();
    large->Draw(0, 0, 0, 1, 1, 0, 0, 1, 1);
    small->Draw(0, 0.7f, 0.7f, 0.95f, 0.95f, 0, 0, 1, 1);
    adapter.Present();
    auto t1 = std::chrono::steady_clock::now();
    ConvertFlat(f640, flat);
    ConvertFlat(f320, flat);
    benchmark::DoNotOptimize(flat.data());
    auto t2 = std::chrono::steady_clock::now();
    pass_s += std::chrono::duration<double>(t1 - t0).count();
    base_s += std::chrono::duration<double>(t2 - t1).count();
    ++passes;
    driver.RunIdle();  // the panel takes the picture
  }
  if (passes > 0) {
    state.counters["ms_per_pass"] = pass_s * 1000 / double(passes);
    state.counters["ratio"] = base_s > 0 ? pass_s / base_s : 0;
    state.counters["goal_max_ratio"] = 4;
  }
}
BENCHMARK(SoftRenderPass)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
