#include "core/ft/files_download_provider.h"

#include <algorithm>
#include <deque>
#include <string>

#include "core/ft/complete_after.h"
#include "core/ft/fs_errors.h"
#include "core/ft/fs_operations.h"
#include "core/ft/fs_parsers.h"
#include "core/ft/fs_settings.h"
#include "core/ft/http_async_file_loader.h"
#include "core/net/http_data_loader.h"
#include "core/tazu/qaro/qaro_encoding.h"
#include "platform/core/exception.h"
#include "platform/storage/received_file.h"
#include "platform/threading/thread_pool.h"

namespace ft {

namespace {

// The loader of one ranged GET of the bytes [start, start + length).
std::shared_ptr<XOBRA_CHttpAsyncFileLoader> NewPieceLoader(const FsFileInfo& entry, const XOBRA_ProxyInfo& proxy,
                                                           int waitMs, std::uint64_t start, std::uint64_t length,
                                                           std::uint64_t fileSize) {
  auto loader = std::make_shared<XOBRA_CHttpAsyncFileLoader>(entry.downloadLink, proxy, XOBRA_CHttpDataLoader::kGet,
                                                             false);
  loader->SetWaitTimeoutMs(waitMs);
  // A piece never holds more than it asked for; only a whole-file answer
  // from offset 0 may be longer (bounded by the loader's default).
  const std::int64_t bound =
      start == 0 ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                       fileSize, static_cast<std::uint64_t>(XOBRA_CHttpDataLoader::kDefaultMaxBodyBytes)))
                 : static_cast<std::int64_t>(length);
  loader->SetMaxBodyBytes(std::max<std::int64_t>(bound, static_cast<std::int64_t>(length)));
  XOBRA_CString range = u"bytes=";
  range += XOBRA_CString(std::to_string(start).c_str());
  range += u"-";
  range += XOBRA_CString(std::to_string(start + length - 1).c_str());
  loader->SetHeader(u"Range", range);
  return loader;
}

// A piece asked for ahead of the one being written: the loader's own
// download operation on the pool, followed as a task under the download's
// token (a cancel of the download cancels it). Dropping it cancels the
// operation, which ends its request at once; the request touches only its
// own loader, so nothing waits for it.
class AheadPiece {
 public:
  AheadPiece(std::shared_ptr<XOBRA_CHttpAsyncFileLoader> loader, std::uint64_t start, std::uint64_t length,
             XOBRA_EVENT stopEvent, const platform::cancellation_token& download)
      : m_loader(std::move(loader)),
        m_start(start),
        m_length(length),
        m_operation(XOBRA_CHttpAsyncFileLoader::DownloadChunkAsync(std::move(stopEvent), m_loader)),
        m_result(platform::create_task(m_operation, download)) {}
  ~AheadPiece() { m_operation->Cancel(); }
  AheadPiece(const AheadPiece&) = delete;
  AheadPiece& operator=(const AheadPiece&) = delete;

  std::uint64_t Start() const { return m_start; }
  std::uint64_t Length() const { return m_length; }
  const std::shared_ptr<XOBRA_CHttpAsyncFileLoader>& Loader() const { return m_loader; }
  // Waits for the piece: its result, or the loader's failure rethrown.
  platform::Ref<FileDownloadResult> Take() const { return m_result.get(); }

 private:
  std::shared_ptr<XOBRA_CHttpAsyncFileLoader> m_loader;
  std::uint64_t m_start;
  std::uint64_t m_length;
  platform::Ref<XOBRA_CHttpAsyncFileLoader::DownloadOperation> m_operation;
  platform::task<platform::Ref<FileDownloadResult>> m_result;
};

}  // namespace

CFilesZarnetDownloadProvider::CFilesZarnetDownloadProvider(XOBRA_EVENT stopEvent, const XOBRA_CString& linkCode,
                                                           platform::Ref<platform::storage::StorageFile> target,
                                                           XOBRA_ProxyInfo proxy, FsProviderOptions options)
    : m_target(std::move(target)),
      m_stopEvent(std::move(stopEvent)),
      m_linkCode(linkCode),
      m_proxy(std::move(proxy)),
      m_options(options),
      m_random(FsNewRandom()) {}

CFilesZarnetDownloadProvider::~CFilesZarnetDownloadProvider() = default;

