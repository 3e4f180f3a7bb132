// GUI::RecentCallsList: the call log of one account, made once per account by
// its CIMActiveControls with the account's login, and handed the account's
// recent-calls collection (SetItems) right after.
//  - The rows live in the account's ContactsCollection; the list shows it,
//    announces each of its changes as RecentCallsItemsChanged (login, count)
//    on the notification hub and shows mpNoCallsText only while it is empty.
//  - A call the call manager creates (the hub's CallMessage) of a contact of
//    this list's account moves that contact's row to the top as a new row
//    following the call; calls of other accounts' contacts, and ids the
//    manager does not hold, change nothing.
//  - Selecting a selectable contact row raises ContactChatActivation (the
//    row's contact, reason 8).
//  - ClearItems shows an empty vector, stops following the collection and
//    empties it (nothing announced).
// View "Controls/ContactList/RecentCallsList.xaml": parts
// mpContactsListControl, mpNoCallsText; connection 1 on the list: its
// selection, then its SizeChanged (a handler that does nothing; the main
// control sizes the list from outside).
// Every handler holds the list weakly. UI thread only.
#pragma once

#include <cstdint>

#include "GUI/Controls/templated_list_view.h"
#include "GUI/calls/recent_call_data_item.h"
#include "GUI/contactlist/contacts_collection.h"
#include "GUI/model/event_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/text.h"

namespace GUI {

class RecentCallsList : public XamlView<RecentCallsList, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.RecentCallsList";

  explicit RecentCallsList(platform::String login);
  ~RecentCallsList() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<RecentCallsList>& Descriptor();

  // The account login the list was made with.
  const platform::String& ListName() const { return login_; }

  void SetItems(const platform::Ref<ContactsCollection>& items);
  bool EnableNewItemsAnimation() const;
  void EnableNewItemsAnimation(bool enable);
  std::int32_t ItemsCount() const;
  platform::Ref<CContactDataItem> LastCall() const;
  void ScrollToLast();
  void ScrollToFirst();
  void ClearItems();
  // The collection shown (null before SetItems).
  const platform::Ref<ContactsCollection>& Items() const { return items_; }

  platform::Ref<TemplatedListView> mpContactsListControl;
  platform::Ref<platform::xaml::controls::TextBlock> mpNoCallsText;

  // The handlers.
  void OnSelectionChanged(const platform::Ref<platform::Object>& sender,
                          const platform::Ref<platform::xaml::controls::SelectionChangedEventArgs>& e);
  void OnListSizeChanged(platform::Ref<platform::Object> sender,
                         platform::Ref<platform::xaml::SizeChangedEventArgs> e);
  void OnCallMessage(const platform::Ref<platform::Object>& sender, const platform::Ref<CCallMessageArgs>& e);
  void OnItemsChanged();

 private:
  void ScrollTo(bool last);

  platform::String login_;
  platform::Ref<ContactsCollection> items_;
  platform::EventRegistrationToken items_token_{};
  bool view_loaded_ = false;
};

}  // namespace GUI
