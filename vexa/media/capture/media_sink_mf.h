// The camera sink: a media sink with one stream that the capture pipeline
// feeds with preview samples; each sample's picture is handed, on the
// stream's serial work queue, to the capture module's frame target.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string_view>

#include "platform/com/com.h"
#include "platform/media/mf/mf.h"
#include "vexa/media/capture/capture_capability.h"

namespace webrtc {

using platform::com::ComPtr;
using platform::com::GUID;
using platform::com::HRESULT;
using platform::com::PROPVARIANT;
using platform::com::Unknown;
namespace mf = platform::media::mf;

// A marker travelling through the stream's queue.
class IMarker : public virtual Unknown {
 public:
  virtual HRESULT GetMarkerType(std::uint32_t* type) = 0;
  virtual HRESULT GetMarkerValue(PROPVARIANT* value) = 0;
  virtual HRESULT GetContext(PROPVARIANT* value) = 0;
};

class CMarker final : public IMarker {
 public:
  // Copies the given values (null: empty) into a new marker.
  static HRESULT Create(std::uint32_t type, const PROPVARIANT* value, const PROPVARIANT* context,
                        IMarker** marker);
  HRESULT GetMarkerType(std::uint32_t* type) override;
  HRESULT GetMarkerValue(PROPVARIANT* value) override;
  HRESULT GetContext(PROPVARIANT* value) override;

 private:
  explicit CMarker(std::uint32_t type) : type_(type) {}
  ~CMarker() override;
  std::uint32_t type_;
  PROPVARIANT value_;
  PROPVARIANT context_;
};

class CMediaSinkMF;

// The one stream of the camera sink, with its media type handler. The work
// queue calls it back through its IMFAsyncCallback side.
class CStreamSinkMF final : public mf::IMFStreamSink,
                            public mf::IMFMediaTypeHandler,
                            public mf::IMFAsyncCallback {
 public:
  enum class State : std::int32_t { TypeNotSet = 0, Ready = 1, Started = 2 };
  enum class Operation : std::int32_t { SetMediaType = 0, Start = 1, ProcessSample = 2, PlaceMarker = 3 };
  static constexpr std::uint32_t kStreamId = 1;

  CStreamSinkMF();

  // IMFMediaEventGenerator
  HRESULT GetEvent(std::uint32_t flags, mf::IMFMediaEvent** event) override;
  HRESULT BeginGetEvent(mf::IMFAsyncCallback* callback, Unknown* state) override;
  HRESULT EndGetEvent(mf::IMFAsyncResult* result, mf::IMFMediaEvent** event) override;
  HRESULT QueueEvent(std::uint32_t type, const GUID& extended, HRESULT status,
                     const PROPVARIANT* value) override;
  // IMFStreamSink
  HRESULT GetMediaSink(mf::IMFMediaSink** sink) override;
  HRESULT GetIdentifier(std::uint32_t* id) override;
  HRESULT GetMediaTypeHandler(mf::IMFMediaTypeHandler** handler) override;
  HRESULT ProcessSample(mf::IMFSample* sample) override;
  HRESULT PlaceMarker(std::uint32_t markerType, const PROPVARIANT* markerValue,
                      const PROPVARIANT* contextValue) override;
  HRESULT Flush() override;
  // IMFMediaTypeHandler
  HRESULT IsMediaTypeSupported(mf::IMFMediaType* type, mf::IMFMediaType** closest) override;
  HRESULT GetMediaTypeCount(std::uint32_t* count) override;
  HRESULT GetMediaTypeByIndex(std::uint32_t index, mf::IMFMediaType** type) override;
  HRESULT SetCurrentMediaType(mf::IMFMediaType* type) override;
  HRESULT GetCurrentMediaType(mf::IMFMediaType** type) override;
  HRESULT GetMajorType(GUID* majorType) override;
  // IMFAsyncCallback (the work queue's entry)
  HRESULT GetParameters(std::uint32_t* flags, std::uint32_t* queue) override;
  HRESULT Invoke(mf::IMFAsyncResult* result) override;

  // Used by the media sink.
  HRESULT Start(std::int64_t startOffset);
  HRESULT Shutdown();
  HRESULT CreateQueues();
  void Attach(VideoCaptureExternal* frameTarget, CMediaSinkMF* mediaSink);

  // For tests: the serial work queue and the capability of the current type.
  std::uint32_t WorkQueueId() const;
  VideoCaptureCapability StreamCapability() const;
  State CurrentState() const;

 private:
  ~CStreamSinkMF() override;
  class CAsyncOperation;

  HRESULT CheckShutdownLocked() const;
  HRESULT ValidateOperation(Operation op) const;
  HRESULT QueueAsyncOperation(Operation op);
  HRESULT OnDispatchWorkItem(mf::IMFAsyncResult* result);
  HRESULT DispatchQueue(bool flush);
  HRESULT HandOver(mf::IMFSample* sample);
  HRESULT IsMediaTypeSupportedLocked(mf::IMFMediaType* type);
  HRESULT CapabilityFromType(mf::IMFMediaType* type, VideoCaptureCapability& capability);
  const VideoCaptureCapability& CaptureCapability() const;

  mutable std::recursive_mutex lock_;
  bool isShutdown_ = false;
  State state_ = State::TypeNotSet;
  ComPtr<CMediaSinkMF> mediaSink_;
  VideoCaptureExternal* frameTarget_ = nullptr;
  VideoCaptureCapability streamCapability_;
  ComPtr<mf::IMFMediaType> currentType_;
  ComPtr<mf::IMFMediaEventQueue> eventQueue_;
  std::uint32_t workQueueId_ = 0;
  bool workQueueAllocated_ = false;
  std::list<ComPtr<Unknown>> sampleQueue_;
  // Bottom-up pictures are turned upright here before the hand-over.
  std::vector<std::uint8_t> uprightScratch_;
};

// The media sink: a thin shell around its one stream sink that follows the
// presentation clock.
class CMediaSinkMF final : public mf::IMFMediaSink, public mf::IMFClockStateSink {
 public:
  static constexpr std::string_view kRuntimeClassName = "webrtc.MediaSinkMF";

