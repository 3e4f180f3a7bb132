/*
 * Connects the result list view to a CSearchResultVector and turns clicks and selections in its
 * rows into events for the surrounding form. The descriptor ties the numbered connections of the
 * markup to the handlers, and the constructor subscribes to the notification hub before loading
 * the view. Items and Reset share showing_results_, which records whether the list's source is the
 * results or an empty stand-by collection. Row handlers find their row through the data context of
 * the clicked element, so they depend on the layout of the row template.
 */
#include "GUI/search/user_search_result_list.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/contact_ref.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

namespace {

constexpr double kMinHeight = 55.0;
constexpr double kMaxHeight = 255.0;
// The components are alpha, red, green and blue. Alpha 0x00 is fully transparent; 0xDC is 220 of
// 255, about 86 percent opaque.
constexpr xaml::Color kTransparentWhite{0x00, 0xFF, 0xFF, 0xFF};
constexpr xaml::Color kAlternateColor{0xDC, 0xEE, 0xEE, 0xEE};

}  // namespace

// The list control's selection event is its own, not a platform event; a
// row's group selector follows the row's chosen group both ways.
struct UserSearchResultListWiring {
  // The binding names no source, so it resolves against the selector's data context, the row.
  // Two-way mode carries the user's choice into the row and the row's index back into the
  // selector.
  static void GroupSelector(UserSearchResultList&, const Ref<platform::Object>& target) {
    auto box = platform::safe_cast<controls::ComboBox>(target);
    auto binding = platform::make<xaml::data::Binding>();
    binding->Path(String(u"GroupIndex"));
    binding->Mode(xaml::data::BindingMode::TwoWay);
    box->SetBinding(controls::Selector::SelectedIndexProperty(), binding);
  }
  // The subscription is weak because the control itself holds the list; a strong reference from
  // the list's event back to the control would form a cycle and keep both alive.
  static void SelectionChanged(UserSearchResultList& view, const Ref<platform::Object>& target) {
    auto list = platform::safe_cast<TemplatedListView>(target);
    list->TemplatedSelectionChanged.add_weak<UserSearchResultList>(
        Ref<UserSearchResultList>(&view),
        [](const Ref<UserSearchResultList>& v, const Ref<platform::Object>& s,
           const Ref<controls::SelectionChangedEventArgs>& e) { v->OnSearchResultListControlSelectionChanged(s, e); });
  }
};

