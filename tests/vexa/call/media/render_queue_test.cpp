// The render queue's choices on a clock the test gives, and the render
// buffer's thread on the real one.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/vexa/call/video/video_test_support.h"
#include "vexa/call/incoming_video_stream.h"

namespace {

using webrtc::RawVideoFrame;
using webrtc::RenderQueue;

constexpr std::int64_t kNow = 100000;

void Fill(RawVideoFrame* frame, std::uint32_t rtp, std::int64_t renderTime, std::uint8_t mark = 0) {
  ASSERT_EQ(voip::ReserveFrameBuffer(frame, 16), 0);
  frame->length = 16;
  frame->buffer[0] = mark;
  frame->timeStamp = rtp;
  frame->renderTimeMs = renderTime;
}

TEST(RenderQueueTest, LateAndEarlyLimits) {
  const struct {
    std::int64_t renderTime;
    int result;
  } cases[] = {
      {kNow - 1999, 1}, {kNow - 2000, 1}, {kNow - 2001, -1}, {kNow + 10000, 1}, {kNow + 10001, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renderTime - kNow);
    RenderQueue queue;
    RawVideoFrame frame;
    Fill(&frame, 9000, c.renderTime);
    EXPECT_EQ(queue.Add(frame, kNow), c.result);
  }
}

TEST(RenderQueueTest, HoldsAtMost301Pictures) {
  RenderQueue queue;
  for (int i = 0; i < 301; ++i) {
    RawVideoFrame frame;
    Fill(&frame, 90u * static_cast<std::uint32_t>(i), kNow);
    ASSERT_EQ(queue.Add(frame, kNow), i + 1);
  }
  RawVideoFrame extra;
  Fill(&extra, 0, kNow);
  EXPECT_EQ(queue.Add(extra, kNow), -1);
  EXPECT_NE(extra.buffer, nullptr);  // refused: the caller keeps its picture
  EXPECT_EQ(queue.Queued(), 301u);
}

TEST(RenderQueueTest, OnlyTheNewestDuePictureIsDelivered) {
  RenderQueue queue;
  RawVideoFrame a, b, c;
  Fill(&a, 9000, kNow - 5, 1);
  Fill(&b, 9900, kNow, 2);
  Fill(&c, 18000, kNow + 100, 3);
  ASSERT_EQ(queue.Add(a, kNow), 1);
  ASSERT_EQ(queue.Add(b, kNow), 2);
  ASSERT_EQ(queue.Add(c, kNow), 3);
  // Newest RTP behind every picture: render times are taken as they stand.
  std::int64_t next = 0;
  std::unique_ptr<RawVideoFrame> chosen = queue.Next(0, 0, kNow, &next);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->buffer[0], 2);
  EXPECT_EQ(queue.Free(), 1u);
  EXPECT_EQ(queue.Queued(), 1u);
  // The next picture is pulled to 5..95 ms from now (here: 90 ms of RTP
  // after the chosen one) and looked at 10 ms before.
  EXPECT_EQ(next, kNow + 90 - 10);
  queue.Recycle(std::move(chosen));
  EXPECT_EQ(queue.Free(), 2u);
  // The free list is used before anything new is made.
  RawVideoFrame d;
  Fill(&d, 27000, kNow);
  EXPECT_EQ(queue.Add(d, kNow), 2);
  EXPECT_EQ(queue.Free(), 1u);
}

TEST(RenderQueueTest, AStreamQueuedAheadKeepsItsRenderTimes) {
  // 30 fps, each picture queued about 100 ms before it is due and the queue
  // looked at when the thread would wake: every picture leaves at its own
  // render time. The 33 ms time stamp step (3000 ticks) does not add up
  // against the 33.3 ms spacing.
  auto renderTime = [](int i) { return kNow + 50 + i * 1000 / 30; };
  auto rtp = [](int i) { return 90000u + 3000u * static_cast<std::uint32_t>(i); };
  RenderQueue queue;
  int added = 0;
  auto add = [&] {
    RawVideoFrame frame;
    Fill(&frame, rtp(added), renderTime(added), static_cast<std::uint8_t>(added));
    ASSERT_GT(queue.Add(frame, kNow), 0);
    ++added;
  };
  for (int i = 0; i < 4; ++i) add();
  std::int64_t now = kNow;
  std::int64_t next = 0;
  EXPECT_EQ(queue.Next(0, 0, now, &next), nullptr);
  for (int shown = 0; shown < 30; ++shown) {
    SCOPED_TRACE(shown);
    ASSERT_EQ(next, renderTime(shown) - 10);
    now = next;
    std::unique_ptr<RawVideoFrame> p = queue.Next(0, 0, now, &next);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->buffer[0], shown);
    EXPECT_EQ(p->renderTimeMs, renderTime(shown));
    queue.Recycle(std::move(p));
    add();
  }
}

