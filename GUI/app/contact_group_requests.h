// The requests that carry the user's changes of the contact list to the
// core: remove a contact, remove or rename a group, give a contact a new
// friendly name or new phone numbers, put a contact on or take it off the
// ignore, invisible or visible list.
//
// Each works on one target (a CContact or a CGroup), held weakly, and
// changes no model object itself: it tells its creator the outcome through
// Started (null, raised first by Serialize, even without a container),
// then exactly one of Succeeded (target; final answer without a non-null
// "operation_contact_error_type"), Failed (target) followed by a failure
// dialog (error answer, or no final answer within 60 s), or Failed alone
// (Cancel). The dialog's text is built after the Failed handlers ran, from
// resource texts and the target's names as they are then (a contact's nick
// falls back to its login). An answer after the target is gone (or closed)
// raises and shows nothing; so does a time-out, apart from Failed (null).
//
// Kinds and data:
// - CRemoveContactRequest "gui_request_type_remove_contact":
//   "operation_contact_target", the contact's account "im_login_data".
// - CRemoveGroupRequest / CRenameGroupRequest
//   "gui_request_type_group_operation": "operation_group_destgroup" (the
//   group's login / the new name), "operation_group_srcgroup" (rename: the
//   group's login when SetGroup was called), "operation_group_type"
//   ("operation_group_remove" / "operation_group_rename") and the
//   "im_login_data" of the group's own account, or of the root account
//   when the group has none, so a group of the second account is changed on
//   its own session.
// - CSetContactAttributeRequest "gui_request_type_set_attribute":
//   "operation_contact_target", "operation_contact_friendlyname",
//   "contact_phonelist" (four pairs, home, work, sms, other, each value the
//   phone or null), the account. Operation: 0 rename, 1 phone added,
//   2 removed, 3 changed (another value shows no dialog).
// - CSetContactPermitionRequest
//   "gui_request_type_change_contact_permitions": "operation_contact_target",
//   "operation_contact_permition_type" (PermissionType 1 to 6; another
//   value writes none), the account. With PermissionType 0 an answer raises
//   nothing; another value outside 1 to 6 shows no dialog.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "GUI/app/gui_request.h"
#include "GUI/input/phone_list_collection.h"
#include "GUI/input/phone_list_data_item.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/group.h"
#include "platform/core/collections.h"

namespace GUI {

// What the five requests share; each names its target, kind, data, account
// and failure text.
class CTargetOperationRequest : public CGUIBaseRequest {
 public:
  void Serialize(const Container& container) override;
  void OnResult(const Container& answer) override { Data = answer; }
  void OnCompleted() override;
  bool Cancel() override;
  bool OnTimeout() override;
  bool NeedsCoreCancel() override { return false; }

 protected:
  CTargetOperationRequest() = default;
  // The target, or null when it is gone or closed.
  virtual platform::Ref<platform::Object> LiveTarget() const = 0;
  virtual const char16_t* Kind() const = 0;
  // Writes the request's own keys; `target` is LiveTarget() (may be null).
  virtual void WriteData(const platform::Ref<platform::Object>& target, const Container& data) = 0;
  // The account whose "im_login_data" goes with the request.
  virtual platform::Ref<CBaseIM> AccountOf(const platform::Ref<platform::Object>& target) const = 0;
  // The failure dialog's text for a live target; nothing: no dialog.
  virtual std::optional<platform::String> FailureText(const platform::Ref<platform::Object>& target) const = 0;
  // Whether an answer is examined at all.
  virtual bool Examines() const { return true; }

 private:
  void ShowFailure();
};

// The contact's nick and login as failure texts show them: " (login)".
platform::String ContactNameForMessage(const platform::Ref<CContact>& contact);

class CContactOperationRequest : public CTargetOperationRequest {
 public:
  platform::Ref<GUI::CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<GUI::CContact>& contact) { contact_ = platform::WeakRef<GUI::CContact>(contact); }

 protected:
  platform::Ref<platform::Object> LiveTarget() const override;
  platform::Ref<CBaseIM> AccountOf(const platform::Ref<platform::Object>& target) const override;

 private:
  platform::WeakRef<GUI::CContact> contact_;
};

class CGroupOperationRequest : public CTargetOperationRequest {
 public:
  platform::Ref<CGroup> Group() const { return group_.Resolve(); }
  void Group(const platform::Ref<CGroup>& group) { group_ = platform::WeakRef<CGroup>(group); }

