// The proxy settings the loader and tunnel suites connect through.
#pragma once

#include <string>

#include "core/model/proxy_info.h"
#include "core/runtime/text/xobra_string.h"

namespace net_test {

inline XOBRA_CString U(const std::string& s) { return XOBRA_CString(s.c_str()); }

// A proxy of the given type; with a user it asks for authentication.
inline XOBRA_ProxyInfo Proxy(int type, const std::string& server = "", int port = 0, const std::string& user = "",
                             const std::string& password = "") {
  XOBRA_ProxyInfo p;
  p.type = type;
  p.SetServer(U(server));
  p.port = port;
  if (!user.empty()) {
    p.auth = 1;
    p.SetUser(U(user));
    p.SetPassword(U(password));
  }
  return p;
}

}  // namespace net_test
