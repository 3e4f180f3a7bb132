/*
 * A render module that draws nothing and records what it is told, so that its state can be read
 * back. Frames enter through an Input and reach Received, which updates the layer and calls the
 * frame hook; Draw asks the layout callbacks for placements and stores them. Layers, log, counters
 * and failure switches share one non-recursive mutex, so hooks and layout callbacks are called
 * only after it is released. CreateRenderModule builds this module unless a maker has been set.
 */
#include "vexa/media/render/memory_render_module.h"

#include <utility>

#include "vexa/media/video/guarded_slot.h"

namespace voip {

// Carries only the stream id, which Received looks up for each frame. An input kept from before a
// CreateChannel with the same id therefore feeds the new layer, and after DeleteChannel its frames
// are dropped. It points back to the module, so it must not be used once the module is gone.
class MemoryRenderModule::Input final : public VideoRenderCallback {
 public:
  Input(MemoryRenderModule* module, std::uint32_t id) : module_(module), id_(id) {}
  std::int32_t RenderFrame(const RawVideoFrame& frame) override {
    module_->Received(id_, frame);
    return 0;
  }

 private:
  MemoryRenderModule* module_;
  std::uint32_t id_;
};

namespace {

// A function-local static is built on first use, so a maker can be set even during static
// initialization elsewhere.
GuardedSlot<RenderModuleMaker>& MakerSlot() {
  static GuardedSlot<RenderModuleMaker> maker;
  return maker;
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

}  // namespace

RenderModuleMaker SetRenderModuleMaker(RenderModuleMaker maker) { return MakerSlot().Exchange(std::move(maker)); }

// Works on its own copy of the maker. A null module from the maker is returned as null, without
// Init; the result of Init is not passed on.
std::unique_ptr<VideoRenderModule> CreateRenderModule(const platform::Ref<platform::Object>& panel) {
  const RenderModuleMaker maker = MakerSlot().Get();
  std::unique_ptr<VideoRenderModule> module =
      maker ? maker(panel) : std::make_unique<MemoryRenderModule>(panel);
  if (module) module->Init();
  return module;
}

MemoryRenderModule::MemoryRenderModule(platform::Ref<platform::Object> panel) : panel_(std::move(panel)) {}

// Defined here because destroying the owned inputs needs the complete Input type, which only this
// source has.
MemoryRenderModule::~MemoryRenderModule() = default;

std::int32_t MemoryRenderModule::Init() { return 0; }

VideoRenderCallback* MemoryRenderModule::CreateChannel(std::uint32_t streamId, std::uint32_t zOrder, float, float,
                                                       float, float) {
  std::lock_guard<std::mutex> guard(lock_);
  if (failCreate_) return nullptr;
  // An id already in use keeps its entry but starts again with a default layer, so its layout
  // callback, counters and last frame are gone.
  Entry& entry = layers_[streamId];
  entry.layer = Layer{};
  entry.layer.zOrder = zOrder;
  // A frame input handed out earlier stays valid: the module keeps it.
  auto input = std::make_unique<Input>(this, streamId);
  VideoRenderCallback* result = input.get();
  // Retired inputs are kept because a sender may still hold the raw pointer; nothing here empties
  // the list before the module is destroyed.
  if (entry.input) retired_.push_back(std::move(entry.input));
  entry.input = std::move(input);
  log_.push_back("add " + std::to_string(streamId) + " z" + std::to_string(zOrder));
  return result;
}

std::int32_t MemoryRenderModule::DeleteChannel(std::uint32_t streamId) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = layers_.find(streamId);
  if (it == layers_.end()) return -1;
  // Destroying the input with its entry would leave a sender with a dangling pointer.
  if (it->second.input) retired_.push_back(std::move(it->second.input));
  layers_.erase(it);
  log_.push_back("remove " + std::to_string(streamId));
  return 0;
}

std::int32_t MemoryRenderModule::SetStreamZOrder(std::uint32_t streamId, std::uint32_t zOrder, float, float, float,
                                                 float) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = layers_.find(streamId);
  if (it == layers_.end()) return -1;
  it->second.layer.zOrder = zOrder;
  // Counts as a redraw, in the same counter as Redraw: one call of each gives a RedrawCount of 2.
  // An unknown stream changes neither counter nor log.
  ++redraws_;
  log_.push_back("z " + std::to_string(streamId) + " " + std::to_string(zOrder));
  return 0;
}

