// GUI::CSmile: one smiley of a network's smiley table: the images for the
// picker (Icon, from SmileImagePath) and for rich text (IconRtf, from
// SmileImagePathRtf), its alt text (what it stands for in plain text and in
// the own network's markup), its id (decimal digits on the own network,
// null on the second) and the size it is shown at.
//
// Made only with its two constructors: (picture, rich-text picture, alt)
// for the second network, (picture, rich-text picture, alt, id, animated)
// for the own one; both set a 24 x 24 size. Setters only store. Icon and
// IconRtf make a new bitmap on every read, from an absolute address; a null
// or relative path throws the address parser's exception. Bindable (type
// table, GUI/input/input_types.cpp). UI thread only.
#pragma once

#include <cstdint>

#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class CSmile : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CSmile";
  static constexpr std::uint32_t kDefaultSize = 24;

  CSmile(platform::String image_path, platform::String image_path_rtf, platform::String alt);
  CSmile(platform::String image_path, platform::String image_path_rtf, platform::String alt, platform::String id,
         bool animated);
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  platform::String SmileImagePath() const { return image_path_; }
  void SmileImagePath(platform::String v) { image_path_ = std::move(v); }
  platform::String SmileImagePathRtf() const { return image_path_rtf_; }
  void SmileImagePathRtf(platform::String v) { image_path_rtf_ = std::move(v); }
  platform::String SmileAlt() const { return alt_; }
  void SmileAlt(platform::String v) { alt_ = std::move(v); }
  platform::String SmileId() const { return id_; }
  void SmileId(platform::String v) { id_ = std::move(v); }
  bool IsAnimated() const { return animated_; }
  void IsAnimated(bool v) { animated_ = v; }
  // The size the smiley is shown at, in whole pixels.
  std::uint32_t Width() const { return width_; }
  void Width(std::uint32_t v) { width_ = v; }
  std::uint32_t Height() const { return height_; }
  void Height(std::uint32_t v) { height_ = v; }

  platform::Ref<platform::xaml::media::ImageSource> Icon() const;
  platform::Ref<platform::xaml::media::ImageSource> IconRtf() const;

  // Releases the four texts.
  void Dispose();

 private:
  platform::String image_path_, image_path_rtf_, alt_, id_;
  bool animated_ = false;
  std::uint32_t width_ = kDefaultSize;
  std::uint32_t height_ = kDefaultSize;
};

}  // namespace GUI
