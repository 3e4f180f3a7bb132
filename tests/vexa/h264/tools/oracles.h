// The reference programs as oracles: test sequences made by ffmpeg's lavfi
// sources, Baseline streams made by x264, decodes by ffmpeg (frame MD5s or
// raw planes, with errors made fatal), and ffmpeg's header trace parsed into
// field lists. Every file lives in the caller's temporary folder; sequences
// stay at QCIF/CIF and at most 30 frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/vexa/h264/tools/y4m.h"

namespace vexa_test {

enum class LavfiSource { kTestsrc2, kMandelbrot, kNoisyBars, kSmptebars };

// Writes `frames` pictures of `source` at width x height into `out` (Y4M).
bool MakeLavfiY4m(LavfiSource source, int width, int height, int frames, const std::filesystem::path& out,
                  std::string& error);
// Makes `frames` pictures of `source` as `dir`/in.y4m and reads them into
// `video`; false with a reason when either step fails or the count differs.
bool MakeLavfiVideo(LavfiSource source, int width, int height, int frames, const std::filesystem::path& dir,
                    Video& video, std::string& error);
// Codes a Y4M file with x264 (Baseline, constant QP `qp`) into `out`; with
// `recon`, x264's own reconstruction goes there (raw I420).
bool MakeX264Stream(const std::filesystem::path& y4m, int qp, const std::filesystem::path& out, std::string& error,
                    const std::filesystem::path* recon = nullptr);

// ffmpeg's decode of an Annex B stream, with every error fatal.
struct Decoded {
  bool ok = false;
  std::string error;                // ffmpeg's complaint when not ok
  std::vector<std::string> md5;     // per-frame MD5 (FfmpegFrameMd5)
  std::vector<Picture> frames;      // decoded pictures (FfmpegDecode)
};
Decoded FfmpegFrameMd5(const std::filesystem::path& stream);
Decoded FfmpegDecode(const std::filesystem::path& stream, int width, int height);
// The MD5 of a picture's bytes, in the form of ffmpeg's framemd5.
std::string PictureMd5(const Picture& picture);

// One unit of ffmpeg's trace_headers output ("Sequence Parameter Set",
// "Picture Parameter Set", "Slice Header", ...) with its fields in order.
struct TraceUnit {
  std::string name;
  std::vector<std::pair<std::string, std::int64_t>> fields;
  // The value of the `n`-th field called `field`.
  std::optional<std::int64_t> Get(const std::string& field, int n = 0) const;
  bool Has(const std::string& field) const { return Get(field).has_value(); }
};
std::vector<TraceUnit> ParseTraceHeaders(const std::string& log);
bool TraceHeaders(const std::filesystem::path& stream, std::vector<TraceUnit>& units, std::string& error);

// Writes bytes to a file.
bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Peak signal-to-noise ratio of two equal-sized sample runs (99 when equal).
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);
// Over all three planes of two pictures of the same size.
double Psnr(const Picture& a, const Picture& b);

}  // namespace vexa_test
