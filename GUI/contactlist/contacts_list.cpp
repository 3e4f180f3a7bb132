// ContactsList: the view, construction, selection, scrolling, size, the
// strip decision, chat activations and the keyboard.
#include "GUI/contactlist/contacts_list.h"

#include <cmath>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/main/main_control.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/active_chat_group.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/event_args.h"
#include "GUI/search/select_item_event_args.h"
#include "GUI/settings/settings.h"
#include "core/runtime/text/translit_table.h"
#include "platform/resources/application_languages.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
namespace input = platform::xaml::input;

namespace {

constexpr xaml::Color kWhite{255, 255, 255, 255};
constexpr xaml::Color kSelectedColor{220, 218, 222, 227};

}  // namespace

// The list control's own events are not platform events: wired by hand.
struct ContactsListWiring {
  // Runs when the view connects its list control, with the connected element as target; the cast
  // holds the view to having a TemplatedListView there. The handler is added weakly, so the
  // control does not keep the view alive through it.
  static void SelectionChanged(ContactsList& view, const Ref<platform::Object>& target) {
    auto list = platform::safe_cast<TemplatedListView>(target);
    list->TemplatedSelectionChanged.add_weak<ContactsList>(
        Ref<ContactsList>(&view),
        [](const Ref<ContactsList>& v, const Ref<platform::Object>& s,
           const Ref<controls::SelectionChangedEventArgs>& e) { v->OnListSelectionChanged(s, e); });
  }
  static void ScrollOffset(ContactsList& view, const Ref<platform::Object>& target) {
    auto list = platform::safe_cast<TemplatedListView>(target);
    list->ScrollOffsetChanged.add_weak<ContactsList>(
        Ref<ContactsList>(&view),
        [](const Ref<ContactsList>& v, const Ref<platform::Object>& s, const double& offset) {
          v->OnListScrollOffsetChanged(s, offset);
        });
  }
};

