#include "vexa/media/render/video_render_d3d.h"

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/xaml/dependency_object.h"
#include "vexa/media/render/d3d11_device_adapter.h"
#include "vexa/media/render/d3d_layer.h"
#include "vexa/media/video/guarded_slot.h"
#include "vexa/system/thread_wrapper.h"

namespace webrtc {
namespace {

constexpr unsigned long kTimerPeriodMs = 20;
constexpr unsigned long kFallbackWaitMs = 100;
constexpr char kThreadName[] = "VideoRender_D3D";

std::atomic<int> g_liveStates{0};
std::atomic<int> g_runningThreads{0};

voip::GuardedSlot<std::optional<std::chrono::milliseconds>>& WaitBoundSlot() {
  static voip::GuardedSlot<std::optional<std::chrono::milliseconds>> slot;
  return slot;
}

// Whether the calling thread is the panel's UI thread.
bool OnPanelThread(const platform::Ref<platform::Object>& window) {
  auto* object = dynamic_cast<platform::xaml::DependencyObject*>(window.get());
  return object != nullptr && object->Dispatcher() && object->Dispatcher()->HasThreadAccess();
}

}  // namespace

void SetRenderWaitBound(std::optional<std::chrono::milliseconds> bound) { WaitBoundSlot().Exchange(bound); }
std::optional<std::chrono::milliseconds> RenderWaitBound() { return WaitBoundSlot().Get(); }

using Guard = std::lock_guard<std::recursive_mutex>;

struct VideoRenderDirect3D::State {
  explicit State(platform::Ref<platform::Object> w) : window(std::move(w)), waitBound(RenderWaitBound()) {
    ++g_liveStates;
  }
  ~State() {
    EndRenderer();
    --g_liveStates;
  }

  // The render thread's whole life: the run function called again and again
  // until it answers false, then the thread's reference to this state is let
  // go (the last owner frees it).
  static bool ThreadMain(void* obj) {
    auto* self = static_cast<State*>(obj);
    ++g_runningThreads;
    while (self->Run()) {
    }
    std::shared_ptr<State> last = std::move(self->keepAlive);
    last.reset();
    --g_runningThreads;
    return false;
  }

  bool Run();
  std::int32_t RenderPass(bool sized, std::int32_t w, std::int32_t h);
  void EndRenderer();
  std::int32_t DeleteLayer(std::uint32_t id);
  D3DLayer* FindLayer(std::uint32_t id) {
    auto it = layers.find(id);
    return it == layers.end() ? nullptr : it->second.get();
  }
  std::multimap<std::int32_t, std::uint32_t>::iterator FindZ(std::uint32_t id) {
    for (auto it = zOrderList.begin(); it != zOrderList.end(); ++it) {
      if (it->second == id) return it;
    }
    return zOrderList.end();
  }
  void AddLayer(std::unique_ptr<D3DLayer> layer, std::uint32_t zOrder) {
    const std::uint32_t id = layer->Id();
    layers[id] = std::move(layer);
    zOrderList.emplace(static_cast<std::int32_t>(zOrder), id);  // after equal z-orders
  }
  void RequestRedraw() {
    std::int32_t expected = 0;
    redrawRequested.compare_exchange_strong(expected, 1);
    wakeEvent.Set();
  }

