/*
 * Opens a camera on the UI thread, runs an NV12 preview into a sink, and turns the pictures that
 * come back into I420 frames for the registered consumer. VideoCaptureMF has the platform side:
 * Create tries the camera once, StartCapture opens it again and starts the preview, and StopLocked
 * undoes that. Pictures enter at IncomingFrame, which works out the rotation, thins the stream,
 * checks the size and converts. Where both locks are needed, apiLock_ is taken before
 * callbackLock_; the frame path takes only callbackLock_. The orientation values, test clock and
 * wait bound are shared by the whole process.
 */
#include "vexa/media/capture/video_capture_mf.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/system/display_properties.h"
#include "platform/ui/core_dispatcher.h"
#include "vexa/media/capture/device_info_mf.h"
#include "vexa/media/capture/preview_mode.h"
#include "vexa/media/video/picture_functions.h"
#include "vexa/system/dispatcher_holders.h"

namespace webrtc {

bool VPMVideoDecimator::ShouldDropFrame(std::uint32_t nowMs) {
  // The seed pretends that a frame passed earlier: with the default 41 ms interval that is 123 ms
  // ago, so the first frame has elapsed 123 and passes.
  if (lastPassMs == 0) lastPassMs = nowMs - std::min<std::uint32_t>(3 * intervalMs_, 333);
  // Unsigned subtraction stays right when the 32-bit millisecond count wraps.
  const std::uint32_t elapsed = nowMs - lastPassMs;
  // A frame closer than the interval still passes while the mean shows the stream below target. At
  // 33 ms spacing and target 24, the mean falls from 80.75 after the first frame to about 41.5 six
  // frames later; 24 * 41.5 is 996, so the next frame is dropped, and the one after it has elapsed
  // 66 and passes.
  const bool passes = elapsed > intervalMs_ || meanPassIntervalMs == 0.0f ||
                      static_cast<float>(targetRate) * meanPassIntervalMs > 1000.0f;
  if (passes) {
    meanPassIntervalMs = 0.75f * meanPassIntervalMs + 0.25f * static_cast<float>(elapsed);
    lastPassMs = nowMs;
  }
  return !passes;
}

namespace videocapturemodule {

namespace {

namespace cap = platform::media::capture;
using platform::com::Failed;
using platform::com::HRESULT;

// Starts as None, for which UprightRotation falls back to the frame's recorded rotation, until
// ReadOrientations stores a real value.
std::atomic<std::int32_t> g_currentOrientation{kOrientationNone};
std::atomic<std::int32_t> g_nativeOrientation{kOrientationLandscape};
std::atomic<std::int64_t (*)()> g_testClock{nullptr};
std::mutex g_boundLock;
std::optional<std::chrono::milliseconds> g_waitBound;

void ReadOrientations() {
  using platform::system::DisplayProperties;
  g_currentOrientation.store(static_cast<std::int32_t>(DisplayProperties::CurrentOrientation()));
  g_nativeOrientation.store(static_cast<std::int32_t>(DisplayProperties::NativeOrientation()));
}

// Engine video types.
enum VideoType : std::int32_t {
  kI420 = 1, kIYUV = 2, kRGB24 = 3, kARGB = 4, kARGB4444 = 5, kRGB565 = 6, kARGB1555 = 7,
  kYUY2 = 8, kYV12 = 9, kUYVY = 10, kMJPG = 11, kNV21 = 12, kNV12 = 13,
};

// The first character lands in the lowest byte: 'I', '4', '2', '0' gives 0x30323449. Going through
// uint8_t keeps a negative char from spreading its sign bits.
constexpr std::uint32_t Fourcc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

// The conversion's source format; 0 for the types that are not converted.
std::uint32_t FourccForVideoType(std::int32_t type) {
  switch (type) {
    case kI420: return Fourcc('I', '4', '2', '0');
    case kIYUV: return Fourcc('I', 'Y', 'U', 'V');
    case kYV12: return Fourcc('Y', 'V', '1', '2');
    case kNV12: return Fourcc('N', 'V', '1', '2');
    case kNV21: return Fourcc('N', 'V', '2', '1');
    case kYUY2: return Fourcc('Y', 'U', 'Y', '2');
    case kUYVY: return Fourcc('U', 'Y', 'V', 'Y');
    case kRGB24: return Fourcc('2', '4', 'B', 'G');
    default: return 0;
  }
}

// A one-shot result a waiter shares with the work it waits for.
template <class T>
struct Handoff {
  // Guards done and value. The Handoff is held through a shared_ptr, so work that finishes after
  // the waiter gave up still has somewhere to write.
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  T value{};

