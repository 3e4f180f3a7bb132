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
// - CFileSharingMessageDataItem: the row of a shared file (a file the user
//   sent, or one a contact shared): its record, its transfer state (0
//   waiting, 1 running, 2 completed, 3 failed, 4 finished), the requests it
//   sends to download, upload, describe and preview the file, and what its
//   templates show in each state.
// - CFileTransferDataItem: the row of a peer-to-peer transfer of one or
//   more files (a list of [name, size] entries), received into a file or a
//   folder; never sent from its row.
//   Names from peers reach storage only through the file rules'
//   SafeTargetName; request handlers hold the row weakly.
// The call row, CCallMessageDataItem, is in call_message_data_item.h.
// UI thread only; platform failures are thrown to the caller.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "GUI/chat/auth_message_text_block_data.h"
#include "GUI/chat/call_message_data_item.h"
#include "GUI/app/gui_request.h"
#include "GUI/app/typed_event.h"
#include "GUI/chat/history_message_data_item.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"
#include "platform/xaml/media/media.h"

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
  using Stream = platform::Ref<platform::storage::IRandomAccessStream>;
  using File = platform::Ref<platform::storage::StorageFile>;
  using Folder = platform::Ref<platform::storage::StorageFolder>;
  using Image = platform::Ref<platform::xaml::media::imaging::BitmapImage>;
  using Event = TypedEvent<platform::Ref<platform::Object>>;

  static constexpr const char16_t* kCancelImage = u"ms-appx:///../../Resources/FileTransfer/velkin/cancel_icon_chat.png";
  static constexpr const char16_t* kDoneImage = u"ms-appx:///../../Resources/FileTransfer/velkin/done_icon_chat.png";
  static constexpr const char16_t* kRetryImage = u"ms-appx:///../../Resources/FileTransfer/velkin/retry_icon_chat.png";
  static constexpr const char16_t* kDownloadImage =
      u"ms-appx:///../../Resources/FileTransfer/velkin/download_icon_chat_white.png";
  static constexpr const char16_t* kOneFileImage = u"ms-appx:///../../Resources/FileTransfer/file_thumb.png";
  static constexpr const char16_t* kFilesImage = u"ms-appx:///../../Resources/FileTransfer/files_thumb.png";
  static constexpr const char16_t* kPictureImage = u"ms-appx:///../../Resources/FileTransfer/picture_thumb.png";
  static constexpr const char16_t* kVideoImage = u"ms-appx:///../../Resources/FileTransfer/video_thumb.png";

  explicit CFileSharingMessageDataItem(const platform::Ref<CHistoryMessageHeader>& header);
  CFileSharingMessageDataItem(const platform::Ref<CHistoryMessageHeader>& header, platform::String text);
  platform::String GetRuntimeClassName() const override { return u"GUI.CFileSharingMessageDataItem"; }

  std::int64_t SourceFileSize() const { return size_; }
  void SourceFileSize(std::int64_t v) {
    size_ = v;
    ForgetShownTexts();
  }
  platform::String SourceFileName() const { return name_; }
  void SourceFileName(platform::String v) {
    name_ = std::move(v);
    ForgetShownTexts();
  }
  platform::String SourceFilePath() const { return path_; }
  void SourceFilePath(platform::String v) { path_ = std::move(v); }
  File SourceFile() const { return file_; }
  void SourceFile(File v) { file_ = std::move(v); }
  Folder SourceFolder() const { return folder_; }
  void SourceFolder(Folder v) { folder_ = std::move(v); }
  platform::String SourceDownloadUrl() const { return url_; }
  double ProgressValue() const { return progress_; }
  void ProgressValue(double value);
  // The preview's bytes: a null stream is ignored; otherwise the picture
  // becomes a new bitmap with its pixels (bytes no decoder reads keep the
  // former one and count as a failed preview, never asked for again) and
  // "PreviewImage", "PreviewImageSource", "LeftStatusImage" are announced.
  const Stream& PreviewImageSource() const { return preview_; }
  void PreviewImageSource(Stream preview);
  // The chat window's names for the preview and the kind (0 video, 1
  // picture, 2 any other file).
  const Stream& PreviewStream() const { return preview_; }
  virtual void SetPreviewStream(Stream preview) { PreviewImageSource(std::move(preview)); }
  std::int32_t PreviewKind() const { return upload_type_; }
  virtual void PreviewKind(std::int32_t kind) { UploadType(kind); }
  std::int32_t UploadType() const { return upload_type_; }
  void UploadType(std::int32_t v) {
    upload_type_ = v;
    ForgetShownTexts();
  }
  std::int32_t FileCount() const { return file_count_; }
  std::int32_t FileInfoState() const { return file_info_state_; }
  const platform::Guid& FileId() const { return file_id_; }
  const platform::Guid& PreviewId() const { return preview_id_; }
  const platform::Guid& RequestId() const { return request_id_; }
  // The uploads this row has handed to the dispatcher.
  int UploadStarts() const { return upload_starts_; }

  // 0 waiting, 1 running, 2 completed, 3 failed or cancelled, 4 finished.
  std::int32_t MessageState() const { return state_; }
  virtual void SetState(std::int32_t state);

  Event CancelRequested, RetryRequested, DownloadRequested;

  // --- what the row shows ---
  // A progress answer announces "ProgressValue" when the value moved, and
  // "ProgressText" and "ProgressTextSize" when their texts differ from the
  // ones the row last announced (any other change of what they are made of
  // has them announced again on the next answer).
  platform::String GetStyleName() override;
  platform::String ProgressText() { return ProgressTextFor(); }
  platform::String ProgressTextSize() { return ProgressTextSizeFor(); }
  Image PreviewImage();
  Image LeftStatusImage();
  Image RightStatusImage() { return RightStatusImageFor(); }
  platform::xaml::Visibility ProgressVisibility() const;
  platform::xaml::Visibility ProgressFieldVisibility() const;
  platform::xaml::Visibility PreviewImageVisibility() const;
  platform::xaml::Visibility LeftStatusFieldVisibility() const;
  platform::xaml::Visibility LeftStatusButtonVisibility() const;
  platform::xaml::Visibility RightStatusFieldVisibility() const { return RightStatusFieldVisibilityFor(); }
  platform::xaml::Visibility VideoPlayFieldVisibility() const;
  platform::xaml::Visibility RequestInfoProgressVisibility() const;
  platform::Ref<platform::xaml::media::SolidColorBrush> RightStatusFieldBackGround() const;
  // Image preview requests sent by this row (at most one in flight; none
  // after one failed).
  int PreviewRequests() const { return preview_requests_; }

  void ReadFromContainer(const platform::Ref<CValueContainer>& record) override;

  // --- what the user does ---
  virtual void Start();
  virtual void CancelOrRetry();
  // The download button of the history control.
  virtual void Download() { Start(); }
  virtual void Open();
  // Sends (or sends again) the file of an outbound row in state 0 or 3.
  virtual void StartUpload();

 protected:
  bool IsInbound() const;
  bool IsImageRow() const { return upload_type_ == 0 || upload_type_ == 1; }
  bool InfoRunning() const { return file_info_state_ == 1; }
  // The row's parts of a record shared by both kinds.
  void ReadCommonKeys(const platform::Ref<CValueContainer>& record);
  virtual void RequestFileInfo();
  virtual void DownloadToDefaultFolder();
  virtual bool StartDownload(const File& file, const Folder& folder);
  bool OnTargetChosen(const File& file, const Folder& folder);
  // The "ask where to save" path: the save picker for one file, the folder
  // picker for several; a cancelled picker changes nothing.
  void AskWhereToSave();
  void OnPickedTarget(const File& file, const Folder& folder);
  virtual platform::String ProgressTextFor();
  platform::String ProgressTextSizeFor() { return ProgressTextSizeFor(IsImageRow()); }
  // The sizes text as an image row (the sizes alone) or a file row shows it.
  platform::String ProgressTextSizeFor(bool image_row);
  // The texts announced last are no longer known to be the ones shown.
  void ForgetShownTexts() {
    shown_text_.reset();
    shown_size_text_.reset();
  }
  virtual Image RightStatusImageFor();
  virtual platform::xaml::Visibility RightStatusFieldVisibilityFor() const;
  // Asks the core for the preview picture (LoadPreview).
  void LoadPreview();
  // Makes the file's thumbnail the row's preview and has the core keep it
  // under PreviewId (only with a thumbnail and a preview id).
  void LoadFileThumbnail(const File& file);
  // The thumbnail kind for this row (0 pictures, 1 videos, 3 documents, as
  // the imaging modes), or -1 when the row takes none.
  virtual std::int32_t ThumbnailKind() const { return IsImageRow() ? -1 : 3; }
  // The request events shared by the transfers: started -> 1, failed -> 3,
  // progress; `on_done` runs on success before the id is cleared.
  void Follow(const platform::Ref<CGUIBaseRequest>& request, std::function<void(CFileSharingMessageDataItem&)> on_done);
  void Send(const platform::Ref<CGUIBaseRequest>& request);
  // An empty target this row made is removed when its download does not end
  // well.
  void ForgetTarget(bool remove);

  double progress_ = 0;
  std::int32_t state_ = 0;
  std::int32_t file_count_ = 0;
  std::int32_t file_info_state_ = 0;
  bool file_info_asked_ = false;
  platform::Guid file_id_;
  platform::Guid preview_id_;
  platform::Guid request_id_;
  File made_file_;
  Folder made_folder_;

 private:
  // The sizes text and what it was made of: the texts of the total size and
  // of the delimiter are made again only when the size or the language
  // changes, the whole text when any part of it does.
  struct SizeTexts {
    bool valid = false;
    platform::String language;
    std::int64_t size = 0;
    platform::String total;
    platform::String delimiter;
    const char16_t* done_unit = nullptr;  // FileSizeUnitKey of the done part
    platform::String done_unit_text;
    bool text_valid = false;
    std::int32_t state = 0;
    std::int64_t done = 0;
    bool image_row = false;
    bool inbound = false;
    platform::String name;
    platform::String text;
  };
  // Announces `name` unless `text` is what `shown` holds; `shown` keeps it.
  void AnnounceText(std::optional<platform::String>& shown, platform::String text, const char16_t* name);

  std::int64_t size_ = 0;
  platform::String name_;
  platform::String path_;
  platform::String url_;
  File file_;
  Folder folder_;
  Stream preview_;
  Image bitmap_;
  std::int32_t upload_type_ = 2;
  int upload_starts_ = 0;
  bool preview_in_flight_ = false;
  bool preview_failed_ = false;
  int preview_requests_ = 0;
  SizeTexts size_texts_;
  // The progress texts as last announced (none while not known).
  std::optional<platform::String> shown_text_;
  std::optional<platform::String> shown_size_text_;
  // The progress went back to 0 without a notice.
  bool progress_unannounced_ = false;
};

class CFileTransferDataItem : public CFileSharingMessageDataItem {
 public:
  explicit CFileTransferDataItem(const platform::Ref<CHistoryMessageHeader>& header);
  platform::String GetRuntimeClassName() const override { return u"GUI.CFileTransferDataItem"; }

  void ReadFromContainer(const platform::Ref<CValueContainer>& record) override;
  // A peer transfer is not sent from its row.
  void StartUpload() override {}
  // Tells the core of a waiting transfer that does not start at once.
  virtual void RegisterPendingTransfer();

 protected:
  bool StartDownload(const File& file, const Folder& folder) override;
  platform::String ProgressTextFor() override;
  Image RightStatusImageFor() override;
  platform::xaml::Visibility RightStatusFieldVisibilityFor() const override;
  std::int32_t ThumbnailKind() const override { return UploadType() == 0 ? 1 : UploadType() == 1 ? 0 : 3; }
};

}  // namespace GUI
