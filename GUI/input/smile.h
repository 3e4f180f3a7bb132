// GUI::CSmile: the description of one smiley of a smiley table: its alt text
// (what the smiley stands for in plain text), its id, the images for the
// chat view and for rich text, and the size it is shown at. Every member
// only stores (no change notices); the smiley tables and the text compilers
// fill it. UI thread only; no failures.
#pragma once

#include "platform/core/object.h"
#include "platform/core/string.h"

namespace GUI {

class CSmile : public platform::Object {
 public:
  CSmile() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSmile"; }

  platform::String SmileImagePathRtf() const { return image_path_rtf_; }
  void SmileImagePathRtf(platform::String v) { image_path_rtf_ = std::move(v); }
  platform::String SmileAlt() const { return alt_; }
  void SmileAlt(platform::String v) { alt_ = std::move(v); }
  platform::String SmileId() const { return id_; }
  void SmileId(platform::String v) { id_ = std::move(v); }
  platform::String SmileImagePath() const { return image_path_; }
  void SmileImagePath(platform::String v) { image_path_ = std::move(v); }
  // The size the smiley is shown at inside a message, in pixels.
  double Width() const { return width_; }
  void Width(double v) { width_ = v; }
  double Height() const { return height_; }
  void Height(double v) { height_ = v; }

 private:
  platform::String image_path_rtf_, alt_, id_, image_path_;
  double width_ = 0.0;
  double height_ = 0.0;
};

}  // namespace GUI
