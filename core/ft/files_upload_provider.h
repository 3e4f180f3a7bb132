// ft::CFilesZarnetUploadProvider: uploads one local file to the file
// service and answers the stored file's link.
//
// Steps: the storage choice (a GET to "<base>cgi-bin/files/fajaxcall" with
// the file size; no credentials), then the file in POST pieces of at most
// 51200 bytes to the chosen storage host, each with its byte range
// ("X-Content-Range"), one "Session-ID" for the whole upload, the escaped
// file name in "Content-Disposition" and the account's credentials: the
// web-session cookie ("X-Cookie") for an account of the own network, the
// signed parameters (developer key, token, time stamp, "sig_sha256" last)
// for a Tazu account. The answer to the last piece carries "ulinkcode".
//
// Credentials go only to an HTTPS storage host in the file service's domain
// (ft::FsStorageDomain); any other storage answer fails with -5. Random
// numbers (session id, "fuid") come from the provider's own generator.
//
// Upload returns an operation with progress (percent of bytes sent); it ends
// with the FileUploadResult, null (no "ulinkcode" in the last answer), or a
// failure code (ft::FsErrorCode): -2 no file / empty file, -3 storage
// choice not run, -4 its status not "200", -5 no usable storage host, 1 and
// 5 from a piece (ft's loader codes). Cancelling the operation stops the
// upload at once (the piece in flight is abandoned). Only one buffer of a
// piece is held in memory. The provider runs its steps one after another
// on one pool thread and takes no lock; the operation keeps it alive.
#pragma once

#include <memory>
#include <random>

#include "core/dispatcher/logins/tazu_login.h"
#include "core/ft/fs_provider_options.h"
#include "core/ft/fs_results.h"
#include "core/model/proxy_info.h"
#include "core/net/cookie.h"
#include "core/runtime/concurrency/wait_helpers.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"
#include "platform/threading/async_operation.h"
#include "platform/threading/cancellation.h"

namespace ft {

class CFilesZarnetUploadProvider {
 public:
  using Operation = platform::AsyncOperationWithProgress<platform::Ref<FileUploadResult>, double>;

  // Own-network account: pieces carry the web-session cookie.
  CFilesZarnetUploadProvider(XOBRA_EVENT stopEvent, const XOBRA_CString& fileName,
                             platform::Ref<platform::storage::StorageFile> file, XOBRA_ProxyInfo proxy,
                             std::shared_ptr<CCookie> cookie, FsProviderOptions options = {});
  // Tazu account: pieces carry the signed parameters of the login record.
  CFilesZarnetUploadProvider(XOBRA_EVENT stopEvent, const XOBRA_CString& fileName,
                             platform::Ref<platform::storage::StorageFile> file, XOBRA_ProxyInfo proxy,
                             std::shared_ptr<XOBRA_CTazuLogin> login, FsProviderOptions options = {});
  virtual ~CFilesZarnetUploadProvider();

  // Null, without traffic, for an empty provider, an empty file name or no file.
  static platform::Ref<Operation> Upload(std::shared_ptr<CFilesZarnetUploadProvider> provider);

  const XOBRA_CString& GetUploadAddress() const { return m_uploadAddress; }
  const XOBRA_CString& GetSessionId() const { return m_sessionId; }

 private:
  platform::Ref<FileUploadResult> Run(const platform::Ref<Operation>& op, const platform::cancellation_token& token);
  void ChooseStorage(std::uint64_t size, const platform::cancellation_token& token);
  platform::Ref<FileUploadResult> SendPiece(std::uint64_t size, const platform::cancellation_token& token);
  XOBRA_CString DrawId();

  XOBRA_ProxyInfo m_proxy;
  platform::Ref<platform::storage::IRandomAccessStream> m_stream;
  XOBRA_CString m_uploadAddress;
  XOBRA_CString m_sessionId;
  platform::Ref<platform::storage::StorageFile> m_file;
  XOBRA_CString m_fileName;
  std::uint64_t m_bytesRemaining = 0;
  XOBRA_EVENT m_stopEvent;
  std::shared_ptr<CCookie> m_cookie;
  std::shared_ptr<XOBRA_CTazuLogin> m_login;
  FsProviderOptions m_options;
  std::mt19937 m_random;
};

}  // namespace ft
