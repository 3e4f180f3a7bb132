/*
 * Picks a camera source and drives a GStreamer pipeline through the function table of a separately
 * loaded module. A caller chooses a source, may ask whether the needed elements exist, and then
 * starts a pipeline; the object owns the module's camera handle until it is destroyed. The module
 * writes failure reasons into a local buffer, which is copied to the caller's string. Built
 * without GStreamer, Start gives null and the other calls report failure.
 */
#include "platform/media/capture/camera_pipeline.h"

#include <cstdlib>
#include <cstring>

#include "platform/media/capture/v4l2_camera.h"

#if VELKIN_HAVE_GSTREAMER
#include "platform/core/module.h"
#include "platform/media/gstreamer/gst_module.h"
#endif

namespace platform::media::capture {
namespace {

#if VELKIN_HAVE_GSTREAMER
const VelkinGstModule* CameraGst() {
  // Looked up once per process and kept, null included, so a module that failed to load is not
  // tried again.
  static const VelkinGstModule* module = platform::modules::Functions<VelkinGstModule>(
      kVelkinGstModuleName, kVelkinGstModuleEntry, kVelkinGstModuleVersion);
  return module;
}
#endif

constexpr int kErrorSize = 512;

// Callers may pass null when they do not want the reason.
void Tell(std::string* error, const std::string& why) {
  if (error) *error = why;
}

}  // namespace

std::optional<CameraSource> ChooseCameraSource(const std::string& preferred_id, const std::string& folder) {
  // Only an exact match counts, and it wins over the preferred camera.
  if (const char* source = std::getenv(kCameraSourceVariable); source && std::strcmp(source, kTestPatternSource) == 0) {
    return CameraSource{true, {}};
  }
  if (!preferred_id.empty()) {
    std::string node = V4l2NodePathOf(preferred_id, folder);
    // A preferred camera that is not found is no failure: the choice falls through to the first
    // capture node.
    if (!node.empty()) return CameraSource{false, std::move(node)};
  }
  const std::vector<V4l2NodeInfo> nodes = ListV4l2CaptureNodes(folder);
  if (nodes.empty()) return std::nullopt;
  return CameraSource{false, nodes.front().path};
}

bool CameraPipeline::Available(const CameraSource& source, bool video, std::string* missing) {
#if VELKIN_HAVE_GSTREAMER
  const VelkinGstModule* gst = CameraGst();
  if (!gst || !gst->available()) {
    Tell(missing, "GStreamer (the module libvelkin_gstreamer.so)");
    return false;
  }
  static const char* const kPhoto[] = {"appsink", "appsrc", "videoconvert", "videoscale", "videocrop", "jpegenc",
                                       "decodebin", "filesink"};
  // Gathers every missing name instead of stopping at the first, parted by spaces: without
  // videocrop and jpegenc it ends as "videocrop jpegenc". It stays empty when nothing is missing,
  // and that is the result.
  std::string absent;
  if (!gst->has_elements(source.test_pattern ? "videotestsrc" : "v4l2src")) {
    absent = source.test_pattern ? "videotestsrc" : "v4l2src";
  }
  for (const char* element : kPhoto) {
    if (!gst->has_elements(element)) absent += std::string(absent.empty() ? "" : " ") + element;
  }
  if (video) {
    // Either encoder will do, so the two are reported as one alternative, and only when the module
    // names none.
    if (*gst->h264_encoder() == '\0') absent += std::string(absent.empty() ? "" : " ") + "openh264enc|x264enc";
    for (const char* element : {"h264parse", "mp4mux"}) {
      if (!gst->has_elements(element)) absent += std::string(absent.empty() ? "" : " ") + element;
    }
  }
  Tell(missing, absent);
  return absent.empty();
#else
  (void)source;
  (void)video;
  Tell(missing, "GStreamer (not found when this program was built)");
  return false;
#endif
}

std::unique_ptr<CameraPipeline> CameraPipeline::Start(const CameraSource& source, std::string* error) {
#if VELKIN_HAVE_GSTREAMER
  const VelkinGstModule* gst = CameraGst();
  if (!gst) {
    Tell(error, "the module libvelkin_gstreamer.so could not be loaded");
    return nullptr;
  }
  // Starts as an empty string, so it can be copied even if the module writes no reason.
  char why[kErrorSize] = "";
  // A null device asks the module for the test pattern.
  VelkinGstCamera* camera =
      gst->camera_start(source.test_pattern ? nullptr : source.device.c_str(), why, static_cast<int>(sizeof why));
  if (!camera) {
    Tell(error, why);
    return nullptr;
  }
  return std::unique_ptr<CameraPipeline>(new CameraPipeline(camera));
#else
  (void)source;
  Tell(error, "GStreamer was not found when this program was built");
  return nullptr;
#endif
}

#if VELKIN_HAVE_GSTREAMER

// The table cannot be null here: only Start creates objects, after checking it. Copying is
// deleted, so the handle is freed once.
CameraPipeline::~CameraPipeline() { CameraGst()->camera_free(camera_); }

CameraPipeline::Status CameraPipeline::Poll(std::string* error) {
  char why[kErrorSize] = "";
  const int status = CameraGst()->camera_status(camera_, why, static_cast<int>(sizeof why));
  if (status < 0) Tell(error, why);
  // Negative means failed, 0 not yet a picture, above 0 running; error is written only in the
  // first case.
  return status < 0 ? Status::Failed : status == 0 ? Status::Starting : Status::Running;
}

bool CameraPipeline::TakeNewPicture(CameraPicture& picture) {
  // Captures nothing, so it converts to the plain function pointer the module takes; the
  // destination travels as context.
  auto copy = [](void* context, const unsigned char* bgra, int width, int height, int stride) {
    auto& into = *static_cast<CameraPicture*>(context);
    into.width = width;
    into.height = height;
    into.bgra.resize(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
    // Copied row by row because the source stride may exceed the packed row. At width 640 and
    // stride 2624, row 2 is read from byte 5248 and written at byte 5120.
    for (int row = 0; row < height; ++row) {
      std::memcpy(into.bgra.data() + static_cast<std::size_t>(row) * width * 4,
                  bgra + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride),
                  static_cast<std::size_t>(width) * 4);
    }
  };
  // serial_ remembers the last picture taken here, which lets the module answer 0 when there is no
  // newer one.
  return CameraGst()->camera_frame(camera_, &serial_, copy, &picture) != 0;
}

bool CameraPipeline::TakePhoto(const std::filesystem::path& file, double ratio_width, double ratio_height,
                               std::string* error) {
  char why[kErrorSize] = "";
  const bool ok =
      CameraGst()->camera_photo(camera_, file.c_str(), ratio_width, ratio_height, why, static_cast<int>(sizeof why)) != 0;
  if (!ok) Tell(error, why);
  return ok;
}

bool CameraPipeline::StartRecording(const std::filesystem::path& file, std::string* error) {
  char why[kErrorSize] = "";
  recording_ = CameraGst()->camera_record_start(camera_, file.c_str(), why, static_cast<int>(sizeof why)) != 0;
  if (!recording_) Tell(error, why);
  return recording_;
}

bool CameraPipeline::StopRecording(std::string* error) {
  char why[kErrorSize] = "";
  // Cleared before the result is known, so Recording() is false even when finishing the file
  // fails.
  recording_ = false;
  const bool ok = CameraGst()->camera_record_stop(camera_, why, static_cast<int>(sizeof why)) != 0;
  if (!ok) Tell(error, why);
  return ok;
}

#else

// Start never makes an object in this build and the constructor is private, so these definitions
// only complete the class.
CameraPipeline::~CameraPipeline() = default;
CameraPipeline::Status CameraPipeline::Poll(std::string*) { return Status::Failed; }
bool CameraPipeline::TakeNewPicture(CameraPicture&) { return false; }
bool CameraPipeline::TakePhoto(const std::filesystem::path&, double, double, std::string*) { return false; }
bool CameraPipeline::StartRecording(const std::filesystem::path&, std::string*) { return false; }
bool CameraPipeline::StopRecording(std::string*) { return false; }

#endif

}  // namespace platform::media::capture
