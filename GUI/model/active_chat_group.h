// GUI::CActiveChatGroup: the open chats of all accounts (the strip at the
// top of the contact list), newest first, and GUI::CActiveChatSortStrategy,
// the order in which they are stored.
//
// The group follows the event hub: a chat activation adds the contact
// (kinds 5: counts only; 12 and 13: nothing), RemoveContact and
// RemoveContactConfirmed close its chat, ContactListSizeChanged sets
// VisibleRowCount, ContactListLoaded rebuilds the list from the stored text
// (Restore, then a ContactListUpdate of UpdateType 11). A 30-second
// DispatcherTimer closes chats idle for more than 24 hours (the first
// VisibleRowCount positions) or 60 minutes (the others); a chat with unread
// messages is brought to the top instead. Every change raises the hub's
// ActiveChatGroup (counts) and ContactListUpdate (1 added, 0 removed, 7
// brought to the top) and stores the list in the settings'
// ActiveChatSettings as
//   <r><i l="account" p="protocol"><c l="contact" t="ticks"/>...</i>...</r>
// (accounts by descending login, chats of an account in list order; the
// empty text for no chats).
//
// Contract: open chats are told apart by contact object, not by login, so
// the same login on two accounts gives two chats and closing one leaves the
// other. A last event in the future counts as age 0 (a clock set back or a
// list roamed from another device closes nothing). Stored text that is not
// well-formed restores nothing; entries of accounts or contacts not present
// are skipped, and a chat whose account is gone is not written. The group's
// members keep their own Group. The timer and the hub handlers hold the
// group weakly; destruction and Dispose stop the timer and remove the
// handlers.
// Threading: UI thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <vector>

#include "GUI/model/group.h"
#include "platform/xaml/dispatcher_timer.h"

class CGUINotificationManager;

namespace GUI {

class CContactChatActivationArgs;
enum class ContactListUpdateType : std::int32_t;

// The writer's order: a stable sort by account, the larger account login
// (ordinal) first.
class CActiveChatSortStrategy : public platform::Object {
 public:
  CActiveChatSortStrategy() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CActiveChatSortStrategy"; }
  void Sort(std::vector<platform::Ref<CContact>>& chats) const;
};

class CActiveChatGroup : public CGroup {
 public:
  static constexpr std::int32_t kDefaultVisibleRowCount = 12;
  // The expiry pass runs every 30 s.
  static constexpr std::int64_t kExpiryInterval = 300000000;

  CActiveChatGroup();
  ~CActiveChatGroup() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CActiveChatGroup"; }

  // Raises the hub's ActiveChatGroup with the chat count, the sum of their
  // unread counts and `activated`.
  void NotifyChanged(bool activated);
  // Moves an open chat (this very object) to the top with a new last-event
  // time; nothing for a contact that is not an open chat.
  void BringToTop(const platform::Ref<CContact>& contact);
  std::int32_t VisibleRowCount() const { return visible_row_count_; }
  void VisibleRowCount(std::int32_t rows) { visible_row_count_ = rows; }
  // Adds the stored chats of the signed-in accounts (no event, no write).
  void Restore();

  // Opens a chat at the top (no check that it is open already).
  void AddContact(const platform::Ref<CContact>& contact) override;
  // Closes the contact's chat; also for a contact that has none, it clears
  // the flag and the unread count, raises the events and writes the list.
  void RemoveContact(const platform::Ref<CContact>& contact) override;
  // The open chats by presence, then the latest event, then name.
  platform::Ref<ContactSnapshot> GetContacts() override;

  // The open chats, position 0 (the newest) first.
  const std::vector<platform::Ref<CContact>>& OpenChats() const { return chats_; }
  // Whether this very contact object has an open chat.
  bool IsOpenChat(const platform::Ref<CContact>& contact) const;
  // The expiry pass (the timer's tick).
  void ExpireChats();
  // The stored text for the open chats now.
  platform::String BuildStoredText() const;
  bool IsTimerRunning() const { return timer_ && timer_->IsEnabled(); }

  // Stops the timer, leaves the hub, then closes the group.
  void Dispose();

 protected:
  void AttachContact(const platform::Ref<CContact>&) override {}
  void DetachContact(const platform::Ref<CContact>&) override {}

 private:
  void Insert(const platform::Ref<CContact>& contact, std::int64_t ticks);
  // Leaves the group base, keeping the other open chats of the same login
  // in its login index.
  void LeaveBase(const platform::Ref<CContact>& contact);
  void OnChatActivation(const platform::Ref<CContactChatActivationArgs>& args);
  void Rebuild();
  void RaiseUpdate(ContactListUpdateType type, const platform::Ref<CContact>& contact, bool as_item);
  void WriteStoredList();
  void Detach();

  std::int32_t visible_row_count_ = kDefaultVisibleRowCount;
  std::vector<platform::Ref<CContact>> chats_;
  platform::Ref<CActiveChatSortStrategy> writer_order_;
  platform::Ref<platform::xaml::DispatcherTimer> timer_;
  platform::EventRegistrationToken tick_token_{};
  platform::WeakRef<CGUINotificationManager> hub_;
  platform::EventRegistrationToken activation_token_{}, remove_token_{}, size_token_{}, loaded_token_{},
      confirmed_token_{};
};

}  // namespace GUI
