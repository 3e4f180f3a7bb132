// XOBRA_CHttpAsyncFileLoader: the HTTP/1.0 loader that carries the file
// service's data, one request per loader: an upload piece (a POST whose
// body is a byte buffer and whose parameters travel in the query string) or
// a ranged download piece (a GET with the caller's "Range" header).
//
// It builds on XOBRA_CHttpDataLoader: without a proxy the request goes
// through the platform web request (the caller's "Content-Type" and, for the
// upload, one "Content-Length" that the platform writes from the body);
// through a proxy it goes over the loader's own connection with the head
// written here ("POST <target>?<params> HTTP/1.0"; the whole address as
// target only through a plain HTTP proxy, unless the relative-target flag is
// set). Header values never carry line breaks into the request.
//
// Statuses by mode: plain accepts "200"; a ranged download "200" and "206";
// an upload piece "200" and "201". The entry points run one request on the
// thread pool and end their operation with a FileUploadResult (or null for
// a "201"), a FileDownloadResult, or a failure whose code (ft::FsErrorCode)
// is 1 (no exchange: no connection, time-out, stop event, cancel), 2 (no
// request head), 4 (the connection took less than head and body) or 5 (a
// status outside the mode's set). Cancelling the operation ends the wait
// for the answer at once.
//
// One loader serves one request on one thread; the operation keeps it alive
// until the request has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ft/fs_results.h"
#include "core/net/http_data_loader.h"
#include "platform/threading/async_operation.h"
#include "platform/threading/cancellation.h"

class XOBRA_CHttpAsyncFileLoader : public XOBRA_CHttpDataLoader {
 public:
  enum Mode : int { kModePlain = 0, kModeRange = 1, kModeUpload = 2 };
  using Buffer = std::shared_ptr<const std::vector<std::uint8_t>>;
  using UploadOperation = platform::AsyncOperation<platform::Ref<FileUploadResult>>;
  using DownloadOperation = platform::AsyncOperation<platform::Ref<FileDownloadResult>>;

  XOBRA_CHttpAsyncFileLoader(const XOBRA_CString& url, const XOBRA_ProxyInfo& proxy, int method, bool relativeTarget);
  ~XOBRA_CHttpAsyncFileLoader() override;

  // Null when the loader is empty or the buffer is null or empty;
  // otherwise mode 2 and an operation running the upload piece.
  static platform::Ref<UploadOperation> SendChunkAsync(XOBRA_EVENT stopEvent, Buffer buffer,
                                                       std::shared_ptr<XOBRA_CHttpAsyncFileLoader> loader);
  // Null when the loader is empty; otherwise mode 1 and an operation
  // running the download piece.
  static platform::Ref<DownloadOperation> DownloadChunkAsync(XOBRA_EVENT stopEvent,
                                                             std::shared_ptr<XOBRA_CHttpAsyncFileLoader> loader);

  // The wait for an answer (10000 ms unless set).
  void SetWaitTimeoutMs(int ms) {
    SetReceiveTimeout(ms);
    SetSendTimeout(ms);
  }
  int GetMode() const { return m_mode; }

  // The request head only (request line, headers, blank line).
  bool BuildRequestHeader(const XOBRA_CString& url, std::string& out) override;
  // Head and send data in one write over the own connection.
  bool SendRequest(const XOBRA_CString& url) override;
  using XOBRA_CHttpDataLoader::IsStatusOk;
  bool IsStatusOk(const XOBRA_CString& status) const override;
  // The upload piece through the platform web request: 0 or -1.
  int SendPost(XOBRA_EVENT stopEvent) override;
  // A GET (the download piece) through the platform web request, run on
  // this thread, which would only wait for it: no transfer thread takes it
  // and hands it back. The stop event and a cancel of the operation end it
  // (looked at every few milliseconds), the receive time-out bounds it; 0 or
  // -1, with status, body and failure codes as the data loader keeps them.
  int SendGet(XOBRA_EVENT stopEvent) override;

  // The bodies of the two operations, run on the calling thread: the
  // result, or a thrown platform::Exception carrying the loader code.
  platform::Ref<FileUploadResult> RunUploadPiece(XOBRA_EVENT stopEvent, Buffer buffer,
                                                 platform::cancellation_token token);
  platform::Ref<FileDownloadResult> RunDownloadPiece(XOBRA_EVENT stopEvent, platform::cancellation_token token);

 private:
  [[noreturn]] void ThrowCode(int code) const;
  void KeepToken(const platform::cancellation_token& token);

  Buffer m_sendData;
  platform::cancellation_token m_token;
  platform::cancellation_token_registration m_tokenRegistration;
  XOBRA_EVENT m_cancelEvent;
  int m_mode = kModePlain;
  bool m_relativeTarget = false;
  int m_failCode = 0;
};
