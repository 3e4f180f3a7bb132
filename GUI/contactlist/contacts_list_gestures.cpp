// ContactsList: the row gestures of the row templates, the hub's removal
// and unread-message requests, and the row drag.
#include "GUI/contactlist/contacts_list.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/event_args.h"
#include "GUI/search/select_item_event_args.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/exception.h"
#include "platform/ui/core_dispatcher.h"
#include "platform/xaml/controls/buttons.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
namespace input = platform::xaml::input;

namespace {

// The row an element of a row template shows (its data context).
template <class Row>
Ref<Row> RowOf(const Ref<platform::Object>& sender) {
  // A sender that is no FrameworkElement, or whose data context is another kind of row, gives
  // null, so the gesture handlers test the result first.
  auto element = platform::as<xaml::FrameworkElement>(sender);
  return element ? platform::as<Row>(element->DataContext()) : nullptr;
}

void ReleaseContainer(const Ref<CContactDataItem>& row) {
  if (auto view = row->ViewItem()) view->ReleasePointerCaptures();
}

// Without a dispatcher or active pages the answer is false.
bool IsSnapped() {
  auto gui = GetGUIDispatcher();
  auto pages = gui ? gui->GetActivePages() : nullptr;
  return pages && pages->CurrentViewStateName() == u"Snapped";
}

}  // namespace

void ContactsList::OnContactTapped(Sender sender, Ref<input::TappedRoutedEventArgs> e) {
  if (auto row = RowOf<CContactDataItem>(sender)) RaiseFor(ContactActivated, row->Contact());
  if (e) e->Handled(true);
}

void ContactsList::OnContactRightTapped(Sender sender, Ref<input::RightTappedRoutedEventArgs> e) {
  if (auto row = RowOf<CContactDataItem>(sender)) {
    auto contact = row->Contact();
    // Selecting comes before raising, so ContactRightTapped handlers run after the selection;
    // false keeps the list from scrolling.
    SelectContact(contact, false);
    RaiseFor(ContactRightTapped, contact);
  }
  if (e) e->Handled(true);
}

void ContactsList::OnGroupRightTapped(Sender sender, Ref<input::RightTappedRoutedEventArgs> e) {
  if (auto row = RowOf<CGroupDataItem>(sender)) {
    auto args = platform::make<CSelectItemEventArgs>();
    args->Group(row->Group());
    GroupRightTapped.invoke(Ref<platform::Object>(this), args);
  }
  if (e) e->Handled(true);
}

void ContactsList::OnContactDoubleTapped(Sender sender, Ref<input::DoubleTappedRoutedEventArgs> e) {
  // Marked here, not in the queued call, because the event has finished routing by the time that
  // call runs.
  if (e) e->Handled(true);
  auto dispatcher = platform::ui::CoreDispatcher::GetForCurrentThread();
  if (!dispatcher) return;
  // The strong reference keeps the list alive until the queued call has run. The row is looked up
  // only then, so an element that has lost its row raises nothing.
  Ref<ContactsList> self(this);
  dispatcher->RunAsync(platform::ui::CoreDispatcherPriority::Low, [self, sender] {
    auto row = RowOf<CContactDataItem>(sender);
    if (!row) return;
    auto contact = row->Contact();
    ReleaseContainer(row);
    self->RaiseFor(self->ContactDoubleTapped, contact);
  });
}

void ContactsList::OnContactHolding(Sender sender, Ref<input::HoldingRoutedEventArgs> e) {
  RaiseHold(ContactHolding, sender, e);
}

void ContactsList::OnContactHoldingAlternate(Sender sender, Ref<input::HoldingRoutedEventArgs> e) {
  RaiseHold(ContactHoldingAlternate, sender, e);
}

void ContactsList::RaiseHold(SelectEvent& event, const Sender& sender, const Ref<input::HoldingRoutedEventArgs>& e) {
  // A hold reports Started and later Completed or Canceled; acting on Started alone raises one
  // event per hold.
  if (!e || e->HoldingState() != input::HoldingState::Started) return;
  if (auto row = RowOf<CContactDataItem>(sender)) {
    RaiseFor(event, row->Contact());
    ReleaseContainer(row);
  }
  e->Handled(true);
}

void ContactsList::OnListRightTapped(Sender, Ref<input::RightTappedRoutedEventArgs>) {}

void ContactsList::OnImageFailed(Sender, Ref<controls::ExceptionRoutedEventArgs>) {}

void ContactsList::OnRemoveContact(const Ref<CRemoveContactArgs>&) {
  // Forgotten so that the next rebuild does not select the contact again. The request's arguments
  // are not read: whichever row is selected gets deselected.
  remembered_contact_ = {};
  if (auto selected = mpContactsListControl->SelectedTemplatedItem()) mpContactsListControl->DeselectItem(selected);
}

