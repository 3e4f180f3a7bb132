// The proxy settings: six fields, each setter raising Changed.
#include "GUI/settings/proxy_settings.h"

#include "platform/core/box.h"

namespace GUI {

// Handlers get no hint of which field changed and must read the values back from the object.
void ProxySettings::RaiseChanged() { Changed.invoke(nullptr, nullptr); }

// The field is written before the event goes out because CSettings answers by reading all six
// getters; raised first, the old value would be posted. One changed field therefore costs six
// posts.
void ProxySettings::ProxyType(std::int32_t value) {
  type_ = value;
  RaiseChanged();
}

void ProxySettings::ProxyServer(const platform::String& value) {
  server_ = value;
  RaiseChanged();
}

void ProxySettings::ProxyPort(std::int32_t value) {
  port_ = value;
  RaiseChanged();
}

void ProxySettings::ProxyAuth(bool value) {
  auth_ = value;
  RaiseChanged();
}

void ProxySettings::ProxyUser(const platform::String& value) {
  user_ = value;
  RaiseChanged();
}

void ProxySettings::ProxyPassword(const platform::String& value) {
  password_ = value;
  RaiseChanged();
}

void ProxySettings::AddRequestKeys(const Container& container) {
  if (!container) return;
  for (const char16_t* key : {ProxyKeys::kType, ProxyKeys::kServer, ProxyKeys::kPort, ProxyKeys::kAuth,
                              ProxyKeys::kUser, ProxyKeys::kPassword}) {
    container->SetValue(key, nullptr);
  }
}

// Fields are written directly rather than through the setters, which would raise Changed and send
// the values just loaded back to the core.
void ProxySettings::ReadFrom(const Container& container) {
  if (!container) return;
  if (auto v = platform::try_unbox<std::int32_t>(container->GetValue(ProxyKeys::kType))) type_ = *v;
  if (auto v = platform::try_unbox<platform::String>(container->GetValue(ProxyKeys::kServer))) server_ = *v;
  // A missing or other-kind value unboxes to nothing, so without a stored Int32 the port keeps
  // what it had, 0 on a fresh object.
  if (auto v = platform::try_unbox<std::int32_t>(container->GetValue(ProxyKeys::kPort))) port_ = *v;
  if (auto v = platform::try_unbox<bool>(container->GetValue(ProxyKeys::kAuth))) auth_ = *v;
  if (auto v = platform::try_unbox<platform::String>(container->GetValue(ProxyKeys::kUser))) user_ = *v;
  if (auto v = platform::try_unbox<platform::String>(container->GetValue(ProxyKeys::kPassword))) password_ = *v;
}

}  // namespace GUI
