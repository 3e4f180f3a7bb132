// Images and sounds of the package, read through the package resolver (so
// nothing outside the package root is read, and ".." never climbs above it).
//
// SniffImageSize reads the pixel size from the header of a PNG, GIF, JPEG or
// BMP file; BitmapImage uses it when its UriSource is a package address
// ("ms-appx:///Assets/logo.png"): the file is read (after the element is
// built, on the object's UI dispatcher when there is one) and the image
// reports ImageOpened with its size, or ImageFailed when the file is missing,
// outside the root or no image. LoadPackageSound reads a WAV sound (RIFF,
// PCM) of the package for the sound player.
// Bounds: only the bytes given are read; sides above kMaxImageSide and files
// above the resolver's limit are refused.
// Threading: SniffImageSize and LoadPackageSound from any thread; images on
// their UI thread. Failures: SniffImageSize answers nullopt;
// LoadPackageSound throws InvalidArgumentException (bad address, outside
// the root, not a PCM WAV) or COMException(E_FILE_NOT_FOUND).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::xaml::media {

inline constexpr std::int32_t kMaxImageSide = 16384;

struct ImageSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

std::optional<ImageSize> SniffImageSize(std::string_view bytes);

// The bytes of an application-data picture: "ms-appdata:///local/...",
// "ms-appdata:///roaming/..." or "ms-appdata:///temp/..." (scheme and folder
// in any case; %XX escapes decoded; query and fragment dropped) names a file
// below that folder of the data root. Dot segments are removed without
// climbing out of the folder, and a file whose real location (links
// followed) leaves it is refused. nullopt: not such an address, another
// folder, a backslash or NUL, no regular file, or above kMaxAppDataImageBytes.
inline constexpr std::size_t kMaxAppDataImageBytes = 16 * 1024 * 1024;
std::optional<std::string> ReadAppDataImageFile(std::u16string_view uri);

// True when `text` begins with `lower_prefix` (ASCII letters in any case;
// the prefix is written in lower case): "HTTP://x" begins with "http://".
bool StartsWithAsciiNoCase(std::u16string_view text, std::u16string_view lower_prefix);

struct PackageSound {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  std::string samples;  // the "data" chunk
};

// The sound of a WAV file's bytes; nullopt when they are no PCM WAV.
std::optional<PackageSound> ParseWaveSound(std::string_view bytes);
PackageSound LoadPackageSound(std::u16string_view uri);

}  // namespace platform::xaml::media
