// Image downloads of a Tazu account's connection thread: the chat's images
// are fetched with the file-transfer subsystem's asynchronous file loader,
// at most one download per request id, with growing pauses between
// attempts while the request's retry rule allows them.
//
// ITazuImageSource is what the downloads need of the file-transfer
// subsystem (the image request record's own operations and the loader). The
// file-transfer library links this one, not the other way round, so it
// implements the interface and installs it (XOBRA_SetTazuImageSource);
// without one no download starts and every request fails at once.
//
// CTazuImageDownloads keeps the list of running downloads of one
// connection thread:
//  - DoGetImage: a request whose id is running starts nothing (a request
//    marked failed cancels that download instead, unreported); otherwise a
//    download starts. An address that is not http(s) with a host, or a
//    loader that cannot start, fails the request (-1) and reports it at
//    once. Every download is bounded by `maxImageBytes`.
//  - completion: the image is kept and the request reported with 0; a
//    cancelled download is removed unreported; a failed one is retried
//    after the record's pause (on a pool timer, no thread blocked), or
//    reported with -1 when the rule allows no more attempts.
//  - WaitDownloads (the connection's end): cancels everything and waits at
//    most `handlerWaitMs` in total for the handlers.
//
// Threads: every operation runs on the owner's thread; the completion
// handlers and retry timers run on pool threads, read only their own
// captured values and the stop event, and reach the owner only through a
// gate that Close shuts: after Close (or the destruction) no handler posts
// anything, whatever runs late. A handler that runs after the stop event is
// set only marks itself done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/ft/file_operation_records.h"
#include "core/ft/fs_results.h"
#include "core/runtime/concurrency/wait_helpers.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/threading/async_operation.h"

using TazuImageOperation = platform::AsyncOperation<platform::Ref<FileDownloadResult>>;

// Lengths and bounds of the image downloads.
struct XOBRA_TazuImageOptions {
  // The record's pauses are counted in seconds; one second lasts this long.
  int retryUnitMs = 1000;
  // The longest wait for a download's handler (a removal; all at the end).
  int handlerWaitMs = 5000;
  // The largest image accepted from any host.
  std::int64_t maxImageBytes = 16LL * 1024 * 1024;
};

class ITazuImageSource {
 public:
  virtual ~ITazuImageSource() = default;
  // Lets the record look for a stored copy; true when it must be fetched.
  virtual bool PrepareImage(XOBRA_CGetFileOperationData& request) = 0;
  // The address the record asks to be fetched (empty: none).
  virtual XOBRA_CString GetImageUrl(const XOBRA_CGetFileOperationData& request) = 0;
  // The record's retry rule: false when no further attempt is allowed.
  virtual bool GetRetryDelay(const XOBRA_CGetFileOperationData& request, std::uint32_t& delayMs) = 0;
  // Keeps the fetched bytes in the record.
  virtual void StoreImage(XOBRA_CGetFileOperationData& request, const FileDownloadResult& result) = 0;
  // A running download of `url` (the proxy of the settings store, the body
  // bounded by `maxBytes`, ended by `stopEvent`), or null.
  virtual platform::Ref<TazuImageOperation> StartDownload(const XOBRA_CString& url, const XOBRA_EVENT& stopEvent,
                                                          std::int64_t maxBytes) = 0;
};

// The process's image source (null until one is installed). Any thread.
void XOBRA_SetTazuImageSource(std::shared_ptr<ITazuImageSource> source);
std::shared_ptr<ITazuImageSource> XOBRA_GetTazuImageSource();
// An absolute "http://" or "https://" address with a host and no blank or
// control character: the only images fetched for a peer.
bool XOBRA_IsFetchableImageUrl(const XOBRA_CString& url);

class CTazuImageDownloads {
 public:
  // One running download.
  struct WaitingQueuePair {
    platform::Ref<TazuImageOperation> operation;
    std::shared_ptr<XOBRA_CGetFileOperationData> request;
    XOBRA_EVENT doneEvent;  // manual reset; set when the handler is through
    // The loader's stop event: set with every cancel, so the transfer ends
    // at once, not only the operation.
    XOBRA_EVENT abortEvent;
    void Cancel() const;
  };
  using DownloadPtr = std::shared_ptr<WaitingQueuePair>;
  // Queues a call on the owner's thread; false when nothing was queued.
  using Poster = std::function<bool(std::function<void()>)>;
  // Tells the session that a request has ended.
  using Reporter = std::function<void(std::shared_ptr<XOBRA_CGetFileOperationData>)>;

  CTazuImageDownloads(XOBRA_EVENT stopEvent, Poster post, Reporter report, XOBRA_TazuImageOptions options,
                      std::shared_ptr<ITazuImageSource> source);
  ~CTazuImageDownloads();
  CTazuImageDownloads(const CTazuImageDownloads&) = delete;
  CTazuImageDownloads& operator=(const CTazuImageDownloads&) = delete;

  void DoGetImage(const std::shared_ptr<XOBRA_CGetFileOperationData>& request);
  // True when a new download may start for the request's id.
  bool CheckPendingDownload(const std::shared_ptr<XOBRA_CGetFileOperationData>& request);
  // Stores the download under its request's id; false when that id runs.
  bool AddDownload(DownloadPtr download);
  // Removes the download of the request's id after waiting (bounded) for
  // its handler; false when there is none.
  bool RemoveDownload(const std::shared_ptr<XOBRA_CGetFileOperationData>& request);
  bool WaitDownloads();
  // Shuts the gate: no handler or timer reaches the owner any more.
  void Close();
  std::size_t Count() const { return m_downloads.size(); }

 private:
  class Gate;

  // Removes `download` only while it is still the one of its id: a late
  // handler's removal never takes a newer download of the same request.
  // False when it is no longer listed.
  bool RemoveThisDownload(const DownloadPtr& download);
  // Waits for the handler of `download`, then erases the entry at `it`.
  void EraseAfterHandler(std::map<platform::Guid, DownloadPtr>::iterator it);
  void OnCompleted(const DownloadPtr& download, platform::AsyncStatus status, bool retry, std::uint32_t delayMs);

  XOBRA_EVENT m_stopEvent;
  Reporter m_report;
  XOBRA_TazuImageOptions m_options;
  std::shared_ptr<ITazuImageSource> m_source;
  std::shared_ptr<Gate> m_gate;
  std::map<platform::Guid, DownloadPtr> m_downloads;
};
