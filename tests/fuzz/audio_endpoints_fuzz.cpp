// libFuzzer target: the list of WAV-file audio endpoints. Any bytes as the
// list: it is read or refused with platform::InvalidArgumentException, never
// a crash; a read list holds sane endpoints with unique ids and defaults
// among them.
// links: platform_media
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "platform/core/exception.h"
#include "platform/media/audio/file_endpoints.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckKind(const platform::media::audio::DeviceList& list, const std::string defaults[2],
               std::set<std::string>& ids) {
  Check(list.size() <= 64);
  for (const auto& d : list) {
    Check(!d.id.empty() && !d.name.empty() && !d.file.empty());
    Check(ids.insert(d.id).second);
    Check(!d.formats.empty() && d.formats.size() <= 16);
    for (const auto& f : d.formats) Check(f.channels >= 1 && f.channels <= 8 && f.samplesPerSec >= 8000);
  }
  for (int role = 0; role < 2; ++role) {
    if (defaults[role].empty()) continue;
    bool found = false;
    for (const auto& d : list) found = found || d.id == defaults[role];
    Check(found);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto e = platform::media::audio::ParseAudioEndpoints(text, "/data");
    std::set<std::string> ids;
    CheckKind(e.render, e.defaultRender, ids);
    CheckKind(e.capture, e.defaultCapture, ids);
  } catch (const platform::InvalidArgumentException&) {
  }
  return 0;
}
