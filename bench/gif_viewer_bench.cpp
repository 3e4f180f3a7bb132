// Animated GIFs, measured in one run against baselines of the same run:
//  - GifDecodeCompose: decoding and composing every frame of a 48 x 48,
//    30-frame smiley (100 times) and of a 480 x 480, 100-frame file, against
//    giflib's bare DGifSlurp of the same bytes (counter ratio_*, goal at
//    most 4; the larger file's run stops at the 64 MiB canvas cap, counter
//    frames_480).
//  - GifBlendFrame: BlendFrame throughput (counter mpixel_per_s).
//  - GifTickCost: one tick of the shared timer with 200 playing viewers
//    against 20 (counter ratio, goal at most 12).
// links: GUI_Controls
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "GUI/Controls/gif_viewer.h"
#include "bench/bench_check.h"
#include "platform/resources/package_root.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// giflib's output callback: UserData is the pointer given to EGifOpen, here the vector that grows
// with each call. The full count is returned because giflib takes a short one for a write error.
int WriteToVector(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// A GIF of `frames` frames of side x side: a disc that moves over a
// gradient, every other frame a smaller rectangle at an offset, as
// animated smileys are made.
Bytes MakeAnimation(int side, int frames) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
  GifColorType colors[256];
  for (int i = 0; i < 256; ++i) {
    colors[i].Red = static_cast<GifByteType>(i);
    colors[i].Green = static_cast<GifByteType>((i * 7) & 255);
    colors[i].Blue = static_cast<GifByteType>(255 - i);
  }
  ColorMapObject* map = GifMakeMapObject(256, colors);
  // Selects GIF89a, which the graphics control blocks below need; it must precede
  // EGifPutScreenDesc, which writes the version into the header.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, side, side, 8, 0, map);
  std::vector<GifPixelType> line(static_cast<std::size_t>(side));
  for (int f = 0; f < frames; ++f) {
    GraphicsControlBlock gcb{};
    // Cycles through unspecified, keep and restore to background; together with the odd and even
    // frame shapes the pattern repeats every 6 frames.
    gcb.DisposalMode = f % 3;
    gcb.DelayTime = 10;
    gcb.TransparentColor = (f % 2) ? 0 : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    // For side 48 the odd frames are 24 x 24 at offset 12, so they lie centred and inside the
    // screen.
    const int w = (f % 2) ? side / 2 : side, h = (f % 2) ? side / 2 : side;
    const int left = (f % 2) ? side / 4 : 0, top = left;
    EGifPutImageDesc(gif, left, top, w, h, false, nullptr);
    // The disc's centre circles at a quarter of the frame's width and its radius is a fifth, so it
    // stays inside: for w = 48 it reaches 12 + 9.6 = 21.6 of the 24 pixels to the edge.
    const double cx = w / 2.0 + std::cos(f * 0.3) * w / 4, cy = h / 2.0 + std::sin(f * 0.3) * h / 4;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const double d = std::hypot(x - cx, y - cy);
        // The gradient stays below 255 before the low bit is set, so its indices are odd and fit a
        // byte; with 200 for the disc, no pixel takes index 0, the transparent one of the odd
        // frames.
        line[static_cast<std::size_t>(x)] =
            static_cast<GifPixelType>(d < w / 5.0 ? 200 : ((x + y) * 255 / (w + h)) | 1);
      }
      EGifPutLine(gif, line.data(), w);
    }
  }
  // Closing writes the trailer, so the bytes are complete only after this call. The map is freed
  // separately because giflib keeps its own copy for the screen.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// Read position over borrowed bytes; both the state and the vector must outlive the GifFileType
// that reads through them.
struct ReadState {
  const Bytes* bytes;
  std::size_t pos;
};
int ReadFromVector(GifFileType* gif, GifByteType* buffer, int n) {
  auto* s = static_cast<ReadState*>(gif->UserData);
  // Since pos never passes the size, the subtraction cannot wrap; at the end of the data k is 0,
  // which giflib sees as a short read.
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), s->bytes->size() - s->pos);
  std::memcpy(buffer, s->bytes->data() + s->pos, k);
  s->pos += k;
  return static_cast<int>(k);
}

// The baseline: DGifSlurp unpacks every image to palette indices but composes no canvas, so the
// ratio shows what composing and the decoder's wrapping add.
void Slurp(const Bytes& b) {
  ReadState s{&b, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&s, ReadFromVector, &error);
  DGifSlurp(gif);
  benchmark::DoNotOptimize(gif->ImageCount);
  DGifCloseFile(gif, &error);
}

// Returns the number of frames kept, which for the large file shows how far decoding got before
// the canvas cap; Slurp still reads all 100.
std::size_t DecodeCompose(const Bytes& b) {
  auto decoder = platform::imaging::BitmapDecoder::CreateFromBytes(platform::imaging::BitmapDecoder::GifDecoderId(),
                                                                    b.data(), b.size());
  GUI::GifFrames holder;
  GUI::DecodeGifFrames(decoder, holder);
  return holder.Frames.size();
}

// Keeps the fastest round, as interruptions can only lengthen one. The first round sets the value
// whatever it is; with no rounds the result is 0, which must not become a divisor.
template <class F>
double BestSeconds(int rounds, F&& f) {
  double best = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (i == 0 || s < best) best = s;
  }
  return best;
}

