// The row-by-row path of DeviceContext::Draw for a quad covering an
// axis-aligned rectangle with its texture running along the axes (upright,
// mirrored or turned by a quarter).
//
// It computes what the triangle rasteriser computes, in the same float
// operations and order: Texture2D's bilinear clamped sample (horizontal
// blend of two texel rows, then the vertical blend, then the 1/255 scale for
// R8), the quad shaders' arithmetic and the 8-bit store. What it saves:
// - the texel columns and weights of every target column are worked out
//   once per quad (the texture coordinate along a row depends on the column
//   only), and those of a target row once per row;
// - a source row blended across the target columns is kept and reused by
//   the following target rows that read it (upscaling reads each source
//   row for several target rows);
// - the conversion to B, G, R, A bytes runs four pixels at a time.
// The texture coordinates are evaluated exactly (in double) at each pixel
// centre rather than stepped in float, so a sample can differ from the
// rasteriser's by the rounding of its coordinate; flat areas are identical.
// Pixels are those whose centre lies in the closed rectangle and inside the
// viewport and target, as the rasteriser's coverage test.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/media/draw/device.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::draw {
namespace {

constexpr float kByteScale = 1.0f / 255.0f;

// The two clamped neighbours and the weight of a normalised coordinate on an
// axis of n texels, as Texture2D's sampling finds them. Where both
// neighbours clamp to one texel the weight is irrelevant (the blend of equal
// values is exact) and set to 0.
struct Tap {
  std::int32_t i0, i1;
  float f;
};

Tap TapAt(float t, std::uint32_t n) {
  const float x = t * float(n) - 0.5f;
  const std::int32_t last = std::int32_t(n) - 1;
  if (!(x >= 0.0f)) return {0, 0, 0.0f};  // NaN too
  if (x >= float(last)) return {last, last, 0.0f};
  const std::int32_t i = static_cast<std::int32_t>(x);
  return {i, i + 1, x - float(i)};
}

// A pixel index from a rounded edge position, held within 0 .. limit.
std::int32_t Index(double value, std::int32_t limit) {
  if (!(value > 0.0)) return 0;
  if (value >= double(limit)) return limit;
  return static_cast<std::int32_t>(value);
}

// One plane (R8, one channel) or the B8G8R8A8 picture (four channels) read
// by a quad: the taps along the target's rows, and the source lines already
// blended along them.
struct PlaneReader {
  const Texture2D* texture = nullptr;
  std::uint32_t channels = 1;
  // Along the target row (n entries): texel column taps when the texture
  // runs along the rows, texel row taps when it is turned.
  const std::int32_t* i0 = nullptr;
  const std::int32_t* i1 = nullptr;
  const float* f = nullptr;
  // Two blended source rows (channels x n floats each) and which rows.
  float* line[2] = {nullptr, nullptr};
  std::int32_t tag[2] = {-1, -1};
  // Turned textures: one texel column blended down the used source rows.
  float* column = nullptr;
  // R8 along the rows: a source row's texels and steps (2 x width).
  float* texels = nullptr;
};

// A source row blended across the target columns: raw texel values for R8
// (scaled after the vertical blend, as SampleRed), normalised texels for
// B8G8R8A8 (as Sample).
void BlendRow(const PlaneReader& p, std::int32_t row, float* out, std::int32_t n) {
  const std::uint8_t* src = p.texture->Row(std::uint32_t(row));
  if (p.channels == 1) {
    // Each texel and its step to the right neighbour as floats first (the
    // last texel's step is 0: its taps are clamped, with weight 0), so the
    // blend per target column reads two floats: the same values as
    // a + (b - a) * f, since the right neighbour is always i0 or i0 + 1.
    const std::int32_t w = std::int32_t(p.texture->Width());
    float* value = p.texels;
    float* step = p.texels + w;
    for (std::int32_t x = 0; x < w; ++x) value[x] = float(src[x]);
    for (std::int32_t x = 0; x + 1 < w; ++x) step[x] = float(int(src[x + 1]) - int(src[x]));
    step[w - 1] = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) out[i] = value[p.i0[i]] + step[p.i0[i]] * p.f[i];
    return;
  }
  for (std::uint32_t ch = 0; ch < 4; ++ch) {
    float* o = out + std::size_t(ch) * n;
    for (std::int32_t i = 0; i < n; ++i) {
      const float a = src[std::size_t(p.i0[i]) * 4 + ch] * kByteScale;
      const float b = src[std::size_t(p.i1[i]) * 4 + ch] * kByteScale;
      o[i] = a + (b - a) * p.f[i];
    }
  }
}