TEST(RenderQueueTest, NoTimingYetLeavesRenderTimesAsGiven) {
  // The channel reports 0 until it has received anything: a picture stamped
  // 0 is not taken for the newest one (and pulled to "now").
  RenderQueue queue;
  RawVideoFrame a, b;
  Fill(&a, 0, kNow + 20, 1);
  Fill(&b, 3000, kNow + 53, 2);
  ASSERT_EQ(queue.Add(a, kNow), 1);
  ASSERT_EQ(queue.Add(b, kNow), 2);
  std::int64_t next = 0;
  EXPECT_EQ(queue.Next(0, 0, kNow, &next), nullptr);
  EXPECT_EQ(next, kNow + 20 - 10);
  EXPECT_DOUBLE_EQ(queue.Offset(), 0.0);
  std::unique_ptr<RawVideoFrame> p = queue.Next(0, 0, kNow + 10, &next);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->buffer[0], 1);
  EXPECT_EQ(p->renderTimeMs, kNow + 20);
  EXPECT_EQ(next, kNow + 53 - 10);
  EXPECT_DOUBLE_EQ(queue.Offset(), 0.0);
}

TEST(RenderQueueTest, EmptyQueueWaitsTheIdleTime) {
  RenderQueue queue;
  std::int64_t next = 0;
  EXPECT_EQ(queue.Next(0, 0, kNow, &next), nullptr);
  EXPECT_EQ(next, kNow + 100);
}

TEST(RenderQueueTest, ClockOffsetFollowsTheStreamAndReseedsOnAJump) {
  RenderQueue queue;
  std::int64_t next = 0;
  // First picture: RTP 900000 (10000 ms), newest received is this one,
  // target delay 50 ms: the offset is seeded at now + 50 - 10000.
  RawVideoFrame a;
  Fill(&a, 900000, kNow);
  ASSERT_EQ(queue.Add(a, kNow), 1);
  EXPECT_EQ(queue.Next(900000, 50, kNow, &next), nullptr);  // due at now + 50
  EXPECT_DOUBLE_EQ(queue.Offset(), static_cast<double>(kNow + 50 - 10000));
  EXPECT_EQ(next, kNow + 40);
  std::unique_ptr<RawVideoFrame> p = queue.Next(900000, 50, kNow + 45, &next);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->renderTimeMs, kNow + 50);
  // The sender's clock jumps by an hour: the offset starts over instead of
  // pushing every later picture out of range.
  RawVideoFrame b;
  const std::uint32_t jumped = 900000 + 90u * 3600000u;
  Fill(&b, jumped, kNow + 100);
  ASSERT_EQ(queue.Add(b, kNow + 100), 1);
  p = queue.Next(jumped, 0, kNow + 100, &next);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->renderTimeMs, kNow + 100);
  EXPECT_DOUBLE_EQ(queue.Offset(), static_cast<double>(kNow + 100) - jumped / 90u);
}

// The channel's side: the timing it reports and what it received.
class RenderChannel : public webrtc::IncomingVideoStreamBufCallback {
 public:
  std::int32_t DeliverPicture(RawVideoFrame& picture) override {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard<std::mutex> guard(lock);
    marks.push_back(picture.buffer[0]);
    threadNames.emplace_back(name);
    return 0;
  }
  void TimingInfo(std::uint32_t* newestRtp, std::int64_t*, std::int64_t*, std::int64_t*) override {
    *newestRtp = 0;  // behind every picture: render times stand
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return marks.size();
  }
  std::mutex lock;
  std::vector<std::uint8_t> marks;
  std::vector<std::string> threadNames;
};

TEST(IncomingVideoStreamBufTest, ThreadDeliversAndStops) {
  RenderChannel channel;
  std::atomic<std::int64_t> now{kNow};
  webrtc::IncomingVideoStreamBuf buf(&channel, 7, [&] { return now.load(); });
  RawVideoFrame frame;
  Fill(&frame, 9000, kNow, 1);
  EXPECT_EQ(buf.AddFrame(frame), -1);  // not running
  ASSERT_EQ(buf.Start(), 0);
  EXPECT_EQ(buf.Start(), 0);
  EXPECT_TRUE(buf.Running());
  ASSERT_EQ(buf.AddFrame(frame), 0);
  ASSERT_TRUE(voip::video_test::WaitFor([&] { return channel.Count() == 1; }));
  {
    std::lock_guard<std::mutex> guard(channel.lock);
    EXPECT_EQ(channel.marks[0], 1);
    EXPECT_EQ(channel.threadNames[0], std::string("VideoStream_Incoming").substr(0, 15));
  }
  // Nothing queued: the thread waits the idle time.
  ASSERT_TRUE(voip::video_test::WaitFor([&] { return buf.NextWaitMs() == 100; }));
  // A picture due later stays queued.
  Fill(&frame, 18000, kNow + 5000, 2);
  ASSERT_EQ(buf.AddFrame(frame), 0);
  EXPECT_EQ(buf.Queued(), 1u);
  EXPECT_EQ(buf.Stop(), 0);
  EXPECT_FALSE(buf.Running());
  EXPECT_EQ(buf.Queued(), 0u);
  EXPECT_EQ(channel.Count(), 1u);
  // And it starts again.
  ASSERT_EQ(buf.Start(), 0);
  Fill(&frame, 27000, kNow, 3);
  ASSERT_EQ(buf.AddFrame(frame), 0);
  ASSERT_TRUE(voip::video_test::WaitFor([&] { return channel.Count() == 2; }));
}

}  // namespace
