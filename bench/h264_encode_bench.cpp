// The H.264 encoder against libopenh264 and x264 on the same pictures, in
// one run: 300 frames (15 frames/s) of mandelbrot and of testsrc2 with
// sensor-like temporal noise, made by ffmpeg at bench time, at 320x240 and
// 640x480, each coded single-threaded at 300, 500 and 800 kbit/s.
//
// Our encoder runs at speed levels 0, 3 and 7, with the denoiser on and off;
// libopenh264 in its bit-rate mode (Baseline); x264 as a program
// (`--profile baseline --preset ultrafast`, and `--preset veryfast --tune
// zerolatency`, both `--threads 1`), timed as a whole process.
//
// Reported per target rate: frames per second, the achieved rate over the
// whole run and its worst 1 s window (relative to the target), PSNR-Y, the
// largest P frame over its budget, heap bytes taken while coding (ours), and
// for ours the ratios to libopenh264 of the same run: fps ratio (against a
// libopenh264 run made right after each of ours), PSNR-Y
// difference and the Bjontegaard rate difference over the three targets.
// Goals (ratios within the run): at speed level 3 at least a third of
// libopenh264's fps; the rate within +-10% of the target; PSNR-Y within
// 1.5 dB of libopenh264 (where our denoiser runs, PSNR-Y against the
// filtered picture the coder was given); no P frame above 4 times its
// budget.
// links: vexa_h264 vexa_media vexa_h264_test_tools
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/bench_check.h"
#include "bench/heap_accounting.h"
#include "tests/vexa/h264/tools/openh264_harness.h"
#include "tests/vexa/h264/tools/oracles.h"
#include "tests/vexa/h264/tools/tool_run.h"
#include "tests/vexa/h264/tools/y4m.h"
#include "vexa/h264/encoder/h264_encoder.h"

namespace {

using vexa_test::Picture;
using vexa_test::Video;

constexpr int kFps = 15;
constexpr int kRates[3] = {300, 500, 800};

int FrameCount() { return velkin_bench::CheckRun() ? 30 : 300; }

enum Source { kMandelbrot, kNoisyTestsrc2 };

// The input, made once per source and size and kept as a Y4M file and in memory.
struct Input {
  Video video;
  std::filesystem::path y4m;
};

const Input* GetInput(Source source, int width, int height, std::string& error) {
  static vexa_test::TempDir dir;
  static std::map<std::tuple<int, int, int>, Input> inputs;
  const auto key = std::make_tuple(static_cast<int>(source), width, height);
  auto it = inputs.find(key);
  if (it != inputs.end()) return &it->second;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string graph = source == kMandelbrot
                                ? "mandelbrot=size=" + size + ":rate=" + std::to_string(kFps)
                                : "testsrc2=size=" + size + ":rate=" + std::to_string(kFps) +
                                      ",noise=c0s=10:c0f=t+u:c1s=6:c1f=t+u:c2s=6:c2f=t+u:all_seed=7";
  Input input;
  input.y4m = dir / ("in_" + std::to_string(static_cast<int>(source)) + "_" + size + ".y4m");
  const vexa_test::ToolResult r =
      vexa_test::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", graph, "-frames:v",
                          std::to_string(FrameCount()), "-pix_fmt", "yuv420p", input.y4m.string()});
  if (r.exitCode != 0) {
    error = "ffmpeg: " + r.err;
    return nullptr;
  }
  if (!vexa_test::ReadY4m(input.y4m, input.video, error)) return nullptr;
  return &inputs.emplace(key, std::move(input)).first->second;
}

