// The chat's and the mail screens' two data requests:
//
// - CGetFileInfoRequest asks the core (its file-transfer engine and the
//   file service) for the description of a file shared in a chat message.
//   Its id is the file's id. Owner: the contact of the chat (held weakly);
//   HistoryId: the history record of the file message; FileId: the file.
//   Kind "gui_request_type_get_file_info"; data "contact_login",
//   "operation_image_history_id" (Int64), "operation_image_file_id" (Guid),
//   the owner's account "im_login_data". A cancelled request serialises the
//   short form ("gui_request_cancel" true, "contact_login", the account), and
//   the core learns of the cancel (NeedsCoreCancel). Started on sending.
//   Answer: no "operation_contact_error_type" and an
//   "operation_image_file_info" container -> Succeeded with that container;
//   anything else -> Failed with the owner. An answer after the owner is
//   gone raises nothing. Cancel (and a time-out) raise Failed with the
//   owner. An owner that is gone while serialising is written as an empty
//   login without an account; it is never read through.
// - CSignedUrlRequest asks the first account's session for a web address
//   with a signed login. Target: 0 profile, 1 mailbox start, 2 one mail,
//   3 and 4 the mobile forms of 1 and 2 ("operation_url_target_type"; any
//   other target writes none); MailId: "mailbox_mail_id" (always written,
//   null when empty). Kind "gui_request_type_request_signed_url"; the
//   first account's "im_login_data". No Started. Answer: an error ->
//   Failed (null); else "operation_url_signed_target" -> Succeeded with the
//   boxed address; else Failed (null). Cancel and a time-out raise Failed
//   (null); the core is not told.
// Both never expire (Timeout -1). UI thread only.
#pragma once

#include <cstdint>

#include "GUI/app/answer_request.h"
#include "GUI/app/gui_request.h"
#include "GUI/model/contact.h"

namespace GUI {

class CGetFileInfoRequest : public CAnswerRequest {
 public:
  // The request's id is the file's id.
  explicit CGetFileInfoRequest(const platform::Guid& file_id);
  platform::String GetRuntimeClassName() const override { return u"GUI.CGetFileInfoRequest"; }

  platform::Ref<CContact> Owner() const { return owner_.Resolve(); }
  void Owner(const platform::Ref<CContact>& owner) { owner_ = platform::WeakRef<CContact>(owner); }
  std::int64_t HistoryId() const { return history_id_; }
  void HistoryId(std::int64_t id) { history_id_ = id; }
  const platform::Guid& FileId() const { return file_id_; }
  void FileId(const platform::Guid& id) { file_id_ = id; }

  void Serialize(const Container& container) override;
  void OnCompleted() override;
  bool Cancel() override;
  bool NeedsCoreCancel() override { return true; }

 private:
  platform::WeakRef<CContact> owner_;
  std::int64_t history_id_ = 0;
  platform::Guid file_id_;
};

class CSignedUrlRequest : public CAnswerRequest {
 public:
  static constexpr std::int32_t kUserProfile = 0;
  static constexpr std::int32_t kMailboxStart = 1;
  static constexpr std::int32_t kMailboxReadMessage = 2;
  static constexpr std::int32_t kMailboxStartMobile = 3;
  static constexpr std::int32_t kMailboxReadMessageMobile = 4;

  CSignedUrlRequest();
  platform::String GetRuntimeClassName() const override { return u"GUI.CSignedUrlRequest"; }

  std::int32_t Target() const { return target_; }
  void Target(std::int32_t target) { target_ = target; }
  platform::String MailId() const { return mail_id_; }
  void MailId(platform::String id) { mail_id_ = std::move(id); }

  void Serialize(const Container& container) override;
  void OnCompleted() override;
  bool Cancel() override;

 private:
  std::int32_t target_ = kUserProfile;
  platform::String mail_id_;
};

}  // namespace GUI
