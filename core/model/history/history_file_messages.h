// The history records of files: a file offered in a chat with its preview
// image (type 3), and files sent (type 5) or received (type 6) through the
// maker's file service or moved by a network's own file offer (type 8).
//
// Bodies as stored (after the header):
//   file      file_path LPSW, value i32, file_size i64, upload_flag u8,
//             u32 preview byte count, the preview bytes
//   upload,   file_path fixed 1024, operation_guid GUID text,
//   transfer  preview_id GUID text, file_size i64, upload_type i32,
//             message_state i64, access_token fixed 100, u32 file count,
//             per file: name LPSW, size i64
//   download  the upload body, then by header version: 1 (written by this
//             code) original_url fixed 300, thumbnail_url fixed 300,
//             file_md5 fixed 70, download_file_name fixed 200,
//             content_type fixed 20, file_id LPSW; 0 (older files) the
//             first five as LPSW and no file_id
// A text too long for its fixed field is cut there and kept whole in a block
// after the last field (see history_fields.h), so no character is lost and
// the layout stays as it is.
//
// Writing an upload, download or transfer record also saves its preview
// image through the settings store (file name: preview_id as GUID text).
// Their file and folder objects are kept reachable across restarts through
// the future-access list (or, for camera pictures, as copies in the local
// folder "CameraFiles") and restored when a record is read back.
#pragma once

#include <cstdint>
#include <vector>

#include "core/model/history/history_fields.h"
#include "core/model/history/history_message.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"

// Folder of the local data that keeps copies of camera pictures chosen for
// an upload.
inline constexpr const char16_t* XOBRA_CameraFilesFolderName = u"CameraFiles";

// A file offered in a chat, with its preview image (type 3).
class XOBRA_CHistoryMessageFile : public XOBRA_CHistoryMessage {
 public:
  XOBRA_CHistoryMessageFile();
  ~XOBRA_CHistoryMessageFile() override;

  // "operation_contact_upload_file_path", "operation_contact_upload_file_preview"
  // (a clone of the preview stream), "operation_contact_upload_file_size",
  // "operation_contact_upload_type" (1 when upload_flag is set, else 2).
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const override;
  // A preview that cannot be read is written as an empty one (count 0).
  void Write(XOBRA_CReaderWriter& stream) const override;
  // Fills the preview stream with the stored bytes. A record that ends right
  // after upload_flag (no preview count) reads with an empty preview.
  bool Read(XOBRA_CReaderWriter& stream) override;

  XOBRA_CString m_filePath;
  std::int32_t m_value = 0;  // kept and stored for its creator; never shown
  std::int64_t m_fileSize = 0;
  bool m_uploadFlag = false;
  // The preview image bytes; an in-memory stream made with the record.
  platform::Ref<platform::storage::IRandomAccessStream> m_preview;
};

// A file sent through the maker's file service (type 5); the base of the
// download and transfer records.
class XOBRA_CHistoryMessageFileUpload : public XOBRA_CHistoryMessage {
 public:
  struct FileEntry {
    XOBRA_CString m_name;
    std::int64_t m_size = 0;
  };

  XOBRA_CHistoryMessageFileUpload();
  ~XOBRA_CHistoryMessageFileUpload() override;

  // "operation_contact_upload_file_path", "..._file_preview_id",
  // "..._file_id" (operation_guid), "..._file_size" (the sum of the listed
  // sizes when files are listed), "operation_contact_upload_type",
  // "message_state", "operation_contact_upload_file",
  // "operation_contact_upload_folder", "operation_contact_file_transfer_name"
  // (one {name, size} list per listed file).
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const override;
  // Saves the preview first (result ignored), then header and body.
  void Write(XOBRA_CReaderWriter& stream) const override;
  // Restores the folder (more than one file listed) or the file afterwards;
  // the read succeeds whatever that gives.
  bool Read(XOBRA_CReaderWriter& stream) override;
  platform::Guid GetOperationGuid() const override;
  // Stores a different state and answers true; the same state answers false.
  bool SetState(std::int32_t state) override;
  // Takes "operation_contact_upload_file_path", "operation_contact_upload_file",
  // "operation_contact_upload_folder" and "message_state" when present; true
  // when the file or folder was remembered and the state changed (an absent
  // state counts as changed).
  bool UpdateFromContainer(const platform::Ref<GUI::CValueContainer>& container) override;

