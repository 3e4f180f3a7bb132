// libFuzzer target: the header of a WAV file a file-backed microphone reads.
// Any bytes: taken or refused, never a crash or a read past the bytes; a
// taken header is 16-bit PCM with a sane rate and channel count and its
// sample data starts inside the bytes.
// links: platform_media
#include <cstdint>
#include <cstdlib>

#include "platform/media/audio/file_audio_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::media::audio::WavInfo info;
  if (platform::media::audio::ParseWavHeader(data, size, &info)) {
    if (info.bits != 16 || info.channels < 1 || info.channels > 8 || info.rate < 1000 || info.rate > 384000 ||
        info.dataOffset > size || info.dataOffset < 20) {
      std::abort();
    }
  }
  return 0;
}