 protected:
  const char16_t* Kind() const override { return u"gui_request_type_group_operation"; }
  platform::Ref<platform::Object> LiveTarget() const override;
  platform::Ref<CBaseIM> AccountOf(const platform::Ref<platform::Object>& target) const override;

 private:
  platform::WeakRef<CGroup> group_;
};

class CRemoveContactRequest : public CContactOperationRequest {
 public:
  CRemoveContactRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CRemoveContactRequest"; }

 protected:
  const char16_t* Kind() const override { return u"gui_request_type_remove_contact"; }
  void WriteData(const platform::Ref<platform::Object>& target, const Container& data) override;
  std::optional<platform::String> FailureText(const platform::Ref<platform::Object>& target) const override;
};

class CRemoveGroupRequest : public CGroupOperationRequest {
 public:
  CRemoveGroupRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CRemoveGroupRequest"; }

 protected:
  void WriteData(const platform::Ref<platform::Object>& target, const Container& data) override;
  std::optional<platform::String> FailureText(const platform::Ref<platform::Object>& target) const override;
};

class CRenameGroupRequest : public CGroupOperationRequest {
 public:
  CRenameGroupRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CRenameGroupRequest"; }

  // Keeps the group weakly and its present login as GroupLogin; null drops
  // the group and keeps GroupLogin.
  void SetGroup(const platform::Ref<CGroup>& group);
  platform::String GroupLogin() const { return group_login_; }
  platform::String NewName() const { return new_name_; }
  void NewName(platform::String name) { new_name_ = std::move(name); }

 protected:
  void WriteData(const platform::Ref<platform::Object>& target, const Container& data) override;
  std::optional<platform::String> FailureText(const platform::Ref<platform::Object>& target) const override;

 private:
  platform::String group_login_;
  platform::String new_name_;
};

class CSetContactAttributeRequest : public CContactOperationRequest {
 public:
  static constexpr std::int32_t kRename = 0;
  static constexpr std::int32_t kPhoneAdded = 1;
  static constexpr std::int32_t kPhoneRemoved = 2;
  static constexpr std::int32_t kPhoneChanged = 3;

  CSetContactAttributeRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSetContactAttributeRequest"; }

  std::int32_t Operation() const { return operation_; }
  void Operation(std::int32_t v) { operation_ = v; }
  platform::String FriendlyName() const { return friendly_name_; }
  void FriendlyName(platform::String v) { friendly_name_ = std::move(v); }
  platform::String PhoneHome() const { return phone_home_; }
  void PhoneHome(platform::String v) { phone_home_ = std::move(v); }
  platform::String PhoneWork() const { return phone_work_; }
  void PhoneWork(platform::String v) { phone_work_ = std::move(v); }
  platform::String PhoneSms() const { return phone_sms_; }
  void PhoneSms(platform::String v) { phone_sms_ = std::move(v); }
  platform::String PhoneOther() const { return phone_other_; }
  void PhoneOther(platform::String v) { phone_other_ = std::move(v); }

  // Takes each item's number into the phone its type key names (exact
  // keys; other types are skipped; a later item of a type wins). Phones no
  // item names keep their value. Null items are skipped.
  void SetPhones(const platform::Ref<platform::Vector<platform::Ref<CPhoneListDataItem>>>& phones);
  // The same over a contact's phone list (its kind words and numbers).
  void SetPhones(const platform::Ref<CPhoneListCollection>& phones);
  // The phone of the slot `kind` names (exact key; another key is skipped).
  void SetPhone(const platform::String& kind, const platform::String& number);

 protected:
  const char16_t* Kind() const override { return u"gui_request_type_set_attribute"; }
  void WriteData(const platform::Ref<platform::Object>& target, const Container& data) override;
  std::optional<platform::String> FailureText(const platform::Ref<platform::Object>& target) const override;

 private:
  std::int32_t operation_ = 0;
  platform::String friendly_name_;
  platform::String phone_home_, phone_work_, phone_sms_, phone_other_;
};

class CSetContactPermitionRequest : public CContactOperationRequest {
 public:
  CSetContactPermitionRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSetContactPermitionRequest"; }

  std::int32_t PermissionType() const { return permission_type_; }
  void PermissionType(std::int32_t v) { permission_type_ = v; }

 protected:
  const char16_t* Kind() const override { return u"gui_request_type_change_contact_permitions"; }
  void WriteData(const platform::Ref<platform::Object>& target, const Container& data) override;
  std::optional<platform::String> FailureText(const platform::Ref<platform::Object>& target) const override;
  bool Examines() const override { return permission_type_ != 0; }

 private:
  std::int32_t permission_type_ = 0;
};

}  // namespace GUI
