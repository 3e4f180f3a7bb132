/*
 * Carries one transfer from its operation record to its final report. SetOperationData stores what
 * to transfer, Accept or Start hands it to a provider, and the provider's outcome comes back to
 * the root thread through PostWith, where SetState records and reports it. Fields a report carries
 * must be filled before SetState, since the report is built inside that call. A provider's
 * callbacks hold the session only weakly, so an outcome that arrives after its destruction is
 * dropped.
 */
#include "core/ft/fs_session.h"

#include <new>
#include <utility>

#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/logins/tazu_login.h"
#include "core/ft/file_operation_records.h"
#include "core/ft/file_transfer_engine.h"
#include "core/ft/files_download_provider.h"
#include "core/ft/fs_settings.h"
#include "core/ft/fs_web_session_source.h"
#include "core/model/cl_contact.h"
#include "core/model/history/history_file_messages.h"
#include "core/net/cookie.h"
#include "platform/threading/task.h"

namespace ft {

namespace {

using platform::storage::StorageFile;

// Runs `f` with the session on the root thread, while it exists.
template <class F>
void PostWith(const RootPoster& poster, std::weak_ptr<CFsSessionBase> weak, F f) {
  // Without a poster `f` is dropped. The weak pointer is locked in the posted turn, not here, so a
  // queued call does not keep the session alive, but the session cannot vanish while `f` runs.
  if (!poster) return;
  poster([weak = std::move(weak), f = std::move(f)]() mutable {
    if (std::shared_ptr<CFsSessionBase> self = weak.lock()) f(*self);
  });
}

}  // namespace

XOBRA_CString FsWebSessionSite() {
  const std::u16string base(FsServiceBaseUrl().View());
  const std::size_t scheme = base.find(u"://");
  if (scheme == std::u16string::npos) return XOBRA_CString(std::u16string_view(base));
  // The search starts 3 characters on, past "://", or it would stop at the scheme's own slashes.
  const std::size_t end = base.find(u'/', scheme + 3);
  return XOBRA_CString(std::u16string_view(base.substr(0, end == std::u16string::npos ? base.size() : end) + u"/"));
}

CFsSessionBase::CFsSessionBase(CFileTransferEngine* engine, std::shared_ptr<XOBRA_CCLContact> contact,
                               const platform::Guid& id, bool outgoing)
    : IFileTransferEngineSession(engine), m_contact(std::move(contact)), m_outgoing(outgoing), m_sessionId(id) {}

CFsSessionBase::~CFsSessionBase() { m_cancelSource.cancel(); }

// Works only once a shared_ptr owns the session, so it must not be called from the constructor.
std::weak_ptr<CFsSessionBase> CFsSessionBase::WeakSelf() {
  return std::static_pointer_cast<CFsSessionBase>(shared_from_this());
}

// Without an engine the poster is empty, and PostWith then does nothing.
RootPoster CFsSessionBase::Poster() const { return m_engine ? m_engine->GetPoster() : RootPoster(); }

std::shared_ptr<XOBRA_CIM> CFsSessionBase::GetIM() const { return m_contact ? m_contact->GetIM() : nullptr; }

// ---- state ----

bool CFsSessionBase::IsTransitionAllowed(std::int32_t newState) const {
  // Finished can be reached from every other state and left for none. Ready to Ready is not
  // allowed either, which is why a repeated information answer calls Report directly.
  if (newState == FsFinished) return m_state != FsFinished;
  switch (m_state) {
    case FsIdle:
      return newState == 1 || newState == FsReady || newState == FsInProgress;
    case 1:
    case FsReady:
      return newState == FsInProgress;
    default:
      return false;
  }
}

void CFsSessionBase::SetState(std::int32_t newState, std::int32_t reason) {
  if (!GetIM()) return;
  if (newState == m_state || !IsTransitionAllowed(newState)) return;
  const std::int32_t oldState = m_state;
  // Set before the hook and the report: Report reads m_state itself, and a call that comes back in
  // from either must find the new state.
  m_state = newState;
  OnStateChanged(newState, oldState);
  Report(reason);
  if (newState == FsFinished) {
    // Removal on a later turn of the root queue, never inside this call.
    const platform::Guid id = m_sessionId;
    PostToRoot([this, id] {
      if (m_engine) m_engine->RemoveSession(id);
    });
  }
}

void CFsSessionBase::Report(std::int32_t reason) {
  // A network session is found only through m_contact, so once this test passes the contact needs
  // none of its own.
  std::shared_ptr<XOBRA_CIM> im = GetIM();
  if (!im) return;
  FsStateRecord record;
  record.outgoing = m_outgoing;
  record.sessionId = m_sessionId;
  record.state = m_state;
  record.reason = reason;
  record.files = m_files;
  record.operationData = m_operationData;
  record.fileCode = m_fileCode;
  record.serviceAddress = m_serviceAddress;
  record.link = m_link;
  im->OnFileSharingState(m_contact->GetLogin(), &m_sessionId, record);
}

void CFsSessionBase::OnProgress(const XOBRA_CString& /*text*/, double progress) {
  // Progress is posted, so it can arrive after the session has finished; it is dropped then.
  if (m_state == FsInProgress) ReportProgress(progress);
}

void CFsSessionBase::ReportProgress(double progress) {
  std::shared_ptr<XOBRA_CIM> im = GetIM();
  // Written as a negated >= so that NaN is refused too; `progress < 0` would let it through.
  if (!im || !(progress >= 0)) return;
  im->ReportFileTransferProgress(m_contact->GetLogin(), m_sessionId, progress);
}

// ---- operations ----

bool CFsSessionBase::Accept() {
  // True means that the state allowed the call, not that the transfer works out: Download may have
  // ended the session already by the time this returns.
  if (m_state == FsIdle) {
    RequestFileInfo();
    return true;
  }
  if (m_state == FsReady) {
    if (std::dynamic_pointer_cast<XOBRA_CGetFileInfoData>(m_operationData)) {
      RequestFileInfo();
    } else {
      Download();
    }
    return true;
  }
  return false;
}

bool CFsSessionBase::Cancel() {
  if (m_state == FsFinished) return false;
  // This does not stop a running provider; its token is cancelled when the session is destroyed.
  // Until then OnProgress drops its progress, and its outcome cannot move the session out of
  // Finished.
  SetState(FsFinished, FinishReason::kCancel);
  return true;
}

bool CFsSessionBase::CancelByUser() {
  if (m_state == FsFinished) return false;
  SetState(FsFinished, FinishReason::kCancelByUser);
  return true;
}

void CFsSessionBase::Abort() {
  if (m_state != FsFinished) SetState(FsFinished, FinishReason::kAbort);
}

void CFsSessionBase::OnTransferEvent(const XOBRA_CFtTransferData& record) {
  if (record.eventCode != 0) return;
  m_link = record.link;
  m_fileCode = record.fileCode;
}

// The direction picks which records count: an outgoing session takes only an upload record, an
// incoming one a download or an information record. Others are ignored without a report.
void CFsSessionBase::SetOperationData(const std::shared_ptr<XOBRA_IFileOperationData>& record) {
  if (!record) return;
  if (m_outgoing) {
    auto upload = std::dynamic_pointer_cast<XOBRA_CUploadFileOperation>(record);
    if (!upload) return;
    m_localFile = upload->GetFile();
    m_operationData = record;
    // Each upload record adds an entry, and BeginUpload wants exactly one, so an upload session
    // must be given a single record.
    m_files.push_back(
        FtFileEntry{m_localFile ? XOBRA_CString(m_localFile->Name().View()) : XOBRA_CString(), upload->GetFileSize()});
    SetState(FsReady, FinishReason::kNone);
    return;
  }
  if (auto download = std::dynamic_pointer_cast<XOBRA_CGetFileOperationData>(record)) {
    m_localFile = download->GetTargetFile();
    m_localFolder = download->GetTargetFolder();
    m_fileCode = download->GetFileCode();
    m_link = download->GetFileUrl();
    m_operationData = record;
    SetState(FsReady, FinishReason::kNone);
    return;
  }
  if (auto info = std::dynamic_pointer_cast<XOBRA_CGetFileInfoData>(record)) {
    auto history = info->GetDownloadHistory();
    // Without a download history the code is empty, and the query is then made with an empty code.
    m_fileCode = history ? history->m_fileId : XOBRA_CString();
    m_operationData = record;
    // A new session is Idle already, so SetState returns at once without a report; the query waits
    // for Accept.
    SetState(FsIdle, FinishReason::kNone);
  }
}

void CFsSessionBase::RequestFileInfo() {
  const bool again = m_state == FsReady && std::dynamic_pointer_cast<XOBRA_CGetFileInfoData>(m_operationData);
  if ((m_state != FsIdle && !again) || !GetIM() || !m_engine) return;
  // The target file is null because a query writes nothing to disk.
  auto provider = std::make_shared<CFilesZarnetDownloadProvider>(m_engine->GetStopEvent(), m_fileCode, nullptr,
                                                                 m_engine->GetProxy(), m_engine->GetProviderOptions());
  auto op = CFilesZarnetDownloadProvider::GetFileInfo(provider);
  if (!op) {
    SetState(FsFinished, FinishReason::kAbort);
    return;
  }
  RootPoster poster = Poster();
  std::weak_ptr<CFsSessionBase> weak = WeakSelf();
  platform::create_task(op, m_cancelSource.get_token())
      .then([poster, weak](platform::task<platform::Ref<FileInfoRequestResult>> t) {
        platform::Ref<FileInfoRequestResult> result;
        bool ok = false;
        try {
          // get() rethrows the operation's failure or cancellation. All of these except
          // std::bad_alloc end as ok = false and are reported as an abort.
          result = t.get();
          ok = true;
        } catch (const std::bad_alloc&) {
          throw;
        } catch (...) {
        }
        PostWith(poster, weak, [ok, result](CFsSessionBase& self) {
          if (!ok) {
            self.SetState(FsFinished, FinishReason::kAbort);
            return;
          }
          // The record is looked up in the posted turn, because fields belong to the root thread
          // and the record may have been replaced since the request. It takes the answer before
          // the report below, which carries the same record.
          auto info = std::dynamic_pointer_cast<XOBRA_CGetFileInfoData>(self.m_operationData);
          if (info) info->SetFileInfo(result);
          const std::int32_t reason = info ? FinishReason::kCompleted : FinishReason::kAbort;
          // SetState would ignore Ready to Ready, so the report is made directly. Two requests
          // made while Idle also lead here: the first answer moves to Ready and the second finds
          // it so.
          if (self.m_state == FsReady) {
            // Asked again while waiting: the answer is reported again.
            if (self.GetIM()) self.Report(reason);
          } else {
            self.SetState(FsReady, reason);
          }
        });
      });
}

void CFsSessionBase::Download() {
  if (m_state != FsReady || !m_engine) return;
  // InProgress comes before the provider starts, since OnProgress drops reports in any other
  // state.
  SetState(FsInProgress, FinishReason::kNone);
  auto provider = std::make_shared<CFilesZarnetDownloadProvider>(m_engine->GetStopEvent(), m_fileCode, m_localFile,
                                                                 m_engine->GetProxy(), m_engine->GetProviderOptions());
  auto op = CFilesZarnetDownloadProvider::Download(provider);
  if (!op) {
    SetState(FsFinished, FinishReason::kAbort);
    return;
  }
  RootPoster poster = Poster();
  std::weak_ptr<CFsSessionBase> weak = WeakSelf();
  op->Progress([poster, weak](const platform::Ref<CFilesZarnetDownloadProvider::Operation>&, const double& p) {
    PostWith(poster, weak, [p](CFsSessionBase& self) { self.OnProgress(XOBRA_CString(), p); });
  });
  platform::create_task(op, m_cancelSource.get_token())
      .then([poster, weak](platform::task<platform::Ref<FileDownloadResult>> t) {
        bool ok = false;
        try {
          // Called only for the exception it may throw; the session does not use the result
          // itself.
          t.get();
          ok = true;
        } catch (const std::bad_alloc&) {
          throw;
        } catch (...) {
        }
        PostWith(poster, weak, [ok](CFsSessionBase& self) {
          // If the session was cancelled meanwhile it is Finished already, and SetState ignores
          // this, so the first reason stands.
          self.SetState(FsFinished, ok ? FinishReason::kCompleted : FinishReason::kAbort);
        });
      });
}

// After this returns true the contact's side has been told of InProgress, so a Start that fails
// later must end in Finished and not just return false.
bool CFsSessionBase::BeginUpload() {
  if (m_state != FsReady || !m_contact || !m_localFile || m_files.size() != 1) return false;
  SetState(FsInProgress, FinishReason::kNone);
  return true;
}

namespace {

// Watches an upload started off the root thread as well: only the captured
// values are used.
bool WatchUpload(const platform::Ref<CFilesZarnetUploadProvider::Operation>& op, const RootPoster& poster,
                 const std::weak_ptr<CFsSessionBase>& weak, const platform::cancellation_token& token,
                 const XOBRA_CString& fileName,
                 void (*finish)(CFsSessionBase&, const platform::Ref<FileUploadResult>&, bool)) {
  // No state is set here, since this may run on a pool thread. The caller ends the session:
  // RunUpload directly, the cookie continuation through PostWith.
  if (!op) return false;
  op->Progress([poster, weak, fileName](const platform::Ref<CFilesZarnetUploadProvider::Operation>&, const double& p) {
    PostWith(poster, weak, [fileName, p](CFsSessionBase& self) { self.OnProgressFromProvider(fileName, p); });
  });
  platform::create_task(op, token).then([poster, weak, finish](platform::task<platform::Ref<FileUploadResult>> t) {
    platform::Ref<FileUploadResult> result;
    bool ok = false;
    try {
      result = t.get();
      ok = true;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
    }
    // `finish` is a plain function pointer that is handed the session by PostWith, so the
    // continuation itself needs no pointer to it.
    PostWith(poster, weak, [finish, result, ok](CFsSessionBase& self) { finish(self, result, ok); });
  });
  return true;
}

}  // namespace

// Public, because WatchUpload is a free function and cannot reach the protected OnProgress.
void CFsSessionBase::OnProgressFromProvider(const XOBRA_CString& text, double progress) { OnProgress(text, progress); }

void CFsSessionBase::FinishUpload(CFsSessionBase& self, const platform::Ref<FileUploadResult>& result, bool ok) {
  // Without a link the contact would get nothing usable: a failure.
  if (!ok || !result || result->m_linkCode.IsEmpty() || result->m_link.IsEmpty()) {
    self.SetState(FsFinished, FinishReason::kAbort);
    return;
  }
  // A result that arrives after a cancel must not change the code and link, which were already
  // reported as they stood.
  if (self.m_state == FsFinished) return;
  self.m_fileCode = result->m_linkCode;
  self.m_serviceAddress = result->m_baseUrl;
  self.m_link = result->m_link;
  self.SetState(FsFinished, FinishReason::kCompleted);
}

// For the root thread only, as it reads the session's fields; CFsSessionVelkin calls WatchUpload
// itself for that reason.
bool CFsSessionBase::RunUpload(const std::shared_ptr<CFilesZarnetUploadProvider>& provider) {
  auto op = CFilesZarnetUploadProvider::Upload(provider);
  if (!WatchUpload(op, Poster(), WeakSelf(), m_cancelSource.get_token(),
                   m_localFile ? XOBRA_CString(m_localFile->Name().View()) : XOBRA_CString(), &FinishUpload)) {
    SetState(FsFinished, FinishReason::kAbort);
    return false;
  }
  return true;
}

// ---- the networks' upload starts ----

bool CFsSessionTazu::Start() {
  if (!BeginUpload()) return false;
  std::shared_ptr<XOBRA_CIM> im = GetIM();
  // A login record of another type gives null here, and the session then ends as aborted.
  auto login = im ? std::dynamic_pointer_cast<XOBRA_CTazuLogin>(im->GetLoginData()) : nullptr;
  if (!login || !m_engine) {
    SetState(FsFinished, FinishReason::kAbort);
    return false;
  }
  // front() is valid because BeginUpload has checked that there is exactly one file entry.
  auto provider = std::make_shared<CFilesZarnetUploadProvider>(
      m_engine->GetStopEvent(), m_files.front().name, m_localFile, m_engine->GetProxy(), login,
      m_engine->GetProviderOptions());
  return RunUpload(provider);
}

bool CFsSessionVelkin::Start() {
  if (!BeginUpload()) return false;
  std::shared_ptr<XOBRA_CIM> im = GetIM();
  // dynamic_cast of a null pointer gives null, so the test below also covers a missing network
  // session. `source` is a raw pointer into the object that `im` keeps alive for this call.
  auto* source = dynamic_cast<IFsWebSessionSource*>(im.get());
  if (!source || !m_engine) {
    SetState(FsFinished, FinishReason::kAbort);
    return false;
  }
  // Everything the continuation needs is captured here: it runs on a pool
  // thread and touches no field of the session.
  RootPoster poster = Poster();
  std::weak_ptr<CFsSessionBase> weak = WeakSelf();
  const platform::cancellation_token token = m_cancelSource.get_token();
  const XOBRA_CString fileName = m_files.front().name;
  const platform::Ref<StorageFile> file = m_localFile;
  const XOBRA_EVENT stop = m_engine->GetStopEvent();
  const XOBRA_ProxyInfo proxy = m_engine->GetProxy();
  const FsProviderOptions options = m_engine->GetProviderOptions();
  // The upload starts only in the continuation, once the cookie is there. Use only the locals
  // above inside it: naming a member would make [=] capture `this`, which may be gone by the time
  // it runs.
  source->RequestFileServiceCookie(FsWebSessionSite())
      .then([=](platform::task<std::shared_ptr<CCookie>> t) {
        // The token is cancelled by the session's destructor, so nobody is left to report to.
        if (token.is_canceled()) return;
        std::shared_ptr<CCookie> cookie;
        try {
          // A failed request leaves `cookie` empty, so it ends in the same abort as an answer
          // without a usable cookie.
          cookie = t.get();
        } catch (const std::bad_alloc&) {
          throw;
        } catch (...) {
        }
        // No cookie, no upload: it would go out without credentials.
        if (!cookie || cookie->m_name.IsEmpty() || cookie->m_value.IsEmpty()) {
          PostWith(poster, weak, [](CFsSessionBase& self) { self.SetState(FsFinished, FinishReason::kAbort); });
          return;
        }
        auto provider = std::make_shared<CFilesZarnetUploadProvider>(stop, fileName, file, proxy, cookie, options);
        if (!WatchUpload(CFilesZarnetUploadProvider::Upload(provider), poster, weak, token, fileName,
                         &CFsSessionBase::FinishUpload)) {
          PostWith(poster, weak, [](CFsSessionBase& self) { self.SetState(FsFinished, FinishReason::kAbort); });
        }
      });
  // True says only that the cookie was asked for; a later failure shows up as Finished with the
  // abort reason.
  return true;
}

}  // namespace ft
