// libFuzzer target: application-data picture addresses from arbitrary
// UTF-16 text, resolved below a private data root (nothing outside it may
// be read), and the picture header sniffer over the same bytes.
// links: platform_xaml
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/storage/data_root.h"
#include "platform/xaml/media/package_media.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool rooted = [] {
    char dir[] = "/tmp/velkin-appdata-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    platform::storage::SetDataRoot(std::filesystem::path(dir) / "root");
    return true;
  }();
  (void)rooted;
  if (size > 8192) return 0;
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  (void)platform::xaml::media::ReadAppDataImageFile(text);
  (void)platform::xaml::media::SniffImageSize(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
