/*
 * Exercises the media layer's building blocks one by one: typed attributes, serial work queues,
 * event queues read by blocking or by callback, a two-dimensional buffer and an asynchronous
 * action. Raw pointers returned by the create and get calls are mostly adopted into ComPtr, which
 * takes over the reference and releases it. The two callback classes hand results from Invoke to
 * the test through a promise, so a test takes its future before it queues work and waits on it
 * before reading what the callback recorded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "platform/media/mf/pipeline_driver.h"

namespace platform::media::mf {
namespace {

using com::S_OK;

TEST(MediaAttributes, KeysTypesAndPacking) {
  IMFMediaType* raw = nullptr;
  ASSERT_EQ(MFCreateMediaType(&raw), S_OK);
  auto t = ComPtr<IMFMediaType>::Adopt(raw);
  std::uint64_t v = 0;
  std::uint32_t u = 0;
  EXPECT_EQ(t->GetUINT64(MF_MT_FRAME_SIZE, &v), MF_E_ATTRIBUTENOTFOUND);
  EXPECT_EQ(static_cast<std::uint32_t>(MF_E_ATTRIBUTENOTFOUND), 0xC00D36E6u);
  EXPECT_EQ(t->SetUINT64(MF_MT_FRAME_SIZE, Pack2UINT32AsUINT64(640, 480)), S_OK);
  EXPECT_EQ(t->GetUINT64(MF_MT_FRAME_SIZE, &v), S_OK);
  // The first value goes into the high half and the second into the low half: 640 is 0x280 and 480
  // is 0x1E0.
  EXPECT_EQ(v, 0x00000280000001E0ull);
  // Reading a present key as the wrong type gives a different error from a missing key, so callers
  // can tell the two apart.
  EXPECT_EQ(t->GetUINT32(MF_MT_FRAME_SIZE, &u), MF_E_INVALIDTYPE);

  // The NV12 subtype: its four-character code in the first field.
  EXPECT_EQ(MFVideoFormat_NV12.data1, 0x3231564Eu);
  EXPECT_EQ(MFVideoFormat_NV12.data4[7], 0x71);

  IMFMediaType* rawCopy = nullptr;
  MFCreateMediaType(&rawCopy);
  auto copy = ComPtr<IMFMediaType>::Adopt(rawCopy);
  copy->SetUINT32(MF_MT_INTERLACE_MODE, 2);
  // Copying adds to the destination and does not empty it first. The interlace mode set above
  // therefore survives, and the two types compare unequal until it is deleted.
  EXPECT_EQ(t->CopyAllItems(copy.Get()), S_OK);
  EXPECT_EQ(copy->GetUINT64(MF_MT_FRAME_SIZE, &v), S_OK);
  EXPECT_EQ(copy->GetUINT32(MF_MT_INTERLACE_MODE, &u), S_OK);  // kept
  EXPECT_FALSE(copy->Equals(*t));
  copy->DeleteItem(MF_MT_INTERLACE_MODE);
  EXPECT_TRUE(copy->Equals(*t));
}

// A callback that records the order of its items and whether two ever ran
// at once.
class OrderCallback : public IMFAsyncCallback {
 public:
  HRESULT GetParameters(std::uint32_t*, std::uint32_t*) override { return com::E_NOTIMPL; }
  HRESULT Invoke(IMFAsyncResult* result) override {
    // fetch_add returns the count before the increment, so anything but 0 means another Invoke is
    // still between here and the decrement.
    if (inFlight.fetch_add(1) != 0) overlapped = true;
    Unknown* state = nullptr;
    // GetState hands out a reference of its own, which Adopt releases at the end of the call.
    result->GetState(&state);
    auto ref = ComPtr<Unknown>::Adopt(state);
    // The vector has no lock: it relies on the queue running one item at a time. The cast is valid
    // only because the test passes Tag objects as state.
    order.push_back(static_cast<Tag*>(ref.Get())->n);
    inFlight.fetch_sub(1);
    // The size equals expected just once as the vector grows, which matters because setting a
    // promise twice throws.
    if (order.size() == expected) done.set_value();
    return S_OK;
  }
  struct Tag : Unknown {
    explicit Tag(int n) : n(n) {}
    int n;
  };
  std::atomic<int> inFlight{0};
  std::atomic<bool> overlapped{false};
  std::vector<int> order;
  // Must be set before the first item is queued. Left at 0 it would not match, since the size is
  // at least 1 when it is compared, and the waiting test would hang.
  std::size_t expected = 0;
  std::promise<void> done;
};

TEST(WorkQueue, SerialItemsRunOneAtATimeInOrder) {
  std::uint32_t queue = 0;
  ASSERT_EQ(MFAllocateSerialWorkQueue(MFASYNC_CALLBACK_QUEUE_STANDARD, &queue), S_OK);
  auto cb = com::MakeCom<OrderCallback>();
  cb->expected = 500;
  auto finished = cb->done.get_future();
  for (int i = 0; i < 500; ++i) {
    auto tag = com::MakeCom<OrderCallback::Tag>(i);
    // The local reference to the tag ends with each pass of the loop, so the queued item has to
    // keep the tag alive until Invoke reads it.
    ASSERT_EQ(MFPutWorkItem2(queue, 0, cb.Get(), tag.Get()), S_OK);
  }
  // Besides waiting for the last item, the future makes the callback's writes to order visible to
  // this thread.
  finished.wait();
  EXPECT_FALSE(cb->overlapped);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(cb->order[i], i);
  EXPECT_EQ(MFUnlockWorkQueue(queue), S_OK);
  EXPECT_EQ(MFPutWorkItem2(queue, 0, cb.Get(), nullptr), MF_E_SHUTDOWN);
  EXPECT_EQ(MFAllocateSerialWorkQueue(7, &queue), com::E_INVALIDARG);
}

TEST(EventQueue, OrderNoWaitAndShutdown) {
  IMFMediaEventQueue* raw = nullptr;
  ASSERT_EQ(MFCreateEventQueue(&raw), S_OK);
  auto q = ComPtr<IMFMediaEventQueue>::Adopt(raw);
  IMFMediaEvent* e = nullptr;
  // Without the flag this call would block, because the queue is still empty.
  EXPECT_EQ(q->GetEvent(MF_EVENT_FLAG_NO_WAIT, &e), MF_E_NO_EVENTS_AVAILABLE);
  PROPVARIANT value = std::uint32_t{9};
  q->QueueEventParamVar(MEStreamSinkStarted, com::GUID_NULL, S_OK, nullptr);
  q->QueueEventParamVar(MEStreamSinkMarker, com::GUID_NULL, com::S_FALSE, &value);
  std::uint32_t type = 0;
  HRESULT status = 0;
  PROPVARIANT got;
  ASSERT_EQ(q->GetEvent(0, &e), S_OK);
  ComPtr<IMFMediaEvent>::Adopt(e)->GetType(&type);
  // Checks the numeric value as well as the order: the started event was queued first, so it must
  // come out first.
  EXPECT_EQ(type, 301u);
  ASSERT_EQ(q->GetEvent(0, &e), S_OK);
  auto second = ComPtr<IMFMediaEvent>::Adopt(e);
  second->GetType(&type);
  second->GetStatus(&status);
  second->GetValue(&got);
  EXPECT_EQ(type, 306u);
  EXPECT_EQ(status, com::S_FALSE);
  EXPECT_EQ(got, value);

  // A blocked reader is released by the shutdown.
  std::future<HRESULT> reader = std::async(std::launch::async, [&] {
    IMFMediaEvent* ev = nullptr;
    return q->GetEvent(0, &ev);
  });
  // Nothing makes sure that the reader is already blocked here. Whether the shutdown comes before
  // or after its GetEvent, the reader must get MF_E_SHUTDOWN.
  EXPECT_EQ(q->Shutdown(), S_OK);
  EXPECT_EQ(reader.get(), MF_E_SHUTDOWN);
  EXPECT_EQ(q->QueueEventParamVar(1, com::GUID_NULL, S_OK, nullptr), MF_E_SHUTDOWN);
  EXPECT_EQ(q->Shutdown(), MF_E_SHUTDOWN);
}

// Finishes a BeginGetEvent request: Invoke passes the result back to the same queue's EndGetEvent
// to collect the event, then publishes its type.
class EventCallback : public IMFAsyncCallback {
 public:
  explicit EventCallback(IMFMediaEventQueue* q) : queue(q) {}
  HRESULT GetParameters(std::uint32_t*, std::uint32_t*) override { return com::E_NOTIMPL; }
  HRESULT Invoke(IMFAsyncResult* result) override {
    IMFMediaEvent* e = nullptr;
    std::uint32_t type = 0;
    // On failure type stays 0 and the promise is still set, so the test fails on the value instead
    // of waiting for ever.
    if (queue->EndGetEvent(result, &e) == S_OK) ComPtr<IMFMediaEvent>::Adopt(e)->GetType(&type);
    got.set_value(type);
    return S_OK;
  }
  // Not a counted reference, so the queue must outlive the callback; in the test below q is
  // declared first and is destroyed last.
  IMFMediaEventQueue* queue;
  std::promise<std::uint32_t> got;
};

TEST(EventQueue, BeginGetEventCallsBack) {
  IMFMediaEventQueue* raw = nullptr;
  MFCreateEventQueue(&raw);
  auto q = ComPtr<IMFMediaEventQueue>::Adopt(raw);
  auto cb = com::MakeCom<EventCallback>(q.Get());
  auto got = cb->got.get_future();
  ASSERT_EQ(q->BeginGetEvent(cb.Get(), nullptr), S_OK);
  // The queue is still empty, so the first request is pending and the second is refused. Queueing
  // the event earlier could complete the first request and change this answer.
  EXPECT_EQ(q->BeginGetEvent(cb.Get(), nullptr), MF_E_INVALIDREQUEST);  // one at a time
  q->QueueEventParamVar(MEStreamSinkRequestSample, com::GUID_NULL, S_OK, nullptr);
  EXPECT_EQ(got.get(), 305u);
  q->Shutdown();
}

TEST(TwoDimensionalBuffer, BottomUpLayoutByHand) {
  // 2x2 NV12, pitch -4, one byte before: luma rows bottom-up, then the one
  // chroma row.
  PictureLayout layout{2, 2, -4, 1, 0};
  auto sample = PipelineDriver::MakeNV12Sample(layout, 10);
  IMFMediaBuffer* rawBuffer = nullptr;
  ASSERT_EQ(sample->GetBufferByIndex(0, &rawBuffer), S_OK);
  auto buffer = ComPtr<IMFMediaBuffer>::Adopt(rawBuffer);
  EXPECT_EQ(sample->GetBufferByIndex(1, &rawBuffer), com::E_INVALIDARG);
  auto b2 = buffer.As<IMF2DBuffer2>();
  ASSERT_TRUE(b2);
  std::uint8_t* scan0 = nullptr;
  std::uint8_t* start = nullptr;
  std::int32_t pitch = 0;
  std::uint32_t length = 0;
  ASSERT_EQ(b2->Lock2DSize(MF2DBuffer_LockFlags_Read, &scan0, &pitch, &start, &length), S_OK);
  // One leading byte and three rows of four make 13. Row 1 of the luma (11) comes first in memory,
  // then row 0 (10), then chroma, with two padding bytes after each pair.
  const std::uint8_t expected[13] = {0, 11, 11, 0, 0, 10, 10, 0, 0, 0x80, 0x80, 0, 0};
  ASSERT_EQ(length, 13u);
  EXPECT_EQ(std::memcmp(start, expected, 13), 0);
  // Scan0 is the top picture row, not the lowest address: 1 + 4 = 5. Adding the pitch of -4 leads
  // to row 1 at offset 1.
  EXPECT_EQ(scan0, start + 5);
  EXPECT_EQ(pitch, -4);
  EXPECT_EQ(b2->Unlock2D(), S_OK);
  // The single lock has been given back, so a second unlock must fail.
  EXPECT_EQ(b2->Unlock2D(), com::E_FAIL);
}

TEST(AsyncAction, HandlerRunsOnce) {
  auto action = com::MakeCom<IAsyncAction>();
  int calls = 0;
  AsyncStatus seen = AsyncStatus::Started;
  ASSERT_EQ(action->put_Completed([&](IAsyncAction*, AsyncStatus s) { ++calls, seen = s; }), S_OK);
  // The first outcome wins and is kept: the later Complete neither calls the handler again nor
  // replaces the error code. Nothing waits before calls is checked, so the handler must have run
  // by the time these calls return.
  action->Fail(com::E_FAIL);
  action->Complete();  // too late: already finished
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, AsyncStatus::Error);
  HRESULT code = S_OK;
  action->get_ErrorCode(&code);
  EXPECT_EQ(code, com::E_FAIL);
  EXPECT_EQ(action->GetResults(), com::E_FAIL);
}

}  // namespace
}  // namespace platform::media::mf
