/*
 * Converts between YUV4MPEG2 byte strings and Video objects. ParseY4m checks the magic, hands the
 * header line to ParseParams, then uses the size found there to cut the rest into frames; ReadY4m
 * and WriteY4m only add file access around ParseY4m and FormatY4m. FormatY4m writes the header
 * that the parser accepts, so a picture can go out and come back byte for byte. Parse failures are
 * reported by a false result and a short reason in the caller's string.
 */
#include "tests/vexa/h264/tools/y4m.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vexa_test {

namespace {

constexpr int kMaxSide = 4096;

// The whole text must be a number: "30" passes, while "30a" and an empty value fail. A minus sign
// is accepted here, so the size range is checked separately at the end of ParseParams.
bool ParseInt(std::string_view text, int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseParams(std::string_view line, Video& video, std::string& error) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view token = line.substr(pos, end - pos);
    pos = end + 1;
    if (token.empty()) continue;
    const std::string_view value = token.substr(1);
    switch (token[0]) {
      case 'W':
        if (!ParseInt(value, video.width)) return error = "bad width", false;
        break;
      case 'H':
        if (!ParseInt(value, video.height)) return error = "bad height", false;
        break;
      case 'F': {
        const std::size_t colon = value.find(':');
        if (colon == std::string_view::npos || !ParseInt(value.substr(0, colon), video.rateNum) ||
            !ParseInt(value.substr(colon + 1), video.rateDen))
          return error = "bad frame rate", false;
        break;
      }
      case 'C':
        if (value.substr(0, 3) != "420") return error = "not 4:2:0: C" + std::string(value), false;
        break;
      case 'I':
        if (value != "p" && value != "?") return error = "interlaced", false;
        break;
      default:  // aspect, comments and extensions
        break;
    }
  }
  // A header without W or H also ends here, because both sides start at 0. Odd sides are refused
  // since U and V are stored at exactly half width and half height.
  if (video.width <= 0 || video.height <= 0 || video.width > kMaxSide || video.height > kMaxSide ||
      video.width % 2 != 0 || video.height % 2 != 0)
    return error = "bad picture size", false;
  return true;
}

}  // namespace

// The output is reset first, so nothing from an earlier parse remains. On a failure midway, the
// frames already read stay in it.
bool ParseY4m(const std::string& bytes, Video& video, std::string& error) {
  static constexpr std::string_view kMagic = "YUV4MPEG2 ";
  video = Video{};
  if (bytes.compare(0, kMagic.size(), kMagic) != 0) return error = "not YUV4MPEG2", false;
  std::size_t eol = bytes.find('\n');
  if (eol == std::string::npos) return error = "no header line", false;
  if (!ParseParams(std::string_view(bytes).substr(kMagic.size(), eol - kMagic.size()), video, error)) return false;
  // The cast comes first so the product is computed in size_t; 16 x 16 gives 384 bytes, 256 of Y
  // and 64 each of U and V.
  const std::size_t frameSize = static_cast<std::size_t>(video.width) * video.height * 3 / 2;
  std::size_t pos = eol + 1;
  while (pos < bytes.size()) {
    if (bytes.compare(pos, 5, "FRAME") != 0) return error = "no FRAME marker", false;
    // Skips to the end of the line, so parameters after FRAME are ignored.
    eol = bytes.find('\n', pos);
    if (eol == std::string::npos) return error = "cut FRAME line", false;
    pos = eol + 1;
    if (bytes.size() - pos < frameSize) return error = "cut frame", false;
    Picture picture(video.width, video.height);
    std::memcpy(picture.data.data(), bytes.data() + pos, frameSize);
    video.frames.push_back(std::move(picture));
    pos += frameSize;
  }
  return true;
}

bool ReadY4m(const std::filesystem::path& path, Video& video, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return error = "cannot open " + path.string(), false;
  std::ostringstream text;
  text << in.rdbuf();
  return ParseY4m(text.str(), video, error);
}

std::string FormatY4m(const Video& video) {
  std::string out = "YUV4MPEG2 W" + std::to_string(video.width) + " H" + std::to_string(video.height) + " F" +
                    std::to_string(video.rateNum) + ":" + std::to_string(video.rateDen) + " Ip A1:1 C420jpeg\n";
  for (const Picture& p : video.frames) {
    out += "FRAME\n";
    out.append(reinterpret_cast<const char*>(p.data.data()), p.data.size());
  }
  return out;
}

bool WriteY4m(const std::filesystem::path& path, const Video& video) {
  std::ofstream out(path, std::ios::binary);
  const std::string bytes = FormatY4m(video);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace vexa_test
