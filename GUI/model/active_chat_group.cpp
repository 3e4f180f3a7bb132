/*
 * Keeps the open chats in the vector chats_, whose order decides both how long an idle chat may
 * stay and how the list is stored. Hub events and a timer drive it: an activation ends in
 * AddContact or BringToTop, a tick in ExpireChats, a loaded contact list in Rebuild. Insert is the
 * one way into the vector, and chats leave it singly through RemoveContact or ExpireChats, which
 * both use LeaveBase to keep the base's login index right. BuildStoredText writes the XML that
 * Restore reads back, so the two must agree on element and attribute names.
 */
#include "GUI/model/active_chat_group.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_list_sort_strategy.h"
#include "GUI/model/contact_sort_strategies.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/im_container.h"
#include "GUI/settings/settings.h"
#include "platform/clock/clock.h"
#include "platform/core/exception.h"
#include "platform/data/xml_dom.h"
#include "platform/resources/calendar.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

constexpr std::int32_t kKindCountsOnly = 5;
constexpr std::int32_t kKindUnreadChanged = 12;
constexpr std::int32_t kKindMailbox = 13;
// A tick is 100 ns: 10,000,000 a second times 60.
constexpr std::uint64_t kTicksPerMinute = 600000000ULL;
constexpr std::uint64_t kVisibleLimitMinutes = 1440;
constexpr std::uint64_t kHiddenLimitMinutes = 60;

CContact::Calendar NewCalendar(std::int64_t ticks) {
  auto calendar = std::make_shared<platform::resources::Calendar>();
  calendar->SetDateTime(ticks);
  return calendar;
}

// A contact without a last event time counts as active now: it has age 0 in the expiry pass and is
// stored with the current time.
std::int64_t TicksOf(const Ref<CContact>& contact) {
  auto time = contact->LastEventTime();
  return time ? time->GetDateTime() : platform::Clock::NowTicks();
}

// The account login that orders and groups the stored list.
String AccountLogin(const Ref<CBaseIM>& account) {
  if (!account || account->IsDisposed() || !account->Login()) return String();
  return account->Login()->Login();
}

// A signed decimal number: leading white space and a sign allowed, reading
// stops at the first non-digit, nothing readable (or out of range) gives 0.
std::int64_t ParseTicks(const String& text) {
  const std::u16string s = text.Str();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\r' || s[i] == u'\n')) ++i;
  std::string digits;
  // The plus sign is skipped because from_chars accepts only a minus. "+42x" gives 42, while a
  // lone "-" fails to parse and gives 0.
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
    if (s[i] == u'-') digits.push_back('-');
    ++i;
  }
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && digits.size() < 24) digits.push_back(static_cast<char>(s[i++]));
  std::int64_t value = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return result.ec == std::errc() ? value : 0;
}

}  // namespace

// --- CActiveChatSortStrategy ---

void CActiveChatSortStrategy::Sort(std::vector<Ref<CContact>>& chats) const {
  // Each login is read once, before the sort. The std::move is only a cast here, so chat->IM() is
  // still valid when the login is read; the reference moves when the pair is built.
  std::vector<std::pair<String, Ref<CContact>>> keyed;
  keyed.reserve(chats.size());
  for (auto& chat : chats) keyed.emplace_back(AccountLogin(chat->IM()), std::move(chat));
  // Comparing b with a gives descending order, and stability keeps the chats of one login in list
  // order. Logins a, b, a come out as b, a, a, which puts an account's chats side by side for
  // BuildStoredText.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return b.first.View() < a.first.View(); });
  for (std::size_t i = 0; i < keyed.size(); ++i) chats[i] = std::move(keyed[i].second);
}

// --- CActiveChatGroup ---

