/*
 * Turns a contact group into a section of the contact list: a header row, which is the item
 * itself, followed by its contact rows. In the base item, WalkSection sorts the group, filters its
 * contacts and recounts them, and row building, key positions and count refreshes run through it.
 * PlaceContactRows then uses the positions to fit single rows into the collection on screen. The
 * whole-list item changes key and style, while the open-chats item has its own layout and ignores
 * taps and drops. Items listen to their group and view until Dispose, after which accessors such
 * as Group() throw.
 */
#include "GUI/contactlist/group_data_item.h"

#include <functional>
#include <map>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_sort_strategies.h"
#include "GUI/model/status.h"
#include "GUI/search/suggest_data_item.h"
#include "GUI/settings/settings.h"
#include "core/runtime/containers/value_container.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::xaml::data::PropertyChangedEventArgs;
using platform::xaml::input::DragEventArgs;
using platform::xaml::input::TappedRoutedEventArgs;
namespace controls = platform::xaml::controls;

namespace {

constexpr const char16_t* kArrowUp = u"ms-appx:///Resources/arrow_up.png";
constexpr const char16_t* kArrowDown = u"ms-appx:///Resources/arrow_down.png";

// "###<protocol>###<account login>", or "" without an account.
String AccountPart(const Ref<CBaseIM>& account) {
  if (!account || !account->Login()) return {};
  const auto& login = account->Login();
  return String(u"###") + login->GetProtocol() + u"###" + login->Login();
}

// A contact without a status counts as offline.
std::int32_t StatusIdOf(const Ref<CContact>& contact) {
  auto status = contact->Status();
  return status ? status->Id() : kStatusOffline;
}

// Looks at neither collapse, online status nor open chats, so it lets through more contacts than
// WalkSection lays out.
bool Listable(const Ref<CContact>& contact) {
  return contact && !contact->IsAwaitForDeleting() && !contact->IsIgnored();
}

}  // namespace

// The qualified call runs the base Dispose, as derived parts are already destroyed here. After an
// earlier Dispose it does nothing.
CGroupDataItem::~CGroupDataItem() { CGroupDataItem::Dispose(); }

void CGroupDataItem::ThrowIfDisposed() const {
  if (disposed_) throw platform::ObjectDisposedException();
}

void CGroupDataItem::OnPropertyChanged(const String& name) { RaisePropertyChanged(Ref<platform::Object>(this), name); }

// The item does not keep its group alive, so callers must expect null once the group is gone.
Ref<CGroup> CGroupDataItem::StoredGroup() const { return group_.Resolve(); }

void CGroupDataItem::StoredGroup(const Ref<CGroup>& group) { group_ = platform::WeakRef<CGroup>(group); }

Ref<CGroup> CGroupDataItem::Group() const {
  ThrowIfDisposed();
  return StoredGroup();
}

void CGroupDataItem::Group(const Ref<CGroup>& group) {
  ThrowIfDisposed();
  StoredGroup(group);
  auto stored = StoredGroup();
  if (!stored) return;
  group_token_ = stored->PropertyChanged.add_weak<CGroupDataItem>(
      Ref<CGroupDataItem>(this),
      [](const Ref<CGroupDataItem>& self, const Ref<platform::Object>& sender, const Ref<PropertyChangedEventArgs>& e) {
        self->OnGroupPropertyChanged(sender, e);
      });
  // Remembered apart from group_ so that Unsubscribe can reach the group that holds group_token_.
  subscribed_group_ = platform::WeakRef<CGroup>(stored);
}

Ref<platform::xaml::media::imaging::BitmapImage> CGroupDataItem::CollapsedImage() const {
  auto group = Group();
  if (!group) return nullptr;
  return platform::make<platform::xaml::media::imaging::BitmapImage>(String(group->IsCollapsed() ? kArrowDown : kArrowUp));
}

// Shows the counts of the last WalkSection, for example "(3/10)" for 3 online out of 10.
String CGroupDataItem::VisibleSize() const {
  ThrowIfDisposed();
  return String::FromUtf8("(" + std::to_string(online_count_) + "/" + std::to_string(contact_count_) + ")");
}

// Static, so a header can be looked up from its group alone. A group "friends" of account "me"
// with protocol "p" gives "friends###friends###p###me"; a null group gives an empty key.
String CGroupDataItem::GetGroupKey(const Ref<CGroup>& group) {
  if (!group) return {};
  const String login = group->Login();
  return login + u"###" + login + AccountPart(group->IM());
}

