/*
 * Holds one picture as textures and draws it as a quad through the owner's device. SetFrame and
 * SetBitmap get their textures from CreateTextures, which also records size and kind, and fill
 * them through UploadPlane. Draw reads the recorded kind to choose the pixel shader and the number
 * of texture slots to bind. Nothing is locked here, so the caller has to keep uploads and draws
 * apart.
 */
#include "vexa/media/render/d3d11_surface_adapter.h"

#include <cstring>

#include "platform/imaging/png_decoder.h"
#include "vexa/media/render/d3d11_device_adapter.h"
#include "vexa/media/video/raw_video_frame.h"

namespace webrtc {
namespace draw = platform::draw;

namespace {

// Which corner of the target each strip vertex takes: V0 shows (tu0, tv1),
// V1 (tu0, tv0), V2 (tu1, tv1), V3 (tu1, tv0).
enum Corner { kLeftTop, kRightTop, kLeftBottom, kRightBottom };
// Indexed by strip vertex. With a clockwise quarter turn the texture's bottom left (V0) lands at
// the target's left top and its top left (V1) at the right top. The order must match the tex table
// in Draw, or the picture comes out mirrored or skewed.
constexpr Corner kCorners90[4] = {kLeftTop, kRightTop, kLeftBottom, kRightBottom};
constexpr Corner kCorners180[4] = {kRightTop, kRightBottom, kLeftTop, kLeftBottom};
constexpr Corner kCorners270[4] = {kRightBottom, kLeftBottom, kRightTop, kLeftTop};
constexpr Corner kCornersUpright[4] = {kLeftBottom, kLeftTop, kRightBottom, kRightTop};

}  // namespace

void D3D11SurfaceAdapter::Clear() {
  for (auto& t : textures_) t.reset();
  width_ = height_ = 0;
  kind_ = kSurfaceNone;
}

// The old picture is dropped before anything is created, so every failure leaves an empty surface,
// for which Draw answers -1.
std::int32_t D3D11SurfaceAdapter::CreateTextures(std::uint32_t w, std::uint32_t h, SurfaceKind kind) {
  Clear();
  if (owner_ == nullptr || !owner_->device()) return -1;
  draw::Device& device = *owner_->device();
  bool ok = false;
  if (kind == kSurfaceBgra) {
    ok = device.CreateTexture2D(w, h, draw::Format::B8G8R8A8, &textures_[0]) == draw::kOk;
  } else if (kind == kSurfaceI420) {
    // Chroma is stored at half size both ways: a 640x480 frame gets one 640x480 texture and two of
    // 320x240.
    ok = device.CreateTexture2D(w, h, draw::Format::R8, &textures_[0]) == draw::kOk &&
         device.CreateTexture2D(w / 2, h / 2, draw::Format::R8, &textures_[1]) == draw::kOk &&
         device.CreateTexture2D(w / 2, h / 2, draw::Format::R8, &textures_[2]) == draw::kOk;
  } else {
    return -1;
  }
  // One plane may exist although a later one failed; Clear drops it so that no partial set
  // remains.
  if (!ok) {
    Clear();
    return -1;
  }
  width_ = w;
  height_ = h;
  kind_ = kind;
  return 0;
}

std::int32_t D3D11SurfaceAdapter::UploadPlane(draw::Texture2D* texture, const std::uint8_t* source,
                                              std::uint32_t row_length, std::uint32_t rows) {
  if (texture == nullptr || source == nullptr) return draw::kFail;
  std::uint8_t* dest = nullptr;
  std::uint32_t pitch = 0;
  const std::int32_t hr = texture->Map(&dest, &pitch);
  if (hr < 0) return hr;
  // The mapped texture may pad its rows while the source is packed. With 100-byte rows and a pitch
  // of 128, dest advances by 128 and source by 100; a single copy would shear the picture.
  if (pitch == row_length) {
    std::memcpy(dest, source, std::size_t(row_length) * rows);
  } else {
    for (std::uint32_t r = 0; r < rows; ++r) {
      std::memcpy(dest, source, row_length);
      dest += pitch;
      source += row_length;
    }
  }
  texture->Unmap();
  return hr;
}

std::int32_t D3D11SurfaceAdapter::SetFrame(const voip::RawVideoFrame& frame) {
  const std::uint32_t w = frame.width, h = frame.height;
  // A frame whose buffer cannot hold its three planes is refused rather
  // than read past its end.
  const std::uint64_t luma = std::uint64_t(w) * h;
  // For 640x480 this is 307200 + 2 * 76800 = 460800 bytes. The sum is 64-bit, so a large size
  // cannot wrap and slip under the capacity.
  const std::uint64_t needed = luma + 2ull * (w / 2) * (h / 2);
  if (frame.buffer == nullptr || needed > frame.capacity) return -1;
  // The kind is compared too, because a still picture of the same size has only one texture, in
  // another format.
  const bool reuse = textures_[0] && textures_[1] && textures_[2] && w == width_ && h == height_ &&
                     kind_ == kSurfaceI420;
  if (!reuse && CreateTextures(w, h, kSurfaceI420) != 0) return -1;
  const std::uint32_t u_offset = w * h;
  const std::uint32_t v_offset = (5 * w * h) / 4;
  if (UploadPlane(textures_[0].get(), frame.buffer, w, h) < 0) return -1;
  if (UploadPlane(textures_[1].get(), frame.buffer + u_offset, w / 2, h / 2) < 0) return -1;
  if (UploadPlane(textures_[2].get(), frame.buffer + v_offset, w / 2, h / 2) < 0) return -1;
  return 0;
}

std::int32_t D3D11SurfaceAdapter::SetBitmap(const platform::imaging::DecodedImage* bitmap, const void* extra) {
  (void)extra;
  if (bitmap == nullptr) return -1;
  const std::uint32_t w = bitmap->width, h = bitmap->height;
  // A still picture gets a new texture each time, even when its size is unchanged.
  if (CreateTextures(w, h, kSurfaceBgra) != 0) return -1;
  if (bitmap->bgra.size() != std::uint64_t(w) * h * 4) return -1;  // texture, size and kind stay
  return UploadPlane(textures_[0].get(), bitmap->bgra.data(), w * 4, h) < 0 ? -1 : 0;
}

std::int32_t D3D11SurfaceAdapter::Draw(std::int32_t rotation, float x0, float y0, float x1, float y1, float tu0,
                                       float tv0, float tu1, float tv1) {
  if (!textures_[0] || owner_ == nullptr || !owner_->device() || !owner_->vertexBuffer()) return -1;
  // Fractions with y down become clip coordinates with y up: x from 0.25 to 0.75 gives -0.5 to
  // 0.5, and y from 0 to 0.5 gives top 1 and bottom 0.
  const float left = 2 * x0 - 1, right = 2 * x1 - 1, top = 1 - 2 * y0, bottom = 1 - 2 * y1;
  const Corner* corners = rotation == 90    ? kCorners90
                          : rotation == 180 ? kCorners180
                          : rotation == 270 ? kCorners270
                                            : kCornersUpright;
  const float tex[4][2] = {{tu0, tv1}, {tu0, tv0}, {tu1, tv1}, {tu1, tv0}};
  draw::QuadVertex quad[4];
  for (int i = 0; i < 4; ++i) {
    const Corner c = corners[i];
    quad[i].x = (c == kLeftTop || c == kLeftBottom) ? left : right;
    quad[i].y = (c == kLeftTop || c == kRightTop) ? top : bottom;
    quad[i].z = 0;
    quad[i].u = tex[i][0];
    quad[i].v = tex[i][1];
  }
  draw::DeviceContext& context = owner_->device()->ImmediateContext();
  std::uint8_t* data = nullptr;
  if (owner_->vertexBuffer()->Map(&data) != draw::kOk || owner_->vertexBuffer()->Size() < sizeof quad) return -1;
  std::memcpy(data, quad, sizeof quad);
  owner_->vertexBuffer()->Unmap();
  // The slot order is that of the upload: Y, U, V in slots 0 to 2. A still picture needs slot 0
  // alone.
  if (kind_ == kSurfaceI420) {
    context.SetPixelShader(owner_->i420PixelShader());
    for (std::uint32_t slot = 0; slot < 3; ++slot) context.SetShaderResource(slot, textures_[slot]);
  } else {
    context.SetPixelShader(owner_->bgraPixelShader());
    context.SetShaderResource(0, textures_[0]);
  }
  context.Draw(4, 0);
  return 0;
}

}  // namespace webrtc
