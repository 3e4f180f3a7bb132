/*
 * Draws one video stream and its bitmap layers through a render module that a top-level renderer
 * shares with its children. Frames enter DeliverFrame, directly or copied in by PutFrame, and go
 * on to the channel input that Setup obtained. The module then asks ComputeLayout where a layer
 * belongs, and the answer comes from the layout records that the setters fill in. Where these
 * locks nest, the order is mainLock_, bitmapLock_, layoutLock_, sizeLock_. Teardown relies on the
 * started_ flag and a count of calls in flight, and an object ends only through Destroy, which
 * deletes it.
 */
#include "vexa/call/video_render.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "vexa/media/video/picture_functions.h"
#include "vexa/media/video/video_log.h"

namespace voip {

namespace {

// Counts one frame or geometry question in flight for its whole scope.
class InFlight {
 public:
  explicit InFlight(std::atomic<int>& counter) : counter_(counter) { counter_.fetch_add(1); }
  ~InFlight() { counter_.fetch_sub(1); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  std::atomic<int>& counter_;
};

// A null output is skipped, so callers of the getters can ask for just the values they need.
void Put(float* out, float value) {
  if (out != nullptr) *out = value;
}

void PutRect(const NormRect& r, float* x0, float* y0, float* x1, float* y1) {
  Put(x0, r.x0);
  Put(y0, r.y0);
  Put(x1, r.x1);
  Put(y1, r.y1);
}

bool ValidAnchors(int horizontal, int vertical) {
  return horizontal >= 0 && horizontal < kAnchorModeCount && vertical >= 0 && vertical < kAnchorModeCount;
}

// Milliseconds on the steady clock: good for comparing moments in this process, not a time of day.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One counter serves renderers and bitmaps alike, so a layer id tells ComputeLayout which of them
// is meant. The first id handed out is 1.
std::atomic<std::uint32_t> g_streamIds{0};

}  // namespace

// --- layout record ---

void LayerLayout::SetRect(const NormRect& rect) {
  // Both records are set because Relayout later overwrites dest from anchored.norm; setting dest
  // alone would last only until the next resize.
  dest = rect;
  anchored.SetNorm(rect);
}

void LayerLayout::SetPixelRect(float left, float top, float width, float height) {
  anchored.SetPixels(left, top, width, height);
  // Without a container size, pixels cannot be turned into a normalized rectangle. dest then keeps
  // its old value until Relayout brings a size with both sides nonzero.
  if (anchored.containerWidth != 0 && anchored.containerHeight != 0) dest = anchored.norm;
}

bool LayerLayout::Relayout(float width, float height) {
  // When the anchored record reports no change, dest is left alone, so repeated calls with the
  // same window size cost little.
  if (!anchored.Resize(width, height)) return false;
  if (anchored.containerWidth == 0 || anchored.containerHeight == 0) return false;
  dest = anchored.norm;
  return true;
}

// --- renderer ---

std::uint32_t VoIP_VideoRender::NextStreamId() { return g_streamIds.fetch_add(1) + 1; }

VoIP_VideoRender::VoIP_VideoRender(platform::Ref<platform::Object> panel, VoIP_VideoRender* parent,
                                   std::shared_ptr<VideoRenderModule> module)
    : panel_(std::move(panel)), parent_(parent), streamId_(NextStreamId()), module_(std::move(module)) {
  // A layout record starts as kScaleStretch. The stream's own picture is switched to fit here,
  // while bitmap layers keep the stretch default.
  layout_.scaleMode = kScaleFit;
  if (parent != nullptr) {
    // A child (the local preview) is drawn over its parent's picture, and a
    // render module puts the lower z-order on top: one below the parent's.
    std::lock_guard<std::mutex> guard(parent->layoutLock_);
    // A parent at 0 gives a child at -1. The value is taken once: a later SetZOrder on the parent
    // does not move the child.
    layout_.zOrder = parent->layout_.zOrder - 1;
  }
}

VoIP_VideoRender::~VoIP_VideoRender() = default;

// The new renderer starts with one reference, which belongs to the caller. If Setup fails, Destroy
// both undoes what was done and frees the object.
VoIP_VideoRender* VoIP_VideoRender::Create(const platform::Ref<platform::Object>& panel) {
  std::shared_ptr<VideoRenderModule> module = CreateRenderModule(panel);
  if (!module) return nullptr;
  auto* render = new VoIP_VideoRender(panel, nullptr, std::move(module));
  if (!render->Setup()) {
    render->Destroy();
    return nullptr;
  }
  return render;
}

bool VoIP_VideoRender::Setup() {
  std::lock_guard<std::recursive_mutex> guard(mainLock_);
  NormRect dest;
  int z = 0;
  {
    // The values are copied out so that layoutLock_ is free during the module calls below; the
    // module's threads take that lock in ComputeLayout.
    std::lock_guard<std::mutex> layout(layoutLock_);
    dest = layout_.dest;
    z = layout_.zOrder;
  }
  input_ = module_->CreateChannel(streamId_, static_cast<std::uint32_t>(z), dest.x0, dest.y0, dest.x1, dest.y1);
  if (input_ == nullptr) return false;
  if (module_->SetLayoutCallback(streamId_, this) != 0) return false;
  SetScaleMode(kScaleFit);
  float width = 0;
  float height = 0;
  // Called for its side effects: it caches the window size and passes it to the layout records.
  // The two results are not used.
  GetWindowSize(&width, &height);
  return true;
}

void VoIP_VideoRender::AddRef() { refs_.fetch_add(1); }

int VoIP_VideoRender::Release(bool force) {
  // With two references, Release(false) returns 1 and the object lives on; the next call destroys
  // it and returns 0. With force it is destroyed whatever the count, and pointers still held
  // elsewhere become invalid.
  const std::int32_t left = refs_.fetch_sub(1) - 1;
  if (left > 0 && !force) return left;
  Destroy();
  return 0;
}

VoIP_VideoRender* VoIP_VideoRender::Parent() {
  std::lock_guard<std::mutex> guard(parentLock_);
  return parent_;
}

void VoIP_VideoRender::ChildGone(VoIP_VideoRender* child) {
  std::lock_guard<std::mutex> guard(parentLock_);
  // Removing a child that is not in the list does nothing.
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

// Polls every 5 ms until no DeliverFrame or ComputeLayout call is inside. It must not be reached
// from within one of those calls, for example from the observer's callback, because that call's
// own count would keep it waiting forever.
void VoIP_VideoRender::WaitForFramesInFlight() {
  while (inFlight_.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void VoIP_VideoRender::Destroy() {
  // Goes first, so no size report reaches the observer once teardown has begun. It also waits for
  // a report already running, since DeliverFrame holds observerLock_ during the callback.
  SetObserver(nullptr);
  // No frame may still be inside when the stream goes (a later one finds the
  // renderer stopped), nor a geometry question when the object goes.
  started_ = false;
  WaitForFramesInFlight();
  std::vector<std::unique_ptr<Bitmap>> bitmaps;
  {
    std::lock_guard<std::mutex> guard(bitmapLock_);
    // The bitmaps are moved out and destroyed after bitmapLock_ is released, because their
    // destructors take mainLock_, which comes before bitmapLock_ in the lock order.
    bitmaps.swap(bitmaps_);
  }
  bitmaps.clear();
  {
    std::lock_guard<std::recursive_mutex> guard(mainLock_);
    // Must follow the wait above: DeliverFrame uses input_ without mainLock_, so the channel can
    // go only when no frame is inside.
    if (input_ != nullptr) module_->DeleteChannel(streamId_);
    input_ = nullptr;
  }
  // Waits a second time for geometry questions, which started_ does not hold back and which may
  // have come in until the channel was deleted.
  WaitForFramesInFlight();
  VoIP_VideoRender* parent = nullptr;
  std::vector<VoIP_VideoRender*> children;
  {
    std::lock_guard<std::mutex> guard(parentLock_);
    parent = std::exchange(parent_, nullptr);
    children.swap(children_);
  }
  // Children of a renderer forced away keep the module (shared) but lose
  // their parent.
  for (VoIP_VideoRender* child : children) {
    std::lock_guard<std::mutex> guard(child->parentLock_);
    child->parent_ = nullptr;
  }
  if (parent != nullptr) {
    // The child is unlinked before the release, since Release may delete the parent. The reference
    // given back is the one CreateChild took.
    parent->ChildGone(this);
    parent->Release(false);
  }
  // The mutexes die with the object, so each guard above sits in a block that has ended by now,
  // and no member may be touched afterwards.
  delete this;
}

int VoIP_VideoRender::CreateChild(IVoIP_VideoRender** child) {
  if (child == nullptr) return -2;
  *child = nullptr;
  // Nesting is one level deep: a renderer that is itself a child refuses with -3.
  if (Parent() != nullptr) return -3;
  std::lock_guard<std::recursive_mutex> guard(mainLock_);
  auto* made = new VoIP_VideoRender(panel_, this, module_);
  // The reference and the entry in children_ are made before Setup because Destroy undoes both if
  // Setup fails. While the child lives, this reference keeps the parent alive through an ordinary
  // Release by its owner.
  AddRef();
  {
    std::lock_guard<std::mutex> parentGuard(parentLock_);
    children_.push_back(made);
  }
  if (!made->Setup()) {
    made->Destroy();
    return -1;
  }
  *child = made;
  return 0;
}

int VoIP_VideoRender::Reserved() {
  module_->SpareC(static_cast<std::int32_t>(streamId_));
  return -3;
}

platform::Ref<platform::Object> VoIP_VideoRender::GetPanel() { return panel_; }

int VoIP_VideoRender::SetObserver(IVoIP_VideoRenderObserver* observer) {
  std::lock_guard<std::mutex> guard(observerLock_);
  // The last reported size is kept. An observer that replaces another after 640 x 480 was reported
  // hears nothing until a frame of a different size arrives.
  observer_ = observer;
  return 0;
}

int VoIP_VideoRender::Start() {
  std::lock_guard<std::recursive_mutex> guard(mainLock_);
  started_ = true;
  // The module is shared, so only the top-level renderer starts it; a child just enables its own
  // stream.
  if (Parent() == nullptr) module_->StartRender();
  SetStreamEnabled(true);
  return 0;
}

int VoIP_VideoRender::Stop() {
  std::lock_guard<std::recursive_mutex> guard(mainLock_);
  // The flag is cleared before waiting so that new frames turn back at once and the count can
  // reach zero. Waiting with mainLock_ held works because DeliverFrame and ComputeLayout do not
  // take that lock themselves.
  started_ = false;
  WaitForFramesInFlight();
  SetStreamEnabled(false);
  // A child's Stop leaves the shared module running for its parent.
  if (Parent() == nullptr && module_->StopRender() != 0) return -1;
  return 0;
}

int VoIP_VideoRender::SetStreamEnabled(bool on) {
  // Start and Stop call this with mainLock_ already held, which is why that mutex must be
  // recursive.
  std::lock_guard<std::recursive_mutex> guard(mainLock_);
  {
    std::lock_guard<std::mutex> layout(layoutLock_);
    layout_.enabled = on;
  }
  module_->EnableStream(streamId_, on);
  return 0;
}

bool VoIP_VideoRender::GetStreamEnabled() {
  std::lock_guard<std::mutex> layout(layoutLock_);
  return layout_.enabled;
}

int VoIP_VideoRender::SetRect(float x0, float y0, float x1, float y1) {
  std::lock_guard<std::recursive_mutex> guard(mainLock_);
  std::lock_guard<std::mutex> layout(layoutLock_);
  // Only the record changes. The module gets the new rectangle when it next asks ComputeLayout,
  // and no redraw is requested here.
  layout_.SetRect(NormRect{x0, y0, x1, y1});
  return 0;
}

int VoIP_VideoRender::SetZOrder(int z) {
  std::lock_guard<std::recursive_mutex> guard(mainLock_);
  NormRect dest;
  {
    std::lock_guard<std::mutex> layout(layoutLock_);
    layout_.zOrder = z;
    dest = layout_.dest;
  }
  // Unlike a new rectangle, a new z-order is sent to the module at once, along with the current
  // rectangle that the call also takes.
  module_->SetStreamZOrder(streamId_, static_cast<std::uint32_t>(z), dest.x0, dest.y0, dest.x1, dest.y1);
  return 0;
}

int VoIP_VideoRender::GetRect(float* x0, float* y0, float* x1, float* y1) {
  std::lock_guard<std::mutex> layout(layoutLock_);
  PutRect(layout_.dest, x0, y0, x1, y1);
  return 0;
}

int VoIP_VideoRender::GetZOrder(int* z) {
  std::lock_guard<std::mutex> layout(layoutLock_);
  if (z != nullptr) *z = layout_.zOrder;
  return 0;
}

int VoIP_VideoRender::GetDrawnRect(float* x0, float* y0, float* x1, float* y1) {
  std::lock_guard<std::mutex> layout(layoutLock_);
  // This is what the last successful fit in ComputeLayout stored, so it can differ from the
  // rectangle set by the caller and lags behind it until the next drawing.
  PutRect(layout_.drawnDest, x0, y0, x1, y1);
  return 0;
}

void VoIP_VideoRender::Relayout(float width, float height) {
  {
    std::lock_guard<std::mutex> layout(layoutLock_);
    layout_.Relayout(width, height);
  }
  // A child stops here; its bitmaps pick up the window size when ComputeLayout is asked about
  // them.
  if (Parent() != nullptr) return;
  // bitmapLock_ comes before layoutLock_, as in ComputeLayout and CreateBitmap. That is why the
  // block above gives layoutLock_ back first instead of keeping it.
  std::lock_guard<std::mutex> bitmaps(bitmapLock_);
  std::lock_guard<std::mutex> layout(layoutLock_);
  for (auto& bitmap : bitmaps_) bitmap->layout_.Relayout(width, height);
}

int VoIP_VideoRender::GetWindowSize(float* width, float* height) {
  std::lock_guard<std::recursive_mutex> guard(mainLock_);
  float w = 0;
  float h = 0;
  {
    std::lock_guard<std::mutex> size(sizeLock_);
    w = windowWidth_;
    h = windowHeight_;
  }
  // The module is asked only while a side is still 0. After that the cached size is used, and
  // ComputeLayout refreshes it at each geometry question.
  if (w == 0 || h == 0) {
    module_->GetRenderSize(w, h);
    std::lock_guard<std::mutex> size(sizeLock_);
    windowWidth_ = w;
    windowHeight_ = h;
  }
  // Done even when the size came from the cache, so asking for the window size also brings the
  // layouts up to date.
  Relayout(w, h);
  Put(width, w);
  Put(height, h);
  return 0;
}

int VoIP_VideoRender::SetPixelRect(float left, float top, float width, float height) {
  std::lock_guard<std::recursive_mutex> guard(mainLock_);
  std::lock_guard<std::mutex> layout(layoutLock_);
  layout_.SetPixelRect(left, top, width, height);
  return 0;
}

int VoIP_VideoRender::GetPixelRect(float* left, float* top, float* width, float* height) {
  std::lock_guard<std::mutex> layout(layoutLock_);
  Put(left, layout_.anchored.left);
  Put(top, layout_.anchored.top);
  Put(width, layout_.anchored.width);
  Put(height, layout_.anchored.height);
  return 0;
}

int VoIP_VideoRender::SetAnchors(int horizontal, int vertical) {
  if (!ValidAnchors(horizontal, vertical)) return -2;
  std::lock_guard<std::mutex> layout(layoutLock_);
  // Only the modes are stored; dest is not recalculated here.
  layout_.anchored.horizontal = horizontal;
  layout_.anchored.vertical = vertical;
  return 0;
}

int VoIP_VideoRender::SetMirror(bool on) {
  {
    std::lock_guard<std::mutex> layout(layoutLock_);
    layout_.mirror = on;
  }
  // Runs after layoutLock_ is released: a redraw leads to ComputeLayout, which takes the same
  // non-recursive mutex.
  Redraw();
  return 0;
}

int VoIP_VideoRender::GetMirror(bool* on) {
  std::lock_guard<std::mutex> layout(layoutLock_);
  if (on != nullptr) *on = layout_.mirror;
  return 0;
}

int VoIP_VideoRender::SetScaleMode(int mode) {
  if (mode < 0 || mode > kScaleFit) return -2;
  {
    std::lock_guard<std::mutex> layout(layoutLock_);
    layout_.scaleMode = mode;
  }
  Redraw();
  return 0;
}

int VoIP_VideoRender::GetScaleMode() {
  std::lock_guard<std::mutex> layout(layoutLock_);
  return layout_.scaleMode;
}

int VoIP_VideoRender::Redraw() {
  // A child hands the request up to the top-level renderer, which redraws the shared module once
  // for all its streams. The result is 1 on either path, not 0 as in most setters.
  if (VoIP_VideoRender* parent = Parent()) {
    parent->Redraw();
  } else {
    module_->Redraw();
  }
  return 1;
}

int VoIP_VideoRender::SetIgnoreRotation(bool on) {
  ignoreRotation_ = on;
  return 1;
}

int VoIP_VideoRender::SetStreamOption(int a, int b, float c, float d) {
  return module_->SpareE(streamId_, a, b, c, d);
}

IVoIP_VideoRender::Bitmap* VoIP_VideoRender::CreateBitmap() {
  // The renderer owns the bitmap. The pointer returned stays valid until DestroyBitmap or the
  // renderer's own destruction.
  auto bitmap = std::make_unique<Bitmap>(this);
  Bitmap* result = bitmap.get();
  std::lock_guard<std::mutex> guard(bitmapLock_);
  {
    std::lock_guard<std::mutex> layout(layoutLock_);
    // Gives the new layer the container size the stream already knows, so a SetPixelRect made
    // before the first drawing can set dest right away.
    bitmap->layout_.Relayout(layout_.anchored.containerWidth, layout_.anchored.containerHeight);
  }
  bitmaps_.push_back(std::move(bitmap));
  return result;
}

int VoIP_VideoRender::DestroyBitmap(IVoIP_VideoRender::Bitmap* bitmap) {
  std::unique_ptr<Bitmap> gone;
  {
    std::lock_guard<std::mutex> guard(bitmapLock_);
    // The pointer is only compared, never followed, so one that is unknown or already destroyed
    // gives -1.
    auto it = std::find_if(bitmaps_.begin(), bitmaps_.end(),
                           [bitmap](const std::unique_ptr<Bitmap>& b) { return b.get() == bitmap; });
    if (it == bitmaps_.end()) return -1;
    gone = std::move(*it);
    bitmaps_.erase(it);
  }
  // Destroyed outside bitmapLock_. The destructor takes mainLock_, and GetWindowSize takes
  // bitmapLock_ while holding mainLock_, so keeping the lock here could deadlock the two.
  gone.reset();
  return 0;
}

int VoIP_VideoRender::PutFrame(const void* data, int size, int width, int height, std::int64_t timeStamp,
                               int rotation) {
  // Negative values must be turned away before the cast to size_t below, where they would look
  // huge. As an example of the size rule, a 640 x 480 I420 picture needs 460800 bytes.
  if (data == nullptr || size <= 0 || width <= 0 || height <= 0) return -2;
  // A frame shorter than its picture would be read past its end downstream.
  if (width > kMaxPictureSide || height > kMaxPictureSide ||
      static_cast<std::size_t>(size) < I420Size(width, height)) {
    return -2;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(mainLock_);
    if (!module_ || input_ == nullptr) return -1;
  }
  // All callers share the one reusable buffer, so the lock is held through delivery; otherwise a
  // second frame could overwrite the first while it is being rendered.
  std::lock_guard<std::mutex> guard(putLock_);
  if (ReserveFrameBuffer(&putFrame_, static_cast<std::uint32_t>(size)) != 0) return -1;
  std::memcpy(putFrame_.buffer, data, static_cast<std::size_t>(size));
  putFrame_.length = static_cast<std::uint32_t>(size);
  // Only the low 32 bits are kept: 4294967297 becomes 1.
  putFrame_.timeStamp = static_cast<std::uint32_t>(timeStamp);
  putFrame_.width = static_cast<std::uint32_t>(width);
  putFrame_.height = static_cast<std::uint32_t>(height);
  putFrame_.rotation = static_cast<std::int16_t>(rotation);
  // A stopped renderer drops the frame inside this call, and PutFrame still returns 0.
  DeliverFrame(putFrame_);
  putFrame_.renderTimeMs = NowMs();
  return 0;
}

void VoIP_VideoRender::DeliverFrame(RawVideoFrame& frame) {
  // This changes the caller's frame. A 640 x 480 frame turned by 90 then counts as 640 x 480
  // instead of 480 x 640.
  if (ignoreRotation_) frame.rotation = 0;
  // Counted before started_ is read, while Stop clears started_ before it reads the count. So
  // either this frame sees the stop and leaves, or Stop sees the frame and waits for it.
  InFlight counted(inFlight_);
  if (!started_) return;
  float width = 0;
  float height = 0;
  {
    std::lock_guard<std::mutex> size(sizeLock_);
    // The stream size is the size as shown: a quarter turn swaps the sides. Any other angle leaves
    // the previous size in place.
    if (frame.rotation == 0 || frame.rotation == 180) {
      streamWidth_ = static_cast<float>(frame.width);
      streamHeight_ = static_cast<float>(frame.height);
    } else if (frame.rotation == 90 || frame.rotation == 270) {
      streamWidth_ = static_cast<float>(frame.height);
      streamHeight_ = static_cast<float>(frame.width);
    }
    width = streamWidth_;
    height = streamHeight_;
  }
  {
    std::lock_guard<std::mutex> guard(observerLock_);
    if (observer_ != nullptr && (width != reportedWidth_ || height != reportedHeight_)) {
      VideoLog("%s stream size: %f %f", "voip::VoIP_VideoRender::updateInternals", static_cast<double>(width),
               static_cast<double>(height));
      // Runs under observerLock_, so the observer must not call SetObserver from here, nor Stop,
      // which would wait for this very frame.
      observer_->OnStreamSizeChanged(this, width, height);
      reportedWidth_ = width;
      reportedHeight_ = height;
    }
  }
  // started_ is read again because a stop may have begun while the observer was running.
  if (started_ && input_ != nullptr) input_->RenderFrame(frame);
}

std::int32_t VoIP_VideoRender::ComputeLayout(std::uint32_t layerId, const LayerGeometry* geometry, float* placement) {
  if (geometry == nullptr || placement == nullptr) return -1;
  InFlight counted(inFlight_);
  // Held to the end so that the bitmap behind target cannot be destroyed while its layout is in
  // use.
  std::lock_guard<std::mutex> bitmaps(bitmapLock_);
  // An id that matches no bitmap falls back to the stream's own layout.
  LayerLayout* target = &layout_;
  for (auto& bitmap : bitmaps_) {
    std::lock_guard<std::mutex> layout(layoutLock_);
    // A bitmap without an image has id -1 and is skipped; cast to unsigned it would become
    // 4294967295 and could match a real id.
    if (bitmap->id_ >= 0 && static_cast<std::uint32_t>(bitmap->id_) == layerId) target = &bitmap->layout_;
  }
  float contentWidth = geometry->pictureWidth;
  float contentHeight = geometry->pictureHeight;
  if (geometry->rotation == 90 || geometry->rotation == 270) std::swap(contentWidth, contentHeight);
  float windowWidth = geometry->targetWidth;
  float windowHeight = geometry->targetHeight;
  {
    std::lock_guard<std::mutex> size(sizeLock_);
    // A target side of -1 means the module gave none, and the cached window size is used.
    if (windowWidth == -1) windowWidth = windowWidth_;
    if (windowHeight == -1) windowHeight = windowHeight_;
  }
  if (windowWidth == 0 || windowHeight == 0) {
    VideoLog("WARNING: Window's size ZERO %f %f", static_cast<double>(windowWidth), static_cast<double>(windowHeight));
  }
  std::lock_guard<std::mutex> layout(layoutLock_);
  // The layout follows the window before the fit, so anchored layers are placed for the size being
  // drawn now.
  target->Relayout(windowWidth, windowHeight);
  {
    std::lock_guard<std::mutex> size(sizeLock_);
    streamWidth_ = contentWidth;
    streamHeight_ = contentHeight;
    windowWidth_ = windowWidth;
    windowHeight_ = windowHeight;
  }
  FitInput in;
  in.dest = target->dest;
  in.source = target->source;
  in.scaleMode = target->scaleMode;
  in.mirror = target->mirror;
  in.rotation = geometry->rotation;
  in.windowWidth = windowWidth;
  in.windowHeight = windowHeight;
  in.contentWidth = contentWidth;
  in.contentHeight = contentHeight;
  FitOutput out;
  // If no fit is possible, placement is left untouched and the drawn rectangles keep their last
  // values, yet the result is still 0.
  if (!FitPicture(in, &out)) return 0;
  // The caller's array must have room for every element of out.placement.
  std::copy(std::begin(out.placement), std::end(out.placement), placement);
  target->drawnDest = out.dest;
  target->drawnSource = out.source;
  return 0;
}

// --- bitmap layers ---

VoIP_VideoRender::Bitmap::Bitmap(VoIP_VideoRender* owner) : owner_(owner) {}

VoIP_VideoRender::Bitmap::~Bitmap() {
  std::int64_t id = -1;
  int z = 0;
  {
    std::lock_guard<std::mutex> layout(owner_->layoutLock_);
    id = id_;
    z = layout_.zOrder;
  }
  // A bitmap that never had an image was never given to the module, so there is nothing to take
  // back.
  if (id < 0) return;
  // Taken only after layoutLock_ is released, since mainLock_ comes first in the lock order. The
  // owner must still be alive here, which Destroy ensures by clearing the bitmaps before it
  // deletes the renderer.
  std::lock_guard<std::recursive_mutex> guard(owner_->mainLock_);
  owner_->module_->SetBitmap(static_cast<std::uint32_t>(id), nullptr, static_cast<std::uint32_t>(z), 0, false);
}

std::int64_t VoIP_VideoRender::Bitmap::GetId() {
  std::lock_guard<std::mutex> layout(owner_->layoutLock_);
  return id_;
}

int VoIP_VideoRender::Bitmap::SetImage(const VoIPImage* image) {
  if (image == nullptr) return -2;
  std::lock_guard<std::recursive_mutex> guard(owner_->mainLock_);
  if (!owner_->module_) return -1;
  std::uint32_t id = 0;
  int z = 0;
  bool visible = false;
  {
    std::lock_guard<std::mutex> layout(owner_->layoutLock_);
    // The id is drawn with the first image and reused for later ones, so the module sees a
    // replacement on the same layer.
    if (id_ < 0) id_ = NextStreamId();
    id = static_cast<std::uint32_t>(id_);
    z = layout_.zOrder;
    // A new layer is not enabled, so its image stays hidden until SetVisible(true), which may be
    // called before or after this.
    visible = layout_.enabled;
  }
  if (owner_->module_->SetBitmap(id, image, static_cast<std::uint32_t>(z), 0, visible) != 0) return -1;
  // The owner answers for the bitmap too: ComputeLayout recognises this id and uses the bitmap's
  // own layout.
  if (owner_->module_->SetLayoutCallback(id, owner_) != 0) return -1;
  return 0;
}

int VoIP_VideoRender::Bitmap::SetVisible(bool on) {
  std::int64_t id = -1;
  {
    std::lock_guard<std::mutex> layout(owner_->layoutLock_);
    layout_.enabled = on;
    id = id_;
  }
  // Before the first image there is no id to enable; the stored flag is then applied by SetImage.
  if (id >= 0) owner_->module_->EnableStream(static_cast<std::uint32_t>(id), on);
  return 0;
}

int VoIP_VideoRender::Bitmap::SetRect(float x0, float y0, float x1, float y1) {
  std::lock_guard<std::mutex> layout(owner_->layoutLock_);
  layout_.SetRect(NormRect{x0, y0, x1, y1});
  return 0;
}

int VoIP_VideoRender::Bitmap::SetZOrder(int z) {
  std::int64_t id = -1;
  NormRect dest;
  {
    std::lock_guard<std::mutex> layout(owner_->layoutLock_);
    layout_.zOrder = z;
    id = id_;
    dest = layout_.dest;
  }
  // Without an id the z-order is only stored, and SetImage passes it on later.
  if (id >= 0) {
    owner_->module_->SetStreamZOrder(static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(z), dest.x0,
                                     dest.y0, dest.x1, dest.y1);
  }
  return 0;
}

int VoIP_VideoRender::Bitmap::GetRect(float* x0, float* y0, float* x1, float* y1) {
  std::lock_guard<std::mutex> layout(owner_->layoutLock_);
  PutRect(layout_.dest, x0, y0, x1, y1);
  return 0;
}

int VoIP_VideoRender::Bitmap::GetZOrder(int* z) {
  std::lock_guard<std::mutex> layout(owner_->layoutLock_);
  if (z != nullptr) *z = layout_.zOrder;
  return 0;
}

int VoIP_VideoRender::Bitmap::SetPixelRect(float left, float top, float width, float height) {
  std::lock_guard<std::mutex> layout(owner_->layoutLock_);
  layout_.SetPixelRect(left, top, width, height);
  return 0;
}

int VoIP_VideoRender::Bitmap::GetPixelRect(float* left, float* top, float* width, float* height) {
  std::lock_guard<std::mutex> layout(owner_->layoutLock_);
  Put(left, layout_.anchored.left);
  Put(top, layout_.anchored.top);
  Put(width, layout_.anchored.width);
  Put(height, layout_.anchored.height);
  return 0;
}

int VoIP_VideoRender::Bitmap::SetAnchors(int horizontal, int vertical) {
  if (!ValidAnchors(horizontal, vertical)) return -2;
  std::lock_guard<std::mutex> layout(owner_->layoutLock_);
  layout_.anchored.horizontal = horizontal;
  layout_.anchored.vertical = vertical;
  return 0;
}

int VoIP_VideoRender::Bitmap::SetScaleMode(int mode) {
  if (mode < 0 || mode > kScaleFit) return -2;
  std::lock_guard<std::mutex> layout(owner_->layoutLock_);
  // Unlike the renderer's SetScaleMode, this does not redraw; the caller asks for that through
  // Redraw.
  layout_.scaleMode = mode;
  return 0;
}

int VoIP_VideoRender::Bitmap::GetScaleMode() {
  std::lock_guard<std::mutex> layout(owner_->layoutLock_);
  return layout_.scaleMode;
}

int VoIP_VideoRender::Bitmap::SetSourceRect(float x0, float y0, float x1, float y1) {
  std::lock_guard<std::mutex> layout(owner_->layoutLock_);
  // The source rectangle, unlike the destination, is refused until SetImage has given the layer an
  // id.
  if (id_ < 0) return -1;
  layout_.source = NormRect{x0, y0, x1, y1};
  return 0;
}

bool VoIP_VideoRender::Bitmap::GetVisible() {
  std::lock_guard<std::mutex> layout(owner_->layoutLock_);
  return layout_.enabled;
}

int VoIP_VideoRender::Bitmap::Redraw() { return owner_->Redraw(); }

}  // namespace voip
