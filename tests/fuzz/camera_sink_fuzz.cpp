// links: vexa_media
// The camera sink's hand-over with pictures whose layout (size, pitch, bytes
// before and after) disagrees with the negotiated type, and the preview mode
// choice over arbitrary mode lists: nothing may be read outside the buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/mf/pipeline_driver.h"
#include "vexa/media/capture/media_sink_mf.h"
#include "vexa/media/capture/preview_mode.h"

namespace {

namespace com = platform::com;
namespace mf = platform::media::mf;

// Turns one input into a mode list, a sink type and a run of pictures. Reader deals out the bytes
// in order, so each choice depends on how many were taken before it. The sink is started through
// its type handler, then the driver sends it pictures, and TouchingTarget reads each delivered
// frame in full so that a bad length shows up as a bad read.
class Reader {
 public:
  Reader(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  // Past the end it answers 0 and leaves i_ alone, so i_ never exceeds n_ and Left() cannot wrap.
  std::uint8_t Byte() { return i_ < n_ ? d_[i_++] : 0; }
  std::size_t Left() const { return n_ - i_; }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t i_ = 0;
};

class TouchingTarget : public webrtc::VideoCaptureExternal {
 public:
  std::int32_t IncomingFrame(const std::uint8_t* frame, std::int32_t length,
                             const webrtc::VideoCaptureCapability&, std::int64_t, std::int32_t) override {
    unsigned sum = 0;
    for (std::int32_t i = 0; i < length; ++i) sum += frame[i];
    // Kept in a member so the reads have a visible result and are not optimised away.
    sink += sum;
    return 0;
  }
  unsigned sink = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  webrtc::VideoCaptureCapability cap;
  cap.width = in.Byte() % 33;
  cap.height = in.Byte() % 33;
  cap.maxFPS = in.Byte();
  cap.rawType = webrtc::kVideoNV12;

  std::vector<webrtc::PreviewMode> modes;
  const int modeCount = in.Byte() % 6;
  for (int i = 0; i < modeCount; ++i) {
    static const char* kSubtypes[] = {"NV12", "YUY2", "MJPG", "I420", "nv12", "YV12"};
    // A braced list is evaluated left to right, so each mode takes six bytes in a fixed order.
    modes.push_back({in.Byte(), in.Byte(), in.Byte(), in.Byte() % 3u, kSubtypes[in.Byte() % 6], in.Byte() != 7});
  }
  // The choice works on a copy; the sink below still gets cap as read.
  webrtc::VideoCaptureCapability chosen = cap;
  webrtc::ChoosePreviewMode(modes, chosen);

  TouchingTarget target;
  webrtc::CMediaSinkMF* raw = nullptr;
  if (webrtc::CreateMediaSink(&target, cap, &raw) != com::S_OK) return 0;
  auto sink = com::ComPtr<webrtc::CMediaSinkMF>::Adopt(raw);
  {
    mf::PipelineDriver driver(sink.Get());
    // The first type is taken whatever its size: it need not match the pictures.
    mf::IMFMediaType* rawType = nullptr;
    mf::MFCreateMediaType(&rawType);
    auto type = com::ComPtr<mf::IMFMediaType>::Adopt(rawType);
    type->SetGUID(mf::MF_MT_MAJOR_TYPE, mf::MFMediaType_Video);
    type->SetGUID(mf::MF_MT_SUBTYPE, mf::MFVideoFormat_NV12);
    type->SetUINT64(mf::MF_MT_FRAME_SIZE, mf::Pack2UINT32AsUINT64(in.Byte() % 40, in.Byte() % 40));
    auto handler = com::ComPtr<mf::IMFStreamSink>(driver.Stream()).As<mf::IMFMediaTypeHandler>();
    if (handler->SetCurrentMediaType(type.Get()) == com::S_OK && sink->OnClockStart(0, 0) == com::S_OK) {
      mf::RecordedEvent event;
      driver.NextEvent(&event);  // started
      driver.NextEvent(&event);  // first request
      // A round takes exactly five bytes, so the continue below still moves on and the loop ends.
      while (in.Left() >= 5) {
        mf::PictureLayout layout;
        layout.width = in.Byte() % 33;
        layout.height = in.Byte() % 33;
        layout.pitch = static_cast<std::int8_t>(in.Byte());
        // A nonzero pitch shorter than a row is widened to the width with its sign kept: width 20
        // with byte 0xF6 (-10) becomes -20. Zero passes through.
        if (layout.pitch != 0 && static_cast<std::uint32_t>(layout.pitch < 0 ? -layout.pitch : layout.pitch) < layout.width) {
          layout.pitch = layout.pitch < 0 ? -static_cast<std::int32_t>(layout.width) : static_cast<std::int32_t>(layout.width);
        }
        layout.offset = in.Byte() % 64;
        layout.trailer = in.Byte() % 64;
        if (layout.height == 0) continue;
        driver.SetLayout(layout);
        if (driver.SendSample(1) != com::S_OK) break;
        driver.NextEvent(&event);
      }
    }
  }
  sink->Shutdown();
  return 0;
}
