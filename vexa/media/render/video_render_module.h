// The render module of one panel: the drawing side of the video renderers.
// A renderer object (vexa/call) adds one stream per renderer, pushes frames
// into the stream's frame input, answers the module's geometry questions
// through its layout callback and installs still pictures as bitmap layers.
//
// The operations are listed in the order the module's users rely on. Stream
// ids are chosen by the caller; one id names one layer (video or bitmap). A
// lower z-order is drawn on top of a higher one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/object.h"
#include "vexa/api/voip.h"
#include "vexa/media/video/raw_video_frame.h"

namespace voip {

// What the module tells a layout callback about one layer while drawing.
struct LayerGeometry {
  float targetWidth = 0;   // output size in pixels
  float targetHeight = 0;
  float pictureWidth = 0;  // the layer's picture as it arrived
  float pictureHeight = 0;
  std::int32_t rotation = 0;  // clockwise degrees
};

// Indices of the eight placement floats a layout callback writes: the target
// rectangle as fractions of the output (from its left and top edges) and the
// part of the texture shown.
enum PlacementIndex : int {
  kTargetLeft = 0,
  kTargetBottom = 1,
  kTargetRight = 2,
  kTargetTop = 3,
  kTextureLeft = 4,
  kTextureBottom = 5,
  kTextureRight = 6,
  kTextureTop = 7,
  kPlacementCount = 8,
};

// The layout callback of a layer.
class VideoRenderFeedback {
 public:
  // The answer is not used by the module.
  virtual std::int32_t ComputeLayout(std::uint32_t layerId, const LayerGeometry* geometry, float* placement) = 0;
  virtual ~VideoRenderFeedback() = default;
};

// A stream's frame input.
class VideoRenderCallback {
 public:
  // One raw frame (rotation 0, 90, 180 or 270); 0 or -1.
  virtual std::int32_t RenderFrame(const RawVideoFrame& frame) = 0;
  virtual ~VideoRenderCallback() = default;
};

class VideoRenderModule {
 public:
  virtual ~VideoRenderModule() = default;
  virtual std::int32_t Init() = 0;
  // A new video layer replacing any layer of that id; its frame input stays
  // the module's (valid until the layer is deleted or replaced), null on
  // failure. The rectangle is carried along unused.
  virtual VideoRenderCallback* CreateChannel(std::uint32_t streamId, std::uint32_t zOrder, float left, float top,
                                             float right, float bottom) = 0;
  virtual std::int32_t DeleteChannel(std::uint32_t streamId) = 0;
  virtual std::int32_t SetStreamZOrder(std::uint32_t streamId, std::uint32_t zOrder, float left, float top,
                                       float right, float bottom) = 0;
  virtual std::int32_t EnableStream(std::uint32_t streamId, bool enable) = 0;
  virtual std::int32_t GetStreamZOrder(std::uint32_t streamId, std::uint32_t& zOrder) = 0;
  virtual std::int32_t IsStreamEnabled(std::uint32_t streamId, bool& enabled) = 0;
  virtual std::int32_t StartRender() = 0;
  virtual std::int32_t StopRender() = 0;
  virtual std::int32_t SpareA() = 0;
  virtual bool SpareB() = 0;
  // The output size in pixels last seen (0 before anything was drawn).
  virtual std::int32_t GetRenderSize(float& width, float& height) = 0;
  // The renderer's reserved operation asks this with its stream id.
  virtual std::int32_t SpareC(std::int32_t value) = 0;
  virtual std::int32_t SpareD(std::int32_t a, std::int32_t b, std::int32_t c, std::uintptr_t d, std::uintptr_t e,
                              bool f) = 0;
  // A bitmap layer showing `image` (null: the layer is only removed).
  virtual std::int32_t SetBitmap(std::uint32_t layerId, const VoIPImage* image, std::uint32_t zOrder,
                                 std::uintptr_t extra, bool enabled) = 0;
  virtual std::int32_t SetLayoutCallback(std::uint32_t streamId, VideoRenderFeedback* callback) = 0;
  virtual std::int32_t ChangeWindow(void* window) = 0;
  virtual std::int32_t Redraw() = 0;
  // The per-stream option (two integers, two floats): a panel refuses it.
  virtual std::int32_t SpareE(std::uint32_t streamId, std::int32_t a, std::int32_t b, float c, float d) = 0;
};

// How renderers get a module for a panel. The default makes the in-memory
// module (memory_render_module.h); the drawing module installs its own.
using RenderModuleMaker = std::function<std::unique_ptr<VideoRenderModule>(const platform::Ref<platform::Object>&)>;
// Installs `maker` (empty: the default) and answers the previous one.
RenderModuleMaker SetRenderModuleMaker(RenderModuleMaker maker);
// A module for `panel`, initialised (Init's answer ignored), or null.
std::unique_ptr<VideoRenderModule> CreateRenderModule(const platform::Ref<platform::Object>& panel);

}  // namespace voip
