// GUI::SmallAvatarArgs: the arguments of the small avatar control: the
// avatar's address and the image shown while it loads or when it fails.
// Plain values, made once and then read. The search screens add the rest.
// UI thread only; nothing throws.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class SmallAvatarArgs : public platform::Object {
 public:
  SmallAvatarArgs(platform::String avatar_url, platform::String default_url)
      : avatar_url_(std::move(avatar_url)), default_url_(std::move(default_url)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.SmallAvatarArgs"; }

  const platform::String& AvatarUrl() const { return avatar_url_; }
  const platform::String& DefaultAvatarUrl() const { return default_url_; }

 private:
  platform::String avatar_url_;
  platform::String default_url_;
};

}  // namespace GUI
