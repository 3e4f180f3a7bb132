// The media pipeline's building blocks as the camera sink uses them: result
// codes, attribute stores and media types, events and their queue, serial
// work queues with asynchronous callbacks, samples with a two-dimensional
// buffer, the presentation clock and the sink interfaces the pipeline talks
// to. The names and values follow the platform's published ones as far as the
// sink uses them; the layout of objects is our own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <variant>
#include <vector>

#include "platform/com/com.h"

namespace platform::media::mf {

using com::ComPtr;
using com::GUID;
using com::HRESULT;
using com::PROPVARIANT;
using com::Unknown;

// Result codes (published values).
inline constexpr HRESULT MF_E_INVALIDREQUEST = com::MakeHresult(0xC00D36B2);
inline constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = com::MakeHresult(0xC00D36B3);
inline constexpr HRESULT MF_E_INVALIDMEDIATYPE = com::MakeHresult(0xC00D36B4);
inline constexpr HRESULT MF_E_NOT_INITIALIZED = com::MakeHresult(0xC00D36B6);
inline constexpr HRESULT MF_E_NO_MORE_TYPES = com::MakeHresult(0xC00D36B9);
inline constexpr HRESULT MF_E_INVALIDINDEX = com::MakeHresult(0xC00D36BF);
inline constexpr HRESULT MF_E_NO_CLOCK = com::MakeHresult(0xC00D36D7);
inline constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = com::MakeHresult(0xC00D36E6);
inline constexpr HRESULT MF_E_INVALIDTYPE = com::MakeHresult(0xC00D36E7);
inline constexpr HRESULT MF_E_NO_EVENTS_AVAILABLE = com::MakeHresult(0xC00D3E80);
inline constexpr HRESULT MF_E_SHUTDOWN = com::MakeHresult(0xC00D3E85);

// Attribute keys and values (published identifiers).
inline constexpr GUID MF_MT_MAJOR_TYPE{0x48eba18e, 0xf8c9, 0x4687, {0xbf, 0x11, 0x0a, 0x74, 0xc9, 0xf9, 0x6a, 0x8f}};
inline constexpr GUID MF_MT_SUBTYPE{0xf7e34c9a, 0x42e8, 0x4714, {0xb7, 0x4b, 0xcb, 0x29, 0xd7, 0x2c, 0x35, 0xe5}};
inline constexpr GUID MF_MT_FRAME_SIZE{0x1652c33d, 0xd6b2, 0x4012, {0xb8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xa3, 0x7d}};
inline constexpr GUID MF_MT_FRAME_RATE{0xc459a2e8, 0x3d2c, 0x4e44, {0xb1, 0x32, 0xfe, 0xe5, 0x15, 0x6c, 0x7b, 0xb0}};
inline constexpr GUID MF_MT_FRAME_RATE_RANGE_MIN{0xd2e7558c, 0xdc1f, 0x403f, {0x9a, 0x72, 0xd2, 0x8b, 0xb1, 0xeb, 0x3b, 0x5e}};
inline constexpr GUID MF_MT_FRAME_RATE_RANGE_MAX{0xe3371d41, 0xb4cf, 0x4a05, {0xbd, 0x4e, 0x20, 0xb8, 0x8b, 0xb2, 0xc4, 0xd6}};
inline constexpr GUID MF_MT_ALL_SAMPLES_INDEPENDENT{0xc9173739, 0x5e56, 0x461c, {0xb7, 0x13, 0x46, 0xfb, 0x99, 0x5c, 0xb9, 0x5f}};
inline constexpr GUID MF_MT_INTERLACE_MODE{0xe2724bb8, 0xe676, 0x4806, {0xb4, 0xb2, 0xa8, 0xd6, 0xef, 0xb4, 0x4c, 0xcd}};
inline constexpr GUID MFMediaType_Video{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
inline constexpr GUID MFMediaType_Audio{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// Video subtypes: the four-character code in the first field.
constexpr GUID VideoFormatFromFourCC(char a, char b, char c, char d) {
  return GUID{static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
                  static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
                  static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
                  static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24,
              0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}
inline constexpr GUID MFVideoFormat_NV12 = VideoFormatFromFourCC('N', 'V', '1', '2');
inline constexpr GUID MFVideoFormat_YUY2 = VideoFormatFromFourCC('Y', 'U', 'Y', '2');
inline constexpr std::uint32_t MFVideoInterlace_Progressive = 2;

// Packing of two 32-bit values into one 64-bit attribute (sizes, ratios).
constexpr std::uint64_t Pack2UINT32AsUINT64(std::uint32_t high, std::uint32_t low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}
constexpr void Unpack2UINT32AsUINT64(std::uint64_t v, std::uint32_t* high, std::uint32_t* low) {
  *high = static_cast<std::uint32_t>(v >> 32);
  *low = static_cast<std::uint32_t>(v);
}

// An attribute store (thread-safe).
class IMFAttributes : public virtual Unknown {
 public:
  HRESULT GetGUID(const GUID& key, GUID* value) const;
  HRESULT GetUINT32(const GUID& key, std::uint32_t* value) const;
  HRESULT GetUINT64(const GUID& key, std::uint64_t* value) const;
  HRESULT SetGUID(const GUID& key, const GUID& value);
  HRESULT SetUINT32(const GUID& key, std::uint32_t value);
  HRESULT SetUINT64(const GUID& key, std::uint64_t value);
  HRESULT DeleteItem(const GUID& key);
  HRESULT GetCount(std::uint32_t* count) const;
  // Copies every item into `dest` (which keeps items of other keys).
  HRESULT CopyAllItems(IMFAttributes* dest) const;
  // True when both stores hold the same items.
  bool Equals(const IMFAttributes& other) const;

 private:
  using Value = std::variant<std::uint32_t, std::uint64_t, GUID>;
  template <class T>
  HRESULT Get(const GUID& key, T* value) const;
  mutable std::mutex mutex_;
  std::map<GUID, Value> items_;
};

class IMFMediaType : public IMFAttributes {};
HRESULT MFCreateMediaType(IMFMediaType** type);

// Event types the sink raises.
enum MediaEventType : std::uint32_t {
  MEError = 1,
  MEStreamSinkStarted = 301,
  MEStreamSinkRequestSample = 305,
  MEStreamSinkMarker = 306,
};

class IMFMediaEvent : public virtual Unknown {
 public:
  IMFMediaEvent(std::uint32_t type, const GUID& extended, HRESULT status, PROPVARIANT value)
      : type_(type), extended_(extended), status_(status), value_(std::move(value)) {}
  HRESULT GetType(std::uint32_t* type) const;
  HRESULT GetExtendedType(GUID* type) const;
  HRESULT GetStatus(HRESULT* status) const;
  HRESULT GetValue(PROPVARIANT* value) const;

 private:
  std::uint32_t type_;
  GUID extended_;
  HRESULT status_;
  PROPVARIANT value_;
};

class IMFAsyncResult;
class IMFAsyncCallback : public virtual Unknown {
 public:
  virtual HRESULT GetParameters(std::uint32_t* flags, std::uint32_t* queue) = 0;
  virtual HRESULT Invoke(IMFAsyncResult* result) = 0;
};

// The result handed to a callback: the state object given when the work was
// queued, and a status.
class IMFAsyncResult : public virtual Unknown {
 public:
  explicit IMFAsyncResult(Unknown* state) : state_(state) {}
  HRESULT GetState(Unknown** state) const;
  HRESULT GetStatus() const { return status_; }
  void SetStatus(HRESULT status) { status_ = status; }

 private:
  ComPtr<Unknown> state_;
  HRESULT status_ = com::S_OK;
};

// Work queues. MFASYNC_CALLBACK_QUEUE_STANDARD is the shared queue; serial
// queues allocated over it run their items one at a time, in order, on the
// pool's threads.
inline constexpr std::uint32_t MFASYNC_CALLBACK_QUEUE_STANDARD = 1;
HRESULT MFAllocateSerialWorkQueue(std::uint32_t parentQueue, std::uint32_t* queue);
HRESULT MFPutWorkItem2(std::uint32_t queue, std::int32_t priority, IMFAsyncCallback* callback,
                       Unknown* state);
HRESULT MFUnlockWorkQueue(std::uint32_t queue);

inline constexpr std::uint32_t MF_EVENT_FLAG_NO_WAIT = 1;

// An event queue: events in the order queued; GetEvent blocks unless asked
// not to; BeginGetEvent calls back (on the standard work queue) when an event
// is there; Shutdown ends every wait with MF_E_SHUTDOWN.
class IMFMediaEventQueue : public virtual Unknown {
 public:
  HRESULT GetEvent(std::uint32_t flags, IMFMediaEvent** event);
  HRESULT BeginGetEvent(IMFAsyncCallback* callback, Unknown* state);
  HRESULT EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event);
  HRESULT QueueEventParamVar(std::uint32_t type, const GUID& extended, HRESULT status,
                             const PROPVARIANT* value);
  HRESULT Shutdown();

 private:
  void DispatchPendingLocked();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<ComPtr<IMFMediaEvent>> events_;
  ComPtr<IMFAsyncCallback> pendingCallback_;
  ComPtr<Unknown> pendingState_;
  bool shutdown_ = false;
};
HRESULT MFCreateEventQueue(IMFMediaEventQueue** queue);

// Buffers and samples.
class IMFMediaBuffer : public virtual Unknown {};

inline constexpr std::uint32_t MF2DBuffer_LockFlags_Read = 1;
class IMF2DBuffer2 : public virtual Unknown {
 public:
  virtual HRESULT Lock2DSize(std::uint32_t flags, std::uint8_t** scanline0, std::int32_t* pitch,
                             std::uint8_t** bufferStart, std::uint32_t* bufferLength) = 0;
  virtual HRESULT Unlock2D() = 0;
};

// A two-dimensional buffer in memory: `bytes` holds the picture; the first
// scan line (top row) sits at `scanline0Offset`; rows are `pitch` apart
// (negative for a bottom-up picture, whose top row is the last in memory).
class MemoryBuffer2D : public IMFMediaBuffer, public IMF2DBuffer2 {
 public:
  MemoryBuffer2D(std::vector<std::uint8_t> bytes, std::size_t scanline0Offset, std::int32_t pitch)
      : bytes_(std::move(bytes)), scanline0_(scanline0Offset), pitch_(pitch) {}
  HRESULT Lock2DSize(std::uint32_t flags, std::uint8_t** scanline0, std::int32_t* pitch,
                     std::uint8_t** bufferStart, std::uint32_t* bufferLength) override;
  HRESULT Unlock2D() override;
  int LockCount() const { return locks_.load(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t scanline0_;
  std::int32_t pitch_;
  std::atomic<int> locks_{0};
};

class IMFSample : public virtual Unknown {
 public:
  HRESULT AddBuffer(IMFMediaBuffer* buffer);
  HRESULT GetBufferByIndex(std::uint32_t index, IMFMediaBuffer** buffer) const;
  HRESULT GetBufferCount(std::uint32_t* count) const;

 private:
  mutable std::mutex mutex_;
  std::vector<ComPtr<IMFMediaBuffer>> buffers_;
};
HRESULT MFCreateSample(IMFSample** sample);

// The pipeline's side of a sink.
class IMFClockStateSink : public virtual Unknown {
 public:
  virtual HRESULT OnClockStart(std::int64_t systemTime, std::int64_t startOffset) = 0;
  virtual HRESULT OnClockStop(std::int64_t systemTime) = 0;
  virtual HRESULT OnClockPause(std::int64_t systemTime) = 0;
  virtual HRESULT OnClockRestart(std::int64_t systemTime) = 0;
  virtual HRESULT OnClockSetRate(std::int64_t systemTime, float rate) = 0;
};

// A presentation clock: tells its state sinks when it starts, stops, pauses,
// restarts or changes rate, and gathers their answers.
class IMFPresentationClock : public virtual Unknown {
 public:
  HRESULT AddClockStateSink(IMFClockStateSink* sink);
  HRESULT RemoveClockStateSink(IMFClockStateSink* sink);
  // Each returns the first failing answer of a state sink, else S_OK.
  HRESULT Start(std::int64_t startOffset);
  HRESULT Stop();
  HRESULT Pause();
  HRESULT Restart();
  HRESULT SetRate(float rate);
  std::size_t SinkCount() const;

 private:
  HRESULT Notify(const std::function<HRESULT(IMFClockStateSink*)>& call);
  mutable std::mutex mutex_;
  std::vector<ComPtr<IMFClockStateSink>> sinks_;
};
HRESULT MFCreatePresentationClock(IMFPresentationClock** clock);

class IMFMediaEventGenerator : public virtual Unknown {
 public:
  virtual HRESULT GetEvent(std::uint32_t flags, IMFMediaEvent** event) = 0;
  virtual HRESULT BeginGetEvent(IMFAsyncCallback* callback, Unknown* state) = 0;
  virtual HRESULT EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) = 0;
  virtual HRESULT QueueEvent(std::uint32_t type, const GUID& extended, HRESULT status,
                             const PROPVARIANT* value) = 0;
};

class IMFMediaSink;
class IMFMediaTypeHandler;

class IMFStreamSink : public virtual IMFMediaEventGenerator {
 public:
  virtual HRESULT GetMediaSink(IMFMediaSink** sink) = 0;
  virtual HRESULT GetIdentifier(std::uint32_t* id) = 0;
  virtual HRESULT GetMediaTypeHandler(IMFMediaTypeHandler** handler) = 0;
  virtual HRESULT ProcessSample(IMFSample* sample) = 0;
  virtual HRESULT PlaceMarker(std::uint32_t markerType, const PROPVARIANT* markerValue,
                              const PROPVARIANT* contextValue) = 0;
  virtual HRESULT Flush() = 0;
};

class IMFMediaTypeHandler : public virtual Unknown {
 public:
  virtual HRESULT IsMediaTypeSupported(IMFMediaType* type, IMFMediaType** closest) = 0;
  virtual HRESULT GetMediaTypeCount(std::uint32_t* count) = 0;
  virtual HRESULT GetMediaTypeByIndex(std::uint32_t index, IMFMediaType** type) = 0;
  virtual HRESULT SetCurrentMediaType(IMFMediaType* type) = 0;
  virtual HRESULT GetCurrentMediaType(IMFMediaType** type) = 0;
  virtual HRESULT GetMajorType(GUID* majorType) = 0;
};

inline constexpr std::uint32_t MEDIASINK_FIXED_STREAMS = 0x1;
inline constexpr std::uint32_t MEDIASINK_RATELESS = 0x4;

class IMFMediaSink : public virtual Unknown {
 public:
  virtual HRESULT GetCharacteristics(std::uint32_t* flags) = 0;
  virtual HRESULT AddStreamSink(std::uint32_t id, IMFMediaType* type, IMFStreamSink** stream) = 0;
  virtual HRESULT RemoveStreamSink(std::uint32_t id) = 0;
  virtual HRESULT GetStreamSinkCount(std::uint32_t* count) = 0;
  virtual HRESULT GetStreamSinkByIndex(std::uint32_t index, IMFStreamSink** stream) = 0;
  virtual HRESULT GetStreamSinkById(std::uint32_t id, IMFStreamSink** stream) = 0;
  virtual HRESULT SetPresentationClock(IMFPresentationClock* clock) = 0;
  virtual HRESULT GetPresentationClock(IMFPresentationClock** clock) = 0;
  virtual HRESULT Shutdown() = 0;
};

// Marker types.
enum MFSTREAMSINK_MARKER_TYPE : std::uint32_t {
  MFSTREAMSINK_MARKER_DEFAULT = 0,
  MFSTREAMSINK_MARKER_ENDOFSEGMENT = 1,
  MFSTREAMSINK_MARKER_TICK = 2,
  MFSTREAMSINK_MARKER_EVENT = 3,
};

// An asynchronous action of the runtime: completes once, well or with an
// error code; a completion handler set before or after completion runs once.
enum class AsyncStatus : std::int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };
class IAsyncAction : public virtual Unknown {
 public:
  using CompletedHandler = std::function<void(IAsyncAction* action, AsyncStatus status)>;
  HRESULT put_Completed(CompletedHandler handler);
  HRESULT get_ErrorCode(HRESULT* code) const;
  HRESULT GetResults() const;
  // The side that runs the action.
  void Complete();
  void Fail(HRESULT error);

 private:
  void Finish(AsyncStatus status, HRESULT error);
  mutable std::mutex mutex_;
  AsyncStatus status_ = AsyncStatus::Started;
  HRESULT error_ = com::S_OK;
  CompletedHandler handler_;
  bool handlerSet_ = false;
};

}  // namespace platform::media::mf
