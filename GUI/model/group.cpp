/*
 * Holds a group's contacts in three structures that must change together: a login index for
 * lookups and counts, a display-ordered list, and a map from each contact object to its list
 * entries. AddContact fills all three, the removal methods, Clear and Dispose take entries out,
 * and Sort rebuilds the list and the map while leaving the index alone. One shared cursor walks
 * the list, so every path that erases nodes must also reset it. Setters store the value first and
 * raise the property change afterwards. UpdateFromContainer feeds core records through those
 * setters, and IsCollapsed posts changes back to the core.
 */
#include "GUI/model/group.h"

#include <string>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_list_sort_strategy.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

constexpr std::size_t kIndexBuckets = 8;

// The name of the member count's property, made once: a group raises it for
// every member it takes.
const String& CountName() {
  static const String name(u"Count");
  return name;
}

}  // namespace

// The cursor starts at the list's end, which here means "no walk in progress". This relies on the
// header declaring members_ before cursor_, since members are initialized in declaration order.
CGroup::CGroup() : index_(kIndexBuckets), cursor_(members_.end()) {}

CGroup::CGroup(String login) : CGroup() { login_ = std::move(login); }

CGroup::~CGroup() = default;

void CGroup::CheckNotDisposed() const {
  if (disposed_) throw platform::ObjectDisposedException();
}

void CGroup::Dispose() {
  if (disposed_) return;
  // Set before anything is released, so a nested Dispose returns at once. The members' Group is
  // not cleared here.
  disposed_ = true;
  index_.clear();
  positions_.clear();
  members_.clear();
  cursor_ = members_.end();
  im_ = nullptr;
  nick_ = String();
  login_ = String();
  PropertyChanged.clear();
}

void CGroup::RaisePropertyChanged(const String& name) {
  CheckNotDisposed();
  // The temporary Ref also keeps the group alive while the handlers run.
  INotifyPropertyChanged::RaisePropertyChanged(Ref<platform::Object>(this), name);
}

// --- plain members ---

void CGroup::EndCalls() {
  CheckNotDisposed();
  // The copy holds its own references, so contacts stay alive and the iteration stays valid.
  // Walking the index rather than the list visits a contact listed twice under one login once.
  const auto snapshot = index_;  // a member's calls may change the group
  for (const auto& [login, contact] : snapshot) {
    if (contact && !contact->IsDisposed()) contact->EndCalls();
  }
}

bool CGroup::IsAwaitForDeleting() const {
  CheckNotDisposed();
  return is_await_for_deleting_;
}

void CGroup::IsAwaitForDeleting(bool v) {
  CheckNotDisposed();
  is_await_for_deleting_ = v;
  // No null check is needed: AddContact and Sort never put a null into the list.
  for (const auto& contact : members_) {
    if (!contact->IsDisposed()) contact->IsAwaitForDeleting(v);
  }
}

Ref<CBaseIM> CGroup::IM() const {
  CheckNotDisposed();
  return im_.Resolve();
}

void CGroup::IM(const Ref<CBaseIM>& im) {
  CheckNotDisposed();
  im_ = platform::WeakRef<CBaseIM>(im);
}

bool CGroup::IsCollapsed() const {
  CheckNotDisposed();
  return is_collapsed_;
}

void CGroup::IsCollapsed(bool v) {
  CheckNotDisposed();
  Ref<CBaseIM> im = im_.Resolve();
  // Without a live account the flag keeps its old value: nothing is stored, posted or raised.
  if (!im || im->IsDisposed() || v == is_collapsed_) return;
  is_collapsed_ = v;
  auto data = platform::make<CValueContainer>();
  data->SetValue(u"cl_view_group_target", platform::box(login_));
  data->SetValue(u"group_collapsed", platform::box(v));
  // The account adds its own login data to the record that already names the group and the new
  // state.
  im->FillLoginData(data);
  auto change = platform::make<CValueContainer>();
  change->SetValue(u"cl_view_change_type", platform::box(u"cl_view_change_group"));
  change->SetValue(u"cl_view_change_data", data);
  if (auto dispatcher = GetGUIDispatcher()) {
    static_cast<void>(dispatcher->PostToCore(&IGuiRootDispatcher::OnClViewChange, change));
  }
  RaisePropertyChanged(u"IsCollapsed");
}

