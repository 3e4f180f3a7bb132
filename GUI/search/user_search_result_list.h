// GUI::UserSearchResultList: the control that shows the results of a user
// search inside the add-contact forms.
//  - Items: the form's CSearchResultVector, made on the first read, which
//    also registers the control's "ContactListItemStyle" in the list,
//    configures the list (animations, heights 55 to 255, alternate colours)
//    and makes the results its items source. After Reset the list shows a
//    new empty collection, and the next read of Items makes the results its
//    source again (so a later search is shown and paged).
//  - A row's add button raises AddContactClicked (the row's contact, chosen
//    group, request text and name) when the row has a chosen group that
//    still exists; the info button opens "GUI.ContactInfoPage" in the root
//    frame with a ContactRef of the row's contact; a group selector left
//    without a selection reselects its first entry; the list's selection
//    raises ContactSelected (the one added row's contact, else null).
//  - A contact removed anywhere empties the results; the keyboard going
//    away scrolls the list and moves the control back to 0. Both are
//    followed through the notification hub, holding the control weakly.
// View "Controls/AddContactBlock/UserSearchResultList.xaml": parts
// mpSearchResultListControl, translate; connections 1 and 3 (Click of a
// row's add and info buttons), 2 (SelectionChanged of a row's group
// selector), 4 (the list's TemplatedSelectionChanged). UI thread only.
#pragma once

#include "GUI/Controls/templated_list_view.h"
#include "GUI/app/typed_event.h"
#include "GUI/model/event_args.h"
#include "GUI/search/search_result_vector.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class UserSearchResultList : public XamlView<UserSearchResultList, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.UserSearchResultList";
  static constexpr const char16_t* kRowStyle = u"ContactListItemStyle";

  UserSearchResultList();
  ~UserSearchResultList() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<UserSearchResultList>& Descriptor();

  const platform::Ref<CSearchResultVector>& Items();
  // Scrolls the selected row into view, when there is one.
  void ScrollToSelected();
  // A new empty items source for the list; the results (if made) cleared.
  void Reset();

  TypedEvent<platform::Ref<CAddContactEventArgs>> AddContactClicked;
  TypedEvent<platform::Ref<CContactSelectionArgs>> ContactSelected;

  platform::Ref<TemplatedListView> mpSearchResultListControl;
  platform::Ref<platform::xaml::media::TranslateTransform> translate;

  // The handlers of the view.
  void OnAddButtonClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnComboBoxSelectionChanged(platform::Ref<platform::Object> sender,
                                  platform::Ref<platform::xaml::controls::SelectionChangedEventArgs> e);
  void OnInfoButtonClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnSearchResultListControlSelectionChanged(const platform::Ref<platform::Object>& sender,
                                                 const platform::Ref<platform::xaml::controls::SelectionChangedEventArgs>& e);

 private:
  void OnRemoveContact(const platform::Ref<CRemoveContactArgs>& e);
  void OnKeyboardShowed(const platform::Ref<CKeyboardShowedArgs>& e);
  void ShowResults();

  platform::Ref<CSearchResultVector> results_;
  // Whether the list shows the results now (false after Reset).
  bool showing_results_ = false;
  double saved_offset_ = 0.0;
  double saved_translation_ = 0.0;
  platform::EventRegistrationToken remove_token_{};
  platform::EventRegistrationToken keyboard_token_{};
};

}  // namespace GUI
