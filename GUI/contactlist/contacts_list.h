// GUI::ContactsList: the contact-list control of the main screen. It stacks
// the open-chats strip (mpActiveChatTopBlock), the list of rows
// (mpContactsListControl) and, in its place while a search runs, the search
// results (mpSearchContactsListControl).
//
// Rows: one flat ContactsCollection (the shown rows), changed section by
// section by ApplyUpdate and rebuilt whole by Rebuild: the open-chats section, then per account in container order
// either one section per group (ShowInGroups on; suggestions last, a group
// being deleted absent) or the account's whole list under one header whose
// group is a CWholeContactListGroup of all its groups but the suggestions.
// A rebuild is refused while a row drag runs or the search results show;
// the rebuild owed then follows the end of the drag, of the search, or a
// removal from the open chats. The remembered contact (the last selected
// one) is selected again after every rebuild, without scrolling.
//
// What the main screen sees: the eight events (each a CSelectItemEventArgs
// with the list as sender) and the operations below. What the list follows:
// the hub's contact-list loads and updates, chat activations, the on-screen
// keyboard and the open-chats counts, and PointerCaptureLost of the root
// frame (the end of a row drag). Every subscription holds the list weakly.
//
// The strip is shown while the last open chat's row is out of sight (above
// the top edge, y = 0 included, below the bottom edge, or not realised),
// never while the search results show or there are no open chats.
//
// SelectMainTab selects a tab of the main screen that holds the list.
// UI thread only. Failures of platform calls reach the caller, except in
// the selection handler, the size handler and the strip decision, which end
// quietly.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "GUI/Controls/templated_list_view.h"
#include "GUI/contactlist/active_chat_top_block_control.h"
#include "GUI/contactlist/contact_data_item.h"
#include "GUI/contactlist/contacts_collection.h"
#include "GUI/contactlist/group_data_item.h"
#include "GUI/model/contact.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/dispatcher_timer.h"

class XOBRA_CCyrSymbols;

namespace GUI {

class CActiveChatGroup;
class CActiveChatGroupEventArgs;
class CContactChatActivationArgs;
class CContactListUpdateArgs;
class CKeyboardShowedArgs;
class CLastUnreadMessageRequestArgs;
class CRemoveContactArgs;
class CSearchQueryChangedArgs;
class CSelectItemEventArgs;

class ContactsList : public XamlView<ContactsList, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.ContactsList";
  // Rows of this height make the row count stored in the settings.
  static constexpr double kRowHeight = 60.0;
  // Below this scroll offset the open chats are in view.
  static constexpr double kStripOffset = 5.0;
  using SelectEvent = platform::Event<platform::Ref<platform::Object>, platform::Ref<CSelectItemEventArgs>>;
  using ContactVector = std::vector<platform::Ref<CContact>>;

  ContactsList();
  ~ContactsList() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<ContactsList>& Descriptor();

  // The twelve row Styles of the list and the five of the search results,
  // in registration order.
  static const std::vector<const char16_t*>& RowStyleNames();
  static const std::vector<const char16_t*>& SearchStyleNames();

  SelectEvent ContactSelected;
  SelectEvent ContactActivated;
  SelectEvent ContactDoubleTapped;
  SelectEvent ContactRightTapped;
  SelectEvent GroupRightTapped;
  SelectEvent ContactHolding;
  SelectEvent ContactHoldingAlternate;
  SelectEvent SearchContactSelected;

  // Reads and writes EnableItemChangeAnimation of the list of rows.
  virtual bool EnableNewItemsAnimation() const;
  virtual void EnableNewItemsAnimation(bool enable);

  virtual void ScrollToBottom();
  virtual void ScrollToTop();
  // Selects the contact's row (scrolled into view when asked); false when
  // the contact has no row. An already selected row: true, nothing raised.
  virtual bool SelectContact(const platform::Ref<CContact>& contact, bool scroll_into_view);
  // The open-chats row, made (with its group, restored) on first use.
  virtual platform::Ref<CActiveChatGroupDataItem> ActiveChat();
  // Empties both lists and stops the drag timer.
  virtual void Clear();
  // Takes the contact out of the open chats and queues a rebuild.
  virtual void RemoveFromOpenChats(const platform::Ref<CContact>& contact);
  virtual void RemoveListedContact(const platform::Ref<CContact>& contact);
  virtual void AddListedContact(const platform::Ref<CContact>& contact);

