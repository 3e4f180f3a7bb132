// The part of an HTTP request the loopback web servers (Tazu, file service)
// read alike: the path without the query, the form parameters in the order
// received (values as they came, still percent-encoded), and the check of a
// trailing "sig_sha256" signature, recomputed here independently of the
// client (OpenSSL's HMAC, our own percent-encoding) from the method, the
// address the client reached, the other parameters and a session key.
// Plain values and pure functions: safe on any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/servers/http_test_server.h"

namespace velkin_test {

using FormParams = std::vector<std::pair<std::string, std::string>>;

// "a=1&b&c=" -> (a,1) (b,) (c,), in order; values as received.
FormParams SplitFormParams(const std::string& text);
// application/x-www-form-urlencoded decoding of one value ("%XX", "+").
std::string FormDecode(const std::string& text);
// Percent-encoding of every byte but letters, digits and "-._~".
std::string PercentEncode(const std::string& bytes);
// HMAC-SHA256 of `data` under `key`, base64.
std::string HmacSha256Base64(const std::string& data, const std::string& key);

struct FormRequestRecord {
  bool secure = false;
  std::string path;   // without the query
  FormParams params;  // of the query (and of a form body where the server reads one), in order
  HttpRequestRecord http;

  // The first value of that parameter; empty when absent.
  std::string Param(const std::string& name) const;
  bool HasParam(const std::string& name) const;
  std::vector<std::string> ParamNames() const;

  // Fills secure, http, path and the query's parameters from `request`.
  void Read(bool isSecure, const HttpRequestRecord& request);
  // Whether the last parameter is "sig_sha256".
  bool HasSignature() const;
  // Whether the parameters before the signature are sorted by name.
  bool SignedParamsSorted() const;
  // The signature expected over the parameters before the last one:
  // encoded HMAC of "<method>&<encoded url>&<encoded query>", where url is
  // the scheme, `host` and the path.
  std::string ExpectedSignature(const std::string& method, const std::string& host, const std::string& key) const;
};

}  // namespace velkin_test