double PsnrY(const Picture& a, const Picture& b) {
  return vexa_test::Psnr(a.Y(), b.Y(), static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
}

// One coded run at one target rate.
struct RunResult {
  double seconds = 0;
  double kbps = 0;
  double worstWindow = 0;  // the 1 s window furthest from the target, relative
  double psnrY = 0;
  double largestPOverBudget = 0;
  double heapBytes = 0;
  // Runs through our input denoiser: PSNR-Y against the filtered picture
  // the coder was given, and of that picture against the input.
  bool filtered = false;
  double psnrYCoded = 0;
  double psnrYFilterAlone = 0;
};

// Rate statistics from per-frame sizes (bytes), the first frame a key frame.
void RateStats(const std::vector<std::size_t>& sizes, int targetKbps, RunResult& r) {
  double total = 0;
  for (std::size_t s : sizes) total += static_cast<double>(s);
  r.kbps = total * 8 / 1000 / (static_cast<double>(sizes.size()) / kFps);
  r.worstWindow = 0;
  for (std::size_t start = 0; start + kFps <= sizes.size(); start += kFps) {
    double window = 0;
    for (std::size_t i = start; i < start + kFps; ++i) window += static_cast<double>(sizes[i]);
    r.worstWindow = std::max(r.worstWindow, std::abs(window * 8 / 1000 / targetKbps - 1));
  }
  const double budget = targetKbps * 1000.0 / 8 / kFps;
  r.largestPOverBudget = 0;
  for (std::size_t i = 1; i < sizes.size(); ++i) r.largestPOverBudget = std::max(r.largestPOverBudget, sizes[i] / budget);
}

// PSNR-Y of decoded pictures against the input; a frame that produced no
// picture (skipped by the encoder) shows the previous one.
double ShownPsnr(const Video& input, const std::vector<Picture>& decoded, const std::vector<std::size_t>& sizes) {
  double sum = 0;
  std::size_t next = 0;
  const Picture* shown = nullptr;
  for (std::size_t n = 0; n < input.frames.size(); ++n) {
    if ((sizes.empty() || sizes[n] > 0) && next < decoded.size()) shown = &decoded[next++];
    sum += shown != nullptr ? PsnrY(*shown, input.frames[n]) : 0;
  }
  return sum / static_cast<double>(input.frames.size());
}

bool RunOurs(const Video& video, int level, bool denoise, int kbps, RunResult& r, std::string& error) {
  voip::H264Encoder encoder;
  voip::VideoCodec settings;
  settings.codecType = voip::kVideoCodecH264;
  settings.plType = 96;
  settings.width = static_cast<std::uint16_t>(video.width);
  settings.height = static_cast<std::uint16_t>(video.height);
  settings.denoise = denoise ? 1 : 0;
  if (encoder.Init(settings, static_cast<std::uint32_t>(kbps), kFps) != 0) return error = "Init failed", false;
  // The engine's speed for the level: -16..-10 is 7, -n for 4..9 is n - 3, -1 is 0.
  encoder.SetSpeed(level == 0 ? -1 : -(level + 3));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(video.width) * video.height * 2);
  voip::RawVideoFrame frame;
  const std::size_t bytes = video.frames[0].data.size();
  voip::ReserveFrameBuffer(&frame, static_cast<std::uint32_t>(bytes));
  frame.length = static_cast<std::uint32_t>(bytes);
  std::vector<std::size_t> sizes;
  sizes.reserve(video.frames.size());
  std::vector<Picture> recons(video.frames.size(), Picture(video.width, video.height));
  // The filter runs below speed level 2; its runs take two PSNRs a frame
  // more (they have no speed goal).
  const bool filtered = denoise && level < 2;
  double codedSum = 0, aloneSum = 0;
  std::vector<std::uint8_t> filteredY(filtered ? static_cast<std::size_t>(video.width) * video.height : 0);
  const long long heapBefore = bench_heap::Current();
  bench_heap::ResetPeak();
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t n = 0; n < video.frames.size(); ++n) {
    std::memcpy(frame.buffer, video.frames[n].data.data(), bytes);
    voip::EncodedImage image;
    image.buffer = out.data();
    image.size = static_cast<std::uint32_t>(out.size());
    encoder.SetRates(static_cast<std::uint32_t>(kbps), kFps);
    if (encoder.Encode(n == 0 ? voip::kRefForceKeyFrame : 0, frame, 0, nullptr, 0, image, nullptr) != 0)
      return error = "Encode failed", false;
    sizes.push_back(image.length);
    std::memcpy(recons[n].data.data(), frame.buffer, bytes);  // the reconstruction, in place
    if (filtered) {
      // The filter's picture is the coder's input (no cropping at these sizes).
      const vexa::h264::Planes& in = encoder.CoreState()->denoised;
      const std::size_t w = static_cast<std::size_t>(video.width);
      for (int y = 0; y < video.height; ++y) {
        std::memcpy(filteredY.data() + y * w, in.y + static_cast<std::ptrdiff_t>(y) * in.strideY, w);
      }
      codedSum += vexa_test::Psnr(recons[n].Y(), filteredY.data(), filteredY.size());
      aloneSum += vexa_test::Psnr(filteredY.data(), video.frames[n].Y(), filteredY.size());
    }
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.heapBytes = static_cast<double>(bench_heap::Peak() - heapBefore);
  RateStats(sizes, kbps, r);
  double sum = 0;
  for (std::size_t n = 0; n < video.frames.size(); ++n) sum += PsnrY(recons[n], video.frames[n]);
  r.psnrY = sum / static_cast<double>(video.frames.size());
  r.filtered = filtered;
  r.psnrYCoded = codedSum / static_cast<double>(video.frames.size());
  r.psnrYFilterAlone = aloneSum / static_cast<double>(video.frames.size());
  return true;
}

