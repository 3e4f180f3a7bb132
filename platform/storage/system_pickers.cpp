#include "platform/storage/system_pickers.h"

#include <mutex>
#include <new>
#include <utility>

#include "platform/threading/task.h"
#include "platform/ui/core_dispatcher.h"

namespace platform::storage::pickers {
namespace {

FileOpenPicker::Answer& PickerAnswer() {
  static FileOpenPicker::Answer answer;
  return answer;
}
Ref<FileOpenPicker>& LastPicker() {
  static Ref<FileOpenPicker> last;
  return last;
}

std::mutex g_backend_mutex;
std::shared_ptr<IFileOpenPickerBackend> g_backend;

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
    if (!std::filesystem::is_regular_file(*path, ec)) return nullptr;
    return StorageFile::GetFileFromFsPath(*path);
  } catch (const std::bad_alloc&) {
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
  Ref<FileOpenPicker> self(this);
  if (!PickerAnswer()) {
    if (std::shared_ptr<IFileOpenPickerBackend> backend = Backend()) {
      // The dialog may stay open a long time: ask on the pool, answer on
      // this thread's dispatcher (or on the pool without one).
      auto ui = platform::ui::CoreDispatcher::GetForCurrentThread();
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

}  // namespace

Ref<AsyncOperation<Ref<storage::StorageFile>>> CameraCaptureUI::CaptureFileAsync(CameraCaptureUIMode mode) {
  mode_ = mode;
  LastCamera() = Ref<CameraCaptureUI>(this);
  auto op = AsyncOperation<Ref<storage::StorageFile>>::Create();
  Ref<CameraCaptureUI> self(this);
  auto run = [self, op] {
    const auto& answer = CameraAnswer();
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
  return op;
}

void CameraCaptureUI::AnswerForTest(Answer answer) { CameraAnswer() = std::move(answer); }
Ref<CameraCaptureUI> CameraCaptureUI::LastShown() { return LastCamera(); }

}  // namespace platform::media::capture
