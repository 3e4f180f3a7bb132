// The three file requests of the chat's file rows:
//
// - CFileTransferRequest: one peer-to-peer transfer
//   ("gui_request_type_file_transfer"); the row of a peer transfer gives it
//   the transfer's file or folder (or InitialWait: open it without one).
// - CDownloadFileRequest: the download of a shared file into File
//   ("gui_request_type_download_file").
// - CGetImageRequest: the preview image of a shared file
//   ("gui_request_type_get_image").
//
// Containers. Request: "gui_request_id" (Guid), "gui_request_type",
// "gui_request_data". Work data of the transfer: "contact_login",
// "operation_image_folder_storage_data" (Folder, null when none),
// "operation_image_file_storage_data" (File, null when none),
// "operation_image_history_id" (Int64), "operation_image_file_preview"
// (false), "operation_image_file_id" (Guid), "gui_request_retry" (true, only
// on a retry), "operation_file_transfer_initial_wait" (true, only with
// InitialWait), "im_login_data" (the contact's account). The download writes
// the same without the folder and the initial-wait keys. Cancel form:
// "gui_request_cancel" true, "contact_login", "im_login_data" and, for a
// transfer with InitialWait, "operation_file_transfer_initial_wait"; never
// a retry key. The image request writes "operation_image_file_id",
// "operation_image_history_id", "operation_image_file_preview" (true),
// "contact_login" and "im_login_data", and has no cancel form.
//
// Answers (transfer and download): one with a non-null
// "gui_request_progress" raises Progress with the boxed percentage (also
// when it carries an error key, also at 100.0); a final one with a non-null
// "operation_contact_error_type" raises Failed(contact), any other
// Succeeded(contact); nothing when the contact is gone. Cancel raises
// Failed(contact) before the cancel form is written. Both never expire and
// are always cancelled in the core too. Image: error -> Failed(null);
// non-null "operation_image_file_data" -> Succeeded(the stream); else
// Failed(null). It expires after 60 s (Failed(null)); the core is not told.
//
// A contact that is gone when the request is written: nothing is written
// (the core ignores a container without a type), Failed(null) is raised
// once and the request leaves the request list at its next sweep without
// another event.
// Threading: UI thread only. The contact is held weakly.
#pragma once

#include <cstdint>

#include "GUI/app/answer_request.h"
#include "GUI/model/contact.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"

namespace GUI {

inline constexpr char16_t kFileRequestTypeTransfer[] = u"gui_request_type_file_transfer";
inline constexpr char16_t kFileRequestTypeDownload[] = u"gui_request_type_download_file";
inline constexpr char16_t kFileRequestTypeImage[] = u"gui_request_type_get_image";
inline constexpr char16_t kFileKeyContactLogin[] = u"contact_login";
inline constexpr char16_t kFileKeyFolder[] = u"operation_image_folder_storage_data";
inline constexpr char16_t kFileKeyFile[] = u"operation_image_file_storage_data";
inline constexpr char16_t kFileKeyHistoryId[] = u"operation_image_history_id";
inline constexpr char16_t kFileKeyPreview[] = u"operation_image_file_preview";
inline constexpr char16_t kFileKeyFileId[] = u"operation_image_file_id";
inline constexpr char16_t kFileKeyInitialWait[] = u"operation_file_transfer_initial_wait";
inline constexpr char16_t kFileKeyFileData[] = u"operation_image_file_data";

// What the three share: the ending of a request whose contact is gone when
// it is written.
class CFileRequestBase : public CAnswerRequest {
 public:
  using CAnswerRequest::CAnswerRequest;

 protected:
  // Failed(null) once, cancelled, and a zero time-out so the list drops it.
  void EndUnwritten();
  bool Ended() const { return ended_; }

 private:
  bool ended_ = false;
};

// What the transfer and the download share: the answers and the cancel.
class CPeerFileRequestBase : public CFileRequestBase {
 public:
  explicit CPeerFileRequestBase(const platform::Guid& id);

  platform::WeakRef<CContact> Contact;
  std::int64_t HistoryId = 0;
  platform::Guid FileId;
  platform::Ref<platform::storage::StorageFile> File;

  void Serialize(const Container& container) override;
  void OnCompleted() override;
  bool Cancel() override;
  bool OnTimeout() override;
  bool NeedsCoreCancel() override { return true; }

 protected:
  virtual const char16_t* Kind() const = 0;
  // The storage keys of the work form.
  virtual void WriteStorage(const platform::Ref<CValueContainer>& data) const = 0;
  virtual bool WritesInitialWait() const { return false; }
};

class CFileTransferRequest final : public CPeerFileRequestBase {
 public:
  explicit CFileTransferRequest(const platform::Guid& id) : CPeerFileRequestBase(id) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CFileTransferRequest"; }

  bool InitialWait = false;
  platform::Ref<platform::storage::StorageFolder> Folder;

 protected:
  const char16_t* Kind() const override { return kFileRequestTypeTransfer; }
  void WriteStorage(const platform::Ref<CValueContainer>& data) const override;
  bool WritesInitialWait() const override { return InitialWait; }
};

class CDownloadFileRequest final : public CPeerFileRequestBase {
 public:
  explicit CDownloadFileRequest(const platform::Guid& id) : CPeerFileRequestBase(id) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CDownloadFileRequest"; }

 protected:
  const char16_t* Kind() const override { return kFileRequestTypeDownload; }
  void WriteStorage(const platform::Ref<CValueContainer>& data) const override;
};

class CGetImageRequest final : public CFileRequestBase {
 public:
  CGetImageRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CGetImageRequest"; }

  const platform::Guid& FileId() const { return file_id_; }
  void FileId(const platform::Guid& id) { file_id_ = id; }
  std::int64_t HistoryId() const { return history_id_; }
  void HistoryId(std::int64_t id) { history_id_ = id; }
  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact) { contact_ = platform::WeakRef<CContact>(contact); }

  void Serialize(const Container& container) override;
  void OnCompleted() override;
  bool Cancel() override;
  bool OnTimeout() override { return Cancel(); }

 private:
  platform::Guid file_id_;
  std::int64_t history_id_ = 0;
  platform::WeakRef<CContact> contact_;
};

}  // namespace GUI