  std::recursive_mutex lock;
  EventWindows wakeEvent;
  EventWindows initDone;
  std::atomic<std::int32_t> redrawRequested{0};
  std::atomic<std::int32_t> initResult{-1};
  platform::Ref<platform::Object> window;
  std::unique_ptr<D3D11DeviceAdapter> device;  // made and deleted on the render thread
  std::atomic<bool> drawingEnabled{true};
  std::atomic<std::int32_t> lastWidth{0};
  std::atomic<std::int32_t> lastHeight{0};
  std::map<std::uint32_t, std::unique_ptr<D3DLayer>> layers;
  std::multimap<std::int32_t, std::uint32_t> zOrderList;
  // Set by the renderer's destructor: the render thread ends at its next turn.
  std::atomic<bool> ending{false};
  // The render thread's reference while it runs.
  std::shared_ptr<State> keepAlive;
  std::optional<std::chrono::milliseconds> waitBound;
  std::atomic<std::uint64_t> presents{0};
  std::vector<std::uint32_t> lastOrder;
};

bool VideoRenderDirect3D::State::Run() {
  if (initResult != 0) {
    std::int32_t result = -1;
    auto made = std::unique_ptr<D3D11DeviceAdapter>(new (std::nothrow) D3D11DeviceAdapter());
    if (made) {
      made->SetWindowSizeWaitBound(waitBound);
      result = made->Init(window, &wakeEvent);
    }
    if (result == 0) {
      Guard guard(lock);
      device = std::move(made);
    }
    made.reset();  // a device that failed is never seen by the operations
    initResult = result;
    initDone.Set();
    if (result != 0) {
      EndRenderer();
      return false;
    }
    wakeEvent.StartTimer(true, kTimerPeriodMs);
    Guard guard(lock);
    device->BeginDraw();
    device->Present();
  }
  wakeEvent.Wait(kFallbackWaitMs);
  if (ending) {
    EndRenderer();
    return false;
  }
  if (!drawingEnabled || !device) return true;
  // The window's size is asked before the lock is taken: the query may wait
  // for the UI thread, which may itself be calling into the renderer. Only
  // this thread changes `device`, so it is safe to use here.
  std::int32_t w = 0, h = 0;
  const bool sized = device->GetWindowSize(&w, &h) == 0;
  Guard guard(lock);
  if (device->IsRenderingSuspended() == 0) RenderPass(sized, w, h);
  return true;
}

std::int32_t VideoRenderDirect3D::State::RenderPass(bool sized, std::int32_t w, std::int32_t h) {
  Guard guard(lock);
  if (ending) return -1;
  bool sizeChanged = false;
  if (sized && (w != lastWidth || h != lastHeight)) {
    device->ResizeSwapChainTo(w, h);
    lastWidth = w;
    lastHeight = h;
    sizeChanged = true;
    RequestRedraw();
  }
  const bool forced = redrawRequested.exchange(0) != 0;
  if (!forced && !sizeChanged && device->IsContentLost() == 0) {
    bool any = false;
    for (auto& [id, layer] : layers) {
      bool changed = false;
      layer->GetChanged(&changed);
      if (changed) {
        any = true;
        break;
      }
    }
    if (!any) return -1;
  }
  if (device->BeginDraw() != 0) {
    if (forced) {
      std::int32_t expected = 0;
      redrawRequested.compare_exchange_strong(expected, 1);
    }
    return 0;
  }
  lastOrder.clear();
  // Highest z-order first; among equal z-orders the last inserted first, so
  // the first inserted ends on top.
  for (auto it = zOrderList.rbegin(); it != zOrderList.rend(); ++it) {
    D3DLayer* layer = FindLayer(it->second);
    if (layer == nullptr || !layer->Shown()) continue;
    lastOrder.push_back(it->second);
    layer->Draw(lastWidth, lastHeight, forced);
  }
  device->Present();
  ++presents;
  return 0;
}

void VideoRenderDirect3D::State::EndRenderer() {
  Guard guard(lock);
  layers.clear();
  zOrderList.clear();
  device.reset();
  initResult = -1;
}

std::int32_t VideoRenderDirect3D::State::DeleteLayer(std::uint32_t id) {
  Guard guard(lock);
  auto z = FindZ(id);
  if (z != zOrderList.end()) zOrderList.erase(z);
  auto it = layers.find(id);
  if (it == layers.end()) return -1;
  layers.erase(it);
  return 0;
}

VideoRenderDirect3D::VideoRenderDirect3D(platform::Ref<platform::Object> window)
    : state_(std::make_shared<State>(std::move(window))),
      renderThread_(std::make_unique<ThreadWindows>(&State::ThreadMain, state_.get(), kRealtimePriority,
                                                    kThreadName)) {}

VideoRenderDirect3D::~VideoRenderDirect3D() {
  std::unique_ptr<ThreadWindows> thread = std::move(renderThread_);
  {
    // Under the lock: a pass under way finishes first, and no later pass
    // calls a layout callback whose owner may be gone once this returns.
    Guard guard(state_->lock);
    state_->ending = true;
  }
  // On the panel's UI thread the render thread may be waiting for this very
  // thread (a window-size query): it is not waited for; it ends by itself
  // once the query is served and frees the shared state then.
  if (thread && OnPanelThread(state_->window)) thread->SetStopWaitMs(0);
  if (thread) {
    thread->SetNotAlive();
    state_->wakeEvent.Set();
    state_->wakeEvent.StopTimer();
    // When the thread does not end within the stop wait it still holds its
    // own reference to the state and frees it when it ends; deleting the
    // thread object under a running thread is safe.
    thread->Stop();
  }
  state_.reset();
}

std::int32_t VideoRenderDirect3D::Init() {
  // Not under the renderer's lock: the render thread takes it to install the
  // device, and frames and other callers need not wait for the device.
  std::lock_guard<std::mutex> once(initLock_);
  if (!renderThread_) return -1;
  if (OnPanelThread(state_->window)) return -1;
  if (started_) return state_->initResult;
  started_ = true;
  state_->initResult = -1;
  state_->initDone.Reset();
  state_->keepAlive = state_;
  if (!renderThread_->Start()) {
    state_->keepAlive.reset();
    return -1;
  }
  const unsigned long wait =
      state_->waitBound ? static_cast<unsigned long>(state_->waitBound->count()) : WEBRTC_EVENT_INFINITE;
  if (state_->initDone.Wait(wait) != kEventSignaled) return -1;
  return state_->initResult;
}

voip::VideoRenderCallback* VideoRenderDirect3D::CreateChannel(std::uint32_t streamId, std::uint32_t zOrder, float,
                                                              float, float, float) {
  Guard guard(state_->lock);
  if (!state_->device) return nullptr;
  state_->DeleteLayer(streamId);
  auto* channel = new (std::nothrow) D3DChannel(state_->device.get(), &state_->lock, streamId);
  if (channel == nullptr) return nullptr;
  channel->SetShown(true);
  channel->SetChanged(true);
  state_->AddLayer(std::unique_ptr<D3DLayer>(channel), zOrder);
  return channel;
}

std::int32_t VideoRenderDirect3D::DeleteChannel(std::uint32_t streamId) { return state_->DeleteLayer(streamId); }

std::int32_t VideoRenderDirect3D::StartRender() {
  state_->drawingEnabled = true;
  return 0;
}

std::int32_t VideoRenderDirect3D::StopRender() {
  state_->drawingEnabled = false;
  return 0;
}

std::int32_t VideoRenderDirect3D::SetBitmap(std::uint32_t layerId, const voip::VoIPImage* bitmap,
                                            std::uint32_t zOrder, std::uintptr_t extra, bool enabled) {
  state_->DeleteLayer(layerId);
  if (bitmap == nullptr) return 0;
  std::unique_ptr<D3DBitmapLayer> layer;
  {
    Guard guard(state_->lock);
    if (!state_->device) return -1;
    layer.reset(new (std::nothrow) D3DBitmapLayer(state_->device.get(), &state_->lock, layerId));
  }
  if (!layer) return -1;
  if (layer->SetPicture(bitmap, extra) != 0) return -1;
  layer->SetShown(enabled);
  layer->SetChanged(true);
  Guard guard(state_->lock);
  if (!state_->device) return -1;  // the render thread ended meanwhile
  state_->AddLayer(std::move(layer), zOrder);
  return 0;
}

std::int32_t VideoRenderDirect3D::SetLayoutCallback(std::uint32_t streamId, voip::VideoRenderFeedback* callback) {
  Guard guard(state_->lock);
  D3DLayer* layer = state_->FindLayer(streamId);
  if (layer == nullptr) return -1;
  layer->SetLayoutCallback(callback);
  return 0;
}

std::int32_t VideoRenderDirect3D::Redraw() {
  state_->RequestRedraw();
  return 0;
}

std::int32_t VideoRenderDirect3D::SetStreamZOrder(std::uint32_t streamId, std::uint32_t zOrder, float, float, float,
                                                  float) {
  Guard guard(state_->lock);
  D3DLayer* layer = state_->FindLayer(streamId);
  if (layer == nullptr) return -1;
  layer->SetChanged(true);
  Redraw();
  auto it = state_->FindZ(streamId);
  if (it != state_->zOrderList.end() && it->first != static_cast<std::int32_t>(zOrder)) {
    state_->zOrderList.emplace(static_cast<std::int32_t>(zOrder), streamId);
    state_->zOrderList.erase(it);
  }
  return 0;
}

std::int32_t VideoRenderDirect3D::EnableStream(std::uint32_t streamId, bool enable) {
  Guard guard(state_->lock);
  D3DLayer* layer = state_->FindLayer(streamId);
  if (layer == nullptr) return -1;
  layer->SetShown(enable);
  layer->SetChanged(true);
  return 0;
}

std::int32_t VideoRenderDirect3D::GetStreamZOrder(std::uint32_t streamId, std::uint32_t* zOrder) {
  Guard guard(state_->lock);
  auto it = state_->FindZ(streamId);
  if (it == state_->zOrderList.end()) return -1;
  if (zOrder != nullptr) *zOrder = static_cast<std::uint32_t>(it->first);
  return 0;
}

std::int32_t VideoRenderDirect3D::IsStreamEnabled(std::uint32_t streamId, bool* enabled) {
  Guard guard(state_->lock);
  D3DLayer* layer = state_->FindLayer(streamId);
  if (layer == nullptr) return -1;
  if (enabled != nullptr) *enabled = layer->Shown();
  return 0;
}

std::int32_t VideoRenderDirect3D::GetRenderSize(float* width, float* height) {
  if (width != nullptr) *width = static_cast<float>(state_->lastWidth.load());
  if (height != nullptr) *height = static_cast<float>(state_->lastHeight.load());
  return 0;
}

std::uint64_t VideoRenderDirect3D::Presents() const { return state_->presents; }

std::vector<std::uint32_t> VideoRenderDirect3D::DrawingOrder() const {
  Guard guard(state_->lock);
  return state_->lastOrder;
}

void VideoRenderDirect3D::SetStopWaitMs(std::uint32_t ms) {
  if (renderThread_) renderThread_->SetStopWaitMs(ms);
}

int VideoRenderDirect3D::LiveStates() { return g_liveStates; }

int VideoRenderDirect3D::RunningThreads() { return g_runningThreads; }

}  // namespace webrtc
