// MainPage: the commands that ask first (four yes/no confirmations), the
// three input popups, accepting an authorization request, and the draft of
// a new group chat.
//
// Each confirmation's yes acts on the contact or group its dialog named
// (held weakly: one gone by then is left alone) and goes through that
// object's own account. Only one message dialog shows at a time: a command
// that meets one already showing asks nothing and does nothing.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/contact/add_group_control.h"
#include "GUI/contact/contact_rename_control.h"
#include "GUI/contact/input_popup.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/main_control.h"
#include "GUI/main/main_page.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/im_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/box.h"
#include "platform/xaml/popups.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::WeakRef;
namespace xaml = platform::xaml;
namespace popups = platform::ui::popups;

namespace {

String Concat(std::initializer_list<std::u16string_view> parts) {
  std::u16string out;
  for (auto p : parts) out.append(p);
  return String(out);
}

Ref<CBaseIM> RootAccount() {
  auto gui = GetGUIDispatcher();
  auto ims = gui ? gui->GetIMContainer() : nullptr;
  return ims ? ims->GetRootIM() : nullptr;
}

// The account of a contact or group; the first account when it has none.
template <class T>
Ref<CBaseIM> AccountOf(const Ref<T>& item) {
  if (auto own = item ? item->IM() : nullptr) return own;
  return RootAccount();
}

// The dispatcher's main control while it has one (never made here).
Ref<MainControl> ExistingControl() {
  auto gui = GetCGUIDispatcher();
  return gui && gui->HasMainControl() ? gui->GetMainControl() : nullptr;
}

// A yes/no message dialog: "yes_text" (0, the default) runs `yes`,
// "no_text" (1, the cancel command) does nothing. Shown without waiting.
void Confirm(const String& text, std::function<void()> yes) {
  auto dialog = platform::make<popups::MessageDialog>(text);
  auto yes_command = platform::make<popups::UICommand>(
      LoadResourceString(u"yes_text"), [yes = std::move(yes)](const Ref<popups::IUICommand>&) { yes(); });
  auto no_command = platform::make<popups::UICommand>(LoadResourceString(u"no_text"),
                                                      [](const Ref<popups::IUICommand>&) {});
  dialog->Commands()->Append(yes_command);
  dialog->Commands()->Append(no_command);
  dialog->DefaultCommandIndex(0);
  dialog->CancelCommandIndex(1);
  try {
    static_cast<void>(dialog->ShowAsync());
  } catch (const platform::AccessDeniedException&) {
    // Another dialog is showing: only one can, so this question is not asked.
  }
}

template <class Control>
Ref<Control> SizedControl(const xaml::Rect& bounds) {
  auto control = platform::make<Control>();
  control->Height(bounds.Height);
  control->Width(bounds.Width);
  return control;
}

// Groups chats being drafted, one per account (accounts held weakly).
struct PendingChat {
  WeakRef<CBaseIM> account;
  Ref<CContact> chat;
};
std::vector<PendingChat>& PendingChats() {
  static auto* chats = new std::vector<PendingChat>();  // reachable for the process's life
  return *chats;
}

}  // namespace

Ref<CContact> PendingMultichat(const Ref<CBaseIM>& account) {
  for (const auto& p : PendingChats()) {
    if (account && p.account.Resolve() == account) return p.chat;
  }
  return nullptr;
}

void PendingMultichat(const Ref<CBaseIM>& account, const Ref<CContact>& chat) {
  if (!account) return;
  auto& chats = PendingChats();
  std::erase_if(chats, [&](const PendingChat& p) {
    auto owner = p.account.Resolve();
    return !owner || owner == account;
  });
  if (chat) chats.push_back({WeakRef<CBaseIM>(account), chat});
}

// ---- texts ----

String MainPage::ClearHistoryText(const Ref<CContact>& c) {
  return Concat({LoadResourceString(u"clear_history_request").View(), u" ", c->Nick().View(), u" (",
                 c->Login().View(), u")?"});
}

String MainPage::RemoveContactText(const Ref<CContact>& c) {
  return Concat({LoadResourceString(u"remove_contact_warning_begin").View(), u" ", c->Nick().View(), u" (",
                 c->Login().View(), u") ", LoadResourceString(u"remove_contact_warning_end").View()});
}

String MainPage::ExitMultichatText(const Ref<CContact>& c) {
  return Concat({LoadResourceString(u"ExitMultichatWarningMessageText").View(), u" \"", c->Nick().View(), u"\"?"});
}

String MainPage::RemoveGroupText(const Ref<CGroup>& g) {
  return Concat({LoadResourceString(u"remove_group_begin").View(), u" ", g->Nick().View(), u"? ",
                 LoadResourceString(u"remove_group_end").View()});
}

// ---- confirmations ----

void MainPage::ClearHistory() {
  auto contact = OpenContact();
  if (!contact) return;
  const WeakRef<CContact> named(contact);
  Confirm(ClearHistoryText(contact), [named] {
    if (auto c = named.Resolve()) c->ClearHistory();
  });
}

namespace {

// The yes of remove contact and of leave group chat: removes the contact
// the dialog named through its own account, and closes the chat when it is
// the open one (or the open one is gone).
std::function<void()> RemoveNamedContact(const Ref<CContact>& contact) {
  return [named = WeakRef<CContact>(contact)] {
    auto c = named.Resolve();
    if (!c) return;
    if (auto account = AccountOf(c)) account->RemoveContact(c);
    if (auto control = ExistingControl()) {
      auto open = control->Contact();
      if (!open || open == c) control->CloseActiveView();
    }
  };
}

}  // namespace

