// A software drawing device, offering the operations the video renderer
// draws with:
// - Device: made for a list of feature levels (always answers the first);
//   creates dynamic 2-D textures (R8, B8G8R8A8), the 80-byte quad buffer and
//   the fixed states. Creation failures are injectable for tests.
// - Texture2D: CPU-writable picture; Map (write-discard) hands out rows with
//   a pitch always larger than the row (rows padded to 16 bytes, plus 16).
// - DeviceContext: the immediate context; binds a render target, states,
//   shaders and up to three textures, clears, and draws a 4-vertex triangle
//   strip: vertices go through the quad vertex shader, texture coordinates
//   are interpolated without perspective and sampled (bilinear, clamped) at
//   pixel centres, the pixel shader's output is stored without blending.
//   A quad that covers an axis-aligned rectangle with its texture along the
//   axes (the video renderer's every quad, rotations included) is drawn row
//   by row instead: the same sampling and shader arithmetic, but per row
//   from precomputed texel columns, source rows filtered once and reused,
//   and the conversion four pixels at a time (aligned_quad.cpp).
// - SwapChain: two B8G8R8A8 buffers; Present copies the back buffer out as a
//   B, G, R, A picture and hands it to the attached presenter (the panel).
// Threading: a device's objects are used by one thread at a time (the
// caller's lock); the presenter is called on the presenting thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/draw/shaders.h"

namespace platform::draw {

inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);

enum class FeatureLevel : std::uint32_t {
  Level9_1 = 0x9100, Level9_2 = 0x9200, Level9_3 = 0x9300, Level10_0 = 0xa000,
  Level10_1 = 0xa100, Level11_0 = 0xb000, Level11_1 = 0xb100,
};

enum class Format : std::uint32_t { Unknown = 0, R8 = 61, B8G8R8A8 = 87 };

enum class PixelShaderKind { Bgra, I420 };

// A CPU-writable 2-D texture (also the swap chain's buffers).
class Texture2D {
 public:
  Texture2D(std::uint32_t width, std::uint32_t height, Format format);
  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }
  Format GetFormat() const { return format_; }
  std::uint32_t BytesPerPixel() const { return format_ == Format::R8 ? 1 : 4; }
  std::uint32_t RowPitch() const { return pitch_; }
  // Write-discard mapping: the rows' memory and the pitch between rows.
  std::int32_t Map(std::uint8_t** data, std::uint32_t* row_pitch);
  void Unmap() { mapped_ = false; }
  int MapCount() const { return maps_; }
  const std::uint8_t* Row(std::uint32_t y) const { return pixels_.data() + std::size_t(y) * pitch_; }
  std::uint8_t* Row(std::uint32_t y) { return pixels_.data() + std::size_t(y) * pitch_; }
  // Bilinear sample with clamped addressing at normalised (u, v): R8 gives
  // (r, 0, 0, 1); B8G8R8A8 gives its red, green, blue and alpha.
  Float4 Sample(float u, float v) const;
  // The red channel of Sample (the one the I420 shader reads).
  float SampleRed(float u, float v) const;
  // The picture as tightly packed rows (width x bytes per pixel each).
  std::vector<std::uint8_t> Packed() const;
  void Resize(std::uint32_t width, std::uint32_t height);

 private:
  Float4 Texel(std::uint32_t x, std::uint32_t y) const;
  std::uint32_t width_, height_;
  Format format_;
  std::uint32_t pitch_ = 0;
  std::vector<std::uint8_t> pixels_;
  bool mapped_ = false;
  int maps_ = 0;
};

