/*
 * Holds the defaults of the media properties, the matrix arithmetic of the transforms, and the
 * loading of bitmap images. A change of UriSource starts a numbered load: the address is
 * classified, then read here, fetched over HTTP, or left to the window. Outcomes found here pass
 * through Settle, which compares that number with the current one, so a superseded load stays
 * silent. SetSource bypasses addresses and decodes bytes directly, but advances the same number.
 * Network answers arrive on another thread and are posted to the dispatcher before they touch the
 * image.
 */
#include "platform/xaml/media/media.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "platform/core/exception.h"
#include "platform/imaging/image_decoder.h"
#include "platform/net/web_request.h"
#include "platform/resources/package_root.h"
#include "platform/storage/random_access_stream.h"
#include "platform/ui/core_dispatcher.h"
#include "platform/xaml/media/package_media.h"

namespace platform::xaml::media {

// The boxed defaults carry each property's declared C++ type, such as 0.0 for a double, while
// reference and address properties start as nullptr. Scale factors start at 1 and angles and
// translations at 0, so a transform with nothing set leaves points where they are.
XAML_DEFINE_DP(Brush, Opacity, u"Double", box(1.0))
XAML_DEFINE_DP(SolidColorBrush, Color, u"Windows.UI.Color", box(xaml::Color{}))
XAML_DEFINE_DP(GradientStop, Color, u"Windows.UI.Color", box(xaml::Color{}))
XAML_DEFINE_DP(GradientStop, Offset, u"Double", box(0.0))
XAML_DEFINE_DP(TileBrush, Stretch, u"Windows.UI.Xaml.Media.Stretch", box(Stretch::Fill))
XAML_DEFINE_DP(ImageBrush, ImageSource, u"Windows.UI.Xaml.Media.ImageSource", nullptr)
XAML_DEFINE_DP(LinearGradientBrush, StartPoint, u"Windows.Foundation.Point", box(Point{0, 0}))
XAML_DEFINE_DP(LinearGradientBrush, EndPoint, u"Windows.Foundation.Point", box(Point{1, 1}))
XAML_DEFINE_DP(MatrixTransform, Matrix, u"Windows.UI.Xaml.Media.Matrix", box(xaml::Matrix{}))
XAML_DEFINE_DP(TranslateTransform, X, u"Double", box(0.0))
XAML_DEFINE_DP(TranslateTransform, Y, u"Double", box(0.0))
XAML_DEFINE_DP(ScaleTransform, ScaleX, u"Double", box(1.0))
XAML_DEFINE_DP(ScaleTransform, ScaleY, u"Double", box(1.0))
XAML_DEFINE_DP(ScaleTransform, CenterX, u"Double", box(0.0))
XAML_DEFINE_DP(ScaleTransform, CenterY, u"Double", box(0.0))
XAML_DEFINE_DP(RotateTransform, Angle, u"Double", box(0.0))
XAML_DEFINE_DP(RotateTransform, CenterX, u"Double", box(0.0))
XAML_DEFINE_DP(RotateTransform, CenterY, u"Double", box(0.0))
XAML_DEFINE_DP(PlaneProjection, RotationX, u"Double", box(0.0))
XAML_DEFINE_DP(PlaneProjection, RotationY, u"Double", box(0.0))
XAML_DEFINE_DP(PlaneProjection, RotationZ, u"Double", box(0.0))
XAML_DEFINE_DP(PlaneProjection, CenterOfRotationX, u"Double", box(0.5))
XAML_DEFINE_DP(PlaneProjection, CenterOfRotationY, u"Double", box(0.5))
XAML_DEFINE_DP(PlaneProjection, GlobalOffsetX, u"Double", box(0.0))
XAML_DEFINE_DP(PlaneProjection, GlobalOffsetY, u"Double", box(0.0))
XAML_DEFINE_DP(PlaneProjection, GlobalOffsetZ, u"Double", box(0.0))
XAML_DEFINE_DP(PlaneProjection, LocalOffsetX, u"Double", box(0.0))
XAML_DEFINE_DP(PlaneProjection, LocalOffsetY, u"Double", box(0.0))
XAML_DEFINE_DP(PlaneProjection, LocalOffsetZ, u"Double", box(0.0))

Rect GeneralTransform::TransformBounds(Rect r) const {
  // All four corners are needed, since a rotation can make any of them the extreme one. Turning
  // the rectangle 0,0 of size 2x1 by 90 degrees sends its corners to (0,0), (0,2), (-1,0) and
  // (-1,2), so the bounds are -1,0 with size 1x2.
  const Point corners[] = {TransformPoint({r.X, r.Y}), TransformPoint({r.Right(), r.Y}),
                           TransformPoint({r.X, r.Bottom()}), TransformPoint({r.Right(), r.Bottom()})};
  double l = corners[0].X, t = corners[0].Y, rr = l, b = t;
  for (const auto& c : corners) {
    l = std::min(l, c.X);
    t = std::min(t, c.Y);
    rr = std::max(rr, c.X);
    b = std::max(b, c.Y);
  }
  return {l, t, rr - l, b - t};
}

xaml::Matrix ScaleTransform::Value() const {
  const double sx = ScaleX(), sy = ScaleY();
  // The offsets keep the centre fixed: with a scale of 2 about X = 10 the offset is 10 * (1 - 2) =
  // -10, and the point 10 maps to 20 - 10 = 10.
  return {sx, 0, 0, sy, CenterX() * (1 - sx), CenterY() * (1 - sy)};
}

xaml::Matrix RotateTransform::Value() const {
  const double a = Angle() * std::numbers::pi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  const double cx = CenterX(), cy = CenterY();
  // The last two entries move the centre back to where it was. For 90 degrees about (10, 0) they
  // are 10 and -10: the turn sends (10, 0) to (0, 10), and the offset returns it to (10, 0).
  return {c, s, -s, c, cx - cx * c + cy * s, cy - cx * s - cy * c};
}

// Children are combined in list order, and the order matters because matrix products do not
// commute. Null entries are skipped, an empty group gives the default matrix, and a nested group
// is resolved through its own Value.
xaml::Matrix TransformGroup::Value() const {
  xaml::Matrix m;
  for (const auto& t : *children_) {
    if (t) m = m.Then(t->Value());
  }
  return m;
}

}  // namespace platform::xaml::media

