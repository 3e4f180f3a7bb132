// CGroup::Rename and the contacts tree's re-keying of a renamed group.
#include "GUI/app/contact_group_requests.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

// Gives the group a name and login, re-keys it in its account's contact list
// and tells the hub (type 9). Nothing for a group that is gone or closed.
void ApplyGroupName(const platform::WeakRef<CGroup>& weak, const String& nick, const String& login) {
  Ref<CGroup> group = weak.Resolve();
  if (!group || group->IsDisposed()) return;
  const String old_login = group->Login();
  group->Nick(nick);
  group->Login(login);
  Ref<CBaseIM> account = group->IM();
  if (account && !account->IsDisposed() && account->HasContactsTree()) {
    account->GetContacts()->RekeyGroup(old_login, group);
  }
  auto dispatcher = GetGUIDispatcher();
  auto hub = dispatcher ? dispatcher->GetNotificationManager() : nullptr;
  if (!hub) return;
  auto args = platform::make<CContactListUpdateArgs>();
  args->Group(group);
  args->UpdateType(9);
  hub->Raise(hub->ContactListUpdate, args);
}

}  // namespace

void CGroup::Rename(const String& new_name) {
  CheckNotDisposed();
  auto request = platform::make<CRenameGroupRequest>();
  request->SetGroup(Ref<CGroup>(this));
  request->NewName(new_name);
  // What a failed rename restores: the nick and the login as they are now.
  const String old_nick = Nick();
  const String old_login = Login();
  const platform::WeakRef<CGroup> weak(this);
  using Arg = Ref<platform::Object>;
  request->Started.add([weak, new_name](const Arg&, const Arg&) { ApplyGroupName(weak, new_name, new_name); });
  request->Succeeded.add([](const Arg&, const Arg&) {});
  request->Failed.add([weak, old_nick, old_login](const Arg&, const Arg&) { ApplyGroupName(weak, old_nick, old_login); });
  auto dispatcher = GetGUIDispatcher();
  if (!dispatcher) return;
  dispatcher->Execute([request] {
    if (auto gui = GetGUIDispatcher()) gui->SendRequest(request);
  });
}

void CContactsTree::RekeyGroup(const String& old_login, const Ref<CGroup>& group) {
  if (!group) return;
  auto entry = groups_.find(std::u16string(old_login.View()));
  if (entry == groups_.end() || entry->second != group) return;
  const std::u16string new_key(group->Login().View());
  if (new_key == entry->first) return;
  auto taken = groups_.find(new_key);
  if (taken != groups_.end() && taken->second != group) return;
  groups_.erase(entry);
  groups_[new_key] = group;
}

}  // namespace GUI