bool CGroup::IsNaitive() const {
  CheckNotDisposed();
  XOBRA_CString lower(login_.View());
  lower.MakeLower();
  if (lower.View() == u"not in list") return false;
  if (service_ != ServiceNumber(ContactServiceType::cstTazu) && service_ != ServiceNumber(ContactServiceType::cstVelkin) &&
      service_ != ServiceNumber(ContactServiceType::cstAim)) {
    return false;
  }
  // Compared with the login as stored, not the lowercased copy, because the ids contain capital
  // letters.
  return login_ != kTemporaryGroupId && login_ != kNotAuthorizedGroupId && login_ != kSuggestGroupId;
}

String CGroup::Nick() const {
  CheckNotDisposed();
  return nick_;
}

void CGroup::Nick(String nick) {
  CheckNotDisposed();
  nick_ = std::move(nick);
  RaisePropertyChanged(u"Nick");
}

String CGroup::Login() const {
  CheckNotDisposed();
  return login_;
}

void CGroup::Login(String login) {
  CheckNotDisposed();
  // Only stores and notifies; nothing here re-keys the group in its account's contact list.
  login_ = std::move(login);
  RaisePropertyChanged(u"Login");
}

String CGroup::Count() const {
  CheckNotDisposed();
  return String(platform::Utf8ToUtf16(std::to_string(index_.size())));
}

std::int32_t CGroup::GetContactCount() const {
  CheckNotDisposed();
  return static_cast<std::int32_t>(index_.size());
}

std::uint32_t CGroup::ContactCount() const {
  CheckNotDisposed();
  return static_cast<std::uint32_t>(index_.size());
}

std::int32_t CGroup::Service() const {
  CheckNotDisposed();
  return service_;
}

void CGroup::Service(std::int32_t service) {
  CheckNotDisposed();
  service_ = service;
}

// --- enumeration and lookup ---

Ref<CContact> CGroup::GetFirstContact() {
  CheckNotDisposed();
  cursor_ = members_.begin();
  return cursor_ == members_.end() ? nullptr : *cursor_;
}

Ref<CContact> CGroup::GetNextContact() {
  CheckNotDisposed();
  if (cursor_ == members_.end()) return nullptr;
  // Moves only when not at the end, since advancing past the end of a std::list is undefined.
  ++cursor_;
  return cursor_ == members_.end() ? nullptr : *cursor_;
}

Ref<CContact> CGroup::FindContact(const String& login) const {
  CheckNotDisposed();
  if (login.IsEmpty()) return nullptr;
  auto it = index_.find(login.View());
  return it == index_.end() ? nullptr : it->second;
}

// --- membership ---

void CGroup::AttachContact(const Ref<CContact>& contact) {
  if (contact && !contact->IsDisposed()) contact->Group(Ref<CGroup>(this));
}

void CGroup::DetachContact(const Ref<CContact>& contact) {
  if (contact && !contact->IsDisposed()) contact->Group(nullptr);
}

void CGroup::AddContact(const Ref<CContact>& contact) {
  CheckNotDisposed();
  if (!contact) return;
  // Two objects with the same login give one index entry but two list entries, so Count then reads
  // "1" while GetContacts returns both.
  index_.insert_or_assign(contact->Login(), contact);
  auto it = members_.insert(members_.end(), contact);
  positions_[contact.get()].Add(it);
  AttachContact(contact);
  // Raised last, so handlers already see the contact indexed, listed and attached.
  RaisePropertyChanged(CountName());
}

void CGroup::ReserveContacts(std::size_t count) {
  CheckNotDisposed();
  index_.reserve(index_.size() + count);
  positions_.reserve(positions_.size() + count);
}

void CGroup::AddContacts(const Ref<platform::Vector<Ref<CContact>>>& items) {
  CheckNotDisposed();
  if (!items) return;
  const std::vector<Ref<CContact>> snapshot = items->Items();  // a copy: AddContact may change `items`
  for (const auto& contact : snapshot) AddContact(contact);
}

void CGroup::EraseEntry(MemberList::iterator it) {
  // Must precede the erase, which invalidates the iterator. The walk ends rather than moving on:
  // with the cursor on B in A, B, C, removing B makes GetNextContact return null, not C.
  if (it == cursor_) cursor_ = members_.end();
  members_.erase(it);
}

