// The H.264 decoder against ffmpeg and libopenh264 on the same streams, in
// one run: 300 frames (15 frames/s) of testsrc2 with sensor-like noise, made
// by ffmpeg at bench time, at 640x480 and 1280x720, coded by our encoder, by
// x264 (Baseline, one reference; five references and four slices) and by
// libopenh264.
//
// Our decoder is the engine's H.264 decoder fed as the receive side feeds it
// (one encoded image per NAL unit, units longer than 1200 bytes in FU-A
// fragments); ffmpeg runs as a program (`-threads 1 -benchmark`, its own
// user time of the decode), libopenh264 through the test harness.
//
// Reported per stream: frames per second of each decoder, our fps over
// ffmpeg's, the frames whose picture differs from ffmpeg's (framemd5) and
// the allocations per frame after the first picture. Our fps is on the
// decoding thread's CPU time, as ffmpeg's is on its user time, so a loaded
// machine that takes the processor away from one of them does not tilt the
// ratio; fps_wall is ours on the wall clock. Goals: at least a third of
// ffmpeg's single-thread fps; no picture differing from ffmpeg's; no
// allocation per frame once decoding runs.
// links: vexa_h264 vexa_media vexa_h264_test_tools
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_check.h"
#include "tests/vexa/h264/decoder/rtp_records.h"
#include "tests/vexa/h264/tools/openh264_harness.h"
#include "tests/vexa/h264/tools/oracles.h"
#include "tests/vexa/h264/tools/tool_run.h"
#include "tests/vexa/h264/tools/y4m.h"
#include "vexa/h264/decoder/h264_decoder.h"
#include "vexa/h264/encoder/h264_encoder.h"

namespace decode_bench {
std::atomic<long long> g_allocations{0};
}  // namespace decode_bench

__attribute__((noinline)) void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  decode_bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
#include "bench/replaced_new_forms.h"

namespace {

using vexa_test::Bytes;
using vexa_test::Picture;
using vexa_test::Video;

constexpr int kFps = 15;
constexpr std::size_t kMtu = 1200;

int FrameCount() { return velkin_bench::CheckRun() ? 30 : 300; }

enum Coder { kOurs, kX264Ref1, kX264Ref5Slices, kOpenH264 };

vexa_test::TempDir& Dir() {
  static vexa_test::TempDir dir;
  return dir;
}

const Video* GetInput(int width, int height, std::filesystem::path& y4m, std::string& error) {
  static std::map<std::pair<int, int>, Video> inputs;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  y4m = Dir() / ("in_" + size + ".y4m");
  auto it = inputs.find({width, height});
  if (it != inputs.end()) return &it->second;
  const std::string graph = "testsrc2=size=" + size + ":rate=" + std::to_string(kFps) +
                            ",noise=c0s=10:c0f=t+u:c1s=6:c1f=t+u:c2s=6:c2f=t+u:all_seed=7";
  const vexa_test::ToolResult r =
      vexa_test::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", graph, "-frames:v",
                          std::to_string(FrameCount()), "-pix_fmt", "yuv420p", y4m.string()});
  if (r.exitCode != 0) return error = "ffmpeg: " + r.err, nullptr;
  Video video;
  if (!vexa_test::ReadY4m(y4m, video, error)) return nullptr;
  return &inputs.emplace(std::make_pair(width, height), std::move(video)).first->second;
}

bool EncodeOurs(const Video& video, int kbps, Bytes& stream, std::string& error) {
  voip::H264Encoder encoder;
  voip::VideoCodec settings;
  settings.codecType = voip::kVideoCodecH264;
  settings.width = static_cast<std::uint16_t>(video.width);
  settings.height = static_cast<std::uint16_t>(video.height);
  if (encoder.Init(settings, static_cast<std::uint32_t>(kbps), kFps) != 0) return error = "Init failed", false;
  encoder.SetRates(static_cast<std::uint32_t>(kbps), kFps);
  Bytes out(static_cast<std::size_t>(video.width) * video.height * 2);
  voip::RawVideoFrame frame;
  const std::size_t bytes = video.frames[0].data.size();
  voip::ReserveFrameBuffer(&frame, static_cast<std::uint32_t>(bytes));
  frame.length = static_cast<std::uint32_t>(bytes);
  for (std::size_t n = 0; n < video.frames.size(); ++n) {
    std::memcpy(frame.buffer, video.frames[n].data.data(), bytes);
    voip::EncodedImage image;
    image.buffer = out.data();
    image.size = static_cast<std::uint32_t>(out.size());
    if (encoder.Encode(n == 0 ? voip::kRefForceKeyFrame : 0, frame, 0, nullptr, 0, image, nullptr) != 0)
      return error = "Encode failed", false;
    stream.insert(stream.end(), out.begin(), out.begin() + image.length);
  }
  return true;
}

