// The call library's camera capture module: it opens a camera through the
// platform's media capture on the UI thread, picks a preview mode, runs an
// NV12 preview into the camera sink and takes each picture in through
// IncomingFrame: rotation for the display's orientation, time stamp,
// duplicate and rate limiting, conversion to I420 and hand-over to the
// engine's consumer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/media/capture/media_capture.h"
#include "vexa/media/capture/capture_capability.h"
#include "vexa/media/capture/media_sink_mf.h"
#include "vexa/media/video/capture_module.h"
#include "vexa/media/video/raw_video_frame.h"

namespace webrtc {

// Thins a stream of frames to a target rate.
class VPMVideoDecimator {
 public:
  static constexpr std::uint32_t kDefaultRate = 24;
  static constexpr std::uint32_t kDefaultIntervalMs = 41;

  // True to drop the frame arriving at `nowMs`.
  bool ShouldDropFrame(std::uint32_t nowMs);
  void SetTarget(std::uint32_t rate, std::uint32_t intervalMs) {
    targetRate = rate;
    intervalMs_ = intervalMs;
  }

  std::uint32_t TargetRate() const { return targetRate; }
  std::uint32_t IntervalMs() const { return intervalMs_; }
  std::uint32_t LastPassMs() const { return lastPassMs; }
  float MeanPassIntervalMs() const { return meanPassIntervalMs; }

 private:
  std::uint32_t targetRate = kDefaultRate;
  std::uint32_t intervalMs_ = kDefaultIntervalMs;
  std::uint32_t lastPassMs = 0;
  float meanPassIntervalMs = 66.666664f;
};

namespace videocapturemodule {

// The display orientations (flags as the platform numbers them).
enum DisplayOrientation : std::int32_t {
  kOrientationNone = 0,
  kOrientationLandscape = 1,
  kOrientationPortrait = 2,
  kOrientationLandscapeFlipped = 4,
  kOrientationPortraitFlipped = 8,
};

// The rotation (degrees clockwise) that makes a frame upright, or
// `recordRotation` when the current orientation is None.
std::int32_t UprightRotation(std::int32_t nativeOrientation, std::int32_t currentOrientation, bool backCamera,
                             std::int32_t recordRotation);

// The engine's video type of a raw type (0: none, as for MJPEG).
std::int32_t VideoTypeForRawType(std::int32_t rawType);
// Bytes a picture of that video type needs (the pitch counts for the planar
// types when it is larger than the width); 0 for an unknown type.
std::uint64_t RequiredPictureSize(std::int32_t videoType, std::int32_t width, std::int32_t height,
                                  std::int32_t pitch);

// Process-wide orientation values that every module reads per frame.
std::int32_t CurrentOrientation();
std::int32_t NativeOrientation();

// Bound of the waits for the UI thread and the platform (none: unbounded).
void SetCaptureWaitBound(std::optional<std::chrono::milliseconds> bound);
std::optional<std::chrono::milliseconds> CaptureWaitBound();

// The intake and the parts of a capture module that do not depend on the
// platform.
class VideoCaptureImpl : public voip::CaptureModule, public VideoCaptureExternal {
 public:
  static constexpr std::size_t kMaxIdLength = 1024;

  ~VideoCaptureImpl() override;

  // voip::CaptureModule
  std::int32_t RegisterCaptureDataCallback(voip::CaptureDataCallback* callback, std::int32_t captureId) override;
  std::int32_t DeRegisterCaptureDataCallback() override;
  std::string CurrentDeviceName() const override { return deviceUniqueId_; }
  void SetCaptureFrameRate(std::uint32_t rate) override;
  std::int32_t CaptureSettings(VideoCaptureCapability& capability) override;

  // -1 for a null id or one of 1024 characters or more; otherwise Init's
  // answer for a copy of it.
  std::int32_t SetCaptureDevice(const char* deviceUniqueId);
  virtual std::int32_t Init(const char* deviceUniqueId) = 0;

  // VideoCaptureExternal
  std::int32_t IncomingFrame(const std::uint8_t* frame, std::int32_t length, const VideoCaptureCapability& capability,
                             std::int64_t captureTimeMs, std::int32_t stride) override;

  // For tests.
  const VPMVideoDecimator& FrameLimiter() const { return frameLimiter_; }
  std::int64_t LastCaptureTimeMs() const { return lastCaptureTimeMs_; }
  bool IsBackCamera() const { return isBackCamera_.load(); }
  // A clock of the test's in place of the steady clock (null: back).
  static void SetClockForTest(std::int64_t (*nowMs)());

 protected:
  explicit VideoCaptureImpl(std::int32_t id);
  static std::int64_t NowMs();
  // A camera event to the consumer, when one is registered.
  void ReportCaptureEvent(std::int32_t code);

  const std::int32_t id_;
  std::string deviceUniqueId_;
  std::recursive_mutex apiLock_;
  VideoCaptureCapability requestedCapability_;
  std::atomic<bool> isBackCamera_{false};

 private:
  std::recursive_mutex callbackLock_;
  voip::CaptureDataCallback* dataCallback_ = nullptr;
  std::int32_t captureId_ = 0;
  voip::RawVideoFrame captureFrame_;
  VPMVideoDecimator frameLimiter_;
  std::int64_t lastCaptureTimeMs_;
};

// The module over the platform's media capture.
class VideoCaptureMF final : public VideoCaptureImpl {
 public:
  // Null for a null id, a secondary-list device, an id that is refused or a
  // camera that cannot be opened (no UI thread dispatcher, unknown camera).
  static std::unique_ptr<VideoCaptureMF> Create(std::int32_t id, const char* deviceUniqueId,
                                                bool secondaryList = false);
  ~VideoCaptureMF() override;

  std::int32_t Init(const char* deviceUniqueId) override;
  std::int32_t StartCapture(const VideoCaptureCapability& capability) override;
  std::int32_t StopCapture() override;
  bool CaptureStarted() override;

  // Ignored failures (setting the mode, stopping the preview) and run-time
  // failures the camera reported, counted for tests.
  std::uint32_t WarningCount() const { return warnings_.load(); }
  std::uint32_t FailureCount() const { return failures_.load(); }

  // Opens the camera on the UI thread: null when there is no dispatcher, the
  // id is too long, the call comes from the UI thread, the wait runs out or
  // the camera cannot be opened.
  static platform::Ref<platform::media::capture::MediaCapture> OpenCaptureDevice(const std::string& deviceUniqueId);

 private:
  explicit VideoCaptureMF(std::int32_t id) : VideoCaptureImpl(id) {}
  std::int32_t StopLocked();

  platform::Ref<platform::media::capture::MediaCapture> mediaCapture_;
  std::int64_t failedToken_ = 0;
  platform::com::ComPtr<CMediaSinkMF> mediaSink_;
  std::int64_t orientationToken_ = 0;
  std::atomic<std::uint32_t> warnings_{0};
  std::atomic<std::uint32_t> failures_{0};
};

// Makes capture modules of the platform's cameras the engine's capture
// source (the device list of device_info_mf.h).
void InstallCameraCaptureSource();

}  // namespace videocapturemodule
}  // namespace webrtc