Ref<CContactDataItem> CGroupDataItem::CreateContactItem() { return platform::make<CContactDataItem>(); }

Ref<CContactDataItem> CGroupDataItem::CreateSectionItem(bool suggestions) {
  if (suggestions) return platform::make<CSuggestDataItem>();
  return CreateContactItem();
}

// Reports the section in display order through the callback: first a null contact standing for the
// header, then the contacts to show. Sorting acts on the group itself, and the counts are renewed
// on the way, so even a walk whose rows are thrown away has lasting effects.
void CGroupDataItem::WalkSection(bool ignore_collapsed,
                                 const std::function<void(const Ref<CContact>&, bool)>& row) {
  auto group = Group();
  if (!group) return;
  contact_count_ = 0;
  online_count_ = 0;
  const bool shown = ignore_collapsed || !group->IsCollapsed();
  // A group awaiting deletion reports no header and no contacts, and its counts stay at zero.
  if (!group->IsAwaitForDeleting()) {
    row(nullptr, false);
    const bool suggestions = group->Login() == kSuggestGroupId;
    if (suggestions) {
      group->Sort(platform::make<CContactListMutalSort>());
    } else {
      group->Sort(platform::make<CContactListNickAndStatusSort>());
    }
    auto settings = GetGUISettings();
    const bool online_only = settings && settings->OnlineOnly();
    auto contacts = group->GetContacts();
    for (const auto& contact : *contacts) {
      // Contacts in the open chats have their row in that section, so here they are neither shown
      // nor counted.
      if (!contact || contact->IsInActiveChatGroup() || contact->IsAwaitForDeleting() || contact->IsIgnored()) continue;
      if (suggestions && contact->IsTazuSystem()) continue;
      const std::int32_t id = StatusIdOf(contact);
      const bool offline = id == kStatusOffline || id == kStatusConnecting;
      // Hidden contacts are still counted below. A collapsed group with two offline and three
      // online contacts reports just its header, yet VisibleSize reads "(3/5)".
      if (shown && !(online_only && offline)) row(contact, suggestions);
      ++contact_count_;
      // A contact that is not authorized passes the online-only filter above but does not raise
      // the online count.
      if (!offline && id != kStatusNotAuthorized) ++online_count_;
    }
  }
  OnPropertyChanged(u"VisibleSize");
}

// Appends this item as the header and a newly made row for each contact reported. With
// ignore_collapsed the contacts of a collapsed group are laid out too.
void CGroupDataItem::AddRows(const Rows& rows, bool ignore_collapsed) {
  if (!rows || !Group()) return;
  WalkSection(ignore_collapsed, [&](const Ref<CContact>& contact, bool suggestions) {
    if (!contact) {
      rows->Append(Ref<platform::Object>(this));
      return;
    }
    auto row = CreateSectionItem(suggestions);
    row->Contact(contact);
    rows->Append(row);
  });
}

void CGroupDataItem::SectionPositions(Positions* at) {
  // As AddRows lays the section out (a key already placed is skipped, as
  // the row collection skips it), without making the rows.
  std::uint32_t next = 0;
  WalkSection(false, [&](const Ref<CContact>& contact, bool) {
    // The header gets 0. Contacts A, B, A then give A 1 and B 2; the repeated A uses up no number,
    // so later positions still match the collection.
    if (at->emplace(contact ? CContactDataItem::GetContactKey(contact) : GetKey(), next).second) ++next;
  });
}

void CGroupDataItem::InsertRowsAt(const Rows& rows, std::uint32_t index, bool ignore_collapsed) {
  if (!rows || !Group()) return;
  auto scratch = platform::make<ContactsCollection>();
  AddRows(scratch, ignore_collapsed);
  // Fewer than two rows means there is no contact row to insert.
  if (scratch->Size() < 2) return;
  const auto& all = scratch->GetRows();
  // Skips the header, which is already shown; InsertGroupRows passes the index right behind it.
  rows->InsertRange(index, all->begin() + 1, all->end());
}

// Reads the group as it stands, without sorting it or touching the counts.
void CGroupDataItem::CollectContacts(ContactList* listed) {
  auto group = Group();
  if (!listed || !group) return;
  auto contacts = group->GetContacts();
  for (const auto& contact : *contacts) {
    if (Listable(contact)) listed->push_back(contact);
  }
}

