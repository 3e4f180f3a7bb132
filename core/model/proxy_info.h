// XOBRA_ProxyInfo: the user's proxy settings as the settings store hands them
// to the network transport. A plain fixed-size record copied by value; the
// texts are zero-terminated UTF-16 arrays. The password is wiped from memory
// when a record goes away.
#pragma once

#include <cstdint>

#include "core/runtime/text/xobra_string.h"

struct XOBRA_ProxyInfo {
  static constexpr int kServerSize = 512;
  static constexpr int kUserSize = 256;
  static constexpr int kPasswordSize = 256;

  std::int32_t type;                 // "proxy_type"
  char16_t server[kServerSize];      // "proxy_server"
  std::int32_t port;                 // "proxy_port"
  std::int32_t auth;                 // "proxy_auth": non-zero when user and password apply
  char16_t user[kUserSize];          // "proxy_user"
  char16_t password[kPasswordSize];  // "proxy_password"

  // Type, port and auth 0; all texts empty.
  XOBRA_ProxyInfo();
  // Copies the numbers and the texts up to their terminators. A text that
  // fills its whole array without a terminator is cut to fit.
  XOBRA_ProxyInfo(const XOBRA_ProxyInfo& other);
  XOBRA_ProxyInfo& operator=(const XOBRA_ProxyInfo& other);
  ~XOBRA_ProxyInfo();

  // The user name and password, or empty strings when auth is 0.
  XOBRA_CString GetUser() const;
  XOBRA_CString GetPassword() const;
  // The proxy host.
  XOBRA_CString GetServer() const;

  // Store a text, cut to the array's size less the terminator.
  void SetServer(const XOBRA_CString& value);
  void SetUser(const XOBRA_CString& value);
  void SetPassword(const XOBRA_CString& value);
};
