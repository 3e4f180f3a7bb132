// The system dialogs that give the application one file: the file-open
// picker and the camera dialog (a photo cropped to a ratio, or an MP4
// video). Each answers on a later turn of the calling thread's dispatcher
// (at once without one) with a file, or with none when the user cancelled.
//
// The file-open picker asks the process-wide backend set with SetBackend
// (the desktop's file chooser where the program installs one) on the thread
// pool; a backend that fails or names no existing regular file answers none.
// The camera asks its own process-wide backend (the program's camera
// window) on the calling thread; the backend writes the photo or video into
// a fresh file of the application's temporary folder ("Photo.jpg",
// "Video.mp4", "Photo (2).jpg", ...), and a backend that finds no camera
// (or fails, or throws) makes the capture fail with kNoCameraError; a file
// made for a capture that did not complete is removed. The test hook set
// with AnswerForTest, when set, answers instead of any backend; without
// hook or backend the picker answers none and the camera fails with
// kNoCameraError (there is no camera to show). Each dialog records the
// settings it was opened with (LastShown) so callers can be checked.
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/object.h"
#include "platform/storage/storage_file.h"
#include "platform/threading/async_operation.h"

namespace platform::storage::pickers {

enum class PickerViewMode : std::int32_t { List = 0, Thumbnail = 1 };
enum class PickerLocationId : std::int32_t {
  DocumentsLibrary = 0, ComputerFolder = 1, Desktop = 2, Downloads = 3, HomeGroup = 4,
  MusicLibrary = 5, PicturesLibrary = 6, VideosLibrary = 7, Objects3D = 8, Unspecified = 9 };

class IFileOpenPickerBackend {
 public:
  virtual ~IFileOpenPickerBackend() = default;
  // The chosen file's absolute path, or nothing when the user cancelled.
  // May throw: the pick then counts as cancelled.
  virtual std::optional<std::filesystem::path> PickOpenFile(const std::vector<String>& file_type_filter) = 0;
};

class FileOpenPicker : public Object {
 public:
  String GetRuntimeClassName() const override { return u"Windows.Storage.Pickers.FileOpenPicker"; }
  PickerViewMode ViewMode() const { return view_mode_; }
  void ViewMode(PickerViewMode mode) { view_mode_ = mode; }
  PickerLocationId SuggestedStartLocation() const { return start_; }
  void SuggestedStartLocation(PickerLocationId id) { start_ = id; }
  std::vector<String>& FileTypeFilter() { return filter_; }
  const std::vector<String>& FileTypeFilter() const { return filter_; }

  Ref<AsyncOperation<Ref<StorageFile>>> PickSingleFileAsync();

  // Test control: what the user picks (null: cancel) and the picker last
  // shown.
  using Answer = std::function<Ref<StorageFile>(const FileOpenPicker&)>;
  static void AnswerForTest(Answer answer);
  static Ref<FileOpenPicker> LastShown();
  // Replaces the backend for the whole process (null: no backend).
  static void SetBackend(std::shared_ptr<IFileOpenPickerBackend> backend);

 private:
  PickerViewMode view_mode_ = PickerViewMode::List;
  PickerLocationId start_ = PickerLocationId::Unspecified;
  std::vector<String> filter_;
};

}  // namespace platform::storage::pickers

namespace platform::media::capture {

enum class CameraCaptureUIMode : std::int32_t { PhotoOrVideo = 0, Photo = 1, Video = 2 };
enum class CameraCaptureUIVideoFormat : std::int32_t { Mp4 = 0, Wmv = 1 };

// E_FAIL-class error of a camera dialog with no camera behind it.
inline constexpr HRESULT kNoCameraError = static_cast<HRESULT>(0xC00D36D5u);

// What the camera dialog is asked for.
struct CameraCaptureRequest {
  CameraCaptureUIMode mode = CameraCaptureUIMode::PhotoOrVideo;
  // The photo's crop ratio (either not above 0: the whole picture).
  double ratio_width = 0;
  double ratio_height = 0;
  // A fresh empty file in the application's temporary folder for a photo
  // (false) or a video (true), to write the capture into; throws when none
  // can be made.
  std::function<std::filesystem::path(bool video)> new_file;
};

struct CameraCaptureResult {
  enum class Outcome { Captured, Cancelled, NoCamera };
  Outcome outcome = Outcome::Cancelled;
  std::filesystem::path file;  // Captured: the file written
};

class ICameraCaptureBackend {
 public:
  virtual ~ICameraCaptureBackend() = default;
  // Shows the dialog for `request`; `done` runs once, on this thread (it
  // may run before Capture returns).
  virtual void Capture(const CameraCaptureRequest& request, std::function<void(const CameraCaptureResult&)> done) = 0;
};

class CameraCaptureUI : public Object {
 public:
  String GetRuntimeClassName() const override { return u"Windows.Media.Capture.CameraCaptureUI"; }
  // The photo settings' cropped aspect ratio (0 x 0: none).
  struct Size { double Width = 0, Height = 0; };
  Size CroppedAspectRatio() const { return ratio_; }
  void CroppedAspectRatio(Size ratio) { ratio_ = ratio; }
  CameraCaptureUIVideoFormat VideoFormat() const { return video_format_; }
  void VideoFormat(CameraCaptureUIVideoFormat format) { video_format_ = format; }

  Ref<AsyncOperation<Ref<storage::StorageFile>>> CaptureFileAsync(CameraCaptureUIMode mode);
  CameraCaptureUIMode Mode() const { return mode_; }

  // Test control: what the user captures (null: cancel); it wins over the
  // backend while set.
  using Answer = std::function<Ref<storage::StorageFile>(const CameraCaptureUI&)>;
  static void AnswerForTest(Answer answer);
  static Ref<CameraCaptureUI> LastShown();
  // Replaces the camera dialog for the whole process (null: none).
  static void SetBackend(std::shared_ptr<ICameraCaptureBackend> backend);

 private:
  Size ratio_;
  CameraCaptureUIVideoFormat video_format_ = CameraCaptureUIVideoFormat::Mp4;
  CameraCaptureUIMode mode_ = CameraCaptureUIMode::PhotoOrVideo;
};

}  // namespace platform::media::capture
