// The records of the GUI's four file requests, as the file-transfer engine
// makes them from a request's "gui_request_data":
//
// - XOBRA_CGetFileOperationData: download of a shared file (and the image
//   requests of both networks);
// - XOBRA_CFtOperationData: answer to a peer transfer (a download record
//   plus the initial-wait flag);
// - XOBRA_CUploadFileOperation: upload of a local file to the file service;
// - XOBRA_CGetFileInfoData: information about a shared file.
//
// Each reads its request's keys (ReadControl; a key that is absent or of
// another kind leaves its field as it is), finds the stored history record
// the request names ("operation_image_history_id" in the conversation of
// the account and "contact_login"), writes its answer for the GUI, writes
// its effect into the stored history and the usage statistics
// (RecordStatistics) and names the session class that serves it
// (GetProtocolCode: the transfer kind by the account's network).
//
// Records are made and used on the root thread and shared by shared
// pointers between engine, session and network session; no lock. History
// and statistics go through the process's settings store; without one
// those steps do nothing and answer false.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ft/fs_results.h"
#include "core/ft/transfer_records.h"
#include "core/model/operation/base_operation_data.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"

class XOBRA_CIM;
class XOBRA_CHistoryMessage;
class XOBRA_CHistoryMessageFileDownload;

// History message states the records write.
namespace XOBRA_FtHistoryState {
inline constexpr std::int32_t kSetUp = 1;
inline constexpr std::int32_t kFailed = 3;
inline constexpr std::int32_t kDone = 4;
}  // namespace XOBRA_FtHistoryState

class XOBRA_CGetFileOperationData : public XOBRA_IFileOperationData {
 public:
  XOBRA_CGetFileOperationData(const platform::Guid& requestId, std::shared_ptr<XOBRA_CIM> session);
  ~XOBRA_CGetFileOperationData() override;

  // The base keys, then "operation_image_file_data" (null when no data).
  void WriteToContainer(const ContainerRef& container) const override;
  // A request with a cancel reads "contact_login" only.
  void ReadControl(const ContainerRef& container) override;
  // See the file's algorithm; false when nothing was written.
  bool RecordStatistics() override;
  // 2 for a "velkin" account, 3 for "tazu", else 4.
  std::int32_t GetProtocolCode() const override;

  // The download link of the history record (its preview link with the
  // preview flag); empty without a download history record.
  XOBRA_CString GetFileUrl() const;
  // The file's code on the service; empty without a download history record.
  XOBRA_CString GetFileCode() const;
  // Keeps the bytes as the file data and stores them as the preview of the
  // file id; nothing without a session or bytes.
  void SetImageData(const std::vector<std::uint8_t>& bytes);
  // Only with the preview flag: false after five failures, else the pause
  // before the next attempt, 4^(failures + 1) seconds.
  bool GetRetryDelay(std::uint32_t& delayMs) const;
  // True when the image must be fetched from the network. A stored preview
  // becomes the file data (false). Without one: false unless the history
  // record is a file record whose download can be asked for; a file record
  // that cannot be fetched fails the record (-1).
  bool LoadStoredImage();

  const std::shared_ptr<XOBRA_CHistoryMessage>& GetHistoryRecord() const { return m_history; }
  std::shared_ptr<XOBRA_CHistoryMessageFileDownload> GetDownloadHistory() const;
  const platform::Ref<platform::Object>& GetFileData() const { return m_fileData; }
  const platform::Ref<platform::storage::StorageFile>& GetTargetFile() const { return m_targetFile; }
  const platform::Ref<platform::storage::StorageFolder>& GetTargetFolder() const { return m_targetFolder; }
  const platform::Guid& GetFileId() const { return m_fileId; }
  const std::shared_ptr<XOBRA_CIM>& GetSession() const { return m_session; }
  bool IsPreview() const { return m_preview; }

 protected:
  // The stored history record with `id` in the request's conversation.
  std::shared_ptr<XOBRA_CHistoryMessage> FindHistory(std::int64_t id) const;
  // Adds the statistics record of a download with `result`.
  void AddStatistics(std::uint32_t result) const;

