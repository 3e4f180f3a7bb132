// The camera sink's media sink: one stream, the presentation clock, shutdown.
#include <condition_variable>
#include <mutex>

#include "vexa/media/capture/media_sink_mf.h"

namespace webrtc {

namespace com = platform::com;
using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_OUTOFMEMORY;
using com::Failed;
using com::S_OK;

CMediaSinkMF::CMediaSinkMF() = default;

HRESULT CMediaSinkMF::Initialize(VideoCaptureExternal* frameTarget,
                                 const VideoCaptureCapability& capability) {
  // The capability is copied before the stream is made, since the stream's type handler reads it
  // through captureCapability() without taking lock_.
  captureCapability_.width = capability.width;
  captureCapability_.height = capability.height;
  captureCapability_.maxFPS = capability.maxFPS;
  captureCapability_.rawType = capability.rawType;
  captureCapability_.rotation = capability.rotation;
  auto* stream = new (std::nothrow) CStreamSinkMF();
  if (!stream) return E_OUTOFMEMORY;
  streamSink_ = ComPtr<CStreamSinkMF>::Adopt(stream);
  if (HRESULT hr = streamSink_->CreateQueues(); Failed(hr)) return hr;
  // Attach comes last and closes a reference cycle: this object holds the stream and the stream
  // holds this object. Only Shutdown opens it again, so a sink that has got this far must be shut
  // down to be freed.
  streamSink_->Attach(frameTarget, this);
  return S_OK;
}

HRESULT CMediaSinkMF::SetProperties(Unknown* /*configuration*/) { return E_FAIL; }

// Call with lock_ held; the methods return the error unchanged, so a caller sees MF_E_SHUTDOWN.
HRESULT CMediaSinkMF::CheckShutdownLocked() const {
  return isShutdown_ ? platform::media::mf::MF_E_SHUTDOWN : S_OK;
}

HRESULT CMediaSinkMF::GetCharacteristics(std::uint32_t* flags) {
  if (!flags) return E_INVALIDARG;
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  *flags = mf::MEDIASINK_FIXED_STREAMS | mf::MEDIASINK_RATELESS;
  return S_OK;
}

// Adding and removing streams both fail, in keeping with the fixed stream set that
// GetCharacteristics reports.
HRESULT CMediaSinkMF::AddStreamSink(std::uint32_t, mf::IMFMediaType*, mf::IMFStreamSink**) {
  return E_FAIL;
}

HRESULT CMediaSinkMF::RemoveStreamSink(std::uint32_t) { return E_FAIL; }

HRESULT CMediaSinkMF::GetStreamSinkCount(std::uint32_t* count) {
  if (!count) return E_INVALIDARG;
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  *count = 1;
  return S_OK;
}

HRESULT CMediaSinkMF::GetStreamSinkByIndex(std::uint32_t index, mf::IMFStreamSink** stream) {
  if (!stream) return E_INVALIDARG;
  // The index is checked before the shutdown state, so index 1 gives MF_E_INVALIDINDEX even on a
  // sink already shut down.
  if (index != 0) return mf::MF_E_INVALIDINDEX;
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  return com::CopyOut(streamSink_, stream);
}

HRESULT CMediaSinkMF::GetStreamSinkById(std::uint32_t id, mf::IMFStreamSink** stream) {
  if (!stream) return E_INVALIDARG;
  // Index 0 and kStreamId (1) name the same stream; the two lookups differ only in the key and the
  // error.
  if (id != CStreamSinkMF::kStreamId) return mf::MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  return com::CopyOut(streamSink_, stream);
}

HRESULT CMediaSinkMF::SetPresentationClock(mf::IMFPresentationClock* clock) {
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  if (presentationClock_) {
    // The old clock is left before the new one is joined. Setting the same clock again therefore
    // removes and re-adds this sink instead of registering it twice, and a null clock simply
    // detaches it.
    if (HRESULT hr = presentationClock_->RemoveClockStateSink(this); Failed(hr)) return hr;
  }
  if (clock) {
    if (HRESULT hr = clock->AddClockStateSink(this); Failed(hr)) return hr;
  }
  if (clock != presentationClock_.Get()) presentationClock_ = ComPtr<mf::IMFPresentationClock>(clock);
  return S_OK;
}

HRESULT CMediaSinkMF::GetPresentationClock(mf::IMFPresentationClock** clock) {
  if (!clock) return E_INVALIDARG;
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  if (!presentationClock_) return mf::MF_E_NO_CLOCK;
  return com::CopyOut(presentationClock_, clock);
}

HRESULT CMediaSinkMF::Shutdown() {
  // Both locals are declared outside the locked block so that they outlive the guard. lock_ is a
  // member, and must be unlocked before a release that could destroy this object.
  ComPtr<CStreamSinkMF> stream;
  ComPtr<mf::IMFPresentationClock> clock;
  {
    std::lock_guard lock(lock_);
    if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
    // The stream is null when Initialize could not allocate it. Here the sink's lock is held while
    // the stream takes its own, so the stream must not take the sink's lock in turn.
    if (streamSink_) streamSink_->Shutdown();
    clock = std::move(presentationClock_);
    presentationClock_.Reset();
    stream = std::move(streamSink_);
    streamSink_.Reset();
    isShutdown_ = true;
  }
  // The references go outside the lock: the last one may end this object
  // (the stream held it until its shutdown).
  clock.Reset();
  stream.Reset();
  return S_OK;
}

HRESULT CMediaSinkMF::OnClockStart(std::int64_t, std::int64_t startOffset) {
  std::lock_guard lock(lock_);
  // This check also guards the pointer below: Shutdown sets isShutdown_ and clears streamSink_
  // under the same lock.
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  // The stream refuses with MF_E_NOT_INITIALIZED until a media type has been set, and that error
  // goes back to the clock.
  return streamSink_->Start(startOffset);
}

HRESULT CMediaSinkMF::OnClockStop(std::int64_t) {
  std::lock_guard lock(lock_);
  if (HRESULT hr = CheckShutdownLocked(); Failed(hr)) return hr;
  return E_FAIL;
}

HRESULT CMediaSinkMF::OnClockPause(std::int64_t systemTime) { return OnClockStop(systemTime); }

HRESULT CMediaSinkMF::OnClockRestart(std::int64_t systemTime) { return OnClockStop(systemTime); }

HRESULT CMediaSinkMF::OnClockSetRate(std::int64_t, float) { return S_OK; }

HRESULT CreateMediaSink(VideoCaptureExternal* frameTarget, const VideoCaptureCapability& capability,
                        CMediaSinkMF** sink) {
  // On success the caller owns one reference and must call Shutdown before releasing it; on
  // failure `*sink` is left untouched.
  if (!sink) return com::E_POINTER;
  auto* raw = new (std::nothrow) CMediaSinkMF();
  if (!raw) return E_OUTOFMEMORY;
  auto made = ComPtr<CMediaSinkMF>::Adopt(raw);
  if (HRESULT hr = made->Initialize(frameTarget, capability); Failed(hr)) {
    // Break the half-made cycle before letting go.
    made->Shutdown();
    return hr;
  }
  *sink = made.Detach();
  return S_OK;
}

HRESULT WaitForAsyncAction(mf::IAsyncAction* action) {
  if (!action) return E_FAIL;
  struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    HRESULT result = E_FAIL;
  };
  // The handler and this function share ownership of the waiter, so it lives until both have
  // finished with it.
  auto waiter = std::make_shared<Waiter>();
  // The mutex is not held during this call, so a handler run at once on this thread can lock it
  // without deadlock.
  HRESULT hr = action->put_Completed([waiter](mf::IAsyncAction* a, mf::AsyncStatus status) {
    HRESULT result = E_FAIL;
    if (!Failed(a->get_ErrorCode(&result)) && status == mf::AsyncStatus::Completed) {
      a->GetResults();
    }
    std::lock_guard lock(waiter->mutex);
    waiter->result = result;
    waiter->done = true;
    waiter->cv.notify_all();
  });
  if (Failed(hr)) return E_FAIL;
  std::unique_lock lock(waiter->mutex);
  // The predicate covers a handler that finished before the wait began, as well as spurious
  // wake-ups.
  waiter->cv.wait(lock, [&] { return waiter->done; });
  return waiter->result;
}

}  // namespace webrtc
