/*
 * Builds a remote video render and a child render for the local preview on the UI thread, and lets
 * other threads request changes to them. Create only queues the work; CreateRenders later stores
 * the renders, wakes waiting getters and calls onReady. Show, crop and resize requests go through
 * Post, which runs each change on the UI dispatcher with the renders stored at that moment. Both
 * streams start disabled, and OnStreamSizeChanged enables one when a real size is reported. The
 * lock guards the stored state and is not held during calls into the renders.
 */
#include "core/p2p/video_render.h"

#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/p2p/call_system_objects.h"
#include "core/p2p/voip_factory.h"
#include "platform/imaging/png_decoder.h"
#include "platform/resources/package_root.h"

namespace p2p {

namespace {

using platform::ui::CoreDispatcherPriority;

// A renderer owned by a shared pointer: released through the library.
VideoRenderPtr Own(voip::IVoIP_VideoRender* render) {
  // A shared pointer built from null with a custom deleter would still run that deleter, so null
  // is turned into an empty pointer here.
  if (render == nullptr) return {};
  return VideoRenderPtr(render, [](voip::IVoIP_VideoRender* r) { r->Release(true); });
}

// An empty result means no picture, whether the address is empty, the file cannot be read or the
// PNG does not decode. Only running out of memory is passed on to the caller.
std::shared_ptr<platform::imaging::DecodedImage> LoadPicture(const platform::String& uri) {
  if (uri.IsEmpty()) return {};
  try {
    const std::string bytes = platform::resources::ReadPackageFile(uri.View());
    auto image = platform::imaging::DecodePng(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!image) return {};
    return std::make_shared<platform::imaging::DecodedImage>(std::move(*image));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // A missing or unreadable picture only leaves the renders without one.
    return {};
  }
}

}  // namespace

std::shared_ptr<CVideoRenderImpl> CVideoRenderImpl::Create(const Panel& panel, const platform::String& pictureUri,
                                                           std::function<void()> onReady) {
  return Create(panel, pictureUri, std::move(onReady), Options{});
}

std::shared_ptr<CVideoRenderImpl> CVideoRenderImpl::Create(const Panel& panel, const platform::String& pictureUri,
                                                           std::function<void()> onReady, Options options) {
  if (!panel) throw std::runtime_error("Windows::UI::Xaml::Controls::SwapChainBackgroundPanel^ == nullptr");
  // The dispatcher comes from the options, else from the current thread, else from the
  // process-wide record. A caller off the UI thread therefore needs one of the other two to be set
  // beforehand, or creation throws.
  if (!options.dispatcher) options.dispatcher = platform::ui::CoreDispatcher::GetForCurrentThread();
  if (!options.dispatcher) options.dispatcher = CallSystemObjects::GetDispatcher();
  if (!options.dispatcher) throw std::runtime_error("no UI dispatcher for the video renders");

  auto wrapper = std::make_shared<CVideoRenderImpl>(Private{}, panel, std::move(onReady), options);
  // The queued task holds the wrapper weakly: if the caller drops it before the UI thread gets to
  // the task, no renders are created.
  std::weak_ptr<CVideoRenderImpl> weak = wrapper;
  wrapper->options_.dispatcher->RunAsync(CoreDispatcherPriority::Normal, [weak, pictureUri] {
    if (auto self = weak.lock()) self->CreateRenders(pictureUri);
  });
  return wrapper;
}

CVideoRenderImpl::CVideoRenderImpl(Private, Panel panel, std::function<void()> onReady, Options options)
    : panel_(std::move(panel)), onReady_(std::move(onReady)), options_(std::move(options)) {}

CVideoRenderImpl::~CVideoRenderImpl() {
  VideoRenderPtr remote;
  VideoRenderPtr local;
  Panel panel;
  std::shared_ptr<platform::imaging::DecodedImage> picture;
  {
    // The members are only moved out under the lock; the observer calls and the releases work on
    // these locals after it is dropped.
    std::lock_guard<std::mutex> guard(lock_);
    remote = std::move(remoteRender_);
    local = std::move(localRender_);
    panel = std::move(panel_);
    picture = std::move(picture_);
  }
  // The renders report to this object: stop that before it goes (the
  // library takes its observer lock, so a report in flight ends first).
  if (local) local->SetObserver(nullptr);
  if (remote) remote->SetObserver(nullptr);
  if (!remote && !local && !panel && !picture) return;
  // Released on the UI thread, child first. Should the dispatcher already
  // be shut down, the queue drops the task and they go where it drops it.
  options_.dispatcher->RunAsync(CoreDispatcherPriority::Normal,
                                [remote = std::move(remote), local = std::move(local), panel = std::move(panel),
                                 picture = std::move(picture)]() mutable {
                                  local.reset();
                                  remote.reset();
                                  // Released after the renders because the still image was given a
                                  // pointer into this picture's pixels.
                                  picture.reset();
                                  panel = nullptr;
                                });
}

void CVideoRenderImpl::CreateRenders(const platform::String& pictureUri) {
  Panel panel;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ready_ = false;
    panel = panel_;
  }
  auto picture = LoadPicture(pictureUri);

