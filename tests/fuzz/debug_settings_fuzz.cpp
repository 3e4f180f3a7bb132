// libFuzzer target: the call library's debug settings file. Any bytes as the
// file: reading answers 0 or 1 and never crashes; after a successful read
// every key's lookups answer a string and an int (the default when the key
// is absent or of another type), and the RTP-dump flag always wins.
// links: vexa_api
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "vexa/api/debug_settings.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    char name[] = "/tmp/velkin-debug-settings-fuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    ::unlink(name);
    ::setenv("VELKIN_VOIP_DEBUG_FILE", name, 1);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = FilePath();
  // A fresh file of our own for each input, gone again after the read.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  voip::ResetDebugSettingsForTest();
  const int read = voip::ReadDebugSettings();
  ::unlink(path.c_str());
  if (read != 0 && read != 1) __builtin_trap();
  if (size == 0 && read != 0) __builtin_trap();
  for (const char* key : voip::kDebugKeys) {
    (void)voip::GetDebugString(key, "default");
    (void)voip::GetDebugInt(key, -7);
  }
  voip::SetRtpDumpWrite();
  if (voip::GetDebugInt("rtpDumpMode", 0) != 1) __builtin_trap();
  return 0;
}