const XamlViewDescriptor<UserSearchResultList>& UserSearchResultList::Descriptor() {
  static const auto descriptor = [] {
    using V = UserSearchResultList;
    // Built once, on the first call, and shared by all instances. The numbers passed to Wire and
    // used as wiring indexes are the connection ids of the markup and have to change together with
    // it. Connection 2 gets two entries, the index binding and the selection handler.
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///./Controls/AddContactBlock/UserSearchResultList.xaml";
    d.Bind(u"mpSearchResultListControl", &V::mpSearchResultListControl);
    d.Bind(u"translate", &V::translate);
    d.Wire(1, &controls::ButtonBase::Click, &V::OnAddButtonClick);
    d.wiring[2].push_back({&UserSearchResultListWiring::GroupSelector});
    d.Wire(2, &controls::Selector::SelectionChanged, &V::OnComboBoxSelectionChanged);
    d.Wire(3, &controls::ButtonBase::Click, &V::OnInfoButtonClick);
    d.wiring[4].push_back({&UserSearchResultListWiring::SelectionChanged});
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kUserSearchResultListRegistered = (UserSearchResultList::Descriptor(), true);

// Without a notification hub the control still works; it just does not follow contact removals or
// the keyboard.
UserSearchResultList::UserSearchResultList() {
  if (Ref<CGUINotificationManager> hub = GetGUINotificationManager()) {
    Ref<UserSearchResultList> self(this);
    remove_token_ = hub->RemoveContact.add_weak<UserSearchResultList>(
        self, [](const Ref<UserSearchResultList>& control, const Ref<platform::Object>&,
                 const Ref<CRemoveContactArgs>& e) { control->OnRemoveContact(e); });
    keyboard_token_ = hub->KeyboardShowed.add_weak<UserSearchResultList>(
        self, [](const Ref<UserSearchResultList>& control, const Ref<platform::Object>&,
                 const Ref<CKeyboardShowedArgs>& e) { control->OnKeyboardShowed(e); });
  }
  InitializeComponent();
}

// Items hands out references, so the results can outlive this control. Dispose, unlike Clear, also
// rules out any later activity in them.
UserSearchResultList::~UserSearchResultList() {
  // A page still loading ends once its request is cancelled.
  if (results_) results_->Dispose();
}

// Works in two separate steps: making the results with the list's setup, which happens once, and
// showing them, which is repeated after each Reset. The setup is tied to the creation, so the
// first read has to come after the view is loaded; without the list part it is skipped and not
// made up for later.
const Ref<CSearchResultVector>& UserSearchResultList::Items() {
  if (!results_) {
    results_ = platform::make<CSearchResultVector>();
    if (mpSearchResultListControl) {
      auto style = platform::as<xaml::Style>(Resources()->TryLookup(kRowStyle));
      mpSearchResultListControl->AddStyle(kRowStyle, style);
      mpSearchResultListControl->EnableColorAnimation(true);
      mpSearchResultListControl->EnableHeightAnimation(true);
      mpSearchResultListControl->AnimationMinHeight(kMinHeight);
      mpSearchResultListControl->AnimationMaxHeight(kMaxHeight);
      mpSearchResultListControl->EnableItemChangeAnimation(true);
      mpSearchResultListControl->EnableColorAlternate(true);
      mpSearchResultListControl->AnimationMinColor(kTransparentWhite);
      mpSearchResultListControl->AlternateMinColor(kAlternateColor);
    }
  }
  if (!showing_results_) ShowResults();
  return results_;
}

void UserSearchResultList::ShowResults() {
  showing_results_ = true;
  if (mpSearchResultListControl) mpSearchResultListControl->ItemsSource(results_);
}

void UserSearchResultList::ScrollToSelected() {
  if (!mpSearchResultListControl) return;
  if (Ref<platform::Object> selected = mpSearchResultListControl->SelectedTemplatedItem()) {
    mpSearchResultListControl->ScrollIntoView(selected);
  }
}

// The list gets its empty source first, so it is already detached when the results are cleared and
// does not follow that change. The results object itself is kept, which leaves the form's
// subscriptions to it valid for the next search.
void UserSearchResultList::Reset() {
  if (mpSearchResultListControl) {
    mpSearchResultListControl->ItemsSource(platform::make<platform::ObservableVector<Ref<platform::Object>>>());
  }
  showing_results_ = false;
  if (results_) results_->Clear();
}

void UserSearchResultList::OnAddButtonClick(Ref<platform::Object> sender, Ref<xaml::RoutedEventArgs>) {
  auto button = platform::safe_cast<controls::Button>(sender);
  auto row = platform::safe_cast<CSearchContactDataItem>(button->DataContext());
  // Either the choice or the group behind it can be null; then no event is raised and the click
  // has no effect.
  Ref<CGroupDataSource> choice = row->Group();
  Ref<CGroup> group = choice ? choice->Group() : nullptr;
  if (!group) return;
  auto args = platform::make<CAddContactEventArgs>();
  args->Contact(row->Contact());
  args->AuthMessage(row->AuthMessage());
  args->FriendlyName(row->FriendlyContactName());
  args->Group(group);
  AddContactClicked.invoke(Ref<platform::Object>(this), args);
}

// Acts only when a selection was lost: one entry removed and none added. Changing from one entry
// to another reports one added and one removed and is ignored. Selecting index 0 here raises the
// event again, but with an added entry, so that call returns at once and there is no loop. An
// empty selector stays without a selection.
void UserSearchResultList::OnComboBoxSelectionChanged(Ref<platform::Object> sender,
                                                      Ref<controls::SelectionChangedEventArgs> e) {
  auto box = platform::safe_cast<controls::ComboBox>(sender);
  if (!e || e->AddedItems()->Size() != 0 || e->RemovedItems()->Size() != 1) return;
  if (box->ItemCount() > 0) box->SelectedIndex(0);
}

// The row is read from the button's parent, which has to be a Grid; moving the button into another
// kind of panel in the markup breaks the cast.
void UserSearchResultList::OnInfoButtonClick(Ref<platform::Object> sender, Ref<xaml::RoutedEventArgs>) {
  auto button = platform::safe_cast<controls::Button>(sender);
  auto grid = platform::safe_cast<controls::Grid>(xaml::VisualTreeHelper::GetParent(button));
  auto row = platform::safe_cast<CSearchContactDataItem>(grid->DataContext());
  std::shared_ptr<CGUIDispatcherBase> gui = GetGUIDispatcher();
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  Ref<controls::Frame> frame = pages ? pages->GetRootFrame() : nullptr;
  if (!frame) return;
  frame->Navigate(String(u"GUI.ContactInfoPage"), platform::make<ContactRef>(row->Contact()));
}

// The event is raised in every case, so listeners also learn that nothing is selected. With no
// added item, several of them, or one that is not a result row, the arguments carry no contact.
void UserSearchResultList::OnSearchResultListControlSelectionChanged(
    const Ref<platform::Object>&, const Ref<controls::SelectionChangedEventArgs>& e) {
  auto args = platform::make<CContactSelectionArgs>();
  if (e && e->AddedItems()->Size() == 1) {
    if (auto row = platform::as<CSearchContactDataItem>(e->AddedItems()->GetAt(0))) args->Contact(row->Contact());
  }
  ContactSelected.invoke(Ref<platform::Object>(this), args);
}

// The removed contact is not looked up among the rows: any removal drops the whole result,
// including the query for further pages. While there are no rows Clear is not called, so a first
// page still loading is not cancelled.
void UserSearchResultList::OnRemoveContact(const Ref<CRemoveContactArgs>& e) {
  if (!e || !e->Contact() || !results_ || results_->Size() == 0) return;
  results_->Clear();
}

// Only the keyboard's hiding is handled. Without a scroll viewer the method ends before the
// translation is touched. The transform set on the control is preferred, and the view's translate
// part is used when that one is not a TranslateTransform.
void UserSearchResultList::OnKeyboardShowed(const Ref<CKeyboardShowedArgs>& e) {
  if (!e || e->IsShowed() || !mpSearchResultListControl) return;
  Ref<controls::ScrollViewer> viewer = mpSearchResultListControl->VerticalScrollViewer();
  if (!viewer) return;
  viewer->ScrollToVerticalOffset(saved_offset_);
  auto transform = platform::as<xaml::media::TranslateTransform>(RenderTransform());
  if (!transform) transform = translate;
  if (transform) transform->Y(saved_translation_);
}

}  // namespace GUI