  // If this yields nothing, both renders stay null but ready_ is still set below, so the getters
  // return null at once instead of waiting out their time limit.
  VideoRenderPtr remote = Own(CreateVideoRender(panel));
  VideoRenderPtr local;
  if (remote) {
    // Set before Start so that an early size report is not missed. Such a report only posts, so
    // its enabling task runs after this one, when the renders are stored and the disabling below
    // is done.
    remote->SetObserver(this);
    remote->Start();
    if (picture) {
      voip::VoIPImage image;
      image.pixels = picture->bgra.data();
      image.width = static_cast<int>(picture->width);
      image.height = static_cast<int>(picture->height);
      // Bytes per row at four bytes per BGRA pixel: a picture 320 pixels wide has a stride of
      // 1280.
      image.stride = static_cast<int>(picture->width) * 4;
      if (auto* still = remote->CreateBitmap()) {
        still->SetImage(&image);
        still->SetRect(0, 0, 1, 1);
        still->SetVisible(true);
      }
    }
    voip::IVoIP_VideoRender* child = nullptr;
    // Zero means success. Without a child render the remote one still works, and the preview
    // methods find a null local render and skip it.
    if (remote->CreateChild(&child) == 0 && child != nullptr) {
      local = Own(child);
      local->SetObserver(this);
      local->Start();
    }
    // Both stay dark until frames of a real size arrive.
    remote->SetRect(0, 0, 1, 1);
    remote->SetStreamEnabled(false);
    if (local) {
      local->SetRect(0, 0, 1, 1);
      local->SetStreamEnabled(false);
    }
  }

  std::function<void()> onReady;
  {
    std::lock_guard<std::mutex> guard(lock_);
    remoteRender_ = remote;
    localRender_ = local;
    // Keeps the pixel buffer alive for the still image that points into it.
    picture_ = std::move(picture);
    ready_ = true;
    onReady = onReady_;
  }
  readyChanged_.notify_all();
  // Called without the lock and with ready_ already set, so the callback may use the getters
  // without blocking.
  if (onReady) onReady();
}

// Returns false when the time limit passes first. The getters ignore that and return what is
// stored, which is null before creation has finished. Waiting on the UI thread before
// CreateRenders has run would hold up the very task being waited for, until the limit expires.
bool CVideoRenderImpl::WaitReady() {
  std::unique_lock<std::mutex> guard(lock_);
  return readyChanged_.wait_for(guard, std::chrono::milliseconds(options_.readyWaitMs), [this] { return ready_; });
}

bool CVideoRenderImpl::IsReady() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ready_;
}

VideoRenderPtr CVideoRenderImpl::GetRemoteRender() {
  WaitReady();
  std::lock_guard<std::mutex> guard(lock_);
  return remoteRender_;
}

VideoRenderPtr CVideoRenderImpl::GetLocalRender() {
  WaitReady();
  std::lock_guard<std::mutex> guard(lock_);
  return localRender_;
}

// Runs a change later on the UI thread, or not at all if the wrapper has gone by then. Either
// render may be null, so each change must check. The pointers are copied under the lock and the
// change runs outside it, which also keeps the renders alive for the length of the change.
void CVideoRenderImpl::Post(std::function<void(const VideoRenderPtr&, const VideoRenderPtr&)> change) {
  std::weak_ptr<CVideoRenderImpl> weak = weak_from_this();
  options_.dispatcher->RunAsync(CoreDispatcherPriority::Normal, [weak, change = std::move(change)] {
    auto self = weak.lock();
    if (!self) return;
    VideoRenderPtr remote;
    VideoRenderPtr local;
    {
      std::lock_guard<std::mutex> guard(self->lock_);
      remote = self->remoteRender_;
      local = self->localRender_;
    }
    change(remote, local);
  });
}

void CVideoRenderImpl::ShowRemoteFullPanel() {
  Post([](const VideoRenderPtr& remote, const VideoRenderPtr&) {
    if (!remote) return;
    // Rectangles are given as fractions of the panel, left, top, right, bottom, so 0, 0, 1, 1
    // covers it whole.
    remote->SetRect(0, 0, 1, 1);
    remote->Redraw();
  });
}

