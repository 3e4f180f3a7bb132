// What the renderer draws: layers. A video layer (D3DChannel) is at the same
// time its stream's frame input; a bitmap layer (D3DBitmapLayer) shows a still
// picture. Each owns one surface of the device, remembers its picture's size
// and rotation, and is placed by its layout callback, which it asks again
// only when the output size, the picture's geometry or a forced redraw
// requires it.
//
// Threading: every operation runs under the renderer's one recursive lock
// (uploads on the sender's thread, draws on the render thread).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "vexa/media/render/d3d_device_adapter.h"
#include "vexa/media/render/video_render_module.h"

namespace webrtc {

class D3DLayer {
 public:
  // The placement a layer starts with: an empty target, the whole texture.
  static constexpr std::array<float, 8> kInitialPlacement = {0, 0, 0, 0, 0, 1, 1, 0};

  D3DLayer(D3DDeviceAdapter* device, std::recursive_mutex* lock, std::uint32_t id);
  virtual ~D3DLayer();
  D3DLayer(const D3DLayer&) = delete;
  D3DLayer& operator=(const D3DLayer&) = delete;

  void SetChanged(bool value);
  std::int32_t GetChanged(bool* out);
  // Draws into a target of that size; asks the layout callback first when
  // forced or when the picture's geometry changed. The surface's answer, -1
  // without a surface.
  std::int32_t Draw(std::int32_t targetWidth, std::int32_t targetHeight, bool force);

  std::uint32_t Id() const { return id_; }
  void SetShown(bool shown);
  bool Shown();
  void SetLayoutCallback(voip::VideoRenderFeedback* callback);
  // For tests: what the layer holds now.
  bool GeometryDirty();
  std::array<float, 8> Placement();
  std::int32_t PictureWidth();
  std::int32_t PictureHeight();
  std::int32_t Rotation();

 protected:
  std::recursive_mutex* lock_;
  D3DDeviceAdapter* device_;
  D3DSurfaceAdapter* surface_;
  std::uint32_t id_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t rotation_ = 0;
  bool shown_ = false;
  bool geometryDirty_ = true;
  voip::VideoRenderFeedback* layoutCallback_ = nullptr;
  std::array<float, 8> placement_ = kInitialPlacement;
  bool changed_ = false;
};

// A video stream's layer and frame input.
class D3DChannel final : public voip::VideoRenderCallback, public D3DLayer {
 public:
  D3DChannel(D3DDeviceAdapter* device, std::recursive_mutex* lock, std::uint32_t id) : D3DLayer(device, lock, id) {}
  // Uploads the frame at once (no queue: the newest frame wins). 0, also
  // when the upload failed (the frame is dropped); -1 without a surface.
  std::int32_t RenderFrame(const voip::RawVideoFrame& frame) override;
};

// A still picture's layer.
class D3DBitmapLayer final : public D3DLayer {
 public:
  using D3DLayer::D3DLayer;
  // Null empties the surface (0). The picture is copied: B, G, R, A rows of
  // `stride` bytes; a picture whose rows do not fit its stride gives -1.
  std::int32_t SetPicture(const voip::VoIPImage* bitmap, std::uintptr_t extra);
};

}  // namespace webrtc
