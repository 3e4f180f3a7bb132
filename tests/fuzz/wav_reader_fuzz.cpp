// libFuzzer target: the WAV reader. Any bytes as a file: Open answers 0 or
// -1 and never crashes; an opened file has a sane format and never yields
// more sample bytes than its data chunk says.
// links: vexa_media
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vexa/media/audio/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    char name[] = "/tmp/wav-reader-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  voe::WavReaderImpl reader;
  if (reader.Open(path.c_str()) != 0) {
    if (reader.IsOpen()) std::abort();
    return 0;
  }
  const int channels = reader.GetChannels();
  const int rate = reader.GetSampleRate();
  if ((channels != 1 && channels != 2) || rate < 8000 || rate > 48000 || reader.GetBitsPerSample() != 16 ||
      reader.GetDataLength() > static_cast<std::int64_t>(size)) {
    std::abort();
  }
  std::uint8_t buffer[257];
  std::int64_t total = 0;
  for (int n; (n = reader.Read(buffer, sizeof buffer)) > 0;) total += n;
  if (total > reader.GetDataLength()) std::abort();
  return 0;
}