void GifDecodeCompose(benchmark::State& state) {
  const bool check = velkin_bench::CheckRun();
  const Bytes smiley = MakeAnimation(48, 30);
  const Bytes large = MakeAnimation(480, 100);
  const int rounds = check ? 1 : 5;
  double ours_small = 0, bare_small = 0, ours_large = 0, bare_large = 0;
  std::size_t frames_large = 0;
  for (auto _ : state) {
    ours_small = BestSeconds(rounds, [&] {
      for (int i = 0; i < 100; ++i) DecodeCompose(smiley);
    });
    bare_small = BestSeconds(rounds, [&] {
      for (int i = 0; i < 100; ++i) Slurp(smiley);
    });
    ours_large = BestSeconds(rounds, [&] { frames_large = DecodeCompose(large); });
    bare_large = BestSeconds(rounds, [&] { Slurp(large); });
  }
  state.counters["smiley_x100_ms"] = ours_small * 1e3;
  state.counters["smiley_x100_slurp_ms"] = bare_small * 1e3;
  state.counters["ratio_48"] = ours_small / bare_small;
  state.counters["large_ms"] = ours_large * 1e3;
  state.counters["large_slurp_ms"] = bare_large * 1e3;
  state.counters["ratio_480"] = ours_large / bare_large;
  state.counters["frames_480"] = static_cast<double>(frames_large);
  state.counters["goal_max_ratio_48"] = 4;
  state.counters["goal_max_ratio_480"] = 4;
}
BENCHMARK(GifDecodeCompose)->Iterations(1)->Unit(benchmark::kMillisecond);

void GifBlendFrame(benchmark::State& state) {
  const int side = 480;
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(side) * side * 4, 255);
  std::vector<std::uint8_t> source(canvas.size());
  // Byte values wrap modulo 256; the fourth byte of successive pixels runs 93, 217, 85 and so on,
  // never 0 or 255.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 31);
  for (auto _ : state) {
    GUI::BlendFrame(canvas.data(), 0, 0, side, side, source.data(), side, side);
    benchmark::DoNotOptimize(canvas.data());
  }
  // kIsRate divides the total by the elapsed time; one iteration counts 480 * 480 / 1e6 = 0.2304
  // megapixels.
  state.counters["mpixel_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * side * side / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(GifBlendFrame)->Unit(benchmark::kMicrosecond);

// `count` viewers playing a 4-frame smiley on the test clock.
class TickRig {
 public:
  TickRig() {
    GUI::GifViewer::ResetSharedStateForTest();
    // The view from the build's package root, the picture beside it in a
    // package of the bench's own.
    const auto view = platform::resources::PackageRoot() / "Controls/gif/GifViewer.xaml";
    std::filesystem::create_directories(package_.Path() / "Controls/gif");
    std::filesystem::copy_file(view, package_.Path() / "Controls/gif/GifViewer.xaml");
    const Bytes gif = MakeAnimation(24, 4);
    // The temporary stream closes at the end of the statement, so the picture is fully on disk
    // before a viewer asks for it.
    std::ofstream(package_.Path() / "s.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
    platform::resources::SetPackageRoot(package_.Path());
  }
  // Viewers go first, then the shared state they used; the package root is reset before the
  // package_ member is destroyed.
  ~TickRig() {
    viewers_.clear();
    GUI::GifViewer::ResetSharedStateForTest();
    platform::resources::SetPackageRoot({});
  }
  // Adds viewers up to `count` and never removes any, then pumps the UI loop until none has
  // pending frames. The wait is bounded at 20,000 turns per viewer, after which it moves on
  // without an error.
  void Grow(std::size_t count) {
    while (viewers_.size() < count) {
      auto v = platform::make<GUI::GifViewer>();
      v->Path(u"ms-appx:///s.gif");
      viewers_.push_back(v);
    }
    for (const auto& v : viewers_) {
      for (int i = 0; i < 20000 && v->PendingFrames(); ++i) {
        driver_.RunIdle();
        if (v->PendingFrames()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  // Only the test clock is moved by 150; the cost returned is real time from the steady clock.
  double BestTick(int rounds) {
    return BestSeconds(rounds, [&] { driver_.AdvanceClock(150); });
  }

 private:
  platform::xaml::testing::XamlTestDriver driver_;
  velkin_test::TempFolder package_;
  std::vector<platform::Ref<GUI::GifViewer>> viewers_;
};

void GifTickCost(benchmark::State& state) {
  const int rounds = velkin_bench::CheckRun() ? 3 : 50;
  double small = 0, large = 0;
  for (auto _ : state) {
    TickRig rig;
    rig.Grow(20);
    small = rig.BestTick(rounds);
    // Keeps the first 20 viewers and adds 180, so a cost linear in viewers gives a ratio of 10,
    // below the goal of 12.
    rig.Grow(200);
    large = rig.BestTick(rounds);
  }
  state.counters["tick_20_us"] = small * 1e6;
  state.counters["tick_200_us"] = large * 1e6;
  state.counters["ratio"] = large / small;
  state.counters["goal_max_ratio"] = 12;
}
BENCHMARK(GifTickCost)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