// The blended row `row`, from the two kept ones or made into the slot not
// holding `keep`.
const float* Line(PlaneReader& p, std::int32_t row, std::int32_t keep, std::int32_t n) {
  for (int s = 0; s < 2; ++s)
    if (p.tag[s] == row) return p.line[s];
  const int slot = p.tag[0] == keep ? 1 : 0;
  BlendRow(p, row, p.line[slot], n);
  p.tag[slot] = row;
  return p.line[slot];
}

// Samples of one target row for a texture along the rows: the vertical
// blend of two kept source rows.
void SampleAlongRow(PlaneReader& p, const Tap& rows, float* out, std::int32_t n) {
  const float* top = Line(p, rows.i0, rows.i1, n);
  const float* bottom = Line(p, rows.i1, rows.i0, n);
  const float fy = rows.f;
  if (p.channels == 1) {
    for (std::int32_t i = 0; i < n; ++i) out[i] = (top[i] + (bottom[i] - top[i]) * fy) * kByteScale;
    return;
  }
  for (std::int32_t i = 0; i < 4 * n; ++i) out[i] = top[i] + (bottom[i] - top[i]) * fy;
}

// Samples of one target row for a turned texture: the texel column pair of
// this row blended down the source rows the row reads, then per pixel the
// blend of two of those.
void SampleTurned(PlaneReader& p, const Tap& cols, std::int32_t first, std::int32_t last, float* out,
                  std::int32_t n) {
  const std::int32_t count = last - first + 1;
  for (std::int32_t r = first; r <= last; ++r) {
    const std::uint8_t* src = p.texture->Row(std::uint32_t(r));
    if (p.channels == 1) {
      const std::uint8_t a = src[cols.i0], b = src[cols.i1];
      p.column[r - first] = float(a) + float(int(b) - int(a)) * cols.f;
    } else {
      for (std::uint32_t ch = 0; ch < 4; ++ch) {
        const float a = src[std::size_t(cols.i0) * 4 + ch] * kByteScale;
        const float b = src[std::size_t(cols.i1) * 4 + ch] * kByteScale;
        p.column[std::size_t(ch) * count + (r - first)] = a + (b - a) * cols.f;
      }
    }
  }
  if (p.channels == 1) {
    for (std::int32_t i = 0; i < n; ++i) {
      const float top = p.column[p.i0[i] - first], bottom = p.column[p.i1[i] - first];
      out[i] = (top + (bottom - top) * p.f[i]) * kByteScale;
    }
    return;
  }
  for (std::uint32_t ch = 0; ch < 4; ++ch) {
    const float* c = p.column + std::size_t(ch) * count;
    float* o = out + std::size_t(ch) * n;
    for (std::int32_t i = 0; i < n; ++i) {
      const float top = c[p.i0[i] - first], bottom = c[p.i1[i] - first];
      o[i] = top + (bottom - top) * p.f[i];
    }
  }
}

#if defined(__SSE2__)
// ToUnorm8 on four values: NaN and below 0 give 0 (maxps answers its second
// operand for a NaN), 1 and above 255, else value * 255 + 0.5 truncated.
inline __m128i Unorm8x4(__m128 v) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

inline __m128i PackBgra(__m128i b, __m128i g, __m128i r, __m128i a) {
  return _mm_or_si128(_mm_or_si128(b, _mm_slli_epi32(g, 8)), _mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(a, 24)));
}
#endif

// I420PixelShader and the 8-bit store over a row of samples.
void StoreI420(const float* y, const float* u, const float* v, std::uint8_t* out, std::int32_t n) {
  std::int32_t i = 0;
#if defined(__SSE2__)
  const __m128 y_offset = _mm_set1_ps(kI420LumaOffset), c_offset = _mm_set1_ps(kI420ChromaOffset);
  const __m128 ky = _mm_set1_ps(kI420Luma), krv = _mm_set1_ps(kI420RedV), kgu = _mm_set1_ps(kI420GreenU),
               kgv = _mm_set1_ps(kI420GreenV), kbu = _mm_set1_ps(kI420BlueU);
  const __m128i alpha = _mm_set1_epi32(255);
  for (; i + 4 <= n; i += 4) {
    const __m128 yy = _mm_mul_ps(ky, _mm_sub_ps(_mm_loadu_ps(y + i), y_offset));
    const __m128 uu = _mm_sub_ps(_mm_loadu_ps(u + i), c_offset);
    const __m128 vv = _mm_sub_ps(_mm_loadu_ps(v + i), c_offset);
    const __m128 r = _mm_add_ps(yy, _mm_mul_ps(krv, vv));
    const __m128 g = _mm_sub_ps(_mm_sub_ps(yy, _mm_mul_ps(kgu, uu)), _mm_mul_ps(kgv, vv));
    const __m128 b = _mm_add_ps(yy, _mm_mul_ps(kbu, uu));
    const __m128i px = PackBgra(Unorm8x4(b), Unorm8x4(g), Unorm8x4(r), alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(i) * 4), px);
  }
