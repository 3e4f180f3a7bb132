/*
 * Follows samples and markers through the stream sink. ProcessSample and PlaceMarker only queue
 * work; items on a serial work queue then hand the frames to the recording target and raise an
 * event asking for the next sample. Most tests send through the driver, read the events in order
 * and then look at the recorded frames. Holding the queue with a blocker makes samples pile up,
 * which fixes the order in the flush and two-sample tests. The last test shuts the sink down while
 * another thread is still sending.
 */
#include <random>
#include <thread>

#include "sink_fixture.h"

namespace webrtc::testing_sink {
namespace {

using StreamSinkTest = SinkTest;

TEST_F(StreamSinkTest, ValidityBeforeStart) {
  Make(Capability(8, 4, 30));
  auto sample = PipelineDriver::MakeNV12Sample({8, 4}, 0);
  EXPECT_EQ(stream_->ProcessSample(sample.Get()), mf::MF_E_NOT_INITIALIZED);
  EXPECT_EQ(stream_->PlaceMarker(0, nullptr, nullptr), mf::MF_E_NOT_INITIALIZED);
  EXPECT_EQ(sink_->OnClockStart(0, 0), mf::MF_E_NOT_INITIALIZED);
  // The null check comes before the state check, otherwise this would also report a missing type.
  EXPECT_EQ(stream_->ProcessSample(nullptr), com::E_INVALIDARG);

  ASSERT_EQ(driver_->Negotiate(), com::S_OK);
  // With a type agreed but no start yet, the error changes from not initialized to invalid
  // request.
  EXPECT_EQ(stream_->ProcessSample(sample.Get()), mf::MF_E_INVALIDREQUEST);
  // A marker in Ready goes through the queue and is raised before any start.
  PROPVARIANT context = std::string("ctx");
  EXPECT_EQ(stream_->PlaceMarker(mf::MFSTREAMSINK_MARKER_TICK, nullptr, &context), com::S_OK);
  RecordedEvent e = ExpectEvent(mf::MEStreamSinkMarker, com::S_OK);
  EXPECT_EQ(e.value, context);
  // The refused samples were not kept for later delivery.
  EXPECT_EQ(target_.Count(), 0u);
}

TEST_F(StreamSinkTest, StartThenOneRequestPerSample) {
  Start(Capability(8, 4, 30));
  for (std::uint8_t i = 0; i < 3; ++i) {
    ASSERT_EQ(driver_->SendSample(i), com::S_OK);
    ExpectEvent(mf::MEStreamSinkRequestSample, com::S_OK);
  }
  auto frames = target_.Frames();
  ASSERT_EQ(frames.size(), 3u);
  for (std::uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].bytes[0], i);
    EXPECT_EQ(frames[i].stride, 8);
    // Stride 8 times six rows: four of luma and two of interleaved chroma.
    EXPECT_EQ(frames[i].length, 8 * 6);
    // The rate reads 0 here although the sink was made for 30.
    EXPECT_EQ(frames[i].capability, Capability(8, 4, 0));
  }
}

TEST_F(StreamSinkTest, TwoSamplesBeforeTheirItemsRun) {
  Start(Capability(8, 4, 30));
  // Holds the queue so that both samples are waiting before the first item runs.
  auto blocker = BlockQueue();
  ASSERT_EQ(driver_->SendSample(1), com::S_OK);
  ASSERT_EQ(driver_->SendSample(2), com::S_OK);
  blocker->Open();
  // The first item delivers both, then asks once.
  ExpectEvent(mf::MEStreamSinkRequestSample, com::S_OK);
  auto frames = target_.Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].bytes[0], 1);
  EXPECT_EQ(frames[1].bytes[0], 2);
  // The second finds the queue empty and asks again.
  ExpectEvent(mf::MEStreamSinkRequestSample, com::S_OK);
  EXPECT_EQ(target_.Count(), 2u);
}

