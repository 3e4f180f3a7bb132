// GUI::CGroup: the GUI object of one group of an account's contact list (a
// server group or one of the special groups the core invents), and the
// groups the GUI builds for itself:
// - CGroupNotOwner: a display-only group (the suggestions block's),
// - CWholeContactListGroup: all contacts when groups are hidden,
// - MultichatContactsList: the members of one group chat,
// - CActiveChatGroup: the open chats (active_chat_group.h).
// Ownership: adding a contact to a CGroup makes it the contact's Group and
// removing it (RemoveContact) clears that; the four derived kinds only show
// contacts and never change a contact's Group.
//
// Members: a login index (one entry per login; another object under an
// indexed login replaces the entry) and a member list in display order,
// which may hold the same contact more than once. Count (text) and
// GetContactCount / ContactCount (number) are the index's size.
// AddContact appends and raises "Count"; RemoveContact takes out the
// index entry and every list entry of that object, raises "Count";
// RemoveContactByLogin erases the index entry and the first list entry of
// that login only (no "Count", Group untouched); Clear empties both and
// raises "Count" (the contacts keep their Group). GetContacts is a new
// observable snapshot. GetFirstContact / GetNextContact share one cursor;
// Next before any First, at the end or after Clear answers null, and a
// removal of the entry under the cursor ends the walk.
//
// Notices: "Nick" and "Login" on every set; "IsCollapsed" when the flag
// really changes while the group has an account (the change is also posted
// to the core as a contact-list view change). IM and IsAwaitForDeleting
// (copied to every member) raise nothing.
// Dispose closes the group once; later calls of its public members throw
// ObjectDisposedException. UI thread only; no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "GUI/model/contact.h"
#include "GUI/model/contact_service_type.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/collections.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"

namespace GUI {

class CBaseIM;
class CContactListSortStrategy;

// Special group ids shared by the core and the GUI.
inline constexpr const char16_t* kTemporaryGroupId = u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}";
inline constexpr const char16_t* kSuggestGroupId = u"{743A1E3C-3AD8-11E2-A647-A5BF6188709B}";
inline constexpr const char16_t* kNotAuthorizedGroupId = u"{533322EE-AA23-4574-9A9F-FDF0DA6B4E58}";
inline constexpr const char16_t* kMultichatGroupId = u"{EE998B21-4CF5-4DF4-8644-0859B43FBE43}";
inline constexpr const char16_t* kIgnoreGroupId = u"{C504CC90-0BAD-11E2-892E-0800200C9A66}";
inline constexpr const char16_t* kMultichatMembersGroupId = u"{60845298-9D24-44E6-B45B-783A982F6CE8}";
inline constexpr const char16_t* kActiveChatGroupId = u"{EA247499-8593-4716-8479-1D06D231A050}";
inline constexpr const char16_t* kSuggestionsViewGroupId = u"{17FEA34F-716E-4761-8E6D-B95E3FE552A2}";

using ContactSnapshot = platform::ObservableVector<platform::Ref<CContact>>;

// Hash and equality of login keys (platform::String or std::u16string) that
// take views as well, so a lookup by login makes no key string. Hashes as
// std::hash<std::u16string> does.
struct LoginKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::u16string_view key) const noexcept { return std::hash<std::u16string_view>{}(key); }
};
struct LoginKeyEqual {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const noexcept { return a == b; }
};

class CGroup : public platform::xaml::DependencyObject, public platform::xaml::data::INotifyPropertyChanged {
 public:
  CGroup();
  explicit CGroup(platform::String login);
  ~CGroup() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CGroup"; }

  // Ends the calls of every indexed member (CContact::EndCalls).
  void EndCalls();
  bool IsAwaitForDeleting() const;
  void IsAwaitForDeleting(bool v);
  platform::Ref<CBaseIM> IM() const;
  void IM(const platform::Ref<CBaseIM>& im);
  bool IsCollapsed() const;
  void IsCollapsed(bool v);
  // A messaging network's group (services 0, 1, 5) that is none of "not in
  // list" (any case), the temporary, not-authorized and suggested groups.
  bool IsNaitive() const;
  platform::String Nick() const;
  void Nick(platform::String nick);
  platform::String Login() const;
  void Login(platform::String login);
  platform::String Count() const;
  platform::Ref<CContact> GetNextContact();
  platform::Ref<CContact> GetFirstContact();
  // Null for the empty login and for logins not indexed.
  platform::Ref<CContact> FindContact(const platform::String& login) const;
  std::int32_t GetContactCount() const;
  std::uint32_t ContactCount() const;