platform::Ref<FileInfoRequestResult> CFilesZarnetDownloadProvider::DescriptionAttempt() {
  if (m_linkCode.IsEmpty()) FsFail(kFsStorageRequestFailed);  // -3
  XOBRA_CString url = FsServiceBaseUrl();
  url += u"get/";
  url += XOBRA_CString(PercentEncodeUtf8(QaroUtf8(m_linkCode)).c_str());
  XOBRA_CHttpDataLoader loader(url, m_proxy, XOBRA_CHttpDataLoader::kGet, FsIsHttps(url));
  loader.SetReceiveTimeout(m_options.waitMs);
  loader.SetSendTimeout(m_options.waitMs);
  loader.SetMaxBodyBytes(kFsMaxAnswerBytes);
  loader.AddParam("json", "1");
  loader.AddParam("rnd", std::to_string(static_cast<std::int32_t>(m_random())));
  m_attempts->fetch_add(1);
  if (loader.Execute(m_stopEvent) != 0) FsFail(kFsStorageStatus);  // -4
  if (!(loader.GetResponseCode() == u"200")) FsFail(kFsNoStorage);  // -5
  auto list = std::make_shared<FsFileInfoList>();
  if (!FsParseFileInfoList(loader.GetResponseString(), list.get())) FsFail(kFsUnparsable);
  if (list->files.size() != 1) FsFail(kFsNotOneFile);
  auto result = platform::make<FileInfoRequestResult>();
  result->m_list = list;
  return result;
}

platform::task<platform::Ref<FileInfoRequestResult>> CFilesZarnetDownloadProvider::FetchDescription(
    platform::cancellation_token token) {
  auto self = shared_from_this();
  auto attempt = platform::create_task([self] { return self->DescriptionAttempt(); }, token);
  return attempt.then(
      [self, token](platform::task<platform::Ref<FileInfoRequestResult>> done)
          -> platform::task<platform::Ref<FileInfoRequestResult>> {
        try {
          return platform::task_from_result(done.get());
        } catch (const platform::Exception& e) {
          const int code = FsErrorCode(e.HResult());
          const int attempts = self->m_attempts->load();
          if (code == kFsNotOneFile || code == kFsNoStorage || code == kFsStorageRequestFailed || attempts >= 5)
            FsFail(kFsDescriptionFailed);
          const std::uint32_t pause = static_cast<std::uint32_t>(attempts * attempts) * self->m_options.retryUnitMs;
          return CompleteAfter(pause, token).then([self, token] { return self->FetchDescription(token); },
                                                  token, platform::task_continuation_context::use_arbitrary());
        }
      },
      platform::task_continuation_context::use_arbitrary());
}

platform::Ref<CFilesZarnetDownloadProvider::InfoOperation> CFilesZarnetDownloadProvider::GetFileInfo(
    std::shared_ptr<CFilesZarnetDownloadProvider> provider) {
  if (!provider) return nullptr;
  auto op = InfoOperation::Create();
  FsRunOperation(op, [provider](platform::cancellation_token token) {
    provider->m_attempts->store(0);
    return provider->FetchDescription(token).get();
  });
  return op;
}

platform::Ref<CFilesZarnetDownloadProvider::Operation> CFilesZarnetDownloadProvider::Download(
    std::shared_ptr<CFilesZarnetDownloadProvider> provider) {
  if (!provider) return nullptr;
  auto op = Operation::Create();
  platform::Ref<Operation> self = op;
  FsRunOperation(op,
                 [provider, self](platform::cancellation_token token) { return provider->RunDownload(self, token); });
  return op;
}

