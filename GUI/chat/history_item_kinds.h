// The history row kinds above the text row.
// - CSmsMessageDataItem: an SMS with its phone number ("phone"; absent keeps
//   it).
// - MultichatSystemMessageDataItem: a group-chat notice ("multichat_message_
//   type", "multichat_author", "multichat_contacts"): BuildText makes the
//   sentence of the notice's resource text with "###author###",
//   "###contact###" and "###contacts###" replaced by member names; it is
//   shown as plain text (one text lexeme).
// - CCallTraceDataItem: one line of a call's trace ("Call : " id, "State : "
//   state).
// - CAuthMessageTextBlockData / CAuthMessageDataItem: an authorization
//   request: the proposal text is always "add_contact_default_text"; the
//   data of the request's block (contact, nick, the account's native groups,
//   the flag) is refilled on every contact set, and its nick on the
//   contact's "Nick" and "IsTemporary" notices, each time announcing
//   "AuthInfo".
// - CFileSharingMessageDataItem, CFileTransferDataItem: the file rows as far
//   as the history list needs them (their state, plain properties and
//   styles) and the operations the history control's buttons call (doing
//   nothing yet); their live behaviour comes with the file rows.
// The call row, CCallMessageDataItem, is in call_message_data_item.h.
// UI thread only; platform failures are thrown to the caller.
#pragma once

#include <vector>

#include "GUI/chat/auth_message_text_block_data.h"
#include "GUI/chat/call_message_data_item.h"
#include "GUI/chat/history_message_data_item.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"

namespace GUI {

class CSmsMessageDataItem : public CHistoryMessageRtfDataItem {
 public:
  using CHistoryMessageRtfDataItem::CHistoryMessageRtfDataItem;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSmsMessageDataItem"; }

  virtual platform::String PhoneNumber() const { return phone_; }
  virtual void PhoneNumber(platform::String phone);

  platform::String GetStyleName() override;
  void ReadFromContainer(const platform::Ref<CValueContainer>& record) override;

 private:
  platform::String phone_;
};

class MultichatSystemMessageDataItem : public CHistoryMessageRtfDataItem {
 public:
  using Members = std::vector<platform::String>;
  explicit MultichatSystemMessageDataItem(const platform::Ref<CHistoryMessageHeader>& header)
      : CHistoryMessageRtfDataItem(header) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.MultichatSystemMessageDataItem"; }

  virtual std::int32_t Type() const { return type_; }
  virtual void Type(std::int32_t type) { type_ = type; }
  virtual platform::String Author() const { return author_; }
  virtual void Author(platform::String author) { author_ = std::move(author); }
  // Null until set or read.
  virtual const std::shared_ptr<Members>& Contacts() const { return contacts_; }
  virtual void Contacts(std::shared_ptr<Members> contacts) { contacts_ = std::move(contacts); }
  virtual void BuildText();

  platform::String GetStyleName() override { return u"InboundMessageMultichatSystem"; }
  void ReadFromContainer(const platform::Ref<CValueContainer>& record) override;

 private:
  std::int32_t type_ = 0;
  platform::String author_;
  std::shared_ptr<Members> contacts_;
};

class CCallTraceDataItem : public CHistoryMessageRtfDataItem {
 public:
  CCallTraceDataItem(const platform::Ref<CHistoryMessageHeader>& header, const platform::String& call_id,
                     const platform::String& call_state, platform::String rtf);
  platform::String GetRuntimeClassName() const override { return u"GUI.CCallTraceDataItem"; }

  platform::Ref<CContact> Contact() const { return contact_; }
  void Contact(platform::Ref<CContact> contact) { contact_ = std::move(contact); }
  platform::String CallID() const { return call_id_; }
  void CallID(platform::String v) { call_id_ = std::move(v); }
  platform::String CallState() const { return call_state_; }
  void CallState(platform::String v) { call_state_ = std::move(v); }

  platform::String GetStyleName() override { return u"CallTraceMessage"; }
  platform::String GetKey() override { return {}; }

