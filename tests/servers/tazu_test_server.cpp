#include "tests/servers/tazu_test_server.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>

namespace velkin_test {

std::string TazuRequest::Param(const std::string& name) const {
  for (const auto& [n, v] : params)
    if (n == name) return v;
  return std::string();
}

bool TazuRequest::HasParam(const std::string& name) const {
  for (const auto& [n, v] : params)
    if (n == name) return true;
  return false;
}

std::string TazuRequest::Decoded(const std::string& name) const {
  return TazuTestServer::FormDecode(Param(name));
}

std::vector<std::string> TazuRequest::ParamNames() const {
  std::vector<std::string> names;
  for (const auto& [n, v] : params) names.push_back(n);
  return names;
}

TazuTestServer::TazuTestServer(const std::string& cert_file, const std::string& key_file,
                               std::chrono::milliseconds max_stall)
    : max_stall_(max_stall) {
  plain_ = std::make_unique<HttpTestServer>(
      HttpTestServer::Serve([this](const HttpRequestRecord& r, LoopbackConnection& c) { Serve(false, r, c); }));
  if (!cert_file.empty())
    secure_ = std::make_unique<HttpTestServer>(
        HttpTestServer::Serve([this](const HttpRequestRecord& r, LoopbackConnection& c) { Serve(true, r, c); }),
        cert_file, key_file);
}

TazuTestServer::~TazuTestServer() {
  Release();
  secure_.reset();
  plain_.reset();
}

std::string TazuTestServer::HttpBase() const { return plain_->Base(); }
std::string TazuTestServer::HttpsBase() const { return secure_ ? secure_->Base() : std::string(); }

void TazuTestServer::Queue(const std::string& path, TazuReply reply) {
  std::lock_guard<std::mutex> g(lock_);
  queued_[path].push_back(std::move(reply));
}

void TazuTestServer::SetReply(const std::string& path, TazuReply reply) {
  std::lock_guard<std::mutex> g(lock_);
  standing_[path] = std::move(reply);
}

void TazuTestServer::SetSessionKey(const std::string& key) {
  std::lock_guard<std::mutex> g(lock_);
  session_key_ = key;
}

void TazuTestServer::Release() {
  {
    std::lock_guard<std::mutex> g(lock_);
    released_ = true;
  }
  released_cv_.notify_all();
}

std::vector<TazuRequest> TazuTestServer::Requests() const {
  std::lock_guard<std::mutex> g(lock_);
  return requests_;
}

std::size_t TazuTestServer::RequestCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return requests_.size();
}

int TazuTestServer::AcceptedCount() const {
  return plain_->AcceptedCount() + (secure_ ? secure_->AcceptedCount() : 0);
}

std::string TazuTestServer::Envelope(int status, const std::string& data_xml, const std::string& status_text) {
  std::string xml = "<response><statusCode>" + std::to_string(status) + "</statusCode>";
  if (!status_text.empty()) xml += "<statusText>" + status_text + "</statusText>";
  xml += data_xml;
  xml += "</response>";
  return xml;
}

std::string TazuTestServer::Encode(const std::string& bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string TazuTestServer::HmacBase64(const std::string& data, const std::string& key) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), mac, &mac_len);
  std::string out(4 * ((mac_len + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), mac, static_cast<int>(mac_len));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::vector<std::pair<std::string, std::string>> TazuTestServer::SplitParams(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('&', pos);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(pos, end - pos);
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos)
      out.emplace_back(pair, "");
    else
      out.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    pos = end + 1;
  }
  return out;
}

std::string TazuTestServer::FormDecode(const std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

TazuReply TazuTestServer::NextReply(const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  auto q = queued_.find(path);
  if (q != queued_.end() && !q->second.empty()) {
    TazuReply reply = q->second.front();
    q->second.pop_front();
    return reply;
  }
  auto s = standing_.find(path);
  if (s != standing_.end()) return s->second;
  return TazuReply::Http(404, "no route");
}

void TazuTestServer::Serve(bool secure, const HttpRequestRecord& http, LoopbackConnection& connection) {
  TazuRequest r;
  r.secure = secure;
  r.method = http.method;
  r.host = http.Header("Host");
  r.http = http;
  const std::size_t q = http.target.find('?');
  r.path = http.target.substr(0, q);
  if (q != std::string::npos) r.params = SplitParams(http.target.substr(q + 1));
  if (!http.body.empty()) {
    auto body = SplitParams(http.body);
    r.params.insert(r.params.end(), body.begin(), body.end());
  }
  if (!r.params.empty() && r.params.back().first == "sig_sha256") {
    r.hasSignature = true;
    std::vector<std::pair<std::string, std::string>> signed_params(r.params.begin(), r.params.end() - 1);
    r.signatureSorted = std::is_sorted(signed_params.begin(), signed_params.end(),
                                       [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string query;
    for (const auto& [n, v] : signed_params) query += (query.empty() ? "" : "&") + n + "=" + v;
    const std::string url = std::string(secure ? "https://" : "http://") + r.host + r.path;
    std::string key;
    {
      std::lock_guard<std::mutex> g(lock_);
      key = session_key_;
    }
    const std::string base = (r.method == "POST" ? "POST&" : "GET&") + Encode(url) + "&" + Encode(query);
    r.expectedSignature = Encode(HmacBase64(base, key));
    r.signatureValid = r.expectedSignature == r.params.back().second;
    const std::string get_base = "GET&" + Encode(url) + "&" + Encode(query);
    r.signatureValidAsGet = Encode(HmacBase64(get_base, key)) == r.params.back().second;
  }
  const std::string path = r.path;
  {
    std::lock_guard<std::mutex> g(lock_);
    requests_.push_back(std::move(r));
  }
  TazuReply reply = NextReply(path);
  switch (reply.kind) {
    case TazuReply::Kind::Answer:
      connection.Write(HttpTestServer::Answer(reply.status, reply.body, "Content-Type: " + reply.contentType + "\r\n"));
      break;
    case TazuReply::Kind::Stall: {
      std::unique_lock<std::mutex> g(lock_);
      released_cv_.wait_for(g, max_stall_, [this] { return released_; });
      break;
    }
    case TazuReply::Kind::Drop:
      break;
  }
  connection.Close();
}

}  // namespace velkin_test
