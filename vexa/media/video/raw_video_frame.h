// The video engine's uncompressed frame record: one contiguous I420 picture
// in a 128-byte aligned buffer inside a block the frame owns, with its time
// stamps, size and rotation. The capture intake, the encoder and the
// renderers pass frames by swapping them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace voip {

struct RawVideoFrame {
  // The owned memory block, the aligned buffer inside it and the bytes the
  // buffer holds (ReserveFrameBuffer sizes them).
  std::uint8_t* block = nullptr;
  std::uint8_t* buffer = nullptr;
  std::uint32_t capacity = 0;
  // Bytes of picture in the buffer.
  std::uint32_t length = 0;
  std::uint32_t timeStamp = 0;  // 90 kHz
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int64_t captureTimeMs = 0;
  std::int16_t rotation = 0;  // clockwise degrees
  std::uint32_t frameRate = 0;
  std::int64_t renderTimeMs = 0;

  RawVideoFrame() = default;
  ~RawVideoFrame();
  RawVideoFrame(const RawVideoFrame&) = delete;
  RawVideoFrame& operator=(const RawVideoFrame&) = delete;

  // Exchanges every member, buffers included.
  void Swap(RawVideoFrame& other) noexcept;
};

// Alignment of a frame's buffer.
inline constexpr std::size_t kFrameBufferAlignment = 128;

// Makes the frame's buffer hold at least `count` bytes: -1 for 0 (nothing
// changes); 0 when the capacity already covers it; otherwise a new block of
// count + 127 bytes replaces the old one, the buffer is its address rounded
// up to a multiple of 128 and the capacity `count` (0), or block, buffer and
// capacity are 0 when the allocation fails (-1). The length is not touched.
int ReserveFrameBuffer(RawVideoFrame* frame, std::uint32_t count);

}  // namespace voip
