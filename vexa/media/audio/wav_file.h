// RIFF WAVE files for the voice engine's file-backed audio device: a reader
// of 16-bit PCM files (mono or stereo, 8000 to 48000 Hz) and a writer whose
// 44-byte header always tells the sizes of what has been written so far.
//
// The classes live in namespace voe (the voice engine's own names) because
// the media-engine substrate linked into the same program already defines
// classes named webrtc::WavReader and webrtc::WavWriter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace voe {

// A byte source. Rewind is optional; the default answers -1 (unsupported).
class InStream {
 public:
  virtual int Read(void* buffer, int length) = 0;  // 0
  virtual int Rewind() { return -1; }              // 1
  virtual ~InStream() = default;                   // 2
};

// A byte sink. Rewind is optional; the default answers -1 (unsupported).
class OutStream {
 public:
  virtual bool Write(const void* data, int length) = 0;  // 0
  virtual int Rewind() { return -1; }                    // 1
  virtual ~OutStream() = default;                        // 2
};

class WavReader : public InStream {
 public:
  virtual bool IsOpen() const = 0;                     // 3
  virtual int GetSampleRate() const = 0;               // 4
  virtual int GetChannels() const = 0;                 // 5
  virtual int GetBitsPerSample() const = 0;            // 6
  virtual int Open(const char* utf8Name) = 0;          // 7
  virtual void Close() = 0;                            // 8
  virtual std::int64_t GetDataLength() const = 0;      // 9
};

class WavWriter : public OutStream {
 public:
  virtual bool IsOpen() const = 0;               // 3
  virtual void SetSampleRate(int rate) = 0;      // 4
  virtual void SetChannels(int channels) = 0;    // 5
  virtual void SetBitsPerSample(int bits) = 0;   // 6
  virtual int Open(const char* utf8Name) = 0;    // 7
  virtual void Close() = 0;                      // 8
};

// Longest file name (bytes of UTF-8) the reader and the writer accept.
inline constexpr std::size_t kWavMaxNameBytes = 1024;
// Chunks the reader walks looking for "data".
inline constexpr int kWavMaxChunks = 20;
inline constexpr int kWavHeaderBytes = 44;

class WavReaderImpl final : public WavReader {
 public:
  WavReaderImpl() = default;
  ~WavReaderImpl() override;
  WavReaderImpl(const WavReaderImpl&) = delete;
  WavReaderImpl& operator=(const WavReaderImpl&) = delete;

  // Bytes of sample data read, at most what is left of the "data" chunk;
  // 0 for a negative length or at the end, -1 when closed.
  int Read(void* buffer, int length) override;
  bool IsOpen() const override { return file_ != nullptr; }
  int GetSampleRate() const override { return sampleRate_; }
  int GetChannels() const override { return channels_; }
  int GetBitsPerSample() const override { return bitsPerSample_; }
  // 0: open, positioned at the first sample. -1: refused, and closed.
  int Open(const char* utf8Name) override;
  void Close() override;
  std::int64_t GetDataLength() const override { return dataLength_; }

 private:
  int Fail();

  std::FILE* file_ = nullptr;
  std::string name_;
  int sampleRate_ = 0;
  int channels_ = 0;
  int bitsPerSample_ = 0;
  std::int64_t dataLength_ = 0;
  std::int64_t dataLeft_ = 0;
};

class WavWriterImpl final : public WavWriter {
 public:
  WavWriterImpl() = default;
  ~WavWriterImpl() override;
  WavWriterImpl(const WavWriterImpl&) = delete;
  WavWriterImpl& operator=(const WavWriterImpl&) = delete;

  // Appends and rewrites the header. True also for a negative length
  // (nothing written); false when closed or on a short write, which closes
  // the file.
  bool Write(const void* data, int length) override;
  bool IsOpen() const override { return file_ != nullptr; }
  void SetSampleRate(int rate) override { sampleRate_ = rate; }
  void SetChannels(int channels) override { channels_ = channels; }
  void SetBitsPerSample(int bits) override { bitsPerSample_ = bits; }
  int Open(const char* utf8Name) override;
  // Rewrites the header from the final size and closes.
  void Close() override;

 private:
  bool WriteHeader();

  std::FILE* file_ = nullptr;
  std::string name_;
  int sampleRate_ = 16000;
  int channels_ = 1;
  int bitsPerSample_ = 16;
};

// The 44-byte header of a file of `fileSize` bytes (sizes clamped to 32 bits).
void MakeWavHeader(std::uint8_t out[kWavHeaderBytes], std::uint64_t fileSize, int sampleRate, int channels,
                   int bitsPerSample);

}  // namespace voe
