// The federated-login providers: what the web sign-in page needs of one
// social network (IExternalLogin), in three sealed classes made without
// arguments: ExternalLoginFacebook (service 0), ExternalLoginBrelloc (1) and
// ExternalLoginSorvani (2).
//  - StartUrl: fixed at construction: the Tazu web site's address (the
//    setting "tazu_web_url"), the provider's path and "geo=" key, the GUI
//    dispatcher's two-letter language (nothing without one),
//    "&metro=1&mode=0&reauthenticate=1&id=" and a request number: two
//    15-bit draws of the process's generator, the first shifted left by 16
//    and OR-ed with the second. The generator is seeded once from the
//    system's random source.
//  - BlankUrl: "about:blank" after construction.
//  - ScriptNotifyUris: a new vector at each call: the https root of the web
//    site's host, then the https root of the second web host (the setting
//    "tazu_web_second_url").
//  - PageCaption: the text of the provider's caption key at each call.
// The setters of ScriptNotifyUris and PageCaption do nothing.
// UI thread only. Failures: an unusable host setting throws the platform's
// invalid-argument exception from ScriptNotifyUris.
#pragma once

#include <cstdint>

#include "platform/core/collections.h"
#include "platform/core/object.h"
#include "platform/core/uri.h"

namespace GUI {

// The settings and their defaults.
inline constexpr const char16_t* kExternalLoginSecondHostSetting = u"tazu_web_second_url";
inline constexpr const char16_t* kExternalLoginSecondHostDefault = u"https://secure.tazu.net";

class IExternalLogin : public platform::Object {
 public:
  using Uris = platform::Ref<platform::Vector<platform::Ref<platform::Uri>>>;

  virtual platform::String StartUrl() const = 0;
  virtual void StartUrl(platform::String value) = 0;
  virtual platform::String BlankUrl() const = 0;
  virtual void BlankUrl(platform::String value) = 0;
  virtual Uris ScriptNotifyUris() const = 0;
  virtual void ScriptNotifyUris(const Uris& value) = 0;
  virtual platform::String PageCaption() const = 0;
  virtual void PageCaption(const platform::String& value) = 0;
};

// What the three providers share; each fixes its path and caption key.
class ExternalLoginProvider : public IExternalLogin {
 public:
  platform::String StartUrl() const override { return start_url_; }
  void StartUrl(platform::String value) override { start_url_ = std::move(value); }
  platform::String BlankUrl() const override { return blank_url_; }
  void BlankUrl(platform::String value) override { blank_url_ = std::move(value); }
  Uris ScriptNotifyUris() const override;
  void ScriptNotifyUris(const Uris&) override {}
  platform::String PageCaption() const override;
  void PageCaption(const platform::String&) override {}

  // The request number of two draws (each 0..0x7FFF): first << 16 | second.
  static std::uint32_t RequestNumber(std::uint32_t first, std::uint32_t second) {
    return ((first & 0x7FFFu) << 16) | (second & 0x7FFFu);
  }
  // One draw of the process's generator, 0..0x7FFF.
  static std::uint32_t Draw();

 protected:
  ExternalLoginProvider(const char16_t* path, const char16_t* caption_key);

 private:
  platform::String start_url_;
  platform::String blank_url_;
  const char16_t* caption_key_;
};

class ExternalLoginFacebook final : public ExternalLoginProvider {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.ExternalLoginFacebook";
  ExternalLoginFacebook() : ExternalLoginProvider(u"/federatedlogin/facebook/xtra?geo=", u"mpFacebookLoginPageCaption") {}
  platform::String GetRuntimeClassName() const override { return kTypeName; }
};

class ExternalLoginBrelloc final : public ExternalLoginProvider {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.ExternalLoginBrelloc";
  ExternalLoginBrelloc() : ExternalLoginProvider(u"/federatedlogin/brelloc/xtra?geo=", u"mpBrellocPageCaption") {}
  platform::String GetRuntimeClassName() const override { return kTypeName; }
};

class ExternalLoginSorvani final : public ExternalLoginProvider {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.ExternalLoginSorvani";
  ExternalLoginSorvani() : ExternalLoginProvider(u"/federatedlogin/sorvani/xtra?geo=", u"mpSorvaniPageCaption") {}
  platform::String GetRuntimeClassName() const override { return kTypeName; }
};

// A setting of the core's store as text, or `fallback` when it is unset or
// empty.
platform::String LoginScreenSetting(const char16_t* key, const char16_t* fallback);

}  // namespace GUI
