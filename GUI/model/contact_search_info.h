// GUI::ContactSearchInfo: names one contact of one account by three texts
// (the account's login, its protocol name "velkin" or "tazu", the contact's
// login), so the contact can be found again among the accounts without
// holding it. Made from the three texts, or from a contact: its account's
// stored login gives the first two (a contact without an account or stored
// login gives empty texts there). Plain values, no notices. UI thread only;
// nothing throws but std::bad_alloc.
#pragma once

#include "GUI/model/contact.h"
#include "platform/core/object.h"

namespace GUI {

class ContactSearchInfo final : public platform::Object {
 public:
  ContactSearchInfo(platform::String account_login, platform::String protocol, platform::String contact_login)
      : account_login_(std::move(account_login)),
        protocol_(std::move(protocol)),
        contact_login_(std::move(contact_login)) {}
  explicit ContactSearchInfo(const platform::Ref<CContact>& contact);
  platform::String GetRuntimeClassName() const override { return u"GUI.ContactSearchInfo"; }

  platform::String AccountLogin() const { return account_login_; }
  void AccountLogin(platform::String v) { account_login_ = std::move(v); }
  platform::String Protocol() const { return protocol_; }
  void Protocol(platform::String v) { protocol_ = std::move(v); }
  platform::String ContactLogin() const { return contact_login_; }
  void ContactLogin(platform::String v) { contact_login_ = std::move(v); }

 private:
  platform::String account_login_;
  platform::String protocol_;
  platform::String contact_login_;
};

}  // namespace GUI
