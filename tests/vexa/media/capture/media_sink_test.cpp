/*
 * Exercises the media sink as a pipeline sees it: its single stream, its presentation clock and
 * its shutdown, plus the helper that waits for an asynchronous action. Setting a clock registers
 * the sink with it, so starting that clock calls into the sink and on to the stream. The stream
 * answers with events that the tests read in order through the driver. A start needs a negotiated
 * media type first, and shutdown is final.
 */
#include <thread>

#include "sink_fixture.h"

namespace webrtc::testing_sink {
namespace {

class MediaSinkTest : public SinkTest {
 protected:
  // Makes the sink but negotiates nothing, so a test that wants the clock to start must negotiate
  // first.
  void SetUp() override { Make(Capability(8, 4, 30)); }
};

TEST_F(MediaSinkTest, StreamsByIndexAndId) {
  mf::IMFStreamSink* s = nullptr;
  EXPECT_EQ(sink_->GetStreamSinkByIndex(1, &s), mf::MF_E_INVALIDINDEX);
  EXPECT_EQ(sink_->GetStreamSinkById(0, &s), mf::MF_E_INVALIDSTREAMNUMBER);
  EXPECT_EQ(sink_->GetStreamSinkByIndex(0, nullptr), com::E_INVALIDARG);
  EXPECT_EQ(sink_->GetStreamSinkById(1, nullptr), com::E_INVALIDARG);
  // The refused calls above left the output pointer untouched.
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(sink_->GetStreamSinkByIndex(0, &s), com::S_OK);
  auto byIndex = ComPtr<mf::IMFStreamSink>::Adopt(s);
  EXPECT_EQ(byIndex.Get(), stream_.Get());
  std::uint32_t n = 0;
  EXPECT_EQ(sink_->GetStreamSinkCount(&n), com::S_OK);
  EXPECT_EQ(n, 1u);
  std::uint32_t flags = 0;
  EXPECT_EQ(sink_->GetCharacteristics(&flags), com::S_OK);
  EXPECT_EQ(flags, 0x5u);
  // The set of streams is fixed: one stream, index 0, id 1. Adding and removing both fail.
  EXPECT_EQ(sink_->AddStreamSink(2, nullptr, &s), com::E_FAIL);
  EXPECT_EQ(sink_->RemoveStreamSink(1), com::E_FAIL);
  EXPECT_EQ(sink_->SetProperties(nullptr), com::E_FAIL);
  EXPECT_EQ(sink_->GetRuntimeClassName(), "webrtc.MediaSinkMF");
  EXPECT_EQ(sink_->GetTrustLevel(), 0);
}

TEST_F(MediaSinkTest, PresentationClock) {
  mf::IMFPresentationClock* c = nullptr;
  EXPECT_EQ(sink_->GetPresentationClock(&c), mf::MF_E_NO_CLOCK);
  EXPECT_EQ(sink_->GetPresentationClock(nullptr), com::E_INVALIDARG);
  mf::MFCreatePresentationClock(&c);
  auto clock = ComPtr<mf::IMFPresentationClock>::Adopt(c);
  ASSERT_EQ(sink_->SetPresentationClock(clock.Get()), com::S_OK);
  EXPECT_EQ(clock->SinkCount(), 1u);
  ASSERT_EQ(sink_->GetPresentationClock(&c), com::S_OK);
  // This temporary gives back the second reference at once. The comparison below uses only the
  // pointer value, and the clock is still held by the first ComPtr.
  ComPtr<mf::IMFPresentationClock>::Adopt(c);
  EXPECT_EQ(c, clock.Get());
  // Clearing the clock leaves it.
  ASSERT_EQ(sink_->SetPresentationClock(nullptr), com::S_OK);
  EXPECT_EQ(clock->SinkCount(), 0u);
  EXPECT_EQ(sink_->GetPresentationClock(&c), mf::MF_E_NO_CLOCK);
}

TEST_F(MediaSinkTest, OnlyTheClockStartCounts) {
  mf::IMFPresentationClock* c = nullptr;
  mf::MFCreatePresentationClock(&c);
  auto clock = ComPtr<mf::IMFPresentationClock>::Adopt(c);
  ASSERT_EQ(sink_->SetPresentationClock(clock.Get()), com::S_OK);
  // The failed start does no lasting harm: the same clock starts once a type has been agreed.
  EXPECT_EQ(clock->Start(0), mf::MF_E_NOT_INITIALIZED);  // no type yet
  ASSERT_EQ(driver_->Negotiate(), com::S_OK);
  ASSERT_EQ(clock->Start(0), com::S_OK);
  ExpectEvent(mf::MEStreamSinkStarted, com::S_OK);
  // The first request after a start carries S_FALSE, and the ones that follow a sample carry S_OK.
  ExpectEvent(mf::MEStreamSinkRequestSample, com::S_FALSE);
  // Stop, pause and restart reach the sink and are refused, and the stream goes on as started. A
  // rate change is accepted and has no effect on the samples below.
  EXPECT_EQ(clock->Stop(), com::E_FAIL);
  EXPECT_EQ(clock->Pause(), com::E_FAIL);
  EXPECT_EQ(clock->Restart(), com::E_FAIL);
  EXPECT_EQ(clock->SetRate(2.0f), com::S_OK);
  // Samples keep flowing.
  for (std::uint8_t i = 0; i < 3; ++i) {
    ASSERT_EQ(driver_->SendSample(i), com::S_OK);
    ExpectEvent(mf::MEStreamSinkRequestSample, com::S_OK);
  }
  // No wait is needed, because a sample is delivered before the request that follows it is raised.
  EXPECT_EQ(target_.Count(), 3u);
}

TEST_F(MediaSinkTest, Shutdown) {
  // The call is made for its side effect: the start fails for want of a type, but the sink stays
  // registered with the driver's clock, which the sink count below relies on.
  ASSERT_EQ(driver_->StartClock(), mf::MF_E_NOT_INITIALIZED);  // the sink holds the clock now
  ASSERT_EQ(sink_->Shutdown(), com::S_OK);
  EXPECT_EQ(sink_->Shutdown(), mf::MF_E_SHUTDOWN);
  std::uint32_t flags = 0;
  EXPECT_EQ(sink_->GetCharacteristics(&flags), mf::MF_E_SHUTDOWN);
  // Arguments are checked before the shutdown state, so a null pointer or a bad index still gets
  // its own error code.
  EXPECT_EQ(sink_->GetCharacteristics(nullptr), com::E_INVALIDARG);
  mf::IMFStreamSink* s = nullptr;
  EXPECT_EQ(sink_->GetStreamSinkByIndex(0, &s), mf::MF_E_SHUTDOWN);
  EXPECT_EQ(sink_->GetStreamSinkByIndex(1, &s), mf::MF_E_INVALIDINDEX);
  EXPECT_EQ(sink_->GetStreamSinkCount(&flags), mf::MF_E_SHUTDOWN);
  EXPECT_EQ(sink_->SetPresentationClock(nullptr), mf::MF_E_SHUTDOWN);
  EXPECT_EQ(sink_->OnClockStart(0, 0), mf::MF_E_SHUTDOWN);
  EXPECT_EQ(sink_->OnClockStop(0), mf::MF_E_SHUTDOWN);
  // The rate callback is the exception and succeeds even after shutdown.
  EXPECT_EQ(sink_->OnClockSetRate(0, 1.0f), com::S_OK);
  EXPECT_EQ(driver_->Clock()->SinkCount(), 1u);  // the sink does not leave the clock
  // The stream was shut down with it.
  std::uint32_t id = 0;
  EXPECT_EQ(stream_->GetIdentifier(&id), mf::MF_E_SHUTDOWN);
}

TEST(WaitForAsyncAction, Outcomes) {
  EXPECT_EQ(WaitForAsyncAction(nullptr), com::E_FAIL);

  auto done = com::MakeCom<mf::IAsyncAction>();
  // Completed before anyone waits, so the wait has to notice a finished action instead of counting
  // on a later signal.
  done->Complete();
  EXPECT_EQ(WaitForAsyncAction(done.Get()), com::S_OK);

  auto failing = com::MakeCom<mf::IAsyncAction>();
  const HRESULT denied = com::MakeHresult(0x80070005);
  // The action's own error code must come back through the wait, not a general failure.
  std::thread worker([&] { failing->Fail(denied); });
  EXPECT_EQ(WaitForAsyncAction(failing.Get()), denied);
  worker.join();

  auto later = com::MakeCom<mf::IAsyncAction>();
  // The completion may land before or after the wait begins, and both orders must give S_OK.
  std::thread completer([&] { later->Complete(); });
  EXPECT_EQ(WaitForAsyncAction(later.Get()), com::S_OK);
  completer.join();

  // A handler can be set once only.
  EXPECT_EQ(WaitForAsyncAction(later.Get()), com::E_FAIL);
}

}  // namespace
}  // namespace webrtc::testing_sink
