// libFuzzer target: Set-Cookie values and address texts (host, port, port
// list, path, rebuilt address) from arbitrary UTF-16 text.
// links: core_net
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/net/address.h"
#include "core/net/cookie.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const char16_t* t = text.c_str();
  CCookie cookie;
  XOBRA_ParseCookie(cookie, t);
  cookie.GetNameValue();
  XOBRA_CString host;
  XOBRA_CString path;
  std::uint16_t port = 0;
  bool dotted = false;
  XOBRA_ParseHostAddress(t, host, &port, &dotted);
  XOBRA_GetPathFromUrl(t, path);
  XOBRA_GetPortFromText(t, &port);
  XOBRA_IsDottedIPv4(t);
  XOBRA_ParsePortList(t);
  XOBRA_MakeAddressWithPort(t, 443);
  return 0;
}