// Ties the names and connection numbers of the XAML file to fields and handlers. The numbers come
// from the markup, so an element that gets another number there needs the same change here. The
// result is built once and shared by all lists.
const XamlViewDescriptor<ContactsList>& ContactsList::Descriptor() {
  static const auto descriptor = [] {
    using V = ContactsList;
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///./Controls/ContactList/ContactsList.xaml";
    d.Bind(u"mpActiveChatTopBlock", &V::mpActiveChatTopBlock);
    d.Bind(u"mpContactListGridRoot", &V::mpContactListGridRoot);
    d.Bind(u"mpContactListGrid", &V::mpContactListGrid);
    d.Bind(u"mpContactsListControl", &V::mpContactsListControl);
    d.Bind(u"mpSearchContactsListControl", &V::mpSearchContactsListControl);
    d.Bind(u"mpSearchContactText", &V::mpSearchContactText);
    // Contact row templates: 1, 3, 4, 7 to 12 (RightTapped, Tapped,
    // DoubleTapped, Holding); 2 (Tapped first); 3 and 4 hold with the
    // second hold event.
    for (std::int32_t id : {1, 3, 4, 7, 8, 9, 10, 11, 12}) {
      d.Wire(id, &xaml::UIElement::RightTapped, &V::OnContactRightTapped);
      d.Wire(id, &xaml::UIElement::Tapped, &V::OnContactTapped);
      d.Wire(id, &xaml::UIElement::DoubleTapped, &V::OnContactDoubleTapped);
      d.Wire(id, &xaml::UIElement::Holding,
             id == 3 || id == 4 ? &V::OnContactHoldingAlternate : &V::OnContactHolding);
    }
    d.Wire(2, &xaml::UIElement::Tapped, &V::OnContactTapped);
    d.Wire(2, &xaml::UIElement::RightTapped, &V::OnContactRightTapped);
    d.Wire(2, &xaml::UIElement::DoubleTapped, &V::OnContactDoubleTapped);
    d.Wire(2, &xaml::UIElement::Holding, &V::OnContactHolding);
    // Group row templates.
    for (std::int32_t id : {5, 6}) d.Wire(id, &xaml::UIElement::RightTapped, &V::OnGroupRightTapped);
    d.Wire(13, &controls::Image::ImageFailed, &V::OnImageFailed);
    d.Wire(14, &ActiveChatTopBlockControl::TopBlockTapped, &V::OnTopBlockTapped);
    // Connection 15 is the main list. Its two own events are pushed into the wiring table
    // directly, in between the platform events that Wire adds for the same number.
    d.wiring[15].push_back({&ContactsListWiring::SelectionChanged});
    d.Wire(15, &xaml::FrameworkElement::SizeChanged, &V::OnListSizeChanged);
    d.wiring[15].push_back({&ContactsListWiring::ScrollOffset});
    d.Wire(15, &xaml::UIElement::RightTapped, &V::OnListRightTapped);
    d.Wire(16, &controls::Selector::SelectionChanged, &V::OnSearchSelectionChanged);
    d.Wire(17, &controls::TextBox::TextChanged, &V::OnSearchTextChanged);
    d.Wire(17, &xaml::UIElement::KeyDown, &V::OnSearchKeyDown);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kContactsListViewRegistered = (ContactsList::Descriptor(), true);

// Names of Style resources for the main list. SetUpList looks each one up in the view's Resources
// and casts it to a Style, so a name added here needs a Style with that key in the markup.
const std::vector<const char16_t*>& ContactsList::RowStyleNames() {
  static const std::vector<const char16_t*> names = {
      u"ContactListItemStyle",
      u"ContactListGroupItemStyle",
      u"ContactListActiveChatGroupItemStyle",
      u"ContactListActiveChatContactItemStyle",
      u"ContactListItemNoImageStyle",
      u"ContactListActiveChatContactNoImageItemStyle",
      u"ContactListGroupWholeListItemStyle",
      u"ContactListSuggestItemStyle",
      u"ContactListMultichatItemStyle",
      u"ContactListMultichatItemNoImageStyle",
      u"ContactListActiveMultichatItemStyle",
      u"ContactListActiveMultichatItemNoImageStyle",
  };
  return names;
}

// The search list gets the plain contact, suggestion and multichat styles, and none for group
// headers or open chats.
const std::vector<const char16_t*>& ContactsList::SearchStyleNames() {
  static const std::vector<const char16_t*> names = {
      u"ContactListItemStyle",          u"ContactListItemNoImageStyle",          u"ContactListSuggestItemStyle",
      u"ContactListMultichatItemStyle", u"ContactListMultichatItemNoImageStyle",
  };
  return names;
}

ContactsList::ContactsList() {
  alphabet_ = std::make_shared<XOBRA_CCyrSymbols>(
      XOBRA_CString(platform::resources::ApplicationLanguages::PrimaryLanguageOverride().View()),
      XOBRA_CString(LoadResourceString(u"alphabet_russian_small").View()));
  // The view must be loaded before the calls below, because SetUpList and Subscribe use the list
  // controls without a null check.
  InitializeComponent();
  SetUpList(*mpContactsListControl, RowStyleNames());
  SetUpList(*mpSearchContactsListControl, SearchStyleNames());
  Subscribe();
}

// Registers the named Styles of the view's Resources with `list`, then the
// list's selection colours and animations.
void ContactsList::SetUpList(TemplatedListView& list, const std::vector<const char16_t*>& styles) {
  auto resources = Resources();
  for (const char16_t* name : styles) {
    list.AddStyle(name, platform::safe_cast<xaml::Style>(resources->Lookup(name)));
  }
  // These settings are the same for both lists. Both minimum colours are white, so a row's colour
  // runs between white and kSelectedColor. Item change animation starts switched on;
  // EnableNewItemsAnimation changes it later for the main list alone.
  list.EnableColorAnimation(true);
  list.AnimationMinColor(kWhite);
  list.AnimationMaxColor(kSelectedColor);
  list.AlternateMinColor(kWhite);
  list.EnableItemChangeAnimation(true);
}

ContactsList::~ContactsList() {
  // The timer is stopped first so that it does not go on ticking for a list that no longer exists.
  if (drag_timer_) drag_timer_->Stop();
  for (SelectEvent* e : {&ContactSelected, &ContactActivated, &ContactDoubleTapped, &ContactRightTapped,
                         &GroupRightTapped, &ContactHolding, &ContactHoldingAlternate, &SearchContactSelected}) {
    e->clear();
  }
}

// Connects the list to the notification hub, to its own drag events and to the root frame. The
// handlers are added weakly, so the hub and the frame do not keep the list alive and the
// destructor has nothing to unsubscribe there. Without a dispatcher the hub and frame parts are
// left out, while dragging is still set up.
void ContactsList::Subscribe() {
  Ref<ContactsList> self(this);
  auto gui = GetGUIDispatcher();
  auto hub = gui ? gui->GetNotificationManager() : nullptr;
  if (hub) {
    hub->SearchQueryChanged.add_weak<ContactsList>(
        self, [](const Ref<ContactsList>& list, const Sender&, const Ref<CSearchQueryChangedArgs>& e) {
          // The list passes itself as the sender here, not the hub that raised the event.
          list->OnSearchQueryChanged(list, e);
        });
    hub->ContactChatActivation.add_weak<ContactsList>(
        self, [](const Ref<ContactsList>& list, const Sender&, const Ref<CContactChatActivationArgs>& e) {
          list->OnContactChatActivation(e);
        });
    // Both removal events carry the same argument type and end in one handler, so OnRemoveContact
    // cannot tell from its argument type which of them was raised.
    for (auto* event : {&hub->RemoveContact, &hub->RemoveContactConfirmed}) {
      event->add_weak<ContactsList>(self, [](const Ref<ContactsList>& list, const Sender&,
                                             const Ref<CRemoveContactArgs>& e) { list->OnRemoveContact(e); });
    }
    hub->LastUnreadMessageRequest.add_weak<ContactsList>(
        self, [](const Ref<ContactsList>& list, const Sender&, const Ref<CLastUnreadMessageRequestArgs>& e) {
          list->OnLastUnreadMessageRequest(e);
        });
  }
  drag_in_progress_ = false;
  rebuild_pending_ = false;
  mpContactsListControl->AllowDrop(true);
  // Rows are dragged out of the list (a list of this layer starts no drag
  // without it).
  mpContactsListControl->CanDragItems(true);
  mpContactsListControl->DragItemsStarting.add_weak<ContactsList>(
      self, [](const Ref<ContactsList>& list, Ref<platform::Object> s,
               Ref<controls::DragItemsStartingEventArgs> e) { list->OnDragItemsStarting(std::move(s), std::move(e)); });
  mpContactsListControl->DragLeave.add_weak<ContactsList>(
      self, [](const Ref<ContactsList>& list, Ref<platform::Object> s, Ref<input::DragEventArgs> e) {
        list->OnDragOut(std::move(s), std::move(e));
      });
  mpContactsListControl->DragEnter.add_weak<ContactsList>(
      self, [](const Ref<ContactsList>& list, Ref<platform::Object> s, Ref<input::DragEventArgs> e) {
        list->OnDragIn(std::move(s), std::move(e));
      });
  if (auto pages = gui ? gui->GetActivePages() : nullptr) {
    // The capture loss is watched on the root frame, not on the list; when there is no frame at
    // this moment the handler is not added later by this method.
    if (auto frame = pages->GetRootFrame()) {
      frame->PointerCaptureLost.add_weak<ContactsList>(
          self, [](const Ref<ContactsList>& list, Ref<platform::Object>, Ref<input::PointerRoutedEventArgs> e) {
            list->OnRootPointerCaptureLost(e);
          });
    }
  }
  if (hub) {
    hub->ContactListUpdate.add_weak<ContactsList>(
        self, [](const Ref<ContactsList>& list, const Sender&, const Ref<CContactListUpdateArgs>& e) {
          list->OnContactListUpdate(e);
        });
    hub->ContactListLoaded.add_weak<ContactsList>(
        self, [](const Ref<ContactsList>& list, const Sender&, const Ref<CContactListUpdateArgs>& e) {
          list->OnContactListLoaded(e);
        });
    hub->KeyboardShowed.add_weak<ContactsList>(
        self, [](const Ref<ContactsList>& list, const Sender&, const Ref<CKeyboardShowedArgs>& e) {
          list->OnKeyboardShowed(e);
        });
  }
}

// Reads and sets the main list alone; the search list keeps the value from SetUpList.
bool ContactsList::EnableNewItemsAnimation() const { return mpContactsListControl->EnableItemChangeAnimation(); }

void ContactsList::EnableNewItemsAnimation(bool enable) { mpContactsListControl->EnableItemChangeAnimation(enable); }

void ContactsList::ScrollToBottom() {
  const auto count = mpContactsListControl->ItemCount();
  // An empty list has no last item, and count - 1 would not name a valid position.
  if (count == 0) return;
  mpContactsListControl->ScrollIntoView(mpContactsListControl->ItemAt(count - 1));
  // The layout is brought up to date at once, so the scroll has been carried out when the method
  // returns.
  mpContactsListControl->UpdateLayout();
}

void ContactsList::ScrollToTop() {
  if (mpContactsListControl->ItemCount() == 0) return;
  mpContactsListControl->ScrollIntoView(mpContactsListControl->ItemAt(0));
  mpContactsListControl->UpdateLayout();
}

// Returns whether the contact has a row in the list, not whether the selection changed.
// OpenContactChat relies on this to decide if it must raise ContactActivated itself. The row is
// found by the contact's key, so false means that there is no contact, no rows yet, or no row with
// that key.
bool ContactsList::SelectContact(const Ref<CContact>& contact, bool scroll_into_view) {
  if (!contact || !shown_rows_) return false;
  auto row = shown_rows_->Find(CContactDataItem::GetContactKey(contact));
  auto* item = AsTemplatedRow(row);
  if (!item) return false;
  // A row that is already selected counts as success, but it is neither selected again nor
  // scrolled to, even when scroll_into_view is true.
  if (item->IsSelected()) return true;
  mpContactsListControl->SelectItem(row);
  if (scroll_into_view) ScrollRowIntoView(row);
  return true;
}

void ContactsList::ScrollRowIntoView(const Ref<platform::Object>& row) {
  const auto index = mpContactsListControl->IndexOfItem(row);
  auto settings = GetGUISettings();
  // A negative index means the control does not hold the row. The stored size is set by
  // OnListSizeChanged, so without one the list may not have been laid out yet and the scroll is
  // skipped.
  if (index < 0 || !settings || !settings->ContactListSize()) return;
  mpContactsListControl->ScrollIntoView(mpContactsListControl->ItemAt(static_cast<std::uint32_t>(index)));
  mpContactsListControl->UpdateLayout();
}

Ref<CActiveChatGroupDataItem> ContactsList::ActiveChat() {
  // The group is made on the first call and the same object is returned from then on, so the hub
  // subscription below is added once per list.
  if (active_chat_) return active_chat_;
  active_chat_ = platform::make<CActiveChatGroupDataItem>();
  auto group = platform::make<CActiveChatGroup>();
  if (auto settings = GetGUISettings()) {
    // The visible row count is set before Restore and before the group is attached to its row. It
    // comes from the size that OnListSizeChanged stored, and without one the group keeps its own
    // default.
    if (auto size = settings->ContactListSize()) group->VisibleRowCount(size->RowCount());
  }
  group->Restore();
  if (auto hub = GetGUINotificationManager()) {
    hub->ActiveChatGroup.add_weak<ContactsList>(
        Ref<ContactsList>(this),
        [](const Ref<ContactsList>& list, const Sender&, const Ref<CActiveChatGroupEventArgs>& e) {
          list->OnActiveChatGroupChanged(e);
        });
  }
  active_chat_->Group(group);
  return active_chat_;
}

Ref<CActiveChatGroup> ContactsList::OpenChatsGroup() const {
  // Unlike ActiveChat this never creates the group; the result is null before the first ActiveChat
  // call.
  return active_chat_ ? platform::as<CActiveChatGroup>(active_chat_->Group()) : nullptr;
}

// Empties both lists and their row collections and ends a running drag. The open chats group, the
// remembered contact and the event subscriptions stay, so the list can be filled again afterwards.
void ContactsList::Clear() {
  mpContactsListControl->ItemsSource(platform::make<platform::Vector<Ref<platform::Object>>>());
  if (mpSearchContactsListControl) {
    mpSearchContactsListControl->ItemsSource(platform::make<platform::Vector<Ref<platform::Object>>>());
  }
  if (shown_rows_) shown_rows_->Clear();
  if (search_rows_) search_rows_->Clear();
  if (listed_contacts_) listed_contacts_->clear();
  if (drag_timer_) {
    drag_timer_->Stop();
    drag_timer_ = nullptr;
  }
  // The timer that would have ended a running drag is gone: end it here,
  // or the list would refuse every later rebuild.
  drag_in_progress_ = false;
  dragged_out_row_ = {};
}

void ContactsList::OnListSelectionChanged(const Sender&, const Ref<controls::SelectionChangedEventArgs>& e) {
  // Reacts to exactly one newly selected row. A change that just deselects, or that adds several
  // rows at once, is ignored.
  if (!e || !e->AddedItems() || e->AddedItems()->Size() != 1) return;
  try {
    auto item = e->AddedItems()->GetAt(0);
    auto* row = AsTemplatedRow(item);
    auto contact_row = platform::as<CContactDataItem>(item);
    // Group headers are not contact rows, so selecting one ends here without an event.
    if (!row || !row->IsSelectable() || !contact_row) return;
    auto contact = contact_row->Contact();
    // Stored before ContactSelected is raised, so it is already up to date while the listeners
    // run. The reference is weak and does not keep a removed contact alive.
    remembered_contact_ = platform::WeakRef<CContact>(contact);
    auto args = platform::make<CSelectItemEventArgs>();
    args->Contact(contact);
    ContactSelected.invoke(Ref<platform::Object>(this), args);
  } catch (const platform::Exception&) {
    // A failure here leaves the selection as it is.
  }
}

void ContactsList::OnListSizeChanged(Sender, Ref<xaml::SizeChangedEventArgs> e) {
  try {
    if (!e) return;
    auto size = platform::make<CContactListSizeChangedArgs>();
    size->RowCount(CContactListSizeChangedArgs::RowCountForHeight(static_cast<float>(e->NewSize().Height)));
    size->SizeArgs(e);
    auto gui = GetGUIDispatcher();
    if (!gui) return;
    // The size is stored before the event goes out, so a listener that reads the settings finds
    // the new value. ActiveChat and ScrollRowIntoView read it from there too. The event's sender
    // is the hub, not this list.
    if (auto settings = gui->GetSettings()) settings->ContactListSize(size);
    if (auto hub = gui->GetNotificationManager()) hub->ContactListSizeChanged.invoke(Ref<platform::Object>(hub), size);
  } catch (const platform::Exception&) {
    // The size stays as last stored.
  }
}

void ContactsList::OnListScrollOffsetChanged(const Sender&, double offset) {
  if (!active_chat_ || !active_chat_->GetItems() || active_chat_->GetItems()->Size() == 0) return;
  // Near the top the strip is put away without measuring anything; further down the position of
  // the last open chat decides. With no open chats the method has already returned and leaves the
  // strip alone.
  if (offset < kStripOffset) {
    mpActiveChatTopBlock->AnimateHeightBack();
  } else {
    UpdateOpenChatsStrip();
  }
}

void ContactsList::OnTopBlockTapped(Sender, Ref<CActiveChatTopBlockEventArgs>) {
  mpActiveChatTopBlock->AnimateHeightBack();
  ScrollToTop();
}

void ContactsList::OnActiveChatGroupChanged(const Ref<CActiveChatGroupEventArgs>& e) {
  if (!e) return;
  mpActiveChatTopBlock->ActiveChatCount(e->ChatCount());
  mpActiveChatTopBlock->UnreadMessageCount(e->UnreadCount());
  // The zero case has to be handled here, because UpdateOpenChatsStrip returns early for an empty
  // group and would leave the strip as it was. An activation updates the two counts but does not
  // move the strip.
  if (e->ChatCount() == 0) {
    mpActiveChatTopBlock->AnimateHeightBack();
  } else if (!e->IsActivation()) {
    UpdateOpenChatsStrip();
  }
}

// Decides whether the strip above the list is out, by asking if the last open chat's row can be
// seen in the list. When the row is out of sight the strip comes out, otherwise it goes back.
// Where that cannot be told, because a row is missing or a platform call fails, the strip stays as
// it is.
void ContactsList::UpdateOpenChatsStrip() {
  if (!active_chat_ || !active_chat_->GetItems() || active_chat_->GetItems()->Size() == 0) return;
  // While the search list is showing, the main list's scroll position does not matter and the
  // strip is put away.
  if (mpSearchContactsListControl->Visibility() != xaml::Visibility::Collapsed) {
    mpActiveChatTopBlock->AnimateHeightBack();
    return;
  }
  try {
    const auto& items = active_chat_->GetItems();
    auto* last = AsTemplatedRow(items->GetAt(items->Size() - 1));
    if (!last || !shown_rows_) return;
    // The row is looked up by key among the shown rows, since its ViewItem is what gets measured
    // below.
    auto row = shown_rows_->Find(last->GetKey());
    auto* shown = AsTemplatedRow(row);
    if (!shown) return;
    // Pending layout is finished first, because the position read further down would otherwise
    // belong to an earlier arrangement.
    mpContactsListControl->UpdateLayout();
    mpContactsListControl->InvalidateArrange();
    mpContactsListControl->InvalidateMeasure();
    auto view = shown->ViewItem();
    // Without a view element there is nothing to measure. The strip then comes out if the control
    // does not contain the row, and stays unchanged if it does.
    if (!view) {
      if (!mpContactsListControl->ContainsItem(row)) mpActiveChatTopBlock->AnimateHeight();
      return;
    }
    view->UpdateLayout();
    view->InvalidateArrange();
    view->InvalidateMeasure();
    // The position is the row's top edge in the list's own coordinates. For a list 600 high, -20,
    // 0 and 601 bring the strip out, while 300 and 600 put it back.
    const double y = view->TransformToVisual(mpContactsListControl)->TransformPoint({0, 0}).Y;
    if (y <= 0 || y > mpContactsListControl->ActualHeight()) {
      mpActiveChatTopBlock->AnimateHeight();
    } else {
      mpActiveChatTopBlock->AnimateHeightBack();
    }
  } catch (const platform::Exception&) {
    // The strip stays as it is.
  }
}

bool ContactsList::WindowShowsFrame() const {
  auto window = xaml::Window::Current();
  auto gui = GetGUIDispatcher();
  auto pages = gui ? gui->GetActivePages() : nullptr;
  if (!window || !pages) return false;
  auto frame = pages->GetRootFrame();
  // Compares the objects themselves: the result is true just when the window's content is the root
  // frame. Without a window, ActivePages or a frame it is false.
  return frame && window->Content() == Ref<xaml::UIElement>(frame);
}

void ContactsList::OnContactChatActivation(const Ref<CContactChatActivationArgs>& e) {
  // Activations are ignored until ActiveChat has built the group.
  if (!active_chat_ || !e || !e->Contact()) return;
  auto contact = e->Contact();
  switch (e->Reason) {
    case 3:
      // The -1 leaves the contact's tab as it is. Unlike the kinds handled further down, this one
      // does not replace other window content with the root frame, because it acts only when the
      // frame is already shown.
      if (WindowShowsFrame()) OpenContactChat(contact, -1);
      break;
    case 4: {
      auto group = OpenChatsGroup();
      // A contact that already has an open chat leaves the scroll position alone; for one without,
      // the list goes to the top.
      const bool open = group && group->FindContact(contact->Login());
      if (!open && WindowShowsFrame()) ScrollToTop();
      break;
    }
    case 6:
    case 10:
      // Kinds 6 and 10 open tab 0, kinds 8 and 9 below open tab 1. OpenContactChat may scroll to
      // the contact's own row, so ScrollToTop has to come after it for the list to end at the top.
      OpenContactChat(contact, 0);
      ScrollToTop();
      break;
    case 8:
    case 9:
      OpenContactChat(contact, 1);
      ScrollToTop();
      break;
    default:
      break;
  }
}

void ContactsList::OnKeyboardShowed(const Ref<CKeyboardShowedArgs>& e) {
  // The height the input pane covers; 0 once it has hidden.
  const double k = e && e->IsShowed() ? e->Height() : 0.0;
  const double h = mpContactListGridRoot->ActualHeight();
  const auto whole = static_cast<std::int64_t>(h);
  // Skips a root that has no height yet and a keyboard that would leave no room. With a root of
  // 700.6 and a keyboard of 300, 700 - 300 = 400 passes and the grid becomes 400.6 high; with a
  // keyboard of 700.2, 700 - 700 = 0 and nothing changes.
  if (whole <= 0 || whole - static_cast<std::int64_t>(k) <= 0) return;
  if (k != 0) {
    mpContactListGrid->VerticalAlignment(xaml::VerticalAlignment::Top);
    mpContactListGrid->Height(h - k);
  } else {
    // Without the keyboard the grid follows its root again (window
    // resizes included): no height of its own.
    mpContactListGrid->VerticalAlignment(xaml::VerticalAlignment::Stretch);
    mpContactListGrid->ClearValue(xaml::FrameworkElement::HeightProperty());
  }
}

// Brings the root frame back into the window if something else is there, stores the wanted tab,
// and selects the contact's row. A tab of -1 means that the current tab is kept. What follows
// depends on whether the contact has a row and on whether the window is snapped.
void ContactsList::OpenContactChat(const Ref<CContact>& contact, std::int32_t tab) {
  if (!contact) return;
  auto gui = GetGUIDispatcher();
  if (auto pages = gui ? gui->GetActivePages() : nullptr) {
    auto window = xaml::Window::Current();
    auto frame = pages->GetRootFrame();
    if (window && frame && window->Content() != Ref<xaml::UIElement>(frame)) window->Content(frame);
  }
  if (tab != -1) {
    // Set before the selection, so that listeners to ContactSelected already find the wanted tab
    // on the contact.
    if (auto controls = contact->ActiveControls()) controls->TabIndex(tab);
  }
  const bool has_row = SelectContact(contact, true);
  // Without a row no selection event can come from the list, so the contact is remembered here, as
  // OnListSelectionChanged would do, and announced through ContactActivated.
  if (!has_row) {
    remembered_contact_ = platform::WeakRef<CContact>(contact);
    RaiseFor(ContactActivated, contact);
    return;
  }
  auto pages = gui ? gui->GetActivePages() : nullptr;
  // In the snapped state the contact is announced even though it has a row, which also covers a
  // row that was already selected and so caused no selection event. Otherwise the main screen just
  // switches its tab, if one was asked for.
  if (pages && pages->CurrentViewStateName() == u"Snapped") {
    RaiseFor(ContactActivated, contact);
  } else if (tab != -1) {
    SelectMainTab(tab);
  }
}

void ContactsList::SelectMainTab(std::int32_t tab) {
  // The main screen that holds this list (none for a list shown elsewhere).
  for (xaml::FrameworkElement* e = Parent(); e != nullptr; e = e->Parent()) {
    // Stops at the nearest MainControl up the parent chain; without one the loop ends and no tab
    // is switched.
    if (auto* main = dynamic_cast<MainControl*>(e)) return main->SelectTab(tab);
  }
}

void ContactsList::RaiseFor(SelectEvent& event, const Ref<CContact>& contact) {
  // Each call makes new arguments, with this list as the sender, the same form in which
  // OnListSelectionChanged reports a contact.
  auto args = platform::make<CSelectItemEventArgs>();
  args->Contact(contact);
  event.invoke(Ref<platform::Object>(this), args);
}

}  // namespace GUI