void CGroup::RemoveContact(const Ref<CContact>& contact) {
  CheckNotDisposed();
  if (!contact) return;
  const String login = contact->Login();
  auto indexed = index_.find(login.View());
  // A contact whose current login is not indexed is left as it is, with no detach and no notice.
  if (indexed == index_.end()) return;
  index_.erase(indexed);
  if (auto pos = positions_.find(contact.get()); pos != positions_.end()) {
    // Erasing a std::list node leaves iterators to other nodes valid, so the remaining recorded
    // positions can still be used. The map entry goes afterwards because the loop reads it.
    pos->second.ForEach([this](MemberList::iterator it) { EraseEntry(it); });
    positions_.erase(pos);
  }
  DetachContact(contact);
  RaisePropertyChanged(CountName());
}

void CGroup::RemoveContactByLogin(const String& login) {
  CheckNotDisposed();
  index_.erase(login);
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if ((*it)->Login() != login) continue;
    auto pos = positions_.find(it->get());
    if (pos != positions_.end()) {
      // The position must be dropped while the iterator is still valid. For a list X, Y, X,
      // removing X's login leaves Y, X, and X's record keeps only its second entry.
      pos->second.Remove(it);
      if (pos->second.Empty()) positions_.erase(pos);
    }
    EraseEntry(it);
    return;
  }
}

void CGroup::Clear() {
  CheckNotDisposed();
  // Assigns a fresh map instead of emptying the old one, so the index starts again from the small
  // initial bucket count.
  index_ = decltype(index_)(kIndexBuckets);
  positions_.clear();
  members_.clear();
  cursor_ = members_.end();
  RaisePropertyChanged(CountName());
}

Ref<ContactSnapshot> CGroup::GetContacts() {
  CheckNotDisposed();
  return platform::make<ContactSnapshot>(std::vector<Ref<CContact>>(members_.begin(), members_.end()));
}

void CGroup::Sort(const Ref<CContactListSortStrategy>& strategy) {
  CheckNotDisposed();
  if (!strategy) return;
  // The strategy works on a copy that also keeps the contacts alive while the list is empty. New
  // nodes get new iterators, so the position map has to be rebuilt, and any walk in progress ends.
  std::vector<Ref<CContact>> order(members_.begin(), members_.end());
  strategy->SortContacts(order);
  members_.clear();
  positions_.clear();
  cursor_ = members_.end();
  for (auto& contact : order) {
    if (!contact) continue;
    auto it = members_.insert(members_.end(), contact);
    positions_[contact.get()].Add(it);
  }
}

// --- the core's group record ---

void CGroup::UpdateFromContainer(const Ref<CValueContainer>& record) {
  CheckNotDisposed();
  if (!record) return;
  const auto login = platform::try_unbox<String>(record->GetValue(u"login"));
  const auto nick = platform::try_unbox<String>(record->GetValue(u"nick"));
  const auto service = platform::try_unbox<std::int32_t>(record->GetValue(u"group_service"));
  const auto collapsed = platform::try_unbox<bool>(record->GetValue(u"group_collapsed"));
  // The login goes first because the IsCollapsed setter sends login_ as the target of the change.
  // Fields that are missing or of another type are skipped.
  if (login && String::CompareOrdinal(*login, login_) != 0) Login(*login);
  if (collapsed && *collapsed != is_collapsed_) IsCollapsed(*collapsed);
  if (nick && String::CompareOrdinal(*nick, nick_) != 0) Nick(*nick);
  static constexpr struct {
    const char16_t* id;
    const char16_t* caption;
  } kCaptions[] = {
      {kTemporaryGroupId, u"ContactList_GroupTemporary"},
      {kSuggestGroupId, u"ContactList_GroupSuggest"},
      {kNotAuthorizedGroupId, u"ContactList_GroupNotAuth"},
      {kMultichatGroupId, u"ContactList_GroupMultichats"},
  };
  // Runs after the record's nick is applied, so a special group's resource caption wins over it.
  // It is matched on login_, so it also applies when the record has no login, and raises "Nick" on
  // each update.
  for (const auto& special : kCaptions) {
    if (login_ == special.id) {
      Nick(LoadResourceString(special.caption));
      break;
    }
  }
  if (service) service_ = *service;
}

// --- derived kinds ---

MultichatContactsList::MultichatContactsList() : CGroup(kMultichatMembersGroupId) { Nick(u"MultichatContactsNick"); }

}  // namespace GUI
