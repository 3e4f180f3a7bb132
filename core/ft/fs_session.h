// The file-service sessions: one transfer between a chat contact and the
// maker's file service, the upload of one local file (the contact then
// gets the link), the download of a shared file into a local file, or a
// file-information query about a shared file.
//
// ft::CFsSessionBase holds the state machine (Idle 0 -> Ready 2 ->
// InProgress 3 -> Finished 5), the file-information query, the download and
// the reports; CFsSessionVelkin and CFsSessionTazu add the start of an
// upload (the own network authorises it with the account's web-session
// cookie, the Tazu network with the account's signed login record). Every
// change of state is reported synchronously to the contact's network
// session (XOBRA_CIM::OnFileSharingState, with an FsStateRecord), progress
// through XOBRA_CIM::ReportFileTransferProgress; entering Finished posts the
// session's removal from the engine for a later turn of the root queue.
//
// Finish reasons: 1 cancelled by the user, 3 cancelled, 7 aborted or failed,
// 11 completed. Sound where the design was not: an upload whose service
// gave no link ends 7, never "completed" with an empty link; an empty
// web-session cookie ends 7 (no upload without credentials); a Start that
// fails after InProgress ends 7, so the GUI's request is answered; a second
// information request on a session waiting in Ready is answered with the
// information again instead of becoming a download without a target.
//
// Threading: every operation runs on the root thread. The providers'
// progress and completion run on pool threads; they hold the session
// weakly, touch none of its fields and post what they learnt to the root
// thread. The destructor cancels the session's token, which cancels a
// provider operation still running.
#pragma once

#include <cstdint>
#include <memory>

#include "core/ft/file_transfer_session.h"
#include "core/ft/files_upload_provider.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"
#include "platform/threading/cancellation.h"

class XOBRA_CIM;

namespace ft {

class CFsSessionBase : public IFileTransferEngineSession {
 public:
  CFsSessionBase(CFileTransferEngine* engine, std::shared_ptr<XOBRA_CCLContact> contact, const platform::Guid& id,
                 bool outgoing);
  ~CFsSessionBase() override;

  // Idle: asks for the file information; Ready: downloads (or, holding an
  // information record, asks for the information again). Else false.
  bool Accept() override;
  // Unless Finished: Finished with reason 3 / 1, true.
  bool Cancel() override;
  bool CancelByUser() override;
  // An offer (event code 0) gives the link and the file code.
  void OnTransferEvent(const XOBRA_CFtTransferData& record) override;
  platform::Guid GetId() const override { return m_sessionId; }
  // Empty: file-service sessions are never found by key.
  TransferKey GetTransferKey() const override { return TransferKey(); }
  // Unless Finished: Finished with reason 7.
  void Abort() override;
  void SetOperationData(const std::shared_ptr<XOBRA_IFileOperationData>& record) override;
  std::shared_ptr<XOBRA_CCLContact> GetContact() const override { return m_contact; }
  // Hook after every change of state; nothing here.
  virtual void OnStateChanged(std::int32_t /*newState*/, std::int32_t /*oldState*/) {}

  std::int32_t GetState() const { return m_state; }
  bool IsOutgoing() const { return m_outgoing; }
  const FtFileList& GetFiles() const { return m_files; }
  const XOBRA_CString& GetFileCode() const { return m_fileCode; }
  const XOBRA_CString& GetServiceAddress() const { return m_serviceAddress; }
  const XOBRA_CString& GetLink() const { return m_link; }
  const std::shared_ptr<XOBRA_IFileOperationData>& GetOperationData() const { return m_operationData; }

  // The only way the state changes: nothing without the contact's network
  // session, for the current state or for a transition not allowed;
  // otherwise the change is reported, and Finished posts the removal.
  void SetState(std::int32_t newState, std::int32_t reason);
  // Provider outcomes, posted to the root thread.
  void OnProgressFromProvider(const XOBRA_CString& text, double progress);
  static void FinishUpload(CFsSessionBase& self, const platform::Ref<FileUploadResult>& result, bool ok);

 protected:
  // The contact's network session, or empty.
  std::shared_ptr<XOBRA_CIM> GetIM() const;
  bool IsTransitionAllowed(std::int32_t newState) const;
  void RequestFileInfo();
  void Download();
  void OnProgress(const XOBRA_CString& text, double progress);
  void ReportProgress(double progress);
  // Step one of an upload: false (nothing changed) unless Ready with a
  // contact, a local file and one file entry; then InProgress.
  bool BeginUpload();
  // Watches a started upload; false (and Finished 7) without an operation.
  bool RunUpload(const std::shared_ptr<CFilesZarnetUploadProvider>& provider);
  // Builds the state record and hands it to the network session.
  void Report(std::int32_t reason);

  std::weak_ptr<CFsSessionBase> WeakSelf();
  RootPoster Poster() const;

  std::shared_ptr<XOBRA_CCLContact> m_contact;
  bool m_outgoing = false;
  platform::cancellation_token_source m_cancelSource;
  FtFileList m_files;
  platform::Ref<platform::storage::StorageFile> m_localFile;
  platform::Ref<platform::storage::StorageFolder> m_localFolder;
  platform::Guid m_sessionId;
  std::int32_t m_state = FsIdle;
  std::shared_ptr<XOBRA_IFileOperationData> m_operationData;
  XOBRA_CString m_fileCode;
  XOBRA_CString m_serviceAddress;
  XOBRA_CString m_link;
};

// Own network: the upload waits for the account's web-session cookie of
// the file service's site (the network session must offer
// IFsWebSessionSource).
class CFsSessionVelkin final : public CFsSessionBase {
 public:
  using CFsSessionBase::CFsSessionBase;
  bool Start() override;
};

// Tazu network: the upload starts at once with the account's login record.
class CFsSessionTazu final : public CFsSessionBase {
 public:
  using CFsSessionBase::CFsSessionBase;
  bool Start() override;
};

// The site whose web session authorises uploads: scheme and host (with
// port) of the file service's base address, then "/".
XOBRA_CString FsWebSessionSite();

}  // namespace ft