bool RunOpenH264(const Video& video, int kbps, RunResult& r, std::string& error) {
  std::vector<std::uint8_t> stream;
  std::vector<std::size_t> sizes;
  const auto start = std::chrono::steady_clock::now();
  if (!vexa_test::OpenH264Encode(video, kbps * 1000, stream, error, true, &sizes)) return false;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RateStats(sizes, kbps, r);
  std::vector<Picture> decoded;
  if (!vexa_test::OpenH264Decode(stream, decoded, error)) return false;
  r.psnrY = ShownPsnr(video, decoded, sizes);
  return true;
}

bool RunX264(const Input& input, bool ultrafast, int kbps, RunResult& r, std::string& error) {
  static vexa_test::TempDir dir;
  const std::filesystem::path out = dir / "x264.264";
  std::vector<std::string> args = {"x264", "--quiet", "--profile", "baseline", "--threads", "1", "--bitrate",
                                   std::to_string(kbps), "--fps", std::to_string(kFps), "-o", out.string()};
  if (ultrafast) {
    args.insert(args.end(), {"--preset", "ultrafast"});
  } else {
    args.insert(args.end(), {"--preset", "veryfast", "--tune", "zerolatency"});
  }
  args.push_back(input.y4m.string());
  const auto start = std::chrono::steady_clock::now();
  const vexa_test::ToolResult t = vexa_test::RunTool(args);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (t.exitCode != 0) return error = "x264: " + t.err, false;
  const vexa_test::Decoded decoded = vexa_test::FfmpegDecode(out, input.video.width, input.video.height);
  if (!decoded.ok) return error = decoded.error, false;
  const auto bytes = static_cast<double>(std::filesystem::file_size(out));
  r.kbps = bytes * 8 / 1000 / (static_cast<double>(input.video.frames.size()) / kFps);
  r.psnrY = ShownPsnr(input.video, decoded.frames, {});
  return true;
}