  void Set(T v) {
    std::lock_guard g(lock);
    value = std::move(v);
    done = true;
    cv.notify_all();
  }
  // False when the bound ran out first.
  bool Wait(T* out) {
    std::unique_lock g(lock);
    const auto bound = CaptureWaitBound();
    if (bound) {
      if (!cv.wait_for(g, *bound, [&] { return done; })) return false;
    } else {
      cv.wait(g, [&] { return done; });
    }
    *out = std::move(value);
    return true;
  }
};

platform::Ref<platform::ui::CoreDispatcher> CaptureDispatcher() {
  platform::Ref<platform::Object> held = voip::g_captureDispatcher.Get();
  return platform::Ref<platform::ui::CoreDispatcher>(dynamic_cast<platform::ui::CoreDispatcher*>(held.get()));
}

// True when the call comes from the UI thread, where a wait for it never ends.
bool OnUiThread() {
  auto dispatcher = CaptureDispatcher();
  return dispatcher && dispatcher->HasThreadAccess();
}

}  // namespace

// Any native orientation but portrait is handled as landscape. A landscape device held in portrait
// gives 90 for the back camera and 270 for the front one; held in its native orientation it gives
// 0.
std::int32_t UprightRotation(std::int32_t native, std::int32_t current, bool back, std::int32_t recordRotation) {
  if (current == kOrientationNone) return recordRotation;
  auto pick = [back](std::int32_t front, std::int32_t rear) { return back ? rear : front; };
  if (native == kOrientationPortrait) {
    switch (current) {
      case kOrientationLandscape: return pick(90, 270);
      case kOrientationLandscapeFlipped: return pick(270, 90);
      case kOrientationPortraitFlipped: return 180;
      default: return 0;
    }
  }
  switch (current) {
    case kOrientationPortrait: return pick(270, 90);
    case kOrientationLandscapeFlipped: return 180;
    case kOrientationPortraitFlipped: return pick(90, 270);
    default: return 0;
  }
}

std::int32_t VideoTypeForRawType(std::int32_t rawType) {
  switch (rawType) {
    case kVideoI420: return kI420;
    case kVideoYV12: return kYV12;
    case kVideoYUY2: return kYUY2;
    case kVideoUYVY: return kUYVY;
    case kVideoIYUV: return kIYUV;
    case kVideoARGB: return kARGB;
    case kVideoRGB24: return kRGB24;
    case kVideoRGB565: return kRGB565;
    case kVideoARGB4444: return kARGB4444;
    case kVideoARGB1555: return kARGB1555;
    case kVideoNV12: return kNV12;
    case kVideoNV21: return kNV21;
    default: return 0;  // MJPEG and the unknown
  }
}

std::uint64_t RequiredPictureSize(std::int32_t videoType, std::int32_t width, std::int32_t height,
                                  std::int32_t pitch) {
  // Widened before abs, because the smallest 32-bit value has no positive counterpart in 32 bits.
  const std::uint64_t w = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(width)));
  const std::uint64_t h = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(height)));
  switch (videoType) {
    case kI420:
    case kIYUV:
    case kYV12:
    case kNV12:
    case kNV21: {
      // The planes are read `pitch` bytes per row.
      const std::uint64_t rowBytes = pitch > width ? static_cast<std::uint64_t>(pitch) : w;
      // Twelve bits per pixel: 640x480 with pitch 640 needs 460800 bytes, with pitch 704 it needs
      // 506880.
      return rowBytes * 12 * h / 8;
    }
    case kYUY2:
    case kUYVY:
    case kRGB565:
    case kARGB4444:
    case kARGB1555: return w * 16 * h / 8;
    case kRGB24: return w * 24 * h / 8;
    case kARGB: return w * 32 * h / 8;
    default: return 0;
  }
}

std::int32_t CurrentOrientation() { return g_currentOrientation.load(); }
std::int32_t NativeOrientation() { return g_nativeOrientation.load(); }

void SetCaptureWaitBound(std::optional<std::chrono::milliseconds> bound) {
  std::lock_guard g(g_boundLock);
  g_waitBound = bound;
}

std::optional<std::chrono::milliseconds> CaptureWaitBound() {
  std::lock_guard g(g_boundLock);
  return g_waitBound;
}

// ---- VideoCaptureImpl ----

VideoCaptureImpl::VideoCaptureImpl(std::int32_t id) : id_(id), lastCaptureTimeMs_(NowMs()) {
  requestedCapability_.width = 640;
  requestedCapability_.height = 480;
  requestedCapability_.maxFPS = 30;
  requestedCapability_.rawType = kVideoI420;
  requestedCapability_.rotation = 0;
}