 private:
  platform::Ref<CContact> contact_;
  platform::String call_id_;
  platform::String call_state_;
};

class CAuthMessageDataItem : public CHistoryMessageRtfDataItem {
 public:
  explicit CAuthMessageDataItem(const platform::Ref<CHistoryMessageHeader>& header);
  platform::String GetRuntimeClassName() const override { return u"GUI.CAuthMessageDataItem"; }

  virtual bool NeedBackAuthorization() const { return auth_info_ && auth_info_->NeedBackAuthorization(); }
  virtual void NeedBackAuthorization(bool need);
  virtual platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  virtual void Contact(const platform::Ref<CContact>& contact);
  virtual platform::Ref<CAuthMessageTextBlockData> AuthInfo() const { return auth_info_; }

  platform::String GetStyleName() override { return u"InboundAuthMessage"; }
  platform::String GetKey() override { return {}; }
  // A stored request brings nothing beyond its header.
  void ReadFromContainer(const platform::Ref<CValueContainer>&) override {}

 private:
  void OnContactPropertyChanged(const platform::Ref<platform::xaml::data::PropertyChangedEventArgs>& e);
  const platform::Ref<CAuthMessageTextBlockData>& EnsureAuthInfo();

  platform::WeakRef<CContact> contact_;
  platform::Ref<CAuthMessageTextBlockData> auth_info_;
};

class CFileSharingMessageDataItem : public CHistoryMessageRtfDataItem {
 public:
  using CHistoryMessageRtfDataItem::CHistoryMessageRtfDataItem;
  platform::String GetRuntimeClassName() const override { return u"GUI.CFileSharingMessageDataItem"; }

  std::int64_t SourceFileSize() const { return size_; }
  void SourceFileSize(std::int64_t v) { size_ = v; }
  platform::String SourceFileName() const { return name_; }
  void SourceFileName(platform::String v) { name_ = std::move(v); }
  platform::String SourceFilePath() const { return path_; }
  void SourceFilePath(platform::String v) { path_ = std::move(v); }
  platform::Ref<platform::storage::StorageFile> SourceFile() const { return file_; }
  void SourceFile(platform::Ref<platform::storage::StorageFile> v) { file_ = std::move(v); }
  platform::Ref<platform::storage::StorageFolder> SourceFolder() const { return folder_; }
  void SourceFolder(platform::Ref<platform::storage::StorageFolder> v) { folder_ = std::move(v); }
  double ProgressValue() const { return progress_; }
  // An outgoing file's preview picture and its kind (0 video, 1 image, 2
  // any other file), set by the chat window before StartUpload.
  const platform::Ref<platform::storage::IRandomAccessStream>& PreviewStream() const { return preview_; }
  virtual void SetPreviewStream(platform::Ref<platform::storage::IRandomAccessStream> preview) {
    preview_ = std::move(preview);
  }
  std::int32_t PreviewKind() const { return preview_kind_; }
  virtual void PreviewKind(std::int32_t kind) { preview_kind_ = kind; }
  // Sends the row's file; the live file row gives it its work (until then
  // it only counts the starts).
  virtual void StartUpload() { ++upload_starts_; }
  int UploadStarts() const { return upload_starts_; }

  platform::String GetStyleName() override;

  // What the history control's file buttons, picture and field ask of the
  // row; the live file row gives them their work (until then they do
  // nothing).
  virtual void CancelOrRetry() {}
  virtual void Download() {}
  virtual void Open() {}

 protected:
  double progress_ = 0;

 private:
  std::int64_t size_ = 0;
  platform::String name_;
  platform::String path_;
  platform::Ref<platform::storage::StorageFile> file_;
  platform::Ref<platform::storage::StorageFolder> folder_;
  platform::Ref<platform::storage::IRandomAccessStream> preview_;
  std::int32_t preview_kind_ = 2;
  int upload_starts_ = 0;
};

class CFileTransferDataItem : public CFileSharingMessageDataItem {
 public:
  using CFileSharingMessageDataItem::CFileSharingMessageDataItem;
  platform::String GetRuntimeClassName() const override { return u"GUI.CFileTransferDataItem"; }
};

}  // namespace GUI