void MainPage::RemoveContact() {
  auto contact = OpenContact();
  if (!contact) return;
  Confirm(RemoveContactText(contact), RemoveNamedContact(contact));
}

void MainPage::ExitMultichat() {
  auto contact = OpenContact();
  if (!contact) return;
  Confirm(ExitMultichatText(contact), RemoveNamedContact(contact));
}

void MainPage::RemoveGroup() {
  auto group = SelectedGroup();
  if (!group) return;
  if (group->ContactCount() == 0) {
    if (auto account = AccountOf(group)) account->RemoveGroup(group);
    return;
  }
  Confirm(RemoveGroupText(group), [named = WeakRef<CGroup>(group)] {
    auto g = named.Resolve();
    if (!g) return;
    if (auto account = AccountOf(g)) account->RemoveGroup(g);
  });
}

// ---- input popups ----

void MainPage::AddGroup() {
  xaml::Rect bounds;
  auto popup = MakeWindowPopup(bounds);
  auto control = SizedControl<AddGroupControl>(bounds);
  (void)control->AddGroup.add([popup](const Ref<platform::Object>&, const Ref<AddGroupEventArgs>&) { popup->IsOpen(false); });
  OpenPopupWith(popup, control);
  // However it closes, the page's bar closes with it.
  (void)popup->Closed.add_weak<MainPage>(Ref<MainPage>(this), [](const Ref<MainPage>& page, const auto&, const auto&) {
    page->CloseAppBar();
  });
}

void MainPage::RenameContact() {
  if (!OpenContact()) return;
  xaml::Rect bounds;
  auto popup = MakeWindowPopup(bounds);
  auto control = SizedControl<ContactRenameControl>(bounds);
  control->Contact(OpenContact());
  (void)control->RenameContact.add(
      [popup](const Ref<platform::Object>&, const Ref<RenameContactEventArgs>&) { popup->IsOpen(false); });
  OpenPopupWith(popup, control);
}

void MainPage::RenameGroup() {
  auto group = SelectedGroup();
  if (!group) return;
  xaml::Rect bounds;
  auto popup = MakeWindowPopup(bounds);
  auto control = SizedControl<ContactRenameControl>(bounds);
  control->Group(group);
  (void)control->RenameContact.add(
      [popup](const Ref<platform::Object>&, const Ref<RenameContactEventArgs>&) { popup->IsOpen(false); });
  OpenPopupWith(popup, control);
}

// ---- authorization and group chats ----

void MainPage::AcceptAuthorization() {
  auto contact = OpenContact();
  if (!contact) return;
  auto account = contact->IM();
  auto group = account ? account->GetGroupForNewContact() : nullptr;
  auto gui = GetCGUIDispatcher();
  if (!group || !gui) return;

  auto reply = platform::make<CValueContainer>();
  reply->SetValue(u"auth_user_target", platform::box(contact->Login()));
  reply->SetValue(u"auth_user_replay_value", platform::box(true));
  account->FillLoginData(reply);
  gui->SendAuthorizationReply(reply);

  auto add = platform::make<CValueContainer>();
  add->SetValue(u"add_contact_target", platform::box(contact->Login()));
  add->SetValue(u"add_contact_group", platform::box(group->Login()));
  add->SetValue(u"add_contact_friendly_name", platform::box(contact->Nick()));
  add->SetValue(u"add_contact_auth_message", platform::box(LoadResourceString(u"add_contact_default_text")));
  account->FillLoginData(add);
  gui->AddContact(add);

  contact->IsSuggest(false);
  if (account->HasContactsTree()) account->GetContacts()->SetContact(group->Login(), contact);
  account->RequestSuggestions();
  auto hub = gui->GetNotificationManager();
  auto update = platform::make<CContactListUpdateArgs>();
  update->Contact(contact);
  update->UpdateType(1);
  hub->Raise(hub->ContactListUpdate, update);
  auto activation = platform::make<CContactChatActivationArgs>();
  activation->Contact(contact);
  activation->Reason = 3;
  hub->Raise(hub->ContactChatActivation, activation);
}

String MainPage::DefaultMultichatName(const Ref<CBaseIM>& account) {
  const String base = LoadResourceString(u"MultichatName");
  // The nicks in use (exact, case-sensitive), gathered once: asking the
  // tree for each candidate would walk it up to ten thousand times.
  std::unordered_set<std::u16string> taken;
  if (account && account->HasContactsTree()) {
    account->GetContacts()->ForEachContact([&](const CContact& c) { taken.insert(c.Nick().Str()); });
  }
  XOBRA_CString name;
  for (std::int32_t i = 0; i < kMultichatNameTries; ++i) {
    name.Format(u"%s %d", base.c_str(), i);
    if (!taken.contains(std::u16string(name.GetString()))) break;
  }
  return name.ToPlatformString();
}

void MainPage::CreateMultichat() {
  auto account = RootAccount();
  auto chat = account ? account->CreateContact() : nullptr;
  if (!chat) return;
  PendingMultichat(account, chat);
  chat->IsMultichat(true);
  chat->Nick(DefaultMultichatName(account));
  chat->Login(u"unknown");
  auto gui = GetGUIDispatcher();
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  if (auto frame = pages ? pages->GetRootFrame() : nullptr) {
    static_cast<void>(frame->Navigate(String(kCreateMultichatPageType), platform::make<ContactRef>(chat)));
  }
}

}  // namespace GUI