// The index is relative to the section, where the header is 0 and the first contact 1. A contact
// hidden by collapse or the online-only setting is not found.
bool CGroupDataItem::IndexOfContact(const Ref<CContact>& contact, std::uint32_t* index) {
  if (!contact || !index) return false;
  auto scratch = platform::make<ContactsCollection>();
  AddRows(scratch, false);
  return scratch->IndexOf(CContactDataItem::GetContactKey(contact), index);
}

// The rows are discarded; what matters is that the walk renews the counts and raises VisibleSize.
void CGroupDataItem::RefreshCounts() {
  auto scratch = platform::make<ContactsCollection>();
  AddRows(scratch, true);
}

// Brings the rows of the given contacts in line with the model and leaves other rows alone. It
// works in three steps: compute target positions, take out rows that are misplaced or no longer
// belong, then insert new rows from the lowest target up. Without a shown header it does nothing.
void CGroupDataItem::PlaceContactRows(const Rows& rows, const ContactList* contacts) {
  if (!rows || !contacts || contacts->empty()) return;
  std::uint32_t header = 0;
  if (!rows->IndexOf(GetKey(), &header)) return;
  Positions section;
  // For an ordinary group this also renews the counts, so they follow the model even when no row
  // has to move.
  SectionPositions(&section);
  auto position = [&section](const String& key, std::uint32_t* i) {
    auto it = section.find(key);
    if (it == section.end()) return false;
    *i = it->second;
    return true;
  };

  // Keyed by target index in the shown list: with the header at 4, section position 2 becomes
  // target 6. The ascending order matters, because a target assumes that the rows before it are
  // already in place. A contact given twice has one target and so gets one row.
  std::map<std::uint32_t, Ref<platform::Object>> pending;
  for (const auto& contact : *contacts) {
    if (!contact) continue;
    const String key = CContactDataItem::GetContactKey(contact);
    if (!rows->Contains(key)) {
      auto row = CreateContactItem();
      row->Contact(contact);
      std::uint32_t i = 0;
      // A contact without a position, for instance in a collapsed group, gets no row.
      if (position(row->GetKey(), &i)) pending.emplace(header + i, row);
      continue;
    }
    try {
      auto existing = platform::as<CContactDataItem>(rows->Find(key));
      std::uint32_t i = 0;
      // The row is shown but the section no longer includes this contact, so it goes without a
      // replacement.
      if (!existing || !position(key, &i)) {
        rows->Remove(key);
        continue;
      }
      std::uint32_t at = 0;
      // A row already in its place keeps its row object.
      if (rows->IndexOf(key, &at) && at == header + i) continue;
      // A misplaced row is replaced by a new one for the same contact, inserted below once the old
      // rows are out.
      auto row = CreateContactItem();
      row->Contact(existing->Contact());
      pending.emplace(header + i, row);
      rows->Remove(key);
    } catch (const platform::Exception&) {
    }
  }

  // The next section's header bounds this section.
  std::uint32_t limit = 0;
  bool next_header = false;
  // Searched after the removals above, so limit is the next header's index in the list as it now
  // stands.
  for (std::uint32_t p = header + 1; p < rows->Size(); ++p) {
    try {
      if (platform::as<CGroupDataItem>(rows->GetAt(p))) {
        limit = p;
        next_header = true;
        break;
      }
    } catch (const platform::Exception&) {
    }
  }
  for (const auto& [target, row] : pending) {
    // Compared with the size after the insertion: a row whose key is already present is not added,
    // and limit must then stay put.
    const std::uint32_t size = rows->Size();
    std::uint32_t at = size;
    // A target past the next header would land in a foreign section, so the row goes right before
    // that header. With limit 2, a row meant for 4 is inserted at 2 and limit becomes 3.
    if (next_header && target > limit) {
      at = limit;
      rows->InsertAt(at, row);
    } else if (target < size) {
      at = target;
      rows->InsertAt(at, row);
    } else {
      // Reached in the last section, when the target lies at or past the end of the list.
      rows->Append(row);
    }
    // The next header moves on with every row put in at or before it, so
    // rows coming back together keep their order.
    if (next_header && rows->Size() > size && at <= limit) ++limit;
  }
}

String CGroupDataItem::GetStyleName() {
  ThrowIfDisposed();
  return u"ContactListGroupItemStyle";
}

String CGroupDataItem::GetKey() { return GetGroupKey(Group()); }

Ref<controls::SelectorItem> CGroupDataItem::ViewItem() {
  ThrowIfDisposed();
  return view_item_.Resolve();
}

