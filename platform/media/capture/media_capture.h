// Camera capture for the call library: the cameras the desktop offers and a
// media-capture object that opens one, lists its preview modes, sets one and
// runs an NV12 preview into a custom media sink.
//
// Cameras come in two kinds:
// - file-backed cameras, listed in "cameras.json" under the data root: each
//   entry has "id", "name", "panel" ("front" or "back", else unknown),
//   "file" (a YUV4MPEG2 4:2:0 file, relative to the data root) and "modes"
//   (each "width", "height", "rate" and optional "rateDenominator" (1),
//   "subtype"); the file's pictures are played in a loop at the chosen
//   mode's rate, as NV12 with rows padded to a multiple of 64 bytes;
// - Video4Linux nodes, listed by platform/media/devices (their id is the
//   node path), streamed by v4l2_camera.h.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/object.h"
#include "platform/media/devices/device_information.h"
#include "platform/media/mf/pipeline_driver.h"

namespace platform::media::capture {

struct VideoMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rateNumerator = 0;
  std::uint32_t rateDenominator = 1;
  std::string subtype;
};

struct FileCameraEntry {
  std::string id;
  std::string name;
  devices::Panel panel = devices::Panel::Unknown;
  std::string file;  // absolute
  std::vector<VideoMode> modes;
};

// Name of the list under the data root.
inline constexpr const char* kCameraListFile = "cameras.json";

// The file-backed cameras, read afresh on each call (a missing or broken list
// lists none; a broken entry is left out).
std::vector<FileCameraEntry> ListFileCameras();
// Parses a list's text (for the reader's tests and fuzzing); paths relative
// to `root`.
std::vector<FileCameraEntry> ParseCameraList(const std::string& text, const std::string& root);

// An opened camera delivering NV12 pictures.
using com::HRESULT;

class Camera {
 public:
  using FrameHandler = std::function<void(std::vector<std::uint8_t>&& nv12, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t pitch)>;
  using FailureHandler = std::function<void(std::int32_t code, const std::string& message)>;
  virtual ~Camera() = default;
  virtual std::vector<VideoMode> Modes() const = 0;
  virtual devices::Panel Panel() const = 0;
  // Starts delivering `mode` on a thread of the camera; false when it cannot.
  virtual bool Start(const VideoMode& mode, FrameHandler frame, FailureHandler failed) = 0;
  // Stops; no handler runs once it returned.
  virtual void Stop() = 0;
};

// The file cameras' test clock: while it is on, a playing file camera sends
// one picture per tick (every playing camera counts every tick) instead of
// following its mode's rate.
struct FileCameraTestClock {
  static void SetEnabled(bool enabled);
  static void Tick(std::uint32_t count = 1);
};

// The camera with that id, or null.
std::unique_ptr<Camera> OpenCamera(const std::string& id);

// The media-capture object. Initialize runs on the UI thread in the callers;
// the other operations on any thread.
class MediaCapture : public Object {
 public:
  using FailedHandler = std::function<void(std::int32_t code, const std::string& message)>;
  MediaCapture() = default;
  ~MediaCapture() override;
  String GetRuntimeClassName() const override { return u"Windows.Media.Capture.MediaCapture"; }

  // Opens the camera; false when it cannot be opened.
  bool Initialize(const std::string& videoDeviceId);
  const std::string& VideoDeviceId() const { return deviceId_; }
  devices::Panel Panel() const;

  std::vector<VideoMode> GetAvailablePreviewModes() const;
  // S_OK, or E_INVALIDARG for a mode the camera does not list.
  HRESULT SetPreviewMode(const VideoMode& mode);
  // Runs the preview of the set mode (the first mode when none was set) as
  // `width` x `height` NV12 into `sink`: the type is negotiated, a clock
  // started, and one picture sent per request of the sink's stream.
  HRESULT StartPreviewToCustomSink(std::uint32_t width, std::uint32_t height, const std::string& subtype,
                                   mf::IMFMediaSink* sink);
  HRESULT StopPreview();

  std::int64_t AddFailed(FailedHandler handler);
  void RemoveFailed(std::int64_t token);
  // Raises Failed (the camera's own failures, and tests).
  void RaiseFailed(std::int32_t code, const std::string& message);

 private:
  void Pump();

  std::string deviceId_;
  std::unique_ptr<Camera> camera_;
  std::optional<VideoMode> mode_;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::uint8_t> pending_;
  std::uint32_t pendingWidth_ = 0, pendingHeight_ = 0, pendingPitch_ = 0;
  bool hasPending_ = false;
  std::unique_ptr<mf::PipelineDriver> driver_;
  std::thread pump_;

  std::mutex failedLock_;
  std::int64_t nextToken_ = 1;
  std::map<std::int64_t, FailedHandler> failed_;
};

}  // namespace platform::media::capture
