// GUI::CIMContainer: the one container of the accounts, made by the GUI
// dispatcher and kept for the program's life. It holds the signed-in
// accounts (an IMsList, never replaced) and every stored login
// (CRootLogins, replaceable through RootLogins), makes the accounts when the
// core reports its sessions (AddIM) and is the one road by which a
// per-account notice of the core reaches its account: the notice's
// "im_login_data" names the account by "login" and "protocol" (both exact,
// case-sensitive; absent or empty names none), and the routing operation
// calls the account's handler with the same container. A notice for no
// account is dropped without a word.
//
// AddIM walks the sessions in key order ("im10" before "im2"), empties the
// list first (the old accounts are not reset) and makes a new account per
// entry from its stored login (found, else made and not stored). An entry
// without "im_login_data", "login" or "protocol", or of an unknown network,
// is skipped and the walk goes on, so one bad entry never leaves the later
// sessions without an account. A value of the wrong kind counts as absent.
// OnSelfInfo and OnSelfStatus raise the hub's MyInfoChanged after the
// account's handler. OnLoggedOut reaches only the root account: its
// registration error when its stored login came from registration, else its
// login error.
//
// UI thread only; nothing is locked. GetRootIM and GetAllContacts move the
// account list's cursor.
#pragma once

#include <vector>

#include "GUI/login/root_logins.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_search_info.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/im_list.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/object.h"

namespace GUI {

class CIMContainer : public platform::Object {
 public:
  using Container = platform::Ref<CValueContainer>;

  CIMContainer();
  platform::String GetRuntimeClassName() const override { return u"GUI.CIMContainer"; }

  // Public operations.
  platform::Ref<CBaseIM> FindIMByLogin(const platform::String& login, const platform::String& protocol) const;
  // A snapshot of the accounts in list order.
  std::vector<platform::Ref<CBaseIM>> GetIMs() const;
  platform::Ref<CContact> FindContact(const platform::Ref<ContactSearchInfo>& key) const;
  // The first account (null when none); moves the list's cursor there.
  platform::Ref<CBaseIM> GetRootIM();
  bool IsRootIM(const platform::Ref<CBaseIM>& account);
  // Every contact of every account, account by account (an account without
  // a contacts tree gets an empty one).
  std::vector<platform::Ref<CContact>> GetAllContacts();
  // The same walk in place: `visit(CContact&)` for every contact, with no
  // reference copied and nothing allocated per contact; it must not change
  // the accounts or their trees.
  template <class F>
  void ForEachContact(F&& visit) {
    for (platform::Ref<CBaseIM> account = accounts_->First(); account; account = accounts_->Next()) {
      if (account->IsDisposed()) continue;
      account->GetContacts()->ForEachContact(visit);
    }
  }
  const platform::Ref<CRootLogins>& RootLogins() const { return root_logins_; }
  void RootLogins(platform::Ref<CRootLogins> logins) { root_logins_ = std::move(logins); }
  // Resets every account in list order, then empties the list.
  void Clear();
  // CBaseIM::OnLogout on every account; the list stays.
  void OnLogout();
  std::size_t Count() const { return accounts_->Size(); }

  // Operations of the GUI dispatcher.
  // Rebuilds the account list from the core's report of its sessions.
  void AddIM(const Container& sessions);
  // The account named by the container's "im_login_data"; null when none.
  platform::Ref<CBaseIM> FindIM(const Container& container) const;
  // Hands "contacts_tree", "contacts_ignore" and "contacts_suggest" (those
  // present, in that order) to the account.
  void SetContactList(const Container& container);

  // Routing of the per-account notices.
  void OnContactUpdateQueued(const Container& c);
  void OnContactsStatuses(const Container& c);
  void OnSelfInfo(const Container& c);
  void OnSelfStatus(const Container& c);
  void OnIncomingMessage(const Container& c);
  void OnIncomingFileSharing(const Container& c);
  void OnFileTransfer(const Container& c);
  void OnAuthorizationRequest(const Container& c);
  void OnNewMail(const Container& c);
  void OnTyping(const Container& c);
  void OnContactHistoryLoaded(const Container& c);
  void OnLoggedOut(const Container& c);
  void OnOperation(const Container& c);
  void OnRecentCalls(const Container& c);
  void OnMultichatContacts(const Container& c);
  void OnMultichatSystemMessage(const Container& c);
  // The account's group of search results; null without an account.
  platform::Ref<CGroup> OnSearchResults(const Container& c);
  // The account's native groups; empty without an account.
  CBaseIM::Groups GetNativeGroups(const Container& c);

 private:
  // Calls `handler` on the account of `c`, if any; answers the account.
  platform::Ref<CBaseIM> Route(const Container& c, void (CBaseIM::*handler)(const Container&));
  void RaiseMyInfoChanged(const platform::Ref<CBaseIM>& account);

  platform::Ref<IMsList> accounts_;
  platform::Ref<CRootLogins> root_logins_;
};

}  // namespace GUI
