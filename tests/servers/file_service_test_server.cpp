/*
 * Answers the HTTP requests of a client under test as a file storage service would, from state the
 * test scripts beforehand, and keeps a record of the requests it handled. Each listener hands its
 * requests to Serve, which takes the next scripted fault for the path, builds an answer, records
 * the request and only then writes. Upload pieces and downloads go through their own helpers.
 * Listener threads and the test share the scripts, stored files, upload progress and records under
 * one non-recursive mutex, so a helper that locks must be called without it held. Release lets
 * stalled requests finish.
 */
#include "tests/servers/file_service_test_server.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace velkin_test {

namespace {

const char kStoragePath[] = "/upload/store";

// Accepts plain decimal digits only: no sign, space or empty text. The bound of 19 digits rules
// out overflow, since 9999999999999999999 still fits in 64 bits. On failure *out keeps its earlier
// value.
bool ParseU64(const std::string& text, std::uint64_t* out) {
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *out = v;
  return true;
}

// Header names are compared without regard to case. Counting them, rather than reading one value,
// lets UploadPiece refuse a header that was sent twice.
int CountHeaders(const HttpRequestRecord& r, const std::string& name) {
  int n = 0;
  for (const auto& [k, v] : r.headers) {
    if (k.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(k[i])) != std::tolower(static_cast<unsigned char>(name[i]))) same = false;
    if (same) ++n;
  }
  return n;
}

}  // namespace

FileServiceTestServer::FileServiceTestServer(const std::string& cert_file, const std::string& key_file,
                                             std::chrono::milliseconds max_stall)
    : max_stall_(max_stall) {
  plain_ = std::make_unique<HttpTestServer>(
      HttpTestServer::Serve([this](const HttpRequestRecord& r, LoopbackConnection& c) { Serve(false, r, c); }));
  if (!cert_file.empty())
    secure_ = std::make_unique<HttpTestServer>(
        HttpTestServer::Serve([this](const HttpRequestRecord& r, LoopbackConnection& c) { Serve(true, r, c); }),
        cert_file, key_file);
  // By default storage points at the TLS listener when there is one, so uploads go there even if
  // the choice was asked for over plain HTTP.
  const std::string host = secure_ ? secure_->Base() : plain_->Base();
  // The handlers read the addresses under the lock, never the server
  // objects, which the destructor resets while the other server may still
  // be answering.
  std::lock_guard<std::mutex> g(lock_);
  plain_base_ = plain_->Base();
  secure_base_ = secure_ ? secure_->Base() : std::string();
  storage_answer_ = "[{\"host\":\"" + host + "\",\"url\":\"" + kStoragePath + "\"}]";
}

FileServiceTestServer::~FileServiceTestServer() {
  // Stalled handlers have to be woken before the listeners are destroyed, or they would sit out
  // the rest of max_stall_.
  Release();
  secure_.reset();
  plain_.reset();
}

std::string FileServiceTestServer::HttpBase() const { return plain_->Base() + "/"; }
std::string FileServiceTestServer::HttpsBase() const { return secure_ ? secure_->Base() + "/" : std::string(); }

void FileServiceTestServer::Queue(const std::string& path, FileServiceReply reply) {
  std::lock_guard<std::mutex> g(lock_);
  queued_[path].push_back(std::move(reply));
}

void FileServiceTestServer::SetStorageAnswer(const std::string& json) {
  std::lock_guard<std::mutex> g(lock_);
  storage_answer_ = json;
}

void FileServiceTestServer::ExpectCookie(const std::string& name_value) {
  std::lock_guard<std::mutex> g(lock_);
  cookie_ = name_value;
}

void FileServiceTestServer::ExpectSignature(const std::string& session_key) {
  std::lock_guard<std::mutex> g(lock_);
  session_key_ = session_key;
}

void FileServiceTestServer::SetFinalAnswer(const std::string& body) {
  std::lock_guard<std::mutex> g(lock_);
  final_answer_ = body;
}

// Adding a code again replaces the earlier file.
void FileServiceTestServer::AddFile(const std::string& code, const std::string& name, const std::string& bytes) {
  std::lock_guard<std::mutex> g(lock_);
  files_[code] = File{name, bytes};
}

void FileServiceTestServer::SetDescription(const std::string& code, const std::string& json) {
  std::lock_guard<std::mutex> g(lock_);
  descriptions_[code] = json;
}

void FileServiceTestServer::Release() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // The flag is never set back, so a stall that begins after this call ends at once.
    released_ = true;
  }
  released_cv_.notify_all();
}

std::vector<FileServiceRequest> FileServiceTestServer::Requests() const {
  std::lock_guard<std::mutex> g(lock_);
  return requests_;
}

// Filters a copy taken by Requests, which does the locking. The path must match exactly and
// carries no query.
std::vector<FileServiceRequest> FileServiceTestServer::RequestsTo(const std::string& path) const {
  std::vector<FileServiceRequest> out;
  for (auto& r : Requests())
    if (r.path == path) out.push_back(r);
  return out;
}

