/*
 * Keeps the proxy texts in fixed arrays: StoreText puts a string in, TextOf takes it out, and
 * CopyText carries an array from record to record. Both writers zero the rest of the array, so a
 * shorter password leaves no tail of a longer one behind.
 */
#include "core/model/proxy_info.h"

#include <cstring>
#include <string.h>

namespace {

// Copies a zero-terminated text into an array of `size` units, never reading
// or writing past either array; the target is always terminated.
void CopyText(char16_t* target, const char16_t* source, int size) {
  int i = 0;
  for (; i < size - 1 && source[i] != 0; ++i) target[i] = source[i];
  // Runs at least once, as the copy stops at size - 1 at the latest; this is what terminates the
  // target.
  for (; i < size; ++i) target[i] = 0;
}

void StoreText(char16_t* target, const XOBRA_CString& value, int size) {
  int n = value.GetLength();
  // Leaves room for the terminator: with size 256, a text of 300 units keeps its first 255.
  if (n > size - 1) n = size - 1;
  const char16_t* units = value.GetString();
  for (int i = 0; i < n; ++i) target[i] = units[i];
  for (int i = n; i < size; ++i) target[i] = 0;
}

// The size bounds the search too, so an array without a terminator gives all its units and no read
// past the end.
XOBRA_CString TextOf(const char16_t* text, int size) {
  int n = 0;
  while (n < size && text[n] != 0) ++n;
  return XOBRA_CString(text, n);
}

}  // namespace

XOBRA_ProxyInfo::XOBRA_ProxyInfo() : type(0), port(0), auth(0) {
  std::memset(server, 0, sizeof(server));
  std::memset(user, 0, sizeof(user));
  std::memset(password, 0, sizeof(password));
}

XOBRA_ProxyInfo::XOBRA_ProxyInfo(const XOBRA_ProxyInfo& other)
    : type(other.type), port(other.port), auth(other.auth) {
  CopyText(server, other.server, kServerSize);
  CopyText(user, other.user, kUserSize);
  CopyText(password, other.password, kPasswordSize);
}

XOBRA_ProxyInfo& XOBRA_ProxyInfo::operator=(const XOBRA_ProxyInfo& other) {
  if (this == &other) return *this;
  type = other.type;
  port = other.port;
  auth = other.auth;
  CopyText(server, other.server, kServerSize);
  CopyText(user, other.user, kUserSize);
  CopyText(password, other.password, kPasswordSize);
  return *this;
}

// A plain memset could be optimised away here, since the array is not read again before the object
// ends.
XOBRA_ProxyInfo::~XOBRA_ProxyInfo() { explicit_bzero(password, sizeof(password)); }

XOBRA_CString XOBRA_ProxyInfo::GetUser() const {
  // The stored name stays in the array and is returned again once auth is non-zero.
  if (auth == 0) return XOBRA_CString();
  return TextOf(user, kUserSize);
}

XOBRA_CString XOBRA_ProxyInfo::GetPassword() const {
  if (auth == 0) return XOBRA_CString();
  return TextOf(password, kPasswordSize);
}

XOBRA_CString XOBRA_ProxyInfo::GetServer() const { return TextOf(server, kServerSize); }

void XOBRA_ProxyInfo::SetServer(const XOBRA_CString& value) { StoreText(server, value, kServerSize); }
void XOBRA_ProxyInfo::SetUser(const XOBRA_CString& value) { StoreText(user, value, kUserSize); }
void XOBRA_ProxyInfo::SetPassword(const XOBRA_CString& value) { StoreText(password, value, kPasswordSize); }
