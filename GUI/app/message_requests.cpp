/*
 * Turns GUI requests about messages, images, spam reports and uploads into key-value containers
 * for the core, and turns the answers into events. Serialize fills a new container, keeps it in
 * Data and hands it to WriteRequest with the request's id and a type string. OnCompleted later
 * reads the answer from Data and raises Succeeded, Failed or, for uploads, Progress. Contacts are
 * held weakly and resolved again in each method, because one may go away while its request is
 * under way. Saving an image is the exception: it raises no events.
 */
#include "GUI/app/message_requests.h"

#include "GUI/app/contact_operation_requests.h"
#include "GUI/app/request_support.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/base_im.h"
#include "platform/core/exception.h"

namespace GUI {

using platform::Ref;
using platform::String;
using namespace request_support;

namespace {

// Folds two cases into one null: the reference no longer resolves, or the contact it gives fails
// Alive. Callers then need a single null test.
Ref<CContact> LiveContact(const platform::WeakRef<CContact>& weak) {
  Ref<CContact> contact = weak.Resolve();
  return Alive(contact) ? contact : nullptr;
}

String LoginOf(const Ref<CContact>& contact) { return contact ? contact->Login() : String(); }

void WriteAccountOf(const Ref<CContact>& contact, const Ref<CValueContainer>& data) {
  if (contact) WriteLoginDataOf(contact->IM(), data);
}

// A clone of the stream for the core, which reads it on its own thread; null
// without a stream or when the stream cannot be cloned.
Ref<platform::storage::IRandomAccessStream> CloneOf(const Ref<platform::storage::IRandomAccessStream>& stream) {
  if (!stream) return nullptr;
  try {
    return stream->CloneStream();
  } catch (const platform::Exception&) {
    // A failed clone costs only the preview: the callers leave that key out and still write the
    // request.
    return nullptr;
  }
}

}  // namespace

// --- CSendMessageRequest ---

void CSendMessageRequest::Serialize(const Container& container) {
  Ref<CContact> contact = LiveContact(contact_);
  // Tested before Started is raised and Data replaced, so a request that cannot be written leaves
  // both untouched.
  if (!container || !contact || !message_) return;
  Raise(Started, nullptr);
  auto data = platform::make<CValueContainer>();
  Data = data;
  data->SetValue(u"contact_login", platform::box(contact->Login()));
  if (message_->IsSms()) {
    data->SetValue(u"contact_sms_number", platform::box(message_->PhoneNumber()));
    data->SetValue(u"im_message_type", platform::box(String(u"im_message_sms_text")));
  } else {
    data->SetValue(u"im_message_type", platform::box(String(u"im_message_text")));
  }
  data->SetValue(u"rtf", platform::box(message_->TextRtf()));
  data->SetValue(u"simple_text", platform::box(message_->TextSimple()));
  // The box type is spelled out, so the core gets an Int64 whatever integer type the field is
  // declared with.
  data->SetValue(u"time", platform::box<std::int64_t>(message_->Time().UniversalTime));
  WriteAccountOf(contact, data);
  WriteRequest(container, Id(), u"gui_request_type_send_message", data);
}

void CSendMessageRequest::OnCompleted() {
  if (!Data) return;
  Ref<CContact> contact = LiveContact(contact_);
  // No event is raised without a live contact, even when the answer reports an error.
  if (!contact) return;
  if (!HasOperationError(Data)) {
    Raise(Succeeded, contact);
    return;
  }
  auto args = platform::make<CSendMessageEventArgs>();
  args->Contact(contact);
  const auto error = ReadString(Data, kOperationContactErrorType);
  // Only an SMS gets a text, and only for these two errors. An SMS answered with
  // "operation_contact_error_generic" carries the rate limit text, while an ordinary message with
  // the same error leaves ErrorText unset.
  if (message_ && message_->IsSms() && error &&
      (*error == u"operation_contact_sms_error_ratelimit" || *error == u"operation_contact_error_generic")) {
    args->ErrorText(LoadResourceString(u"sms_send_failed_rate_limit"));
  }
  Raise(Failed, args);
}

bool CSendMessageRequest::Cancel() {
  // Raised before this call sets the cancelled flag. The argument is null when the contact is
  // gone, so handlers must allow for that.
  Raise(Failed, LiveContact(contact_));
  SetCancelled(true);
  return true;
}

// --- CSaveImageRequest ---

void CSaveImageRequest::Serialize(const Container& container) {
  if (!container) return;
  Ref<CContact> contact = LiveContact(contact_);
  auto data = platform::make<CValueContainer>();
  Data = data;
  data->SetValue(u"operation_image_file_id", platform::box(file_id_));
  // The core gets a stream of its own: the GUI may still read the preview.
  if (auto preview = CloneOf(preview_)) data->SetValue(u"operation_image_file_preview", preview);
  // A missing contact does not stop the request: it goes out with an empty login and without
  // account data.
  data->SetValue(u"contact_login", platform::box(LoginOf(contact)));
  WriteAccountOf(contact, data);
  WriteRequest(container, Id(), u"gui_request_type_save_image", data);
}

// --- CSpamReportRequest ---

void CSpamReportRequest::Serialize(const Container& container) {
  Raise(Started, nullptr);
  if (!container) return;
  Ref<CContact> contact = LiveContact(contact_);
  auto data = platform::make<CValueContainer>();
  Data = data;
  // As with saving an image, the report is still written when the contact is gone, with an empty
  // login and no account.
  data->SetValue(u"contact_login", platform::box(LoginOf(contact)));
  data->SetValue(u"spam_report_message_text", platform::box(text_));
  data->SetValue(u"spam_report_message_time", platform::box<std::int64_t>(MessageTime));
  WriteAccountOf(contact, data);
  WriteRequest(container, Id(), u"gui_request_type_spam_report", data);
}

void CSpamReportRequest::OnCompleted() {
  if (!Data) return;
  // The contact is not looked up here, so a report on a contact that has since gone still gets its
  // result.
  Raise(HasOperationError(Data) ? Failed : Succeeded, nullptr);
}

bool CSpamReportRequest::Cancel() {
  Raise(Failed, nullptr);
  SetCancelled(true);
  return true;
}

// --- CUploadFileRequest ---

CUploadFileRequest::CUploadFileRequest() { Timeout(-1); }

void CUploadFileRequest::Serialize(const Container& container) {
  if (!container) return;
  Ref<CContact> contact = LiveContact(Contact);
  auto data = platform::make<CValueContainer>();
  Data = data;
  // The same method writes both the upload and its cancellation. Cancel sets the flag, and the
  // next serialisation then sends only the cancel mark, the login and the account, under the same
  // request id and type.
  if (IsCancelled()) {
    data->SetValue(kGuiRequestCancel, platform::box(true));
    data->SetValue(u"contact_login", platform::box(LoginOf(contact)));
  } else {
    Raise(Started, nullptr);
    data->SetValue(u"contact_login", platform::box(LoginOf(contact)));
    data->SetValue(u"operation_contact_upload_file_path", platform::box(FilePath));
    if (auto preview = CloneOf(PreviewStream)) data->SetValue(u"operation_contact_upload_file_preview", preview);
    data->SetValue(u"operation_contact_upload_file", File);
    data->SetValue(u"im_message_type", platform::box(String(u"im_message_upload_file")));
    data->SetValue(u"time", platform::box<std::int64_t>(SendTime));
    data->SetValue(u"operation_contact_upload_file_id", platform::box(FileId));
    // FileId stays the same when the request is written again, but the preview gets a different id
    // each time.
    data->SetValue(u"operation_contact_upload_file_preview_id", platform::box(platform::Guid::NewGuid()));
    data->SetValue(u"operation_contact_upload_file_size", platform::box<std::int64_t>(FileSize));
    data->SetValue(u"operation_contact_upload_type", platform::box<std::int32_t>(UploadType));
    if (Retry()) data->SetValue(kGuiRequestRetry, platform::box(true));
  }
  WriteAccountOf(contact, data);
  WriteRequest(container, Id(), u"gui_request_type_upload_file", data);
}

void CUploadFileRequest::OnCompleted() {
  if (!Data) return;
  Ref<CContact> contact = LiveContact(Contact);
  if (!contact) return;
  // Progress has to be tested before the result. A progress answer holds no error, so without the
  // early return it would be reported as Succeeded while the upload is still running.
  if (HasProgress(Data)) {
    // Only a number is a progress; anything else is passed by.
    if (auto progress = platform::try_unbox<double>(Data->GetValue(kGuiRequestProgress))) {
      Raise(Progress, platform::box(*progress));
    }
    return;
  }
  Raise(HasOperationError(Data) ? Failed : Succeeded, contact);
}

bool CUploadFileRequest::Cancel() {
  Raise(Failed, LiveContact(Contact));
  SetCancelled(true);
  return true;
}

}  // namespace GUI