namespace platform::xaml::media::imaging {

// The pixel sizes stay 0 until a load reports or a WriteableBitmap sets them.
XAML_DEFINE_DP(BitmapSource, PixelWidth, u"Int32", box(std::int32_t{0}))
XAML_DEFINE_DP(BitmapSource, PixelHeight, u"Int32", box(std::int32_t{0}))
XAML_DEFINE_DP(BitmapImage, UriSource, u"Windows.Foundation.Uri", nullptr)
XAML_DEFINE_DP(BitmapImage, DecodePixelWidth, u"Int32", box(std::int32_t{0}))
XAML_DEFINE_DP(BitmapImage, DecodePixelHeight, u"Int32", box(std::int32_t{0}))

void BitmapImage::RaiseOpened(std::int32_t width, std::int32_t height) {
  // The sizes are set before the event, so that ImageOpened handlers can already read them.
  PixelWidth(width);
  PixelHeight(height);
  ImageOpened.invoke(Ref<Object>(this), make<RoutedEventArgs>());
}

// Leaves the pixel sizes and any kept pixels untouched.
void BitmapImage::RaiseFailed() { ImageFailed.invoke(Ref<Object>(this), make<RoutedEventArgs>()); }

// Every check that can throw comes before the first change to the image, which is how a failed
// call leaves the old content and any pending load in place.
void BitmapImage::SetSource(const Ref<storage::IRandomAccessStream>& stream) {
  if (!stream) throw NullReferenceException();
  // Tested before ReadAll, so an oversized stream is never brought into memory.
  if (stream->Size() > platform::imaging::kMaxImageFileBytes) throw FailureException();
  const std::vector<std::uint8_t> bytes = stream->ReadAll();
  auto decoded = platform::imaging::DecodeImage(bytes.data(), bytes.size());
  // The buffer must hold exactly four bytes a pixel, 24 for a 3x2 picture, because readers of
  // SourcePixels rely on the size matching. Widening to size_t first keeps the product out of
  // 32-bit arithmetic on 64-bit builds.
  if (!decoded || decoded->width == 0 || decoded->height == 0 ||
      decoded->bgra.size() != std::size_t{decoded->width} * decoded->height * 4) {
    throw FailureException();
  }
  // Kept premultiplied, as the window draws pixels.
  std::vector<std::uint8_t>& px = decoded->bgra;
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    const unsigned a = px[i + 3];
    if (a == 255) continue;
    // Adding 127 rounds to the nearest value instead of down. A channel of 200 at alpha 128 gives
    // (25600 + 127) / 255 = 100, and alpha 0 turns every colour channel to 0.
    for (std::size_t c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>((px[i + c] * a + 127) / 255);
  }
  ++load_generation_;  // a pending address load reports nothing now
  // Stored before RaiseOpened, so handlers see the new pixels; the move empties only the pixel
  // buffer, and width and height remain readable.
  source_pixels_ = std::move(px);
  RaiseOpened(static_cast<std::int32_t>(decoded->width), static_cast<std::int32_t>(decoded->height));
}

namespace {

// Shared by all images in the process. It is read once when a remote address is set, so a window
// counted later does not take over a fetch already begun.
std::atomic<int> window_remote_loaders{0};

enum class ImageAddress { Package, AppData, Remote, LocalFile, Refused };

ImageAddress KindOf(const String& uri) {
  const std::u16string_view u = uri.View();
  if (resources::PackageRelativePath(u)) return ImageAddress::Package;
  if (StartsWithAsciiNoCase(u, u"ms-appdata:")) return ImageAddress::AppData;
  if (StartsWithAsciiNoCase(u, u"http://") || StartsWithAsciiNoCase(u, u"https://")) return ImageAddress::Remote;
  if (StartsWithAsciiNoCase(u, u"file:") || (!u.empty() && u[0] == u'/')) return ImageAddress::LocalFile;
  return ImageAddress::Refused;
}

}  // namespace

void BitmapImage::CountWindowRemoteLoader(int delta) { window_remote_loaders.fetch_add(delta); }

void BitmapImage::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  BitmapSource::OnPropertyChanged(e);
  // RaiseOpened sets properties too and comes back through here; only a change of address may
  // start a load.
  if (e.Property() != UriSourceProperty()) return;
  source_pixels_.clear();
  source_pixels_.shrink_to_fit();
  const String uri = UriSource();
  // Advanced before the kinds part ways, so even an address left to the window silences an older
  // load. If load 4 is pending, this makes the number 5 and the outcome of 4 is dropped.
  const std::uint64_t generation = ++load_generation_;
  const ImageAddress kind = KindOf(uri);
  // Files of the user's own disk are the window's to read and report.
  if (kind == ImageAddress::LocalFile) return;
  if (kind == ImageAddress::Remote) {
    if (window_remote_loaders.load() > 0) return;  // the window fetches and reports
    FetchRemote(uri, generation);
    return;
  }
  // The queued work holds only a weak reference, so a pending load does not keep a discarded image
  // alive.
  WeakRef<BitmapImage> weak(this);
  auto load = [weak, uri, generation, kind] {
    auto self = weak.Resolve();
    // Checked before any reading: when the address changes several times before the queue runs,
    // only the last one costs a file read.
    if (!self || self->load_generation_ != generation) return;
    if (kind == ImageAddress::Package) self->LoadFromPackage(uri);
    else if (kind == ImageAddress::AppData) self->LoadFromAppData(uri);
    else self->RaiseFailed();  // a scheme no loader serves
  };
  // Read once the element stands, so handlers added after UriSource see it.
  if (const auto& dispatcher = Dispatcher()) {
    dispatcher->RunAsync(ui::CoreDispatcherPriority::Normal, load);
  } else {
    // Runs inside the property setter, so here handlers must be attached before UriSource is set
    // to hear the outcome.
    load();
  }
}

