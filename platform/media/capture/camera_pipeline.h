// The camera behind the camera dialog: a live GStreamer pipeline (the
// module libvelkin_gstreamer.so, loaded with the first camera) whose newest
// picture is shown as a preview, written as a JPEG photo cropped to a ratio,
// or recorded with the pictures after it into an MP4 file (H.264, no sound).
//
// Which camera: the Video4Linux capture node of the preferred camera id (as
// the settings keep it, V4l2CameraIds), else the first capture node. With
// VELKIN_CAMERA_SOURCE=videotestsrc in the environment GStreamer's moving
// test pattern (640 x 480) stands in for every camera; the suites and CI set
// it, the program never does, and any other value is ignored.
//
// Threading: a pipeline is used by one thread at a time (the dialog's UI
// thread); its pictures arrive on GStreamer's streaming thread. TakePhoto
// and StopRecording wait for their file to be written, at most 10 and 20
// seconds. Failures: none thrown; each answers false (or null) with the
// reason in `error`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct VelkinGstCamera;

namespace platform::media::capture {

// The environment variable that replaces every camera by the test pattern.
inline constexpr const char* kCameraSourceVariable = "VELKIN_CAMERA_SOURCE";
inline constexpr const char* kTestPatternSource = "videotestsrc";

struct CameraSource {
  bool test_pattern = false;
  std::string device;  // the Video4Linux node, when not the test pattern
};

// The camera to open: the test pattern when the environment asks for it,
// else the capture node of `preferred_id` under `folder`, else the first
// capture node there; none without one.
std::optional<CameraSource> ChooseCameraSource(const std::string& preferred_id, const std::string& folder = "/dev");

// One picture: BGRA (opaque), rows width * 4 bytes apart.
struct CameraPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;
};

class CameraPipeline {
 public:
  enum class Status { Starting, Running, Failed };

  // Whether GStreamer (through the module) has every element a photo from
  // `source` needs, and with `video` a recording too; `missing` names what
  // is not there.
  static bool Available(const CameraSource& source, bool video, std::string* missing = nullptr);

  // Starts the camera; null when GStreamer or the module is missing or the
  // pipeline does not start (no such node, not a camera, busy).
  static std::unique_ptr<CameraPipeline> Start(const CameraSource& source, std::string* error);
  ~CameraPipeline();
  CameraPipeline(const CameraPipeline&) = delete;
  CameraPipeline& operator=(const CameraPipeline&) = delete;

  // Starting until the first picture, Failed once the pipeline reported an
  // error or stopped (with the reason in `error`).
  Status Poll(std::string* error = nullptr);
  // The newest picture when it is newer than the last one taken here.
  bool TakeNewPicture(CameraPicture& picture);
  // The newest picture, cropped about its centre to ratio_width :
  // ratio_height (either not above 0: whole), as a JPEG file at `file`.
  bool TakePhoto(const std::filesystem::path& file, double ratio_width, double ratio_height, std::string* error);
  // Records the pictures from now on into the MP4 file `file`.
  bool StartRecording(const std::filesystem::path& file, std::string* error);
  // Finishes the recording's file; false when it could not be completed.
  bool StopRecording(std::string* error);
  bool Recording() const { return recording_; }

 private:
  explicit CameraPipeline(VelkinGstCamera* camera) : camera_(camera) {}
  VelkinGstCamera* camera_;
  unsigned long long serial_ = 0;
  bool recording_ = false;
};

}  // namespace platform::media::capture
