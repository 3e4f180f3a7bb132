// Sources of 16-bit PCM samples for the PCM player.
#pragma once

#include <cstddef>
#include <cstdint>

struct PCMFormat {
  std::int32_t sampleRate = 0;   // Hz
  std::uint8_t bytesPerSample = 0;
  std::uint8_t channels = 0;
};

class PCMInput {
 public:
  virtual ~PCMInput() = default;                                           // 0
  virtual PCMFormat* GetFormat(PCMFormat* format) = 0;                     // 1
  // Copies up to `count` samples; 0, or -1 at the end (nothing copied).
  virtual int Read(std::int16_t* destination, std::size_t count, std::size_t* read) = 0;  // 2
  virtual bool AtEnd() = 0;                                                 // 3
  virtual bool Rewind() = 0;                                                // 4
};

// 16-bit mono samples in a caller-owned buffer (not copied, not freed; it
// must stay valid while the input is read).
class InData final : public PCMInput {
 public:
  InData(const void* start, std::size_t lengthBytes, std::int32_t sampleRate);

  PCMFormat* GetFormat(PCMFormat* format) override;
  int Read(std::int16_t* destination, std::size_t count, std::size_t* read) override;
  bool AtEnd() override { return cursor_ >= end_; }
  bool Rewind() override;

 private:
  const std::uint8_t* start_;
  const std::uint8_t* cursor_;
  const std::uint8_t* end_;
  std::int32_t sampleRate_;
  std::uint8_t bytesPerSample_ = 2;
  std::uint8_t channels_ = 1;
};