platform::Ref<FileDownloadResult> CFilesZarnetDownloadProvider::RunDownload(const platform::Ref<Operation>& op,
                                                                            const platform::cancellation_token& token) {
  auto checkCancel = [&] {
    if (token.is_canceled()) throw platform::OperationCanceledException();
  };
  if (!m_target) FsFail(kFsNoFile);
  try {
    m_stream = platform::storage::OpenReceivedFile(m_target);
  } catch (const platform::Exception&) {
    FsFail(kFsNoFile);
  }
  if (!m_stream) FsFail(kFsNoFile);
  if (!m_fileList) {
    m_attempts->store(0);
    platform::Ref<FileInfoRequestResult> info;
    try {
      info = FetchDescription(token).get();
    } catch (const platform::task_canceled&) {
      throw platform::OperationCanceledException();
    }
    m_fileList = info->m_list;
  }
  if (!m_fileList || m_fileList->files.empty() || !m_fileList->files.front()) FsFail(kFsNoEntry);
  const std::shared_ptr<FsFileInfo> entry = m_fileList->files.front();
  const auto fileSize = static_cast<std::uint64_t>(entry->fileSize);
  auto progress = [&] {
    if (fileSize != 0)
      op->ReportProgress(static_cast<double>(m_stream->Size()) / static_cast<double>(fileSize) * 100.0);
  };

  // Once a piece has come whole as a 206 (the server honours ranges), the
  // pieces after it are asked for while it is fetched and written: each
  // piece is a round trip of its own, and with the next ones in flight the
  // transfer does not wait for the write and the next request.
  std::deque<std::unique_ptr<AheadPiece>> ahead;
  bool rangesHonoured = false;
  for (;;) {
    checkCancel();
    const std::uint64_t present = m_stream->Size();
    // A target longer than the file is not this file.
    if (present > fileSize) FsFail(kFsPieceFailed);
    m_bytesRemaining = fileSize - present;
    if (m_bytesRemaining == 0) break;
    const std::uint64_t length = std::min<std::uint64_t>(kFsPieceBytes, m_bytesRemaining);
    const std::uint64_t start = present;

    // The pieces ahead were asked for from where the last one should have
    // ended; after a shorter piece they are dropped (which ends them).
    if (!ahead.empty() && (ahead.front()->Start() != start || ahead.front()->Length() != length)) ahead.clear();
    std::unique_ptr<AheadPiece> current;
    if (!ahead.empty()) {
      current = std::move(ahead.front());
      ahead.pop_front();
    }
    if (rangesHonoured) {
      std::uint64_t next = ahead.empty() ? start + length : ahead.back()->Start() + ahead.back()->Length();
      while (ahead.size() < kFsPiecesAhead && next < fileSize) {
        const std::uint64_t n = std::min<std::uint64_t>(kFsPieceBytes, fileSize - next);
        ahead.push_back(std::make_unique<AheadPiece>(
            NewPieceLoader(*entry, m_proxy, m_options.waitMs, next, n, fileSize), next, n, m_stopEvent, token));
        next += n;
      }
    }

    std::shared_ptr<XOBRA_CHttpAsyncFileLoader> loader;
    platform::Ref<FileDownloadResult> piece;
    if (current) {
      loader = current->Loader();
      piece = current->Take();
    } else {
      loader = NewPieceLoader(*entry, m_proxy, m_options.waitMs, start, length, fileSize);
      piece = loader->RunDownloadPiece(m_stopEvent, token);
    }
    if (!piece || !piece->m_data) FsFail(kFsPieceFailed);

    XOBRA_CReaderWriter& data = *piece->m_data;
    const int count = data.GetUnreadSize();
    const bool whole = loader->GetResponseCode() == u"200";
    if (count <= 0) FsFail(kFsPieceFailed);
    if (whole) {
      // The server ignored the range: usable only as the whole file.
      if (start != 0 || static_cast<std::uint64_t>(count) != fileSize) FsFail(kFsPieceFailed);
    } else if (static_cast<std::uint64_t>(count) > length) {
      FsFail(kFsPieceFailed);
    } else if (static_cast<std::uint64_t>(count) == length) {
      rangesHonoured = true;
    }
    const std::uint8_t* bytes = data.TakeBytes(count);
    if (!bytes) FsFail(kFsPieceFailed);
    m_stream->Seek(m_stream->Size());
    if (m_stream->Write(bytes, static_cast<std::uint32_t>(count)) != static_cast<std::uint32_t>(count))
      FsFail(kFsPieceFailed);
    progress();
  }
  // The pieces are in the file as each write returns; the file is synced to
  // the disk once it is whole, not once a piece (410 syncs for 20 MB).
  static_cast<void>(m_stream->Flush());
  progress();
  auto result = platform::make<FileDownloadResult>();
  result->m_url = entry->downloadLink;
  result->m_fileName = entry->fileName;
  return result;
}

}  // namespace ft