#endif
  for (; i < n; ++i) {
    const Float4 c = I420PixelShader(y[i], u[i], v[i]);
    std::uint8_t* o = out + std::size_t(i) * 4;
    o[0] = ToUnorm8(c.b);
    o[1] = ToUnorm8(c.g);
    o[2] = ToUnorm8(c.r);
    o[3] = ToUnorm8(c.a);
  }
}

// BgraPixelShader and the 8-bit store; `s` holds the samples' byte channels
// 0..3 (B, G, R, A) one after another, n each.
void StoreBgra(const float* s, std::uint8_t* out, std::int32_t n) {
  const float *b = s, *g = s + n, *r = s + 2 * std::size_t(n), *a = s + 3 * std::size_t(n);
  std::int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    const __m128i px = PackBgra(Unorm8x4(_mm_loadu_ps(b + i)), Unorm8x4(_mm_loadu_ps(g + i)),
                                Unorm8x4(_mm_loadu_ps(r + i)), Unorm8x4(_mm_loadu_ps(a + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(i) * 4), px);
  }
#endif
  for (; i < n; ++i) {
    const Float4 c = BgraPixelShader({r[i], g[i], b[i], a[i]});
    std::uint8_t* o = out + std::size_t(i) * 4;
    o[0] = ToUnorm8(c.b);
    o[1] = ToUnorm8(c.g);
    o[2] = ToUnorm8(c.r);
    o[3] = ToUnorm8(c.a);
  }
}

bool Usable(const Texture2D* t, Format format) {
  return t != nullptr && t->GetFormat() == format && t->Width() > 0 && t->Height() > 0;
}

}  // namespace

