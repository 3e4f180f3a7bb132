// A loopback test server of the file service (HTTP/1.0, one plain and, with
// certificate files, one TLS listener, both over HttpTestServer):
//
// - "/cgi-bin/files/fajaxcall": the storage choice; by default one storage
//   host pointing at this server's TLS listener ("/upload/store"), or the
//   scripted answer.
// - "/upload/store": upload pieces. Every piece is checked and recorded:
//   "X-Content-Range" continues the bytes received so far and matches the
//   body and its one "Content-Length"; one "Session-ID" for the whole
//   upload (a piece from offset 0 starts a new one); exactly one
//   "Content-Disposition"; credentials: the expected
//   "X-Cookie", or "sig_sha256" last over sorted parameters, recomputed
//   with the session key the test set. A piece that fails a check gets 400.
//   Pieces answer "201" until the file is complete, then "200" with the
//   final answer (default "ulinkcode=XyZ").
// - "/get/<code>": the description JSON of a file added with AddFile (or
//   the scripted description); "/dl/<code>": its bytes, "206" for a Range.
//
// Faults are scripted per path (exact path, no query): a queue of replies
// used once each before the normal behaviour: any status and body, a stall
// (held until Release or the bound), a drop, and for downloads "200 with
// the whole file" (Range ignored) and an oversized "206".
//
// Thread-safe: the listeners' threads record and answer while the test reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/servers/form_request.h"
#include "tests/servers/http_test_server.h"

namespace velkin_test {

struct FileServiceReply {
  enum class Kind { Answer, Stall, Drop, WholeFile, Oversize, Short };
  Kind kind = Kind::Answer;
  int status = 200;
  std::string body;
  std::size_t atMost = 0;  // Short: the bytes of the range answered

  static FileServiceReply Http(int status, const std::string& body = "") { return {Kind::Answer, status, body}; }
  static FileServiceReply Stall() { return {Kind::Stall, 0, ""}; }
  static FileServiceReply Drop() { return {Kind::Drop, 0, ""}; }
  static FileServiceReply WholeFile() { return {Kind::WholeFile, 200, ""}; }
  static FileServiceReply Oversize() { return {Kind::Oversize, 206, ""}; }
  // A download piece's 206 with only the first `bytes` of the range asked
  // for (the whole range when it is no longer).
  static FileServiceReply Short(std::size_t bytes) { return {Kind::Short, 206, "", bytes}; }
};

struct FileServiceRequest : FormRequestRecord {
  // secure, path (without the query), params (of the query, in order) and
  // http come from FormRequestRecord.
  // Upload pieces.
  std::uint64_t rangeStart = 0, rangeEnd = 0, rangeTotal = 0;
  bool signatureSorted = false;
  bool signatureValid = false;
  std::vector<std::string> problems;  // failed checks (empty: accepted)
};

class FileServiceTestServer {
 public:
  explicit FileServiceTestServer(const std::string& cert_file = "", const std::string& key_file = "",
                                 std::chrono::milliseconds max_stall = std::chrono::milliseconds(5000));
  ~FileServiceTestServer();
  FileServiceTestServer(const FileServiceTestServer&) = delete;
  FileServiceTestServer& operator=(const FileServiceTestServer&) = delete;

  // "http://127.0.0.1:port/" and "https://127.0.0.1:port/" (empty without TLS).
  std::string HttpBase() const;
  std::string HttpsBase() const;
  // Both listeners keep HTTP/1.1 connections open between requests (as a
  // production server does); call before the first request.
  void KeepConnections() {
    plain_->KeepConnections();
    if (secure_) secure_->KeepConnections();
  }

  void Queue(const std::string& path, FileServiceReply reply);
  // The standing storage-choice answer (status 200).
  void SetStorageAnswer(const std::string& json);
  // Credentials the upload pieces must carry: one of the two.
  void ExpectCookie(const std::string& name_value);
  void ExpectSignature(const std::string& session_key);
  void SetFinalAnswer(const std::string& body);
  // A stored file: its description at "/get/<code>" and bytes at "/dl/<code>".
  void AddFile(const std::string& code, const std::string& name, const std::string& bytes);
  // The standing description answer of a code (in place of the generated one).
  void SetDescription(const std::string& code, const std::string& json);
  void Release();

  std::vector<FileServiceRequest> Requests() const;
  std::vector<FileServiceRequest> RequestsTo(const std::string& path) const;
  // Bytes of the upload received so far (pieces that passed their checks).
  std::string Uploaded() const;
  // "{"file_count":1,"file_list":[{...}]}" for a file.
  static std::string DescriptionJson(const std::string& dlink, const std::string& name, std::uint64_t size);

 private:
  void Serve(bool secure, const HttpRequestRecord& request, LoopbackConnection& connection);
  bool NextQueued(const std::string& path, FileServiceReply* reply);
  std::string UploadPiece(FileServiceRequest& r);
  std::string Download(const FileServiceRequest& r, const std::string& code, const FileServiceReply* fault);

  std::chrono::milliseconds max_stall_;
  mutable std::mutex lock_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::map<std::string, std::deque<FileServiceReply>> queued_;
  std::string storage_answer_;
  std::string cookie_;
  std::string session_key_;
  std::string final_answer_ = "ulinkcode=XyZ";
  struct File {
    std::string name;
    std::string bytes;
  };
  std::map<std::string, File> files_;
  std::map<std::string, std::string> descriptions_;
  std::string uploaded_;
  std::string session_id_;
  std::vector<FileServiceRequest> requests_;
  std::unique_ptr<HttpTestServer> plain_;
  std::unique_ptr<HttpTestServer> secure_;
  std::string plain_base_;   // guarded by lock_
  std::string secure_base_;  // guarded by lock_; empty without TLS
};

}  // namespace velkin_test