  // Raises PropertyChanged with this group as sender.
  virtual void RaisePropertyChanged(const platform::String& name);
  virtual void AddContact(const platform::Ref<CContact>& contact);
  // Room for `count` more members, so that adding them rehashes nothing.
  void ReserveContacts(std::size_t count);
  // AddContact for each item, in order; null adds nothing.
  virtual void AddContacts(const platform::Ref<platform::Vector<platform::Ref<CContact>>>& items);
  virtual void RemoveContact(const platform::Ref<CContact>& contact);
  virtual void RemoveContactByLogin(const platform::String& login);
  virtual void Clear();
  virtual platform::Ref<ContactSnapshot> GetContacts();
  // The strategy reorders the member list; null does nothing. No notice.
  virtual void Sort(const platform::Ref<CContactListSortStrategy>& strategy);

  // Applies one group record of the core: "login", "group_collapsed"
  // (through the IsCollapsed setter), "nick", the captions of the special
  // groups from resources, "group_service".
  void UpdateFromContainer(const platform::Ref<CValueContainer>& record);

  std::int32_t Service() const;
  void Service(std::int32_t service);

  void Dispose();
  bool IsDisposed() const { return disposed_; }

  // Group rename: an optimistic rename that the core confirms. A
  // CRenameGroupRequest is queued for sending; when it is sent the group
  // takes the new name (Nick, then Login, re-keyed in its account's contact
  // list) and the hub's ContactListUpdate reports it (type 9); when it
  // fails (error, time-out or cancel) the group gets back the nick and the
  // login it had and the same notice follows. The request's handlers hold
  // the group weakly: a group gone meanwhile is left alone.
  void Rename(const platform::String& new_name);

 protected:
  // Make the contact's Group this group / none; nothing for null. The
  // derived kinds override both with nothing.
  virtual void AttachContact(const platform::Ref<CContact>& contact);
  virtual void DetachContact(const platform::Ref<CContact>& contact);
  void CheckNotDisposed() const;

 private:
  using MemberList = std::list<platform::Ref<CContact>>;
  void EraseEntry(MemberList::iterator it);
  // The member-list entries of one object, in the order they were added: an
  // object is nearly always a member once, so the first is kept inline and
  // only further ones take a vector.
  class Positions {
   public:
    void Add(MemberList::iterator it) {
      if (has_first_) {
        more_.push_back(it);
      } else {
        first_ = it;
        has_first_ = true;
      }
    }
    void Remove(MemberList::iterator it) {
      if (has_first_ && first_ == it) {
        has_first_ = !more_.empty();
        if (has_first_) {
          first_ = more_.front();
          more_.erase(more_.begin());
        }
        return;
      }
      std::erase(more_, it);
    }
    bool Empty() const { return !has_first_; }
    template <typename Visit>
    void ForEach(Visit&& visit) const {
      if (!has_first_) return;
      visit(first_);
      for (MemberList::iterator it : more_) visit(it);
    }

   private:
    MemberList::iterator first_{};
    bool has_first_ = false;
    std::vector<MemberList::iterator> more_;
  };

  bool is_await_for_deleting_ = false;
  bool is_collapsed_ = false;
  bool disposed_ = false;
  platform::WeakRef<CBaseIM> im_;
  std::int32_t service_ = 0;
  // Keyed by the members' own login strings (shared, not copied).
  std::unordered_map<platform::String, platform::Ref<CContact>, LoginKeyHash, LoginKeyEqual> index_;
  MemberList members_;
  // Where each object stands in the member list, so removing a contact
  // costs its own entries, not a walk of the list.
  std::unordered_map<const CContact*, Positions> positions_;
  MemberList::iterator cursor_;
  platform::String nick_;
  platform::String login_;
};

// A group the GUI fills for display only.
class CGroupNotOwner : public CGroup {
 public:
  explicit CGroupNotOwner(platform::String login) : CGroup(std::move(login)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CGroupNotOwner"; }

 protected:
  void AttachContact(const platform::Ref<CContact>&) override {}
  void DetachContact(const platform::Ref<CContact>&) override {}
};

// All contacts as one group when the list is shown without groups.
class CWholeContactListGroup : public CGroup {
 public:
  CWholeContactListGroup() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CWholeContactListGroup"; }

 protected:
  void AttachContact(const platform::Ref<CContact>&) override {}
  void DetachContact(const platform::Ref<CContact>&) override {}
};

// The members of one group chat.
class MultichatContactsList : public CGroup {
 public:
  MultichatContactsList();
  platform::String GetRuntimeClassName() const override { return u"GUI.MultichatContactsList"; }

 protected:
  void AttachContact(const platform::Ref<CContact>&) override {}
  void DetachContact(const platform::Ref<CContact>&) override {}
};

}  // namespace GUI