std::string FileServiceTestServer::Uploaded() const {
  std::lock_guard<std::mutex> g(lock_);
  return uploaded_;
}

std::string FileServiceTestServer::DescriptionJson(const std::string& dlink, const std::string& name,
                                                   std::uint64_t size) {
  return "{\"file_count\":1,\"dlinkzip\":\"\",\"file_list\":[{\"dlink\":\"" + dlink + "\",\"filename\":\"" + name +
         "\",\"filesize\":\"" + std::to_string(size) +
         "\",\"md5\":\"00\",\"mime\":\"application/octet-stream\",\"is_previewable\":0}]}";
}

// Takes the oldest reply scripted for the path, so each is used once. A used-up queue stays in the
// map, hence the test for an empty one; *reply is untouched when the result is false.
bool FileServiceTestServer::NextQueued(const std::string& path, FileServiceReply* reply) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = queued_.find(path);
  if (it == queued_.end() || it->second.empty()) return false;
  *reply = it->second.front();
  it->second.pop_front();
  return true;
}

// Collects every failed check in r.problems instead of stopping at the first, so the test can read
// them all from the recorded request. Bytes are appended only when the list is still empty at the
// end.
std::string FileServiceTestServer::UploadPiece(FileServiceRequest& r) {
  const HttpRequestRecord& http = r.http;
  auto problem = [&](const std::string& what) { r.problems.push_back(what); };
  if (http.method != "POST") problem("method " + http.method);
  // "bytes s-e/t"
  const std::string range = http.Header("X-Content-Range");
  std::uint64_t s = 0, e = 0, t = 0;
  {
    // For "bytes 0-99/250" the dash is at 7 and the slash at 10, which gives s=0, e=99 and t=250.
    // The end is inclusive, so it must stay below the total.
    const std::size_t dash = range.find('-'), slash = range.find('/');
    if (range.rfind("bytes ", 0) != 0 || dash == std::string::npos || slash == std::string::npos || slash < dash ||
        !ParseU64(range.substr(6, dash - 6), &s) || !ParseU64(range.substr(dash + 1, slash - dash - 1), &e) ||
        !ParseU64(range.substr(slash + 1), &t) || e < s || e >= t)
      problem("bad X-Content-Range '" + range + "'");
  }
  r.rangeStart = s;
  r.rangeEnd = e;
  r.rangeTotal = t;
  if (CountHeaders(http, "Content-Length") != 1) problem("Content-Length count");
  if (http.Header("Content-Length") != std::to_string(http.body.size())) problem("Content-Length value");
  // Compared only while nothing has failed, because s and e mean nothing after a bad header. With
  // 0-99 the body must hold 100 bytes.
  if (r.problems.empty() && e - s + 1 != http.body.size()) problem("range does not match the body");
  if (CountHeaders(http, "Content-Disposition") != 1) problem("Content-Disposition count");
  if (CountHeaders(http, "Content-Type") != 1 || http.Header("Content-Type") != "application/octet-stream")
    problem("Content-Type");
  for (const auto& [k, v] : http.headers)
    if (k.find('\r') != std::string::npos || k.find('"') != std::string::npos) problem("header name " + k);

  std::lock_guard<std::mutex> g(lock_);
  const std::string sid = http.Header("Session-ID");
  // A piece from offset 0 starts a new upload.
  if (r.problems.empty() && s == 0) {
    uploaded_.clear();
    session_id_ = sid;
  }
  // After a piece 0-99 the store holds 100 bytes, so the next must start at 100; a gap, an overlap
  // or a repeat is refused. A new upload passes because the store was just cleared.
  if (r.problems.empty() && s != uploaded_.size()) problem("range does not continue the upload");
  if (sid.empty()) problem("no Session-ID");
  if (sid != session_id_) problem("Session-ID changed");
  if (!cookie_.empty() && http.Header("X-Cookie") != cookie_) problem("X-Cookie");
  // An empty key turns the signature check off, as an empty cookie_ does for the cookie check
  // above.
  if (!session_key_.empty()) {
    if (!r.HasSignature()) {
      problem("no sig_sha256 last");
    } else {
      r.signatureSorted = r.SignedParamsSorted();
      // Both sides are in percent-encoded form, as the parameters are kept undecoded. HasSignature
      // has already ensured that there is a last parameter.
      r.signatureValid = r.ExpectedSignature("POST", http.Header("Host"), session_key_) == r.params.back().second;
      if (!r.signatureSorted) problem("parameters not sorted");
      if (!r.signatureValid) problem("signature");
    }
  }
  if (!r.problems.empty()) return HttpTestServer::Answer(400, "");
  uploaded_ += http.body;
  // With a total of 250, pieces ending at 99 and 199 get 201, and the one ending at 249 brings the
  // store to 250 and gets 200.
  if (uploaded_.size() < t) return HttpTestServer::Answer(201, "");
  return HttpTestServer::Answer(200, final_answer_, "Content-Type: text/plain\r\n");
}

