/*
 * Composes the web addresses one sign-in provider needs. The constructor builds the start address,
 * so each new object gets its own random request number, while the notify addresses and the
 * caption are looked up again at each call. Every setting read here goes through
 * LoginScreenSetting, which puts a default in place of a missing or empty value.
 */
#include "GUI/login/external_login.h"

#include <mutex>
#include <random>
#include <string>

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/resource_texts.h"
#include "core/runtime/helpers/settings_values.h"
#include "core/tazu/qaro/qaro_settings.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using platform::String;

String LoginScreenSetting(const char16_t* key, const char16_t* fallback) {
  if (auto settings = XOBRA_GetSettingsValues()) {
    if (auto value = platform::try_unbox<String>(settings->GetValue(key)); value && !value->IsEmpty()) return *value;
  }
  return String(fallback);
}

namespace {

// "https://" and the host (with its port) of an address; the address
// itself when it names no host.
String HttpsRoot(const String& address) {
  auto uri = platform::make<platform::Uri>(address);
  std::u16string root = u"https://";
  root += uri->Host().View();
  if (uri->Port() > 0) root += u":" + String::FromUtf8(std::to_string(uri->Port())).Str();
  root += u"/";
  return String(root);
}

String WebSite() { return LoginScreenSetting(QaroSettingsKeys::kWebUrl, QaroSettingsKeys::kWebUrlDefault); }

}  // namespace

std::uint32_t ExternalLoginProvider::Draw() {
  // One generator serves all providers; the mutex is needed because each draw changes its state.
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard<std::mutex> guard(lock);
  return std::uniform_int_distribution<std::uint32_t>(0, 0x7FFF)(generator);
}

ExternalLoginProvider::ExternalLoginProvider(const char16_t* path, const char16_t* caption_key)
    : caption_key_(caption_key) {
  // Trailing slashes are removed since the providers' paths start with one.
  std::u16string url = WebSite().Str();
  while (!url.empty() && url.back() == u'/') url.pop_back();
  url += path;
  if (auto gui = GetCGUIDispatcher()) url += gui->Language().View();
  url += u"&metro=1&mode=0&reauthenticate=1&id=";
  // Two statements fix the order of the draws, which function arguments would not. Draws 1 and 2
  // give 1 * 65536 + 2 = 65538.
  const std::uint32_t first = Draw();
  const std::uint32_t second = Draw();
  url += String::FromUtf8(std::to_string(RequestNumber(first, second))).View();
  start_url_ = String(url);
  blank_url_ = String(u"about:blank");
}

IExternalLogin::Uris ExternalLoginProvider::ScriptNotifyUris() const {
  auto uris = platform::make<platform::Vector<Ref<platform::Uri>>>();
  uris->Append(platform::make<platform::Uri>(HttpsRoot(WebSite())));
  uris->Append(platform::make<platform::Uri>(
      HttpsRoot(LoginScreenSetting(kExternalLoginSecondHostSetting, kExternalLoginSecondHostDefault))));
  return uris;
}

// The key is kept as a bare pointer, so it must outlive the object; the providers pass literals.
String ExternalLoginProvider::PageCaption() const { return LoadResourceString(String(caption_key_)); }

}  // namespace GUI
