/*
 * Keeps one account's call log on screen and in step with its collection. The constructor loads
 * the view and subscribes to new calls on the notification hub, and SetItems then supplies the
 * collection that the other methods read. A new call goes into that collection, not into the
 * control; the collection's change event reaches OnItemsChanged, which tells the hub the new
 * count. Until SetItems has run, incoming calls are dropped and the count is 0.
 */
#include "GUI/calls/recent_calls_list.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call.h"
#include "GUI/calls/call_manager.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

// The list control's selection event is its own, not a platform event.
struct RecentCallsListWiring {
  static void SelectionChanged(RecentCallsList& view, const Ref<platform::Object>& target) {
    // The cast throws when the target of this connection is not a TemplatedListView, so a view
    // that does not fit fails while it is being wired.
    auto list = platform::safe_cast<TemplatedListView>(target);
    list->TemplatedSelectionChanged.add_weak<RecentCallsList>(
        Ref<RecentCallsList>(&view),
        [](const Ref<RecentCallsList>& v, const Ref<platform::Object>& s,
           const Ref<controls::SelectionChangedEventArgs>& e) { v->OnSelectionChanged(s, e); });
  }
};

const XamlViewDescriptor<RecentCallsList>& RecentCallsList::Descriptor() {
  static const auto descriptor = [] {
    using V = RecentCallsList;
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///Controls/ContactList/RecentCallsList.xaml";
    d.Bind(u"mpContactsListControl", &V::mpContactsListControl);
    d.Bind(u"mpNoCallsText", &V::mpNoCallsText);
    d.wiring[1].push_back({&RecentCallsListWiring::SelectionChanged});
    d.Wire(1, &xaml::FrameworkElement::SizeChanged, &V::OnListSizeChanged);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kRecentCallsListRegistered = (RecentCallsList::Descriptor(), true);

RecentCallsList::RecentCallsList(String login) : login_(std::move(login)) {
  InitializeComponent();
  view_loaded_ = true;
  if (mpContactsListControl) {
    // The key is the name a CRecentCallDataItem returns from GetStyleName, so the list can match
    // its rows with this style.
    auto style = platform::as<xaml::Style>(Resources()->TryLookup(CRecentCallDataItem::kStyleName));
    mpContactsListControl->AddStyle(CRecentCallDataItem::kStyleName, style);
    mpContactsListControl->EnableColorAnimation(true);
    mpContactsListControl->EnableItemChangeAnimation(true);
  }
  if (Ref<CGUINotificationManager> hub = GetGUINotificationManager()) {
    hub->CallMessage.add_weak<RecentCallsList>(
        Ref<RecentCallsList>(this),
        [](const Ref<RecentCallsList>& list, const Ref<platform::Object>& sender, const Ref<CCallMessageArgs>& e) {
          list->OnCallMessage(sender, e);
        });
  }
}

RecentCallsList::~RecentCallsList() {
  if (items_) items_->VectorChanged.remove(items_token_);
}

void RecentCallsList::SetItems(const Ref<ContactsCollection>& items) {
  // The token belongs to the old collection, so it is removed before items_ changes; otherwise the
  // old collection would keep calling OnItemsChanged for a log that is no longer shown.
  if (items_) items_->VectorChanged.remove(items_token_);
  if (mpContactsListControl) {
    mpContactsListControl->SelectedTemplatedItem(nullptr);
    // Item animation is off while the source is swapped, so the rows already in the new collection
    // do not animate as if just added. It is switched on again afterwards, even if the caller had
    // disabled it before.
    mpContactsListControl->EnableItemChangeAnimation(false);
    mpContactsListControl->ItemsSource(items);
  }
  items_ = items;
  if (mpContactsListControl) mpContactsListControl->EnableItemChangeAnimation(true);
  if (items_) {
    items_token_ = items_->VectorChanged.add_weak<RecentCallsList>(
        Ref<RecentCallsList>(this),
        [](const Ref<RecentCallsList>& list, const Ref<platform::Object>&, const platform::VectorChangedEventArgs&) {
          list->OnItemsChanged();
        });
  }
}

bool RecentCallsList::EnableNewItemsAnimation() const {
  return mpContactsListControl && mpContactsListControl->EnableItemChangeAnimation();
}

void RecentCallsList::EnableNewItemsAnimation(bool enable) {
  if (mpContactsListControl) mpContactsListControl->EnableItemChangeAnimation(enable);
}

std::int32_t RecentCallsList::ItemsCount() const {
  return items_ ? static_cast<std::int32_t>(items_->Size()) : 0;
}

Ref<CContactDataItem> RecentCallsList::LastCall() const {
  // OnCallMessage inserts at index 0, so the latest call is the first row, not the final one.
  if (!items_ || items_->Size() == 0) return nullptr;
  return platform::as<CContactDataItem>(items_->GetAt(0));
}

void RecentCallsList::ScrollTo(bool last) {
  if (!mpContactsListControl) return;
  mpContactsListControl->UpdateLayout();
  const std::uint32_t count = mpContactsListControl->ItemCount();
  // The count is unsigned: with no rows, count - 1 would wrap to 4294967295. With 5 rows the
  // target is item 4 for the last and item 0 for the first.
  if (count == 0) return;
  mpContactsListControl->ScrollIntoView(mpContactsListControl->ItemAt(last ? count - 1 : 0));
}

void RecentCallsList::ScrollToLast() { ScrollTo(true); }

void RecentCallsList::ScrollToFirst() { ScrollTo(false); }

void RecentCallsList::ClearItems() {
  if (mpContactsListControl) {
    mpContactsListControl->ItemsSource(platform::make<platform::ObservableVector<Ref<platform::Object>>>());
  }
  if (!items_) return;
  // Following stops before Clear, so emptying the collection does not run OnItemsChanged. items_
  // itself stays set, and ItemsCount reads the emptied collection.
  items_->VectorChanged.remove(items_token_);
  items_token_ = {};
  items_->Clear();
}

void RecentCallsList::OnItemsChanged() {
  if (items_) {
    if (Ref<CGUINotificationManager> hub = GetGUINotificationManager()) {
      auto args = platform::make<CRecentCallsItemsChangedArgs>();
      args->ListName(login_);
      args->ItemCount(ItemsCount());
      hub->RecentCallsItemsChanged.invoke(Ref<platform::Object>(hub), args);
    }
  }
  if (mpNoCallsText) {
    mpNoCallsText->Visibility(ItemsCount() != 0 ? xaml::Visibility::Collapsed : xaml::Visibility::Visible);
  }
}

void RecentCallsList::OnCallMessage(const Ref<platform::Object>&, const Ref<CCallMessageArgs>& e) {
  if (!e || !items_) return;
  auto gui = GetGUIDispatcher();
  Ref<CCallManager> manager = gui ? gui->GetCallManager() : nullptr;
  Ref<CCall> call = manager ? manager->FindCall(e->CallId()) : nullptr;
  if (!call) return;
  // The log is per account: a call of another account's contact is not ours.
  Ref<CContact> contact = call->Contact();
  Ref<CBaseIM> account = contact ? contact->IM() : nullptr;
  const Ref<CLoginData> login = account ? account->Login() : nullptr;
  // A missing contact, account or login ends here too, since each null is passed down the chain.
  if (!login || login->Login() != login_) return;
  auto row = platform::make<CRecentCallDataItem>(call->Type(), LoadResourceString(call->GetStateText()),
                                                 call->StartTime());
  row->Contact(contact);
  row->Call(call);
  // The contact is set before this because the key has to match the contact's earlier row. With
  // rows A, B, C and a call with B, Remove leaves A, C and InsertAt gives B, A, C, so the contact
  // is not listed twice.
  items_->Remove(row->GetKey());
  items_->InsertAt(0, row);
}

void RecentCallsList::OnListSizeChanged(Ref<platform::Object>, Ref<xaml::SizeChangedEventArgs>) {}

void RecentCallsList::OnSelectionChanged(const Ref<platform::Object>&,
                                         const Ref<controls::SelectionChangedEventArgs>& e) {
  // Clearing the selection, as SetItems does, adds no item and must not activate a chat.
  if (!e || e->AddedItems()->Size() == 0) return;
  Ref<platform::Object> added = e->AddedItems()->GetAt(0);
  auto* item = dynamic_cast<ITemplatedListViewDataItem*>(added.get());
  if (!item || !item->IsSelectable()) return;
  auto row = platform::as<CContactDataItem>(added);
  if (!row) return;
  Ref<CGUINotificationManager> hub = GetGUINotificationManager();
  if (!hub) return;
  auto args = platform::make<CContactChatActivationArgs>();
  args->Contact(row->Contact());
  args->Reason = 8;
  hub->ContactChatActivation.invoke(Ref<platform::Object>(hub), args);
}

}  // namespace GUI
