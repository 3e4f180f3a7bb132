// The camera sink's stream: states, work queue, sample hand-over and the
// media type handler.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "vexa/media/capture/media_sink_mf.h"

namespace webrtc {

namespace com = platform::com;
using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_NOTIMPL;
using com::E_OUTOFMEMORY;
using com::E_POINTER;
using com::Failed;
using com::S_FALSE;
using com::S_OK;

// ---- markers ---------------------------------------------------------------

HRESULT CMarker::Create(std::uint32_t type, const PROPVARIANT* value, const PROPVARIANT* context,
                        IMarker** marker) {
  if (!marker) return E_POINTER;
  auto* m = new (std::nothrow) CMarker(type);
  if (!m) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  // The marker keeps its own copies, so the caller may clear its values as soon as this returns.
  if (value) hr = com::PropVariantCopy(&m->value_, value);
  if (!Failed(hr) && context) hr = com::PropVariantCopy(&m->context_, context);
  if (Failed(hr)) {
    // Releasing the only reference runs the destructor, which clears whatever had been copied
    // before the failure.
    m->Release();
    return hr;
  }
  *marker = m;
  return S_OK;
}

CMarker::~CMarker() {
  com::PropVariantClear(&value_);
  com::PropVariantClear(&context_);
}

HRESULT CMarker::GetMarkerType(std::uint32_t* type) {
  if (!type) return E_POINTER;
  *type = type_;
  return S_OK;
}
HRESULT CMarker::GetMarkerValue(PROPVARIANT* value) {
  if (!value) return E_POINTER;
  // The caller receives a copy and must clear it, as DispatchQueue does with the context.
  return com::PropVariantCopy(value, &value_);
}
HRESULT CMarker::GetContext(PROPVARIANT* value) {
  if (!value) return E_POINTER;
  return com::PropVariantCopy(value, &context_);
}

// ---- work items ------------------------------------------------------------

class CStreamSinkMF::CAsyncOperation final : public Unknown {
 public:
  explicit CAsyncOperation(Operation op) : op(op) {}
  // A work item carries only the kind of operation. The sample or marker it was posted for waits
  // in sampleQueue_.
  const Operation op;