bool ReadFile(const std::filesystem::path& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The stream of `coder` for the input of this size, made once.
const std::filesystem::path* GetStream(Coder coder, int width, int height, std::string& error) {
  static std::map<std::tuple<int, int, int>, std::filesystem::path> streams;
  const auto key = std::make_tuple(static_cast<int>(coder), width, height);
  auto it = streams.find(key);
  if (it != streams.end()) return &it->second;
  std::filesystem::path y4m;
  const Video* video = GetInput(width, height, y4m, error);
  if (video == nullptr) return nullptr;
  const int kbps = width * height >= 1280 * 720 ? 1500 : 800;
  const auto path = Dir() / ("s" + std::to_string(static_cast<int>(coder)) + "_" + std::to_string(width) + ".264");
  Bytes stream;
  switch (coder) {
    case kOurs:
      if (!EncodeOurs(*video, kbps, stream, error)) return nullptr;
      break;
    case kOpenH264:
      if (!vexa_test::OpenH264Encode(*video, kbps * 1000, stream, error, true)) return nullptr;
      break;
    case kX264Ref1:
    case kX264Ref5Slices: {
      std::vector<std::string> args = {"x264", "--quiet", "--profile", "baseline", "--preset", "veryfast",
                                       "--threads", "1", "--bitrate", std::to_string(kbps), "--fps",
                                       std::to_string(kFps), "--ref", coder == kX264Ref1 ? "1" : "5"};
      if (coder == kX264Ref5Slices) args.insert(args.end(), {"--slices", "4"});
      args.insert(args.end(), {"-o", path.string(), y4m.string()});
      const vexa_test::ToolResult r = vexa_test::RunTool(args);
      if (r.exitCode != 0) return error = "x264: " + r.err, nullptr;
      if (!ReadFile(path, stream)) return error = "x264 wrote nothing", nullptr;
      break;
    }
  }
  if (!vexa_test::WriteFile(path, stream)) return error = "cannot write the stream", nullptr;
  return &streams.emplace(key, path).first->second;
}

// The calling thread's CPU time.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct OurRun {
  double seconds = 0;      // CPU time of the decoding thread
  double wallSeconds = 0;
  std::vector<std::string> md5;
  long long allocationsAfterFirst = 0;
};

bool DecodeOurs(const Bytes& stream, OurRun& run, std::string& error) {
  const std::vector<Bytes> images = vexa_test::StreamImages(stream, kMtu);
  voip::H264Decoder decoder;
  if (decoder.InitDecode(nullptr, 1) != 0) return error = "InitDecode failed", false;
  std::vector<const voip::RawVideoFrame*> pictures;
  std::vector<Picture> copies;
  copies.reserve(images.size());
  long long allocationsAtFirst = -1;
  double seconds = 0, wallSeconds = 0;
  for (const Bytes& bytes : images) {
    voip::EncodedImage image;
    image.buffer = const_cast<std::uint8_t*>(bytes.data());
    image.length = image.size = static_cast<std::uint32_t>(bytes.size());
    image.completeFrame = true;
    voip::RawVideoFrame* picture = nullptr;
    voip::DecodeInfo info;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadSeconds();
    const long long before = decode_bench::g_allocations.load();
    const int result = decoder.Decode(image, &picture, &info, false, nullptr);
    const long long made = decode_bench::g_allocations.load() - before;
    seconds += ThreadSeconds() - cpuStart;
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (allocationsAtFirst >= 0) run.allocationsAfterFirst += made;
    if (result != 0) continue;
    if (allocationsAtFirst < 0) allocationsAtFirst = 0;
    // The check of the picture stays outside the timing.
    Picture p(static_cast<int>(picture->width), static_cast<int>(picture->height));
    std::memcpy(p.data.data(), picture->buffer, p.data.size());
    run.md5.push_back(vexa_test::PictureMd5(p));
  }
  run.seconds = seconds;
  run.wallSeconds = wallSeconds;
  return true;
}

