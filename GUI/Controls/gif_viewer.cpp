#include "GUI/Controls/gif_viewer.h"

#include <algorithm>
#include <exception>

#include "platform/storage/storage_file.h"
#include "platform/threading/execution_context.h"
#include "platform/threading/thread_pool.h"

namespace GUI {
namespace {

platform::Ref<platform::xaml::DispatcherTimer>& TimerSlot() {
  static platform::Ref<platform::xaml::DispatcherTimer> timer;
  return timer;
}

}  // namespace

const XamlViewDescriptor<GifViewer>& GifViewer::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<GifViewer> d;
    d.uri = u"ms-appx:///Controls/gif/GifViewer.xaml";
    d.Bind(u"mpImage", &GifViewer::mpImage);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kGifViewerViewRegistered = (&GifViewer::Descriptor() != nullptr);

GifViewer::GifViewer() {
  InitializeComponent();
  // The process-wide parts, the table first, each made once.
  BuildAlphaOverTable();
  auto& timer = TimerSlot();
  if (!timer) {
    timer = platform::make<platform::xaml::DispatcherTimer>();
    timer->Interval(platform::xaml::TimeSpan{kTickInterval});
    timer->Start();
  }
  current_frame_ = 0;
}

GifViewer::~GifViewer() {
  if (pending_) pending_->Dropped.store(true);
  LeaveTimer();
}

const platform::Ref<platform::xaml::DispatcherTimer>& GifViewer::SharedTimer() { return TimerSlot(); }

void GifViewer::ResetSharedStateForTest() {
  auto& timer = TimerSlot();
  if (timer) timer->Stop();
  timer = nullptr;
  ResetAlphaOverTableForTest();
}

void GifViewer::Path(const platform::String& value) {
  // Ordinal comparison; null and "" are the same string here.
  if (value.View() == path_.View()) return;
  path_ = value;
  StartDecoding();
}

void GifViewer::StartDecoding() {
  frames_ = platform::make<FrameVector>();
  if (pending_) pending_->Dropped.store(true);
  auto holder = std::make_shared<GifFrames>();
  pending_ = holder;
  const std::uint64_t generation = ++generation_;
  platform::WeakRef<GifViewer> weak(this);
  // The completion comes back to this (the UI) thread.
  auto ui = platform::threading::ExecutionContext::CaptureCurrent();
  auto action = platform::threading::ThreadPool::RunAsync(
      [path = path_, holder] { DecodeFrames(path, holder); });
  action->Completed([weak, ui, generation, holder](const platform::Ref<platform::AsyncAction>&,
                                                   platform::AsyncStatus status) {
    auto publish = [weak, generation, holder, status] {
      if (auto viewer = weak.Resolve()) viewer->PublishFrames(status, generation, holder);
    };
    if (ui) {
      (void)ui->Post(publish);  // a UI loop that has shut down takes nothing: the run is dropped
    } else {
      publish();  // started where no UI loop runs: published where the run ended
    }
  });
}

void GifViewer::DecodeFrames(const platform::String& path, const std::shared_ptr<GifFrames>& holder) {
  // The run never holds the viewer: it writes only its own holder, so the
  // viewer (a UI object) is never released on this thread. A run whose
  // result is no longer wanted stops.
  if (holder->Dropped.load()) return;
  try {
    auto file = platform::storage::StorageFile::GetFileFromApplicationUri(path);
    if (!file) return;
    auto stream = file->Open(platform::storage::FileAccessMode::Read);
    if (!stream) return;
    auto decoder = platform::create_task(platform::imaging::BitmapDecoder::CreateAsync(
                                             platform::imaging::BitmapDecoder::GifDecoderId(), stream))
                       .get();
    if (!decoder) return;
    DecodeGifFrames(decoder, *holder);
  } catch (const platform::Exception&) {
  } catch (const std::exception&) {  // allocation failures and cancelled waits end the run the same way
  }
}

void GifViewer::PublishFrames(platform::AsyncStatus status, std::uint64_t generation,
                              const std::shared_ptr<GifFrames>& holder) {
  if (status != platform::AsyncStatus::Completed) return;
  if (generation != generation_) return;  // a newer run owns the viewer now
  namespace imaging = platform::xaml::media::imaging;
  try {
    for (const auto& f : holder->Frames) {
      auto bitmap = platform::make<imaging::WriteableBitmap>(static_cast<std::int32_t>(f->CanvasWidth),
                                                             static_cast<std::int32_t>(f->CanvasHeight));
      auto& buffer = bitmap->PixelBuffer();
      if (buffer.size() != f->Pixels.size()) break;
      std::copy(f->Pixels.begin(), f->Pixels.end(), buffer.begin());
      frames_->Append(platform::make<FrameImage>(150, bitmap));
    }
  } catch (const platform::Exception&) {
    // A canvas no bitmap can have: the frames before it are kept.
  }
  StartPlayback();
  if (pending_ == holder) pending_.reset();
}

void GifViewer::StartPlayback() {
  if (!frames_) return;
  current_frame_ = 0;
  LeaveTimer();
  const auto& timer = TimerSlot();
  if (!timer) return;
  tick_token_ = timer->Tick.add_weak<GifViewer>(
      platform::Ref<GifViewer>(this),
      [](const platform::Ref<GifViewer>& viewer, platform::Ref<platform::Object>, platform::Ref<platform::Object>) {
        viewer->OnTimerTick();
      });
  tick_timer_ = timer;
}

void GifViewer::LeaveTimer() {
  if (tick_timer_) tick_timer_->Tick.remove(tick_token_);
  tick_timer_ = nullptr;
  tick_token_ = {};
}

void GifViewer::OnTimerTick() {
  if (!frames_) return;
  const std::uint32_t n = frames_->Size();
  if (n == 0) return;
  if (current_frame_ > n - 1) current_frame_ = 0;
  if (mpImage) mpImage->Source(frames_->GetAt(current_frame_)->Image());
  ++current_frame_;
}

}  // namespace GUI
