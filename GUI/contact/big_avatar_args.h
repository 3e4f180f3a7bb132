// GUI::BigAvatarArgs: what a BigAvatar shows: the small avatar address
// (AvatarUrl, may be empty), the big avatar address (BigAvatarUrl, the
// picture shown, may be empty) and the packaged picture shown when the big
// one is empty or fails to load (DefaultBigAvatarUrl). Stored once by the
// constructor and only read afterwards. Contacts, accounts and stored logins
// pass their two addresses and the second network's default big avatar; a
// group chat passes its packaged picture as all three. UI thread only;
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
  const platform::String avatar_url_;
  const platform::String big_avatar_url_;
  const platform::String default_url_;
};

}  // namespace GUI
