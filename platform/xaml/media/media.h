// Brushes, transforms, projections, cache modes, fonts and image sources
// (Windows.UI.Xaml.Media). They are dependency objects, so animations and
// bindings reach their properties ("(SolidColorBrush.Color)",
// "(TranslateTransform.X)"). Headless: nothing is drawn; image sources keep
// their pixel sizes and bytes for the later window. UI thread only.
#pragma once

#include <optional>
#include <vector>

#include "platform/xaml/input/input.h"
#include "platform/xaml/media/package_media.h"
#include "platform/xaml/property_macros.h"
#include "platform/xaml/value_types.h"

namespace platform::storage {
class IRandomAccessStream;
}  // namespace platform::storage

namespace platform::xaml::media {

class Brush : public DependencyObject {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Brush")
  XAML_DP(double, Opacity)
};

class SolidColorBrush : public Brush {
 public:
  SolidColorBrush() = default;
  explicit SolidColorBrush(xaml::Color c) { Color(c); }
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.SolidColorBrush")
  XAML_DP(xaml::Color, Color)
};

class GradientStop : public DependencyObject {
 public:
  GradientStop() = default;
  GradientStop(xaml::Color c, double offset) {
    Color(c);
    Offset(offset);
  }
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.GradientStop")
  XAML_DP(xaml::Color, Color)
  XAML_DP(double, Offset)
};

class LinearGradientBrush : public Brush {
 public:
  LinearGradientBrush() : stops_(make<Vector<Ref<GradientStop>>>()) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.LinearGradientBrush")
  XAML_DP(Point, StartPoint)
  XAML_DP(Point, EndPoint)
  const Ref<Vector<Ref<GradientStop>>>& GradientStops() const { return stops_; }

 private:
  Ref<Vector<Ref<GradientStop>>> stops_;
};

class FontFamily : public Object {
 public:
  explicit FontFamily(String source) : source_(std::move(source)) {}
  const String& Source() const { return source_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Media.FontFamily"; }

 private:
  String source_;
};

// Any transform of points (TransformToVisual answers a MatrixTransform).
class GeneralTransform : public DependencyObject {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.GeneralTransform")
  virtual xaml::Matrix Value() const { return {}; }
  Point TransformPoint(Point p) const { return Value().Transform(p); }
  bool TryTransform(Point in, Point* out) const {
    *out = TransformPoint(in);
    return true;
  }
  Rect TransformBounds(Rect r) const;
};

class Transform : public GeneralTransform {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Transform")
};

class MatrixTransform : public Transform {
 public:
  MatrixTransform() = default;
  explicit MatrixTransform(xaml::Matrix m) { Matrix(m); }
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.MatrixTransform")
  XAML_DP(xaml::Matrix, Matrix)
  xaml::Matrix Value() const override { return Matrix(); }
};

class TranslateTransform : public Transform {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.TranslateTransform")
  XAML_DP(double, X)
  XAML_DP(double, Y)
  xaml::Matrix Value() const override { return {1, 0, 0, 1, X(), Y()}; }
};

class ScaleTransform : public Transform {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.ScaleTransform")
  XAML_DP(double, ScaleX)
  XAML_DP(double, ScaleY)
  XAML_DP(double, CenterX)
  XAML_DP(double, CenterY)
  xaml::Matrix Value() const override;
};

class RotateTransform : public Transform {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.RotateTransform")
  XAML_DP(double, Angle)
  XAML_DP(double, CenterX)
  XAML_DP(double, CenterY)
  xaml::Matrix Value() const override;
};

class TransformGroup : public Transform {
 public:
  TransformGroup() : children_(make<Vector<Ref<Transform>>>()) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.TransformGroup")
  const Ref<Vector<Ref<Transform>>>& Children() const { return children_; }
  xaml::Matrix Value() const override;

