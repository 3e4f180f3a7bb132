/*
 * Reads HTTP requests from loopback connections, records them and passes each to the test's serve
 * function. LoopbackServer runs Handle on a thread per connection; Handle does the TLS handshake
 * if a certificate is set, then repeats HandleOne until it reports that the connection is to end.
 * The static Answer learns through a thread-local flag whether the current connection is kept, so
 * it must be called on the thread that serves the request.
 */
#include "tests/servers/http_test_server.h"

#include <cstdlib>
#include <strings.h>

namespace velkin_test {

namespace {
// Set while a request whose connection stays open is served on this thread.
thread_local bool t_keepAliveAnswer = false;
}  // namespace

std::string HttpRequestRecord::Header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (::strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  return std::string();
}

bool HttpRequestRecord::HasHeader(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (::strcasecmp(n.c_str(), name.c_str()) == 0) return true;
  return false;
}

HttpTestServer::HttpTestServer(Route route, const std::string& cert_file, const std::string& key_file)
    : HttpTestServer(Serve([route](const HttpRequestRecord& r, LoopbackConnection& c) { c.Write(route(r)); }),
                     cert_file, key_file) {}

HttpTestServer::HttpTestServer(Serve serve, const std::string& cert_file, const std::string& key_file)
    : serve_(std::move(serve)), cert_(cert_file), key_(key_file) {
  // Accepting starts as soon as this object exists, so it is created after the other members are
  // ready. Being declared last, it is also destroyed first, which joins the handlers while those
  // members still exist.
  server_ = std::make_unique<LoopbackServer>([this](LoopbackConnection& c) { Handle(c); });
}

std::string HttpTestServer::Base(const std::string& host) const {
  return (cert_.empty() ? "http://" : "https://") + host + ":" + std::to_string(Port());
}

std::vector<HttpRequestRecord> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> g(lock_);
  return requests_;
}

std::size_t HttpTestServer::RequestCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return requests_.size();
}

std::string HttpTestServer::Answer(int status, const std::string& body, const std::string& extra_headers) {
  // A kept connection is answered as HTTP/1.1, persistent by default (a
  // client answered in 1.0 would fall back to 1.0 and close).
  return (t_keepAliveAnswer ? "HTTP/1.1 " : "HTTP/1.0 ") + std::to_string(status) + " X\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool HttpTestServer::KeepsConnection() { return t_keepAliveAnswer; }

void HttpTestServer::Handle(LoopbackConnection& c) {
  if (!cert_.empty() && !c.StartTls(cert_, key_)) return;
  while (HandleOne(c)) {
  }
}

bool HttpTestServer::HandleOne(LoopbackConnection& c) {
  HttpRequestRecord r;
  // Reading stops right after the blank line, which leaves the body for the Read below.
  std::string head = c.ReadUntil("\r\n\r\n", 1 << 16);
  if (head.empty()) return false;
  r.raw = head;
  std::size_t eol = head.find("\r\n");
  std::string line = head.substr(0, eol);
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = line.find(' ', sp1 + 1);
  r.method = line.substr(0, sp1);
  // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so the target is the four characters from
  // 4, "/a?b".
  r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = eol + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    std::string h = head.substr(pos, end - pos);
    if (h.empty()) break;
    std::size_t colon = h.find(':');
    std::string value = colon == std::string::npos ? "" : h.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // A line without a colon is kept whole as a name with an empty value.
    r.headers.emplace_back(h.substr(0, colon), value);
    pos = end + 2;
  }
  const std::string length = r.Header("Content-Length");
  if (!length.empty()) {
    // The body may be shorter than announced if the client stops early. Without a Content-Length
    // it stays empty.
    r.body = c.Read(static_cast<std::size_t>(std::atoll(length.c_str())));
    r.raw += r.body;
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    // Recorded before serving, so a client that has its answer can already find the request in
    // Requests.
    requests_.push_back(r);
  }
  const bool keep = keep_alive_ && line.size() >= 8 && line.compare(line.size() - 8, 8, "HTTP/1.1") == 0 &&
                    ::strcasecmp(r.Header("Connection").c_str(), "close") != 0;
  t_keepAliveAnswer = keep;
  serve_(r, c);
  // Cleared so that the flag holds just while the serve function runs.
  t_keepAliveAnswer = false;
  return keep;
}

}  // namespace velkin_test
