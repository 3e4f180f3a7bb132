/*
 * Paints an element tree, the open popups and a showing message dialog onto a cairo context.
 * DrawWindow paints all of it; DrawWindowDamage first reduces the work to a region of changed
 * pixels and then calls DrawWindow under that clip. Both descend through the recursive Draw, which
 * places, clips and paints one element before its children, while Impl supplies brushes, text and
 * cached pictures. During a damage pass Draw also records where elements landed and which objects
 * they were drawn with. EditTextIndexAt repeats the text layout of DrawEditText, so the two have
 * to change together.
 */
#include "platform/xaml/window/tree_renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <unordered_map>

#include "platform/imaging/image_decoder.h"
#include "platform/resources/package_root.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/rich_edit_box.h"
#include "platform/xaml/controls/shapes.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/render_damage.h"
#include "platform/xaml/window/pango_text.h"
#include "platform/xaml/window/remote_images.h"

namespace platform::xaml::window {

using controls::AppBar;
using controls::Border;
using controls::Canvas;
using controls::Control;
using controls::Panel;
using controls::PasswordBox;
using controls::RichTextBlock;
using controls::TextBlock;
using controls::TextBox;
using controls::primitives::Popup;
using media::Brush;

namespace {

// Bounds the recursion of Draw and SubtreeBox as well as the walk up the parents in
// WindowBoundsOf; elements nested deeper are not painted.
constexpr int kMaxRenderDepth = 1024;
// Reaching this count empties the whole cache instead of evicting single entries.
constexpr std::size_t kMaxCachedImages = 256;
constexpr std::uintmax_t kMaxImageFileBytes = 16u * 1024 * 1024;

double Channel(std::uint8_t v) { return v / 255.0; }

// Color alpha and opacity multiply: alpha 128 at opacity 0.5 gives about 0.25.
void SetColor(cairo_t* cr, Color c, double opacity = 1.0) {
  cairo_set_source_rgba(cr, Channel(c.R), Channel(c.G), Channel(c.B), Channel(c.A) * opacity);
}

bool Finite(double v) { return std::isfinite(v); }

// A rectangle with rounded corners (radii clamped to fit).
void RoundedRect(cairo_t* cr, Rect r, CornerRadius c) {
  // Adds to the current path and paints nothing itself; an empty rectangle adds nothing, which
  // DrawBox relies on when a border leaves no inside.
  if (r.Width <= 0 || r.Height <= 0) return;
  const double lim = std::min(r.Width, r.Height) / 2;
  // A radius is held to half the shorter side, so 30 on a 100 by 20 box becomes 10. NaN and
  // infinity become 0.
  auto clamp = [lim](double v) { return Finite(v) ? std::clamp(v, 0.0, lim) : 0.0; };
  const double tl = clamp(c.TopLeft), tr = clamp(c.TopRight), br = clamp(c.BottomRight), bl = clamp(c.BottomLeft);
  if (tl == 0 && tr == 0 && br == 0 && bl == 0) {
    cairo_rectangle(cr, r.X, r.Y, r.Width, r.Height);
    return;
  }
  constexpr double kPi = std::numbers::pi;
  // Without a new sub-path the first arc would be joined by a line to the current point, for
  // instance to the outer outline when DrawBox adds the inner one. The arcs then run clockwise
  // from the top right, and cairo links them with the straight edges.
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.Right() - tr, r.Y + tr, tr, -kPi / 2, 0);
  cairo_arc(cr, r.Right() - br, r.Bottom() - br, br, 0, kPi / 2);
  cairo_arc(cr, r.X + bl, r.Bottom() - bl, bl, kPi / 2, kPi);
  cairo_arc(cr, r.X + tl, r.Y + tl, tl, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

Rect Deflate(Rect r, Thickness t) {
  // The size stops at zero, but the origin still moves: a width of 10 with left 8 and right 6
  // gives width 0 at X + 8.
  return {r.X + t.Left, r.Y + t.Top, std::max(0.0, r.Width - t.Horizontal()), std::max(0.0, r.Height - t.Vertical())};
}

CornerRadius InnerRadius(CornerRadius c, Thickness t) {
  // Each corner loses half of the thicker of its two sides: radius 8 between sides of 4 and 2
  // becomes 6.
  return {std::max(0.0, c.TopLeft - std::max(t.Left, t.Top) / 2), std::max(0.0, c.TopRight - std::max(t.Right, t.Top) / 2),
          std::max(0.0, c.BottomRight - std::max(t.Right, t.Bottom) / 2),
          std::max(0.0, c.BottomLeft - std::max(t.Left, t.Bottom) / 2)};
}

// BGRA rows of straight alpha to cairo's premultiplied native ARGB32.
cairo_surface_t* SurfaceFromStraightBgra(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& bgra) {
  // The caller owns the result, which is null when cairo cannot create a surface of this size.
  // `bgra` has to hold w * h * 4 bytes, as the loops below do not check it.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // Cairo requires a flush before its pixels are written directly and a mark_dirty afterwards;
  // otherwise it may go on using stale contents.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (std::uint32_t y = 0; y < h; ++y) {
    // Rows are found by stride, since cairo may pad them beyond w * 4 bytes; the source rows are
    // packed.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride));
    const std::uint8_t* src = bgra.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2], a = src[4 * x + 3];
      // Red 200 at alpha 128 is stored as 200 * 128 / 255 = 100. The pixel is built as one 32-bit
      // word because ARGB32 is defined in native byte order.
      row[x] = (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

std::string ReadLocalFile(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // Tested before the buffer is allocated, so an oversized file costs no memory. A missing file,
  // an oversized one and a short read all give an empty string.
  if (ec || size > kMaxImageFileBytes) return {};
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return {};
  return bytes;
}

// The bytes behind an image address: the package ("ms-appx:///"), a
// "file:///" address or an absolute path. Other schemes are not read here.
std::string ReadImageBytes(const String& uri) {
  const std::string u = uri.ToUtf8();
  // Only the address is lowered, so the prefixes passed in have to be lower case themselves.
  auto starts = [&u](std::string_view p) {
    return u.size() >= p.size() && std::equal(p.begin(), p.end(), u.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  try {
    // A package read that throws counts as an unreadable picture, so no exception escapes into the
    // draw.
    if (starts("ms-appx:///")) return resources::ReadPackageFile(uri.View());
  } catch (...) {
    return {};
  }
  if (starts("file:///")) return ReadLocalFile(u.substr(7));
  if (!u.empty() && u[0] == '/') return ReadLocalFile(u);
  return {};
}

// Reads the font through Control's properties from any DependencyObject, so text blocks use it as
// well as controls. Without a font family the default of TextStyle stays.
detail::TextStyle StyleOfElement(const DependencyObject& from, const String& text) {
  detail::TextStyle s;
  s.Text = text;
  s.FontSize = from.Get<double>(Control::FontSizeProperty());
  if (auto f = from.GetRef<media::FontFamily>(Control::FontFamilyProperty())) s.FontFamily = f->Source();
  s.Weight = from.Get<FontWeight>(Control::FontWeightProperty());
  s.Style = from.Get<xaml::FontStyle>(Control::FontStyleProperty());
  return s;
}

}  // namespace

// For a 1000 by 600 window and two commands the band is 220 high at Y 190 and the margin is 200,
// so the title and content start at X 200 and are 600 wide. The buttons lie at X 550 and 680, both
// at Y 358.
DialogLayout LayoutMessageDialog(Size window, std::size_t count) {
  DialogLayout d;
  const double band_h = std::min(window.Height, 220.0);
  d.band = {0, std::max(0.0, (window.Height - band_h) / 2), window.Width, band_h};
  const double margin = std::max(window.Width * 0.2, 16.0);
  const double inner_w = std::max(0.0, window.Width - 2 * margin);
  d.title = {margin, d.band.Y + 20, inner_w, 32};
  d.content = {margin, d.band.Y + 60, inner_w, std::max(0.0, band_h - 60 - 60)};
  // No commands still gives one rectangle, which DrawWindow labels "Close".
  const std::size_t n = std::max<std::size_t>(count, 1);
  const double button_w = 120, gap = 10;
  double x = margin + inner_w;
  d.commands.resize(n);
  // Placed from the right, so the last command ends at the right margin and the order still reads
  // left to right.
  for (std::size_t i = n; i-- > 0;) {
    x -= button_w;
    d.commands[i] = {x, d.band.Bottom() - 52, button_w, 32};
    x -= gap;
  }
  return d;
}

// Holds the picture cache and the painting helpers behind TreeRenderer. The cache owns its
// surfaces; callers only borrow them, and a later lookup may empty the cache, so a borrowed
// pointer must not be kept across one.
struct TreeRenderer::Impl {
  struct Cached {
    cairo_surface_t* surface = nullptr;  // null: could not be read
  };
  std::unordered_map<std::u16string, Cached> images;
  // Set and cleared together with tracking_ of TreeRenderer, so that SetBrush knows when to note
  // what it uses.
  bool tracking = false;  // redraw by regions: note what is drawn with

  // Gradient stops and the picture of an image brush are objects of their own that can change
  // while the brush stays the same, so each is noted beside it.
  static void NoteBrush(const Brush& brush) {
    RenderDamage::NoteDrawnObject(&brush);
    if (auto* lg = dynamic_cast<const media::LinearGradientBrush*>(&brush)) {
      for (const auto& stop : *lg->GradientStops()) RenderDamage::NoteDrawnObject(stop.get());
    }
    if (auto* ib = dynamic_cast<const media::ImageBrush*>(&brush)) RenderDamage::NoteDrawnObject(ib->ImageSource().get());
  }

  ~Impl() { Clear(); }
  void Clear() {
    for (auto& [k, v] : images) {
      // Patterns hold their own reference, so a surface that is still the source of a context
      // outlives this call.
      if (v.surface) cairo_surface_destroy(v.surface);
    }
    images.clear();
  }

  // Looks up a local picture and reads and decodes it on a miss. A failure is cached as a null
  // surface, so a broken address is not read again on each frame, only after the cache was
  // emptied.
  cairo_surface_t* Image(const String& uri) {
    if (uri.IsEmpty()) return nullptr;
    auto it = images.find(uri.Str());
    if (it != images.end()) return it->second.surface;
    if (images.size() >= kMaxCachedImages) Clear();
    Cached c;
    const std::string bytes = ReadImageBytes(uri);
    if (!bytes.empty()) {
      if (auto img = imaging::DecodeImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) {
        c.surface = SurfaceFromStraightBgra(img->width, img->height, img->bgra);
      }
    }
    images.emplace(uri.Str(), c);
    return c.surface;
  }

  // --- Pictures from http(s) addresses ---
  // Fetched and decoded off the UI thread; the BitmapImage hears of the
  // outcome from the loader, the cache keeps the surface once it arrived.
  RemoteImages remote;
  // Returns null until the picture has arrived, and the caller then paints nothing for it. Take
  // gives each decoded picture away once, so it goes into the cache in the same step.
  cairo_surface_t* RemoteImage(const Ref<media::imaging::BitmapImage>& bi) {
    const String uri = bi->UriSource();
    cairo_surface_t* s = nullptr;
    if (auto it = images.find(uri.Str()); it != images.end()) {
      s = it->second.surface;
    } else if (auto img = remote.Take(uri, bi)) {
      if (images.size() >= kMaxCachedImages) Clear();
      Cached c;
      c.surface = SurfaceFromStraightBgra(img->width, img->height, img->bgra);
      images.emplace(uri.Str(), c);
      s = c.surface;
    }
    // Another image of an address that arrived before hears of it too.
    if (s && bi->PixelWidth() <= 0) {
      const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
      if (auto d = ui::CoreDispatcher::GetForCurrentThread()) {
        // Posted instead of raised here, because a handler could change the tree in the middle of
        // the draw. The width is tested again inside, since several draws may queue this before
        // the first one runs.
        d->RunAsync(ui::CoreDispatcherPriority::Normal, [bi, w, h] {
          if (bi->PixelWidth() <= 0) bi->RaiseOpened(w, h);
        });
      }
    }
    return s;
  }

  // The surface of an image source, or null. `owned` is set when the caller
  // must destroy it (a WriteableBitmap's pixels are wrapped for this draw).
  cairo_surface_t* SourceSurface(const Ref<media::ImageSource>& src, bool* owned) {
    *owned = false;
    // The buffer is wrapped without a copy, so the surface may be used only while the bitmap keeps
    // it. Its bytes are taken as premultiplied ARGB32 as they stand.
    if (auto wb = as<media::imaging::WriteableBitmap>(src)) {
      const int w = wb->PixelWidth(), h = wb->PixelHeight();
      auto& px = wb->PixelBuffer();
      if (w <= 0 || h <= 0) return nullptr;
      const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
      // Cairo would read past a buffer that is too small: 10 by 10 pixels need 400 bytes. A larger
      // buffer is accepted and its tail ignored.
      if (stride != w * 4 || px.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(h)) return nullptr;
      *owned = true;
      return cairo_image_surface_create_for_data(px.data(), CAIRO_FORMAT_ARGB32, w, h, stride);
    }
    if (auto bi = as<media::imaging::BitmapImage>(src)) {
      // A picture handed over as bytes: its kept pixels, wrapped for this draw.
      if (const auto& px = bi->SourcePixels(); !px.empty()) {
        const int w = bi->PixelWidth(), h = bi->PixelHeight();
        if (w <= 0 || h <= 0) return nullptr;
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
        // Here the byte count has to match exactly, unlike for a WriteableBitmap.
        if (stride != w * 4 || px.size() != static_cast<std::size_t>(stride) * static_cast<std::size_t>(h)) return nullptr;
        *owned = true;
        // Only read: the surface is a source of this draw.
        return cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(px.data()), CAIRO_FORMAT_ARGB32, w, h,
                                                   stride);
      }
      // --- Pictures from http(s) addresses: drawn once they arrived ---
      if (RemoteImages::IsRemote(bi->UriSource())) return RemoteImage(bi);
      cairo_surface_t* s = Image(bi->UriSource());
      if (s && bi->PixelWidth() <= 0) {
        // First sight of a picture the layer could not size: report it.
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        if (auto d = ui::CoreDispatcher::GetForCurrentThread()) {
          Ref<media::imaging::BitmapImage> keep = bi;
          // Runs after the draw for the same reason as in RemoteImage, and `keep` holds the image
          // alive until then.
          d->RunAsync(ui::CoreDispatcherPriority::Normal, [keep, w, h] {
            if (keep->PixelWidth() <= 0) keep->RaiseOpened(w, h);
          });
        }
      }
      return s;
    }
    return nullptr;
  }

  // Sets `brush` as the source for painting `area`; false: nothing to paint.
  bool SetBrush(cairo_t* cr, const Ref<Brush>& brush, Rect area) {
    // On false the context still has its earlier source, so a caller has to skip painting or set a
    // source of its own. `area` is in the element's coordinates and is what gradients and pictures
    // are fitted to.
    if (!brush) return false;
    if (tracking) NoteBrush(*brush);
    const double opacity = Finite(brush->Opacity()) ? std::clamp(brush->Opacity(), 0.0, 1.0) : 1.0;
    if (opacity <= 0) return false;
    if (auto solid = as<media::SolidColorBrush>(brush)) {
      if (solid->Color().A == 0) return false;
      SetColor(cr, solid->Color(), opacity);
      return true;
    }
    if (auto lin = as<media::LinearGradientBrush>(brush)) {
      const Point a = lin->StartPoint(), b = lin->EndPoint();
      // Gradient points are fractions of the area: a start of 0.5 in an area at X 10 with width
      // 200 lies at 110.
      cairo_pattern_t* p = cairo_pattern_create_linear(area.X + a.X * area.Width, area.Y + a.Y * area.Height,
                                                       area.X + b.X * area.Width, area.Y + b.Y * area.Height);
      std::vector<std::pair<double, Color>> stops;
      for (const auto& s : *lin->GradientStops()) {
        if (s) stops.emplace_back(Finite(s->Offset()) ? s->Offset() : 0.0, s->Color());
      }
      // Stable, because the list order of stops with equal offsets decides which color lies on
      // which side of a hard edge.
      std::stable_sort(stops.begin(), stops.end(), [](auto& x, auto& y) { return x.first < y.first; });
      for (auto& [off, c] : stops) {
        cairo_pattern_add_color_stop_rgba(p, off, Channel(c.R), Channel(c.G), Channel(c.B), Channel(c.A) * opacity);
      }
      if (stops.empty()) {
        cairo_pattern_destroy(p);
        return false;
      }
      cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
      cairo_set_source(cr, p);
      // The context took its own reference, so dropping this one frees nothing that is still in
      // use.
      cairo_pattern_destroy(p);
      return true;
    }
    if (auto ib = as<media::ImageBrush>(brush)) {
      bool owned = false;
      cairo_surface_t* s = SourceSurface(ib->ImageSource(), &owned);
      if (!s) return false;
      const double w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
      cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
      if (owned) cairo_surface_destroy(s);  // the pattern keeps it
      // A 100 by 50 picture in a 200 by 200 area has scales 2 and 4: Uniform takes 2 and leaves
      // bands, UniformToFill takes 4 and overflows, Fill keeps both.
      double sx = area.Width / w, sy = area.Height / h;
      switch (ib->Stretch()) {
        case media::Stretch::None: sx = sy = 1; break;
        case media::Stretch::Uniform: sx = sy = std::min(sx, sy); break;
        case media::Stretch::UniformToFill: sx = sy = std::max(sx, sy); break;
        case media::Stretch::Fill: break;
      }
      cairo_matrix_t m;
      // A pattern matrix maps from the area back to the picture, hence the inverse scale and the
      // negated offset. With Uniform in the example above the picture is 200 by 100 and centred at
      // Y 50: the point (200, 150) is moved to (200, 100), then halved to (100, 50), the picture's
      // far corner.
      cairo_matrix_init_scale(&m, 1 / sx, 1 / sy);
      cairo_matrix_translate(&m, -(area.X + (area.Width - w * sx) / 2), -(area.Y + (area.Height - h * sy) / 2));
      cairo_pattern_set_matrix(p, &m);
      cairo_set_source(cr, p);
      cairo_pattern_destroy(p);
      if (opacity < 1) {
        // Brush opacity over an image: painted through a group by the caller
        // would cost more than it is worth; the image is drawn opaque.
      }
      return true;
    }
    return false;
  }

  void FillArea(cairo_t* cr, const Ref<Brush>& brush, Rect area, CornerRadius radius) {
    if (area.Width <= 0 || area.Height <= 0) return;
    if (!SetBrush(cr, brush, area)) return;
    // cairo_fill takes the whole current path, so anything left from earlier drawing has to go
    // first.
    cairo_new_path(cr);
    RoundedRect(cr, area, radius);
    cairo_fill(cr);
  }

  // Background over the whole rectangle, then the border ring.
  void DrawBox(cairo_t* cr, Size size, const Ref<Brush>& background, const Ref<Brush>& border, Thickness thickness,
               CornerRadius radius) {
    // With a border the background fills only the inside, so a translucent border shows what is
    // behind the element, not the background. For 100 by 40 and a thickness of 2, the inside is 96
    // by 36 at (2, 2).
    const Rect outer{0, 0, size.Width, size.Height};
    const bool has_border = border && (thickness.Left > 0 || thickness.Top > 0 || thickness.Right > 0 || thickness.Bottom > 0);
    const Rect inner = Deflate(outer, thickness);
    if (background) FillArea(cr, background, has_border ? inner : outer, has_border ? InnerRadius(radius, thickness) : radius);
    if (has_border && SetBrush(cr, border, outer)) {
      cairo_new_path(cr);
      RoundedRect(cr, outer, radius);
      RoundedRect(cr, inner, InnerRadius(radius, thickness));
      // Both outlines sit in one path, and even-odd leaves the inner one unpainted, which makes
      // the ring. If the border eats the whole inside, no inner outline is added and the box fills
      // solid. The winding rule is restored for the fills that follow.
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_fill(cr);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }
  }

  static detail::TextStyle StyleOf(const DependencyObject& from, const String& text) { return StyleOfElement(from, text); }

  void DrawText(cairo_t* cr, const DependencyObject& from, detail::TextStyle style, Rect area) {
    if (style.Text.IsEmpty() || area.Width <= 0 || area.Height <= 0) return;
    style.MaxWidth = area.Width;
    PangoLayout* layout = detail::MakeLayout(style);
    const Size size = detail::LayoutSize(layout);
    Ref<Brush> fg = from.GetRef<Brush>(Control::ForegroundProperty());
    // The brush spans the full width of the area but only the height of the text, so a vertical
    // gradient runs over the lines themselves.
    const Rect text_area{area.X, area.Y, std::max(size.Width, area.Width), size.Height};
    // No foreground means black, whereas a foreground that cannot be painted, such as a
    // transparent one, means no text at all.
    if (!fg) {
      cairo_set_source_rgb(cr, 0, 0, 0);
    } else if (!SetBrush(cr, fg, text_area)) {
      g_object_unref(layout);
      return;
    }
    cairo_move_to(cr, area.X, area.Y);
    pango_cairo_show_layout(cr, layout);
    // Drops the current point left by cairo_move_to, so that it cannot become part of a later
    // path.
    cairo_new_path(cr);
    g_object_unref(layout);
  }

  // A text box's text with its selection and caret (when focused).
  // While the input method composes (`preedit` not empty, focused), its
  // text is shown underlined at the caret, in place of the selection
  // highlight, with the caret after it; the box's text is unchanged.
  void DrawEditText(cairo_t* cr, const Control& box, const String& shown, std::int32_t sel_start, std::int32_t sel_len,
                    bool wrap, bool focused, bool caret_visible, const String& placeholder,
                    const String& preedit = String()) {
    // The text lies inside border and padding; EditTextIndexAt computes the same area to turn a
    // pointer position into an index.
    const Rect area = Deflate(Deflate({0, 0, box.RenderSize().Width, box.RenderSize().Height}, box.BorderThickness()),
                              box.Padding());
    if (shown.IsEmpty() && !placeholder.IsEmpty() && !focused) {
      detail::TextStyle ps = StyleOf(box, placeholder);
      PangoLayout* layout = detail::MakeLayout(ps);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
      cairo_move_to(cr, area.X, area.Y);
      pango_cairo_show_layout(cr, layout);
      g_object_unref(layout);
      return;
    }
    const bool composing = focused && !preedit.IsEmpty();
    std::int32_t caret = sel_start + sel_len;
    String drawn = shown;
    if (composing) {
      // The insert below throws on a position past the end, so the caret is clamped first. With
      // "abc", the caret at 1 and a preedit of "xy", the drawn text is "axybc", the underline
      // covers 1 to 3 and the caret moves to 3.
      caret = std::clamp<std::int32_t>(caret, 0, static_cast<std::int32_t>(shown.Length()));
      std::u16string text(shown.View());
      text.insert(static_cast<std::size_t>(caret), preedit.View());
      drawn = String(std::move(text));
    }
    detail::TextStyle s = StyleOf(box, drawn);
    s.Wrap = wrap;
    s.MaxWidth = area.Width;
    PangoLayout* layout = detail::MakeLayout(s);
    if (composing) {
      PangoAttrList* attrs = pango_attr_list_new();
      PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
      // Pango counts UTF-8 bytes while the box counts UTF-16 units: after one "é" the unit index
      // is 1 and the byte index 2.
      underline->start_index = static_cast<guint>(detail::Utf8IndexOf(drawn, caret));
      caret += static_cast<std::int32_t>(preedit.Length());
      underline->end_index = static_cast<guint>(detail::Utf8IndexOf(drawn, caret));
      // The list takes over the attribute and the layout keeps its own reference to the list, so
      // only the list is released here.
      pango_attr_list_insert(attrs, underline);
      pango_layout_set_attributes(layout, attrs);
      pango_attr_list_unref(attrs);
    } else if (focused && sel_len > 0) {
      // Painted before the text, so that the letters lie on top of the highlight.
      DrawSelection(cr, layout, detail::Utf8IndexOf(shown, sel_start), detail::Utf8IndexOf(shown, sel_start + sel_len),
                    area);
    }
    Ref<Brush> fg = box.Foreground();
    // The source still holds the highlight's color after a selection, so a brush that cannot be
    // set has to be replaced by black.
    if (!fg || !SetBrush(cr, fg, area)) cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, area.X, area.Y);
    pango_cairo_show_layout(cr, layout);
    if (focused && caret_visible) {
      PangoRectangle strong;
      // Pango answers in units of 1 / PANGO_SCALE (1024) pixel, so an x of 5120 is 5 pixels. The
      // position is asked of `drawn`, which includes any preedit.
      pango_layout_get_cursor_pos(layout, detail::Utf8IndexOf(drawn, caret), &strong, nullptr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_rectangle(cr, area.X + static_cast<double>(strong.x) / PANGO_SCALE, area.Y + static_cast<double>(strong.y) / PANGO_SCALE,
                      1.0, static_cast<double>(strong.height) / PANGO_SCALE);
      cairo_fill(cr);
    }
    g_object_unref(layout);
  }

  // The selection's highlight, line by line.
  static void DrawSelection(cairo_t* cr, PangoLayout* layout, int start, int end, Rect area) {
    cairo_set_source_rgba(cr, 0.2, 0.45, 0.85, 0.45);
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      int* ranges = nullptr;
      int n = 0;
      // Gives n pairs of left and right edges, as a line of mixed direction can hold several
      // separate pieces of one selection. The array belongs to the caller and is freed for each
      // line.
      pango_layout_line_get_x_ranges(line, start, end, &ranges, &n);
      for (int i = 0; i < n; ++i) {
        const double x0 = static_cast<double>(ranges[2 * i]) / PANGO_SCALE;
        const double x1 = static_cast<double>(ranges[2 * i + 1]) / PANGO_SCALE;
        cairo_rectangle(cr, area.X + x0, area.Y + static_cast<double>(logical.y) / PANGO_SCALE, x1 - x0,
                        static_cast<double>(logical.height) / PANGO_SCALE);
      }
      g_free(ranges);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    // All rectangles are filled as one path, so the translucent color is not doubled where
    // neighbouring lines overlap.
    cairo_fill(cr);
  }
};

// Builds the same layout as DrawEditText, with equal font, wrapping and width, and asks Pango
// which character lies under the point. `shown` has to be the text as drawn, or the index belongs
// to another string. The result is a UTF-16 index, as TextEditor::PressAt expects.
std::int32_t EditTextIndexAt(const Control& box, const String& shown, bool wrap, Point local) {
  const Rect area = Deflate(Deflate({0, 0, box.RenderSize().Width, box.RenderSize().Height}, box.BorderThickness()),
                            box.Padding());
  detail::TextStyle s = StyleOfElement(box, shown);
  s.Wrap = wrap;
  s.MaxWidth = area.Width;
  PangoLayout* layout = detail::MakeLayout(s);
  int index = 0, trailing = 0;
  // The bound keeps the conversion within int: 1e6 * 1024 is about 1.02e9, below the limit of
  // about 2.15e9.
  const double x = std::clamp(local.X - area.X, -1e6, 1e6), y = std::clamp(local.Y - area.Y, -1e6, 1e6);
  pango_layout_xy_to_index(layout, static_cast<int>(x * PANGO_SCALE), static_cast<int>(y * PANGO_SCALE), &index, &trailing);
  // Past the middle of a character: after it.
  const std::string utf8 = shown.ToUtf8();
  // `trailing` counts characters, not bytes, so each round steps over one whole UTF-8 sequence and
  // never beyond the end.
  while (trailing-- > 0 && index < static_cast<int>(utf8.size())) {
    index = static_cast<int>(g_utf8_next_char(utf8.data() + index) - utf8.data());
  }
  g_object_unref(layout);
  return detail::Utf16IndexOf(shown, index);
}

TreeRenderer::TreeRenderer() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to destroy it.
TreeRenderer::~TreeRenderer() = default;

// Local pictures are read from disk again at the next draw, including those that had failed.
void TreeRenderer::ClearImageCache() { impl_->Clear(); }

namespace {

cairo_matrix_t ToCairo(const Matrix& m) {
  cairo_matrix_t c;
  // Both matrices compute x as x * M11 + y * M21 + OffsetX, so the fields pass over in this order;
  // MapBox uses the same formula.
  cairo_matrix_init(&c, m.M11, m.M12, m.M21, m.M22, m.OffsetX, m.OffsetY);
  return c;
}

// Cairo puts a context into a lasting error state when it is given a matrix without an inverse,
// and nothing more would be painted. An element turned 90 degrees about Y has a determinant near 0
// and is skipped this way.
bool Invertible(const Matrix& m) {
  const double det = m.M11 * m.M22 - m.M12 * m.M21;
  return std::isfinite(det) && std::abs(det) > 1e-12 && std::isfinite(m.OffsetX) && std::isfinite(m.OffsetY);
}

// The nearest affine map of a plane projection: rotation about the Y and X
// axes foreshortens the element's width and height, rotation about Z turns
// it, both about the centre of rotation; the offsets move it.
Matrix ProjectionAffine(const media::PlaneProjection& p, Size size) {
  constexpr double kDeg = std::numbers::pi / 180.0;
  const double cx = p.CenterOfRotationX() * size.Width, cy = p.CenterOfRotationY() * size.Height;
  // RotationY 60 gives a factor of 0.5: a 200 wide element centred at 0.5 then covers X 50 to 150.
  const double sx = std::cos(p.RotationY() * kDeg), sy = std::cos(p.RotationX() * kDeg);
  // Y grows downwards on the screen, so the negated angle makes a positive RotationZ turn
  // counterclockwise.
  const double a = -p.RotationZ() * kDeg;
  // The local offset is applied before the rotation and so turns with the element; the global
  // offset below comes last and moves it straight across its parent.
  Matrix m{1, 0, 0, 1, -cx + p.LocalOffsetX(), -cy + p.LocalOffsetY()};
  m = m.Then(Matrix{sx, 0, 0, sy, 0, 0});
  m = m.Then(Matrix{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0});
  return m.Then(Matrix{1, 0, 0, 1, cx + p.GlobalOffsetX(), cy + p.GlobalOffsetY()});
}

// Where an element goes in its parent: offset, then render transform, then
// projection.
Matrix ElementMatrix(const UIElement& e, Size size) {
  // `Then` applies its argument after what is already there, so a point of the element passes the
  // projection first, then the render transform, and the offset into the parent last.
  Matrix m;
  if (auto proj = as<media::PlaneProjection>(e.Projection())) m = ProjectionAffine(*proj, size);
  if (auto t = e.RenderTransform()) {
    const Point o = e.RenderTransformOrigin();
    // The origin is a fraction of the size: 0.5 of a width of 200 turns or scales the element
    // about X 100.
    const double ox = o.X * size.Width, oy = o.Y * size.Height;
    m = m.Then(Matrix{1, 0, 0, 1, -ox, -oy}).Then(t->Value()).Then(Matrix{1, 0, 0, 1, ox, oy});
  }
  const Point off = e.VisualOffset();
  return m.Then(Matrix{1, 0, 0, 1, off.X, off.Y});
}

// The box around `r` mapped by `m`.
Rect MapBox(const Matrix& m, Rect r) {
  // Maps all four corners, since a rotation can make any of them the outermost. A 100 by 100
  // square turned by 45 degrees gets a box about 141 wide.
  double x0 = kInfinity, y0 = kInfinity, x1 = -kInfinity, y1 = -kInfinity;
  for (const Point p : {Point{r.X, r.Y}, Point{r.Right(), r.Y}, Point{r.X, r.Bottom()}, Point{r.Right(), r.Bottom()}}) {
    const double x = p.X * m.M11 + p.Y * m.M21 + m.OffsetX, y = p.X * m.M12 + p.Y * m.M22 + m.OffsetY;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  // Coordinates that are not finite give an empty box, so such an element claims no place in the
  // window.
  if (!Finite(x0) || !Finite(y0) || !Finite(x1) || !Finite(y1)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Intersect(Rect a, Rect b) {
  const double x0 = std::max(a.X, b.X), y0 = std::max(a.Y, b.Y);
  const double x1 = std::min(a.Right(), b.Right()), y1 = std::min(a.Bottom(), b.Bottom());
  // Written as a negated comparison so that NaN also ends up as the empty rectangle; IsEmpty does
  // the same.
  if (!(x1 > x0) || !(y1 > y0)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

bool IsEmpty(Rect r) { return !(r.Width > 0) || !(r.Height > 0); }

Rect Union(Rect a, Rect b) {
  // An empty rectangle usually sits at (0, 0), and merging it by coordinates would stretch the
  // result to the window's corner.
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  const double x0 = std::min(a.X, b.X), y0 = std::min(a.Y, b.Y);
  return {x0, y0, std::max(a.Right(), b.Right()) - x0, std::max(a.Bottom(), b.Bottom()) - y0};
}

// The whole pixels `r` touches.
cairo_rectangle_int_t PixelBox(Rect r) {
  // Rounds outwards: 10.2 to 20.5 becomes 10 with a width of 11. The values have to fit an int, so
  // callers cut the rectangle to their clip first.
  const int x0 = static_cast<int>(std::floor(r.X)), y0 = static_cast<int>(std::floor(r.Y));
  return {x0, y0, static_cast<int>(std::ceil(r.Right())) - x0, static_cast<int>(std::ceil(r.Bottom())) - y0};
}

// A canvas's subtree (its children are not clipped to it), or the element.
Rect SubtreeBox(const UIElement& e, const Matrix& to_window, int depth) {
  if (e.Visibility() == Visibility::Collapsed) return {};
  const Size size = e.RenderSize();
  const Matrix m = ElementMatrix(e, size).Then(to_window);
  Rect box = MapBox(m, {0, 0, size.Width, size.Height});
  // Only canvases are descended into, because Draw clips the children of other elements to the
  // element's own box.
  if (dynamic_cast<const Canvas*>(&e) && depth < kMaxRenderDepth) {
    for (std::size_t i = 0; i < e.VisualChildCount(); ++i) box = Union(box, SubtreeBox(*e.VisualChild(i), m, depth + 1));
  }
  return box;
}

}  // namespace

// The picture a swap chain last presented to the panel, under its children,
// scaled to the panel's box and opaque (a stray alpha never shows through).
void TreeRenderer::DrawPresented(cairo_t* cr, const controls::SwapChainBackgroundPanel& panel, Size size) {
  // The shared pointer keeps the pixels alive while the surface below wraps them without a copy.
  const std::shared_ptr<const ::platform::draw::Picture> picture = panel.Picture();
  if (!picture || picture->width == 0 || picture->height == 0 || size.Width <= 0 || size.Height <= 0) return;
  const int w = static_cast<int>(picture->width), h = static_cast<int>(picture->height);
  // The wrapped memory must hold exactly the rows cairo will read; a picture of another size is
  // left out. RGB24 makes cairo ignore the fourth byte of each pixel.
  if (cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w) != w * 4 ||
      picture->bgra.size() != std::size_t(picture->width) * picture->height * 4)
    return;
  // Cairo only reads a source surface.
  cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<unsigned char*>(picture->bgra.data()),
                                                           CAIRO_FORMAT_RGB24, w, h, w * 4);
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, size.Width, size.Height);
  cairo_clip(cr);
  cairo_scale(cr, size.Width / w, size.Height / h);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Filtering at the edge of a scaled picture mixes in pixels from outside it; padding repeats the
  // border pixels there instead of fading to transparent.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

void TreeRenderer::DrawElement(cairo_t* cr, const Ref<UIElement>& element) {
  drawn_ = 0;
  if (element) Draw(cr, *element, 0);
}

void TreeRenderer::Draw(cairo_t* cr, UIElement& e, int depth) {
  // A lone element has no window, so it gets the identity matrix and a clip too large to cut
  // anything, yet small enough for an int.
  Draw(cr, e, depth, Matrix{}, {-1e9, -1e9, 2e9, 2e9});
}

// Paints one element and its subtree. `to_window` and `clip` describe the parent and serve only
// the tracking; the actual painting relies on the context's own transform and clip. Returns before
// cairo_save leave the context untouched, while later ones have to restore it.
void TreeRenderer::Draw(cairo_t* cr, UIElement& e, int depth, const Matrix& to_window, Rect clip) {
  if (depth > kMaxRenderDepth || e.Visibility() == Visibility::Collapsed) return;
  const double opacity = e.Opacity();
  // Also true for NaN. A transparent or collapsed element takes its whole subtree with it.
  if (!(opacity > 0)) return;
  const Size size = e.RenderSize();
  const bool is_canvas = dynamic_cast<Canvas*>(&e) != nullptr;
  if (!is_canvas && (size.Width <= 0 || size.Height <= 0)) {
    // An image not yet sized is read now, so that it can report its size.
    if (auto* img = dynamic_cast<controls::Image*>(&e)) {
      bool owned = false;
      cairo_surface_t* s = impl_->SourceSurface(img->Source(), &owned);
      if (owned) cairo_surface_destroy(s);
    }
    return;
  }

  // Where the element goes: offset, then render transform, then projection.
  const Matrix m = ElementMatrix(e, size);
  if (!Invertible(m)) return;
  // Redraw by regions: where the element lies in the window; one wholly
  // outside the damaged region is skipped (a canvas's children go anywhere).
  Matrix child_to_window;
  Rect own{};
  if (tracking_) {
    child_to_window = m.Then(to_window);
    own = Intersect(MapBox(child_to_window, {0, 0, size.Width, size.Height}), clip);
    // damage_region_ is null in a full redraw, so nothing is skipped then. A skipped element keeps
    // the LastDrawnBounds of its earlier drawing, which still holds because its pixels stay.
    if (!is_canvas && damage_region_) {
      if (IsEmpty(own)) return;
      const cairo_rectangle_int_t ri = PixelBox(own);
      if (cairo_region_contains_rectangle(damage_region_, &ri) == CAIRO_REGION_OVERLAP_OUT) return;
    }
  }

  cairo_save(cr);
  const cairo_matrix_t cm = ToCairo(m);
  cairo_transform(cr, &cm);
  if (!is_canvas) {
    // Skip what lies wholly outside the clip, then clip to the element.
    double x1, y1, x2, y2;
    // The transform is already applied, so the extents come back in the element's own coordinates
    // and compare directly with 0 and its size.
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    if (x2 <= 0 || y2 <= 0 || x1 >= size.Width || y1 >= size.Height) {
      cairo_restore(cr);
      return;
    }
    cairo_rectangle(cr, 0, 0, size.Width, size.Height);
    cairo_clip(cr);
  }
  const bool group = opacity < 1;
  // The subtree is painted opaque into a group and faded once at the end; fading each child by
  // itself would let overlapping children show through one another.
  if (group) cairo_push_group(cr);
  ++drawn_;
  // Redraw by regions: where this element is drawn, and what it is drawn with.
  Rect child_clip = clip;
  if (tracking_) {
    e.LastDrawnBounds(own);
    // A canvas does not clip, so its children keep the clip of the canvas's parent.
    if (!is_canvas) child_clip = own;
    RenderDamage::NoteDrawnObject(e.RenderTransform().get());
    if (auto group_t = as<media::TransformGroup>(e.RenderTransform())) {
      // The members of a group can change one at a time, so they are noted besides the group
      // itself.
      for (const auto& t : *group_t->Children()) RenderDamage::NoteDrawnObject(t.get());
    }
    RenderDamage::NoteDrawnObject(e.Projection().get());
    if (auto* pic = dynamic_cast<controls::Image*>(&e)) RenderDamage::NoteDrawnObject(pic->Source().get());
  }

  Impl& im = *impl_;
  const Rect bounds{0, 0, size.Width, size.Height};
  const bool focused = FocusManager::GetFocusedElement().get() == static_cast<Object*>(&e);
  // The order of the tests matters: TextBox, PasswordBox and RichEditBox are Controls too and have
  // to be tried before the general Control branch. A control with a template paints nothing here
  // and appears only through its visual children.
  if (auto* border = dynamic_cast<Border*>(&e)) {
    im.DrawBox(cr, size, border->Background(), border->BorderBrush(), border->BorderThickness(), border->CornerRadius());
  } else if (auto* rect = dynamic_cast<shapes::Rectangle*>(&e)) {
    // A rectangle is a box: the fill inside, the stroke along the edge.
    const double t = Finite(rect->StrokeThickness()) ? std::max(0.0, rect->StrokeThickness()) : 0.0;
    // RadiusX serves all four corners.
    const double r = Finite(rect->RadiusX()) ? std::max(0.0, rect->RadiusX()) : 0.0;
    im.DrawBox(cr, size, rect->Fill(), rect->Stroke(), Thickness{t, t, t, t}, CornerRadius{r, r, r, r});
  } else if (auto* panel = dynamic_cast<Panel*>(&e)) {
    im.FillArea(cr, panel->Background(), bounds, {});
    if (auto* chain_panel = dynamic_cast<controls::SwapChainBackgroundPanel*>(panel)) DrawPresented(cr, *chain_panel, size);
  } else if (auto* tb = dynamic_cast<TextBlock*>(&e)) {
    detail::TextStyle s = Impl::StyleOf(*tb, tb->ShownText());
    s.Wrap = tb->TextWrapping() == TextWrapping::Wrap;
    s.Trimming = tb->TextTrimming();
    s.Alignment = tb->TextAlignment();
    im.DrawText(cr, *tb, s, Deflate(bounds, tb->Padding()));
  } else if (auto* rtb = dynamic_cast<RichTextBlock*>(&e)) {
    detail::TextStyle s = Impl::StyleOf(*rtb, rtb->PlainText());
    s.Wrap = rtb->TextWrapping() == TextWrapping::Wrap;
    s.Alignment = rtb->TextAlignment();
    im.DrawText(cr, *rtb, s, Deflate(bounds, rtb->Padding()));
  } else if (auto* img = dynamic_cast<controls::Image*>(&e)) {
    bool owned = false;
    if (cairo_surface_t* s = im.SourceSurface(img->Source(), &owned)) {
      const double w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
      if (w > 0 && h > 0) {
        cairo_save(cr);
        // The picture is stretched to the element's size on each axis, so its proportions depend
        // on the size that layout gave the element. With Stretch::None it stays at one unit per
        // pixel from the top left.
        if (img->Stretch() != media::Stretch::None) cairo_scale(cr, size.Width / w, size.Height / h);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_restore(cr);
      }
      if (owned) cairo_surface_destroy(s);
    }
  } else if (auto* box = dynamic_cast<TextBox*>(&e)) {
    if (!box->Template()) {
      im.DrawBox(cr, size, box->Background(), box->BorderBrush(), box->BorderThickness(), {});
      im.DrawEditText(cr, *box, box->Text(), box->SelectionStart(), box->SelectionLength(),
                      box->TextWrapping() == TextWrapping::Wrap, focused, caret_visible_, box->PlaceholderText(),
                      preedit_);
    }
  } else if (auto* pw = dynamic_cast<PasswordBox*>(&e)) {
    if (!pw->Template()) {
      im.DrawBox(cr, size, pw->Background(), pw->BorderBrush(), pw->BorderThickness(), {});
      std::u16string bullets;
      const String c = pw->PasswordChar().IsEmpty() ? String(u"\u25CF") : pw->PasswordChar();
      // One mask string for each UTF-16 unit of the password, so the password itself never reaches
      // the text layout. The caret index `n` is the length of the masked text, which puts the
      // caret at the end.
      for (std::size_t i = 0; i < pw->Password().Length(); ++i) bullets += c.View();
      const auto n = static_cast<std::int32_t>(bullets.size());
      im.DrawEditText(cr, *pw, String(std::move(bullets)), n, 0, false, focused, caret_visible_, pw->PlaceholderText());
    }
  } else if (auto* rich = dynamic_cast<controls::RichEditBox*>(&e)) {
    // --- Rich edit box: its document's text, selection and caret ---
    if (!rich->Template()) {
      im.DrawBox(cr, size, rich->Background(), rich->BorderBrush(), rich->BorderThickness(), {});
      im.DrawEditText(cr, *rich, rich->Text(), rich->SelectionStart(), rich->SelectionLength(),
                      rich->TextWrapping() == TextWrapping::Wrap, focused, caret_visible_, String(), preedit_);
    }
  } else if (auto* control = dynamic_cast<Control*>(&e)) {
    if (!control->Template()) {
      im.DrawBox(cr, size, control->Background(), control->BorderBrush(), control->BorderThickness(), {});
    }
  }

  // Children in order; app bars above the rest of the page.
  const std::size_t n = e.VisualChildCount();
  bool has_bar = false;
  for (std::size_t i = 0; i < n; ++i) {
    UIElement* child = e.VisualChild(i).get();
    if (dynamic_cast<AppBar*>(child)) {
      has_bar = true;
      continue;
    }
    Draw(cr, *child, depth + 1, child_to_window, child_clip);
  }
  // A second pass over the same children keeps the bars in their own order, and painting later
  // puts them on top.
  if (has_bar) {
    for (std::size_t i = 0; i < n; ++i) {
      UIElement* child = e.VisualChild(i).get();
      if (dynamic_cast<AppBar*>(child)) Draw(cr, *child, depth + 1, child_to_window, child_clip);
    }
  }
  if (tracking_ && is_canvas) {
    // A canvas's children go anywhere: its drawn place holds theirs.
    Rect all = e.LastDrawnBounds();
    // Children skipped in this pass still contribute the bounds of their earlier drawing, so the
    // canvas keeps covering them.
    for (std::size_t i = 0; i < n; ++i) all = Union(all, e.VisualChild(i)->LastDrawnBounds());
    e.LastDrawnBounds(all);
  }

  if (group) {
    // Has to come before cairo_restore, as the group opened after the save must be closed inside
    // it.
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, std::min(opacity, 1.0));
  }
  cairo_restore(cr);
}

void TreeRenderer::DrawWindow(cairo_t* cr, const xaml::Window& window) {
  const Rect b = window.Bounds();
  drawn_ = 0;
  cairo_save(cr);
  // White goes down first, so translucent content never blends with the previous frame. In a
  // damage pass the clip limits this to the damaged pixels.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, b.Width, b.Height);
  cairo_fill(cr);
  std::size_t total = 0;
  const Rect whole{0, 0, b.Width, b.Height};
  if (auto content = window.Content()) {
    Draw(cr, *content, 0, Matrix{}, whole);
    total += drawn_;
  }
  // Popup children are roots of their own, placed by their own offset in window coordinates.
  // Painted after the content they lie above it, and the dialog further down covers both.
  for (const auto& popup : Popup::OpenPopups()) {
    if (auto child = popup->Child()) {
      // Each root is counted from zero and added to `total`, which becomes drawn_ at the end.
      drawn_ = 0;
      Draw(cr, *child, 0, Matrix{}, whole);
      total += drawn_;
    }
  }
  if (auto dialog = ui::popups::MessageDialog::Showing()) {
    const std::size_t count = dialog->Commands()->Size();
    const DialogLayout d = LayoutMessageDialog({b.Width, b.Height}, count);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.4);
    cairo_rectangle(cr, 0, 0, b.Width, b.Height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.16, 0.16, 0.2);
    cairo_rectangle(cr, d.band.X, d.band.Y, d.band.Width, d.band.Height);
    cairo_fill(cr);
    // Wraps at the width of `r`, while its height sets no limit on the text.
    auto text = [cr](const String& t, Rect r, double size, bool bold) {
      detail::TextStyle s;
      s.Text = t;
      s.FontSize = size;
      s.Wrap = true;
      s.MaxWidth = r.Width;
      if (bold) s.Weight = FontWeights::SemiBold();
      PangoLayout* layout = detail::MakeLayout(s);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_move_to(cr, r.X, r.Y);
      pango_cairo_show_layout(cr, layout);
      g_object_unref(layout);
    };
    text(dialog->Title(), d.title, 24, true);
    text(dialog->Content(), d.content, 15, false);
    for (std::size_t i = 0; i < d.commands.size(); ++i) {
      const Rect r = d.commands[i];
      cairo_set_source_rgb(cr, 0.35, 0.35, 0.4);
      cairo_rectangle(cr, r.X, r.Y, r.Width, r.Height);
      cairo_fill(cr);
      String label = count == 0 ? String(u"Close") : String();
      if (count > 0) {
        // A null command leaves the label empty, but its button is still painted.
        if (auto c = dialog->Commands()->GetAt(static_cast<std::uint32_t>(i))) label = c->Label();
      }
      text(label, {r.X + 10, r.Y + 6, r.Width - 20, r.Height - 6}, 15, false);
    }
  }
  drawn_ = total;
  cairo_restore(cr);
}

// --- Redraw by regions ---

TreeRenderer::Shown TreeRenderer::ShownOf(const xaml::Window& window) {
  // The pointers serve only as identities to compare with the last frame; nothing here follows
  // them, so they may outlive their objects.
  Shown s;
  s.content = window.Content().get();
  for (const auto& p : Popup::OpenPopups()) s.popups.push_back(p->Child().get());
  s.dialog = ui::popups::MessageDialog::Showing().get();
  s.bounds = window.Bounds();
  return s;
}

bool TreeRenderer::NeedsFrame(const xaml::Window& window) const {
  // Only looks at the pending damage and leaves it in place; DrawWindowDamage is what takes it.
  return !have_frame_ || RenderDamage::HasPending() || !(ShownOf(window) == shown_);
}

// Finds the part of the window `e` covers now, by walking up to its root and then multiplying
// matrices on the way back down. The result is empty if the root is neither the window's content
// nor an open popup's child, or if an ancestor is collapsed or cut away.
Rect TreeRenderer::WindowBoundsOf(const UIElement& e, const xaml::Window& window) {
  std::vector<const UIElement*> chain;
  for (const UIElement* p = &e; p && chain.size() <= static_cast<std::size_t>(kMaxRenderDepth); p = p->VisualParent()) {
    chain.push_back(p);
  }
  const UIElement* root = chain.back();
  // The walk stopped at the depth limit before it reached a root, so no position can be worked
  // out.
  if (root->VisualParent()) return {};
  bool shown = window.Content().get() == root;
  for (const auto& p : Popup::OpenPopups()) shown = shown || p->Child().get() == root;
  if (!shown) return {};
  const Rect b = window.Bounds();
  Rect clip{0, 0, b.Width, b.Height};
  Matrix to_window;
  // From the root, which is last in the chain, down to the parent of `e`; index 0 is `e` itself
  // and is left to SubtreeBox.
  for (std::size_t i = chain.size(); i-- > 1;) {
    const UIElement& a = *chain[i];
    if (a.Visibility() == Visibility::Collapsed) return {};
    const Size size = a.RenderSize();
    to_window = ElementMatrix(a, size).Then(to_window);
    // Canvases do not narrow the clip, matching Draw, which does not clip to them.
    if (!dynamic_cast<const Canvas*>(&a)) clip = Intersect(clip, MapBox(to_window, {0, 0, size.Width, size.Height}));
    if (IsEmpty(clip)) return {};
  }
  return Intersect(SubtreeBox(e, to_window, 0), clip);
}

// Repaints what changed since the last frame and returns the rectangles of whole pixels it
// painted, or none if nothing visible changed.
std::vector<Rect> TreeRenderer::DrawWindowDamage(cairo_t* cr, const xaml::Window& window) {
  RenderDamage::Pending pending = RenderDamage::Take();
  const Shown now = ShownOf(window);
  const Rect whole{0, 0, now.bounds.Width, now.bounds.Height};
  // Everything is repainted for the first frame, on request, or when content, popups, dialog or
  // window bounds differ from the last frame, since element damage does not describe such changes.
  const bool full = !have_frame_ || pending.all || !(now == shown_);
  std::vector<Rect> rects;
  if (full) {
    rects.push_back(whole);
  } else {
    rects = std::move(pending.rects);
    for (const auto& e : pending.elements) {
      if (e->IsLive()) rects.push_back(WindowBoundsOf(*e, window));
    }
  }
  // Whole pixels, inside the window, overlapping ones merged by cairo.
  cairo_region_t* region = cairo_region_create();
  for (const Rect& r : rects) {
    const Rect in = Intersect(r, whole);
    if (IsEmpty(in)) continue;
    const cairo_rectangle_int_t ri = PixelBox(in);
    // The region turns overlapping boxes into separate rectangles, so the returned list holds no
    // pixel twice.
    cairo_region_union_rectangle(region, &ri);
  }
  std::vector<Rect> drawn;
  const int count = cairo_region_num_rectangles(region);
  drawn_ = 0;
  if (count > 0) {
    // A full pass notes every object it uses anew, so the old notes can go. A partial pass skips
    // elements, and their objects have to stay known.
    if (full) RenderDamage::ForgetDrawnObjects();
    cairo_save(cr);
    for (int i = 0; i < count; ++i) {
      cairo_rectangle_int_t ri;
      cairo_region_get_rectangle(region, i, &ri);
      cairo_rectangle(cr, ri.x, ri.y, ri.width, ri.height);
      drawn.push_back({static_cast<double>(ri.x), static_cast<double>(ri.y), static_cast<double>(ri.width),
                       static_cast<double>(ri.height)});
    }
    // All rectangles were gathered in one path, so this single clip lets DrawWindow paint in any
    // of them.
    cairo_clip(cr);
    tracking_ = impl_->tracking = true;
    // Borrowed for the pass only: it is set back to null before the region is destroyed below.
    damage_region_ = full ? nullptr : region;
    DrawWindow(cr, window);
    damage_region_ = nullptr;
    tracking_ = impl_->tracking = false;
    cairo_restore(cr);
  }
  cairo_region_destroy(region);
  // Set even when nothing was painted. `now` was read before drawing, so a change of content or
  // popups made during the draw shows up as a difference at the next check.
  have_frame_ = true;
  shown_ = now;
  // Drawing posts nothing that changes the tree, but a first image read may
  // have changed properties: those wait for the next frame.
  return drawn;
}

}  // namespace platform::xaml::window