std::string FileServiceTestServer::Download(const FileServiceRequest& r, const std::string& code,
                                            const FileServiceReply* fault) {
  // Only the asked bytes are copied out of the stored file.
  std::lock_guard<std::mutex> g(lock_);
  auto it = files_.find(code);
  if (it == files_.end()) return HttpTestServer::Answer(404, "");
  const File& file = it->second;
  if (fault && fault->kind == FileServiceReply::Kind::WholeFile) return HttpTestServer::Answer(200, file.bytes);
  const std::string range = r.http.Header("Range");
  if (range.empty()) return HttpTestServer::Answer(200, file.bytes);
  std::uint64_t s = 0, e = 0;
  const std::size_t dash = range.find('-');
  // Both ends must be given: "bytes=100-" fails to parse and gets 416. A start at or past the end
  // is refused too, so an empty file never reaches the size() - 1 below.
  if (range.rfind("bytes=", 0) != 0 || dash == std::string::npos || !ParseU64(range.substr(6, dash - 6), &s) ||
      !ParseU64(range.substr(dash + 1), &e) || e < s || s >= file.bytes.size())
    return HttpTestServer::Answer(416, "");
  // For a file of 150 bytes, "bytes=100-199" is cut to 100-149 and answers 50 bytes. A Short fault
  // of 10 narrows that to 100-109, and Content-Range states the narrowed range.
  e = std::min<std::uint64_t>(e, file.bytes.size() - 1);
  if (fault && fault->kind == FileServiceReply::Kind::Short && fault->atMost > 0)
    e = std::min<std::uint64_t>(e, s + fault->atMost - 1);
  std::string body = file.bytes.substr(s, e - s + 1);
  // The extra bytes are not reflected in Content-Range, so the body is longer than the range it
  // claims.
  if (fault && fault->kind == FileServiceReply::Kind::Oversize) body += std::string(4096, 'X');
  return HttpTestServer::Answer(206, body,
                                "Content-Range: bytes " + std::to_string(s) + "-" + std::to_string(e) + "/" +
                                    std::to_string(file.bytes.size()) + "\r\n");
}

void FileServiceTestServer::Serve(bool secure, const HttpRequestRecord& http, LoopbackConnection& connection) {
  FileServiceRequest r;
  r.Read(secure, http);
  // Through a plain proxy the target is the whole address.
  if (r.path.rfind("http://", 0) == 0) {
    const std::size_t slash = r.path.find('/', 7);
    r.path = slash == std::string::npos ? "/" : r.path.substr(slash);
  }

  FileServiceReply fault;
  // The fault is used up here whatever its kind. WholeFile, Oversize and Short fall through to the
  // normal routes and take effect only in Download.
  const bool faulted = NextQueued(r.path, &fault);
  std::string answer;
  bool write = true;
  if (faulted && fault.kind == FileServiceReply::Kind::Answer) {
    answer = HttpTestServer::Answer(fault.status, fault.body);
  } else if (faulted && fault.kind == FileServiceReply::Kind::Stall) {
    write = false;
    std::unique_lock<std::mutex> g(lock_);
    // The wait gives up the mutex, so other requests and the test's calls go on meanwhile. The
    // stalled request itself is recorded only after the wait.
    released_cv_.wait_for(g, max_stall_, [this] { return released_; });
  } else if (faulted && fault.kind == FileServiceReply::Kind::Drop) {
    write = false;
  } else if (r.path == "/cgi-bin/files/fajaxcall") {
    std::lock_guard<std::mutex> g(lock_);
    answer = HttpTestServer::Answer(200, storage_answer_, "Content-Type: application/json\r\n");
  } else if (r.path == kStoragePath) {
    answer = UploadPiece(r);
  } else if (r.path.rfind("/get/", 0) == 0) {
    const std::string code = r.path.substr(5);
    std::lock_guard<std::mutex> g(lock_);
    auto d = descriptions_.find(code);
    auto f = files_.find(code);
    // A scripted description wins over the one generated from a stored file, and works for a code
    // that has no file.
    if (d != descriptions_.end()) {
      answer = HttpTestServer::Answer(200, d->second, "Content-Type: application/json\r\n");
    } else if (f != files_.end()) {
      // The download link stays on the kind of listener that was asked.
      const std::string base = secure && !secure_base_.empty() ? secure_base_ : plain_base_;
      answer = HttpTestServer::Answer(200, DescriptionJson(base + "/dl/" + code, f->second.name, f->second.bytes.size()),
                                      "Content-Type: application/json\r\n");
    } else {
      answer = HttpTestServer::Answer(404, "");
    }
  } else if (r.path.rfind("/dl/", 0) == 0) {
    answer = Download(r, r.path.substr(4), faulted ? &fault : nullptr);
  } else {
    answer = HttpTestServer::Answer(404, "");
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    // Recorded before the answer is written, so a client that has its answer can count on finding
    // the request in Requests.
    requests_.push_back(r);
  }
  if (write) connection.Write(answer);
  // A stall or drop closes the connection without sending a byte.
  if (!write || !HttpTestServer::KeepsConnection()) connection.Close();
}

}  // namespace velkin_test