  CMediaSinkMF();
  HRESULT Initialize(VideoCaptureExternal* frameTarget, const VideoCaptureCapability& capability);

  // The runtime object's side.
  std::string_view GetRuntimeClassName() const { return kRuntimeClassName; }
  std::int32_t GetTrustLevel() const { return 0; }  // BaseTrust
  HRESULT SetProperties(Unknown* configuration);

  // IMFMediaSink
  HRESULT GetCharacteristics(std::uint32_t* flags) override;
  HRESULT AddStreamSink(std::uint32_t id, mf::IMFMediaType* type, mf::IMFStreamSink** stream) override;
  HRESULT RemoveStreamSink(std::uint32_t id) override;
  HRESULT GetStreamSinkCount(std::uint32_t* count) override;
  HRESULT GetStreamSinkByIndex(std::uint32_t index, mf::IMFStreamSink** stream) override;
  HRESULT GetStreamSinkById(std::uint32_t id, mf::IMFStreamSink** stream) override;
  HRESULT SetPresentationClock(mf::IMFPresentationClock* clock) override;
  HRESULT GetPresentationClock(mf::IMFPresentationClock** clock) override;
  HRESULT Shutdown() override;
  // IMFClockStateSink
  HRESULT OnClockStart(std::int64_t systemTime, std::int64_t startOffset) override;
  HRESULT OnClockStop(std::int64_t systemTime) override;
  HRESULT OnClockPause(std::int64_t systemTime) override;
  HRESULT OnClockRestart(std::int64_t systemTime) override;
  HRESULT OnClockSetRate(std::int64_t systemTime, float rate) override;

  // Read by the stream's type handler; written only before the stream exists.
  const VideoCaptureCapability& captureCapability() const { return captureCapability_; }

 private:
  ~CMediaSinkMF() override = default;
  HRESULT CheckShutdownLocked() const;

  ComPtr<CStreamSinkMF> streamSink_;
  mutable std::recursive_mutex lock_;
  bool isShutdown_ = false;
  VideoCaptureCapability captureCapability_;
  ComPtr<mf::IMFPresentationClock> presentationClock_;
};

// Makes and initialises a sink for `frameTarget` (not owned: shut the sink
// down before the target goes) and `capability`.
HRESULT CreateMediaSink(VideoCaptureExternal* frameTarget, const VideoCaptureCapability& capability,
                        CMediaSinkMF** sink);

// Waits, without a time limit, for `action`: S_OK when it completed well, its
// error code otherwise, E_FAIL for no action.
HRESULT WaitForAsyncAction(mf::IAsyncAction* action);

}  // namespace webrtc