// The Bjontegaard rate difference (percent) of curve b against curve a,
// each three (kbps, PSNR) points, by piecewise-linear interpolation of
// log-rate over the PSNR range both cover.
double BdRate(const RunResult a[3], const RunResult b[3]) {
  auto curve = [](const RunResult r[3]) {
    std::vector<std::pair<double, double>> c;
    for (int i = 0; i < 3; ++i) c.emplace_back(r[i].psnrY, std::log(r[i].kbps));
    std::sort(c.begin(), c.end());
    return c;
  };
  const auto ca = curve(a), cb = curve(b);
  const double lo = std::max(ca.front().first, cb.front().first), hi = std::min(ca.back().first, cb.back().first);
  if (!(hi > lo)) return NAN;
  auto at = [](const std::vector<std::pair<double, double>>& c, double p) {
    for (std::size_t i = 1; i < c.size(); ++i) {
      if (p <= c[i].first || i + 1 == c.size()) {
        const double t = (p - c[i - 1].first) / std::max(1e-9, c[i].first - c[i - 1].first);
        return c[i - 1].second + t * (c[i].second - c[i - 1].second);
      }
    }
    return c.back().second;
  };
  constexpr int kSteps = 64;
  double diff = 0;
  for (int i = 0; i <= kSteps; ++i) {
    const double p = lo + (hi - lo) * i / kSteps;
    diff += at(cb, p) - at(ca, p);
  }
  return (std::exp(diff / (kSteps + 1)) - 1) * 100;
}

// libopenh264's results, kept for the ratios of the other runs.
const RunResult* OpenH264Results(Source source, int width, int height, std::string& error) {
  static std::map<std::tuple<int, int, int>, std::vector<RunResult>> cache;
  const auto key = std::make_tuple(static_cast<int>(source), width, height);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.data();
  const Input* input = GetInput(source, width, height, error);
  if (input == nullptr) return nullptr;
  std::vector<RunResult> results(3);
  for (int i = 0; i < 3; ++i) {
    if (!RunOpenH264(input->video, kRates[i], results[static_cast<std::size_t>(i)], error)) return nullptr;
  }
  return cache.emplace(key, std::move(results)).first->second.data();
}

void Report(benchmark::State& state, const RunResult r[3], std::size_t frames) {
  double seconds = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string t = "_" + std::to_string(kRates[i]);
    state.counters["fps" + t] = static_cast<double>(frames) / r[i].seconds;
    state.counters["kbps" + t] = r[i].kbps;
    state.counters["rate_error" + t] = r[i].kbps / kRates[i] - 1;
    state.counters["worst_window_error" + t] = r[i].worstWindow;
    state.counters["psnr_y" + t] = r[i].psnrY;
    state.counters["largest_p_over_budget" + t] = r[i].largestPOverBudget;
    seconds += r[i].seconds;
  }
  state.SetIterationTime(seconds);
}

// Runs `run` (kbps, result, error) at every target rate, once per benchmark
// iteration; false, with the run's error shown, when one fails.
template <typename Run>
bool RunEachRate(benchmark::State& state, RunResult r[3], Run run) {
  std::string error;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      if (!run(kRates[i], r[i], error)) {
        state.SkipWithError(error.c_str());
        return false;
      }
    }
  }
  return true;
}

