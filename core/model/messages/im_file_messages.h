// The file messages of a chat.
//
// XOBRA_CIMDownloadFileMessage: an incoming link to a file on a network's
// file service, made from a link found in a text or from a file record of a
// Qaro message event. Reporting it starts fetching the file, tells the GUI
// and counts the received file in the usage statistics.
//
// XOBRA_CIMUploadFileMessage: an outgoing file sent through the file
// service, stored with what the upload needs.
#pragma once

#include <cstdint>
#include <memory>

#include "core/model/messages/im_text_message.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"

class XOBRA_CHistoryMessageFileDownload;
namespace qarotype {
class IMFileData;
}

// Kinds of a shared file.
enum XOBRA_SharedFileKind : std::int32_t {
  XOBRA_SharedFileVideo = 0,
  XOBRA_SharedFileImage = 1,
  XOBRA_SharedFileOther = 2,
};

class XOBRA_CIMDownloadFileMessage : public XOBRA_CIMTextMessage {
 public:
  explicit XOBRA_CIMDownloadFileMessage(std::int32_t direction);
  // A link found in a text.
  XOBRA_CIMDownloadFileMessage(std::int32_t direction, const XOBRA_CString& linkText, const XOBRA_CString& fileId,
                               const XOBRA_CString& contactLogin);
  ~XOBRA_CIMDownloadFileMessage() override;

  // With both arguments set and a record built: writes the keys of
  // WriteToContainer into the message's container, hands the message to the
  // session's file fetch (XOBRA_IIMSessionCalls::SendFile), reports the
  // container through XOBRA_IIMMessageSink::OnIncomingFileSharing and adds an
  // IMStat::FileSharingRecord (state 3, incoming) through the
  // settings store; 1. Otherwise 0 and nothing happens.
  std::int32_t Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) override;
  // Reads nothing; 0.
  std::int32_t ReadFromContainer(const ContainerRef& container) override;
  // The file-download record (type 6) from the sender; built at the first
  // call and the same record afterwards.
  std::shared_ptr<XOBRA_CHistoryMessage> MakeHistoryRecord(XOBRA_IIMSessionCalls* session) override;
  // "contact_login", "rtf" and "simple_text" (both the link text), "time"
  // (Int64), "contact_file_sharing_data" (the record's own container form
  // in a new container), "message_from"; false (nothing written) when no
  // record can be built.
  bool WriteToContainer(const ContainerRef& container, XOBRA_IIMSessionCalls* session) override;

  // Takes a Qaro file record: size, url (as link text), thumbUrl, md5, name
  // and mimeType; the file kind is 1 when the MIME type contains "image",
  // else 0 when it contains "video", else 2 (case-sensitive). Nothing for a
  // null record.
  void SetFileInfo(const qarotype::IMFileData* fileData);
  // The transfer id the record was built with (its operation GUID); all zero
  // before the record exists.
  void GetTransferId(platform::Guid& transferId) const;

  const XOBRA_CString& GetLinkText() const { return m_linkText; }
  void SetLinkText(const XOBRA_CString& text) { m_linkText = text; }
  const XOBRA_CString& GetFileId() const { return m_fileId; }
  void SetFileId(const XOBRA_CString& fileId) { m_fileId = fileId; }
  const XOBRA_CString& GetThumbnailUrl() const { return m_thumbnailUrl; }
  void SetThumbnailUrl(const XOBRA_CString& url) { m_thumbnailUrl = url; }
  const XOBRA_CString& GetMd5() const { return m_md5; }
  void SetMd5(const XOBRA_CString& md5) { m_md5 = md5; }
  const XOBRA_CString& GetFileName() const { return m_fileName; }
  void SetFileName(const XOBRA_CString& name) { m_fileName = name; }
  const XOBRA_CString& GetContentType() const { return m_contentType; }
  void SetContentType(const XOBRA_CString& type) { m_contentType = type; }
  std::int64_t GetSize() const { return m_size; }
  void SetSize(std::int64_t size) { m_size = size; }
  std::int32_t GetFileKind() const { return m_fileKind; }
  void SetFileKind(std::int32_t kind) { m_fileKind = kind; }
  // The record once built, else empty.
  const std::shared_ptr<XOBRA_CHistoryMessageFileDownload>& GetHistoryRecord() const { return m_historyRecord; }

 private:
  XOBRA_CString m_linkText;
  XOBRA_CString m_fileId;
  XOBRA_CString m_thumbnailUrl;
  XOBRA_CString m_md5;
  XOBRA_CString m_fileName;
  XOBRA_CString m_contentType;
  std::int64_t m_size = 0;
  std::int32_t m_fileKind = XOBRA_SharedFileOther;
  std::shared_ptr<XOBRA_CHistoryMessageFileDownload> m_historyRecord;
};

class XOBRA_CIMUploadFileMessage : public XOBRA_CIMTextMessage {
 public:
  explicit XOBRA_CIMUploadFileMessage(std::int32_t direction);
  ~XOBRA_CIMUploadFileMessage() override;

  // Sets the keys of WriteToContainer in the message's container (a new one
  // when it has none) and hands it to XOBRA_IIMMessageSink::OnIncomingMessage;
  // 1, or 0 for a null root dispatcher.
  std::int32_t Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) override;
  // The text message's keys, then "operation_contact_upload_file_path",
  // "..._file_preview" (a stream), "..._file_size" (Int64),
  // "operation_contact_upload_type" (Int32), "operation_contact_upload_file"
  // (a file), "..._file_id" and "..._file_preview_id" (GUIDs); a missing or
  // null key (or one of another kind) leaves its field as it was. Always 1.
  std::int32_t ReadFromContainer(const ContainerRef& container) override;
  // A new file-upload record (type 5) from the contact at every call, in
  // message state 1.
  std::shared_ptr<XOBRA_CHistoryMessage> MakeHistoryRecord(XOBRA_IIMSessionCalls* session) override;
  // "operation_contact_target", "rtf", "simple_text", "time" (Int64).
  bool WriteToContainer(const ContainerRef& container, XOBRA_IIMSessionCalls* session) override;

  const platform::Ref<platform::storage::IRandomAccessStream>& GetPreview() const { return m_preview; }
  void SetPreview(const platform::Ref<platform::storage::IRandomAccessStream>& preview) { m_preview = preview; }
  const platform::Ref<platform::storage::StorageFile>& GetFile() const { return m_file; }
  void SetFile(const platform::Ref<platform::storage::StorageFile>& file) { m_file = file; }
  const XOBRA_CString& GetFilePath() const { return m_filePath; }
  void SetFilePath(const XOBRA_CString& path) { m_filePath = path; }
  const platform::Guid& GetFileId() const { return m_fileId; }
  void SetFileId(const platform::Guid& id) { m_fileId = id; }
  const platform::Guid& GetPreviewId() const { return m_previewId; }
  void SetPreviewId(const platform::Guid& id) { m_previewId = id; }
  std::int64_t GetSize() const { return m_size; }
  void SetSize(std::int64_t size) { m_size = size; }
  std::int32_t GetUploadType() const { return m_uploadType; }
  void SetUploadType(std::int32_t type) { m_uploadType = type; }

 private:
  platform::Ref<platform::storage::IRandomAccessStream> m_preview;
  platform::Ref<platform::storage::StorageFile> m_file;
  XOBRA_CString m_filePath;
  platform::Guid m_fileId;
  platform::Guid m_previewId;
  std::int64_t m_size = 0;
  std::int32_t m_uploadType = 2;
};
