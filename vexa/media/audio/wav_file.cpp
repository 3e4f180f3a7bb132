/*
 * Reads and writes WAVE files through stdio, building and parsing header fields byte by byte so
 * that the host's byte order does not matter. Opening a file for reading walks its chunks as far
 * as "data"; reads then count down what is left of that chunk. Opening one for writing puts a
 * header down at once, and each block written, like the final close, renews it from the real file
 * size. In both classes a non-null FILE pointer means open, and neither takes a lock, so callers
 * must not share an object between threads unguarded.
 */
#include "vexa/media/audio/wav_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace voe {

namespace {

void PutLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  PutLe16(p, v & 0xFFFF);
  PutLe16(p + 2, v >> 16);
}

// Bytes 0x80 0x3E give 0x3E80, which is 16000.
std::uint32_t Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

// Saturates instead of wrapping, so a file too large for the field does not get a small, false
// size.
std::uint32_t Clamp32(std::uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

bool ReadExact(std::FILE* f, void* buffer, std::size_t n) { return std::fread(buffer, 1, n, f) == n; }

constexpr std::uint32_t kFormatPcm = 1;
constexpr std::uint32_t kFormatExtensible = 0xFFFE;

}  // namespace

// For 364 bytes at 16000 Hz, mono, 16 bits, the RIFF size is 356, the byte rate 32000, the frame
// size 2 and the data size 320. A fileSize too small for a subtraction gives 0 rather than
// wrapping.
void MakeWavHeader(std::uint8_t out[kWavHeaderBytes], std::uint64_t fileSize, int sampleRate, int channels,
                   int bitsPerSample) {
  const std::uint32_t rate = static_cast<std::uint32_t>(sampleRate);
  const std::uint32_t ch = static_cast<std::uint32_t>(channels);
  const std::uint32_t bits = static_cast<std::uint32_t>(bitsPerSample);
  std::memcpy(out, "RIFF", 4);
  PutLe32(out + 4, Clamp32(fileSize >= 8 ? fileSize - 8 : 0));
  std::memcpy(out + 8, "WAVE", 4);
  std::memcpy(out + 12, "fmt ", 4);
  PutLe32(out + 16, 16);
  PutLe16(out + 20, kFormatPcm);
  PutLe16(out + 22, ch);
  PutLe32(out + 24, rate);
  PutLe32(out + 28, rate * ch * bits / 8);
  PutLe16(out + 32, ch * bits / 8);
  PutLe16(out + 34, bits);
  std::memcpy(out + 36, "data", 4);
  PutLe32(out + 40, Clamp32(fileSize >= kWavHeaderBytes ? fileSize - kWavHeaderBytes : 0));
}

// ---- reader

WavReaderImpl::~WavReaderImpl() { Close(); }

// Keeps the rate, channel and bit values, which can still be asked for after closing; Open and
// Fail reset them.
void WavReaderImpl::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  dataLength_ = 0;
  dataLeft_ = 0;
}

int WavReaderImpl::Fail() {
  Close();
  sampleRate_ = channels_ = bitsPerSample_ = 0;
  return -1;
}

