/*
 * Keeps track of the dialog, menu and settings pane of each thread and plays the user's choices on
 * them. Showing a dialog or menu creates a pending operation and puts the object in its slot;
 * Choose or Dismiss empties the slot, runs the chosen handler and completes the operation. Dialog
 * and menu have separate slots, so one of each can show together.
 */
#include "platform/xaml/popups.h"

namespace platform::ui::popups {
namespace {
// These references keep a shown object alive even when the caller has dropped its own.
struct Shown {
  Ref<MessageDialog> dialog;
  Ref<PopupMenu> menu;
};
Shown& Current() {
  thread_local Shown s;
  return s;
}

void Complete(const Ref<AsyncOperation<Ref<IUICommand>>>& op, const Ref<IUICommand>& chosen) {
  if (chosen && chosen->Invoked()) chosen->Invoked()(chosen);
  op->Complete(chosen);
}
}  // namespace

MessageDialog::MessageDialog(String content, String title) : content_(std::move(content)), title_(std::move(title)) {}

Ref<AsyncOperation<Ref<IUICommand>>> MessageDialog::ShowAsync() {
  if (Current().dialog) throw AccessDeniedException("another dialog is showing");
  // The added command stays in the list, so showing the dialog again does not add a second one.
  if (commands_->Size() == 0) commands_->Append(make<UICommand>(u"Close"));
  op_ = AsyncOperation<Ref<IUICommand>>::Create();
  Current().dialog = Ref<MessageDialog>(this);
  return op_;
}

Ref<MessageDialog> MessageDialog::Showing() { return Current().dialog; }

// The slot and op_ are emptied before the handler runs, so the handler can show another dialog, or
// this one again, without its new operation being lost.
void MessageDialog::Finish(const Ref<IUICommand>& chosen) {
  Ref<MessageDialog> keep(this);
  Current().dialog = nullptr;
  auto op = std::move(op_);
  op_ = nullptr;
  Complete(op, chosen);
}

bool MessageDialog::Choose(std::uint32_t index) {
  auto d = Current().dialog;
  if (!d || index >= d->commands_->Size()) return false;
  d->Finish(d->commands_->GetAt(index));
  return true;
}

bool MessageDialog::Dismiss() {
  auto d = Current().dialog;
  if (!d) return false;
  // The default index, 0xFFFFFFFF, lies beyond the list and so gives null; with two commands,
  // index 1 gives the second.
  const auto i = d->cancel_index_;
  d->Finish(i < d->commands_->Size() ? d->commands_->GetAt(i) : nullptr);
  return true;
}

Ref<AsyncOperation<Ref<IUICommand>>> PopupMenu::ShowAsync(xaml::Point p) { return ShowForSelectionAsync({p.X, p.Y, 0, 0}); }

// Both checks come before any state changes, so a refused call leaves a showing menu alone.
Ref<AsyncOperation<Ref<IUICommand>>> PopupMenu::ShowForSelectionAsync(xaml::Rect selection) {
  if (Current().menu) throw AccessDeniedException("another menu is showing");
  if (commands_->Size() > 6) throw InvalidArgumentException("a popup menu holds at most six commands");
  shown_at_ = selection;
  op_ = AsyncOperation<Ref<IUICommand>>::Create();
  Current().menu = Ref<PopupMenu>(this);
  return op_;
}

Ref<PopupMenu> PopupMenu::Showing() { return Current().menu; }

// Answers true for a dismissal too: with three commands, index 3 completes the operation with
// null.
bool PopupMenu::Choose(std::uint32_t index) {
  auto m = Current().menu;
  if (!m) return false;
  Current().menu = nullptr;
  auto op = std::move(m->op_);
  Complete(op, index < m->commands_->Size() ? m->commands_->GetAt(index) : nullptr);
  return true;
}

}  // namespace platform::ui::popups

namespace platform::ui::applicationsettings {
namespace {
struct PaneState {
  Ref<SettingsPane> pane;
  int shows = 0;
};
PaneState& Pane() {
  thread_local PaneState p;
  return p;
}
}  // namespace

Ref<SettingsPane> SettingsPane::GetForCurrentView() {
  if (!Pane().pane) Pane().pane = make<SettingsPane>();
  return Pane().pane;
}

void SettingsPane::Show() {
  // Counted before the event, so a handler reading ShowCount sees this opening included; calling
  // OpenForTest directly is not counted.
  ++Pane().shows;
  GetForCurrentView()->OpenForTest();
}

int SettingsPane::ShowCount() { return Pane().shows; }

std::vector<Ref<SettingsCommand>> SettingsPane::OpenForTest() {
  // Fresh arguments for each opening keep commands from piling up across openings.
  auto args = make<SettingsPaneCommandsRequestedEventArgs>();
  CommandsRequested.invoke(Ref<SettingsPane>(this), args);
  return args->Request()->ApplicationCommands()->Items();
}

}  // namespace platform::ui::applicationsettings
