// A render module that draws nothing: it keeps its streams, bitmap layers,
// frames and layout answers in memory. Renderers use it until a drawing
// module is installed, and tests read what a renderer did from it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vexa/media/render/video_render_module.h"

namespace voip {

class MemoryRenderModule final : public VideoRenderModule {
 public:
  // One layer as the module keeps it.
  struct Layer {
    bool video = true;  // false: a bitmap layer
    std::uint32_t zOrder = 0;
    bool enabled = false;
    VideoRenderFeedback* feedback = nullptr;
    // Frames received, and the last one's size and rotation.
    int frames = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int rotation = 0;
    std::vector<std::uint8_t> lastFrame;
    // Bitmap layers: the picture's size.
    int imageWidth = 0;
    int imageHeight = 0;
    // The last layout answer.
    std::optional<std::vector<float>> placement;
  };

  explicit MemoryRenderModule(platform::Ref<platform::Object> panel = {});
  ~MemoryRenderModule() override;

  std::int32_t Init() override;
  VideoRenderCallback* CreateChannel(std::uint32_t streamId, std::uint32_t zOrder, float left, float top, float right,
                                     float bottom) override;
  std::int32_t DeleteChannel(std::uint32_t streamId) override;
  std::int32_t SetStreamZOrder(std::uint32_t streamId, std::uint32_t zOrder, float left, float top, float right,
                               float bottom) override;
  std::int32_t EnableStream(std::uint32_t streamId, bool enable) override;
  std::int32_t GetStreamZOrder(std::uint32_t streamId, std::uint32_t& zOrder) override;
  std::int32_t IsStreamEnabled(std::uint32_t streamId, bool& enabled) override;
  std::int32_t StartRender() override;
  std::int32_t StopRender() override;
  std::int32_t SpareA() override { return 0; }
  bool SpareB() override { return false; }
  std::int32_t GetRenderSize(float& width, float& height) override;
  std::int32_t SpareC(std::int32_t value) override;
  std::int32_t SpareD(std::int32_t, std::int32_t, std::int32_t, std::uintptr_t, std::uintptr_t, bool) override {
    return 0;
  }
  std::int32_t SetBitmap(std::uint32_t layerId, const VoIPImage* image, std::uint32_t zOrder, std::uintptr_t extra,
                         bool enabled) override;
  std::int32_t SetLayoutCallback(std::uint32_t streamId, VideoRenderFeedback* callback) override;
  std::int32_t ChangeWindow(void* window) override;
  std::int32_t Redraw() override;
  std::int32_t SpareE(std::uint32_t streamId, std::int32_t a, std::int32_t b, float c, float d) override;

  // --- what tests and the default maker see ---
  // The output size GetRenderSize answers (0 x 0 at start).
  void SetRenderSize(float width, float height);
  // Makes the next CreateChannel / StartRender / StopRender / SetBitmap fail.
  void FailCreateChannel(bool fail);
  void FailStartStop(bool fail);
  void FailSetBitmap(bool fail);
  // Called with every frame after it was recorded (on the sender's thread).
  void SetFrameHook(std::function<void(std::uint32_t streamId, const RawVideoFrame&)> hook);
  // Asks every layer with a layout callback where it goes in a window of
  // that size (its picture as last received) and records the answers.
  void Draw(float width, float height);

  std::optional<Layer> Find(std::uint32_t id) const;
  std::vector<std::uint32_t> LayerIds() const;
  bool Started() const;
  int RedrawCount() const;
  // Every operation that changed a layer, in order ("add 3 z1", "bitmap 4
  // 20x10 z0 on", "remove 4", "enable 3 on", "z 3 5", "start", "stop").
  std::vector<std::string> Log() const;
  const platform::Ref<platform::Object>& Panel() const { return panel_; }

 private:
  class Input;
  struct Entry {
    Layer layer;
    std::unique_ptr<Input> input;
  };
  void Received(std::uint32_t id, const RawVideoFrame& frame);
  void Note(std::string text);

  platform::Ref<platform::Object> panel_;
  mutable std::mutex lock_;
  std::map<std::uint32_t, Entry> layers_;
  // Frame inputs of deleted or replaced layers (a sender may still hold one).
  std::vector<std::unique_ptr<Input>> retired_;
  std::vector<std::string> log_;
  bool started_ = false;
  int redraws_ = 0;
  float width_ = 0;
  float height_ = 0;
  bool failCreate_ = false;
  bool failStartStop_ = false;
  bool failBitmap_ = false;
  std::function<void(std::uint32_t, const RawVideoFrame&)> hook_;
};

}  // namespace voip