  // --- population ---
  void Rebuild();
  void ShowRows(const platform::Ref<ContactsCollection>& rows);
  void ReleaseRowPointers(bool hide);
  void RebuildListedContacts();
  void ShowSearchResults(bool show);
  // Filters the listed contacts by the query into the search results
  // (lower-cased nick and login, and the nick's Latin form); a submitted
  // query picks the first result. An empty query leaves the search.
  void ApplySearch(const platform::Ref<CSearchQueryChangedArgs>& args);
  const platform::Ref<ContactsCollection>& SearchRows() const { return search_rows_; }

  // --- changes applied section by section (see contacts_list_updates.cpp) ---
  // Applies one contact-list change (null: rebuild), or owes a rebuild
  // while a drag or the search runs.
  void ApplyUpdate(const platform::Ref<CContactListUpdateArgs>& args);
  void ApplyContactRemoved(const platform::Ref<CGroup>& group, const platform::Ref<CContact>& contact);
  void ApplyContactAdded(const platform::Ref<CGroup>& group, const platform::Ref<CContact>& contact);
  void ApplyGroupRemoved(const platform::Ref<CGroup>& group);
  void ApplyContactMoved(const platform::Ref<CGroup>& previous, const platform::Ref<CContact>& contact);
  void ApplyContactsChanged(const platform::Ref<CGroup>& group,
                            const platform::Ref<platform::Vector<platform::Ref<CContact>>>& contacts);
  void ApplyGroupReset(const platform::Ref<CGroup>& group);
  // Takes a group's contact rows (the open chats: the whole section) out of
  // the shown rows; lays them back in behind the header (the open chats: at
  // the top).
  void RemoveGroupRows(const platform::Ref<CGroup>& group);
  void InsertGroupRows(const platform::Ref<CGroup>& group);
  // Shows the chat of `contact` in the list and the main screen (tab -1:
  // keep the current tab).
  void OpenContactChat(const platform::Ref<CContact>& contact, std::int32_t tab);
  // The open-chats strip decision (see the header comment).
  void UpdateOpenChatsStrip();

  // --- state, for the main screen and tests ---
  const platform::Ref<ContactsCollection>& ShownRows() const { return shown_rows_; }
  const ContactVector* ListedContacts() const { return listed_contacts_.get(); }
  platform::Ref<CContact> RememberedContact() const { return remembered_contact_.Resolve(); }
  bool IsDragInProgress() const { return drag_in_progress_; }
  bool IsRebuildPending() const { return rebuild_pending_; }
  const platform::Ref<platform::xaml::DispatcherTimer>& DragTimer() const { return drag_timer_; }
  const std::shared_ptr<XOBRA_CCyrSymbols>& Alphabet() const { return alphabet_; }
  // Full rebuilds run so far.
  std::int32_t RebuildCount() const { return rebuild_count_; }

  platform::Ref<ActiveChatTopBlockControl> mpActiveChatTopBlock;
  platform::Ref<platform::xaml::controls::Grid> mpContactListGridRoot;
  platform::Ref<platform::xaml::controls::Grid> mpContactListGrid;
  platform::Ref<TemplatedListView> mpContactsListControl;
  platform::Ref<TemplatedListView> mpSearchContactsListControl;
  platform::Ref<platform::xaml::controls::TextBox> mpSearchContactText;

 protected:
  // Selects tab `tab` of the main screen holding the list (none: nothing).
  virtual void SelectMainTab(std::int32_t tab);
  // The hub's search query: the search, then the strip decision.
  void OnSearchQueryChanged(const platform::Ref<platform::Object>& sender,
                            const platform::Ref<CSearchQueryChangedArgs>& args);

 private:
  using Sender = platform::Ref<platform::Object>;
  friend struct ContactsListWiring;