VideoCaptureImpl::~VideoCaptureImpl() {
  std::lock_guard api(apiLock_);
  std::lock_guard cb(callbackLock_);
  dataCallback_ = nullptr;
}

void VideoCaptureImpl::SetClockForTest(std::int64_t (*nowMs)()) { g_testClock.store(nowMs); }

std::int64_t VideoCaptureImpl::NowMs() {
  if (auto clock = g_testClock.load()) return clock();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int32_t VideoCaptureImpl::RegisterCaptureDataCallback(voip::CaptureDataCallback* callback,
                                                           std::int32_t captureId) {
  std::lock_guard api(apiLock_);
  std::lock_guard cb(callbackLock_);
  dataCallback_ = callback;
  captureId_ = captureId;
  return 0;
}

std::int32_t VideoCaptureImpl::DeRegisterCaptureDataCallback() {
  // callbackLock_ is held while the consumer is being called, so once this returns no other thread
  // is still inside the consumer.
  std::lock_guard api(apiLock_);
  std::lock_guard cb(callbackLock_);
  dataCallback_ = nullptr;
  return 0;
}

void VideoCaptureImpl::SetCaptureFrameRate(std::uint32_t rate) {
  // The lower bound also keeps the division away from zero: rate 0 becomes 3 and 333 ms, rate 60
  // becomes 24 and 41 ms.
  const std::uint32_t clamped = std::clamp<std::uint32_t>(rate, 3, 24);
  frameLimiter_.SetTarget(clamped, 1000 / clamped);
}

std::int32_t VideoCaptureImpl::CaptureSettings(VideoCaptureCapability& capability) {
  capability.width = requestedCapability_.width;
  capability.height = requestedCapability_.height;
  capability.maxFPS = requestedCapability_.maxFPS;
  capability.rawType = requestedCapability_.rawType;
  capability.rotation = requestedCapability_.rotation;
  return 0;
}

std::int32_t VideoCaptureImpl::SetCaptureDevice(const char* deviceUniqueId) {
  if (deviceUniqueId == nullptr || std::strlen(deviceUniqueId) >= kMaxIdLength) return -1;
  std::lock_guard api(apiLock_);
  const std::string id(deviceUniqueId);
  return Init(id.c_str());
}

// Returns 0 only when the consumer has been given the picture; a frame dropped by the limiter
// gives -1 just as a bad one does.
std::int32_t VideoCaptureImpl::IncomingFrame(const std::uint8_t* frame, std::int32_t length,
                                             const VideoCaptureCapability& capability, std::int64_t captureTimeMs,
                                             std::int32_t stride) {
  VideoCaptureCapability info = capability;
  info.rotation = UprightRotation(g_nativeOrientation.load(), g_currentOrientation.load(), isBackCamera_.load(),
                                  capability.rotation);
  if (captureTimeMs == 0) captureTimeMs = NowMs();
  if (captureTimeMs == lastCaptureTimeMs_) return -1;
  if (frameLimiter_.ShouldDropFrame(static_cast<std::uint32_t>(captureTimeMs))) return -1;

  const std::uint32_t height = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(info.height)));
  captureFrame_.captureTimeMs = captureTimeMs;
  captureFrame_.rotation = static_cast<std::int16_t>(info.rotation);
  captureFrame_.width = static_cast<std::uint32_t>(info.width);
  captureFrame_.height = height;
  captureFrame_.frameRate = static_cast<std::uint32_t>(info.maxFPS);
  // Stored before the checks below, so a picture they refuse still counts as the last one, here
  // and in the limiter.
  lastCaptureTimeMs_ = captureTimeMs;

  const std::int32_t videoType = VideoTypeForRawType(info.rawType);
  if (videoType == 0) return -1;

  // Held through the conversion and the callback, so another thread cannot deregister the consumer
  // halfway.
  std::lock_guard cb(callbackLock_);
  if (dataCallback_ == nullptr) return -1;
  // The sign of length is tested first: cast to unsigned, a negative length would look huge and
  // pass the size test.
  if (frame == nullptr || length < 0 || info.width <= 0 || info.height == 0 || stride < 0 ||
      static_cast<std::uint64_t>(length) < RequiredPictureSize(videoType, info.width, info.height, stride)) {
    return -1;
  }
  // I420 takes one and a half bytes per pixel with no row padding, 460800 for 640x480. Computed in
  // 64 bits because ReserveFrameBuffer is given a 32-bit size.
  const std::uint64_t i420 = static_cast<std::uint64_t>(info.width) * height * 12 / 8;
  if (i420 > UINT32_MAX || voip::ReserveFrameBuffer(&captureFrame_, static_cast<std::uint32_t>(i420)) != 0) {
    return -1;
  }
  const voip::PictureFunctions* pictures = voip::GetPictureFunctions();
  const std::uint32_t fourcc = FourccForVideoType(videoType);
  // ARGB, RGB565, ARGB4444 and ARGB1555 have a required size but no conversion code, so they end
  // here.
  if (pictures == nullptr || pictures->ConvertPitchedToI420 == nullptr || fourcc == 0) return -1;
  // Only the planar layouts carry a bottom-up height.
  const bool signedHeight = videoType == kI420 || videoType == kIYUV || videoType == kYV12;
  if (pictures->ConvertPitchedToI420(frame, static_cast<std::size_t>(length), fourcc, info.width,
                                     signedHeight ? info.height : static_cast<std::int32_t>(height), stride,
                                     captureFrame_.buffer) != 0) {
    return -1;
  }
  if (i420 <= captureFrame_.capacity) captureFrame_.length = static_cast<std::uint32_t>(i420);
  // captureFrame_ and its buffer are reused, so the next picture overwrites what is handed over
  // here.
  dataCallback_->OnIncomingCapturedFrame(captureId_, captureFrame_);
  return 0;
}

