// The group-chat requests of one account: ask for a group chat's members
// (MultichatContactsRequest), create a group chat
// (MultichatCreateRequest), add members (MultichatAddContactRequest) and
// remove members (MultichatRemoveContactsRequest).
//
// Contract: Serialize raises Started (null argument), fills a new data
// container with the class's keys and the account's "im_login_data", and
// writes "gui_request_id", "gui_request_type" and "gui_request_data" into
// the given container. The requests check no limits: any name and any
// number of logins (also none) go out unchanged. OnResult reads only the
// error mark ("operation_contact_error_type", by presence) and, for create,
// "multichat_login", "contact_avatar" and "contact_avatar_big" (missing or
// not a string: empty). OnCompleted applies a success to the account model:
//  - create: a new group-chat contact (online, the fixed conference
//    avatars, members found in the contact list or placeholders with status
//    0 that stay out of it) stored in the account's group-chat group, a
//    ContactListUpdate of Type 1 and the chat selected in the main screen's
//    contact list. An account without a group-chat group gets one (keyed
//    and captioned as the core's list makes it) first. An answer without
//    an error but with an empty "multichat_login" is a failure: a chat
//    without a login could not be filed or found again;
//  - add: each login not yet a member and found in the contact list joins;
//    "MultichatContacts" is raised once per login;
//  - remove: the logins leave the member list; "MultichatContacts" once.
// A request whose account or group chat is gone (or closed) when it is
// written raises no Started and writes nothing: the core ignores a container
// without "gui_request_type", and the time-out ends the request.
// A failure raises Failed (null) and, for create and add, shows a dialog;
// the members request reacts to no answer. Cancel and time-out raise Failed
// (the group chat for the members request, else null), set the cancelled
// flag, show nothing and post nothing. An account or group chat that is gone
// when the answer comes makes completion do nothing (an add error still
// raises Failed, without a dialog).
// Threading: UI thread only; the account and the group chat are held weakly.
#pragma once

#include <vector>

#include "GUI/app/gui_request.h"
#include "platform/core/string.h"

namespace GUI {

class CBaseIM;
class CContact;

class MultichatContactsRequest : public CGUIBaseRequest {
 public:
  MultichatContactsRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.MultichatContactsRequest"; }

  platform::Ref<CContact> Multichat() const { return multichat_.Resolve(); }
  void Multichat(const platform::Ref<CContact>& contact) { multichat_ = platform::WeakRef<CContact>(contact); }

  void Serialize(const Container& container) override;
  void OnResult(const Container& answer) override { (void)answer; }
  void OnCompleted() override {}
  bool Cancel() override;
  bool OnTimeout() override { return Cancel(); }

 private:
  platform::WeakRef<CContact> multichat_;
};

class MultichatCreateRequest : public CGUIBaseRequest {
 public:
  MultichatCreateRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.MultichatCreateRequest"; }

  const platform::String& Name() const { return name_; }
  void Name(platform::String name) { name_ = std::move(name); }
  bool Owner() const { return owner_; }
  void Owner(bool owner) { owner_ = owner; }
  const std::vector<platform::String>& Contacts() const { return contacts_; }
  void Contacts(std::vector<platform::String> logins) { contacts_ = std::move(logins); }
  const platform::String& MultichatLogin() const { return multichat_login_; }
  void MultichatLogin(platform::String login) { multichat_login_ = std::move(login); }
  const platform::String& ContactAvatar() const { return contact_avatar_; }
  void ContactAvatar(platform::String url) { contact_avatar_ = std::move(url); }
  const platform::String& ContactAvatarBig() const { return contact_avatar_big_; }
  void ContactAvatarBig(platform::String url) { contact_avatar_big_ = std::move(url); }
  platform::Ref<CBaseIM> IM() const { return im_.Resolve(); }
  void IM(const platform::Ref<CBaseIM>& account) { im_ = platform::WeakRef<CBaseIM>(account); }
  // The failure dialog ("CreateMultichatFailedMessage" and the name).
  void ShowFailure();

  void Serialize(const Container& container) override;
  void OnResult(const Container& answer) override;
  void OnCompleted() override;
  bool Cancel() override;
  bool OnTimeout() override { return Cancel(); }

 private:
  platform::String name_;
  bool owner_ = false;
  std::vector<platform::String> contacts_;
  platform::String multichat_login_;
  platform::String contact_avatar_;
  platform::String contact_avatar_big_;
  platform::WeakRef<CBaseIM> im_;
  bool error_ = false;
};

// The common part of adding and removing members.
class MultichatMembersRequest : public CGUIBaseRequest {
 public:
  const std::vector<platform::String>& Contacts() const { return contacts_; }
  void Contacts(std::vector<platform::String> logins) { contacts_ = std::move(logins); }
  platform::Ref<CBaseIM> IM() const { return im_.Resolve(); }
  void IM(const platform::Ref<CBaseIM>& account) { im_ = platform::WeakRef<CBaseIM>(account); }
  platform::Ref<CContact> Multichat() const { return multichat_.Resolve(); }
  void Multichat(const platform::Ref<CContact>& contact) { multichat_ = platform::WeakRef<CContact>(contact); }
  virtual void ShowFailure() = 0;

  void Serialize(const Container& container) override;
  void OnResult(const Container& answer) override;
  bool Cancel() override;
  bool OnTimeout() override { return Cancel(); }

 protected:
  MultichatMembersRequest() = default;
  virtual const char16_t* RequestType() const = 0;
  bool HasError() const { return error_; }

 private:
  std::vector<platform::String> contacts_;
  platform::WeakRef<CBaseIM> im_;
  platform::WeakRef<CContact> multichat_;
  bool error_ = false;
};

class MultichatAddContactRequest : public MultichatMembersRequest {
 public:
  MultichatAddContactRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.MultichatAddContactRequest"; }

  // The failure dialog ("AddContactsMultichatFailedMessage" and the chat's
  // nick), only while the group chat exists.
  void ShowFailure() override;
  void OnCompleted() override;

 protected:
  const char16_t* RequestType() const override { return u"gui_request_type_multichat_add_contacts"; }
};

class MultichatRemoveContactsRequest : public MultichatMembersRequest {
 public:
  MultichatRemoveContactsRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.MultichatRemoveContactsRequest"; }

  // A removal shows no dialog.
  void ShowFailure() override {}
  void OnCompleted() override;

 protected:
  const char16_t* RequestType() const override { return u"gui_request_type_multichat_remove_contacts"; }
};

}  // namespace GUI