TEST_F(StreamSinkTest, FlushDropsSamplesAndSignalsMarkers) {
  Start(Capability(8, 4, 30));
  auto blocker = BlockQueue();
  ASSERT_EQ(driver_->SendSample(1), com::S_OK);
  PROPVARIANT context = std::uint32_t{77};
  ASSERT_EQ(stream_->PlaceMarker(0, nullptr, &context), com::S_OK);
  ASSERT_EQ(driver_->SendSample(2), com::S_OK);
  // Called while the queue is still held, so both samples and the marker are pending. The samples
  // are thrown away, but the marker must still be raised, with its context, because the caller
  // waits for it.
  EXPECT_EQ(stream_->Flush(), com::S_FALSE);
  blocker->Open();
  RecordedEvent marker = ExpectEvent(mf::MEStreamSinkMarker, com::S_OK);
  EXPECT_EQ(marker.value, context);
  // The two sample items still ask for more, finding nothing to hand over.
  ExpectEvent(mf::MEStreamSinkRequestSample, com::S_OK);
  ExpectEvent(mf::MEStreamSinkRequestSample, com::S_OK);
  EXPECT_EQ(target_.Count(), 0u);
}

TEST_F(StreamSinkTest, BottomUpPictureArrivesUpright) {
  Start(Capability(8, 4, 30));
  // Width, height, stride, then the bytes before and after the picture. The negative stride stores
  // the last row first in memory.
  driver_->SetLayout({8, 4, -12, 5, 3});
  ASSERT_EQ(driver_->SendSample(10), com::S_OK);
  ExpectEvent(mf::MEStreamSinkRequestSample, com::S_OK);
  auto frames = target_.Frames();
  ASSERT_EQ(frames.size(), 1u);
  const Frame& f = frames[0];
  EXPECT_EQ(f.stride, 12);
  // Exactly the picture: 12 x 6 = 72 bytes, without the 5 and 3 extra bytes around it.
  ASSERT_EQ(f.length, 12 * 6);
  // Luma row r was filled with 10 + r, so a picture left upside down would begin with 13.
  for (int r = 0; r < 4; ++r) EXPECT_EQ(f.bytes[r * 12], 10 + r) << "luma row " << r;
  // Chroma follows the four luma rows, so row 0 starts at byte 48. Column 7 is the last one inside
  // the width, just before the padding.
  for (int r = 0; r < 2; ++r) EXPECT_EQ(f.bytes[(4 + r) * 12 + 7], 0x80 + r) << "chroma row " << r;
}

TEST_F(StreamSinkTest, LengthEndsAtTheBufferEnd) {
  Start(Capability(8, 4, 30));
  // 16 bytes before the picture, 4 after: the length counts from the first
  // scan line to the buffer's end.
  driver_->SetLayout({8, 4, 8, 16, 4});
  ASSERT_EQ(driver_->SendSample(3), com::S_OK);
  ExpectEvent(mf::MEStreamSinkRequestSample, com::S_OK);
  auto frames = target_.Frames();
  ASSERT_EQ(frames.size(), 1u);
  // 48 picture bytes plus the 4 behind them give 52; the 16 in front are not counted.
  EXPECT_EQ(frames[0].length, 8 * 6 + 4);
  EXPECT_EQ(frames[0].bytes[0], 3);
}

TEST_F(StreamSinkTest, AUnlockableSampleIsDroppedAndTheNextAskedFor) {
  Start(Capability(8, 4, 30));
  mf::IMFSample* raw = nullptr;
  // The sample has no buffer. ProcessSample accepts it all the same, and the failure shows only
  // when its queued item runs. The request must still follow, or the pipeline would stop sending.
  mf::MFCreateSample(&raw);
  auto empty = ComPtr<mf::IMFSample>::Adopt(raw);
  ASSERT_EQ(stream_->ProcessSample(empty.Get()), com::S_OK);
  ExpectEvent(mf::MEStreamSinkRequestSample, com::S_OK);
  EXPECT_EQ(target_.Count(), 0u);
}