  // Whether the file is a picture taken with the camera (upload_type 0 or 1).
  virtual bool IsCameraUpload() const;
  // Keeps the file reachable: a camera picture is copied into "CameraFiles"
  // (file and file_path then name the copy); any other file is added to the
  // future-access list (the oldest entry goes when the list is full) and its
  // token kept in access_token. False without a file or when that fails.
  virtual bool RememberFile();
  // The same for the folder, through the future-access list only.
  virtual bool RememberFolder();
  // Finds the file again after a read: a camera picture by file_path, any
  // other by access_token from the future-access list, else by file_path.
  virtual bool RestoreFile();
  // Finds the folder again by access_token, else by file_path.
  virtual bool RestoreFolder();

  XOBRA_CString m_filePath;
  platform::Guid m_previewId;
  platform::Guid m_operationGuid;
  std::int64_t m_fileSize = 0;
  std::int32_t m_uploadType = 0;
  platform::Ref<platform::storage::IRandomAccessStream> m_previewStream;  // not stored
  platform::Ref<platform::storage::StorageFile> m_file;                  // not stored
  platform::Ref<platform::storage::StorageFolder> m_folder;              // not stored
  std::int32_t m_messageState = 0;  // the file-transfer engine's transfer state
  XOBRA_CString m_accessToken;
  std::vector<FileEntry> m_files;

 protected:
  // The upload body alone (after the header), and its reader.
  void WriteUploadBody(XOBRA_CReaderWriter& stream, xobra_history::LongTexts& longTexts) const;
  bool ReadUploadBody(XOBRA_CReaderWriter& stream);
  // What a derived record stores after the upload body (nothing here), and
  // its reader.
  virtual void WriteTail(XOBRA_CReaderWriter& stream, xobra_history::LongTexts& longTexts) const;
  virtual bool ReadTail(XOBRA_CReaderWriter& stream);
  // Puts back the whole texts of this record's fixed fields.
  virtual void RestoreLongTexts(const xobra_history::LongTexts& longTexts);
  // Adds the token of `item` to the future-access list, making room first.
  bool AddToFutureAccessList(const platform::Ref<platform::storage::IStorageItem>& item);
};

// A file received through the maker's file service (type 6; header
// version 1).
class XOBRA_CHistoryMessageFileDownload : public XOBRA_CHistoryMessageFileUpload {
 public:
  XOBRA_CHistoryMessageFileDownload();
  ~XOBRA_CHistoryMessageFileDownload() override;

  // The upload keys, then "operation_contact_download_file_name" and
  // "operation_contact_download_file_original_url".
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const override;
  // Always through the future-access list.
  bool RememberFile() override;

  XOBRA_CString m_originalUrl;
  XOBRA_CString m_thumbnailUrl;
  XOBRA_CString m_fileMd5;
  XOBRA_CString m_downloadFileName;
  XOBRA_CString m_contentType;
  XOBRA_CString m_fileId;

 protected:
  // The tail follows the header's version: the version 0 layout for a
  // version 0 record, else the version 1 layout.
  void WriteTail(XOBRA_CReaderWriter& stream, xobra_history::LongTexts& longTexts) const override;
  // Version 0 or 1; any other version fails.
  bool ReadTail(XOBRA_CReaderWriter& stream) override;
  void RestoreLongTexts(const xobra_history::LongTexts& longTexts) override;
};

// A peer file transfer over a network's own file offer (type 8): the upload
// record's fields; never a camera picture.
class XOBRA_CHistoryMessageFileTransfer : public XOBRA_CHistoryMessageFileUpload {
 public:
  XOBRA_CHistoryMessageFileTransfer();
  ~XOBRA_CHistoryMessageFileTransfer() override;

  bool IsCameraUpload() const override;
};