void VideoCaptureImpl::ReportCaptureEvent(std::int32_t code) {
  std::lock_guard cb(callbackLock_);
  if (dataCallback_ != nullptr) dataCallback_->OnCaptureEvent(captureId_, code);
}

// ---- VideoCaptureMF ----

std::unique_ptr<VideoCaptureMF> VideoCaptureMF::Create(std::int32_t id, const char* deviceUniqueId,
                                                      bool secondaryList) {
  if (deviceUniqueId == nullptr || secondaryList) return nullptr;
  std::unique_ptr<VideoCaptureMF> module(new VideoCaptureMF(id));
  // This opens the camera once as a trial. On failure the destructor runs and takes back the
  // orientation handler that Init added.
  if (module->SetCaptureDevice(deviceUniqueId) != 0) return nullptr;
  return module;
}

VideoCaptureMF::~VideoCaptureMF() {
  if (orientationToken_ != 0) platform::system::DisplayProperties::RemoveOrientationChanged(orientationToken_);
  // The sink holds a plain pointer to this module's intake: stop the preview
  // and shut the sink down before the module goes (on any thread).
  StopLocked();
}

platform::Ref<cap::MediaCapture> VideoCaptureMF::OpenCaptureDevice(const std::string& deviceUniqueId) {
  auto dispatcher = CaptureDispatcher();
  if (!dispatcher || deviceUniqueId.size() > kMaxIdLength || dispatcher->HasThreadAccess()) return nullptr;
  auto step = std::make_shared<Handoff<platform::Ref<cap::MediaCapture>>>();
  try {
    dispatcher->RunAsync(platform::ui::CoreDispatcherPriority::Normal, [step, deviceUniqueId] {
      platform::Ref<cap::MediaCapture> capture;
      try {
        auto candidate = platform::make<cap::MediaCapture>();
        if (candidate->Initialize(deviceUniqueId)) capture = candidate;
      } catch (const std::bad_alloc&) {
        // Releases the waiter before the exception leaves; without this an unbounded wait would
        // never end.
        step->Set(nullptr);
        throw;
      } catch (...) {
      }
      step->Set(std::move(capture));
    });
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return nullptr;
  }
  platform::Ref<cap::MediaCapture> result;
  // If the camera opens after the bound, only the Handoff holds it, and the two are released
  // together.
  if (!step->Wait(&result)) return nullptr;
  return result;
}

std::int32_t VideoCaptureMF::Init(const char* deviceUniqueId) {
  // Subscribes once even when Init runs again; the destructor removes the handler.
  if (orientationToken_ == 0) {
    orientationToken_ = platform::system::DisplayProperties::AddOrientationChanged(&ReadOrientations);
  }
  ReadOrientations();
  if (deviceUniqueId == nullptr || std::strlen(deviceUniqueId) > kMaxIdLength) return -1;
  deviceUniqueId_ = deviceUniqueId;
  // Only whether the camera opens matters here: the reference is dropped at once, and StartCapture
  // opens it again by deviceUniqueId_.
  return OpenCaptureDevice(deviceUniqueId_) ? 0 : -1;
}

