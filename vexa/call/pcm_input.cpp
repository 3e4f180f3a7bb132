/*
 * Walks a cursor through a borrowed block of 16-bit samples: a read copies from the cursor and
 * moves it on, and rewinding puts it back at the start.
 */
#include "vexa/call/pcm_input.h"

#include <algorithm>
#include <cstring>

InData::InData(const void* start, std::size_t lengthBytes, std::int32_t sampleRate)
    : start_(static_cast<const std::uint8_t*>(start)),
      cursor_(start_),
      end_(start_ != nullptr ? start_ + lengthBytes : nullptr),
      sampleRate_(sampleRate) {}

PCMFormat* InData::GetFormat(PCMFormat* format) {
  if (format == nullptr) return nullptr;
  format->sampleRate = sampleRate_;
  format->bytesPerSample = bytesPerSample_;
  format->channels = channels_;
  return format;
}

int InData::Read(std::int16_t* destination, std::size_t count, std::size_t* read) {
  if (read != nullptr) *read = 0;
  if (AtEnd()) return -1;
  // Whole samples only: a trailing odd byte is never copied.
  const std::size_t left = static_cast<std::size_t>(end_ - cursor_) / 2 * 2;
  const std::size_t bytes = std::min(count * 2, left);
  if (bytes == 0) {
    cursor_ = end_;
    return -1;
  }
  if (destination != nullptr) std::memcpy(destination, cursor_, bytes);
  cursor_ += bytes;
  // With 5 bytes left and a count of 10, 4 bytes are copied; jumping to the end skips the odd
  // byte, so AtEnd holds at once.
  if (left == bytes) cursor_ = end_;
  if (read != nullptr) *read = bytes / 2;
  return 0;
}

bool InData::Rewind() {
  cursor_ = start_;
  return start_ != nullptr;
}