CActiveChatGroup::CActiveChatGroup()
    : CGroup(kActiveChatGroupId),
      writer_order_(platform::make<CActiveChatSortStrategy>()),
      timer_(platform::make<platform::xaml::DispatcherTimer>()) {
  Ref<CActiveChatGroup> self(this);
  // Without a hub the group gets no events, but its timer is still started below.
  if (auto hub = GetGUINotificationManager()) {
    hub_ = platform::WeakRef<CGUINotificationManager>(hub);
    activation_token_ = hub->ContactChatActivation.add_weak<CActiveChatGroup>(
        self, [](const Ref<CActiveChatGroup>& g, const Ref<platform::Object>&,
                 const Ref<CContactChatActivationArgs>& args) { g->OnChatActivation(args); });
    remove_token_ = hub->RemoveContact.add_weak<CActiveChatGroup>(
        self, [](const Ref<CActiveChatGroup>& g, const Ref<platform::Object>&, const Ref<CRemoveContactArgs>& args) {
          if (args && args->Contact()) g->RemoveContact(args->Contact());
        });
    size_token_ = hub->ContactListSizeChanged.add_weak<CActiveChatGroup>(
        self, [](const Ref<CActiveChatGroup>& g, const Ref<platform::Object>&,
                 const Ref<CContactListSizeChangedArgs>& args) {
          if (args) g->VisibleRowCount(args->RowCount());
        });
    loaded_token_ = hub->ContactListLoaded.add_weak<CActiveChatGroup>(
        self, [](const Ref<CActiveChatGroup>& g, const Ref<platform::Object>&, const Ref<CContactListUpdateArgs>&) {
          g->Rebuild();
        });
    confirmed_token_ = hub->RemoveContactConfirmed.add_weak<CActiveChatGroup>(
        self, [](const Ref<CActiveChatGroup>& g, const Ref<platform::Object>&, const Ref<CRemoveContactArgs>& args) {
          if (args && args->Contact()) g->RemoveContact(args->Contact());
        });
  }
  // The group owns the timer, so a strong reference in the tick handler would form a cycle and
  // keep both alive.
  platform::WeakRef<CActiveChatGroup> weak(self);
  tick_token_ = timer_->Tick.add([weak](Ref<platform::Object>, Ref<platform::Object>) {
    if (auto g = weak.Resolve()) g->ExpireChats();
  });
  Nick(u"ActiveChat");
  timer_->Interval(platform::xaml::TimeSpan{kExpiryInterval});
  timer_->Start();
}

CActiveChatGroup::~CActiveChatGroup() { Detach(); }

// Runs from Dispose and again from the destructor. The second run finds hub_ empty and removes no
// hub handler twice; a hub that is already gone is skipped in the same way.
void CActiveChatGroup::Detach() {
  if (timer_) {
    timer_->Stop();
    timer_->Tick.remove(tick_token_);
  }
  if (auto hub = hub_.Resolve()) {
    hub->ContactChatActivation.remove(activation_token_);
    hub->RemoveContact.remove(remove_token_);
    hub->ContactListSizeChanged.remove(size_token_);
    hub->ContactListLoaded.remove(loaded_token_);
    hub->RemoveContactConfirmed.remove(confirmed_token_);
  }
  hub_ = nullptr;
}

void CActiveChatGroup::Dispose() {
  if (IsDisposed()) return;
  // Detached before the list is emptied, so that no tick or hub event reaches a group that is
  // being closed.
  Detach();
  chats_.clear();
  CGroup::Dispose();
}

bool CActiveChatGroup::IsOpenChat(const Ref<CContact>& contact) const {
  return contact && std::find(chats_.begin(), chats_.end(), contact) != chats_.end();
}

void CActiveChatGroup::NotifyChanged(bool activated) {
  auto hub = GetGUINotificationManager();
  if (!hub) return;
  std::int32_t unread = 0;
  for (const auto& chat : chats_) unread += chat->UnreadMessageCount();
  auto args = platform::make<CActiveChatGroupEventArgs>();
  args->ChatCount(static_cast<std::int32_t>(chats_.size()));
  args->UnreadCount(unread);
  args->IsActivation(activated);
  hub->Raise(hub->ActiveChatGroup, args);
}

// The contact travels in one of two forms: alone, or as the single entry of a vector with the
// contact argument null. BringToTop uses the vector, joining and leaving use the plain contact.
void CActiveChatGroup::RaiseUpdate(ContactListUpdateType type, const Ref<CContact>& contact, bool as_item) {
  Ref<ContactVector> items;
  if (as_item) {
    items = platform::make<ContactVector>();
    items->Append(contact);
  }
  RaiseContactListUpdate(type, as_item ? nullptr : contact, Ref<CGroup>(this), items);
}

void CActiveChatGroup::Insert(const Ref<CContact>& contact, std::int64_t ticks) {
  // The call must name the base: an unqualified AddContact would reach this class's override,
  // which calls Insert again without end. Insert itself raises no event and writes nothing, which
  // is left to the callers.
  CGroup::AddContact(contact);
  contact->IsInActiveChatGroup(true);
  contact->LastEventTime(NewCalendar(ticks));
  chats_.insert(chats_.begin(), contact);
  // The chat pushed to this position gets a fresh time, so its idle period starts again. With 12
  // visible rows the position is 24, first reached when a 25th chat is inserted. A negative row
  // count is raised to 0 first, since the cast would turn it into a huge index.
  const std::size_t refreshed = 2 * static_cast<std::size_t>(std::max<std::int32_t>(visible_row_count_, 0));
  if (chats_.size() > refreshed) chats_[refreshed]->LastEventTime(NewCalendar(platform::Clock::NowTicks()));
}

