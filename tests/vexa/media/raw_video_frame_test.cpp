// ReserveFrameBuffer sizes a raw video frame's aligned buffer.
#include "vexa/media/video/raw_video_frame.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RawVideoFrameTest, ReserveFrameBufferTable) {
  voip::RawVideoFrame frame;
  frame.length = 77;
  // 0 is refused and changes nothing.
  EXPECT_EQ(voip::ReserveFrameBuffer(&frame, 0), -1);
  EXPECT_EQ(frame.block, nullptr);
  EXPECT_EQ(frame.capacity, 0u);

  const struct {
    std::uint32_t count;
    std::uint32_t capacity;  // afterwards
    bool newBlock;
  } cases[] = {
      {100, 100, true},      // first reserve
      {64, 100, false},      // already covered
      {100, 100, false},     // exactly covered
      {460800, 460800, true},  // larger: a new block (one 640x480 I420 picture)
  };
  for (const auto& c : cases) {
    const std::uint8_t* before = frame.block;
    ASSERT_EQ(voip::ReserveFrameBuffer(&frame, c.count), 0) << c.count;
    EXPECT_EQ(frame.capacity, c.capacity) << c.count;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(frame.buffer) % 128, 0u) << c.count;
    EXPECT_GE(frame.buffer, frame.block);
    EXPECT_LE(frame.buffer + frame.capacity, frame.block + c.capacity + 127);
    if (!c.newBlock) EXPECT_EQ(frame.block, before) << c.count;
    EXPECT_EQ(frame.length, 77u) << c.count;  // never touched
    frame.buffer[frame.capacity - 1] = 1;     // the whole capacity is writable
  }
  EXPECT_EQ(voip::ReserveFrameBuffer(nullptr, 10), -1);
}

TEST(RawVideoFrameTest, SwapExchangesBuffersAndFields) {
  voip::RawVideoFrame a, b;
  ASSERT_EQ(voip::ReserveFrameBuffer(&a, 10), 0);
  a.width = 2;
  a.rotation = 90;
  std::uint8_t* buffer = a.buffer;
  a.Swap(b);
  EXPECT_EQ(b.buffer, buffer);
  EXPECT_EQ(b.width, 2u);
  EXPECT_EQ(b.rotation, 90);
  EXPECT_EQ(a.buffer, nullptr);
  EXPECT_EQ(a.capacity, 0u);
}

}  // namespace