  // --- list handlers (wired by the view) ---
  void OnListSelectionChanged(const Sender& sender,
                              const platform::Ref<platform::xaml::controls::SelectionChangedEventArgs>& e);
  void OnListSizeChanged(Sender sender, platform::Ref<platform::xaml::SizeChangedEventArgs> e);
  void OnListScrollOffsetChanged(const Sender& sender, double offset);
  void OnTopBlockTapped(Sender sender, platform::Ref<CActiveChatTopBlockEventArgs> e);
  void OnSearchSelectionChanged(Sender sender, platform::Ref<platform::xaml::controls::SelectionChangedEventArgs> e);
  void OnSearchTextChanged(Sender sender, platform::Ref<platform::xaml::controls::TextChangedEventArgs> e);
  void OnSearchKeyDown(Sender sender, platform::Ref<platform::xaml::input::KeyRoutedEventArgs> e);
  void OnListRightTapped(Sender sender, platform::Ref<platform::xaml::input::RightTappedRoutedEventArgs> e);
  void OnImageFailed(Sender sender, platform::Ref<platform::xaml::controls::ExceptionRoutedEventArgs> e);
  // --- row gestures (wired by the row templates) ---
  void OnContactTapped(Sender sender, platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnContactRightTapped(Sender sender, platform::Ref<platform::xaml::input::RightTappedRoutedEventArgs> e);
  void OnContactDoubleTapped(Sender sender, platform::Ref<platform::xaml::input::DoubleTappedRoutedEventArgs> e);
  void OnContactHolding(Sender sender, platform::Ref<platform::xaml::input::HoldingRoutedEventArgs> e);
  void OnContactHoldingAlternate(Sender sender, platform::Ref<platform::xaml::input::HoldingRoutedEventArgs> e);
  void OnGroupRightTapped(Sender sender, platform::Ref<platform::xaml::input::RightTappedRoutedEventArgs> e);
  void RaiseHold(SelectEvent& event, const Sender& sender,
                 const platform::Ref<platform::xaml::input::HoldingRoutedEventArgs>& e);
  void RaiseFor(SelectEvent& event, const platform::Ref<CContact>& contact);
  // --- drag ---
  void OnDragItemsStarting(Sender sender, platform::Ref<platform::xaml::controls::DragItemsStartingEventArgs> e);
  void OnDragOut(Sender sender, platform::Ref<platform::xaml::input::DragEventArgs> e);
  void OnDragIn(Sender sender, platform::Ref<platform::xaml::input::DragEventArgs> e);
  void OnDragTimerTick();
  void OnRootPointerCaptureLost(const platform::Ref<platform::xaml::input::PointerRoutedEventArgs>& e);
  // --- hub ---
  void OnContactListLoaded(const platform::Ref<CContactListUpdateArgs>& args);
  void OnContactListUpdate(const platform::Ref<CContactListUpdateArgs>& args);
  void OnContactChatActivation(const platform::Ref<CContactChatActivationArgs>& e);
  void OnKeyboardShowed(const platform::Ref<CKeyboardShowedArgs>& e);
  void OnActiveChatGroupChanged(const platform::Ref<CActiveChatGroupEventArgs>& e);
  void OnRemoveContact(const platform::Ref<CRemoveContactArgs>& e);
  void OnLastUnreadMessageRequest(const platform::Ref<CLastUnreadMessageRequestArgs>& e);

  void Subscribe();
  void SetUpList(TemplatedListView& list, const std::vector<const char16_t*>& styles);
  void ScrollRowIntoView(const platform::Ref<platform::Object>& row);
  void QueueRebuild();
  bool WindowShowsFrame() const;
  bool IsSearchShown() const;
  void CloseOpenChat(const platform::Ref<CContact>& contact);
  platform::Ref<CActiveChatGroup> OpenChatsGroup() const;
  // The shown header row of `group` (null when not shown).
  platform::Ref<CGroupDataItem> GroupRow(const platform::Ref<CGroup>& group) const;

  platform::Ref<ContactsCollection> shown_rows_;
  platform::Ref<ContactsCollection> search_rows_;
  platform::WeakRef<CContact> remembered_contact_;
  platform::WeakRef<CContactDataItem> dragged_out_row_;
  bool drag_in_progress_ = false;
  bool rebuild_pending_ = false;
  platform::Ref<platform::xaml::DispatcherTimer> drag_timer_;
  platform::Ref<CActiveChatGroupDataItem> active_chat_;
  std::shared_ptr<XOBRA_CCyrSymbols> alphabet_;
  std::unique_ptr<ContactVector> listed_contacts_;
  std::int32_t rebuild_count_ = 0;
};

}  // namespace GUI
