/*
 * Plays the pipeline's part against a media sink, working on its stream 0 throughout. Negotiation
 * settles the type and may fill in the picture size, starting the clock sets the sink going, and
 * the run loop then answers each sample request with one NV12 picture. Events read on the way are
 * kept in a list under a mutex, so they can be copied out while another thread waits for the next
 * one.
 */
#include "platform/media/mf/pipeline_driver.h"

#include <cstdlib>

namespace platform::media::mf {

using com::Failed;
using com::S_OK;

// A null sink or a failed lookup leaves the stream null; Negotiate and NextEvent then return
// E_POINTER.
PipelineDriver::PipelineDriver(IMFMediaSink* sink) : sink_(sink) {
  IMFStreamSink* stream = nullptr;
  if (sink_ && !Failed(sink_->GetStreamSinkByIndex(0, &stream))) {
    stream_ = ComPtr<IMFStreamSink>::Adopt(stream);
  }
}

PipelineDriver::~PipelineDriver() = default;

HRESULT PipelineDriver::Negotiate(std::uint32_t index) {
  if (!stream_) return com::E_POINTER;
  IMFMediaTypeHandler* rawHandler = nullptr;
  HRESULT hr = stream_->GetMediaTypeHandler(&rawHandler);
  if (Failed(hr)) return hr;
  auto handler = ComPtr<IMFMediaTypeHandler>::Adopt(rawHandler);
  IMFMediaType* rawType = nullptr;
  if (Failed(hr = handler->GetMediaTypeByIndex(index, &rawType))) return hr;
  auto type = ComPtr<IMFMediaType>::Adopt(rawType);
  if (Failed(hr = handler->IsMediaTypeSupported(type.Get(), nullptr))) return hr;
  if (Failed(hr = handler->SetCurrentMediaType(type.Get()))) return hr;
  std::uint64_t size = 0;
  // A width set beforehand through SetLayout wins over the negotiated size. A type without a frame
  // size is no error here: the layout just stays as it was.
  if (!Failed(type->GetUINT64(MF_MT_FRAME_SIZE, &size)) && layout_.width == 0) {
    Unpack2UINT32AsUINT64(size, &layout_.width, &layout_.height);
  }
  return S_OK;
}

HRESULT PipelineDriver::StartClock() {
  if (!sink_) return com::E_POINTER;
  IMFPresentationClock* raw = nullptr;
  HRESULT hr = MFCreatePresentationClock(&raw);
  if (Failed(hr)) return hr;
  clock_ = ComPtr<IMFPresentationClock>::Adopt(raw);
  // The sink gets the clock before it starts, since a start only reaches state sinks already
  // registered. Start then returns the first failing answer among them.
  if (Failed(hr = sink_->SetPresentationClock(clock_.Get()))) return hr;
  return clock_->Start(0);
}

HRESULT PipelineDriver::NextEvent(RecordedEvent* out) {
  if (!stream_) return com::E_POINTER;
  IMFMediaEvent* raw = nullptr;
  // Flags of 0 make this wait block, so the mutex is taken only afterwards, for the append.
  HRESULT hr = stream_->GetEvent(0, &raw);
  if (Failed(hr)) return hr;
  auto event = ComPtr<IMFMediaEvent>::Adopt(raw);
  RecordedEvent rec;
  event->GetType(&rec.type);
  event->GetStatus(&rec.status);
  event->GetValue(&rec.value);
  {
    std::lock_guard lock(mutex_);
    events_.push_back(rec);
  }
  // A null `out` is allowed; the event is recorded all the same.
  if (out) *out = rec;
  return S_OK;
}

HRESULT PipelineDriver::SendSample(std::uint8_t luma) {
  auto sample = MakeNV12Sample(layout_, luma);
  HRESULT hr = stream_->ProcessSample(sample.Get());
  if (!Failed(hr)) ++sent_;
  return hr;
}

HRESULT PipelineDriver::Run(std::uint32_t samples, std::uint32_t markerEvery) {
  std::uint32_t requests = 0;
  // Counts are relative to this call, while luma and marker context use the running total. With 4
  // samples and a marker every 2, markers follow the 2nd and 4th, and the loop ends on the 5th
  // request.
  const std::uint32_t start = sent_;
  // One request answers the start; each sample brings one more.
  while (requests <= samples) {
    RecordedEvent event;
    HRESULT hr = NextEvent(&event);
    if (Failed(hr)) return hr;
    // Other events, such as markers or the start, are recorded by NextEvent but do not count as
    // requests.
    if (event.type != MEStreamSinkRequestSample) continue;
    ++requests;
    if (sent_ - start < samples) {
      if (Failed(hr = SendSample(static_cast<std::uint8_t>(sent_)))) return hr;
      if (markerEvery != 0 && (sent_ - start) % markerEvery == 0) {
        PROPVARIANT context = std::uint64_t{sent_};
        if (Failed(hr = stream_->PlaceMarker(MFSTREAMSINK_MARKER_DEFAULT, nullptr, &context))) return hr;
      }
    }
  }
  return S_OK;
}

std::vector<RecordedEvent> PipelineDriver::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

ComPtr<IMFSample> PipelineDriver::MakeNV12Sample(const PictureLayout& layout, std::uint8_t luma) {
  const std::size_t w = layout.width;
  const std::size_t h = layout.height;
  const std::size_t stride = layout.pitch == 0 ? w : static_cast<std::size_t>(std::abs(layout.pitch));
  // Rounds up so an odd height keeps its last chroma row: height 3 gives 2 chroma rows, 5 rows in
  // all.
  const std::size_t chromaRows = (h + 1) / 2;
  const std::size_t rows = h + chromaRows;
  std::vector<std::uint8_t> bytes(layout.offset + rows * stride + layout.trailer, 0);
  std::uint8_t* picture = bytes.data() + layout.offset;
  const bool bottomUp = layout.pitch < 0;
  // Memory row of picture row r within a plane of n rows starting at `first`.
  auto rowAt = [&](std::size_t first, std::size_t n, std::size_t r) {
    // Each plane is flipped within itself, so chroma stays behind luma in memory. Bottom-up with
    // height 3, luma row 0 lands in memory row 2 and chroma row 0 in row 4.
    return picture + (first + (bottomUp ? n - 1 - r : r)) * stride;
  };
  for (std::size_t r = 0; r < h; ++r) {
    std::uint8_t* row = rowAt(0, h, r);
    // The sum wraps at 256: luma 250 in row 10 gives 4. Padding beyond the width stays zero.
    for (std::size_t x = 0; x < w; ++x) row[x] = static_cast<std::uint8_t>(luma + r);
  }
  for (std::size_t r = 0; r < chromaRows; ++r) {
    std::uint8_t* row = rowAt(h, chromaRows, r);
    for (std::size_t x = 0; x < w; ++x) row[x] = static_cast<std::uint8_t>(0x80 + r);
  }
  // For height 3, pitch -8 and offset 16, the top row starts at 16 + 2 * 8 = 32.
  const std::size_t scanline0 = layout.offset + (bottomUp ? (h - 1) * stride : 0);
  const std::int32_t pitch = bottomUp ? layout.pitch : static_cast<std::int32_t>(stride);
  auto buffer = com::MakeCom<MemoryBuffer2D>(std::move(bytes), scanline0, pitch);
  IMFSample* raw = nullptr;
  MFCreateSample(&raw);
  auto sample = ComPtr<IMFSample>::Adopt(raw);
  sample->AddBuffer(buffer.Get());
  return sample;
}

}  // namespace platform::media::mf
