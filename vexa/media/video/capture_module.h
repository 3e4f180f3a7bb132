// How the video engine reaches cameras: a device list and, per opened
// camera, a capture module that delivers I420 frames and integer event codes
// to the engine's data callback. The camera code of the platform installs its
// source; until then the engine sees one synthetic camera
// (synthetic_camera.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vexa/media/capture/capture_capability.h"
#include "vexa/media/video/raw_video_frame.h"

namespace voip {

// Where a capture module delivers.
class CaptureDataCallback {
 public:
  // One upright I420 frame (the receiver may swap its buffer away).
  virtual void OnIncomingCapturedFrame(std::int32_t captureId, RawVideoFrame& frame) = 0;
  // A camera event code (900, the 1000 range, ...: the camera's own).
  virtual void OnCaptureEvent(std::int32_t captureId, std::int32_t code) = 0;
  virtual ~CaptureDataCallback() = default;
};

class CaptureModule {
 public:
  virtual ~CaptureModule() = default;
  // The callback and the id the module reports under.
  virtual std::int32_t RegisterCaptureDataCallback(CaptureDataCallback* callback, std::int32_t captureId) = 0;
  virtual std::int32_t DeRegisterCaptureDataCallback() = 0;
  virtual std::string CurrentDeviceName() const = 0;
  virtual void SetCaptureFrameRate(std::uint32_t rate) = 0;
  virtual std::int32_t CaptureSettings(webrtc::VideoCaptureCapability& capability) = 0;
  // 0 when frames flow, -1 otherwise.
  virtual std::int32_t StartCapture(const webrtc::VideoCaptureCapability& capability) = 0;
  virtual std::int32_t StopCapture() = 0;
  virtual bool CaptureStarted() = 0;
};

class CaptureDeviceInfo {
 public:
  virtual ~CaptureDeviceInfo() = default;
  // The number of cameras, or -1.
  virtual std::int32_t NumberOfDevices() = 0;
  // NUL-terminated name and unique id of camera `index` (a null buffer or
  // zero length skips that output); 0 or -1.
  virtual std::int32_t GetDeviceName(std::uint32_t index, char* name, std::uint32_t nameLength, char* uniqueId,
                                     std::uint32_t uniqueIdLength) = 0;
};

struct CaptureSource {
  std::function<std::unique_ptr<CaptureDeviceInfo>()> makeDeviceInfo;
  // A module for the camera with that unique id, or null.
  std::function<std::unique_ptr<CaptureModule>(const std::string& uniqueId)> makeModule;
};

// Installs `source` (empty members: the synthetic camera) and answers the
// previous one.
CaptureSource SetCaptureSource(CaptureSource source);
// The installed source, the synthetic camera's when none was installed.
CaptureSource GetCaptureSource();

}  // namespace voip
