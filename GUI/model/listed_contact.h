// The contact of `login` in the account's contact list; null for an empty
// login or while the account has no list yet (a lookup makes no contact).
// The account's notice handlers find the contacts a notice names through it.
#pragma once

#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "platform/core/string.h"

namespace GUI {

inline platform::Ref<CContact> FindListedContact(CBaseIM& account, const platform::String& login) {
  if (login.IsEmpty() || !account.HasContactsTree()) return nullptr;
  return account.GetContacts()->FindContact(login);
}

}  // namespace GUI