 private:
  Ref<Vector<Ref<Transform>>> children_;
};

class Projection : public DependencyObject {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Projection")
};

class PlaneProjection : public Projection {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.PlaneProjection")
  XAML_DP(double, RotationX)
  XAML_DP(double, RotationY)
  XAML_DP(double, RotationZ)
  XAML_DP(double, CenterOfRotationX)
  XAML_DP(double, CenterOfRotationY)
  XAML_DP(double, GlobalOffsetX)
  XAML_DP(double, GlobalOffsetY)
  XAML_DP(double, GlobalOffsetZ)
  XAML_DP(double, LocalOffsetX)
  XAML_DP(double, LocalOffsetY)
  XAML_DP(double, LocalOffsetZ)
};

class CacheMode : public DependencyObject {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.CacheMode")
};
class BitmapCache : public CacheMode {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.BitmapCache")
};

class ImageSource : public DependencyObject {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.ImageSource")
};

}  // namespace platform::xaml::media

namespace platform::xaml::media::imaging {

class BitmapSource : public ImageSource {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Imaging.BitmapSource")
  XAML_DP(std::int32_t, PixelWidth)
  XAML_DP(std::int32_t, PixelHeight)
};

// An image by address. Each new UriSource starts a load that reports
// ImageOpened (with the pixel size) or ImageFailed once, later, on the UI
// thread (through the image's dispatcher; at once when it has none):
//  - "ms-appx:///...": the package file (package_media.h);
//  - "ms-appdata:///local/", "/roaming/", "/temp/...": the file below that
//    folder of the data root; dot segments never climb out of the folder,
//    and a file whose real location leaves it is refused;
//  - "http://", "https://": fetched (bounded) and sized here, unless a
//    window that draws them lives (CountWindowRemoteLoader): its renderer
//    fetches and reports them itself; any status outside 200..299 fails;
//  - "file:" addresses and absolute paths: the window reads and reports;
//  - anything else (another scheme, a relative address): fails. An empty
//    address is the unset value: no load, no report.
// A newer UriSource drops the outcome of the older one. Tests may complete
// a load with RaiseOpened / RaiseFailed.
// An image may instead show a picture handed to it as bytes (SetSource):
// decoded at once and kept, so the window draws it.
class BitmapImage : public BitmapSource {
 public:
  BitmapImage() = default;
  explicit BitmapImage(String uri) { UriSource(std::move(uri)); }
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Imaging.BitmapImage")
  XAML_DP(String, UriSource)
  XAML_DP(std::int32_t, DecodePixelWidth)
  XAML_DP(std::int32_t, DecodePixelHeight)
  Event<Ref<Object>, Ref<RoutedEventArgs>> ImageOpened;
  Event<Ref<Object>, Ref<RoutedEventArgs>> ImageFailed;

  // The picture in `stream` (PNG, JPEG or GIF, read from its start, at most
  // imaging::kMaxImageFileBytes) becomes the image's content: decoded here,
  // its pixels kept, its size set and ImageOpened raised before returning;
  // the outcome of a load still pending is dropped. A null stream throws
  // NullReferenceException, bytes no decoder reads FailureException
  // (E_FAIL); either leaves the image as it was. A later UriSource or
  // SetSource replaces the content.
  void SetSource(const Ref<storage::IRandomAccessStream>& stream);
  // The pixels of the last SetSource, premultiplied BGRA row by row
  // (PixelWidth x PixelHeight); empty while the image shows an address.
  const std::vector<std::uint8_t>& SourcePixels() const { return source_pixels_; }
  // The decoded size arrived (the window or a test reports it; for a
  // package address the image reads its file through the package resolver
  // itself, see package_media.h).
  void RaiseOpened(std::int32_t width, std::int32_t height);
  void RaiseFailed();

  // Counts the windows whose renderer fetches remote pictures (+1 when one
  // is made, -1 when it goes); while any lives, http(s) images are theirs.
  static void CountWindowRemoteLoader(int delta);
  // Largest picture body fetched from an http(s) address.
  static constexpr std::uint64_t kMaxRemoteImageBytes = 16 * 1024 * 1024;

 protected:
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;

 private:
  void LoadFromPackage(const String& uri);
  void LoadFromAppData(const String& uri);
  void FetchRemote(const String& uri, std::uint64_t generation);
  // Reports the outcome of load `generation` unless a newer one started.
  void Settle(std::uint64_t generation, std::optional<ImageSize> size);
  std::uint64_t load_generation_ = 0;
  std::vector<std::uint8_t> source_pixels_;
};

// Pixels in memory: 4 bytes a pixel (BGRA, premultiplied), row by row.
// InvalidArgumentException for a side of 0 or less, or above 16384.
class WriteableBitmap : public BitmapSource {
 public:
  WriteableBitmap(std::int32_t width, std::int32_t height);
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.Imaging.WriteableBitmap")
  std::vector<std::uint8_t>& PixelBuffer() { return pixels_; }
  // The pixels changed: the window redraws; counted for tests.
  void Invalidate() { ++invalidations_; }
  int InvalidateCount() const { return invalidations_; }

 private:
  std::vector<std::uint8_t> pixels_;
  int invalidations_ = 0;
};

}  // namespace platform::xaml::media::imaging

namespace platform::xaml::media {

// A brush painted with an image, stretched over the area (avatar
// backgrounds). The image is any image source; nothing is drawn here.
class TileBrush : public Brush {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.TileBrush")
  XAML_DP(media::Stretch, Stretch)
};

class ImageBrush : public TileBrush {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Media.ImageBrush")
  XAML_DP_REF(media::ImageSource, ImageSource)
};

}  // namespace platform::xaml::media
