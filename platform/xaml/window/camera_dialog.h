// The camera dialog on screen: a small GTK 4 window of our own showing the
// camera's live picture (platform/media/capture/camera_pipeline.h), with a
// shutter button for a photo, a record button that turns into a stop button
// for a video (both in the photo-or-video mode), and a cancel button. A
// photo's preview shows the part the crop ratio keeps.
//
// The window appears with the camera's first picture. Without a camera (no
// capture node, or a pipeline that does not start) the capture fails at once
// with no window; a camera that shows no picture within the start limit, or
// fails while shown, fails it too (the reason goes to standard error), as
// does a photo or recording that cannot be written. The shutter completes
// the capture with the photo; stop completes it with the video; cancel and
// the window's close button complete it with none (a recording under way is
// dropped). A capture asked for while the window is open answers none at
// once and raises the open window.
//
// Threading: the UI thread only (the thread whose GLib loop GTK runs).
// Failures: none thrown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/storage/system_pickers.h"

namespace platform::xaml::window {

struct CameraDialogOptions {
  // The id of the camera the settings chose (empty or unknown: the first).
  std::function<std::string()> preferred_camera;
  // Where the Video4Linux nodes are.
  std::string device_folder = "/dev";
  // How long the camera may take to show its first picture.
  int start_limit_ms = 5000;
};

class CameraDialog final : public platform::media::capture::ICameraCaptureBackend {
 public:
  explicit CameraDialog(CameraDialogOptions options = {});
  // An open dialog is closed as cancelled.
  ~CameraDialog() override;
  CameraDialog(const CameraDialog&) = delete;
  CameraDialog& operator=(const CameraDialog&) = delete;

  void Capture(const platform::media::capture::CameraCaptureRequest& request,
               std::function<void(const platform::media::capture::CameraCaptureResult&)> done) override;

  // --- For tests ---
  enum class Control { Shutter, Record, Cancel };
  // Whether the window is on the screen.
  bool IsShowing() const;
  // The window's X11 id (0 when not shown or on another backend).
  unsigned long NativeX11Window() const;
  // The centre of a control in the X11 window's coordinates; none when the
  // window or the control is not shown.
  std::optional<std::pair<double, double>> ControlCentre(Control control) const;
  // Pictures shown in the preview so far.
  std::uint64_t PicturesShown() const;
  bool Recording() const;
  // The window manager's close request.
  void RequestClose();

  struct Session;

 private:
  CameraDialogOptions options_;
  std::unique_ptr<Session> session_;
};

// Makes a CameraDialog the camera's backend for the whole process
// (CameraCaptureUI::SetBackend).
void InstallCameraDialog(CameraDialogOptions options = {});

}  // namespace platform::xaml::window