void ContactsList::OnLastUnreadMessageRequest(const Ref<CLastUnreadMessageRequestArgs>&) {
  // Reads the field instead of calling ActiveChat(), which would create the open-chats row just to
  // find it empty.
  if (!active_chat_ || !active_chat_->GetItems()) return;
  for (const auto& item : *active_chat_->GetItems()) {
    auto row = platform::as<CActiveChatContactDataItem>(item);
    auto contact = row ? row->Contact() : nullptr;
    // The first unread chat in row order wins: with counts 0, 3, 5 the second row is selected and
    // the third is never reached.
    if (!contact || contact->UnreadMessageCount() < 1) continue;
    SelectContact(contact, true);
    // SelectContact raises nothing for a row already selected, so the Snapped state gets its
    // activation from here.
    if (IsSnapped()) RaiseFor(ContactActivated, contact);
    SelectMainTab(0);
    return;
  }
}

void ContactsList::OnDragItemsStarting(Sender, Ref<controls::DragItemsStartingEventArgs> e) {
  if (!e || !e->Items() || e->Items()->Size() == 0) return;
  auto item = e->Items()->GetAt(0);
  auto* row = AsTemplatedRow(item);
  auto contact_row = platform::as<CContactDataItem>(item);
  auto contact = contact_row ? contact_row->Contact() : nullptr;
  if (!row || !row->IsSelectable() || !contact) {
    e->Cancel(true);
    return;
  }
  // Either condition is enough to allow the drag; only a contact failing both is refused.
  if (!contact->IsNaitive() && !contact->IsInActiveChatGroup()) {
    e->Cancel(true);
    return;
  }
  // Set after the refusals, so a cancelled drag never holds back rebuilds.
  drag_in_progress_ = true;
  if (!drag_timer_) {
    drag_timer_ = platform::make<xaml::DispatcherTimer>();
    drag_timer_->Interval(platform::xaml::TimeSpan{10000000});
    // The list owns the timer and the timer owns this handler, so a strong reference would keep
    // the list alive for good. The handler is added once, as later drags reuse the timer.
    platform::WeakRef<ContactsList> weak(Ref<ContactsList>(this));
    drag_timer_->Tick.add([weak](Ref<platform::Object>, Ref<platform::Object>) {
      if (auto list = weak.Resolve()) list->OnDragTimerTick();
    });
  }
  // Unless OnDragOut or OnDragIn stops the timer first, its tick ends the drag state.
  drag_timer_->Start();
  // An existing container is reused, which keeps values already in it; DraggedRow reads the item
  // back under the same key.
  auto data = platform::as<CValueContainer>(e->Data());
  if (!data) {
    data = platform::make<CValueContainer>();
    e->Data(data);
  }
  data->SetValue(CContactDataItem::kDragDataKey, item);
}

void ContactsList::OnDragTimerTick() {
  // A DispatcherTimer repeats until stopped. The drag flag must be cleared before the owed rebuild
  // is queued, since Rebuild refuses to run during a drag.
  if (drag_timer_) drag_timer_->Stop();
  drag_in_progress_ = false;
  if (rebuild_pending_) {
    rebuild_pending_ = false;
    QueueRebuild();
  }
}

namespace {

// The contact row a drag carries, or null.
Ref<CContactDataItem> DraggedRow(const Ref<input::DragEventArgs>& e) {
  auto data = e ? platform::as<CValueContainer>(e->Data()) : nullptr;
  return data ? platform::as<CContactDataItem>(data->GetValue(CContactDataItem::kDragDataKey)) : nullptr;
}

}  // namespace

void ContactsList::OnDragOut(Sender, Ref<input::DragEventArgs> e) {
  // Only the timer stops; drag_in_progress_ stays set, so rebuilds remain held back while the drag
  // goes on.
  if (drag_timer_ && drag_timer_->IsEnabled()) drag_timer_->Stop();
  try {
    auto row = DraggedRow(e);
    auto contact = row ? row->Contact() : nullptr;
    if (contact && contact->IsInActiveChatGroup()) dragged_out_row_ = platform::WeakRef<CContactDataItem>(row);
  } catch (const platform::Exception&) {
    // Drag data that is not ours changes nothing but the timer.
  }
}

void ContactsList::OnDragIn(Sender, Ref<input::DragEventArgs> e) {
  if (drag_timer_ && drag_timer_->IsEnabled()) drag_timer_->Stop();
  try {
    auto row = DraggedRow(e);
    auto contact = row ? row->Contact() : nullptr;
    // Undoes what OnDragOut noted: out then in leaves no row, while out, in, out leaves the row
    // noted again.
    if (contact && contact->IsInActiveChatGroup()) dragged_out_row_ = {};
  } catch (const platform::Exception&) {
    // As in OnDragOut.
  }
}

}  // namespace GUI
