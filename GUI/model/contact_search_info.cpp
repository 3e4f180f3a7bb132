/*
 * Copies a contact's login first, then its account's login and protocol name, so a contact without
 * a usable account still keeps its own login.
 */
#include "GUI/model/contact_search_info.h"

#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"

namespace GUI {

ContactSearchInfo::ContactSearchInfo(const platform::Ref<CContact>& contact) {
  if (!contact) return;
  contact_login_ = contact->Login();
  platform::Ref<CBaseIM> im = contact->IM();
  if (!im || im->IsDisposed()) return;
  if (const platform::Ref<CLoginData>& login = im->Login()) {
    account_login_ = login->Login();
    protocol_ = login->GetProtocol();
  }
}

}  // namespace GUI