inline float Texture2D::SampleRed(float u, float v) const {
  if (format_ != Format::R8) return Sample(u, v).r;
  if (width_ == 0 || height_ == 0) return 0.0f;
  const float x = u * float(width_) - 0.5f;
  const float y = v * float(height_) - 0.5f;
  // Below 0 both neighbours clamp to the first texel, above the last both to
  // the last one, so the weights only matter in between.
  // Beyond the last texel both neighbours are the last one as well; the
  // index is held there so that no conversion overflows.
  const int wm = int(width_) - 1, hm = int(height_) - 1;
  const int xi = !(x >= 0.0f) ? -1 : x >= float(wm) ? wm : static_cast<int>(x);
  const int yi = !(y >= 0.0f) ? -1 : y >= float(hm) ? hm : static_cast<int>(y);
  const float fx = x - float(xi), fy = y - float(yi);
  const int x0 = std::clamp(xi, 0, wm), x1 = std::clamp(xi + 1, 0, wm);
  const int y0 = std::clamp(yi, 0, hm), y1 = std::clamp(yi + 1, 0, hm);
  const std::uint8_t* r0 = pixels_.data() + std::size_t(y0) * pitch_;
  const std::uint8_t* r1 = pixels_.data() + std::size_t(y1) * pitch_;
  const float top = float(r0[x0]) + float(int(r0[x1]) - int(r0[x0])) * fx;
  const float bottom = float(r1[x0]) + float(int(r1[x1]) - int(r1[x0])) * fx;
  return (top + (bottom - top) * fy) * (1.0f / 255.0f);
}

// The quad buffer (80 bytes: four QuadVertex).
class VertexBuffer {
 public:
  explicit VertexBuffer(std::size_t size) : bytes_(size) {}
  std::int32_t Map(std::uint8_t** data);
  void Unmap() {}
  std::size_t Size() const { return bytes_.size(); }
  const std::uint8_t* Data() const { return bytes_.data(); }
  // Makes the next Map fail (tests).
  void FailNextMap() { fail_map_ = true; }

 private:
  std::vector<std::uint8_t> bytes_;
  bool fail_map_ = false;
};

struct InputElement {
  const char* semantic;
  std::uint32_t index;
  std::uint32_t components;  // 32-bit floats
  std::uint32_t offset;
};
struct InputLayout {
  std::vector<InputElement> elements;
};
struct SamplerState {
  bool linear = true;
  bool clamp = true;
  float max_lod = 3.402823466e38f;
};
struct RasterizerState {
  bool solid = true;
  bool cull_none = true;
  bool front_clockwise = true;
  bool depth_clip = true;
};
struct Viewport {
  float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};
struct VertexShader {};
struct PixelShader {
  PixelShaderKind kind;
};

class DeviceContext {
 public:
  void SetRenderTarget(std::shared_ptr<Texture2D> target) { target_ = std::move(target); }
  const std::shared_ptr<Texture2D>& RenderTarget() const { return target_; }
  void ClearRenderTarget(const Float4& colour);
  void SetInputLayout(std::shared_ptr<InputLayout> l) { layout_ = std::move(l); }
  void SetVertexBuffer(std::shared_ptr<VertexBuffer> b, std::uint32_t stride, std::uint32_t offset);
  void SetTriangleStrip() { strip_ = true; }
  void SetVertexShader(std::shared_ptr<VertexShader> s) { vs_ = std::move(s); }
  void SetPixelShader(std::shared_ptr<PixelShader> s) { ps_ = std::move(s); }
  const std::shared_ptr<PixelShader>& GetPixelShader() const { return ps_; }
  void SetShaderResource(std::uint32_t slot, std::shared_ptr<Texture2D> t);
  void SetSampler(std::shared_ptr<SamplerState> s) { sampler_ = std::move(s); }
  void SetRasterizerState(std::shared_ptr<RasterizerState> s) { rasterizer_ = std::move(s); }
  void SetViewport(const Viewport& v) { viewport_ = v; }
  const Viewport& GetViewport() const { return viewport_; }
  // Unbinds everything.
  void ClearState();
  // Draws `count` vertices from `start` as a triangle strip into the target.
  // Nothing is drawn when the pipeline is incomplete.
  void Draw(std::uint32_t count, std::uint32_t start);
  int DrawCount() const { return draws_; }
  // Tests: false draws every quad through the general triangle rasteriser
  // (the reference the row-by-row quads are checked against). Kept by
  // ClearState.
  void SetAlignedQuadPath(bool on) { aligned_quads_ = on; }
  // How many draws took the row-by-row path (tests).
  int AlignedQuadDraws() const { return aligned_draws_; }

