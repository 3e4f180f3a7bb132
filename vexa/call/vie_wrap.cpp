/*
 * Joins a video engine to a call by managing its channels, its one camera, the local previews and
 * the device events. Creating a channel registers this object as the engine's send transport,
 * stores the encoder option and, unless engineReceiveSide_ is set, starts a separate receive side.
 * The camera is shared by the channels and is closed with the last of them, while frames passed to
 * DeliverFrame are spread over the previews. Camera, options, receive sides, previews and observer
 * each have their own mutex, and none of these is recursive, so helpers that expect a lock to be
 * held must not take it again.
 */
#include "vexa/call/vie_wrap.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "vexa/system/dispatcher_holders.h"

namespace voip {

namespace {

// Camera event codes and the observer operation each becomes.
enum class Forward { kNone, kDeviceEvent, kVideoDeviceEvent, kVideoDeviceState };
// The numbers a and b are passed unchanged as the two arguments of the observer call.
struct EventRow {
  int code;
  Forward op;
  int a;
  int b;
};
// Code 1000, for example, becomes OnVideoDeviceState(0, 1). CameraEvent ignores a code that has no
// row here.
constexpr EventRow kCameraEvents[] = {
    {900, Forward::kDeviceEvent, 0, 0},       {1000, Forward::kVideoDeviceState, 0, 1},
    {1001, Forward::kVideoDeviceState, 0, 0}, {1002, Forward::kVideoDeviceState, 1, 1},
    {1003, Forward::kVideoDeviceState, 0, 1}, {1004, Forward::kVideoDeviceEvent, 0, 0},
    {1005, Forward::kVideoDeviceEvent, 0, 0}, {1008, Forward::kVideoDeviceEvent, 0, 0},
    {1009, Forward::kVideoDeviceEvent, 0, 0},
};

// Stops at the first zero byte or at size, so a buffer filled to the end without a terminator is
// not read past.
std::string Bounded(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

std::uint8_t EncoderOptionForPeer(std::uint32_t peerCaps) { return (peerCaps & VOIP_CAPS_BIT11) != 0 ? 1 : 0; }

// The interface pointers come from engine_, so it must not be null and has to be initialised
// before them.
ViEWrap::ViEWrap(std::unique_ptr<vie::VideoEngine> engine)
    : engine_(std::move(engine)),
      base_(engine_->Base()),
      capture_(engine_->Capture()),
      codec_(engine_->Codec()),
      rtp_(engine_->RtpRtcp()) {}

// The camera is closed and the observer withdrawn before the channels go, so the engine is no
// longer asked to report to this object.
ViEWrap::~ViEWrap() {
  {
    std::lock_guard<std::mutex> guard(captureLock_);
    cameraWanted_ = false;
    CloseCamera();
  }
  capture_->RegisterObserver(nullptr);
  // The ids are copied first because DeleteChannel takes optionLock_ itself and erases from
  // options_; calling it inside the loop would deadlock.
  std::vector<int> channels;
  {
    std::lock_guard<std::mutex> guard(optionLock_);
    for (const auto& [id, option] : options_) channels.push_back(id);
  }
  for (int channel : channels) DeleteChannel(channel);
}

int ViEWrap::SetVideoSystemObjects(const SystemObjects* objects) { return g_captureDispatcher.Replace(objects); }

// --- packets ---

int ViEWrap::SendPacket(int channel, const void* data, std::size_t length) {
  // The engine reaches this through the transport registration in CreateChannel; the channel
  // number tells the streams of several channels apart.
  return channels_.Send(channel, kStreamVideoRtp, data, length);
}

int ViEWrap::SendRTCPPacket(int channel, const void* data, std::size_t length) {
  return channels_.Send(channel, kStreamVideoRtcp, data, length);
}

// --- channels and codecs ---

int ViEWrap::FindCodec(const char* payloadName, vie::VideoCodec* codec) {
  if (payloadName == nullptr || codec == nullptr) return -1;
  const int count = codec_->NumberOfCodecs();
  for (int i = 0; i < count; ++i) {
    vie::VideoCodec candidate;
    if (codec_->GetCodec(i, candidate) != 0) continue;
    // Ignores case and compares at most the size of the name field, so a name that fills the field
    // needs no terminator.
    if (strncasecmp(candidate.plName, payloadName, sizeof candidate.plName) == 0) {
      *codec = candidate;
      return 0;
    }
  }
  return -1;
}

int ViEWrap::SetSendCodec(int channel, const char* payloadName, int width, int height, int complexity,
                          int frameRate) {
  // Starts from the engine's own entry for the codec, so fields not set below keep the engine's
  // values.
  vie::VideoCodec codec;
  if (FindCodec(payloadName, &codec) != 0) return -1;
  // The size is stored in 16 bits: without this check a width of 65536 would become 0.
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || frameRate <= 0) return -1;
  codec.width = static_cast<std::uint16_t>(width);
  codec.height = static_cast<std::uint16_t>(height);
  codec.complexity = complexity;
  codec.maxFramerate = static_cast<std::uint32_t>(frameRate);
  if (codec_->SetSendCodec(channel, codec) != 0) return -1;
  // The channel's stored option is applied again after each codec change, and a channel without an
  // entry gets 0. It is copied out so that the engine is not called under optionLock_.
  std::uint8_t option = 0;
  {
    std::lock_guard<std::mutex> guard(optionLock_);
    auto it = options_.find(channel);
    if (it != options_.end()) option = it->second;
  }
  codec_->SetEncoderOption(channel, option);
  return 0;
}

int ViEWrap::CreateChannel(int* channel, IExternalTransport* transport, ViEFrameCallback* sink,
                           std::uint8_t encoderOption) {
  // The caller's variable becomes -1 at once and receives the id only at the very end, so it never
  // names a half-built channel.
  if (channel == nullptr) return -1;
  *channel = -1;
  int id = -1;
  if (base_->CreateChannel(id) != 0) return -1;
  // The chain stops at the first failure. Adding to channels_ comes last, so undoing a failed step
  // only takes deleting the engine's channel.
  if (base_->RegisterFrameCallback(id, sink) != 0 || rtp_->SetPacingStatus(id, false) != 0 ||
      base_->RegisterSendTransport(id, *this) != 0 || rtp_->SetMTU(id, kVideoMtu) != 0 ||
      codec_->SetEncoderOption(id, encoderOption) != 0 || !channels_.Add(id, transport)) {
    base_->DeleteChannel(id);
    return -1;
  }
  {
    std::lock_guard<std::mutex> guard(optionLock_);
    options_[id] = encoderOption;
  }
  if (!engineReceiveSide_) {
    // The channel's receive side: the decode module and the render queue.
    auto side = std::make_unique<VideoReceiveSide>(engine_.get(), id, sink);
    if (side->Start() != 0) {
      // By now the transport and option are recorded too, so the full DeleteChannel is needed to
      // undo them.
      DeleteChannel(id);
      return -1;
    }
    std::lock_guard<std::mutex> guard(receiveLock_);
    receiveSides_[id] = std::move(side);
  }
  *channel = id;
  return 0;
}

// The map keeps ownership and the lock ends with this call, so the pointer may be used only until
// DeleteChannel for that channel.
VideoReceiveSide* ViEWrap::ReceiveSide(int channel) {
  std::lock_guard<std::mutex> guard(receiveLock_);
  auto it = receiveSides_.find(channel);
  return it == receiveSides_.end() ? nullptr : it->second.get();
}

int ViEWrap::DeleteChannel(int channel) {
  // Moved out of the map under the lock but destroyed after it, so receiveLock_ is not held while
  // the receive side stops.
  std::unique_ptr<VideoReceiveSide> side;
  {
    std::lock_guard<std::mutex> guard(receiveLock_);
    auto it = receiveSides_.find(channel);
    if (it != receiveSides_.end()) {
      side = std::move(it->second);
      receiveSides_.erase(it);
    }
  }
  side.reset();  // stopped while the channel still exists
  // An unknown channel ends here with -2, before the engine is touched.
  if (channels_.Remove(channel) != 0) return -2;
  {
    std::lock_guard<std::mutex> guard(optionLock_);
    options_.erase(channel);
    receiveRates_.erase(channel);
  }
  base_->DeregisterSendTransport(channel);
  const int result = base_->DeleteChannel(channel) == 0 ? 0 : -1;
  // No camera runs without a consumer.
  if (channels_.Size() == 0) {
    // cameraWanted_ is left as it was, so choosing another camera later can start capturing again.
    std::lock_guard<std::mutex> guard(captureLock_);
    CloseCamera();
  }
  return result;
}

// The option is stored before the engine is asked. If the engine refuses, -1 is returned, but the
// stored value is still used by the next SetSendCodec.
int ViEWrap::SetChannelEncoderOption(int channel, std::uint8_t option) {
  {
    std::lock_guard<std::mutex> guard(optionLock_);
    auto it = options_.find(channel);
    if (it == options_.end()) return -1;
    it->second = option;
  }
  return codec_->SetEncoderOption(channel, option) == 0 ? 0 : -1;
}

int ViEWrap::ReportReceiveRate(int channel, std::uint32_t rate) {
  std::lock_guard<std::mutex> guard(optionLock_);
  // Rates are kept only for channels with an option entry, and DeleteChannel erases both together.
  if (options_.find(channel) == options_.end()) return -1;
  receiveRates_[channel] = rate;
  return 0;
}

std::uint32_t ViEWrap::LastReceiveRate(int channel) const {
  std::lock_guard<std::mutex> guard(optionLock_);
  // 0 also means that no rate was reported yet or that the channel is unknown.
  auto it = receiveRates_.find(channel);
  return it == receiveRates_.end() ? 0 : it->second;
}

// --- camera ---

void ViEWrap::CloseCamera() {
  // The caller holds captureLock_. An id of -1 means no camera is open, so a repeated call does
  // nothing.
  if (captureId_ == -1) return;
  // Frames are cut off first, then capture stops, and the device is released last, the reverse of
  // the order in OpenCamera.
  capture_->DeregisterCaptureCallback(captureId_);
  capture_->StopCapture(captureId_);
  capture_->ReleaseCaptureDevice(captureId_);
  captureId_ = -1;
}

// The caller holds captureLock_ and has closed any previous camera, whose id would be overwritten
// here. captureId_ is set only once capture has started.
int ViEWrap::OpenCamera(const std::string& id, bool start) {
  int captureId = -1;
  if (capture_->AllocateCaptureDevice(id.c_str(), static_cast<unsigned>(id.size()), captureId) != 0) return -5;
  // Without start this only tests that the device can be allocated; it is given back at once and
  // no camera counts as open.
  if (!start) {
    capture_->ReleaseCaptureDevice(captureId);
    return 0;
  }
  if (capture_->StartCapture(captureId, kCaptureWidth, kCaptureHeight, kCaptureMaxFps) != 0) {
    // A device that was allocated but would not start must be given back, as captureId_ never
    // learns of it and CloseCamera could not release it.
    capture_->ReleaseCaptureDevice(captureId);
    return -5;
  }
  capture_->RegisterCaptureCallback(captureId, this);
  captureId_ = captureId;
  return 0;
}

int ViEWrap::GetVideoDeviceName(int index, std::string* name, std::string* id) {
  if (noDevices_) return -3;
  if (index < 0) return -1;
  char nameBuffer[kDeviceNameSize] = {};
  char idBuffer[kDeviceNameSize] = {};
  if (capture_->GetCaptureDevice(static_cast<unsigned>(index), nameBuffer, kDeviceNameSize, idBuffer,
                                 kDeviceNameSize) != 0) {
    return -1;
  }
  if (name != nullptr) *name = Bounded(nameBuffer, sizeof nameBuffer);
  if (id != nullptr) *id = Bounded(idBuffer, sizeof idBuffer);
  return 0;
}

int ViEWrap::SetVideoDevice(const char* id) {
  if (noDevices_) return -3;
  std::string wanted = id != nullptr ? id : "";
  // A null or empty id selects the device at index 0.
  if (wanted.empty()) {
    if (GetVideoDeviceName(0, nullptr, &wanted) != 0 || wanted.empty()) return -1;
  }
  std::lock_guard<std::mutex> guard(captureLock_);
  // Choosing the same camera again neither restarts it nor interrupts its frames.
  if (wanted == cameraId_) return 0;
  CloseCamera();
  // Capture starts only if it was wanted before; otherwise the new device is just tried out. On
  // failure cameraId_ keeps the former id, which StartCapture would open next.
  const int result = OpenCamera(wanted, cameraWanted_);
  if (result != 0) return result;
  cameraId_ = wanted;
  return 0;
}

int ViEWrap::StartCapture() {
  std::lock_guard<std::mutex> guard(captureLock_);
  // Already running, or a setup without devices, counts as success.
  if (captureId_ != -1 || noDevices_) return 0;
  if (cameraId_.empty()) return -1;
  // Set before opening, so even after a failed start a later SetVideoDevice with another camera
  // begins capturing.
  cameraWanted_ = true;
  return OpenCamera(cameraId_, true);
}

void ViEWrap::StopCapture() {
  std::lock_guard<std::mutex> guard(captureLock_);
  cameraWanted_ = false;
  CloseCamera();
}

int ViEWrap::CaptureId() const {
  std::lock_guard<std::mutex> guard(captureLock_);
  return captureId_;
}

std::string ViEWrap::CameraDeviceId() const {
  std::lock_guard<std::mutex> guard(captureLock_);
  return cameraId_;
}

// --- previews ---

void ViEWrap::AddPreview(ViEFrameCallback* sink) {
  if (sink == nullptr) return;
  std::lock_guard<std::mutex> guard(previewLock_);
  // A sink is listed once however often it is added, so one removal is enough.
  if (std::find(previews_.begin(), previews_.end(), sink) == previews_.end()) previews_.push_back(sink);
}

void ViEWrap::RemovePreview(ViEFrameCallback* sink) {
  // DeliverFrame holds the same lock while it calls the sinks, so once this returns the removed
  // sink gets no more frames. For the same reason a sink must not add or remove previews from
  // within its own DeliverFrame.
  std::lock_guard<std::mutex> guard(previewLock_);
  previews_.erase(std::remove(previews_.begin(), previews_.end(), sink), previews_.end());
}

void ViEWrap::DeliverFrame(RawVideoFrame& frame) {
  std::lock_guard<std::mutex> guard(previewLock_);
  if (previews_.empty()) return;
  // With three sinks the first two get copies and the third the frame itself, which saves one
  // copy. The single copy buffer is refilled for each sink, since the one before may have changed
  // it. A sink whose buffer cannot be reserved misses this frame.
  for (std::size_t i = 0; i + 1 < previews_.size(); ++i) {
    // Every renderer but the last gets a copy (a renderer may change it).
    if (ReserveFrameBuffer(&previewCopy_, std::max<std::uint32_t>(frame.length, 1)) != 0) continue;
    if (frame.length != 0) std::memcpy(previewCopy_.buffer, frame.buffer, frame.length);
    previewCopy_.length = frame.length;
    previewCopy_.timeStamp = frame.timeStamp;
    previewCopy_.width = frame.width;
    previewCopy_.height = frame.height;
    previewCopy_.captureTimeMs = frame.captureTimeMs;
    previewCopy_.rotation = frame.rotation;
    previewCopy_.frameRate = frame.frameRate;
    previewCopy_.renderTimeMs = frame.renderTimeMs;
    previews_[i]->DeliverFrame(previewCopy_);
  }
  previews_.back()->DeliverFrame(frame);
}

// A renderer that is not a ViEFrameCallback casts to null, which AddPreview ignores.
void ViEWrap::AddLocalRender(IVoIP_VideoRender* render) { AddPreview(dynamic_cast<ViEFrameCallback*>(render)); }

void ViEWrap::RemoveLocalRender(IVoIP_VideoRender* render) {
  RemovePreview(dynamic_cast<ViEFrameCallback*>(render));
}

// --- events ---

void ViEWrap::CameraEvent(int code) {
  // Held during the observer call, so after SetDeviceObserver returns the former observer is not
  // called again. An observer must not call SetDeviceObserver from inside an event, as that would
  // wait on this lock for ever.
  std::lock_guard<std::mutex> guard(observerLock_);
  if (observer_ == nullptr) return;
  for (const EventRow& row : kCameraEvents) {
    if (row.code != code) continue;
    switch (row.op) {
      case Forward::kDeviceEvent:
        observer_->OnDeviceEvent(row.a, row.b);
        break;
      case Forward::kVideoDeviceEvent:
        observer_->OnVideoDeviceEvent(row.a, row.b);
        break;
      case Forward::kVideoDeviceState:
        observer_->OnVideoDeviceState(row.a, row.b);
        break;
      case Forward::kNone:
        break;
    }
    return;
  }
}

void ViEWrap::SetDeviceObserver(IViEDeviceObserver* observer) {
  std::lock_guard<std::mutex> guard(observerLock_);
  observer_ = observer;
}

// --- the engine object's face ---

void ViEWrap::SetNoDevices(bool noDevices) { noDevices_ = noDevices; }

bool ViEWrap::HasDevices() const { return !noDevices_; }

int ViEWrap::InitBase() { return base_->Init(); }

// The destructor withdraws this registration by passing null.
void ViEWrap::RegisterCaptureObserver() { capture_->RegisterObserver(this); }

void ViEWrap::SetVoiceEngine(VoiceWrapper* voice) { base_->SetVoiceEngine(voice); }

int ViEWrap::NumberOfCaptureDevices() { return noDevices_ ? 0 : capture_->NumberOfCaptureDevices(); }

int ViEWrap::GetCameraName(int index, std::string* name, std::string* id) {
  return GetVideoDeviceName(index, name, id);
}

int ViEWrap::SetCamera(const char* id) { return SetVideoDevice(id); }

int ViEWrap::SetCaptureDeviceParams(const char* id, unsigned idLength, const char* title, int window, int x, int y) {
  return capture_->ShowCaptureSettingsDialogBox(id, idLength, title, window, x, y);
}

}  // namespace voip