void CVideoRenderImpl::SetCrop(bool crop) {
  // The renderer's scale modes: 1 crops to fill, 2 fits whole.
  Post([crop](const VideoRenderPtr& remote, const VideoRenderPtr&) {
    if (!remote) return;
    remote->SetScaleMode(crop ? 1 : 2);
    remote->Redraw();
  });
}

void CVideoRenderImpl::SetEnabled(bool on) {
  // Off hides both pictures; on brings the remote one back (the preview
  // follows the local video as before).
  if (on) {
    ShowRemote(true);
  } else {
    HideAll();
  }
}

void CVideoRenderImpl::Resize(std::int32_t width, std::int32_t height) {
  static_cast<void>(width);
  static_cast<void>(height);
  // The remote picture fills the panel at its new size; the preview goes
  // back to its stored place, now measured against that size.
  ShowRemoteFullPanel();
  // Copied out first because SetLocalPreviewRect takes the same non-recursive lock.
  PreviewRect rect;
  {
    std::lock_guard<std::mutex> guard(lock_);
    rect = previewRect_;
  }
  SetLocalPreviewRect(rect);
}

void CVideoRenderImpl::ShowRemote(bool on) {
  Post([on](const VideoRenderPtr& remote, const VideoRenderPtr&) {
    if (!remote) return;
    remote->SetStreamEnabled(on);
    remote->Redraw();
  });
}

void CVideoRenderImpl::SetLocalPreviewRect(const PreviewRect& rect) {
  Panel panel;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Stored before the size check, so a rectangle set before the panel has a size is not lost:
    // the next Resize applies it.
    previewRect_ = rect;
    panel = panel_;
  }
  if (!panel) return;
  const double width = panel->ActualWidth();
  const double height = panel->ActualHeight();
  if (!(width > 0) || !(height > 0)) return;  // no size yet (also NaN): kept for later
  // Converts panel units to edge fractions. On an 800 by 400 panel, a 160 by 80 rectangle at 600,
  // 300 gives left 0.75, top 0.75, right 760/800 = 0.95 and bottom 380/400 = 0.95.
  const float x0 = static_cast<float>(rect.x / width);
  const float y0 = static_cast<float>(rect.y / height);
  const float x1 = static_cast<float>((static_cast<double>(rect.x) + rect.width) / width);
  const float y1 = static_cast<float>((static_cast<double>(rect.y) + rect.height) / height);
  Post([x0, y0, x1, y1](const VideoRenderPtr& remote, const VideoRenderPtr& local) {
    if (local) local->SetRect(x0, y0, x1, y1);
    if (remote) remote->Redraw();
  });
}

void CVideoRenderImpl::ShowLocal(bool on) {
  Post([on](const VideoRenderPtr& remote, const VideoRenderPtr& local) {
    if (!local) return;
    local->SetStreamEnabled(on);
    // The preview is a child of the remote render, so the redraw is requested from the parent.
    if (remote) remote->Redraw();
  });
}

// Gives the last rectangle requested, in panel units, even if it has not been applied yet.
PreviewRect CVideoRenderImpl::GetLocalPreviewRect() const {
  std::lock_guard<std::mutex> guard(lock_);
  return previewRect_;
}

void CVideoRenderImpl::HideAll() {
  Post([](const VideoRenderPtr& remote, const VideoRenderPtr& local) {
    // Both streams are switched off in one posted task, so the single redraw at the end covers
    // both.
    if (local) local->SetStreamEnabled(false);
    if (remote) {
      remote->SetStreamEnabled(false);
      remote->Redraw();
    }
  });
}

void CVideoRenderImpl::Refresh() {
  Post([](const VideoRenderPtr& remote, const VideoRenderPtr&) {
    if (remote) remote->Redraw();
  });
}

void CVideoRenderImpl::OnStreamSizeChanged(voip::IVoIP_VideoRender* render, float width, float height) {
  // On a render thread of the library: only posts.
  if (render == nullptr || !(width > 0) || !(height > 0)) return;
  // The render is captured as a bare address and only compared, not dereferenced, so a late report
  // that matches neither stored render has no effect.
  Post([render](const VideoRenderPtr& remote, const VideoRenderPtr& local) {
    if (remote && remote.get() == render) remote->SetStreamEnabled(true);
    if (local && local.get() == render) local->SetStreamEnabled(true);
  });
}

}  // namespace p2p
