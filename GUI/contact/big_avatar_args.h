// GUI::BigAvatarArgs: the arguments of the large avatar control: the small
// and the big avatar addresses and the default big image. Plain values, made
// once and then read. The contact screens add the rest. UI thread only;
// nothing throws.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class BigAvatarArgs : public platform::Object {
 public:
  BigAvatarArgs(platform::String avatar_url, platform::String big_avatar_url, platform::String default_url)
      : avatar_url_(std::move(avatar_url)),
        big_avatar_url_(std::move(big_avatar_url)),
        default_url_(std::move(default_url)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.BigAvatarArgs"; }

  const platform::String& AvatarUrl() const { return avatar_url_; }
  const platform::String& BigAvatarUrl() const { return big_avatar_url_; }
  const platform::String& DefaultBigAvatarUrl() const { return default_url_; }

 private:
  platform::String avatar_url_;
  platform::String big_avatar_url_;
  platform::String default_url_;
};

}  // namespace GUI