std::int32_t MemoryRenderModule::EnableStream(std::uint32_t streamId, bool enable) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = layers_.find(streamId);
  if (it == layers_.end()) return -1;
  it->second.layer.enabled = enable;
  log_.push_back("enable " + std::to_string(streamId) + " " + OnOff(enable));
  return 0;
}

std::int32_t MemoryRenderModule::GetStreamZOrder(std::uint32_t streamId, std::uint32_t& zOrder) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = layers_.find(streamId);
  if (it == layers_.end()) return -1;
  zOrder = it->second.layer.zOrder;
  return 0;
}

std::int32_t MemoryRenderModule::IsStreamEnabled(std::uint32_t streamId, bool& enabled) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = layers_.find(streamId);
  if (it == layers_.end()) return -1;
  enabled = it->second.layer.enabled;
  return 0;
}

std::int32_t MemoryRenderModule::StartRender() {
  std::lock_guard<std::mutex> guard(lock_);
  // A refused start leaves the state and the log untouched; StopRender does the same.
  if (failStartStop_) return -1;
  started_ = true;
  log_.push_back("start");
  return 0;
}

std::int32_t MemoryRenderModule::StopRender() {
  std::lock_guard<std::mutex> guard(lock_);
  if (failStartStop_) return -1;
  started_ = false;
  log_.push_back("stop");
  return 0;
}

std::int32_t MemoryRenderModule::GetRenderSize(float& width, float& height) {
  std::lock_guard<std::mutex> guard(lock_);
  width = width_;
  height = height_;
  return 0;
}

std::int32_t MemoryRenderModule::SpareC(std::int32_t) { return -1; }

std::int32_t MemoryRenderModule::SetBitmap(std::uint32_t layerId, const VoIPImage* image, std::uint32_t zOrder,
                                           std::uintptr_t, bool enabled) {
  std::lock_guard<std::mutex> guard(lock_);
  // Tested before the old layer is removed, so a refused call leaves that layer in place.
  if (failBitmap_) return -1;
  auto it = layers_.find(layerId);
  // Whatever holds the id goes first, a video layer included. Its layout callback goes with it, so
  // SetLayoutCallback has to be called again after each new picture.
  if (it != layers_.end()) {
    if (it->second.input) retired_.push_back(std::move(it->second.input));
    layers_.erase(it);
  }
  // Removing an id that has no layer also logs and succeeds, unlike DeleteChannel, which answers
  // -1.
  if (image == nullptr) {
    log_.push_back("remove " + std::to_string(layerId));
    return 0;
  }
  Entry& entry = layers_[layerId];
  // Only the picture's dimensions are kept, not its pixels. Layer 7 with a 64x32 picture at order
  // 1, enabled, logs "bitmap 7 64x32 z1 on".
  entry.layer.video = false;
  entry.layer.zOrder = zOrder;
  entry.layer.enabled = enabled;
  entry.layer.imageWidth = image->width;
  entry.layer.imageHeight = image->height;
  log_.push_back("bitmap " + std::to_string(layerId) + " " + std::to_string(image->width) + "x" +
                 std::to_string(image->height) + " z" + std::to_string(zOrder) + " " + OnOff(enabled));
  return 0;
}

std::int32_t MemoryRenderModule::SetLayoutCallback(std::uint32_t streamId, VideoRenderFeedback* callback) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = layers_.find(streamId);
  if (it == layers_.end()) return -1;
  // The pointer is not owned. Draw calls a copy of it without the lock, so the callback must
  // outlive a Draw in progress even after it has been replaced; null makes Draw skip the layer.
  it->second.layer.feedback = callback;
  return 0;
}

std::int32_t MemoryRenderModule::ChangeWindow(void*) { return -1; }

std::int32_t MemoryRenderModule::Redraw() {
  std::lock_guard<std::mutex> guard(lock_);
  ++redraws_;
  return 0;
}

std::int32_t MemoryRenderModule::SpareE(std::uint32_t, std::int32_t, std::int32_t, float, float) { return -1; }

void MemoryRenderModule::SetRenderSize(float width, float height) {
  std::lock_guard<std::mutex> guard(lock_);
  width_ = width;
  height_ = height;
}