int WavReaderImpl::Open(const char* utf8Name) {
  if (utf8Name == nullptr || std::strlen(utf8Name) > kWavMaxNameBytes) return -1;
  Close();
  sampleRate_ = channels_ = bitsPerSample_ = 0;
  name_ = utf8Name;
  file_ = std::fopen(utf8Name, "rb");
  if (file_ == nullptr) return -1;
  struct stat st {};
  // Every chunk check below relies on st_size being the file's length, so anything but a regular
  // file is refused.
  if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return Fail();
  const std::int64_t fileSize = st.st_size;

  std::uint8_t riff[12];
  if (!ReadExact(file_, riff, sizeof riff)) return Fail();
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return Fail();
  std::int64_t pos = 12;

  bool haveFormat = false;
  for (int chunk = 0; chunk < kWavMaxChunks; ++chunk) {
    std::uint8_t head[8];
    if (!ReadExact(file_, head, sizeof head)) return Fail();
    pos += 8;
    // Held in 64 bits so that a size near 4 GiB neither turns negative nor overflows when padded.
    const std::int64_t size = Le32(head + 4);
    const std::int64_t rest = fileSize - pos;
    if (std::memcmp(head, "data", 4) == 0) {
      // A data size larger than the rest of the file is a lying header.
      if (!haveFormat || size > rest) return Fail();
      dataLength_ = dataLeft_ = size;
      return 0;
    }
    // Every other chunk, padded to an even size, must lie inside the file.
    const std::int64_t padded = size + (size & 1);
    if (size > rest) return Fail();
    // The pad byte may be missing at the end of the file: a size of 17 with 17 bytes left skips
    // 17, not 18.
    std::int64_t skip = std::min(padded, rest);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16) return Fail();
      std::uint8_t fmt[16];
      if (!ReadExact(file_, fmt, sizeof fmt)) return Fail();
      const std::uint32_t tag = Le16(fmt);
      const std::uint32_t channels = Le16(fmt + 2);
      const std::uint32_t rate = Le32(fmt + 4);
      const std::uint32_t bits = Le16(fmt + 14);
      if (tag != kFormatPcm && tag != kFormatExtensible) return Fail();
      if (channels != 1 && channels != 2) return Fail();
      if (bits != 16) return Fail();
      if (rate < 8000 || rate > 48000) return Fail();
      channels_ = static_cast<int>(channels);
      sampleRate_ = static_cast<int>(rate);
      bitsPerSample_ = static_cast<int>(bits);
      haveFormat = true;
      // The first 16 bytes are already read; a 40-byte chunk leaves 24 to skip.
      skip -= 16;
    }
    if (skip > 0 && std::fseek(file_, static_cast<long>(skip), SEEK_CUR) != 0) return Fail();
    // For "fmt " the 16 bytes taken off skip are added back, keeping pos equal to the real file
    // position.
    pos += (std::memcmp(head, "fmt ", 4) == 0 ? 16 : 0) + skip;
  }
  return Fail();
}

int WavReaderImpl::Read(void* buffer, int length) {
  if (file_ == nullptr) return -1;
  if (length <= 0 || buffer == nullptr) return 0;
  // Stops at the end of "data", so chunks behind it are not returned as samples: with 100 bytes
  // left, a request for 320 reads 100.
  const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(length, dataLeft_));
  if (want == 0) return 0;
  const std::size_t got = std::fread(buffer, 1, want, file_);
  dataLeft_ -= static_cast<std::int64_t>(got);
  return static_cast<int>(got);
}

// ---- writer

WavWriterImpl::~WavWriterImpl() { Close(); }

// Returns to the position it started from, so the next Write goes on appending. The format fields
// are read afresh here, so a setter called after Open changes the header at the next rewrite.
bool WavWriterImpl::WriteHeader() {
  const long here = std::ftell(file_);
  if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file_);
  if (size < 0) return false;
  std::uint8_t header[kWavHeaderBytes];
  // A new, empty file counts as 44 bytes, the header about to be written, which makes its data
  // size 0.
  MakeWavHeader(header, static_cast<std::uint64_t>(std::max<long>(size, kWavHeaderBytes)), sampleRate_, channels_,
                bitsPerSample_);
  if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) return false;
  return std::fseek(file_, here, SEEK_SET) == 0;
}

int WavWriterImpl::Open(const char* utf8Name) {
  if (utf8Name == nullptr || std::strlen(utf8Name) > kWavMaxNameBytes) return -1;
  Close();
  name_ = utf8Name;
  file_ = std::fopen(utf8Name, "wb");
  if (file_ == nullptr) return -1;
  // In a new file WriteHeader comes back to offset 0; without the seek to the end the first
  // samples would overwrite the header.
  if (!WriteHeader() || std::fseek(file_, 0, SEEK_END) != 0) {
    std::fclose(file_);
    file_ = nullptr;
    return -1;
  }
  return 0;
}

bool WavWriterImpl::Write(const void* data, int length) {
  if (file_ == nullptr) return false;
  if (length <= 0) return true;
  if (data == nullptr || std::fwrite(data, 1, static_cast<std::size_t>(length), file_) !=
                             static_cast<std::size_t>(length) ||
      !WriteHeader()) {
    // Closed directly because Close would try to write the header once more.
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  // Readers of the file (a test, a player) see every block written so far.
  std::fflush(file_);
  return true;
}

void WavWriterImpl::Close() {
  if (file_ == nullptr) return;
  WriteHeader();
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace voe
