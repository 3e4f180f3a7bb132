/*
 * Runs the two dialogs that hand the application a file, each as an asynchronous operation that a
 * test hook, a replaceable backend or a fallback completes. The picker asks its backend in a pool
 * task and brings the answer back to the caller's dispatcher. The camera calls its backend on the
 * calling thread and passes it two callbacks, one that makes capture files and one that takes the
 * result. Hooks, backends and the last dialog shown are process-wide state, and a hook that is set
 * when a dialog opens keeps the backend out of it.
 */
#include "platform/storage/system_pickers.h"

#include <mutex>
#include <new>
#include <utility>

#include "platform/storage/data_root.h"
#include "platform/storage/storage_folder.h"
#include "platform/threading/task.h"
#include "platform/ui/core_dispatcher.h"

namespace platform::storage::pickers {
namespace {

FileOpenPicker::Answer& PickerAnswer() {
  static FileOpenPicker::Answer answer;
  return answer;
}
// Holds a reference, so the picker shown last stays alive until another replaces it.
Ref<FileOpenPicker>& LastPicker() {
  static Ref<FileOpenPicker> last;
  return last;
}

std::mutex g_backend_mutex;
std::shared_ptr<IFileOpenPickerBackend> g_backend;

// Hands out a copy taken under the lock, so a pick in progress keeps its backend alive even when
// SetBackend installs another meanwhile.
std::shared_ptr<IFileOpenPickerBackend> Backend() {
  std::lock_guard<std::mutex> lock(g_backend_mutex);
  return g_backend;
}

// The file the backend chose, or null (a cancel, or a failure counted as one).
Ref<StorageFile> AskBackend(IFileOpenPickerBackend& backend, const std::vector<String>& filter) {
  try {
    const std::optional<std::filesystem::path> path = backend.PickOpenFile(filter);
    if (!path || !path->is_absolute()) return nullptr;
    std::error_code ec;
    // With the error code, a path that is missing or cannot be examined gives false instead of
    // throwing, and so ends as a cancel.
    if (!std::filesystem::is_regular_file(*path, ec)) return nullptr;
    return StorageFile::GetFileFromFsPath(*path);
  } catch (const std::bad_alloc&) {
    // Running out of memory is passed on, not disguised as a cancel.
    throw;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// Completes `op` with what `produce` gives on a later turn of the thread's
// dispatcher, or at once without one.
template <class Produce>
static void CompleteLater(const Ref<AsyncOperation<Ref<StorageFile>>>& op, Produce produce) {
  // The closure owns a reference to the operation, which therefore lives until the turn that
  // completes it.
  auto run = [op, produce = std::move(produce)]() mutable { produce(op); };
  if (auto ui = platform::ui::CoreDispatcher::GetForCurrentThread()) {
    ui->RunAsync(platform::ui::CoreDispatcherPriority::Normal, std::move(run));
  } else {
    run();
  }
}

Ref<AsyncOperation<Ref<StorageFile>>> FileOpenPicker::PickSingleFileAsync() {
  LastPicker() = Ref<FileOpenPicker>(this);
  auto op = AsyncOperation<Ref<StorageFile>>::Create();
  // Keeps the picker alive until the queued answer has read its settings.
  Ref<FileOpenPicker> self(this);
  if (!PickerAnswer()) {
    if (std::shared_ptr<IFileOpenPickerBackend> backend = Backend()) {
      // The dialog may stay open a long time: ask on the pool, answer on
      // this thread's dispatcher (or on the pool without one).
      auto ui = platform::ui::CoreDispatcher::GetForCurrentThread();
      // The filter is copied, so changes the caller makes to the picker after this call do not
      // reach the pool thread. Capturing the backend's shared pointer keeps the reference passed
      // to AskBackend valid.
      create_task([op, ui, backend, filter = filter_] {
        Ref<StorageFile> file = AskBackend(*backend, filter);
        if (ui) {
          ui->RunAsync(platform::ui::CoreDispatcherPriority::Normal, [op, file] { op->Complete(file); });
        } else {
          op->Complete(file);
        }
      });
      return op;
    }
  }
  CompleteLater(op, [self](const Ref<AsyncOperation<Ref<StorageFile>>>& o) {
    // The hook is looked up again when this runs: if it was cleared in between, the pick answers
    // none.
    const auto& answer = PickerAnswer();
    o->Complete(answer ? answer(*self) : Ref<StorageFile>());
  });
  return op;
}

void FileOpenPicker::AnswerForTest(Answer answer) { PickerAnswer() = std::move(answer); }
Ref<FileOpenPicker> FileOpenPicker::LastShown() { return LastPicker(); }
void FileOpenPicker::SetBackend(std::shared_ptr<IFileOpenPickerBackend> backend) {
  std::lock_guard<std::mutex> lock(g_backend_mutex);
  g_backend = std::move(backend);
}

}  // namespace platform::storage::pickers

namespace platform::media::capture {
namespace {

CameraCaptureUI::Answer& CameraAnswer() {
  static CameraCaptureUI::Answer answer;
  return answer;
}
Ref<CameraCaptureUI>& LastCamera() {
  static Ref<CameraCaptureUI> last;
  return last;
}
// Has no lock, unlike the picker's backend: it is read on the thread that opens the dialog, never
// from the pool task.
std::shared_ptr<ICameraCaptureBackend>& CameraBackend() {
  static std::shared_ptr<ICameraCaptureBackend> backend;
  return backend;
}

// A fresh empty file for a capture in the application's temporary folder.
std::filesystem::path NewCaptureFile(bool video) {
  // The file is created at once, which reserves its name, and a unique name leaves earlier
  // captures untouched.
  auto folder = make<storage::StorageFolder>(storage::TemporaryFolderPath());
  return folder->CreateFile(video ? u"Video.mp4" : u"Photo.jpg", storage::CreationCollisionOption::GenerateUniqueName)
      ->FsPath();
}

// The capture's outcome as the operation's: the file, none, or the
// no-camera error. A file the capture made but did not complete goes.
void CompleteCapture(const Ref<AsyncOperation<Ref<storage::StorageFile>>>& op, const CameraCaptureResult& result,
                     const std::vector<std::filesystem::path>& made) {
  Ref<storage::StorageFile> file;
  if (result.outcome == CameraCaptureResult::Outcome::Captured) {
    try {
      file = storage::StorageFile::GetFileFromFsPath(result.file);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // A reported capture whose file cannot be opened as an item ends as kNoCameraError below,
      // not as a cancel.
      file = nullptr;
    }
  }
  for (const auto& path : made) {
    // If the backend made "Photo.jpg" and "Photo (2).jpg" and reports the second, the first is
    // deleted. Paths are compared as written, so the backend must report the path exactly as
    // new_file returned it.
    if (file && path == result.file) continue;
    std::error_code ec;
    // A failed removal is ignored, so it cannot keep the operation from completing.
    std::filesystem::remove(path, ec);
  }
  if (result.outcome == CameraCaptureResult::Outcome::Cancelled) {
    op->Complete(nullptr);
  } else if (file) {
    op->Complete(file);
  } else {
    op->Fail(kNoCameraError);
  }
}

// Asks the backend; the answer completes `op` on a later turn of `ui` (at
// once without one), exactly once.
void AskCameraBackend(ICameraCaptureBackend& backend, CameraCaptureRequest request,
                      const Ref<AsyncOperation<Ref<storage::StorageFile>>>& op,
                      const Ref<platform::ui::CoreDispatcher>& ui) {
  // Shared by both callbacks, which a backend may keep after Capture has returned; locals of this
  // function would be gone by then.
  struct State {
    bool answered = false;
    std::vector<std::filesystem::path> made;
  };
  auto state = std::make_shared<State>();
  request.new_file = [state](bool video) {
    std::filesystem::path path = NewCaptureFile(video);
    state->made.push_back(path);
    return path;
  };
  auto done = [state, op, ui](const CameraCaptureResult& result) {
    // The first answer wins. A backend that answers and then throws reaches this a second time
    // through the handler below, and completing the operation twice is avoided. The flag is a
    // plain bool, so answers must come on one thread.
    if (state->answered) return;
    state->answered = true;
    // The list of made files is read when this runs, so a file made after the answer but before
    // that turn is cleaned up too.
    auto complete = [state, op, result] { CompleteCapture(op, result, state->made); };
    if (ui) {
      ui->RunAsync(platform::ui::CoreDispatcherPriority::Normal, std::move(complete));
    } else {
      complete();
    }
  };
  try {
    backend.Capture(request, done);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    done(CameraCaptureResult{CameraCaptureResult::Outcome::NoCamera, {}});
  }
}

}  // namespace

Ref<AsyncOperation<Ref<storage::StorageFile>>> CameraCaptureUI::CaptureFileAsync(CameraCaptureUIMode mode) {
  // Stored before the hook can run, so a test answer can read the mode through Mode().
  mode_ = mode;
  LastCamera() = Ref<CameraCaptureUI>(this);
  auto op = AsyncOperation<Ref<storage::StorageFile>>::Create();
  Ref<CameraCaptureUI> self(this);
  if (!CameraAnswer()) {
    if (std::shared_ptr<ICameraCaptureBackend> backend = CameraBackend()) {
      CameraCaptureRequest request;
      request.mode = mode;
      request.ratio_width = ratio_.Width;
      request.ratio_height = ratio_.Height;
      AskCameraBackend(*backend, std::move(request), op, platform::ui::CoreDispatcher::GetForCurrentThread());
      return op;
    }
  }
  auto run = [self, op] {
    const auto& answer = CameraAnswer();
    // No hook means no camera and fails the operation, while a hook that returns null completes it
    // with no file, which is a cancel.
    if (!answer) {
      op->Fail(kNoCameraError);
      return;
    }
    op->Complete(answer(*self));
  };
  if (auto ui = platform::ui::CoreDispatcher::GetForCurrentThread()) {
    ui->RunAsync(platform::ui::CoreDispatcherPriority::Normal, std::move(run));
  } else {
    run();
  }
  // Without a dispatcher the operation has already finished here.
  return op;
}

void CameraCaptureUI::AnswerForTest(Answer answer) { CameraAnswer() = std::move(answer); }
Ref<CameraCaptureUI> CameraCaptureUI::LastShown() { return LastCamera(); }
void CameraCaptureUI::SetBackend(std::shared_ptr<ICameraCaptureBackend> backend) {
  CameraBackend() = std::move(backend);
}

}  // namespace platform::media::capture
