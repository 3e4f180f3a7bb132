// GUI::ProxySettings: the user's proxy for the core's connections (kind,
// server, port, whether it wants a user name and password, and those two).
// Every setter stores its value and raises Changed (null sender, null
// arguments) without comparing it with the old one; the settings object
// answers by posting all six keys. The password is a secret: it is never
// logged, and the core's store keeps it protected. UI thread only.
#pragma once

#include <cstdint>

#include "GUI/app/typed_event.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace GUI {

namespace ProxyKeys {
inline constexpr const char16_t* kType = u"proxy_type";
inline constexpr const char16_t* kServer = u"proxy_server";
inline constexpr const char16_t* kPort = u"proxy_port";
inline constexpr const char16_t* kAuth = u"proxy_auth";
inline constexpr const char16_t* kUser = u"proxy_user";
inline constexpr const char16_t* kPassword = u"proxy_password";
}  // namespace ProxyKeys

class ProxySettings : public platform::Object {
 public:
  using Container = platform::Ref<CValueContainer>;

  ProxySettings() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.ProxySettings"; }

  // 0 none chosen (the system's proxy), 1 HTTP (CONNECT), 4 SOCKS4, 5 SOCKS5.
  std::int32_t ProxyType() const { return type_; }
  void ProxyType(std::int32_t value);
  platform::String ProxyServer() const { return server_; }
  void ProxyServer(const platform::String& value);
  std::int32_t ProxyPort() const { return port_; }
  void ProxyPort(std::int32_t value);
  bool ProxyAuth() const { return auth_; }
  void ProxyAuth(bool value);
  platform::String ProxyUser() const { return user_; }
  void ProxyUser(const platform::String& value);
  platform::String ProxyPassword() const { return password_; }
  void ProxyPassword(const platform::String& value);

  // Raised by every setter, with a null sender and null arguments.
  TypedEvent<platform::Ref<platform::Object>> Changed;

  // The six keys with null values, for the start-up request.
  static void AddRequestKeys(const Container& container);
  // Takes each of the six keys that holds a value of its kind; raises nothing.
  void ReadFrom(const Container& container);

 private:
  void RaiseChanged();

  std::int32_t type_ = 0;
  platform::String server_;
  std::int32_t port_ = 0;
  bool auth_ = false;
  platform::String user_;
  platform::String password_;
};

}  // namespace GUI
