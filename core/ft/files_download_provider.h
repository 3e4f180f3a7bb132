// ft::CFilesZarnetDownloadProvider: fetches the description of a file on
// the file service ("<base>get/<code>?json=1&rnd=..", the link code
// percent-encoded so it cannot change path or query) and downloads its
// bytes into a local file in ranged GET pieces of at most 51200 bytes, each
// starting at the target's current size (so a partial target is resumed).
// Once the server has answered one range whole, the next pieces
// (kFsPiecesAhead) are asked for while the one before them is fetched and
// written; the bytes still go to the file in order, and pieces ahead that
// no longer start where the file ends (after a shorter answer) are dropped.
//
// The description is tried at most five times, with pauses of n * n retry
// units after attempt n (timer tasks, no blocked thread); an empty link
// code, a status other than "200" or an answer that does not describe
// exactly one file give up at once. Any give-up is -9.
//
// Download fails with -2 (no target), -7 (no entry), -8 (a piece without a
// usable answer: no bytes, more bytes than asked for, a "200" that is not
// the whole file from offset 0, a target longer than the file, a failed
// write), -9 (description), or the loader's codes 1 and 5. Progress is the
// percentage of the file present in the target. Cancelling an operation
// stops it at once. The provider takes no lock; its operations keep it alive.
#pragma once

#include <atomic>
#include <memory>
#include <random>

#include "core/ft/fs_provider_options.h"
#include "core/ft/fs_results.h"
#include "core/model/proxy_info.h"
#include "core/runtime/concurrency/wait_helpers.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"
#include "platform/threading/async_operation.h"
#include "platform/threading/cancellation.h"
#include "platform/threading/task.h"

namespace ft {

class CFilesZarnetDownloadProvider : public std::enable_shared_from_this<CFilesZarnetDownloadProvider> {
 public:
  using InfoOperation = platform::AsyncOperation<platform::Ref<FileInfoRequestResult>>;
  using Operation = platform::AsyncOperationWithProgress<platform::Ref<FileDownloadResult>, double>;

  CFilesZarnetDownloadProvider(XOBRA_EVENT stopEvent, const XOBRA_CString& linkCode,
                               platform::Ref<platform::storage::StorageFile> target, XOBRA_ProxyInfo proxy,
                               FsProviderOptions options = {});
  ~CFilesZarnetDownloadProvider();

  static platform::Ref<InfoOperation> GetFileInfo(std::shared_ptr<CFilesZarnetDownloadProvider> provider);
  static platform::Ref<Operation> Download(std::shared_ptr<CFilesZarnetDownloadProvider> provider);

  std::shared_ptr<FsFileInfoList> GetFileList() const { return m_fileList; }
  void SetFileList(std::shared_ptr<FsFileInfoList> list) { m_fileList = std::move(list); }
  // Description attempts made by the last fetch.
  int GetAttemptCount() const { return m_attempts->load(); }

 private:
  platform::task<platform::Ref<FileInfoRequestResult>> FetchDescription(platform::cancellation_token token);
  platform::Ref<FileInfoRequestResult> DescriptionAttempt();
  platform::Ref<FileDownloadResult> RunDownload(const platform::Ref<Operation>& op,
                                                const platform::cancellation_token& token);

  platform::Ref<platform::storage::IRandomAccessStream> m_stream;
  platform::Ref<platform::storage::StorageFile> m_target;
  XOBRA_EVENT m_stopEvent;
  XOBRA_CString m_linkCode;
  std::shared_ptr<FsFileInfoList> m_fileList;
  std::uint64_t m_bytesRemaining = 0;
  XOBRA_ProxyInfo m_proxy;
  FsProviderOptions m_options;
  std::mt19937 m_random;
  std::shared_ptr<std::atomic<int>> m_attempts = std::make_shared<std::atomic<int>>(0);
};

}  // namespace ft
