/*
 * Holds the accounts in a vector and offers two ways through it: a shared index for First and
 * Next, and self-contained loops for the rest. Only one First/Next walk can be under way at a
 * time.
 */
#include "GUI/model/im_list.h"

namespace GUI {

using platform::Ref;
using platform::String;

void IMsList::Add(Ref<CBaseIM> account) { accounts_.push_back(std::move(account)); }

Ref<CBaseIM> IMsList::FindIM(const String& login, const String& protocol) const {
  for (const Ref<CBaseIM>& account : accounts_) {
    if (!account || account->IsDisposed()) continue;
    const Ref<CLoginData>& data = account->Login();
    if (!data) continue;
    if (data->Login() == login && data->GetProtocol() == protocol) return account;
  }
  return nullptr;
}

Ref<CBaseIM> IMsList::First() {
  if (accounts_.empty()) return nullptr;
  cursor_ = 0;
  return accounts_.front();
}

Ref<CBaseIM> IMsList::Next() {
  if (accounts_.empty() || !cursor_ || *cursor_ >= accounts_.size()) return nullptr;
  // With two accounts, First sets the cursor to 0, Next moves it to 1 and answers the second, and
  // the following Next moves it to 2 and answers null.
  ++*cursor_;
  if (*cursor_ >= accounts_.size()) return nullptr;
  return accounts_[*cursor_];
}

void IMsList::Clear() {
  accounts_.clear();
  cursor_.reset();
}

void IMsList::ResetAll() {
  const std::vector<Ref<CBaseIM>> accounts = accounts_;  // a handler may change the list
  for (const Ref<CBaseIM>& account : accounts) {
    if (account) account->Reset();
  }
}

void IMsList::OnLogout() {
  // Copied for the same reason as in ResetAll.
  const std::vector<Ref<CBaseIM>> accounts = accounts_;
  for (const Ref<CBaseIM>& account : accounts) {
    if (account && !account->IsDisposed()) account->OnLogout();
  }
}

Ref<platform::Vector<Ref<CBaseIM>>> IMsList::ToVector() const {
  return platform::make<platform::Vector<Ref<CBaseIM>>>(accounts_);
}

}  // namespace GUI