void BitmapImage::Settle(std::uint64_t generation, std::optional<ImageSize> size) {
  if (generation != load_generation_) return;
  if (size) {
    RaiseOpened(size->width, size->height);
  } else {
    RaiseFailed();
  }
}

void BitmapImage::LoadFromPackage(const String& uri) {
  std::optional<ImageSize> size;
  try {
    size = SniffImageSize(resources::ReadPackageFile(uri.View()));
  } catch (const Exception&) {
    size.reset();  // missing, outside the root or too large: the image failed
  }
  // The queued load has just compared the numbers and the read runs straight through, so the
  // current number is still this load's own.
  Settle(load_generation_, size);
}

void BitmapImage::LoadFromAppData(const String& uri) {
  std::optional<ImageSize> size;
  // A refused or unreadable file and an unrecognised format both leave the size empty, which
  // Settle reports as ImageFailed.
  if (auto bytes = ReadAppDataImageFile(uri.View())) size = SniffImageSize(*bytes);
  Settle(load_generation_, size);
}

void BitmapImage::FetchRemote(const String& uri, std::uint64_t generation) {
  // Held in a strong reference because the completion callback captures it and uses it away from
  // the image's thread.
  Ref<ui::CoreDispatcher> dispatcher = Dispatcher();
  Ref<AsyncOperation<Ref<net::WebResponse>>> sent;
  try {
    auto request = make<net::WebRequest>();
    request->Open(u"GET", uri);
    request->SetMaxBodyBytes(kMaxRemoteImageBytes);
    sent = request->SendAsync({});
  } catch (const Exception&) {
    // A throw while preparing or sending thus joins the path of a null operation below.
    sent = nullptr;
  }
  WeakRef<BitmapImage> weak(this);
  if (!sent) {
    // Reported like any failure: later, on the UI thread.
    auto fail = [weak, generation] {
      if (auto self = weak.Resolve()) self->Settle(generation, std::nullopt);
    };
    if (dispatcher) dispatcher->RunAsync(ui::CoreDispatcherPriority::Normal, fail);
    else fail();
    return;
  }
  // Without a dispatcher nothing can bring the answer back to the image's
  // thread: it fails at once.
  if (!dispatcher) {
    sent->Cancel();
    Settle(generation, std::nullopt);
    return;
  }
  // The size is read on the transfer's thread; the UI thread only reports.
  sent->Completed([weak, dispatcher, generation](const Ref<AsyncOperation<Ref<net::WebResponse>>>& op,
                                                 AsyncStatus status) {
    std::optional<ImageSize> size;
    // Every other status, cancellation included, leaves the size empty and so ends in ImageFailed.
    if (status == AsyncStatus::Completed) {
      Ref<net::WebResponse> response = op->GetResults();
      if (response && response->Status >= 200 && response->Status <= 299 &&
          response->Body.size() <= kMaxRemoteImageBytes) {
        size = SniffImageSize(std::string_view(reinterpret_cast<const char*>(response->Body.data()),
                                               response->Body.size()));
      }
    }
    // The image is resolved only inside the posted call. load_generation_ is a plain integer, so
    // it must not be read on the transfer's thread.
    dispatcher->RunAsync(ui::CoreDispatcherPriority::Normal, [weak, generation, size] {
      if (auto self = weak.Resolve()) self->Settle(generation, size);
    });
  });
}

WriteableBitmap::WriteableBitmap(std::int32_t width, std::int32_t height) {
  // Sizes come from decoded pictures: bounded before the buffer is made; a
  // bitmap has at least one pixel.
  constexpr std::int32_t kMaxSide = 16384;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) throw InvalidArgumentException();
  PixelWidth(width);
  PixelHeight(height);
  // At the largest size this is 16384 * 16384 * 4 = 1073741824 bytes, which still fits a 32-bit
  // size_t. Zero fill makes every pixel transparent black.
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u, 0);
}

}  // namespace platform::xaml::media::imaging