void CGroupDataItem::ViewItem(Ref<controls::SelectorItem> item) {
  ThrowIfDisposed();
  auto held = view_item_.Resolve();
  // The old handlers come off first, so a view that is handed on stops acting for this item, and
  // setting the same view again does not subscribe twice.
  if (held) {
    held->Drop.remove(drop_token_);
    held->Tapped.remove(tap_token_);
  }
  if (!item) {
    view_item_ = {};
    return;
  }
  // Without this the view would not raise Drop.
  item->AllowDrop(true);
  drop_token_ = item->Drop.add_weak<CGroupDataItem>(
      Ref<CGroupDataItem>(this),
      [](const Ref<CGroupDataItem>& self, const Ref<platform::Object>& sender, const Ref<DragEventArgs>& e) {
        self->OnDrop(sender, e);
      });
  tap_token_ = item->Tapped.add_weak<CGroupDataItem>(
      Ref<CGroupDataItem>(this),
      [](const Ref<CGroupDataItem>& self, const Ref<platform::Object>& sender, const Ref<TappedRoutedEventArgs>& e) {
        self->OnTapped(sender, e);
      });
  if (held != item) view_item_ = platform::WeakRef<controls::SelectorItem>(item);
}

Ref<CGroupDataItem::ColorAnimations> CGroupDataItem::ColorAnimation() {
  ThrowIfDisposed();
  return nullptr;
}

Ref<platform::xaml::media::animation::Timeline> CGroupDataItem::HeightAnimation() {
  ThrowIfDisposed();
  return nullptr;
}

platform::xaml::Color CGroupDataItem::DefaultColor() const {
  ThrowIfDisposed();
  return default_color_;
}

void CGroupDataItem::DefaultColor(platform::xaml::Color color) {
  ThrowIfDisposed();
  default_color_ = color;
}

double CGroupDataItem::DefaultHeight() const {
  ThrowIfDisposed();
  return default_height_;
}

void CGroupDataItem::DefaultHeight(double height) {
  ThrowIfDisposed();
  default_height_ = height;
}

// A header does not take part in selection: this reads false whatever the setter was given.
bool CGroupDataItem::IsSelected() const {
  ThrowIfDisposed();
  return false;
}

void CGroupDataItem::IsSelected(bool) { ThrowIfDisposed(); }

void CGroupDataItem::OnGroupPropertyChanged(const Ref<platform::Object>&, const Ref<PropertyChangedEventArgs>& e) {
  // Returns quietly instead of throwing, as a notification may still arrive after Dispose.
  if (disposed_ || !e) return;
  const String name = e->PropertyName();
  if (name == u"IsCollapsed") {
    OnPropertyChanged(u"CollapsedImage");
  } else if (name == u"Count") {
    // Makes the binding read the text again; the numbers themselves change in WalkSection.
    OnPropertyChanged(u"VisibleSize");
  }
}

void CGroupDataItem::OnTapped(const Ref<platform::Object>&, const Ref<TappedRoutedEventArgs>&) {
  if (disposed_) return;
  auto group = Group();
  if (!group) return;
  // The state flips before the update is raised, because ApplyUpdate reads IsCollapsed to choose
  // between removing and inserting the contact rows.
  group->IsCollapsed(!group->IsCollapsed());
  if (auto hub = GetGUINotificationManager()) {
    hub->RaiseContactListUpdate(ContactListUpdateType::GroupCollapsed, nullptr, group);
  }
}

void CGroupDataItem::OnDrop(const Ref<platform::Object>&, const Ref<DragEventArgs>& e) {
  if (disposed_ || !e) return;
  try {
    auto data = platform::as<CValueContainer>(e->Data());
    // A payload of the wrong kind throws, so it ends in the same catch as a failed move and leaves
    // the event unhandled.
    if (!data) throw platform::InvalidCastException();
    auto entry = data->GetValue(CContactDataItem::kDragDataKey);
    if (!entry) throw platform::InvalidArgumentException();
    auto dragged = platform::as<CContactDataItem>(entry);
    if (!dragged) throw platform::InvalidCastException();
    auto contact = dragged->Contact();
    auto group = Group();
    if (!contact || !group) return;
    // Only into a group of the dragged contact's own account, and never a
    // suggestion (as on a contact row).
    auto account = contact->IM();
    if (!account || group->IM() != account) return;
    if (auto from = contact->Group(); from && from->Login() == kSuggestGroupId) return;
    // The move is requested from the account; no row is touched here.
    account->MoveContact(group->Login(), contact);
  } catch (const platform::Exception&) {
    e->Handled(false);
  }
}

