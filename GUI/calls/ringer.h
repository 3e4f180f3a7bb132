// GUI::CRinger: the ringing and in-call pictures of one call. Only what the
// contact model reads so far: GetFrameImage (call type, call state) gives
// the picture shown for a call in that type and state, one image object per
// pair, kept for the ringer's life (so the same pair reads the same image).
// The call screens add the ringing itself and the animation frames. UI
// thread only; nothing throws but std::bad_alloc.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/core/object.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class CRinger : public platform::Object {
 public:
  using Image = platform::Ref<platform::xaml::media::imaging::BitmapImage>;

  CRinger() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CRinger"; }

  // The package picture of a call of `type` (0 voice, 1 video, 2 phone) in
  // `state`: "ms-appx:///Resources/Calling/call_<type>_<state>.png".
  Image GetFrameImage(std::int32_t type, std::int32_t state) {
    Image& image = frames_[{type, state}];
    if (!image) {
      const std::string uri =
          "ms-appx:///Resources/Calling/call_" + std::to_string(type) + "_" + std::to_string(state) + ".png";
      image = platform::make<platform::xaml::media::imaging::BitmapImage>(platform::String::FromUtf8(uri));
    }
    return image;
  }

 private:
  std::map<std::pair<std::int32_t, std::int32_t>, Image> frames_;
};

}  // namespace GUI
