/*
 * Runs ffmpeg and x264 as child processes and turns their files and text output into pictures,
 * hashes and header fields that tests can compare. Generators write a Y4M file, which can then be
 * coded into a stream; the decode functions read such a stream back as MD5s or as raw planes, and
 * the trace functions list its syntax elements. Failures come back as a false result with the tail
 * of the tool's stderr.
 */
#include "tests/vexa/h264/tools/oracles.h"

#include <openssl/evp.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/vexa/h264/tools/tool_run.h"

namespace vexa_test {

namespace {

std::string Size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Keeps the last 2000 characters, where a tool's final complaint stands; the cut may fall inside a
// line.
std::string LastLines(const std::string& text) {
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace

bool MakeLavfiY4m(LavfiSource source, int width, int height, int frames, const std::filesystem::path& out,
                  std::string& error) {
  std::string input;
  std::string filter;
  switch (source) {
    case LavfiSource::kTestsrc2:
      input = "testsrc2=size=" + Size(width, height) + ":rate=30";
      break;
    case LavfiSource::kMandelbrot:
      input = "mandelbrot=size=" + Size(width, height) + ":rate=30";
      break;
    case LavfiSource::kSmptebars:
      input = "smptebars=size=" + Size(width, height) + ":rate=30";
      break;
    case LavfiSource::kNoisyBars:
      input = "smptebars=size=" + Size(width, height) + ":rate=30";
      // The fixed seed makes the noise the same on each run, so results can be repeated.
      filter = "noise=alls=24:allf=t+u:all_seed=7";
      break;
  }
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", input};
  if (!filter.empty()) args.insert(args.end(), {"-vf", filter});
  // The frame limit is what ends the run, as these sources have no duration set and would go on
  // without end.
  args.insert(args.end(), {"-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p", out.string()});
  const ToolResult r = RunTool(args);
  if (r.exitCode != 0) return error = "ffmpeg lavfi: " + LastLines(r.err), false;
  return true;
}

bool MakeLavfiVideo(LavfiSource source, int width, int height, int frames, const std::filesystem::path& dir,
                    Video& video, std::string& error) {
  const std::filesystem::path file = dir / "in.y4m";
  // The file is read only if it was made, so `error` keeps the message of the step that failed.
  if (!MakeLavfiY4m(source, width, height, frames, file, error) || !ReadY4m(file, video, error)) return false;
  if (video.frames.size() != static_cast<std::size_t>(frames)) {
    error = "ffmpeg made " + std::to_string(video.frames.size()) + " frames, not " + std::to_string(frames);
    return false;
  }
  return true;
}

bool MakeX264Stream(const std::filesystem::path& y4m, int qp, const std::filesystem::path& out, std::string& error,
                    const std::filesystem::path* recon) {
  std::vector<std::string> args = {"x264", "--quiet", "--profile", "baseline", "--qp", std::to_string(qp),
                                   "--threads", "1", "-o", out.string()};
  // Optional arguments go in before the input path, which x264 takes as a bare argument and which
  // is added last.
  if (recon != nullptr) args.insert(args.end(), {"--dump-yuv", recon->string()});
  args.push_back(y4m.string());
  const ToolResult r = RunTool(args);
  if (r.exitCode != 0) return error = "x264: " + LastLines(r.err), false;
  return true;
}

Decoded FfmpegFrameMd5(const std::filesystem::path& stream) {
  Decoded d;
  const ToolResult r = RunTool({"ffmpeg", "-nostdin", "-v", "error", "-err_detect", "explode", "-f", "h264", "-i",
                                stream.string(), "-f", "framemd5", "-"});
  // At this log level a clean decode prints nothing, so any text on stderr counts as a failure,
  // even with exit status 0.
  if (r.exitCode != 0 || !r.err.empty()) {
    d.error = "ffmpeg: exit " + std::to_string(r.exitCode) + ": " + LastLines(r.err);
    return d;
  }
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Lines with '#' are the framemd5 header. A data line is a comma-separated list with the hash
    // last, so the text after the final comma, without its leading spaces, is the MD5.
    if (line.empty() || line[0] == '#') continue;
    const std::size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    std::string md5 = line.substr(comma + 1);
    md5.erase(0, md5.find_first_not_of(' '));
    d.md5.push_back(md5);
  }
  d.ok = true;
  return d;
}

Decoded FfmpegDecode(const std::filesystem::path& stream, int width, int height) {
  Decoded d;
  // The raw planes go beside the stream, for example out.264.yuv for out.264.
  const std::filesystem::path raw = stream.string() + ".yuv";
  const ToolResult r = RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-err_detect", "explode", "-f", "h264",
                                "-i", stream.string(), "-f", "rawvideo", "-pix_fmt", "yuv420p", raw.string()});
  if (r.exitCode != 0 || !r.err.empty()) {
    d.error = "ffmpeg: exit " + std::to_string(r.exitCode) + ": " + LastLines(r.err);
    return d;
  }
  std::ifstream in(raw, std::ios::binary);
  // Raw output carries no dimensions, so the caller's width and height must be those of the
  // stream. At 176x144 a frame is 38016 bytes.
  const std::size_t frameSize = static_cast<std::size_t>(width) * height * 3 / 2;
  for (;;) {
    Picture p(width, height);
    // A read that comes up short, normally at the end of the file, ends the loop, and its partly
    // filled picture is dropped.
    if (!in.read(reinterpret_cast<char*>(p.data.data()), static_cast<std::streamsize>(frameSize))) break;
    d.frames.push_back(std::move(p));
  }
  d.ok = true;
  return d;
}

