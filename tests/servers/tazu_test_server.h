// A loopback test server of the Tazu network: one plain HTTP and one HTTPS
// listener (the HTTPS one only with certificate files), both built on
// HttpTestServer. Tests script answers per path: a queue of replies taken
// one per request, then the path's standing reply, then 404. A reply can be
// an answer (XML envelope, JSON, any body and status), a stall (the
// connection is held without an answer until the server is destroyed or
// Release is called, bounded by the hold time) or a drop (closed without an
// answer).
//
// Every request is recorded with its scheme, path and parameters (query and
// form body, in the order received). A request carrying "sig_sha256" is
// checked: the parameters before it must be sorted by name, and the
// signature is recomputed here, independently of the client (OpenSSL's
// HMAC, our own percent-encoding), from the method, the address the client
// reached (scheme, "Host" header, path), the query and the session key the
// test set.
//
// Thread-safe: the listeners' threads record and answer while the test
// reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/servers/form_request.h"
#include "tests/servers/http_test_server.h"

namespace velkin_test {

struct TazuReply {
  enum class Kind { Answer, Stall, Drop };
  Kind kind = Kind::Answer;
  int status = 200;
  std::string body;
  std::string contentType = "text/xml";

  static TazuReply Xml(const std::string& body, int status = 200) { return {Kind::Answer, status, body, "text/xml"}; }
  static TazuReply Json(const std::string& body, int status = 200) {
    return {Kind::Answer, status, body, "application/json"};
  }
  static TazuReply Http(int status, const std::string& body = "") { return {Kind::Answer, status, body, "text/html"}; }
  static TazuReply Stall() { return {Kind::Stall, 0, "", ""}; }
  static TazuReply Drop() { return {Kind::Drop, 0, "", ""}; }
};

struct TazuRequest : FormRequestRecord {
  // secure, path (without the query), params (query then body, as
  // received) and http come from FormRequestRecord, and with them
  // HasSignature().
  std::string method;
  std::string host;  // the "Host" header
  bool signatureSorted = false;  // the parameters before "sig_sha256" are sorted by name
  bool signatureValid = false;   // the recomputed signature matches
  std::string expectedSignature;
  // The signature recomputed with "GET&" at the head whatever the method
  // (a service that signs its POST requests as GET).
  bool signatureValidAsGet = false;

  // The first value of that parameter decoded as a form value ("%XX" and
  // "+" for a blank), as a server reads it; empty when absent.
  std::string Decoded(const std::string& name) const;
};

class TazuTestServer {
 public:
  // With certificate files an HTTPS listener runs beside the plain one.
  explicit TazuTestServer(const std::string& cert_file = "", const std::string& key_file = "",
                          std::chrono::milliseconds max_stall = std::chrono::milliseconds(5000));
  ~TazuTestServer();
  TazuTestServer(const TazuTestServer&) = delete;
  TazuTestServer& operator=(const TazuTestServer&) = delete;

  // "http://127.0.0.1:port" and "https://127.0.0.1:port" (empty without TLS).
  std::string HttpBase() const;
  std::string HttpsBase() const;
  // Both listeners keep HTTP/1.1 connections open between requests (as a
  // production server does); call before the first request.
  void KeepConnections() {
    plain_->KeepConnections();
    if (secure_) secure_->KeepConnections();
  }

  // Replies to `path`: queued ones are used first, once each.
  void Queue(const std::string& path, TazuReply reply);
  void SetReply(const std::string& path, TazuReply reply);
  // A function that answers the requests of `path` ("*": of every path
  // without queued, handled or standing replies). It runs on the request's
  // connection thread, outside the server's lock, and may wait there (a
  // long poll: its own bound, released by its owner before the server
  // goes).
  using Handler = std::function<TazuReply(const TazuRequest& request)>;
  void SetHandler(const std::string& path, Handler handler);
  // The session key signatures are checked with.
  void SetSessionKey(const std::string& key);
  // Ends every stall, now and later.
  void Release();

  std::vector<TazuRequest> Requests() const;
  std::size_t RequestCount() const;
  // TCP connections accepted (plain + TLS), also those that sent nothing.
  int AcceptedCount() const;

  // <response><statusCode>N</statusCode>[<statusText>T</statusText>][data]</response>
  static std::string Envelope(int status, const std::string& data_xml = "", const std::string& status_text = "");

 private:
  void Serve(bool secure, const HttpRequestRecord& request, LoopbackConnection& connection);
  TazuReply NextReply(const TazuRequest& request);

  std::chrono::milliseconds max_stall_;
  mutable std::mutex lock_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::map<std::string, std::deque<TazuReply>> queued_;
  std::map<std::string, TazuReply> standing_;
  std::map<std::string, Handler> handlers_;
  std::string session_key_;
  std::vector<TazuRequest> requests_;
  std::unique_ptr<HttpTestServer> plain_;
  std::unique_ptr<HttpTestServer> secure_;
};

}  // namespace velkin_test