void CActiveChatGroup::AddContact(const Ref<CContact>& contact) {
  CheckNotDisposed();
  if (!contact) return;
  contact->IsInActiveChatGroup(true);
  Insert(contact, platform::Clock::NowTicks());
  NotifyChanged(false);
  RaiseUpdate(ContactListUpdateType::ContactJoined, contact, false);
  WriteStoredList();
}

void CActiveChatGroup::BringToTop(const Ref<CContact>& contact) {
  CheckNotDisposed();
  auto it = std::find(chats_.begin(), chats_.end(), contact);
  if (!contact || it == chats_.end()) return;
  contact->LastEventTime(NewCalendar(platform::Clock::NowTicks()));
  NotifyChanged(true);
  // Moves one chat to the front and shifts those before it by one: [A, B, C] with it at C becomes
  // [C, A, B].
  std::rotate(chats_.begin(), it, it + 1);
  RaiseUpdate(ContactListUpdateType::ContactsChanged, contact, true);
  WriteStoredList();
}

void CActiveChatGroup::LeaveBase(const Ref<CContact>& contact) {
  CGroup::RemoveContact(contact);
  // The base indexes one contact per login: an open chat of another
  // account under the same login goes back into the index.
  const String login = contact->Login();
  // If two accounts both have an open chat with the login "ann" and the indexed one closes,
  // nothing is found here and the loop indexes the other. If the login is still found, the index
  // needs no repair.
  if (FindContact(login)) return;
  for (const auto& other : chats_) {
    if (other != contact && other->Login() == login) {
      CGroup::AddContact(other);
      break;
    }
  }
}

void CActiveChatGroup::RemoveContact(const Ref<CContact>& contact) {
  CheckNotDisposed();
  if (!contact) return;
  contact->IsInActiveChatGroup(false);
  contact->UnreadMessageCount(0);
  std::erase(chats_, contact);
  LeaveBase(contact);
  // Counted after the erase, so the closed chat is in neither total.
  NotifyChanged(false);
  RaiseUpdate(ContactListUpdateType::ContactLeft, contact, false);
  WriteStoredList();
}

Ref<ContactSnapshot> CActiveChatGroup::GetContacts() {
  CheckNotDisposed();
  // Sorts a copy, because the order of chats_ itself sets the expiry limits and the stored order.
  std::vector<Ref<CContact>> sorted = chats_;
  platform::make<CContactListNickStatusTimeSort>()->SortContacts(sorted);
  auto out = platform::make<ContactSnapshot>();
  for (auto& chat : sorted) out->Append(std::move(chat));
  return out;
}

void CActiveChatGroup::OnChatActivation(const Ref<CContactChatActivationArgs>& args) {
  if (!args || IsDisposed()) return;
  switch (args->Reason) {
    case kKindCountsOnly:
      NotifyChanged(false);
      return;
    case kKindUnreadChanged:
    case kKindMailbox:
      return;
    default:
      break;
  }
  auto contact = args->Contact();
  if (!contact) return;
  // AddContact does not look for an existing entry, so this test is what keeps a repeated
  // activation from listing the chat twice.
  if (IsOpenChat(contact)) {
    BringToTop(contact);
  } else {
    AddContact(contact);
  }
}

// Walks by index, not by iterator, because both outcomes for an idle chat rearrange chats_ during
// the pass.
void CActiveChatGroup::ExpireChats() {
  if (IsDisposed()) return;
  const std::int64_t now = platform::Clock::NowTicks();
  std::size_t p = 0;
  while (p < chats_.size()) {
    // A reference of its own keeps the contact alive after the erase, for LeaveBase and the event.
    auto chat = chats_[p];
    const std::int64_t last = TicksOf(chat);
    // A last event in the future (a clock set back, a list from another
    // device) counts as now.
    const std::uint64_t age = last < now ? static_cast<std::uint64_t>(now - last) / kTicksPerMinute : 0;
    // The limit follows the current position, so a chat that slides up into the visible rows
    // during the pass is judged by the longer one.
    const std::uint64_t limit =
        p < static_cast<std::size_t>(std::max<std::int32_t>(visible_row_count_, 0)) ? kVisibleLimitMinutes
                                                                                      : kHiddenLimitMinutes;
    // The age is cut to whole minutes: a hidden chat idle for 60 minutes 59 seconds has age 60 and
    // stays, and at 61 minutes it goes.
    if (age <= limit) {
      ++p;
      continue;
    }
    if (chat->UnreadMessageCount() != 0) {
      BringToTop(chat);
      // The chat now stands at 0 and those before it moved up by one, so the next unchecked chat
      // is at p + 1. With p = 2, [A, B, C, D] becomes [C, A, B, D] and D follows.
      ++p;
      continue;
    }
    chat->IsInActiveChatGroup(false);
    // p stays as it is, because the next chat has moved into this position.
    chats_.erase(chats_.begin() + static_cast<std::ptrdiff_t>(p));
    LeaveBase(chat);
    RaiseUpdate(ContactListUpdateType::ContactLeft, chat, false);
    NotifyChanged(false);
    WriteStoredList();
  }
}

