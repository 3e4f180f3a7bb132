// A layer's picture on the software drawing device: three R8 textures for an
// I420 frame (re-created only when the size changes) or one B8G8R8A8 texture
// for a still picture, drawn as one quad through the owner's pipeline.
// Threading: as the device adapter's (the render module's lock).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/media/draw/device.h"
#include "vexa/media/render/d3d_device_adapter.h"

namespace webrtc {

class D3D11DeviceAdapter;

enum SurfaceKind : std::int32_t { kSurfaceNone = 0, kSurfaceBgra = 1, kSurfaceI420 = 2 };

class D3D11SurfaceAdapter : public D3DSurfaceAdapter {
 public:
  explicit D3D11SurfaceAdapter(D3D11DeviceAdapter* owner) : owner_(owner) {}
  ~D3D11SurfaceAdapter() override { Clear(); }

  std::int32_t SetBitmap(const platform::imaging::DecodedImage* bitmap, const void* extra) override;
  std::int32_t SetFrame(const voip::RawVideoFrame& frame) override;
  void Clear() override;
  std::uint32_t GetWidth() const override { return width_; }
  std::uint32_t GetHeight() const override { return height_; }
  std::int32_t Draw(std::int32_t rotation, float x0, float y0, float x1, float y1, float tu0, float tv0, float tu1,
                    float tv1) override;

  SurfaceKind kind() const { return kind_; }
  const std::shared_ptr<platform::draw::Texture2D>& texture(int i) const { return textures_[i]; }

 private:
  std::int32_t CreateTextures(std::uint32_t w, std::uint32_t h, SurfaceKind kind);
  std::int32_t UploadPlane(platform::draw::Texture2D* texture, const std::uint8_t* source,
                           std::uint32_t row_length, std::uint32_t rows);

  D3D11DeviceAdapter* owner_;
  std::array<std::shared_ptr<platform::draw::Texture2D>, 3> textures_;
  std::uint32_t width_ = 0, height_ = 0;
  SurfaceKind kind_ = kSurfaceNone;
};

}  // namespace webrtc