void CGroupDataItem::Unsubscribe() {
  if (auto held = view_item_.Resolve()) {
    held->Drop.remove(drop_token_);
    held->Tapped.remove(tap_token_);
  }
  if (auto group = subscribed_group_.Resolve()) group->PropertyChanged.remove(group_token_);
  subscribed_group_ = {};
}

void CGroupDataItem::Dispose() {
  if (disposed_) return;
  // Set first, so handlers still called from here on return at once. Unsubscribe therefore reads
  // the stored references directly, as ViewItem() and Group() would now throw.
  disposed_ = true;
  Unsubscribe();
  PropertyChanged.clear();
  StyleChanged.clear();
  view_item_ = {};
  group_ = {};
}

// --- whole list ---

void CGroupWholeListDataItem::SetGroup(const Ref<CGroup>& group, const Ref<CBaseIM>& account) {
  account_ = platform::WeakRef<CBaseIM>(account);
  Group(group);
}

String CGroupWholeListDataItem::GetStyleName() {
  ThrowIfDisposed();
  return u"ContactListGroupWholeListItemStyle";
}

// The prefix keeps these keys apart from ordinary group keys, as in
// "WholeList###all###all###p###me". The group's own account is used when the stored one is gone.
String CGroupWholeListDataItem::GetKey() {
  auto group = Group();
  String key(u"WholeList###");
  if (!group) return key;
  auto account = account_.Resolve();
  if (!account) account = group->IM();
  return key + group->Login() + u"###" + group->Login() + AccountPart(account);
}

void CGroupWholeListDataItem::Dispose() {
  if (IsDisposed()) return;
  CGroupDataItem::Dispose();
  group_ = nullptr;
}

// --- open chats ---

void CActiveChatGroupDataItem::AddRows(const Rows& rows, bool) {
  auto group = Group();
  if (!rows || !group) return;
  items_ = platform::make<Items>();
  std::vector<Ref<CContact>> chats;
  auto contacts = group->GetContacts();
  for (const auto& contact : *contacts) {
    if (Listable(contact)) chats.push_back(contact);
  }
  // With no chats the header is left out as well, so an empty result tells callers that the
  // section should disappear.
  if (chats.empty()) return;
  rows->Append(Ref<platform::Object>(this));
  for (const auto& contact : chats) {
    auto row = CreateContactItem();
    row->Contact(contact);
    rows->Append(row);
    items_->Append(row);
  }
}

void CActiveChatGroupDataItem::SectionPositions(Positions* at) {
  // The rows themselves: AddRows also keeps the open chats' items.
  auto scratch = platform::make<ContactsCollection>();
  AddRows(scratch, false);
  for (std::uint32_t i = 0; i < scratch->Size(); ++i) at->emplace(AsTemplatedRow(scratch->GetAt(i))->GetKey(), i);
}

// Unlike the base item this inserts the header along with the contacts, because the section comes
// and goes as a whole.
void CActiveChatGroupDataItem::InsertRowsAt(const Rows& rows, std::uint32_t index, bool ignore_collapsed) {
  if (!rows || !Group()) return;
  auto scratch = platform::make<ContactsCollection>();
  AddRows(scratch, ignore_collapsed);
  if (scratch->Size() == 0) return;
  const auto& all = scratch->GetRows();
  rows->InsertRange(index, all->begin(), all->end());
}

String CActiveChatGroupDataItem::GetStyleName() {
  ThrowIfDisposed();
  return u"ContactListActiveChatGroupItemStyle";
}

void CActiveChatGroupDataItem::OnDrop(const Ref<platform::Object>&, const Ref<DragEventArgs>& e) {
  if (e) e->Handled(false);
}

// The open chats do not collapse on a tap.
void CActiveChatGroupDataItem::OnTapped(const Ref<platform::Object>&, const Ref<TappedRoutedEventArgs>& e) {
  if (e) e->Handled(false);
}

// PlaceContactRows also makes its rows through this method, so rows added one by one have the same
// type as those from AddRows.
Ref<CContactDataItem> CActiveChatGroupDataItem::CreateContactItem() {
  return platform::make<CActiveChatContactDataItem>();
}

void CActiveChatGroupDataItem::Dispose() {
  // Checked here because the base Dispose sets the flag; a second call must not go through the
  // release again.
  if (IsDisposed()) return;
  CGroupDataItem::Dispose();
  group_ = nullptr;
  items_ = nullptr;
}

}  // namespace GUI
