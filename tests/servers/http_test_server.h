// A loopback HTTP/1.x test server (plain or TLS): it reads each request
// whole (request line, headers, a body of the announced Content-Length),
// records it, and sends the answer the test's route function gives (raw
// bytes, written as they are), then closes the connection. Every request is
// kept for the test to compare byte by byte. With KeepConnections, an
// HTTP/1.1 request without "Connection: close" leaves the connection open
// for the next request, and Answer gives its answers in HTTP/1.1.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/servers/loopback_server.h"

namespace velkin_test {

struct HttpRequestRecord {
  std::string raw;     // the whole request as received
  std::string method;
  std::string target;  // as on the request line
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
  // The first header of that name (case-insensitive); empty when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class HttpTestServer {
 public:
  // The answer to one request: raw response bytes. An answer may also take
  // over the connection (`serve`), for stalls and odd answers.
  using Route = std::function<std::string(const HttpRequestRecord& request)>;
  using Serve = std::function<void(const HttpRequestRecord& request, LoopbackConnection& connection)>;

  explicit HttpTestServer(Route route, const std::string& cert_file = "", const std::string& key_file = "");
  explicit HttpTestServer(Serve serve, const std::string& cert_file = "", const std::string& key_file = "");

  std::uint16_t Port() const { return server_->Port(); }
  // "http://127.0.0.1:port" (or https).
  std::string Base(const std::string& host = "127.0.0.1") const;
  std::vector<HttpRequestRecord> Requests() const;
  std::size_t RequestCount() const;
  // Serve further requests on a connection (see above). Call before the
  // first request.
  void KeepConnections() { keep_alive_ = true; }
  // Connections accepted so far (also those that sent nothing).
  int AcceptedCount() const { return server_->AcceptedCount(); }

  // "HTTP/1.0 <status>\r\n<headers>Content-Length: n\r\n\r\n<body>" ("HTTP/1.1"
  // while a kept connection is served on this thread).
  static std::string Answer(int status, const std::string& body, const std::string& extra_headers = "");
  // Whether the request served on this thread leaves its connection open
  // (a serve function that would close the connection after its answer
  // leaves it open then).
  static bool KeepsConnection();

 private:
  void Handle(LoopbackConnection& c);
  // One request read and served; false when the connection is to close.
  bool HandleOne(LoopbackConnection& c);
  std::atomic<bool> keep_alive_{false};
  Serve serve_;
  std::string cert_;
  std::string key_;
  mutable std::mutex lock_;
  std::vector<HttpRequestRecord> requests_;
  std::unique_ptr<LoopbackServer> server_;
};

}  // namespace velkin_test