 private:
  ~CAsyncOperation() override = default;
};

// ---- the stream ------------------------------------------------------------

namespace {

// Where each operation is allowed, by state (TypeNotSet, Ready, Started).
constexpr bool kValidity[3][4] = {
    // SetMediaType, Start, ProcessSample, PlaceMarker
    {true, false, false, false},
    {true, true, false, true},
    {false, true, true, true},
};

// The sink format table: the one subtype the stream takes.
struct SinkFormat {
  GUID subtype;
  std::int32_t rawType;
};
constexpr SinkFormat kSinkFormats[] = {{mf::MFVideoFormat_NV12, kVideoNV12}};

GUID SinkSubtypeForRawType(std::int32_t rawType) {
  for (const auto& f : kSinkFormats) {
    if (f.rawType == rawType) return f.subtype;
  }
  return com::GUID_NULL;
}

std::int32_t SinkRawTypeForSubtype(const GUID& subtype) {
  for (const auto& f : kSinkFormats) {
    if (f.subtype == subtype) return f.rawType;
  }
  // The type checks take kVideoUnknown as a refusal, so a new sink format has to be entered in
  // kSinkFormats to be accepted.
  return kVideoUnknown;
}

HRESULT BuildVideoType(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                       const GUID& subtype, mf::IMFMediaType** out) {
  mf::IMFMediaType* raw = nullptr;
  HRESULT hr = mf::MFCreateMediaType(&raw);
  if (Failed(hr)) return hr;
  auto type = ComPtr<mf::IMFMediaType>::Adopt(raw);
  if (Failed(hr = type->SetGUID(mf::MF_MT_MAJOR_TYPE, mf::MFMediaType_Video))) return hr;
  if (Failed(hr = type->SetGUID(mf::MF_MT_SUBTYPE, subtype))) return hr;
  // The rate is packed as a fraction with the numerator in the upper half: 30 fps becomes 30 over
  // 1.
  const std::uint64_t rate = mf::Pack2UINT32AsUINT64(fps, 1);
  hr = type->SetUINT64(mf::MF_MT_FRAME_RATE, rate);
  type->SetUINT64(mf::MF_MT_FRAME_RATE_RANGE_MIN, rate);
  type->SetUINT64(mf::MF_MT_FRAME_RATE_RANGE_MAX, rate);
  // Only the result for the frame rate itself counts; failures to set the two range attributes are
  // ignored.
  if (Failed(hr)) return hr;
  if (Failed(hr = type->SetUINT64(mf::MF_MT_FRAME_SIZE, mf::Pack2UINT32AsUINT64(width, height)))) return hr;
  if (Failed(hr = type->SetUINT32(mf::MF_MT_ALL_SAMPLES_INDEPENDENT, 1))) return hr;
  if (Failed(hr = type->SetUINT32(mf::MF_MT_INTERLACE_MODE, mf::MFVideoInterlace_Progressive))) return hr;
  *out = type.Detach();
  return S_OK;
}

std::int64_t CaptureTimeMs() {
  using namespace std::chrono;
  // A steady clock never jumps back when the system time is changed, but its epoch is arbitrary,
  // so only differences between these times mean anything.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CStreamSinkMF::CStreamSinkMF() = default;

CStreamSinkMF::~CStreamSinkMF() {
  // Shutdown normally did all this; a sink never shut down lets go here.
  sampleQueue_.clear();
  if (workQueueAllocated_) mf::MFUnlockWorkQueue(workQueueId_);
}

// Must succeed before Attach and before any operation is queued, since the other methods use both
// queues without a null check. If the second allocation fails, the event queue stays in place for
// Shutdown to close.
HRESULT CStreamSinkMF::CreateQueues() {
  std::lock_guard lock(lock_);
  mf::IMFMediaEventQueue* queue = nullptr;
  HRESULT hr = mf::MFCreateEventQueue(&queue);
  if (Failed(hr)) return hr;
  eventQueue_ = ComPtr<mf::IMFMediaEventQueue>::Adopt(queue);
  // A serial queue runs one work item at a time in the order posted, which keeps the pictures in
  // order.
  hr = mf::MFAllocateSerialWorkQueue(mf::MFASYNC_CALLBACK_QUEUE_STANDARD, &workQueueId_);
  if (Failed(hr)) return hr;
  // A separate flag records ownership, so that the queue is unlocked exactly once, by Shutdown or
  // by the destructor.
  workQueueAllocated_ = true;
  return S_OK;
}

void CStreamSinkMF::Attach(VideoCaptureExternal* frameTarget, CMediaSinkMF* mediaSink) {
  std::lock_guard lock(lock_);
  // A plain pointer, not owned. Shutdown clears it under lock_, and HandOver runs with lock_ held,
  // so once Shutdown has returned the target gets no further call.
  frameTarget_ = frameTarget;
  // This strong reference keeps the media sink alive as long as the stream is in use; Shutdown has
  // to drop it to break the cycle.
  mediaSink_ = ComPtr<CMediaSinkMF>(mediaSink);
}

std::uint32_t CStreamSinkMF::WorkQueueId() const {
  std::lock_guard lock(lock_);
  return workQueueId_;
}

VideoCaptureCapability CStreamSinkMF::StreamCapability() const {
  std::lock_guard lock(lock_);
  return streamCapability_;
}

CStreamSinkMF::State CStreamSinkMF::CurrentState() const {
  std::lock_guard lock(lock_);
  return state_;
}

HRESULT CStreamSinkMF::CheckShutdownLocked() const { return isShutdown_ ? mf::MF_E_SHUTDOWN : S_OK; }

HRESULT CStreamSinkMF::ValidateOperation(Operation op) const {
  // The enum values index the table directly, so State, Operation and kValidity must be changed
  // together. A sample in Ready reads kValidity[1][2], which is false, and gives
  // MF_E_INVALIDREQUEST; in TypeNotSet the same call gives MF_E_NOT_INITIALIZED.
  if (kValidity[static_cast<int>(state_)][static_cast<int>(op)]) return S_OK;
  return state_ == State::TypeNotSet ? mf::MF_E_NOT_INITIALIZED : mf::MF_E_INVALIDREQUEST;
}

const VideoCaptureCapability& CStreamSinkMF::CaptureCapability() const {
  static const VideoCaptureCapability kNone;
  // Without a media sink, before Attach or after Shutdown, an empty capability stands in. The
  // sink's lock is not needed for this read, and taking it here would reverse the order used by
  // the sink, which locks itself first and then the stream.
  return mediaSink_ ? mediaSink_->captureCapability() : kNone;
}

// -- event generator --

HRESULT CStreamSinkMF::GetEvent(std::uint32_t flags, mf::IMFMediaEvent** event) {
  // The local reference keeps the event queue alive if Shutdown drops the member during the wait.
  // Waiting with lock_ held would also block QueueEvent, the very call that could end the wait.
  ComPtr<mf::IMFMediaEventQueue> queue;
  {
    std::lock_guard lock(lock_);
    if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
    queue = eventQueue_;
  }
  // Outside the lock: this read may wait.
  return queue->GetEvent(flags, event);
}

HRESULT CStreamSinkMF::BeginGetEvent(mf::IMFAsyncCallback* callback, Unknown* state) {
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  return eventQueue_->BeginGetEvent(callback, state);
}

HRESULT CStreamSinkMF::EndGetEvent(mf::IMFAsyncResult* result, mf::IMFMediaEvent** event) {
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  return eventQueue_->EndGetEvent(result, event);
}

HRESULT CStreamSinkMF::QueueEvent(std::uint32_t type, const GUID& extended, HRESULT status,
                                  const PROPVARIANT* value) {
  // The work queue code calls this with lock_ already held, which is one reason the mutex must be
  // recursive.
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  // The check above is what keeps this pointer usable: eventQueue_ is null once isShutdown_ is
  // set.
  return eventQueue_->QueueEventParamVar(type, extended, status, value);
}

// -- stream sink --

HRESULT CStreamSinkMF::GetMediaSink(mf::IMFMediaSink** sink) {
  if (!sink) return E_INVALIDARG;
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  if (!mediaSink_) return E_FAIL;
  *sink = mediaSink_.Get();
  (*sink)->AddRef();
  return S_OK;
}

HRESULT CStreamSinkMF::GetIdentifier(std::uint32_t* id) {
  if (!id) return E_INVALIDARG;
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  *id = kStreamId;
  return S_OK;
}

HRESULT CStreamSinkMF::GetMediaTypeHandler(mf::IMFMediaTypeHandler** handler) {
  if (!handler) return E_INVALIDARG;
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  *handler = this;
  // The handler is this same object, so the reference given out keeps the whole stream alive.
  AddRef();
  return S_OK;
}

// Only queues the sample and returns; the picture is read later on the work queue. The queue's own
// reference keeps the sample alive until then.
HRESULT CStreamSinkMF::ProcessSample(mf::IMFSample* sample) {
  if (!sample) return E_INVALIDARG;
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  if (HRESULT hr = ValidateOperation(Operation::ProcessSample); Failed(hr)) return hr;
  sampleQueue_.emplace_back(sample);
  return QueueAsyncOperation(Operation::ProcessSample);
}

HRESULT CStreamSinkMF::PlaceMarker(std::uint32_t markerType, const PROPVARIANT* markerValue,
                                   const PROPVARIANT* contextValue) {
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  if (HRESULT hr = ValidateOperation(Operation::PlaceMarker); Failed(hr)) return hr;
  IMarker* raw = nullptr;
  HRESULT hr = CMarker::Create(markerType, markerValue, contextValue, &raw);
  if (Failed(hr)) return hr;
  auto marker = ComPtr<IMarker>::Adopt(raw);
  // Markers share one list with the samples, so a marker's event is sent only after the samples
  // placed before it have been dealt with. The list takes its own reference, and the local one
  // ends with this call.
  sampleQueue_.emplace_back(marker.Get());
  return QueueAsyncOperation(Operation::PlaceMarker);
}

HRESULT CStreamSinkMF::Flush() {
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  // Runs on the caller's thread: waiting samples are dropped, while waiting markers still send
  // their events. Work items already posted for them still run later and find the list empty.
  DispatchQueue(true);
  return S_FALSE;
}

HRESULT CStreamSinkMF::Start(std::int64_t /*startOffset*/) {
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  if (HRESULT hr = ValidateOperation(Operation::Start); Failed(hr)) return hr;
  // The state changes at once, not when the work item runs, so samples are accepted as soon as
  // this returns. Starting again while Started is allowed and posts another Start item.
  state_ = State::Started;
  return QueueAsyncOperation(Operation::Start);
}

HRESULT CStreamSinkMF::Shutdown() {
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  // Closed before the reference is dropped, so that a reader still waiting in GetEvent on its own
  // reference is released. The pointer is null if CreateQueues failed early.
  if (eventQueue_) eventQueue_->Shutdown();
  if (workQueueAllocated_) {
    mf::MFUnlockWorkQueue(workQueueId_);
    workQueueAllocated_ = false;
  }
  // Unlike Flush, this drops waiting markers without sending their events.
  sampleQueue_.clear();
  mediaSink_.Reset();
  eventQueue_.Reset();
  currentType_.Reset();
  // A work item that runs after this does no harm to the cleared members: it finds the list empty,
  // and QueueEvent answers MF_E_SHUTDOWN before touching the event queue.
  isShutdown_ = true;
  frameTarget_ = nullptr;
  return S_OK;
}

// Call with lock_ held, after any sample or marker has been put in the list, so that the work item
// finds it there.
HRESULT CStreamSinkMF::QueueAsyncOperation(Operation op) {
  auto* raw = new (std::nothrow) CAsyncOperation(op);
  if (!raw) return E_OUTOFMEMORY;
  auto operation = ComPtr<CAsyncOperation>::Adopt(raw);
  // The operation travels as the work item's state and comes back through GetState in
  // OnDispatchWorkItem, with this stream as the callback.
  return mf::MFPutWorkItem2(workQueueId_, 0, this, operation.Get());
}

// -- work queue --

HRESULT CStreamSinkMF::GetParameters(std::uint32_t*, std::uint32_t*) { return E_NOTIMPL; }

HRESULT CStreamSinkMF::Invoke(mf::IMFAsyncResult* result) { return OnDispatchWorkItem(result); }

HRESULT CStreamSinkMF::OnDispatchWorkItem(mf::IMFAsyncResult* result) {
  // Held for the whole work item, including the call into the frame target, so Shutdown and Flush
  // wait until a picture in progress is finished.
  std::lock_guard lock(lock_);
  Unknown* rawState = nullptr;
  HRESULT hr = result->GetState(&rawState);
  if (Failed(hr)) return hr;
  auto state = ComPtr<Unknown>::Adopt(rawState);
  // The state comes back as a bare Unknown; anything that is not one of this stream's own
  // operations is refused.
  auto* operation = dynamic_cast<CAsyncOperation*>(state.Get());
  if (!operation) return E_INVALIDARG;
  switch (operation->op) {
    case Operation::Start:
      // The started event has to go out before the first request for a sample.
      hr = QueueEvent(mf::MEStreamSinkStarted, com::GUID_NULL, S_OK, nullptr);
      if (Failed(hr)) break;
      hr = DispatchQueue(false);
      // DispatchQueue returns S_FALSE on every path, so the first request always follows a started
      // event that was queued.
      if (hr == S_FALSE) hr = QueueEvent(mf::MEStreamSinkRequestSample, com::GUID_NULL, S_FALSE, nullptr);
      break;
    case Operation::ProcessSample:
      // The result is ignored on purpose of flow: a picture that could not be handed over must not
      // stop the next request. Start asks for one sample and each of these items asks for one
      // more, which keeps samples coming.
      DispatchQueue(false);
      hr = QueueEvent(mf::MEStreamSinkRequestSample, com::GUID_NULL, S_OK, nullptr);
      if (Failed(hr)) QueueEvent(mf::MEError, com::GUID_NULL, hr, nullptr);
      break;
    case Operation::PlaceMarker:
      hr = DispatchQueue(false);
      break;
    default:
      break;
  }
  return hr;
}

// Empties the whole list, oldest first, rather than taking one item per call, so a later work item
// may find nothing left. Call with lock_ held.
HRESULT CStreamSinkMF::DispatchQueue(bool flush) {
  while (!sampleQueue_.empty()) {
    // Moved out before the pop, so the item stays alive while it is handled and is released at the
    // end of the turn.
    ComPtr<Unknown> item = std::move(sampleQueue_.front());
    sampleQueue_.pop_front();
    if (auto sample = item.As<mf::IMFSample>()) {
      if (!flush) HandOver(sample.Get());
    } else if (auto marker = item.As<IMarker>()) {
      PROPVARIANT context;
      // Only the context is sent with the event, which lets the one who placed the marker
      // recognise it; the marker's type and value are not used here.
      if (!Failed(marker->GetContext(&context))) {
        QueueEvent(mf::MEStreamSinkMarker, com::GUID_NULL, S_OK, &context);
      }
      com::PropVariantClear(&context);
    }
  }
  return S_FALSE;
}

// The target gets a pointer into the locked buffer or into uprightScratch_. Both are good only
// during IncomingFrame, because the buffer is unlocked afterwards and the scratch is overwritten
// by the next bottom-up picture.
HRESULT CStreamSinkMF::HandOver(mf::IMFSample* sample) {
  if (!frameTarget_) return S_OK;
  // Taken first, so that locking and copying do not add to the capture time.
  const std::int64_t captureTime = CaptureTimeMs();
  mf::IMFMediaBuffer* rawBuffer = nullptr;
  // Only the sample's first buffer is read.
  HRESULT hr = sample->GetBufferByIndex(0, &rawBuffer);
  if (Failed(hr)) return hr;
  auto buffer = ComPtr<mf::IMFMediaBuffer>::Adopt(rawBuffer);
  auto buffer2d = buffer.As<mf::IMF2DBuffer2>();
  if (!buffer2d) return com::E_NOINTERFACE;
  std::uint8_t* scanline0 = nullptr;
  std::uint8_t* start = nullptr;
  std::int32_t pitch = 0;
  std::uint32_t length = 0;
  // Once this succeeds, each path has to reach Unlock2D at the end, so the failures below set hr
  // instead of returning.
  hr = buffer2d->Lock2DSize(mf::MF2DBuffer_LockFlags_Read, &scanline0, &pitch, &start, &length);
  if (Failed(hr)) return hr;

  const std::uint8_t* end = start + length;
  if (scanline0 < start || scanline0 > end) {
    hr = E_FAIL;  // a first scan line outside the buffer: dropped
  } else if (pitch >= 0) {
    // Top-down: the bytes from the first scan line to the buffer's end.
    frameTarget_->IncomingFrame(scanline0, static_cast<std::int32_t>(end - scanline0),
                                streamCapability_, captureTime, pitch);
  } else {
    // Bottom-up: the rows of each plane run upwards in memory from the
    // plane's top row. The intake reads top-down, so the picture is copied
    // upright (luma, then the interleaved chroma plane below it in memory).
    const std::size_t stride = static_cast<std::size_t>(-static_cast<std::int64_t>(pitch));
    const std::size_t h = static_cast<std::size_t>(std::max(0, streamCapability_.height));
    // Chroma has half as many rows as luma, rounded up: a height of 5 gives 3.
    const std::size_t chromaRows = (h + 1) / 2;
    const std::size_t lumaTopOffset = static_cast<std::size_t>(scanline0 - start);
    // The luma plane's rows lie at and below the top row; the chroma plane
    // follows the luma plane in memory.
    const std::size_t lumaSpan = h > 0 ? (h - 1) * stride : 0;
    // The first offset test also keeps the subtraction after it from wrapping below zero. With h =
    // 4 and a stride of 16, lumaSpan is 48; a top row at offset 48 puts the picture at offset 0,
    // and its 4 + 2 rows need 96 bytes of length.
    const bool fits = h > 0 && lumaTopOffset >= lumaSpan &&
                      (lumaTopOffset - lumaSpan) + (h + chromaRows) * stride <= length;
    if (!fits) {
      hr = E_FAIL;
    } else {
      const std::uint8_t* lumaBottom = scanline0 - (h - 1) * stride;
      // The last chroma row in memory is the plane's top row. In the example of 4 rows and stride
      // 16 it lies at offset 80, and the copy takes the rows at 80 and then 64.
      const std::uint8_t* chromaTop = lumaBottom + (h + chromaRows - 1) * stride;
      // Shrinking or keeping the size does not give memory back, so pictures of a steady size
      // cause no new allocation.
      uprightScratch_.resize((h + chromaRows) * stride);
      std::uint8_t* out = uprightScratch_.data();
      for (std::size_t r = 0; r < h; ++r) std::memcpy(out + r * stride, scanline0 - r * stride, stride);
      for (std::size_t r = 0; r < chromaRows; ++r) {
        std::memcpy(out + (h + r) * stride, chromaTop - r * stride, stride);
      }
      // The copy runs top-down, so the stride is passed as a positive number.
      frameTarget_->IncomingFrame(out, static_cast<std::int32_t>(uprightScratch_.size()),
                                  streamCapability_, captureTime, static_cast<std::int32_t>(stride));
      hr = S_OK;
    }
  }
  buffer2d->Unlock2D();
  return hr;
}

// -- media type handler --

HRESULT CStreamSinkMF::IsMediaTypeSupported(mf::IMFMediaType* type, mf::IMFMediaType** closest) {
  if (!type) return E_INVALIDARG;
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  // No closest type is ever offered; the output is only cleared.
  if (closest) *closest = nullptr;
  return IsMediaTypeSupportedLocked(type);
}

HRESULT CStreamSinkMF::IsMediaTypeSupportedLocked(mf::IMFMediaType* type) {
  GUID major;
  // A type that lacks the major type or subtype passes these two tests, and only a wrong value is
  // refused. The frame size, in contrast, must be present.
  if (!Failed(type->GetGUID(mf::MF_MT_MAJOR_TYPE, &major)) && major != mf::MFMediaType_Video) {
    return mf::MF_E_INVALIDMEDIATYPE;
  }
  GUID subtype;
  if (!Failed(type->GetGUID(mf::MF_MT_SUBTYPE, &subtype)) &&
      SinkRawTypeForSubtype(subtype) == kVideoUnknown) {
    return mf::MF_E_INVALIDMEDIATYPE;
  }
  std::uint64_t size = 0;
  if (HRESULT hr = type->GetUINT64(mf::MF_MT_FRAME_SIZE, &size); Failed(hr)) return hr;
  std::uint32_t w = 0, h = 0;
  mf::Unpack2UINT32AsUINT64(size, &w, &h);
  const VideoCaptureCapability& cap = CaptureCapability();
  // Compared as 64-bit numbers, so a huge unsigned size cannot match a negative capability. The
  // size must be equal to the sink's; the frame rate is not looked at.
  if (static_cast<std::int64_t>(w) != cap.width || static_cast<std::int64_t>(h) != cap.height) {
    return mf::MF_E_INVALIDMEDIATYPE;
  }
  return S_OK;
}

HRESULT CStreamSinkMF::GetMediaTypeCount(std::uint32_t* count) {
  if (!count) return E_INVALIDARG;
  *count = 2;
  return S_OK;
}

HRESULT CStreamSinkMF::GetMediaTypeByIndex(std::uint32_t index, mf::IMFMediaType** type) {
  if (!type) return E_INVALIDARG;
  if (index >= 2) return mf::MF_E_NO_MORE_TYPES;
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  const VideoCaptureCapability& cap = CaptureCapability();
  // Index 0 offers the capture capability's own format and index 1 the table's first; for an NV12
  // capability the two are the same.
  const GUID subtype = index == 0 ? SinkSubtypeForRawType(cap.rawType) : kSinkFormats[0].subtype;
  return BuildVideoType(static_cast<std::uint32_t>(cap.width), static_cast<std::uint32_t>(cap.height),
                        static_cast<std::uint32_t>(cap.maxFPS), subtype, type);
}

HRESULT CStreamSinkMF::CapabilityFromType(mf::IMFMediaType* type, VideoCaptureCapability& cap) {
  // The type's frame rate and rotation are not read, so maxFPS and rotation stay 0 in the result.
  cap.width = cap.height = cap.maxFPS = cap.rotation = 0;
  cap.rawType = kVideoUnknown;
  GUID major;
  if (HRESULT hr = type->GetGUID(mf::MF_MT_MAJOR_TYPE, &major); Failed(hr)) return hr;
  if (major != mf::MFMediaType_Video) return mf::MF_E_INVALIDMEDIATYPE;
  GUID subtype;
  if (HRESULT hr = type->GetGUID(mf::MF_MT_SUBTYPE, &subtype); Failed(hr)) return hr;
  cap.rawType = SinkRawTypeForSubtype(subtype);
  if (cap.rawType == kVideoUnknown) return mf::MF_E_INVALIDMEDIATYPE;
  std::uint64_t size = 0;
  if (HRESULT hr = type->GetUINT64(mf::MF_MT_FRAME_SIZE, &size); Failed(hr)) return hr;
  // The width is in the upper half: for 1280x720 the shift gives 1280 and the mask 720.
  cap.width = static_cast<std::int32_t>(size >> 32);
  cap.height = static_cast<std::int32_t>(size & 0xffffffffu);
  return S_OK;
}

HRESULT CStreamSinkMF::SetCurrentMediaType(mf::IMFMediaType* type) {
  if (!type) return E_INVALIDARG;
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  // Refused once Started, because the queued samples are read with the current capability.
  if (HRESULT hr = ValidateOperation(Operation::SetMediaType); Failed(hr)) return hr;
  if (state_ == State::Ready) {
    if (HRESULT hr = IsMediaTypeSupportedLocked(type); Failed(hr)) return hr;
  }
  if (HRESULT hr = CapabilityFromType(type, streamCapability_); Failed(hr)) return hr;
  currentType_.Reset();
  mf::IMFMediaType* copy = nullptr;
  if (HRESULT hr = mf::MFCreateMediaType(&copy); Failed(hr)) return hr;
  currentType_ = ComPtr<mf::IMFMediaType>::Adopt(copy);
  // The attributes are copied, so later changes to the caller's type object do not reach the
  // stream.
  if (HRESULT hr = type->CopyAllItems(currentType_.Get()); Failed(hr)) return hr;
  // Set only after everything above has succeeded; from here Start and PlaceMarker are allowed.
  state_ = State::Ready;
  return S_OK;
}

HRESULT CStreamSinkMF::GetCurrentMediaType(mf::IMFMediaType** type) {
  if (!type) return E_INVALIDARG;
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  // No type is held until SetCurrentMediaType has stored one.
  if (!currentType_) return mf::MF_E_NOT_INITIALIZED;
  return com::CopyOut(currentType_, type);
}

HRESULT CStreamSinkMF::GetMajorType(GUID* majorType) {
  if (!majorType) return E_INVALIDARG;
  *majorType = mf::MFMediaType_Video;
  return S_OK;
}

}  // namespace webrtc