 private:
  void DrawTriangle(const VertexOutput* a, const VertexOutput* b, const VertexOutput* c);
  void ShadePixel(std::uint8_t* out, float u, float v, const Texture2D* const* planes) const;
  // The row-by-row path for a 4-vertex strip; false when the quad does not
  // qualify (nothing drawn then).
  bool DrawAlignedQuad(const VertexOutput* quad);
  std::shared_ptr<Texture2D> target_;
  std::shared_ptr<InputLayout> layout_;
  std::shared_ptr<VertexBuffer> vb_;
  std::uint32_t stride_ = 0, offset_ = 0;
  bool strip_ = false;
  std::shared_ptr<VertexShader> vs_;
  std::shared_ptr<PixelShader> ps_;
  std::array<std::shared_ptr<Texture2D>, 3> resources_;
  std::shared_ptr<SamplerState> sampler_;
  std::shared_ptr<RasterizerState> rasterizer_;
  Viewport viewport_;
  int draws_ = 0;
  bool aligned_quads_ = true;
  int aligned_draws_ = 0;
  // Scratch rows of the row-by-row path, kept between draws.
  std::vector<float> scratch_;
  std::vector<std::int32_t> columns_;
};

// A B, G, R, A picture as presented (rows of width x 4 bytes).
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bgra;
};

class SwapChain {
 public:
  using Presenter = std::function<void(std::shared_ptr<const Picture>)>;
  SwapChain(std::uint32_t width, std::uint32_t height, std::uint32_t buffers);
  std::int32_t ResizeBuffers(std::uint32_t count, std::uint32_t width, std::uint32_t height, Format format);
  // The back buffer (index 0; the only one drawn into).
  std::shared_ptr<Texture2D> GetBuffer(std::uint32_t index) const;
  std::uint32_t BufferCount() const { return static_cast<std::uint32_t>(buffers_.size()); }
  std::uint32_t MaxFrameLatency() const { return 1; }
  // Publishes the back buffer to the presenter; kFail when a test asked.
  std::int32_t Present(std::uint32_t sync_interval);
  void SetPresenter(Presenter p);
  void FailPresents(bool fail) { fail_present_ = fail; }
  int PresentCount() const { return presents_; }

 private:
  std::vector<std::shared_ptr<Texture2D>> buffers_;
  std::mutex presenter_lock_;
  Presenter presenter_;
  bool fail_present_ = false;
  int presents_ = 0;
};

// Where a swap chain is shown (the window's swap-chain panel).
class SwapChainHost {
 public:
  virtual ~SwapChainHost() = default;
  // Attaches the chain (null detaches the current one); kOk or kFail.
  virtual std::int32_t SetSwapChain(std::shared_ptr<SwapChain> chain) = 0;
};

class Device {
 public:
  // A device at the first of `levels` (kFail for none, or when a test made
  // creation fail).
  static std::int32_t Create(const FeatureLevel* levels, std::size_t count, std::shared_ptr<Device>* device,
                             FeatureLevel* chosen);
  // Tests: the next device creation fails; texture creations fail after
  // `allowed` more successes (-1: never).
  static void FailNextCreate();
  void FailTexturesAfter(int allowed) { textures_left_ = allowed; }

  FeatureLevel Level() const { return level_; }
  DeviceContext& ImmediateContext() { return context_; }
  std::int32_t CreateTexture2D(std::uint32_t width, std::uint32_t height, Format format,
                               std::shared_ptr<Texture2D>* out);
  std::int32_t CreateVertexBuffer(std::size_t size, std::shared_ptr<VertexBuffer>* out);
  std::int32_t CreateSwapChain(std::uint32_t width, std::uint32_t height, std::uint32_t buffers,
                               std::shared_ptr<SwapChain>* out);
  int TexturesCreated() const { return textures_made_; }

  explicit Device(FeatureLevel level) : level_(level) {}

 private:
  FeatureLevel level_;
  DeviceContext context_;
  int textures_left_ = -1;
  int textures_made_ = 0;
};

}  // namespace platform::draw
