// ContactsList: the full rebuild (grouped and whole-list), showing the
// rows, the listed contacts, the open chats, the search switch, the
// contact-list events of the hub and the end of a row drag.
#include "GUI/contactlist/contacts_list.h"

#include <algorithm>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/active_chat_group.h"
#include "GUI/model/base_im.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "GUI/settings/settings.h"
#include "platform/ui/core_dispatcher.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;

namespace {

bool IsSuggestions(const Ref<CGroup>& group) { return group && group->Login() == kSuggestGroupId; }

// A missing dispatcher or container gives an empty list, so callers simply loop over nothing.
// Single entries may still be null, and callers check for that.
std::vector<Ref<CBaseIM>> Accounts() {
  auto gui = GetGUIDispatcher();
  auto container = gui ? gui->GetIMContainer() : nullptr;
  return container ? container->GetIMs() : std::vector<Ref<CBaseIM>>{};
}

// Every contact of the account's groups but the suggestions, into `into`.
void AddAccountContacts(const Ref<CBaseIM>& account, const Ref<CGroup>& into) {
  for (const auto& group : account->GetGroups()) {
    if (!group || IsSuggestions(group)) continue;
    // A group without a contact collection is passed over. The others are copied into a fresh
    // vector, so AddContacts is not handed the group's own collection.
    auto snapshot = group->GetContacts();
    if (!snapshot) continue;
    auto contacts = platform::make<platform::Vector<Ref<CContact>>>();
    for (const auto& contact : *snapshot) contacts->Append(contact);
    into->AddContacts(contacts);
  }
}

// Queues `work` for the list on the current window's dispatcher (Low).
void QueueLow(std::function<void()> work) {
  // The dispatcher is looked up for the calling thread. On a thread without one the work is
  // dropped without notice.
  auto dispatcher = platform::ui::CoreDispatcher::GetForCurrentThread();
  if (!dispatcher) return;
  dispatcher->RunAsync(platform::ui::CoreDispatcherPriority::Low, std::move(work));
}

}  // namespace

// Lays out a complete new row collection off screen and hands it to ShowRows at the end. During a
// drag or while the search is shown it only sets rebuild_pending_; ShowSearchResults(false) or the
// end of the drag picks that up later.
void ContactsList::Rebuild() {
  if (drag_in_progress_ || IsSearchShown()) {
    rebuild_pending_ = true;
    return;
  }
  ++rebuild_count_;
  ReleaseRowPointers(true);
  auto rows = platform::make<ContactsCollection>();
  // The open chats go in first and so lead the list, which matches InsertGroupRows putting them
  // back at index 0.
  ActiveChat()->AddRows(rows, false);
  listed_contacts_ = std::make_unique<ContactVector>();
  auto settings = GetGUISettings();
  const bool grouped = !settings || settings->ShowInGroups();
  for (const auto& account : Accounts()) {
    if (!account) continue;
    if (grouped) {
      for (const auto& group : account->GetGroups()) {
        auto header = platform::make<CGroupDataItem>();
        header->Group(group);
        // AddRows appends the header itself, so the row collection keeps it alive past this loop.
        // A group awaiting deletion appends nothing.
        header->AddRows(rows, false);
        // Takes contacts of collapsed groups and offline ones too, so the search can find contacts
        // that have no row.
        header->CollectContacts(listed_contacts_.get());
      }
    } else {
      auto whole = platform::make<CWholeContactListGroup>();
      whole->Nick(LoadResourceString(u"whole_contact_list_group_name"));
      whole->Login(LoadResourceString(u"whole_contact_list_group_name"));
      AddAccountContacts(account, whole);
      auto header = platform::make<CGroupWholeListDataItem>();
      // The whole-list groups share one login text, so the account passed here is what tells their
      // row keys apart.
      header->SetGroup(whole, account);
      header->AddRows(rows, false);
      header->CollectContacts(listed_contacts_.get());
    }
  }
  ShowRows(rows);
}

// One collection stays bound to the control and has its content replaced, so later section updates
// can edit the same shown_rows_. Item animation is off during the copy and then returns to its
// earlier setting.
void ContactsList::ShowRows(const Ref<ContactsCollection>& rows) {
  if (!rows) return;
  const bool animate = mpContactsListControl->EnableItemChangeAnimation();
  mpContactsListControl->EnableItemChangeAnimation(false);
  if (!shown_rows_) {
    shown_rows_ = platform::make<ContactsCollection>();
    mpContactsListControl->ItemsSource(shown_rows_);
  }
  shown_rows_->CopyFrom(rows);
  mpContactsListControl->EnableItemChangeAnimation(animate);
  // The copy replaced the row objects, so the remembered contact is selected again.
  if (auto contact = remembered_contact_.Resolve()) SelectContact(contact, false);
}