std::int32_t VideoCaptureMF::StartCapture(const VideoCaptureCapability& capability) {
  // Checked before taking apiLock_: its holder may be waiting for the UI thread, and blocking that
  // thread on the lock would stall both.
  if (OnUiThread()) return -1;
  std::lock_guard api(apiLock_);
  requestedCapability_.width = capability.width;
  requestedCapability_.height = capability.height;
  requestedCapability_.maxFPS = capability.maxFPS;
  requestedCapability_.rawType = capability.rawType;
  requestedCapability_.rotation = capability.rotation;
  if (mediaCapture_) StopLocked();

  auto capture = OpenCaptureDevice(deviceUniqueId_);
  if (!capture) return -1;
  // Set before the preview starts, because IncomingFrame needs it for the rotation of the first
  // picture.
  isBackCamera_.store(capture->Panel() == platform::media::devices::Panel::Back);

  if (failedToken_ != 0 && mediaCapture_) mediaCapture_->RemoveFailed(failedToken_);
  // The handler captures this, so the failing returns below remove it, and StopLocked does so for
  // a running capture.
  failedToken_ = capture->AddFailed([this](std::int32_t code, const std::string&) {
    // Frames simply stop; the camera's own code goes to the engine.
    failures_.fetch_add(1);
    ReportCaptureEvent(code);
  });

  // The preview mode.
  const auto available = capture->GetAvailablePreviewModes();
  // Built in the same order as available, so the index ChoosePreviewMode returns fits both lists.
  std::vector<PreviewMode> modes;
  modes.reserve(available.size());
  for (const auto& m : available) {
    modes.push_back(PreviewMode{m.width, m.height, m.rateNumerator, m.rateDenominator, m.subtype, true});
  }
  // Runs while requestedCapability_ still has the caller's raw type. Neither finding no mode nor
  // failing to set one stops the start.
  if (auto chosen = ChoosePreviewMode(modes, requestedCapability_)) {
    if (Failed(capture->SetPreviewMode(available[*chosen]))) warnings_.fetch_add(1);
  }
  // The sink and the preview are both set up as NV12, so this must come before CreateMediaSink.
  requestedCapability_.rawType = kVideoNV12;

  // The sink and the preview.
  CMediaSinkMF* sink = nullptr;
  if (Failed(CreateMediaSink(this, requestedCapability_, &sink))) {
    capture->RemoveFailed(failedToken_);
    failedToken_ = 0;
    return -1;
  }
  // A start whose preview failed leaves its sink here with mediaCapture_ empty, so the StopLocked
  // call above was skipped; that sink is shut down before it is replaced.
  if (mediaSink_) mediaSink_->Shutdown();
  mediaSink_ = platform::com::ComPtr<CMediaSinkMF>::Adopt(sink);
  const HRESULT hr = capture->StartPreviewToCustomSink(static_cast<std::uint32_t>(requestedCapability_.width),
                                                       static_cast<std::uint32_t>(requestedCapability_.height),
                                                       std::string(SubtypeForRawType(kVideoNV12)), mediaSink_.Get());
  if (Failed(hr)) {
    capture->RemoveFailed(failedToken_);
    failedToken_ = 0;
    return -1;
  }
  // Stored last, so CaptureStarted is true only once the preview has started.
  mediaCapture_ = std::move(capture);
  return 0;
}

std::int32_t VideoCaptureMF::StopCapture() {
  if (OnUiThread()) return -1;
  return StopLocked();
}

// Has no check for the UI thread, unlike StopCapture, so the destructor can use it. With nothing
// running it changes nothing and returns 0.
std::int32_t VideoCaptureMF::StopLocked() {
  std::lock_guard api(apiLock_);
  if (mediaCapture_) {
    if (Failed(mediaCapture_->StopPreview())) warnings_.fetch_add(1);
    if (failedToken_ != 0) mediaCapture_->RemoveFailed(failedToken_);
    failedToken_ = 0;
    mediaCapture_ = nullptr;
  }
  if (mediaSink_) {
    mediaSink_->Shutdown();
    mediaSink_ = nullptr;
  }
  return 0;
}

bool VideoCaptureMF::CaptureStarted() {
  std::lock_guard api(apiLock_);
  return static_cast<bool>(mediaCapture_);
}

void InstallCameraCaptureSource() {
  voip::CaptureSource source;
  // Both factories run later, on demand; a camera that does not open gives a null module.
  source.makeDeviceInfo = [] { return std::unique_ptr<voip::CaptureDeviceInfo>(new DeviceInfoMF(0)); };
  source.makeModule = [](const std::string& uniqueId) -> std::unique_ptr<voip::CaptureModule> {
    return VideoCaptureMF::Create(0, uniqueId.c_str());
  };
  voip::SetCaptureSource(std::move(source));
}

}  // namespace videocapturemodule
}  // namespace webrtc
