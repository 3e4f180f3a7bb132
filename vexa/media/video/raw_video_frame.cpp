/*
 * Owns and hands over the memory of raw frames: the destructor frees the block, Swap trades
 * ownership without copying pixels, and ReserveFrameBuffer grows the buffer.
 */
#include "vexa/media/video/raw_video_frame.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace voip {

RawVideoFrame::~RawVideoFrame() { std::free(block); }

void RawVideoFrame::Swap(RawVideoFrame& other) noexcept {
  std::swap(block, other.block);
  std::swap(buffer, other.buffer);
  std::swap(capacity, other.capacity);
  std::swap(length, other.length);
  std::swap(timeStamp, other.timeStamp);
  std::swap(width, other.width);
  std::swap(height, other.height);
  std::swap(captureTimeMs, other.captureTimeMs);
  std::swap(rotation, other.rotation);
  std::swap(frameRate, other.frameRate);
  std::swap(renderTimeMs, other.renderTimeMs);
}

int ReserveFrameBuffer(RawVideoFrame* frame, std::uint32_t count) {
  if (frame == nullptr || count == 0) return -1;
  if (frame->capacity >= count) return 0;
  // The old picture is not carried over, and clearing the fields first keeps the destructor from
  // freeing the block twice if malloc fails.
  std::free(frame->block);
  frame->block = nullptr;
  frame->buffer = nullptr;
  frame->capacity = 0;
  auto* block = static_cast<std::uint8_t*>(std::malloc(std::size_t{count} + kFrameBufferAlignment - 1));
  if (block == nullptr) return -1;
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  // With a block at 0x1010 this gives 0x1080, so the buffer starts 112 bytes in. Only the block
  // may be passed to free.
  const std::uintptr_t aligned = (address + kFrameBufferAlignment - 1) & ~std::uintptr_t{kFrameBufferAlignment - 1};
  frame->block = block;
  frame->buffer = block + (aligned - address);
  frame->capacity = count;
  return 0;
}

}  // namespace voip