// Rebuild passes true because the old rows are about to go. ApplyUpdate passes false, since most
// of its rows stay on screen and must remain visible and clickable.
void ContactsList::ReleaseRowPointers(bool hide) {
  mpContactsListControl->ReleasePointerCaptures();
  mpContactsListControl->ReleaseItemsPointerCaptures();
  if (!shown_rows_) return;
  for (const auto& item : *shown_rows_) {
    auto* row = AsTemplatedRow(item);
    auto view = row ? row->ViewItem() : nullptr;
    if (!view) continue;
    view->ReleasePointerCaptures();
    if (hide) {
      view->IsHitTestVisible(false);
      view->Visibility(xaml::Visibility::Collapsed);
    }
  }
}

// Renews the searchable contacts without touching the shown rows. The group and header made for an
// account serve only to gather and filter its contacts and are then dropped.
void ContactsList::RebuildListedContacts() {
  listed_contacts_ = std::make_unique<ContactVector>();
  for (const auto& account : Accounts()) {
    if (!account) continue;
    auto scratch = platform::make<CGroupNotOwner>(String(kSuggestionsViewGroupId));
    AddAccountContacts(account, scratch);
    auto header = platform::make<CGroupWholeListDataItem>();
    header->SetGroup(scratch, account);
    header->CollectContacts(listed_contacts_.get());
  }
}

void ContactsList::RemoveListedContact(const Ref<CContact>& contact) {
  if (!listed_contacts_) return;
  auto it = std::find(listed_contacts_->begin(), listed_contacts_->end(), contact);
  if (it != listed_contacts_->end()) listed_contacts_->erase(it);
}

// Appends at the end and ignores a contact already listed; a second entry would give the search
// two hits for it.
void ContactsList::AddListedContact(const Ref<CContact>& contact) {
  if (!listed_contacts_) return;
  if (std::find(listed_contacts_->begin(), listed_contacts_->end(), contact) == listed_contacts_->end()) {
    listed_contacts_->push_back(contact);
  }
}

void ContactsList::CloseOpenChat(const Ref<CContact>& contact) {
  if (auto group = platform::as<CActiveChatGroup>(ActiveChat()->Group())) group->RemoveContact(contact);
}

void ContactsList::RemoveFromOpenChats(const Ref<CContact>& contact) {
  CloseOpenChat(contact);
  // The full rebuild queued next also covers one postponed earlier. If a drag or the search blocks
  // it when it runs, Rebuild sets the flag again.
  rebuild_pending_ = false;
  QueueRebuild();
}

void ContactsList::QueueRebuild() {
  // The strong reference keeps the list alive until the queued rebuild has run.
  Ref<ContactsList> self(this);
  QueueLow([self] { self->Rebuild(); });
}

bool ContactsList::IsSearchShown() const {
  return mpSearchContactsListControl && mpSearchContactsListControl->Visibility() == xaml::Visibility::Visible;
}

void ContactsList::ShowSearchResults(bool show) {
  if (show) {
    mpActiveChatTopBlock->AnimateHeightBack();
    mpContactsListControl->Visibility(xaml::Visibility::Collapsed);
    mpSearchContactsListControl->Visibility(xaml::Visibility::Visible);
    return;
  }
  // If the box held text, clearing it raises TextChanged, which leads back here through
  // ApplySearch with an empty query. The text is then already empty, so this does not repeat.
  mpSearchContactText->Text(String());
  mpContactsListControl->Visibility(xaml::Visibility::Visible);
  // The search list must be collapsed before Rebuild is called, because Rebuild would otherwise
  // see the search as shown and merely postpone itself again.
  mpSearchContactsListControl->Visibility(xaml::Visibility::Collapsed);
  if (rebuild_pending_) {
    rebuild_pending_ = false;
    Rebuild();
  }
}

void ContactsList::OnContactListLoaded(const Ref<CContactListUpdateArgs>&) { Rebuild(); }

void ContactsList::OnContactListUpdate(const Ref<CContactListUpdateArgs>& args) {
  // A weak reference, unlike in QueueRebuild: an update still waiting does not prolong the list's
  // life and is dropped if the list is gone.
  platform::WeakRef<ContactsList> weak(Ref<ContactsList>(this));
  QueueLow([weak, args] {
    if (auto list = weak.Resolve()) list->ApplyUpdate(args);
  });
}

void ContactsList::OnRootPointerCaptureLost(const Ref<xaml::input::PointerRoutedEventArgs>& e) {
  if (!e || !drag_in_progress_) return;
  // Capture lost by some other element does not end the row drag.
  if (e->OriginalSource() != Ref<platform::Object>(mpContactsListControl)) return;
  // A row dragged out of the list closes its contact's open chat, and the flag makes sure a
  // rebuild follows.
  if (auto row = dragged_out_row_.Resolve()) {
    CloseOpenChat(row->Contact());
    rebuild_pending_ = true;
    dragged_out_row_ = {};
  }
  // Cleared before the rebuild is queued, since Rebuild refuses to run during a drag.
  drag_in_progress_ = false;
  e->Handled(true);
  if (rebuild_pending_) {
    rebuild_pending_ = false;
    QueueRebuild();
  }
}

}  // namespace GUI