void OursBench(benchmark::State& state, Source source, int width, int height, int level, bool denoise) {
  std::string error;
  const Input* input = GetInput(source, width, height, error);
  const RunResult* reference = input != nullptr ? OpenH264Results(source, width, height, error) : nullptr;
  if (reference == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  // libopenh264 codes the same pictures again right after each of our
  // runs, so that the speed ratio compares two runs made side by side.
  RunResult r[3];
  double openh264Seconds[3] = {};
  if (!RunEachRate(state, r, [&](int kbps, RunResult& out, std::string& e) {
        if (!RunOurs(input->video, level, denoise, kbps, out, e)) return false;
        RunResult again;
        if (!RunOpenH264(input->video, kbps, again, e)) return false;
        openh264Seconds[&out - r] = again.seconds;
        return true;
      }))
    return;
  Report(state, r, input->video.frames.size());
  double heap = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string t = "_" + std::to_string(kRates[i]);
    state.counters["fps_ratio_vs_openh264" + t] = openh264Seconds[i] / r[i].seconds;
    state.counters["psnr_y_minus_openh264" + t] = r[i].psnrY - reference[i].psnrY;
    heap = std::max(heap, r[i].heapBytes);
  }
  state.counters["bd_rate_vs_openh264_percent"] = BdRate(reference, r);
  state.counters["heap_bytes_per_frame"] = heap / static_cast<double>(input->video.frames.size());
  // Each goal stands beside the counter of each rate it bounds.
  for (int i = 0; i < 3; ++i) {
    const std::string t = "_" + std::to_string(kRates[i]);
    if (level == 3) state.counters["goal_min_fps_ratio_vs_openh264" + t] = 1.0 / 3;
    state.counters["goal_max_rate_error" + t] = 0.1;
    state.counters["goal_max_largest_p_over_budget" + t] = 4;
    if (!r[i].filtered) {
      state.counters["goal_min_psnr_y_minus_openh264" + t] = -1.5;
      continue;
    }
    // Behind the denoiser the PSNR against the input also counts what the
    // filter took away (its own PSNR against the input is reported), which
    // no coder could win back; the coding is held to the goal against the
    // picture it was given, libopenh264's against the input it was given.
    state.counters["psnr_y_filter_alone" + t] = r[i].psnrYFilterAlone;
    state.counters["psnr_y_coded_minus_openh264" + t] = r[i].psnrYCoded - reference[i].psnrY;
    state.counters["goal_min_psnr_y_coded_minus_openh264" + t] = -1.5;
  }
}

void OpenH264Bench(benchmark::State& state, Source source, int width, int height) {
  std::string error;
  const RunResult* r = nullptr;
  for (auto _ : state) r = OpenH264Results(source, width, height, error);
  if (r == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  Report(state, r, static_cast<std::size_t>(FrameCount()));
}

void X264Bench(benchmark::State& state, Source source, int width, int height, bool ultrafast) {
  std::string error;
  const Input* input = GetInput(source, width, height, error);
  if (input == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  RunResult r[3];
  if (!RunEachRate(state, r, [&](int kbps, RunResult& out, std::string& e) {
        return RunX264(*input, ultrafast, kbps, out, e);
      }))
    return;
  Report(state, r, input->video.frames.size());
}

void RegisterAll() {
  // A check run (bench/bench_check.h) codes one source at one size with one
  // of our speed levels (the one every goal counter shows for), within the
  // check's time under the sanitizers.
  const bool check = velkin_bench::CheckRun();
  const std::pair<Source, const char*> sources[] = {{kMandelbrot, "mandelbrot"}, {kNoisyTestsrc2, "noisy_testsrc2"}};
  const std::pair<int, int> sizes[] = {{320, 240}, {640, 480}};
  for (const auto& [source, sourceName] : sources) {
    if (check && source != kMandelbrot) continue;
    for (const auto& [w, h] : sizes) {
      if (check && w != 320) continue;
      const std::string base = std::string(sourceName) + "_" + std::to_string(w) + "x" + std::to_string(h);
      benchmark::RegisterBenchmark(("openh264/" + base).c_str(), OpenH264Bench, source, w, h)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      for (int level : {0, 3, 7}) {
        if (check && level != 3) continue;
        for (bool denoise : {false, true}) {
          if (check && denoise) continue;
          const std::string name = "ours_level" + std::to_string(level) + (denoise ? "_denoise/" : "/") + base;
          benchmark::RegisterBenchmark(name.c_str(), OursBench, source, w, h, level, denoise)
              ->Iterations(1)
              ->UseManualTime()
              ->Unit(benchmark::kMillisecond);
        }
      }
      for (bool ultrafast : {true, false}) {
        const std::string name = std::string(ultrafast ? "x264_ultrafast/" : "x264_veryfast_zerolatency/") + base;
        benchmark::RegisterBenchmark(name.c_str(), X264Bench, source, w, h, ultrafast)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

const bool kRegistered = (RegisterAll(), true);

}  // namespace
