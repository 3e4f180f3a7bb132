// What the video render module draws through: a device adapter (the
// window's drawing device, its swap chain on the host panel and the fixed
// quad pipeline) and the surfaces it creates (one picture per layer, drawn as
// a quad). D3D11DeviceAdapter and D3D11SurfaceAdapter draw through the
// software drawing layer of platform/media/draw.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/object.h"

namespace platform::imaging {
struct DecodedImage;
}

namespace voip {
struct RawVideoFrame;
}

namespace webrtc {

class D3DSurfaceAdapter {
 public:
  // A still picture: B, G, R, A rows of exactly width x height x 4 bytes.
  // `extra` is the render module's and unused. 0 or -1.
  virtual std::int32_t SetBitmap(const platform::imaging::DecodedImage* bitmap, const void* extra) = 0;
  // One I420 video frame. 0 or -1.
  virtual std::int32_t SetFrame(const voip::RawVideoFrame& frame) = 0;
  virtual void Clear() = 0;
  virtual std::uint32_t GetWidth() const = 0;
  virtual std::uint32_t GetHeight() const = 0;
  // Draws into the target rectangle (fractions of the target, y down) the
  // texture rectangle, rotated clockwise by 90, 180 or 270 degrees (any other
  // value: upright). 0, or -1 when empty or the quad can't be written.
  virtual std::int32_t Draw(std::int32_t rotation, float x0, float y0, float x1, float y1, float tu0, float tv0,
                            float tu1, float tv1) = 0;
  virtual ~D3DSurfaceAdapter() = default;
};

class D3DDeviceAdapter {
 public:
  virtual ~D3DDeviceAdapter() = default;
  // `panel` is the host panel; `event` the render thread's wake-up (unused
  // here). 0, or -1 without a panel or when a creation step fails.
  virtual std::int32_t Init(const platform::Ref<platform::Object>& panel, void* event) = 0;
  virtual std::int32_t ResizeSwapChain() = 0;
  // The application window's size truncated to integers: 0, or nonzero
  // (both left untouched) when it was not obtained.
  virtual std::int32_t GetWindowSize(std::int32_t* width, std::int32_t* height) = 0;
  virtual std::int32_t IsRenderingSuspended() = 0;
  virtual std::int32_t IsContentLost() { return 0; }
  virtual std::int32_t BeginDraw() = 0;
  virtual std::int32_t Present() = 0;
  // A new surface of this device (the caller owns it and deletes it before
  // the adapter), or null.
  virtual D3DSurfaceAdapter* CreateSurface() = 0;
};

}  // namespace webrtc
