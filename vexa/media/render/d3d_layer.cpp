/*
 * Keeps each layer's picture, placement and redraw flag in step under the renderer's shared lock.
 * RenderFrame and SetPicture upload to the surface and mark geometry or content as changed; Draw
 * then asks the layout callback if needed, draws, and clears the change mark on success. The lock
 * must be recursive, since these methods call SetChanged while already holding it.
 */
#include "vexa/media/render/d3d_layer.h"

#include <cstring>

#include "platform/imaging/png_decoder.h"
#include "vexa/media/video/raw_video_frame.h"

namespace webrtc {

using Guard = std::lock_guard<std::recursive_mutex>;

// Without a device there is no surface, and Draw and the uploads then answer -1.
D3DLayer::D3DLayer(D3DDeviceAdapter* device, std::recursive_mutex* lock, std::uint32_t id)
    : lock_(lock), device_(device), surface_(device != nullptr ? device->CreateSurface() : nullptr), id_(id) {}

D3DLayer::~D3DLayer() { delete surface_; }

void D3DLayer::SetChanged(bool value) {
  Guard guard(*lock_);
  changed_ = value;
}

std::int32_t D3DLayer::GetChanged(bool* out) {
  Guard guard(*lock_);
  if (out != nullptr) *out = changed_;
  return 0;
}

std::int32_t D3DLayer::Draw(std::int32_t targetWidth, std::int32_t targetHeight, bool force) {
  Guard guard(*lock_);
  if (surface_ == nullptr) return -1;
  if (force || geometryDirty_) {
    // Cleared before the callback runs, so a geometry change it makes through this layer on the
    // same thread is kept for the next draw. The callback runs with the lock held.
    geometryDirty_ = false;
    if (layoutCallback_ != nullptr) {
      const voip::LayerGeometry geometry{float(targetWidth), float(targetHeight), float(width_), float(height_),
                                         rotation_};
      layoutCallback_->ComputeLayout(id_, &geometry, placement_.data());
    }
  }
  // The surface takes left, top, right, bottom for the target and the texture.
  const auto& p = placement_;
  // The placement is stored as left, bottom, right, top, hence the swapped indices: the initial
  // texture part 0, 1, 1, 0 is passed as 0, 0, 1, 1.
  const std::int32_t result = surface_->Draw(rotation_, p[0], p[3], p[2], p[1], p[4], p[7], p[6], p[5]);
  // After a failed draw the mark stays as it was, so a pending change is not lost.
  if (result == 0) SetChanged(false);
  return result;
}

void D3DLayer::SetShown(bool shown) {
  Guard guard(*lock_);
  shown_ = shown;
}

bool D3DLayer::Shown() {
  Guard guard(*lock_);
  return shown_;
}

void D3DLayer::SetLayoutCallback(voip::VideoRenderFeedback* callback) {
  Guard guard(*lock_);
  layoutCallback_ = callback;
  // A pass between the layer's creation and this call may have drawn it
  // without a callback, which cleared the geometry flag: the new callback
  // must still be asked where the layer goes.
  geometryDirty_ = true;
  if (shown_) changed_ = true;
}

bool D3DLayer::GeometryDirty() {
  Guard guard(*lock_);
  return geometryDirty_;
}

std::array<float, 8> D3DLayer::Placement() {
  Guard guard(*lock_);
  return placement_;
}

std::int32_t D3DLayer::PictureWidth() {
  Guard guard(*lock_);
  return width_;
}

std::int32_t D3DLayer::PictureHeight() {
  Guard guard(*lock_);
  return height_;
}

std::int32_t D3DLayer::Rotation() {
  Guard guard(*lock_);
  return rotation_;
}

std::int32_t D3DChannel::RenderFrame(const voip::RawVideoFrame& frame) {
  Guard guard(*lock_);
  if (surface_ == nullptr) return -1;
  const auto w = static_cast<std::int32_t>(frame.width), h = static_cast<std::int32_t>(frame.height);
  // Size and rotation are taken over before the upload, and stay even if the frame is then
  // dropped.
  if (w != width_ || h != height_ || frame.rotation != rotation_) {
    width_ = w;
    height_ = h;
    rotation_ = frame.rotation;
    geometryDirty_ = true;
  }
  // A hidden layer still takes the frame but is not marked changed; SetShown does not mark it
  // either.
  if (surface_->SetFrame(frame) == 0 && shown_) SetChanged(true);
  return 0;
}

std::int32_t D3DBitmapLayer::SetPicture(const voip::VoIPImage* bitmap, std::uintptr_t extra) {
  Guard guard(*lock_);
  if (surface_ == nullptr) return -1;
  // Only the surface is emptied: size, geometry flag and change mark keep their values.
  if (bitmap == nullptr) {
    surface_->Clear();
    return 0;
  }
  if (bitmap->pixels == nullptr || bitmap->width <= 0 || bitmap->height <= 0 ||
      bitmap->stride < bitmap->width * 4) {
    return -1;
  }
  platform::imaging::DecodedImage image;
  image.width = static_cast<std::uint32_t>(bitmap->width);
  image.height = static_cast<std::uint32_t>(bitmap->height);
  const std::size_t row = std::size_t(image.width) * 4;
  image.bgra.resize(row * image.height);
  // Strips the row padding: at width 3 and stride 16, 12 bytes are copied from offsets 0, 16, 32
  // and so on. SetBitmap accepts only packed rows.
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::memcpy(image.bgra.data() + row * y, bitmap->pixels + std::size_t(bitmap->stride) * y, row);
  }
  if (surface_->SetBitmap(&image, reinterpret_cast<const void*>(extra)) != 0) return -1;
  const auto w = static_cast<std::int32_t>(surface_->GetWidth()), h = static_cast<std::int32_t>(surface_->GetHeight());
  if (w != width_ || h != height_) geometryDirty_ = true;  // a new size is placed anew
  width_ = w;
  height_ = h;
  SetChanged(true);
  return 0;
}

}  // namespace webrtc
