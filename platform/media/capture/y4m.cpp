/*
 * Reads and writes YUV4MPEG2 streams and turns their planar 4:2:0 pictures into NV12. ReadY4mFile
 * loads a whole file and passes it to ParseY4m, which checks the header line and then cuts the
 * rest into frames of one fixed size. One bad frame rejects the whole stream. The error text is
 * optional throughout.
 */
#include "platform/media/capture/y4m.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform::media::capture {

namespace {

constexpr std::string_view kMagic = "YUV4MPEG2";
constexpr std::uint32_t kMaxY4mSide = 16384;

// Returns false so that a bool parser can report and leave in one statement; a null `error` drops
// the text.
bool Fail(std::string* error, const char* what) {
  if (error) *error = what;
  return false;
}

// The whole text must be a decimal number that fits 32 bits: "30" passes, while "", "-1" and "30a"
// fail.
bool ParseNumber(std::string_view text, std::uint32_t* out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The space-separated parameters of the stream header.
bool ParseHeader(std::string_view line, Y4mVideo* video, std::string* error) {
  std::size_t pos = 0;
  bool first = true;
  // The last token sets pos to size + 1, which ends the loop. An empty line still yields one empty
  // token and fails the magic test.
  while (pos <= line.size()) {
    std::size_t next = line.find(' ', pos);
    if (next == std::string_view::npos) next = line.size();
    const std::string_view token = line.substr(pos, next - pos);
    pos = next + 1;
    if (first) {
      if (token != kMagic) return Fail(error, "not a YUV4MPEG2 stream");
      first = false;
      continue;
    }
    if (token.empty()) continue;
    const std::string_view value = token.substr(1);
    switch (token[0]) {
      case 'W':
        if (!ParseNumber(value, &video->width)) return Fail(error, "bad width");
        break;
      case 'H':
        if (!ParseNumber(value, &video->height)) return Fail(error, "bad height");
        break;
      case 'F': {
        // The rate is a fraction, as in "F30000:1001"; a value without a colon is refused.
        const std::size_t colon = value.find(':');
        if (colon == std::string_view::npos || !ParseNumber(value.substr(0, colon), &video->rateNumerator) ||
            !ParseNumber(value.substr(colon + 1), &video->rateDenominator)) {
          return Fail(error, "bad frame rate");
        }
        break;
      }
      case 'C':
        if (value.substr(0, 3) != "420") return Fail(error, "only 4:2:0 streams are played");
        break;
      case 'I':
        if (value != "p" && value != "?") return Fail(error, "only progressive streams are played");
        break;
      default:
        break;  // aspect, comments and extensions
    }
  }
  // Both sides must be even, because each chroma plane is exactly half as wide and half as high;
  // frameSize and I420ToNV12 count on it.
  if (video->width < 2 || video->height < 2 || video->width > kMaxY4mSide || video->height > kMaxY4mSide ||
      video->width % 2 != 0 || video->height % 2 != 0) {
    return Fail(error, "bad picture size");
  }
  return true;
}

}  // namespace

std::optional<Y4mVideo> ParseY4m(std::string_view bytes, std::string* error) {
  Y4mVideo video;
  std::size_t eol = bytes.find('\n');
  if (eol == std::string_view::npos) {
    Fail(error, "no stream header");
    return std::nullopt;
  }
  if (!ParseHeader(bytes.substr(0, eol), &video, error)) return std::nullopt;
  // Full-size luma plus two quarter-size chroma planes: 640x360 takes 230400 * 3 / 2 = 345600
  // bytes.
  const std::size_t frameSize = static_cast<std::size_t>(video.width) * video.height * 3 / 2;
  std::size_t pos = eol + 1;
  // A stream that ends right after its header is accepted, with no frames.
  while (pos < bytes.size()) {
    eol = bytes.find('\n', pos);
    // "FRAME" may be followed by a space and parameters, which are skipped. The order of the tests
    // keeps bytes[pos + 5] in range, since a newline is known to lie beyond it.
    if (eol == std::string_view::npos || bytes.substr(pos, 5) != "FRAME" ||
        (eol != pos + 5 && bytes[pos + 5] != ' ')) {
      Fail(error, "bad frame header");
      return std::nullopt;
    }
    pos = eol + 1;
    // pos is at most bytes.size() here, so the subtraction cannot wrap.
    if (bytes.size() - pos < frameSize) {
      Fail(error, "cut frame");
      return std::nullopt;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data() + pos);
    video.frames.emplace_back(data, data + frameSize);
    pos += frameSize;
  }
  return video;
}

std::optional<Y4mVideo> ReadY4mFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail(error, "cannot open the file");
    return std::nullopt;
  }
  std::ostringstream content;
  content << in.rdbuf();
  return ParseY4m(content.str(), error);
}

// Frames are written unchecked; each must hold width * height * 3 / 2 bytes for ParseY4m to read
// the result back.
std::string WriteY4m(const Y4mVideo& video) {
  std::string out = "YUV4MPEG2 W" + std::to_string(video.width) + " H" + std::to_string(video.height) + " F" +
                    std::to_string(video.rateNumerator) + ":" + std::to_string(video.rateDenominator) +
                    " Ip A1:1 C420jpeg\n";
  for (const auto& frame : video.frames) {
    out += "FRAME\n";
    out.append(reinterpret_cast<const char*>(frame.data()), frame.size());
  }
  return out;
}

// The source planes are packed without padding. `nv12` needs pitch * height * 3 / 2 bytes and a
// pitch of at least the width; padding bytes are left untouched.
void I420ToNV12(const std::uint8_t* i420, std::uint32_t width, std::uint32_t height, std::uint8_t* nv12,
                std::uint32_t pitch) {
  for (std::uint32_t r = 0; r < height; ++r) std::memcpy(nv12 + r * pitch, i420 + r * width, width);
  const std::uint32_t cw = width / 2, ch = height / 2;
  // For a 4x2 picture U starts at byte 8 and V at byte 10, and the chroma row becomes U0 V0 U1 V1.
  const std::uint8_t* u = i420 + width * height;
  const std::uint8_t* v = u + cw * ch;
  std::uint8_t* uv = nv12 + static_cast<std::size_t>(pitch) * height;
  for (std::uint32_t r = 0; r < ch; ++r) {
    for (std::uint32_t x = 0; x < cw; ++x) {
      uv[r * pitch + 2 * x] = u[r * cw + x];
      uv[r * pitch + 2 * x + 1] = v[r * cw + x];
    }
  }
}

}  // namespace platform::media::capture