void MemoryRenderModule::FailCreateChannel(bool fail) {
  std::lock_guard<std::mutex> guard(lock_);
  failCreate_ = fail;
}

void MemoryRenderModule::FailStartStop(bool fail) {
  std::lock_guard<std::mutex> guard(lock_);
  failStartStop_ = fail;
}

void MemoryRenderModule::FailSetBitmap(bool fail) {
  std::lock_guard<std::mutex> guard(lock_);
  failBitmap_ = fail;
}

void MemoryRenderModule::SetFrameHook(std::function<void(std::uint32_t, const RawVideoFrame&)> hook) {
  std::lock_guard<std::mutex> guard(lock_);
  hook_ = std::move(hook);
}

// The hook sees a frame only if its layer exists, and after the layer has been updated, so a Find
// from the hook already counts that frame.
void MemoryRenderModule::Received(std::uint32_t id, const RawVideoFrame& frame) {
  std::function<void(std::uint32_t, const RawVideoFrame&)> hook;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = layers_.find(id);
    if (it == layers_.end()) return;
    Layer& layer = it->second.layer;
    ++layer.frames;
    layer.width = frame.width;
    layer.height = frame.height;
    layer.rotation = frame.rotation;
    // A frame without a buffer still updates count, size and rotation, while the bytes of the
    // previous frame stay.
    if (frame.buffer != nullptr) layer.lastFrame.assign(frame.buffer, frame.buffer + frame.length);
    // Copied under the lock and called outside it: the hook may then use the module, which would
    // deadlock on this mutex, and replacing the hook meanwhile does no harm to the running call.
    hook = hook_;
  }
  if (hook) hook(id, frame);
}

// Works in three steps: collect the jobs under the lock, call each layout callback without it,
// then store each answer under the lock. The size given here is also what GetRenderSize answers
// from then on. Disabled layers are asked too.
void MemoryRenderModule::Draw(float width, float height) {
  struct Job {
    std::uint32_t id;
    VideoRenderFeedback* feedback;
    LayerGeometry geometry;
  };
  std::vector<Job> jobs;
  {
    std::lock_guard<std::mutex> guard(lock_);
    width_ = width;
    height_ = height;
    for (auto& [id, entry] : layers_) {
      if (entry.layer.feedback == nullptr) continue;
      const Layer& l = entry.layer;
      LayerGeometry g;
      g.targetWidth = width;
      g.targetHeight = height;
      // Video layers report the size of their last frame, bitmap layers that of their image: a
      // 640x480 stream drawn at 1280x720 gives target 1280x720 and picture 640x480.
      g.pictureWidth = static_cast<float>(l.video ? l.width : static_cast<std::uint32_t>(l.imageWidth));
      g.pictureHeight = static_cast<float>(l.video ? l.height : static_cast<std::uint32_t>(l.imageHeight));
      g.rotation = l.rotation;
      jobs.push_back({id, l.feedback, g});
    }
  }
  for (Job& job : jobs) {
    // The callback writes through a bare pointer, so all eight floats must exist beforehand. If it
    // writes nothing, the layer gets an empty target and the whole texture.
    std::vector<float> placement{0, 0, 0, 0, 0, 1, 1, 0};
    job.feedback->ComputeLayout(job.id, &job.geometry, placement.data());
    std::lock_guard<std::mutex> guard(lock_);
    // Looked up again because the callback, or another thread, may have removed the layer in the
    // meantime.
    auto it = layers_.find(job.id);
    if (it != layers_.end()) it->second.layer.placement = std::move(placement);
  }
}

// Returns a copy, last frame bytes included, so the caller can read it without the lock and does
// not see later changes.
std::optional<MemoryRenderModule::Layer> MemoryRenderModule::Find(std::uint32_t id) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = layers_.find(id);
  if (it == layers_.end()) return std::nullopt;
  return it->second.layer;
}

std::vector<std::uint32_t> MemoryRenderModule::LayerIds() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::uint32_t> ids;
  for (const auto& [id, entry] : layers_) ids.push_back(id);
  return ids;
}

bool MemoryRenderModule::Started() const {
  std::lock_guard<std::mutex> guard(lock_);
  return started_;
}

int MemoryRenderModule::RedrawCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return redraws_;
}

std::vector<std::string> MemoryRenderModule::Log() const {
  std::lock_guard<std::mutex> guard(lock_);
  return log_;
}

}  // namespace voip
