// GUI::VideoPage: the full-window video page of one call. Only what the
// main screen uses so far: Show brings the page up (counted until the call
// screens build the page). UI thread only; nothing throws.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class VideoPage : public platform::Object {
 public:
  VideoPage() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.VideoPage"; }

  virtual void Show() { ++shows_; }
  int ShowCount() const { return shows_; }

 private:
  int shows_ = 0;
};

}  // namespace GUI
