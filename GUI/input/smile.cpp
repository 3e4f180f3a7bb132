/*
 * Turns a smiley's stored picture addresses into bitmaps when an icon is asked for. The bitmap is
 * not kept, so a changed path takes effect at the next read.
 */
#include "GUI/input/smile.h"

#include "platform/core/uri.h"

namespace GUI {

namespace {

platform::Ref<platform::xaml::media::ImageSource> NewBitmap(const platform::String& path) {
  const platform::Uri uri(path);  // throws for a null, empty or relative path
  return platform::make<platform::xaml::media::imaging::BitmapImage>(uri.AbsoluteUri());
}

}  // namespace

// Leaves id_ at its default and animated_ false, so SmileControl draws such a smiley as a still
// image.
CSmile::CSmile(platform::String image_path, platform::String image_path_rtf, platform::String alt)
    : image_path_(std::move(image_path)), image_path_rtf_(std::move(image_path_rtf)), alt_(std::move(alt)) {}

CSmile::CSmile(platform::String image_path, platform::String image_path_rtf, platform::String alt,
               platform::String id, bool animated)
    : image_path_(std::move(image_path)),
      image_path_rtf_(std::move(image_path_rtf)),
      alt_(std::move(alt)),
      id_(std::move(id)),
      animated_(animated) {}

platform::Ref<platform::xaml::media::ImageSource> CSmile::Icon() const { return NewBitmap(image_path_); }

platform::Ref<platform::xaml::media::ImageSource> CSmile::IconRtf() const { return NewBitmap(image_path_rtf_); }

// The animated flag and the size stay as they were. With the paths cleared, a later Icon or
// IconRtf throws in NewBitmap.
void CSmile::Dispose() {
  image_path_ = {};
  image_path_rtf_ = {};
  alt_ = {};
  id_ = {};
}

}  // namespace GUI
