// The requests that carry messages and files to the core:
//
// - CSendMessageRequest: one text message or SMS (Message, a
//   CMessageInputEventArgs) to Contact. Kind "gui_request_type_send_message";
//   data "contact_login", for an SMS "contact_sms_number", "im_message_type"
//   ("im_message_sms_text" / "im_message_text"), "rtf", "simple_text",
//   "time" (Int64 ticks) and the contact's account "im_login_data". Without
//   a container, a live contact or a Message it writes nothing and raises
//   no Started (it then waits in the list until it expires). Subscribers of
//   Failed get two kinds of argument: after an error answer a
//   CSendMessageEventArgs (the contact, and for an SMS refused as rate
//   limited or generically the text "sms_send_failed_rate_limit"; else no
//   text), after a cancel or a time-out the contact itself (null when gone).
//   A non-null "operation_contact_error_type" is an error; Succeeded
//   carries the contact. No dialog.
// - CSaveImageRequest: keep a received image's preview. Kind
//   "gui_request_type_save_image"; data "operation_image_file_id",
//   "operation_image_file_preview" (a clone of Preview: the core reads its
//   own stream on its thread while the GUI may still read Preview),
//   "contact_login", the account. Raises nothing; its answer is not read.
// - CSpamReportRequest: report a contact's message. Started first (also
//   without a container); kind "gui_request_type_spam_report"; data
//   "contact_login", "spam_report_message_text", "spam_report_message_time"
//   (Int64), the account. An error answer raises Failed (null), another
//   Succeeded (null); cancel and time-out Failed (null).
// - CUploadFileRequest: send a file through the file service; never
//   expires (Timeout -1); the core learns of a cancel. Kind
//   "gui_request_type_upload_file". Full form (Started first):
//   "contact_login", "operation_contact_upload_file_path", a clone of
//   PreviewStream as "operation_contact_upload_file_preview" (only with a
//   preview), "operation_contact_upload_file", "im_message_type"
//   "im_message_upload_file", "time", "operation_contact_upload_file_id",
//   a new GUID on each serialisation as
//   "operation_contact_upload_file_preview_id",
//   "operation_contact_upload_file_size" (Int64),
//   "operation_contact_upload_type" (Int32), "gui_request_retry" with
//   Retry. Cancel form (after Cancel, no Started): "gui_request_cancel" and
//   "contact_login". Both with the account. Answers: a progress answer
//   raises Progress (the boxed double) only; then an error Failed
//   (contact), else Succeeded (contact). Cancel raises Failed (contact).
// Answers that come after the contact is gone raise nothing (the spam
// report excepted, which never names its contact). UI thread only.
#pragma once

#include <cstdint>

#include "GUI/app/answer_request.h"
#include "GUI/app/gui_request.h"
#include "GUI/model/contact.h"
#include "GUI/model/event_args.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"

namespace GUI {

class CSendMessageRequest : public CAnswerRequest, public CContactTarget {
 public:
  CSendMessageRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSendMessageRequest"; }

  platform::Ref<CMessageInputEventArgs> Message() const { return message_; }
  void Message(platform::Ref<CMessageInputEventArgs> message) { message_ = std::move(message); }

  void Serialize(const Container& container) override;
  void OnCompleted() override;
  bool Cancel() override;

 private:
  platform::Ref<CMessageInputEventArgs> message_;
};

class CSaveImageRequest : public CGUIBaseRequest, public CContactTarget {
 public:
  using Stream = platform::Ref<platform::storage::IRandomAccessStream>;

  CSaveImageRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSaveImageRequest"; }

  const platform::Guid& FileId() const { return file_id_; }
  void FileId(const platform::Guid& id) { file_id_ = id; }
  const Stream& Preview() const { return preview_; }
  void Preview(Stream preview) { preview_ = std::move(preview); }

  void Serialize(const Container& container) override;
  void OnResult(const Container& answer) override { Data = answer; }
  void OnCompleted() override {}

 private:
  platform::Guid file_id_;
  Stream preview_;
};

class CSpamReportRequest : public CAnswerRequest, public CContactTarget {
 public:
  CSpamReportRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSpamReportRequest"; }

  platform::String Text() const { return text_; }
  void Text(platform::String text) { text_ = std::move(text); }
  // 100-ns ticks since 1601.
  std::int64_t MessageTime = 0;

  void Serialize(const Container& container) override;
  void OnCompleted() override;
  bool Cancel() override;

 private:
  platform::String text_;
};

class CUploadFileRequest : public CAnswerRequest {
 public:
  CUploadFileRequest();
  platform::String GetRuntimeClassName() const override { return u"GUI.CUploadFileRequest"; }

  // Set by the creator directly.
  platform::WeakRef<CContact> Contact;
  platform::Ref<platform::storage::IRandomAccessStream> PreviewStream;
  platform::Ref<platform::storage::StorageFile> File;
  platform::String FilePath;
  std::int64_t SendTime = 0;  // 100-ns ticks since 1601
  std::int32_t UploadType = 0;
  std::int64_t FileSize = 0;
  platform::Guid FileId;

  void Serialize(const Container& container) override;
  void OnCompleted() override;
  bool Cancel() override;
  bool NeedsCoreCancel() override { return true; }
};

}  // namespace GUI