// Writes each byte as two lower-case hex digits, high half first: 0xAF becomes "af". The 16 bytes
// of an MD5 give 32 characters.
std::string PictureMd5(const Picture& picture) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(picture.data.data(), picture.data.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

std::optional<std::int64_t> TraceUnit::Get(const std::string& field, int n) const {
  for (const auto& [name, value] : fields) {
    // `n` drops only on a matching name, because the right side of && is skipped otherwise. With n
    // = 1 the first match lowers it to 0 and the second is returned.
    if (name == field && n-- == 0) return value;
  }
  return std::nullopt;
}

// Works line by line with the last opened unit as its state: a title starts a new unit, and later
// fields go to that one until the next title.
std::vector<TraceUnit> ParseTraceHeaders(const std::string& log) {
  static const std::string kTag = "[trace_headers @ ";
  std::vector<TraceUnit> units;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    // Searched for anywhere in the line, since ffmpeg's progress text may come before it without a
    // newline.
    const std::size_t tag = line.find(kTag);
    if (tag == std::string::npos) continue;
    const std::size_t close = line.find("] ", tag);
    if (close == std::string::npos) continue;
    const std::string text = line.substr(close + 2);
    const std::size_t eq = text.rfind(" = ");
    if (text.empty()) continue;
    if (eq == std::string::npos || !std::isdigit(static_cast<unsigned char>(text[0]))) {
      // A unit title; packet and extradata notes open no unit.
      if (text.rfind("Packet:", 0) == 0 || text == "Extradata" || text.rfind("Access Unit", 0) == 0) continue;
      units.push_back(TraceUnit{text, {}});
      continue;
    }
    // A field before the first title has no unit to belong to and is dropped.
    if (units.empty()) continue;
    // "<bit position> <name> <bits> = <value>"
    std::istringstream fields(text.substr(0, eq));
    std::string position, name;
    fields >> position >> name;
    try {
      // The decimal value follows the last " = ", three characters long: "48 slice_qp_delta 00111
      // = -3" stores -3, not the bit pattern.
      units.back().fields.emplace_back(name, std::stoll(text.substr(eq + 3)));
    } catch (const std::exception&) {
      // Not a numeric field; ignored.
    }
  }
  return units;
}

bool TraceHeaders(const std::filesystem::path& stream, std::vector<TraceUnit>& units, std::string& error) {
  // The stream is copied, not decoded, and the trace arrives on stderr. The log level therefore
  // stays at its default, and only the exit status can tell failure here.
  const ToolResult r = RunTool({"ffmpeg", "-nostdin", "-nostats", "-hide_banner", "-f", "h264", "-i",
                                stream.string(), "-c", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"});
  if (r.exitCode != 0) return error = "ffmpeg trace_headers: " + LastLines(r.err), false;
  units = ParseTraceHeaders(r.err);
  return true;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  double sse = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sse += d * d;
  }
  // Equal runs would divide by zero and empty ones have nothing to compare, so both give 99.
  if (sse == 0 || n == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sse);
}

double Psnr(const Picture& a, const Picture& b) {
  // Pictures of different size score 0, which fails any check for a minimum quality.
  if (a.data.size() != b.data.size()) return 0.0;
  return Psnr(a.data.data(), b.data.data(), a.data.size());
}

}  // namespace vexa_test
