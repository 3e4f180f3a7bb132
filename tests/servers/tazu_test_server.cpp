/*
 * Runs scripted HTTP and HTTPS endpoints that log requests, check their signatures and then
 * answer, stall or hang up. Both listeners feed Serve, which builds the request, verifies and
 * records it, asks NextReply what to do and acts on the result. The scripts, the session key and
 * the request log are shared between connection threads and the test under lock_, which is not
 * held while signatures are computed, handlers run or answers are written.
 */
#include "tests/servers/tazu_test_server.h"

namespace velkin_test {

std::string TazuRequest::Decoded(const std::string& name) const {
  return FormDecode(Param(name));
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

// Stalls are released first, so that no connection thread is still sitting out max_stall_ while
// its listener is torn down.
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

void TazuTestServer::SetHandler(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> g(lock_);
  handlers_[path] = std::move(handler);
}

void TazuTestServer::SetSessionKey(const std::string& key) {
  std::lock_guard<std::mutex> g(lock_);
  session_key_ = key;
}

void TazuTestServer::Release() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // Set under the lock so that a stall between testing the flag and going to sleep cannot miss
    // the notification. Nothing resets it, so later stalls end at once.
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

// Precedence is queued reply, handler for the path, standing reply, "*" handler, then 404. With
// two replies queued and a standing one set, requests one and two drain the queue and the third
// gets the standing reply.
TazuReply TazuTestServer::NextReply(const TazuRequest& request) {
  Handler handler;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto q = queued_.find(request.path);
    // A drained queue stays in the map as an empty deque, so finding the path is not enough.
    if (q != queued_.end() && !q->second.empty()) {
      TazuReply reply = q->second.front();
      q->second.pop_front();
      return reply;
    }
    if (auto h = handlers_.find(request.path); h != handlers_.end()) {
      // Copied so that it can run after the lock is dropped; a handler may block or call back into
      // this server.
      handler = h->second;
    } else if (auto s = standing_.find(request.path); s != standing_.end()) {
      return s->second;
    } else if (auto any = handlers_.find("*"); any != handlers_.end()) {
      handler = any->second;
    }
  }
  return handler ? handler(request) : TazuReply::Http(404, "no route");
}

void TazuTestServer::Serve(bool secure, const HttpRequestRecord& http, LoopbackConnection& connection) {
  TazuRequest r;
  r.Read(secure, http);
  r.method = http.method;
  r.host = http.Header("Host");
  if (!http.body.empty()) {
    // Body parameters go after the query's, which decides what params.back() is below.
    auto body = SplitFormParams(http.body);
    r.params.insert(r.params.end(), body.begin(), body.end());
  }
  if (r.HasSignature()) {
    r.signatureSorted = r.SignedParamsSorted();
    std::string key;
    {
      std::lock_guard<std::mutex> g(lock_);
      key = session_key_;
    }
    // Any method other than POST is computed as GET. The received signature is taken from the last
    // parameter.
    r.expectedSignature = r.ExpectedSignature(r.method == "POST" ? "POST" : "GET", r.host, key);
    r.signatureValid = r.expectedSignature == r.params.back().second;
    r.signatureValidAsGet = r.ExpectedSignature("GET", r.host, key) == r.params.back().second;
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    // Recorded before the reply is chosen, so a handler that reads Requests() already finds its
    // own request there.
    requests_.push_back(r);
  }
  TazuReply reply = NextReply(r);
  switch (reply.kind) {
    case TazuReply::Kind::Answer:
      connection.Write(HttpTestServer::Answer(reply.status, reply.body, "Content-Type: " + reply.contentType + "\r\n"));
      // Only an answered request can leave the connection open; stalls and drops fall through to
      // Close.
      if (HttpTestServer::KeepsConnection()) return;
      break;
    case TazuReply::Kind::Stall: {
      std::unique_lock<std::mutex> g(lock_);
      // The wait gives up lock_ while sleeping, so other requests proceed. Release and timeout end
      // alike: closed with nothing written.
      released_cv_.wait_for(g, max_stall_, [this] { return released_; });
      break;
    }
    case TazuReply::Kind::Drop:
      break;
  }
  connection.Close();
}

}  // namespace velkin_test