// ffmpeg's own user time for the decode ("bench: utime=...s").
bool DecodeFfmpeg(const std::filesystem::path& stream, double& seconds, std::string& error) {
  const vexa_test::ToolResult r = vexa_test::RunTool(
      {"ffmpeg", "-hide_banner", "-nostats", "-threads", "1", "-benchmark", "-i", stream.string(), "-f", "null", "-"});
  if (r.exitCode != 0) return error = "ffmpeg: " + r.err, false;
  std::smatch m;
  const std::string all = r.out + r.err;
  static const std::regex utime("utime=([0-9.]+)s");
  if (!std::regex_search(all, m, utime)) return error = "no utime in ffmpeg's report", false;
  seconds = std::stod(m[1].str());
  return true;
}

void DecodeBench(benchmark::State& state, Coder coder, int width, int height) {
  std::string error;
  const std::filesystem::path* path = GetStream(coder, width, height, error);
  Bytes stream;
  if (path == nullptr || !ReadFile(*path, stream)) {
    state.SkipWithError(error.empty() ? "no stream" : error.c_str());
    return;
  }
  const vexa_test::Decoded want = vexa_test::FfmpegFrameMd5(*path);
  if (!want.ok) {
    state.SkipWithError(want.error.c_str());
    return;
  }
  OurRun ours;
  double ffmpegSeconds = 0, openh264Seconds = 0;
  for (auto _ : state) {
    if (!DecodeOurs(stream, ours, error) || !DecodeFfmpeg(*path, ffmpegSeconds, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::vector<Picture> frames;
    const auto start = std::chrono::steady_clock::now();
    if (!vexa_test::OpenH264Decode(stream, frames, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    openh264Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(ours.seconds);
  }
  const double frames = static_cast<double>(want.md5.size());
  std::size_t differing = want.md5.size() > ours.md5.size() ? want.md5.size() - ours.md5.size() : 0;
  for (std::size_t i = 0; i < std::min(want.md5.size(), ours.md5.size()); ++i) differing += want.md5[i] != ours.md5[i];
  state.counters["fps"] = frames / ours.seconds;
  state.counters["fps_wall"] = frames / ours.wallSeconds;
  state.counters["fps_ffmpeg"] = frames / ffmpegSeconds;
  state.counters["fps_openh264"] = frames / openh264Seconds;
  state.counters["fps_ratio_vs_ffmpeg"] = ffmpegSeconds / ours.seconds;
  state.counters["goal_min_fps_ratio_vs_ffmpeg"] = 1.0 / 3;
  state.counters["frames_differing_from_ffmpeg"] = static_cast<double>(differing);
  state.counters["goal_max_frames_differing_from_ffmpeg"] = 0;
  state.counters["allocations_per_frame"] = static_cast<double>(ours.allocationsAfterFirst) / frames;
  state.counters["goal_max_allocations_per_frame"] = 0;
}

void Register() {
  const struct {
    Coder coder;
    const char* name;
  } coders[] = {{kOurs, "ours"}, {kX264Ref1, "x264_ref1"}, {kX264Ref5Slices, "x264_ref5_slices4"},
                {kOpenH264, "openh264"}};
  // A check run (bench/bench_check.h) decodes our stream and one other
  // coder's at the smaller size: every counter shows, within the check's
  // time under the sanitizers.
  const bool check = velkin_bench::CheckRun();
  for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1280, 720}}) {
    if (check && w != 640) continue;
    for (const auto& c : coders) {
      if (check && c.coder != kOurs && c.coder != kOpenH264) continue;
      const std::string name = std::string("Decode/") + c.name + "/" + std::to_string(w) + "x" + std::to_string(h);
      benchmark::RegisterBenchmark(name.c_str(), DecodeBench, c.coder, w, h)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

const int kRegistered = (Register(), 0);

}  // namespace
