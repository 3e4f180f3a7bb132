/*
 * Builds the core requests that remove, rename or change contacts and groups, and reports how they
 * end. CTargetOperationRequest fixes the flow: Serialize raises Started and wraps the data, then
 * OnCompleted, Cancel or OnTimeout raises the outcome. The derived requests supply the target, its
 * account, the data and the failure text. The target is looked up anew at each stage, so one that
 * has gone by the time of the answer ends the request without an event or a message.
 */
#include "GUI/app/contact_group_requests.h"

#include <array>
#include <string>

#include "GUI/app/contact_operation_requests.h"
#include "GUI/app/request_support.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/contact_service_type.h"

namespace GUI {

using platform::Ref;
using platform::String;
using namespace request_support;

namespace {

// Takes views, so the parts must live until the call returns. Temporaries such as Res(key).View()
// inside the braces do, because they last to the end of the caller's full expression.
String Join(std::initializer_list<std::u16string_view> parts) {
  std::u16string text;
  for (auto part : parts) text.append(part);
  return String(std::move(text));
}

String Res(const char16_t* key) { return LoadResourceString(key); }

// The wire string goes into the request, the failure key selects the message. A row's place is its
// PermissionType minus 1, so rows must not be reordered.
struct PermissionEntry {
  const char16_t* wire;
  const char16_t* failure_key;
};
// PermissionType 1 to 6.
constexpr std::array<PermissionEntry, 6> kPermissions = {{
    {u"operation_contact_add_ignore", u"add_to_ignore_contact_failed"},
    {u"operation_contact_remove_ignore", u"remove_ignore_contact_failed"},
    {u"operation_contact_add_invisible", u"change_contact_visibility_failed"},
    {u"operation_contact_remove_invisible", u"change_contact_visibility_failed"},
    {u"operation_contact_add_visible", u"change_contact_visibility_failed"},
    {u"operation_contact_remove_visible", u"change_contact_visibility_failed"},
}};

// Type 1 gives row 0 and type 6 gives row 5; 0 or 7 gives null, which both callers must test for.
const PermissionEntry* PermissionOf(std::int32_t type) {
  if (type < 1 || type > static_cast<std::int32_t>(kPermissions.size())) return nullptr;
  return &kPermissions[static_cast<std::size_t>(type - 1)];
}

// Failure texts of the set-attribute request by Operation 0 to 3.
constexpr std::array<const char16_t*, 4> kAttributeFailures = {
    u"rename_contact_failed", u"add_phone_contact_failed", u"remove_phone_contact_failed",
    u"update_phone_contact_failed"};

// The phone keys of "contact_phonelist", in the order written.
constexpr std::array<const char16_t*, 4> kPhoneKeys = {u"contact_phone_home", u"contact_phone_work",
                                                       u"contact_phone_sms", u"contact_phone_other"};

}  // namespace

// Nick Ann with login 123 gives " Ann (123)". The leading space is part of the result, so a
// message template needs none before its placeholder.
String ContactNameForMessage(const Ref<CContact>& contact) {
  if (!Alive(contact)) return String();
  return Join({u" ", contact->Nick().View(), u" (", contact->Login().View(), u")"});
}

// --- the shared pattern ---

void CTargetOperationRequest::Serialize(const Container& container) {
  // Raised before the container is checked, so it comes even when nothing can be written. What its
  // handlers change on the request or target still goes into the data, which is read afterwards.
  Raise(Started, nullptr);
  if (!container) return;
  auto data = platform::make<CValueContainer>();
  Data = data;
  const Ref<platform::Object> target = LiveTarget();
  // Called with a null target as well, so each WriteData has to cope with one. The request is then
  // still written, only without login data.
  WriteData(target, data);
  if (target) WriteLoginDataOf(AccountOf(target), data);
  WriteRequest(container, Id(), Kind(), data);
}

void CTargetOperationRequest::OnCompleted() {
  if (!Data) return;
  const Ref<platform::Object> target = LiveTarget();
  if (!target) return;
  // When Examines answers false the result is not looked at, and neither Succeeded nor Failed is
  // raised.
  if (!Examines()) return;
  if (HasOperationError(Data)) {
    Raise(Failed, target);
    ShowFailure();
  } else {
    Raise(Succeeded, target);
  }
}

// Failed may carry a null target here, unlike in OnCompleted, so its handlers must accept that. No
// message is shown for a cancelled request.
bool CTargetOperationRequest::Cancel() {
  Raise(Failed, LiveTarget());
  SetCancelled(true);
  return true;
}

bool CTargetOperationRequest::OnTimeout() {
  // Raised before ShowFailure, so handlers can put back an old name before the message quotes it.
  Raise(Failed, LiveTarget());
  ShowFailure();
  SetCancelled(true);
  return true;
}

void CTargetOperationRequest::ShowFailure() {
  // The names as the Failed handlers left them.
  const Ref<platform::Object> target = LiveTarget();
  // Looked up again because a Failed handler may have disposed of the target. This check is why
  // the FailureText methods use their target without testing it. A text of nullopt shows nothing.
  if (!target) return;
  if (auto text = FailureText(target)) ShowFailureMessage(*text, Ref<platform::Object>(this));
}

// --- contact and group targets ---

Ref<platform::Object> CContactOperationRequest::LiveTarget() const {
  Ref<GUI::CContact> contact = Contact();
  return Alive(contact) ? Ref<platform::Object>(contact) : nullptr;
}

Ref<CBaseIM> CContactOperationRequest::AccountOf(const Ref<platform::Object>& target) const {
  auto contact = platform::as<GUI::CContact>(target);
  return contact ? contact->IM() : nullptr;
}

Ref<platform::Object> CGroupOperationRequest::LiveTarget() const {
  Ref<CGroup> group = Group();
  return Alive(group) ? Ref<platform::Object>(group) : nullptr;
}

Ref<CBaseIM> CGroupOperationRequest::AccountOf(const Ref<platform::Object>& target) const {
  // The group's own account; the root account only for a group without one.
  auto group = platform::as<CGroup>(target);
  // An account that is no longer alive is replaced by the root account too. Contact requests have
  // no such fallback.
  Ref<CBaseIM> account = group ? group->IM() : nullptr;
  return Alive(account) ? account : RootAccount();
}

// --- CRemoveContactRequest ---

void CRemoveContactRequest::WriteData(const Ref<platform::Object>& target, const Container& data) {
  auto contact = platform::as<GUI::CContact>(target);
  data->SetValue(u"operation_contact_target", platform::box(contact ? contact->Login() : String()));
}

std::optional<String> CRemoveContactRequest::FailureText(const Ref<platform::Object>& target) const {
  auto contact = platform::as<GUI::CContact>(target);
  return Join({Res(u"remove_contact_failed_begin").View(), u" ", contact->Nick().View(), u" (",
               contact->Login().View(), u") ", Res(u"remove_contact_failed_end").View()});
}

// --- CRemoveGroupRequest ---

void CRemoveGroupRequest::WriteData(const Ref<platform::Object>& target, const Container& data) {
  auto group = platform::as<CGroup>(target);
  data->SetValue(u"operation_group_destgroup", platform::box(group ? group->Login() : String()));
  data->SetValue(u"operation_group_type", platform::box(String(u"operation_group_remove")));
}

std::optional<String> CRemoveGroupRequest::FailureText(const Ref<platform::Object>& target) const {
  auto group = platform::as<CGroup>(target);
  // The closing words share their key with the contact message above, so changing that text
  // changes both.
  return Join({Res(u"remove_group_failed_begin").View(), u" ", group->Login().View(), u" ",
               Res(u"remove_contact_failed_end").View()});
}

// --- CRenameGroupRequest ---

void CRenameGroupRequest::SetGroup(const Ref<CGroup>& group) {
  Group(group);
  // The login is copied now as the source name, so the request still names the right group if the
  // group changes or goes away before Serialize. A group that is not alive leaves the earlier
  // login in place.
  if (Alive(group)) group_login_ = group->Login();
}

void CRenameGroupRequest::WriteData(const Ref<platform::Object>&, const Container& data) {
  data->SetValue(u"operation_group_srcgroup", platform::box(group_login_));
  data->SetValue(u"operation_group_destgroup", platform::box(new_name_));
  data->SetValue(u"operation_group_type", platform::box(String(u"operation_group_rename")));
}

std::optional<String> CRenameGroupRequest::FailureText(const Ref<platform::Object>& target) const {
  auto group = platform::as<CGroup>(target);
  return Join({Res(u"rename_group_failed").View(), u" ", group->Nick().View(), u"."});
}

// --- CSetContactAttributeRequest ---

void CSetContactAttributeRequest::SetPhone(const String& kind, const String& number) {
  // An unknown kind is ignored, and a repeated kind overwrites the number set before.
  if (kind == kPhoneKeys[0]) {
    phone_home_ = number;
  } else if (kind == kPhoneKeys[1]) {
    phone_work_ = number;
  } else if (kind == kPhoneKeys[2]) {
    phone_sms_ = number;
  } else if (kind == kPhoneKeys[3]) {
    phone_other_ = number;
  }
}

void CSetContactAttributeRequest::SetPhones(const Ref<platform::Vector<Ref<CPhoneListDataItem>>>& phones) {
  if (!phones) return;
  // Nothing is cleared first: kinds missing from the list keep their numbers, and of two items of
  // one kind the last wins.
  for (std::uint32_t i = 0; i < phones->Size(); ++i) {
    const Ref<CPhoneListDataItem> item = phones->GetAt(i);
    if (item) SetPhone(item->Type(), item->PhoneNumber());
  }
}

void CSetContactAttributeRequest::SetPhones(const Ref<CPhoneListCollection>& phones) {
  if (phones) SetPhones(phones->Items());
}

void CSetContactAttributeRequest::WriteData(const Ref<platform::Object>& target, const Container& data) {
  auto contact = platform::as<GUI::CContact>(target);
  data->SetValue(u"operation_contact_target", platform::box(contact ? contact->Login() : String()));
  data->SetValue(u"operation_contact_friendlyname", platform::box(friendly_name_));
  auto list = platform::make<CObjectsCustomList>();
  // Must follow the order of kPhoneKeys, since the index pairs them: 2 joins contact_phone_sms
  // with phone_sms_. All four pairs are written, also for numbers that are empty.
  const std::array<const String*, 4> values = {&phone_home_, &phone_work_, &phone_sms_, &phone_other_};
  for (std::size_t i = 0; i < kPhoneKeys.size(); ++i) {
    auto pair = platform::make<CValueContainerPair>();
    pair->Key(String(kPhoneKeys[i]));
    pair->Value(platform::box(*values[i]));
    list->Add(pair);
  }
  data->SetValue(u"contact_phonelist", list);
}

std::optional<String> CSetContactAttributeRequest::FailureText(const Ref<platform::Object>& target) const {
  // Guards the table index: 0 to 3 have a text, while -1 or 4 shows no message.
  if (operation_ < 0 || operation_ >= static_cast<std::int32_t>(kAttributeFailures.size())) return std::nullopt;
  auto contact = platform::as<GUI::CContact>(target);
  // A contact of the phone service gets the plain text, without the name and login that the
  // general form below adds.
  if (operation_ == kPhoneChanged && contact->Service() == ContactServiceType::cstPhone) {
    return Res(u"update_phone_contact_failed");
  }
  return Join({Res(kAttributeFailures[static_cast<std::size_t>(operation_)]).View(), u" ", contact->Nick().View(),
               u" (", contact->Login().View(), u")."});
}

// --- CSetContactPermitionRequest ---

void CSetContactPermitionRequest::WriteData(const Ref<platform::Object>& target, const Container& data) {
  auto contact = platform::as<GUI::CContact>(target);
  data->SetValue(u"operation_contact_target", platform::box(contact ? contact->Login() : String()));
  // A type outside the table leaves operation_contact_permition_type out, but the request is still
  // sent with its target.
  if (const PermissionEntry* entry = PermissionOf(permission_type_)) {
    data->SetValue(u"operation_contact_permition_type", platform::box(String(entry->wire)));
  }
}

std::optional<String> CSetContactPermitionRequest::FailureText(const Ref<platform::Object>& target) const {
  const PermissionEntry* entry = PermissionOf(permission_type_);
  if (entry == nullptr) return std::nullopt;
  const std::u16string name = ContactNameForMessage(platform::as<GUI::CContact>(target)).Str();
  constexpr std::u16string_view kPlaceholder = u"{contact_name}";
  std::u16string text = Res(entry->failure_key).Str();
  // Every occurrence, left to right; the inserted name is not searched again.
  for (std::size_t at = text.find(kPlaceholder); at != std::u16string::npos; at = text.find(kPlaceholder, at)) {
    text.replace(at, kPlaceholder.size(), name);
    // With "Block{contact_name}" and the name " Ann (123)", the match at 5 replaces 14 characters
    // by 10 and the search goes on at 15. Without this step a nick containing the placeholder
    // would be expanded without end.
    at += name.size();
  }
  text += u".";
  return String(std::move(text));
}

}  // namespace GUI