bool DeviceContext::DrawAlignedQuad(const VertexOutput* q) {
  const bool i420 = ps_->kind == PixelShaderKind::I420;
  const Texture2D* planes[3] = {resources_[0].get(), resources_[1].get(), resources_[2].get()};
  const int plane_count = i420 ? 3 : 1;
  for (int p = 0; p < plane_count; ++p)
    if (!Usable(planes[p], i420 ? Format::R8 : Format::B8G8R8A8)) return false;

  // Screen positions, as DrawTriangle computes them.
  const Viewport& vp = viewport_;
  float sx[4], sy[4];
  for (int i = 0; i < 4; ++i) {
    sx[i] = vp.x + (q[i].position[0] + 1.0f) * 0.5f * vp.width;
    sy[i] = vp.y + (1.0f - q[i].position[1]) * 0.5f * vp.height;
    if (!std::isfinite(sx[i]) || !std::isfinite(sy[i])) return false;
  }
  // The strip's triangles (0, 1, 2) and (1, 2, 3) make the rectangle when 1
  // and 2 are opposite corners and 0 and 3 the two others. `h` shares
  // vertex 1's row, `v` its column.
  const float xa = sx[1], ya = sy[1], xb = sx[2], yb = sy[2];
  if (xa == xb || ya == yb) return false;
  int h = -1, v = -1;
  if (sx[0] == xb && sy[0] == ya && sx[3] == xa && sy[3] == yb) {
    h = 0;
    v = 3;
  } else if (sx[0] == xa && sy[0] == yb && sx[3] == xb && sy[3] == ya) {
    h = 3;
    v = 0;
  } else {
    return false;
  }
  // One affine texture mapping over both triangles.
  if (q[0].u + q[3].u != q[1].u + q[2].u || q[0].v + q[3].v != q[1].v + q[2].v) return false;
  const bool along = q[v].u == q[1].u && q[h].v == q[1].v;   // u by column, v by row
  const bool turned = q[h].u == q[1].u && q[v].v == q[1].v;  // u by row, v by column
  if (!along && !turned) return false;
  const double dudx = (double(q[h].u) - q[1].u) / (double(xb) - xa);
  const double dvdx = (double(q[h].v) - q[1].v) / (double(xb) - xa);
  const double dudy = (double(q[v].u) - q[1].u) / (double(yb) - ya);
  const double dvdy = (double(q[v].v) - q[1].v) / (double(yb) - ya);

  // Covered pixels: centre inside the closed rectangle and inside the
  // viewport and target (half open), as DrawTriangle's tests.
  const float right = std::min(float(target_->Width()), vp.x + vp.width);
  const float bottom = std::min(float(target_->Height()), vp.y + vp.height);
  const float left = std::max(0.0f, vp.x), top = std::max(0.0f, vp.y);
  const std::int32_t tw = std::int32_t(target_->Width()), th = std::int32_t(target_->Height());
  const std::int32_t x_begin = std::max(Index(std::ceil(std::min(xa, xb) - 0.5), tw), Index(std::ceil(left - 0.5), tw));
  const std::int32_t x_end = std::min(Index(std::floor(std::max(xa, xb) - 0.5) + 1, tw), Index(std::ceil(right - 0.5), tw));
  const std::int32_t y_begin = std::max(Index(std::ceil(std::min(ya, yb) - 0.5), th), Index(std::ceil(top - 0.5), th));
  const std::int32_t y_end = std::min(Index(std::floor(std::max(ya, yb) - 0.5) + 1, th), Index(std::ceil(bottom - 0.5), th));
  if (x_begin >= x_end || y_begin >= y_end) return true;
  const std::int32_t n = x_end - x_begin;
  auto u_at = [&](double px, double py) { return float(q[1].u + dudx * (px - xa) + dudy * (py - ya)); };
  auto v_at = [&](double px, double py) { return float(q[1].v + dvdx * (px - xa) + dvdy * (py - ya)); };

  // Scratch: per plane the taps along the row, two blended lines, a turned
  // column and the samples of the row.
  const std::uint32_t channels = i420 ? 1 : 4;
  std::size_t column_floats = 0;
  for (int p = 0; p < plane_count; ++p)
    column_floats += along ? (i420 ? 2 * std::size_t(planes[p]->Width()) : 0) : std::size_t(planes[p]->Height()) * channels;
  columns_.resize(std::size_t(plane_count) * 2 * n);
  scratch_.resize(std::size_t(plane_count) * (n + 3 * std::size_t(channels) * n) + column_floats);
  PlaneReader readers[3];
  float* samples[3] = {};
  float* free_floats = scratch_.data();
  for (int p = 0; p < plane_count; ++p) {
    PlaneReader& r = readers[p];
    r.texture = planes[p];
    r.channels = channels;
    std::int32_t* i0 = columns_.data() + std::size_t(p) * 2 * n;
    std::int32_t* i1 = i0 + n;
    float* f = free_floats;
    free_floats += n;
    r.line[0] = free_floats;
    free_floats += std::size_t(channels) * n;
    r.line[1] = free_floats;
    free_floats += std::size_t(channels) * n;
    samples[p] = free_floats;
    free_floats += std::size_t(channels) * n;
    // Along a row only the column changes: the taps of the axis it moves on.
    for (std::int32_t i = 0; i < n; ++i) {
      const double px = double(x_begin + i) + 0.5, py = double(y_begin) + 0.5;
      const Tap t = along ? TapAt(u_at(px, py), planes[p]->Width()) : TapAt(v_at(px, py), planes[p]->Height());
      i0[i] = t.i0;
      i1[i] = t.i1;
      f[i] = t.f;
    }
    r.i0 = i0;
    r.i1 = i1;
    r.f = f;
    if (!along) {
      r.column = free_floats;
      free_floats += std::size_t(planes[p]->Height()) * channels;
    } else if (i420) {
      r.texels = free_floats;
      free_floats += 2 * std::size_t(planes[p]->Width());
    }
  }
  // The source rows a turned row reads (the taps' range).
  std::int32_t first[3] = {0, 0, 0}, last[3] = {0, 0, 0};
  if (!along)
    for (int p = 0; p < plane_count; ++p) {
      first[p] = *std::min_element(readers[p].i0, readers[p].i0 + n);
      last[p] = *std::max_element(readers[p].i1, readers[p].i1 + n);
    }

  for (std::int32_t y = y_begin; y < y_end; ++y) {
    const double px = double(x_begin) + 0.5, py = double(y) + 0.5;
    for (int p = 0; p < plane_count; ++p) {
      if (along) {
        SampleAlongRow(readers[p], TapAt(v_at(px, py), planes[p]->Height()), samples[p], n);
      } else {
        SampleTurned(readers[p], TapAt(u_at(px, py), planes[p]->Width()), first[p], last[p], samples[p], n);
      }
    }
    std::uint8_t* out = target_->Row(std::uint32_t(y)) + std::size_t(x_begin) * 4;
    if (i420) {
      StoreI420(samples[0], samples[1], samples[2], out, n);
    } else {
      StoreBgra(samples[0], out, n);
    }
  }
  return true;
}

}  // namespace platform::draw