TEST_F(StreamSinkTest, IdentityAndShutdown) {
  Make(Capability(8, 4, 30));
  mf::IMFMediaSink* owner = nullptr;
  ASSERT_EQ(stream_->GetMediaSink(&owner), com::S_OK);
  auto ownerRef = ComPtr<mf::IMFMediaSink>::Adopt(owner);
  // The cast compares the same interface pointer on both sides, since a class with several bases
  // can have a different address for each.
  EXPECT_EQ(ownerRef.Get(), static_cast<mf::IMFMediaSink*>(sink_.Get()));
  std::uint32_t id = 0;
  EXPECT_EQ(stream_->GetIdentifier(&id), com::S_OK);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(stream_->GetIdentifier(nullptr), com::E_INVALIDARG);
  EXPECT_EQ(stream_->GetMediaSink(nullptr), com::E_INVALIDARG);

  // Only the stream is shut down here; the sink follows in TearDown.
  ASSERT_EQ(streamImpl_->Shutdown(), com::S_OK);
  EXPECT_EQ(streamImpl_->Shutdown(), mf::MF_E_SHUTDOWN);
  EXPECT_EQ(stream_->GetMediaSink(&owner), mf::MF_E_SHUTDOWN);
  EXPECT_EQ(stream_->GetIdentifier(&id), mf::MF_E_SHUTDOWN);
  mf::IMFMediaEvent* event = nullptr;
  EXPECT_EQ(stream_->GetEvent(0, &event), mf::MF_E_SHUTDOWN);
  EXPECT_EQ(stream_->Flush(), mf::MF_E_SHUTDOWN);
}

// 1,000 samples through the work queue, the sink shut down at a random
// point while the pipeline's thread is still sending.
TEST_F(StreamSinkTest, ShutdownWhileStreaming) {
  // The fixed seed makes the twenty stopping points the same in every run of the test.
  std::mt19937 random(20261218);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    // The target is shared by all rounds, so the frames and the shutdown mark of the previous one
    // are cleared first.
    target_.Reset();
    Make(Capability(16, 8, 30));
    ASSERT_EQ(driver_->Negotiate(), com::S_OK);
    ASSERT_EQ(driver_->StartClock(), com::S_OK);
    // At most 999 of the 1000 samples, so the wait below asks for no more than the pump can send.
    const std::size_t stopAfter = std::uniform_int_distribution<std::size_t>(0, 999)(random);
    HRESULT pumpResult = com::S_OK;
    std::thread pump([&] { pumpResult = driver_->Run(1000); });
    // Not an ASSERT: returning here would destroy a thread that has not been joined, which ends
    // the program.
    EXPECT_TRUE(target_.WaitFor(stopAfter));
    // Shut down in any case: it also ends the pump's wait for events.
    EXPECT_EQ(sink_->Shutdown(), com::S_OK);
    // Set only after Shutdown returned, so a frame delivered while it was still running is not
    // held against the sink.
    target_.MarkShutdown();
    // The pump's result is written on its thread and may be read only after this join.
    pump.join();
    // The pump either finished or saw the shutdown.
    EXPECT_TRUE(pumpResult == com::S_OK || pumpResult == mf::MF_E_SHUTDOWN) << pumpResult;
    EXPECT_EQ(target_.FramesAfterShutdown(), 0);
    auto frames = target_.Frames();
    // Samples sent but still queued at shutdown may be lost, so fewer frames than samples is
    // correct.
    EXPECT_LE(frames.size(), driver_->SamplesSent());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // Frames must form an unbroken run from the first sample. The marking byte wraps at 256, so
      // frame 300 carries 44.
      ASSERT_EQ(frames[i].bytes[0], static_cast<std::uint8_t>(i)) << "frame " << i;
    }
    // The driver goes first because it was built on the sink, then the stream's references, and
    // the sink last, before the next round makes new ones.
    driver_.reset();
    streamImpl_.Reset();
    handler_.Reset();
    stream_.Reset();
    sink_.Reset();
  }
}

}  // namespace
}  // namespace webrtc::testing_sink
