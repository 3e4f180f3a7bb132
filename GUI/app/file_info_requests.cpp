/*
 * Asks the core for the details of a file or for a signed URL, and reports the outcome as an
 * event. Serialize keeps the outgoing container in Data, which is also where OnCompleted looks for
 * the answer. The file request has two written forms, chosen by the cancelled flag that Cancel
 * sets. In both classes an answer without an error still fails when the expected value is absent.
 */
#include "GUI/app/file_info_requests.h"

#include <array>

#include "GUI/app/contact_operation_requests.h"
#include "GUI/app/request_support.h"
#include "GUI/model/base_im.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

// Indexed by target_, so the order matters: 2 selects "operation_url_target_user_mailbox_readmsg".
// Moving an entry changes what a given number asks for.
constexpr std::array<const char16_t*, 5> kUrlTargets = {
    u"operation_url_target_user_profile",
    u"operation_url_target_user_mailbox_start",
    u"operation_url_target_user_mailbox_readmsg",
    u"operation_url_target_user_mailbox_start_mobile",
    u"operation_url_target_user_mailbox_readmsg_mobile",
};

}  // namespace

// --- CGetFileInfoRequest ---

CGetFileInfoRequest::CGetFileInfoRequest(const platform::Guid& file_id) : CAnswerRequest(file_id), file_id_(file_id) {
  Timeout(-1);
}

void CGetFileInfoRequest::Serialize(const Container& container) {
  if (!container) return;
  Ref<CContact> owner = Owner();
  // Without a live owner the request is still written, with an empty login and no account data.
  if (!request_support::Alive(owner)) owner = nullptr;
  auto data = platform::make<CValueContainer>();
  const String login = owner ? owner->Login() : String();
  // The cancel form leaves out the history and file ids and raises no Started.
  if (IsCancelled()) {
    data->SetValue(kGuiRequestCancel, platform::box(true));
    data->SetValue(u"contact_login", platform::box(login));
  } else {
    Raise(Started, nullptr);
    data->SetValue(u"contact_login", platform::box(login));
    data->SetValue(u"operation_image_history_id", platform::box<std::int64_t>(history_id_));
    data->SetValue(u"operation_image_file_id", platform::box(file_id_));
  }
  if (owner) request_support::WriteLoginDataOf(owner->IM(), data);
  Data = data;
  request_support::WriteRequest(container, Id(), u"gui_request_type_get_file_info", data);
}

void CGetFileInfoRequest::OnCompleted() {
  if (!Data) return;
  Ref<CContact> owner = Owner();
  if (!request_support::Alive(owner)) return;
  auto info = platform::as<CValueContainer>(Data->GetValue(u"operation_image_file_info"));
  // Success passes the info container but failure passes the contact, so handlers get different
  // argument types.
  if (!HasOperationError(Data) && info) {
    Raise(Succeeded, info);
  } else {
    Raise(Failed, owner);
  }
}

bool CGetFileInfoRequest::Cancel() {
  Ref<CContact> owner = Owner();
  // OnCompleted stays silent without a live owner; Cancel still raises Failed, with null.
  Raise(Failed, request_support::Alive(owner) ? owner : nullptr);
  SetCancelled(true);
  return true;
}

// --- CSignedUrlRequest ---

CSignedUrlRequest::CSignedUrlRequest() { Timeout(-1); }

void CSignedUrlRequest::Serialize(const Container& container) {
  if (!container) return;
  auto data = platform::make<CValueContainer>();
  // Guards the array index: for -1 or 5 the type key is left out and the rest is still written.
  if (target_ >= 0 && target_ < static_cast<std::int32_t>(kUrlTargets.size())) {
    data->SetValue(u"operation_url_target_type", platform::box(String(kUrlTargets[target_])));
  }
  data->SetValue(u"mailbox_mail_id", platform::box(mail_id_));
  request_support::WriteLoginDataOf(request_support::RootAccount(), data);
  Data = data;
  request_support::WriteRequest(container, Id(), u"gui_request_type_request_signed_url", data);
}

void CSignedUrlRequest::OnCompleted() {
  if (!Data) return;
  if (HasOperationError(Data)) {
    Raise(Failed, nullptr);
    return;
  }
  auto url = request_support::ReadString(Data, u"operation_url_signed_target");
  if (url) {
    Raise(Succeeded, platform::box(*url));
  } else {
    Raise(Failed, nullptr);
  }
}

bool CSignedUrlRequest::Cancel() {
  Raise(Failed, nullptr);
  SetCancelled(true);
  return true;
}

}  // namespace GUI