  std::shared_ptr<XOBRA_CHistoryMessage> m_history;
  platform::Ref<platform::Object> m_fileData;
  platform::Ref<platform::storage::StorageFile> m_targetFile;
  platform::Ref<platform::storage::StorageFolder> m_targetFolder;
  platform::Guid m_fileId;
  std::shared_ptr<XOBRA_CIM> m_session;
  bool m_preview = false;
};

class XOBRA_CFtOperationData : public XOBRA_CGetFileOperationData {
 public:
  using XOBRA_CGetFileOperationData::XOBRA_CGetFileOperationData;

  // The download keys, then "operation_file_transfer_initial_wait": present
  // (whatever its value) sets the flag.
  void ReadControl(const ContainerRef& container) override;
  bool RecordStatistics() override;
  // 0 for a "velkin" account, 1 for "tazu", else 4.
  std::int32_t GetProtocolCode() const override;

  bool IsInitialWait() const { return m_initialWait; }

 private:
  bool m_initialWait = false;
};

class XOBRA_CUploadFileOperation : public XOBRA_IFileOperationData {
 public:
  XOBRA_CUploadFileOperation(const platform::Guid& requestId, std::shared_ptr<XOBRA_CIM> session);
  ~XOBRA_CUploadFileOperation() override;

  // A request with a cancel reads "contact_login" only; a negative file
  // size is refused (the size stays 0).
  void ReadControl(const ContainerRef& container) override;
  bool RecordStatistics() override;
  std::int32_t GetProtocolCode() const override;

  const XOBRA_CString& GetFilePath() const { return m_filePath; }
  const platform::Ref<platform::storage::StorageFile>& GetFile() const { return m_file; }
  const std::shared_ptr<XOBRA_CIM>& GetSession() const { return m_session; }
  const platform::Guid& GetFileId() const { return m_fileId; }
  std::int32_t GetUploadType() const { return m_uploadType; }
  std::uint64_t GetFileSize() const { return m_fileSize; }

 private:
  XOBRA_CString m_filePath;
  platform::Ref<platform::storage::StorageFile> m_file;
  std::shared_ptr<XOBRA_CIM> m_session;
  platform::Guid m_fileId;
  std::int32_t m_uploadType = 0;
  XOBRA_CString m_checksumText;  // empty in records read from the GUI
  std::uint64_t m_fileSize = 0;
};

class XOBRA_CGetFileInfoData : public XOBRA_IFileOperationData {
 public:
  XOBRA_CGetFileInfoData(const platform::Guid& requestId, std::shared_ptr<XOBRA_CIM> session);
  ~XOBRA_CGetFileInfoData() override;

  // The base keys, then "operation_image_file_info": a new container with
  // the history record's keys (nothing without a history record).
  void WriteToContainer(const ContainerRef& container) const override;
  void ReadControl(const ContainerRef& container) override;
  bool RecordStatistics() override;
  std::int32_t GetProtocolCode() const override;

  // With exactly one described file and a download history record: the
  // record takes the file's link, preview link, name, MIME type, size and
  // MD5, and its media kind (1 image, 0 video, else 2; image first).
  void SetFileInfo(const platform::Ref<ft::FileInfoRequestResult>& result);

  const std::shared_ptr<XOBRA_CHistoryMessage>& GetHistoryRecord() const { return m_history; }
  std::shared_ptr<XOBRA_CHistoryMessageFileDownload> GetDownloadHistory() const;
  const platform::Guid& GetFileId() const { return m_fileId; }
  const std::shared_ptr<XOBRA_CIM>& GetSession() const { return m_session; }

 private:
  void AddStatistics(std::uint32_t result) const;

  std::shared_ptr<XOBRA_CHistoryMessage> m_history;
  platform::Guid m_fileId;
  std::shared_ptr<XOBRA_CIM> m_session;
};

// Installs the maker of the image requests' record
// ("gui_request_type_get_image") into the IM container's slot.
void XOBRA_InstallGetFileOperationMaker();
