// A stand-in for the capture pipeline in front of a media sink: it finds the
// stream, negotiates a type, runs a presentation clock and answers each
// request for a sample with an NV12 picture. The camera sources reuse it as
// their pipeline; the sink's tests use it as the pipeline's side.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/media/mf/mf.h"

namespace platform::media::mf {

// How the NV12 pictures sent are laid out.
struct PictureLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Bytes from one row to the next; 0: the width. Negative: bottom-up (the
  // top row is the last of its plane in memory).
  std::int32_t pitch = 0;
  // Bytes in the buffer before the picture.
  std::uint32_t offset = 0;
  // Bytes in the buffer after the picture.
  std::uint32_t trailer = 0;
};

struct RecordedEvent {
  std::uint32_t type = 0;
  HRESULT status = 0;
  PROPVARIANT value;
};

class PipelineDriver {
 public:
  explicit PipelineDriver(IMFMediaSink* sink);
  ~PipelineDriver();

  // Stream 0 of the sink, or null.
  IMFStreamSink* Stream() const { return stream_.Get(); }
  IMFPresentationClock* Clock() const { return clock_.Get(); }

  // Asks the handler for its offered type `index`, checks and sets it.
  HRESULT Negotiate(std::uint32_t index = 0);
  // Makes a clock, gives it to the sink and starts it.
  HRESULT StartClock();

  // The next event of the stream (blocking); its status, type and value are
  // recorded. Returns the read's result.
  HRESULT NextEvent(RecordedEvent* event);
  // Reads events until `samples` samples were sent (one per request) and the
  // request that follows the last one arrived; places a marker with context
  // `markerContext` after each `markerEvery`-th sample when it is not 0.
  // Stops early on a failed read (returned).
  HRESULT Run(std::uint32_t samples, std::uint32_t markerEvery = 0);
  // Sends one picture whose luma bytes are all `luma` row by row (row r holds
  // luma + r), chroma rows 0x80 + r.
  HRESULT SendSample(std::uint8_t luma = 0);

  void SetLayout(const PictureLayout& layout) { layout_ = layout; }
  const PictureLayout& Layout() const { return layout_; }
  std::vector<RecordedEvent> Events() const;
  std::uint32_t SamplesSent() const { return sent_; }

  // An NV12 picture in a two-dimensional buffer laid out as `layout`.
  static ComPtr<IMFSample> MakeNV12Sample(const PictureLayout& layout, std::uint8_t luma);

 private:
  ComPtr<IMFMediaSink> sink_;
  ComPtr<IMFStreamSink> stream_;
  ComPtr<IMFPresentationClock> clock_;
  PictureLayout layout_;
  std::uint32_t sent_ = 0;
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace platform::media::mf
