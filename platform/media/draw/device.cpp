/*
 * Draws textured quads in software into BGRA textures and hands finished pictures to a presenter.
 * A Device creates textures, vertex buffers and swap chains; a DeviceContext holds the bound
 * target, shaders, buffers and textures. Draw checks that state, runs the vertex shader and then
 * takes either the aligned quad path or the triangle rasteriser, which shades pixel by pixel.
 * SwapChain::Present copies buffer 0 into a packed picture and passes it on. State must be bound
 * before Draw, which otherwise draws nothing.
 */
#include "platform/media/draw/device.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace platform::draw {
namespace {

std::atomic<bool> g_fail_next_device{false};

// Rounds up to a multiple of 16 that is strictly larger than the row: 60 bytes give 64, and 64
// bytes give 80.
std::uint32_t PaddedPitch(std::uint32_t row_bytes) {
  // Always wider than the row, so writers take the row-by-row path.
  return (row_bytes / 16 + 1) * 16;
}

// Twice the signed area of the triangle a, b, p. The sign tells on which side of the edge from a
// to b the point lies, and 0 means on the line.
float EdgeFunction(float ax, float ay, float bx, float by, float px, float py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

}  // namespace

Texture2D::Texture2D(std::uint32_t width, std::uint32_t height, Format format)
    : width_(width), height_(height), format_(format) {
  Resize(width, height);
}

// Old contents are dropped and the new picture is all zero. Pointers obtained earlier from Map or
// Row must not be used afterwards, since the storage may have moved.
void Texture2D::Resize(std::uint32_t width, std::uint32_t height) {
  width_ = width;
  height_ = height;
  pitch_ = PaddedPitch(width * BytesPerPixel());
  pixels_.assign(std::size_t(pitch_) * height, 0);
}

std::int32_t Texture2D::Map(std::uint8_t** data, std::uint32_t* row_pitch) {
  // A second Map before the texture is released fails and leaves the outputs untouched.
  if (data == nullptr || row_pitch == nullptr || mapped_) return kFail;
  mapped_ = true;
  ++maps_;
  *data = pixels_.data();
  *row_pitch = pitch_;
  return kOk;
}

Float4 Texture2D::Texel(std::uint32_t x, std::uint32_t y) const {
  const std::uint8_t* p = Row(y) + std::size_t(x) * BytesPerPixel();
  constexpr float k = 1.0f / 255.0f;
  if (format_ == Format::R8) return {p[0] * k, 0.0f, 0.0f, 1.0f};
  // Bytes are stored as B, G, R, A while Float4 is ordered r, g, b, a, hence the swapped indices.
  return {p[2] * k, p[1] * k, p[0] * k, p[3] * k};
}

// Bilinear sample with clamped edges. Texel centres lie at half positions, hence the 0.5: with a
// width of 4, u = 0.5 gives x = 1.5, so texels 1 and 2 are blended with fx = 0.5. At u = 0, x is
// -0.5 and both neighbours clamp to texel 0.
Float4 Texture2D::Sample(float u, float v) const {
  if (width_ == 0 || height_ == 0) return {};
  const float x = u * float(width_) - 0.5f;
  const float y = v * float(height_) - 0.5f;
  const float xf = std::floor(x), yf = std::floor(y);
  const float fx = x - xf, fy = y - yf;
  auto clampi = [](float c, std::uint32_t n) -> std::uint32_t {
    // The range is tested before the cast, because converting a negative, oversized or NaN float
    // to an unsigned integer is undefined. The negated comparison sends NaN to 0.
    if (!(c > 0.0f)) return 0;
    if (c >= float(n - 1)) return n - 1;
    return static_cast<std::uint32_t>(c);
  };
  const std::uint32_t x0 = clampi(xf, width_), x1 = clampi(xf + 1.0f, width_);
  const std::uint32_t y0 = clampi(yf, height_), y1 = clampi(yf + 1.0f, height_);
  const Float4 a = Texel(x0, y0), b = Texel(x1, y0), c = Texel(x0, y1), d = Texel(x1, y1);
  auto mix = [&](float ta, float tb, float tc, float td) {
    const float top = ta + (tb - ta) * fx;
    const float bottom = tc + (td - tc) * fx;
    return top + (bottom - top) * fy;
  };
  return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
}

std::vector<std::uint8_t> Texture2D::Packed() const {
  // Appended row by row: the picture is not zeroed first.
  const std::size_t row = std::size_t(width_) * BytesPerPixel();
  std::vector<std::uint8_t> out;
  out.reserve(row * height_);
  for (std::uint32_t y = 0; y < height_; ++y) out.insert(out.end(), Row(y), Row(y) + row);
  return out;
}

std::int32_t VertexBuffer::Map(std::uint8_t** data) {
  // The forced failure works once: the flag is cleared here, so the next Map goes through.
  if (fail_map_) {
    fail_map_ = false;
    return kFail;
  }
  if (data == nullptr) return kFail;
  *data = bytes_.data();
  return kOk;
}

void DeviceContext::ClearRenderTarget(const Float4& colour) {
  if (!target_) return;
  const std::uint8_t px[4] = {ToUnorm8(colour.b), ToUnorm8(colour.g), ToUnorm8(colour.r), ToUnorm8(colour.a)};
  const std::uint32_t w = target_->Width(), h = target_->Height();
  if (w == 0 || h == 0) return;
  // One row filled, the others copied from it.
  std::uint8_t* first = target_->Row(0);
  for (std::uint32_t x = 0; x < w; ++x) std::memcpy(first + std::size_t(x) * 4, px, 4);
  for (std::uint32_t y = 1; y < h; ++y) std::memcpy(target_->Row(y), first, std::size_t(w) * 4);
}

void DeviceContext::SetVertexBuffer(std::shared_ptr<VertexBuffer> b, std::uint32_t stride, std::uint32_t offset) {
  vb_ = std::move(b);
  stride_ = stride;
  offset_ = offset;
}

void DeviceContext::SetShaderResource(std::uint32_t slot, std::shared_ptr<Texture2D> t) {
  if (slot < resources_.size()) resources_[slot] = std::move(t);
}

void DeviceContext::ClearState() {
  // Assigning a fresh context resets the bindings, so the aligned quad switch is carried across by
  // hand.
  const bool aligned = aligned_quads_;
  *this = DeviceContext{};
  aligned_quads_ = aligned;
}

void DeviceContext::ShadePixel(std::uint8_t* out, float u, float v, const Texture2D* const* planes) const {
  Float4 c;
  if (ps_->kind == PixelShaderKind::I420) {
    // An unbound plane reads as 0 instead of stopping the draw.
    auto red = [&](int slot) { return planes[slot] ? planes[slot]->SampleRed(u, v) : 0.0f; };
    c = I420PixelShader(red(0), red(1), red(2));
  } else {
    c = BgraPixelShader(planes[0] ? planes[0]->Sample(u, v) : Float4{});
  }
  out[0] = ToUnorm8(c.b);
  out[1] = ToUnorm8(c.g);
  out[2] = ToUnorm8(c.r);
  out[3] = ToUnorm8(c.a);
}

void DeviceContext::DrawTriangle(const VertexOutput* a, const VertexOutput* b, const VertexOutput* c) {
  const Viewport& vp = viewport_;
  auto sx = [&](const VertexOutput* o) { return vp.x + (o->position[0] + 1.0f) * 0.5f * vp.width; };
  auto sy = [&](const VertexOutput* o) { return vp.y + (1.0f - o->position[1]) * 0.5f * vp.height; };
  const float ax = sx(a), ay = sy(a), bx = sx(b), by = sy(b), cx = sx(c), cy = sy(c);
  const float area = EdgeFunction(ax, ay, bx, by, cx, cy);
  // A triangle without area covers nothing, and dividing by it below would give infinite weights.
  if (area == 0.0f || !std::isfinite(area)) return;
  const float right = std::min(float(target_->Width()), vp.x + vp.width);
  const float bottom = std::min(float(target_->Height()), vp.y + vp.height);
  const float left = std::max(0.0f, vp.x), top = std::max(0.0f, vp.y);
  const float min_x = std::max(left, std::min({ax, bx, cx}));
  const float max_x = std::min(right, std::max({ax, bx, cx}));
  const float min_y = std::max(top, std::min({ay, by, cy}));
  const float max_y = std::min(bottom, std::max({ay, by, cy}));
  // Written negated so that a NaN bound also ends the draw.
  if (!(min_x < max_x) || !(min_y < max_y)) return;
  const int x0 = int(std::floor(min_x)), x1 = int(std::ceil(max_x));
  const int y0 = int(std::floor(min_y)), y1 = int(std::ceil(max_y));
  // The barycentric weights are affine in the pixel position: their steps
  // along a row are computed once.
  const float inv = 1.0f / area;
  // Derivatives of the three edge functions by x, scaled like the weights. Since inv keeps the
  // sign of the area, inside weights are positive for either winding, which a strip needs because
  // its triangles alternate.
  const float w0x = (cy - by) * -inv;
  const float w1x = (ay - cy) * -inv;
  const float w2x = (by - ay) * -inv;
  const Texture2D* planes[3] = {resources_[0].get(), resources_[1].get(), resources_[2].get()};
  for (int y = y0; y < y1; ++y) {
    const float py = float(y) + 0.5f;
    if (py < top || py >= bottom) continue;
    std::uint8_t* row = target_->Row(std::uint32_t(y));
    const float px0 = float(x0) + 0.5f;
    // Weights are computed afresh at the start of a row, so rounding from the stepping cannot
    // build up from row to row.
    float w0 = EdgeFunction(bx, by, cx, cy, px0, py) * inv;
    float w1 = EdgeFunction(cx, cy, ax, ay, px0, py) * inv;
    float w2 = EdgeFunction(ax, ay, bx, by, px0, py) * inv;
    for (int x = x0; x < x1; ++x, w0 += w0x, w1 += w1x, w2 += w2x) {
      const float px = float(x) + 0.5f;
      if (px < left || px >= right) continue;
      // Points exactly on an edge count as inside. A pixel on the edge shared by two triangles may
      // be written twice, the later one winning, but leaves no gap.
      if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
      const float u = w0 * a->u + w1 * b->u + w2 * c->u;
      const float v = w0 * a->v + w1 * b->v + w2 * c->v;
      ShadePixel(row + std::size_t(x) * 4, u, v, planes);
    }
  }
}

void DeviceContext::Draw(std::uint32_t count, std::uint32_t start) {
  // Counted before the checks, so a draw that ends up painting nothing is included.
  ++draws_;
  if (!target_ || target_->GetFormat() != Format::B8G8R8A8 || !vb_ || !vs_ || !ps_ || !layout_ || !strip_ ||
      stride_ != sizeof(QuadVertex))
    return;
  std::vector<VertexOutput> out;
  for (std::uint32_t i = start; i < start + count; ++i) {
    const std::size_t at = offset_ + std::size_t(i) * stride_;
    // One vertex beyond the buffer drops the whole draw, as rasterising starts only after the
    // loop.
    if (at + sizeof(QuadVertex) > vb_->Size()) return;
    QuadVertex in;
    std::memcpy(&in, vb_->Data() + at, sizeof in);
    out.push_back(QuadVertexShader(in));
  }
  // DrawAlignedQuad returns false when the quad does not suit it, and the triangles below then
  // draw it. A true result may also mean that no pixel was covered.
  if (out.size() == 4 && aligned_quads_ && DrawAlignedQuad(out.data())) {
    ++aligned_draws_;
    return;
  }
  // A strip of n vertices makes n - 2 triangles: four give (0, 1, 2) and (1, 2, 3).
  for (std::size_t i = 2; i < out.size(); ++i) DrawTriangle(&out[i - 2], &out[i - 1], &out[i]);
}

SwapChain::SwapChain(std::uint32_t width, std::uint32_t height, std::uint32_t buffers) {
  for (std::uint32_t i = 0; i < std::max<std::uint32_t>(buffers, 1); ++i)
    buffers_.push_back(std::make_shared<Texture2D>(width, height, Format::B8G8R8A8));
}

std::int32_t SwapChain::ResizeBuffers(std::uint32_t count, std::uint32_t width, std::uint32_t height,
                                      Format format) {
  // The buffer count and format are fixed at creation; only the size can change.
  if (count != buffers_.size() || format != Format::B8G8R8A8) return kFail;
  for (auto& b : buffers_) b->Resize(width, height);
  return kOk;
}

std::shared_ptr<Texture2D> SwapChain::GetBuffer(std::uint32_t index) const {
  return index < buffers_.size() ? buffers_[index] : nullptr;
}

// Buffers do not rotate: buffer 0 stays the one to draw into, and its picture is copied to buffer
// 1 when there is one.
std::int32_t SwapChain::Present(std::uint32_t sync_interval) {
  (void)sync_interval;  // no display to wait for
  if (fail_present_) return kFail;
  ++presents_;
  // The back buffer becomes the front picture.
  const auto& back = buffers_[0];
  auto picture = std::make_shared<Picture>();
  picture->width = back->Width();
  picture->height = back->Height();
  picture->bgra = back->Packed();
  if (buffers_.size() > 1) {
    auto& front = buffers_[1];
    for (std::uint32_t y = 0; y < back->Height(); ++y)
      std::memcpy(front->Row(y), back->Row(y), std::size_t(back->Width()) * 4);
  }
  Presenter p;
  {
    // The presenter is copied under the lock and called outside it, so it can call SetPresenter
    // itself without deadlocking.
    std::lock_guard<std::mutex> g(presenter_lock_);
    p = presenter_;
  }
  if (p) p(std::move(picture));
  return kOk;
}

void SwapChain::SetPresenter(Presenter p) {
  std::lock_guard<std::mutex> g(presenter_lock_);
  presenter_ = std::move(p);
}

std::int32_t Device::Create(const FeatureLevel* levels, std::size_t count, std::shared_ptr<Device>* device,
                            FeatureLevel* chosen) {
  if (device == nullptr) return kFail;
  device->reset();
  // The exchange comes first in the condition, so a requested failure is used up even when the
  // levels are also invalid. Otherwise the first level offered is taken.
  if (g_fail_next_device.exchange(false) || levels == nullptr || count == 0) return kFail;
  *device = std::make_shared<Device>(levels[0]);
  if (chosen != nullptr) *chosen = levels[0];
  return kOk;
}

void Device::FailNextCreate() { g_fail_next_device = true; }

std::int32_t Device::CreateTexture2D(std::uint32_t width, std::uint32_t height, Format format,
                                     std::shared_ptr<Texture2D>* out) {
  if (out == nullptr) return kFail;
  out->reset();
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return kFail;
  if (format != Format::R8 && format != Format::B8G8R8A8) return kFail;
  // At 0 creation fails, a positive count goes down by one per texture, and a negative one sets no
  // limit.
  if (textures_left_ == 0) return kFail;
  if (textures_left_ > 0) --textures_left_;
  *out = std::make_shared<Texture2D>(width, height, format);
  ++textures_made_;
  return kOk;
}

std::int32_t Device::CreateVertexBuffer(std::size_t size, std::shared_ptr<VertexBuffer>* out) {
  if (out == nullptr || size == 0) return kFail;
  *out = std::make_shared<VertexBuffer>(size);
  return kOk;
}

std::int32_t Device::CreateSwapChain(std::uint32_t width, std::uint32_t height, std::uint32_t buffers,
                                     std::shared_ptr<SwapChain>* out) {
  if (out == nullptr || buffers == 0) return kFail;
  *out = std::make_shared<SwapChain>(width, height, buffers);
  return kOk;
}

}  // namespace platform::draw