void CActiveChatGroup::Rebuild() {
  if (IsDisposed()) return;
  // The flags are cleared before the list is, since a contact that Restore does not bring back
  // would otherwise stay marked. Insert sets the flag again for those that return.
  for (const auto& chat : chats_) chat->IsInActiveChatGroup(false);
  chats_.clear();
  CGroup::Clear();
  Restore();
  NotifyChanged(false);
  RaiseContactListUpdate(ContactListUpdateType::GroupEmptied, nullptr, Ref<CGroup>(this));
}

void CActiveChatGroup::Restore() {
  CheckNotDisposed();
  auto settings = GetGUISettings();
  if (!settings) return;
  // Must precede the inserts below, which use the row count to find the chat whose time is
  // refreshed.
  if (auto size = settings->ContactListSize()) visible_row_count_ = size->RowCount();
  const String text = settings->ActiveChatSettings();
  if (text.IsEmpty()) return;
  Ref<platform::data::XmlDocument> document;
  // Text that cannot be parsed leaves the group as it is; nothing is written back here.
  if (!platform::data::XmlDocument::TryParse(text, &document) || !document) return;
  auto root = document->DocumentElement();
  if (!root || root->NodeName() != u"r") return;
  auto dispatcher = GetGUIDispatcher();
  auto accounts = dispatcher ? dispatcher->GetIMContainer() : nullptr;
  if (!accounts) return;
  for (auto node = root->FirstChild(); node; node = node->NextSibling()) {
    auto item = platform::as<platform::data::XmlElement>(node);
    if (!item) continue;
    // Login and protocol together pick the account, matching the attributes l and p that
    // BuildStoredText writes.
    auto account = accounts->FindIMByLogin(item->GetAttribute(u"l"), item->GetAttribute(u"p"));
    if (!account || account->IsDisposed() || !account->HasContactsTree()) continue;
    auto tree = account->GetContacts();
    for (auto entry = item->FirstChild(); entry; entry = entry->NextSibling()) {
      auto chat = platform::as<platform::data::XmlElement>(entry);
      if (!chat) continue;
      auto contact = tree->FindContact(chat->GetAttribute(u"l"));
      // A text that lists a chat twice opens it once.
      if (!contact || IsOpenChat(contact)) continue;
      Insert(contact, ParseTicks(chat->GetAttribute(u"t")));
      // Raised for each restored chat with the totals so far: after Rebuild has emptied the list,
      // two stored chats give a chat count of 1, then 2.
      NotifyChanged(true);
    }
  }
}

String CActiveChatGroup::BuildStoredText() const {
  std::vector<Ref<CContact>> chats;
  for (const auto& chat : chats_) {
    auto account = chat->IM();
    // The loop below reads the account's login without a test, so chats that lack one are left out
    // here.
    if (account && !account->IsDisposed() && account->Login()) chats.push_back(chat);
  }
  if (chats.empty()) return String();
  writer_order_->Sort(chats);
  auto document = platform::make<platform::data::XmlDocument>();
  auto root = document->CreateElement(u"r");
  document->AppendChild(root);
  Ref<CBaseIM> current;
  Ref<platform::data::XmlElement> item;
  for (const auto& chat : chats) {
    auto account = chat->IM();
    // A new element starts whenever the account object changes from one chat to the next, which
    // relies on the sort above. Two accounts sharing a login may alternate and give several
    // elements for one account; Restore reads each on its own.
    if (!item || account != current) {
      current = account;
      item = document->CreateElement(u"i");
      item->SetAttribute(u"l", account->Login()->Login());
      item->SetAttribute(u"p", account->Login()->GetProtocol());
      root->AppendChild(item);
    }
    auto entry = document->CreateElement(u"c");
    entry->SetAttribute(u"l", chat->Login());
    // Plain decimal ticks, the form ParseTicks reads.
    entry->SetAttribute(u"t", String::FromUtf8(std::to_string(TicksOf(chat))));
    item->AppendChild(entry);
  }
  return document->GetXml();
}

void CActiveChatGroup::WriteStoredList() {
  // Replaces the whole stored text on each call, so closing the last chat leaves an empty text and
  // the next Restore adds nothing.
  if (auto settings = GetGUISettings()) settings->ActiveChatSettings(BuildStoredText());
}

}  // namespace GUI
