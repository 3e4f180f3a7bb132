/*
 * Reads picture sizes from file headers without decoding pixels, parses PCM WAV sounds, and finds
 * image files in the app data folders. The format readers check lengths before touching bytes and
 * answer nullopt for input they do not accept. An app data address is split into folder and path,
 * percent-decoded, freed of dot segments, and then checked against the real location on disk
 * before the file is read. That order matters, since each step works on the result of the one
 * before.
 */
#include "platform/xaml/media/package_media.h"

#include <filesystem>
#include <fstream>

#include "platform/core/byte_order.h"
#include "platform/core/exception.h"
#include "platform/resources/package_root.h"
#include "platform/storage/data_root.h"

namespace platform::xaml::media {
namespace {

const std::uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The common gate for the picture formats: a zero side or one above kMaxImageSide is refused
// before the values are narrowed to the signed fields of ImageSize.
std::optional<ImageSize> Checked(std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0 || w > static_cast<std::uint32_t>(kMaxImageSide) || h > static_cast<std::uint32_t>(kMaxImageSide)) {
    return std::nullopt;
  }
  return ImageSize{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

std::optional<ImageSize> Png(std::string_view b) {
  // Signature, then the IHDR chunk: length 13, "IHDR", width, height (big-endian).
  static constexpr std::string_view kSig("\x89PNG\r\n\x1a\n", 8);
  // 24 bytes cover the signature (8), chunk length (4), chunk name (4), width (4) and height (4),
  // so the loads at 16 and 20 stay in range.
  if (b.size() < 24 || b.substr(0, 8) != kSig || b.substr(12, 4) != "IHDR") return std::nullopt;
  return Checked(bytes::LoadBE32(Bytes(b) + 16), bytes::LoadBE32(Bytes(b) + 20));
}

std::optional<ImageSize> Gif(std::string_view b) {
  // "GIF87a"/"GIF89a", then the logical screen width and height (little-endian).
  if (b.size() < 10 || (b.substr(0, 6) != "GIF87a" && b.substr(0, 6) != "GIF89a")) return std::nullopt;
  // The low byte comes first: 0x40 0x01 reads as 0x0140, a width of 320.
  return Checked(bytes::LoadLE16(Bytes(b) + 6), bytes::LoadLE16(Bytes(b) + 8));
}

std::optional<ImageSize> Bmp(std::string_view b) {
  // "BM", the file header (14 bytes), then a BITMAPINFOHEADER (40 or more)
  // with signed 32-bit width and height (negative height: top-down rows).
  if (b.size() < 26 || b.substr(0, 2) != "BM") return std::nullopt;
  // The header's own size stands at offset 14. Shorter headers lay out their fields differently,
  // so the offsets below would not hold for them.
  if (bytes::LoadLE32(Bytes(b) + 14) < 40) return std::nullopt;
  auto w = static_cast<std::int32_t>(bytes::LoadLE32(Bytes(b) + 18));
  auto h = static_cast<std::int32_t>(bytes::LoadLE32(Bytes(b) + 22));
  // INT32_MIN is refused because negating it overflows. Other negative heights lose their sign
  // below, so -600 becomes 600.
  if (w <= 0 || h == 0 || h == INT32_MIN) return std::nullopt;
  return Checked(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h < 0 ? -h : h));
}

std::optional<ImageSize> Jpeg(std::string_view b) {
  // SOI, then segments (FF marker, big-endian length including itself) up to
  // a start-of-frame marker (C0-CF but C4, C8, CC), whose data holds
  // precision, height, width.
  bytes::ByteReader r(Bytes(b), b.size());
  std::uint16_t soi = 0;
  if (!r.ReadBE16(soi) || soi != 0xFFD8) return std::nullopt;
  // Bounds the number of markers examined, so a file made of endless tiny segments cannot hold the
  // caller for long.
  for (int guard = 0; guard < 4096; ++guard) {
    std::uint8_t ff = 0, marker = 0;
    if (!r.ReadU8(ff) || ff != 0xFF) return std::nullopt;
    do {
      if (!r.ReadU8(marker)) return std::nullopt;
    } while (marker == 0xFF);  // fill bytes
    // These markers stand alone; reading a length after them would take the next marker's bytes
    // for a size.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end or scan before any frame
    std::uint16_t length = 0;
    if (!r.ReadBE16(length) || length < 2) return std::nullopt;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      std::uint8_t precision = 0;
      std::uint16_t height = 0, width = 0;
      // The length counts itself: 2 for the length, 1 for precision and 2 for each side make 7.
      // The file stores height before width, the reverse of Checked's arguments.
      if (length < 7 || !r.ReadU8(precision) || !r.ReadBE16(height) || !r.ReadBE16(width)) return std::nullopt;
      return Checked(width, height);
    }
    // The two length bytes are already consumed, so a length of 16 skips 14 more. The earlier test
    // for less than 2 keeps this subtraction from wrapping.
    if (!r.Skip(length - 2u)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// BMP comes last because its two-letter mark is the shortest of the signatures.
std::optional<ImageSize> SniffImageSize(std::string_view bytes) {
  if (auto s = Png(bytes)) return s;
  if (auto s = Gif(bytes)) return s;
  if (auto s = Jpeg(bytes)) return s;
  return Bmp(bytes);
}

// Walks the chunks until the first "data" chunk that follows a usable "fmt ", and returns its
// bytes as the samples. Chunks with other names are stepped over, and reaching the end without
// samples gives nullopt.
std::optional<PackageSound> ParseWaveSound(std::string_view b) {
  // "RIFF" size "WAVE", then chunks (id, little-endian size, data, a pad byte
  // after an odd size): "fmt " (format 1 = PCM) must come before "data".
  if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return std::nullopt;
  bytes::ByteReader r(Bytes(b), b.size());
  if (!r.Skip(12)) return std::nullopt;
  PackageSound sound;
  bool have_format = false;
  for (int guard = 0; guard < 1024 && !r.AtEnd(); ++guard) {
    const std::uint8_t* id = nullptr;
    std::uint32_t size = 0;
    if (!r.ReadSpan(4, id) || !r.ReadLE32(size)) return std::nullopt;
    std::string_view chunk_id(reinterpret_cast<const char*>(id), 4);
    const std::uint8_t* data = nullptr;
    // A chunk claiming more bytes than remain ends the parse. The span points into the input, and
    // only the samples are copied out.
    if (!r.ReadSpan(size, data)) return std::nullopt;
    // A chunk of 5 bytes occupies 6. The pad byte may be absent when the chunk ends the file.
    if (size % 2 == 1 && !r.AtEnd() && !r.Skip(1)) return std::nullopt;
    if (chunk_id == "fmt ") {
      // The last field read is two bytes at offset 14, so 16 bytes are the least that suffice.
      if (size < 16) return std::nullopt;
      if (bytes::LoadLE16(data) != 1) return std::nullopt;  // PCM only
      sound.channels = bytes::LoadLE16(data + 2);
      sound.sample_rate = bytes::LoadLE32(data + 4);
      sound.bits_per_sample = bytes::LoadLE16(data + 14);
      if (sound.channels == 0 || sound.sample_rate == 0 || sound.bits_per_sample == 0 ||
          sound.bits_per_sample % 8 != 0) {
        return std::nullopt;
      }
      have_format = true;
    } else if (chunk_id == "data") {
      if (!have_format) return std::nullopt;
      sound.samples.assign(reinterpret_cast<const char*>(data), size);
      return sound;
    }
  }
  return std::nullopt;
}

// A bad address or a file that is no PCM WAV surfaces as InvalidArgumentException; other read
// failures become E_FILE_NOT_FOUND with their message kept. The narrower catch must stand first,
// or the general one would convert it too.
PackageSound LoadPackageSound(std::u16string_view uri) {
  std::string bytes;
  try {
    bytes = resources::ReadPackageFile(uri);
  } catch (const InvalidArgumentException&) {
    throw;
  } catch (const Exception& ex) {
    throw COMException(E_FILE_NOT_FOUND, ex.Message());
  }
  auto sound = ParseWaveSound(bytes);
  if (!sound) throw InvalidArgumentException("not a PCM WAV sound: " + String(uri).ToUtf8());
  return std::move(*sound);
}

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%XX" escapes decoded; nullopt for a broken escape.
std::optional<std::string> PercentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must exist: "%41" passes and yields "A", while "%4" at the end is broken.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// True when `path` lies strictly below `folder` (both made absolute, links
// followed as far as they exist).
bool StaysBelow(const std::filesystem::path& folder, const std::filesystem::path& path) {
  // Compares whole path components rather than text, so a sibling folder "local2" does not count
  // as lying in "local". Resolving links first means a link inside the folder that points
  // elsewhere is judged by its target. An error while resolving counts as outside.
  std::error_code ec;
  const auto root = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  const auto real = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  auto r = root.begin();
  auto p = real.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == real.end() || *r != *p) return false;
  }
  return p != real.end();
}

}  // namespace

bool StartsWithAsciiNoCase(std::u16string_view text, std::u16string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

std::optional<std::string> ReadAppDataImageFile(std::u16string_view uri) {
  constexpr std::u16string_view kScheme = u"ms-appdata:///";
  if (!StartsWithAsciiNoCase(uri, kScheme)) return std::nullopt;
  const std::string u = String(std::u16string(uri.substr(kScheme.size()))).ToUtf8();
  std::string_view rest(u);
  // Cut before decoding, so an escaped "%3F" or "%23" remains part of the file name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string folder_name(rest.substr(0, slash));
  for (auto& c : folder_name) c = LowerAscii(c);
  std::filesystem::path folder;
  try {
    if (folder_name == "local") folder = storage::LocalFolderPath();
    else if (folder_name == "roaming") folder = storage::RoamingFolderPath();
    else if (folder_name == "temp") folder = storage::TemporaryFolderPath();
    else return std::nullopt;
  } catch (const Exception&) {
    return std::nullopt;  // the data root cannot be used
  }
  auto decoded = PercentDecoded(rest.substr(slash));
  // Tested after decoding, so escaped forms such as "%5C" and "%00" are caught as well.
  if (!decoded || decoded->find('\\') != std::string::npos || decoded->find('\0') != std::string::npos) {
    return std::nullopt;
  }
  // Dot segments are removed only after decoding; otherwise "%2e%2e" would pass as an ordinary
  // name and turn into ".." later.
  const std::string relative = resources::RemoveDotSegments(*decoded);
  if (relative.size() <= 1) return std::nullopt;
  // The leading slash is dropped because joining an absolute path would replace the folder instead
  // of extending it.
  const std::filesystem::path path = folder / std::filesystem::path(relative.substr(1));
  if (!StaysBelow(folder, path)) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  // The size is bounded before the buffer is allocated.
  if (ec || size > kMaxAppDataImageBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string data(static_cast<std::size_t>(size), '\0');
  // A file that shrank since its size was taken gives a short read, which counts as failure.
  if (!in.read(data.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return data;
}

}  // namespace platform::xaml::media
