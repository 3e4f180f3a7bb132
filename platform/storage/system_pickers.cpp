#include "platform/storage/system_pickers.h"

#include <utility>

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
  CompleteLater(op, [self](const Ref<AsyncOperation<Ref<StorageFile>>>& o) {
    const auto& answer = PickerAnswer();
    o->Complete(answer ? answer(*self) : Ref<StorageFile>());
  });
  return op;
}

void FileOpenPicker::AnswerForTest(Answer answer) { PickerAnswer() = std::move(answer); }
Ref<FileOpenPicker> FileOpenPicker::LastShown() { return LastPicker(); }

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
