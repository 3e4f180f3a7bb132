/*
 * Drives the message list of one conversation, from the first batch of history to the clicks
 * inside its rows. Descriptor ties the numbered elements of the view to handler methods, and the
 * constructor loads the row styles and subscribes to scrolling and view-state changes. Scrolling
 * near the top raises HistoryRequested, and the batch comes back through InsertHistory, which also
 * ends the request; the two flags request_in_progress_ and initializing_ keep these steps from
 * overlapping. Button handlers find the row through DataContext and pass the action to it, while
 * authorisation answers are packed into value containers for the dispatcher. RegisterHistoryTypes
 * describes the control and its row classes to the XAML type system.
 */
#include "GUI/chat/history_control.h"

#include "GUI/Controls/controls_types.h"

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/xaml_members.h"
#include "GUI/chat/history_item_kinds.h"
#include "GUI/contactlist/auth_message_propose_text_block.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/group.h"
#include "platform/core/box.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/style.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using Container = Ref<CValueContainer>;

// The row a row element stands for: its DataContext as a T (null for
// another element kind or row class).
template <class T, class Element>
Ref<T> RowOf(const Ref<platform::Object>& sender) {
  // Two casts in a row, each of which may give null, so a handler needs just one test of the
  // result. Element has to be the exact kind the handler is wired to: a Grid passed where a Button
  // is asked for gives null and the event does nothing.
  auto element = platform::as<Element>(sender);
  return element ? platform::as<T>(element->DataContext()) : nullptr;
}

// The authorisation answer to `contact`'s request, with the account's login.
Container AuthorizationReply(const Ref<CContact>& contact, const Ref<CBaseIM>& account, bool granted) {
  // A fresh container for each reply, holding the contact's login, the boxed answer and whatever
  // FillLoginData adds for the account. Accept and reject both use it, so the two replies differ
  // in the granted value alone.
  auto c = platform::make<CValueContainer>();
  c->SetValue(u"auth_user_target", platform::box(contact->Login()));
  c->SetValue(u"auth_user_replay_value", platform::box(granted));
  account->FillLoginData(c);
  return c;
}

// The contact and account of an answer; false when either is missing.
bool AnswerParties(const Ref<CAddContactEventArgs>& e, Ref<CContact>* contact, Ref<CBaseIM>* account) {
  *contact = e ? e->Contact() : nullptr;
  *account = *contact ? Ref<CBaseIM>((*contact)->IM()) : nullptr;
  // Both outputs are written on every path, so a false return leaves no stale value from the
  // caller. A true return also proves that `e` is not null, which the accept handler relies on
  // when it reads the group and the texts.
  return *contact && *account;
}

}  // namespace

// The descriptor is built once, on the first call, and shared by every instance. The ids are the
// link to the XAML: renumbering an element there without changing it here sends its events to the
// wrong handler or to none.
const XamlViewDescriptor<HistoryControl>& HistoryControl::Descriptor() {
  static const auto descriptor = [] {
    using T = HistoryControl;
    XamlViewDescriptor<T> d;
    d.uri = u"ms-appx:///./Controls/History/HistoryControl.xaml";
    d.Bind(u"mpMessagesList", &T::mpMessagesList);
    d.Wire(1, &xaml::FrameworkElement::Loaded, &T::OnLoaded);
    d.Wire(1, &xaml::FrameworkElement::Unloaded, &T::OnUnloaded);
    d.Wire(1, &xaml::FrameworkElement::SizeChanged, &T::OnSizeChanged);
    // The file and picture rows (ids 2 to 15).
    const auto click = &controls::ButtonBase::Click;
    const auto tapped = &xaml::UIElement::Tapped;
    // Each id from 2 to 15 appears once in these five loops, and elements with the same role in
    // different row templates share a handler. The handlers check the element kind: the click ids
    // must be Buttons, 4 and 11 Images, and 5, 7, 12 and 14 Grids.
    for (std::int32_t id : {2, 8}) d.Wire(id, click, &T::OnFileDownloadButtonClick);
    for (std::int32_t id : {3, 9, 10, 15}) d.Wire(id, click, &T::OnFileCancelRetryButtonClick);
    for (std::int32_t id : {4, 11}) d.Wire(id, tapped, &T::OnFilePreviewImageTapped);
    for (std::int32_t id : {5, 7, 12, 14}) d.Wire(id, tapped, &T::OnFileFieldTapped);
    for (std::int32_t id : {6, 13}) d.Wire(id, click, &T::OnFileOpenButtonClick);
    // The call rows (16 to 21 incoming, 22 to 24 outgoing).
    d.Wire(16, click, &T::OnButtonCallBackClick);
    // Accept and decline are wired for incoming rows only. Call back, go to call and hang up occur
    // in both templates, so 16 and 22, 20 and 23, and 21 and 24 share their handlers.
    d.Wire(17, click, &T::OnButtonAcceptVoiceClick);
    d.Wire(18, click, &T::OnButtonAcceptVideoClick);
    d.Wire(19, click, &T::OnButtonDeclineClick);
    d.Wire(20, click, &T::OnButtonGoToCallClick);
    d.Wire(21, click, &T::OnButtonHangupClick);
    d.Wire(22, click, &T::OnButtonCallBackClick);
    d.Wire(23, click, &T::OnButtonGoToCallClick);
    d.Wire(24, click, &T::OnButtonHangupClick);
    // The authorisation block.
    d.Wire(25, &AuthMessageProposeTextBlock::AuthorizeContact, &T::OnAuthMessageAcceptClick);
    d.Wire(25, &AuthMessageProposeTextBlock::RejectAuthorization, &T::OnAuthMessageRejectClick);
    d.Wire(25, &AuthMessageProposeTextBlock::IgnoreContact, &T::OnAuthMessageIgnoreClick);
    // The list.
    d.Wire(26, &controls::ListViewBase::DragItemsStarting, &T::OnMessagesListDragItemsStarting);
    d.Wire(26, &xaml::UIElement::DragEnter, &T::OnMessagesListDragIn);
    // Comes after the last Wire, so the entry is taken from a completely filled descriptor.
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Calling Descriptor from a static initialiser registers the view at program start, even if no
// control is ever made. The comma expression drops the returned reference and yields true for the
// constant.
[[maybe_unused]] static const bool kHistoryControlViewRegistered =
    (static_cast<void>(HistoryControl::Descriptor()), true);

// InitializeComponent has to run first, since everything after it uses the view's resources and
// mpMessagesList.
HistoryControl::HistoryControl() {
  InitializeComponent();
  const auto& resources = Resources();
  // The styles are added in the order of kRowStyles, and each name must be a key in the control's
  // own resources. Adding a row style means changing both the array and the XAML.
  for (const char16_t* name : kRowStyles) {
    mpMessagesList->AddStyle(name, platform::safe_cast<xaml::Style>(resources->Lookup(name)));
  }
  mpMessagesList->EnableColorAnimation(true);
  mpMessagesList->EnableItemChangeAnimation(true);
  // The strong reference lasts only for the constructor. The lambdas capture nothing and receive
  // the control as an argument, so the subscriptions do not keep it alive; capturing `self` in
  // them would.
  Ref<HistoryControl> self(this);
  (void)mpMessagesList->ScrollOffsetChanged.add_weak<HistoryControl>(
      self, [](const Ref<HistoryControl>& control, const Sender&, const double& offset) {
        control->OnScrollOffsetChanged(offset);
      });
  // Without a dispatcher or active pages the control still works, but its rows are not told of
  // view-state changes.
  auto gui = GetGUIDispatcher();
  if (auto pages = gui ? gui->GetActivePages() : nullptr) {
    (void)pages->ViewStateChanged.add_weak<HistoryControl>(
        self, [](const Ref<HistoryControl>& control, const Sender&, const Ref<VisualStateParams>& params) {
          control->OnViewStateChanged(params);
        });
  }
}

// Releases the subscribers' handlers, and whatever those hold, before the members are destroyed.
HistoryControl::~HistoryControl() { HistoryRequested.clear(); }

// ---- rows ----

void HistoryControl::InsertHistory(const Ref<CHistoryMessagesList>& list) {
  // Inserting rows and scrolling both move the offset. While this flag is set
  // OnScrollOffsetChanged ignores such moves, which could otherwise ask for more history in the
  // middle of a batch.
  initializing_ = true;
  // A null rows_ means that no batch has arrived yet. It has to be read before the collection is
  // made below, as the later steps depend on which case this is.
  const bool first_batch = !rows_;
  Ref<platform::Object> anchor;
  if (first_batch) {
    mpMessagesList->Visibility(xaml::Visibility::Collapsed);
    rows_ = platform::make<TemplatedListViewCollection>();
  } else if (rows_->Size() > 0) {
    // Taken before the insertion, because index 0 belongs to another row afterwards. After a
    // ClearMessages there is no row to hold on to, and the batch is then inserted without any
    // scrolling.
    anchor = rows_->GetAt(0);
  }
  if (list) {
    // Walks from newest to oldest and inserts each row at the front, which leaves the oldest on
    // top. With rows 4, 5 shown and a batch 1, 2, 3, the steps give 3 4 5, then 2 3 4 5, then 1 2
    // 3 4 5. Prev takes no argument, so the position lives in the list itself and nothing else may
    // move it during the loop.
    for (auto row = list->Last(); row; row = list->Prev()) rows_->InsertAt(0, row);
  }
  if (first_batch) {
    // Early rows are newer than the stored history, so they go below it: a batch 1, 2 and an early
    // row 3 show as 1 2 3. This also happens when `list` is null, so a conversation without
    // history still shows them.
    for (const auto& row : early_rows_) rows_->Append(row);
    early_rows_.clear();
    // Bound once, when the collection is already filled. Later changes reach the list through the
    // same collection object, so rows_ must not be replaced after this.
    mpMessagesList->ItemsSource(rows_);
    // A collapsed list has no layout to scroll: it is shown in this same
    // call, before anything is drawn, and then brought to its end.
    mpMessagesList->Visibility(xaml::Visibility::Visible);
    ScrollToEnd();
  } else if (anchor) {
    ScrollToTop(anchor);
  }
  // Both flags drop only after the scrolling. The request ends even for a null or empty batch, so
  // a later scroll to the top can ask again.
  initializing_ = false;
  request_in_progress_ = false;
}

// Adds the row without scrolling; a caller that wants it in view calls ScrollToEnd afterwards.
// Null rows are dropped here and so never enter either container.
void HistoryControl::AppendMessage(const Ref<platform::Object>& row) {
  if (!row) return;
  if (rows_) {
    rows_->Append(row);
  } else {
    early_rows_.push_back(row);
  }
}

// The new row takes index 0, so it becomes the row that the next HistoryRequested reports and the
// one the next batch keeps in view.
void HistoryControl::PrependMessage(const Ref<platform::Object>& row) {
  if (rows_) rows_->InsertAt(0, row);
}

// Empties the collection but keeps the object, so the list stays bound to it. The next
// InsertHistory therefore counts as a later batch, not as the first one.
void HistoryControl::ClearMessages() {
  early_rows_.clear();
  if (rows_) rows_->Clear();
}

void HistoryControl::ScrollToEnd() {
  // The layout is brought up to date first, so that rows just added are measured before the
  // scroll. The size test below also guards the unsigned subtraction, which would wrap to a huge
  // index for an empty list.
  mpMessagesList->UpdateLayout();
  if (rows_ && rows_->Size() > 0) mpMessagesList->ScrollIntoView(rows_->GetAt(rows_->Size() - 1));
}

void HistoryControl::ScrollToTop(const Ref<platform::Object>& row) {
  // ScrollIntoView only brings the row somewhere into view, but it makes the list create a
  // container for it, which the position measurement below needs. Without a container or scroll
  // host the row stays where this call put it.
  mpMessagesList->ScrollIntoView(row);
  auto viewer = mpMessagesList->ScrollHost();
  auto container = platform::as<xaml::UIElement>(mpMessagesList->ContainerFromItem(row));
  if (!viewer || !container) return;
  // Applies the pending scroll before measuring; otherwise the position would come from the old
  // layout.
  mpMessagesList->UpdateLayout();
  const xaml::Point at = container->TransformToVisual(viewer)->TransformPoint({0, 0});
  // at.Y is the row's distance from the top of the viewport, so adding it to the offset moves the
  // row exactly there. With an offset of 400 and the row at 150 the new offset is 550; a row 30
  // above the edge gives 370.
  viewer->ScrollToVerticalOffset(viewer->VerticalOffset() + at.Y);
  // Carries out the scroll at once, while InsertHistory still has initializing_ set.
  mpMessagesList->UpdateLayout();
}

Ref<CHistoryMessageHeader> HistoryControl::GetLastIncomingHeader() const {
  if (!rows_) return nullptr;
  // Searches from the newest row back. The counter runs from Size down to 1 and the index is i -
  // 1, so three rows are read as 2, 1, 0 and the unsigned value never wraps. Rows of another class
  // or without a header are skipped, and rows still waiting in early_rows_ are not searched.
  for (std::uint32_t i = rows_->Size(); i > 0; --i) {
    auto row = platform::as<CHistoryMessageDataItem>(rows_->GetAt(i - 1));
    auto header = row ? row->Header() : nullptr;
    if (header && header->Direction() == CHistoryMessageHeader::kDirectionIncoming) return header;
  }
  return nullptr;
}

// ---- list and window events ----

void HistoryControl::OnScrollOffsetChanged(double offset) {
  // The limit itself counts as the top: an offset of 3.0 goes on, 3.5 returns.
  if (offset > kRequestOffset) return;
  if (request_in_progress_ || initializing_) return;
  Ref<CHistoryMessageDataItem> first;
  if (rows_ && rows_->Size() > 0) {
    // A first row of another class gives null here, so the handler gets the same argument as for
    // an empty list.
    first = platform::as<CHistoryMessageDataItem>(rows_->GetAt(0));
    if (first && first->IsFirst()) return;
  }
  // Set before the event is raised. A handler may call InsertHistory right away, which clears the
  // flag; setting it afterwards would leave it true and block every further request.
  request_in_progress_ = true;
  HistoryRequested.invoke(Sender(this), first);
}

void HistoryControl::OnViewStateChanged(const Ref<VisualStateParams>& params) {
  if (!rows_) return;
  // A copy: a row may change the collection while it is told.
  std::vector<Ref<platform::Object>> rows(rows_->begin(), rows_->end());
  // The copied references keep each row alive through its own call, even if an earlier row removes
  // it from the collection. A row removed that way is still told.
  for (const auto& object : rows) {
    if (auto row = platform::as<CHistoryMessageDataItem>(object)) row->OnViewStateChanged(params);
  }
}

void HistoryControl::OnLoaded(Sender, Ref<xaml::RoutedEventArgs>) {}

void HistoryControl::OnUnloaded(Sender, Ref<xaml::RoutedEventArgs>) {}

void HistoryControl::OnSizeChanged(Sender, Ref<xaml::SizeChangedEventArgs>) {
  if (!rows_ || rows_->Size() == 0) return;
  auto last = platform::as<CHistoryMessageDataItem>(rows_->GetAt(rows_->Size() - 1));
  // A resize can change row heights and push the end of the list out of view. When the last row
  // has no container, or is not a message row, the offset is left alone.
  auto container = last ? last->ViewItem() : nullptr;
  if (container && container->IsHitTestVisible()) ScrollToEnd();
}

void HistoryControl::OnMessagesListDragItemsStarting(Sender, Ref<controls::DragItemsStartingEventArgs> e) {
  if (e) e->Cancel(true);
}

void HistoryControl::OnMessagesListDragIn(Sender, Ref<xaml::input::DragEventArgs> e) {
  // Marks the routed event as handled, so ordinary handlers on elements further up do not get it.
  if (e) e->Handled(true);
}

// ---- file rows ----

void HistoryControl::OnFileDownloadButtonClick(Sender sender, Ref<xaml::RoutedEventArgs>) {
  if (auto row = RowOf<CFileSharingMessageDataItem, controls::Button>(sender)) row->Download();
}

void HistoryControl::OnFileCancelRetryButtonClick(Sender sender, Ref<xaml::RoutedEventArgs>) {
  // One button serves both actions, and the row picks between them; the control keeps no transfer
  // state.
  if (auto row = RowOf<CFileSharingMessageDataItem, controls::Button>(sender)) row->CancelOrRetry();
}

void HistoryControl::OnFilePreviewImageTapped(Sender sender, Ref<xaml::input::TappedRoutedEventArgs>) {
  if (auto row = RowOf<CFileSharingMessageDataItem, controls::Image>(sender)) row->Open();
}

void HistoryControl::OnFileFieldTapped(Sender sender, Ref<xaml::input::TappedRoutedEventArgs>) {
  // Tapping a field opens the file just as tapping the picture does; only the element kind
  // differs, a Grid here and an Image there.
  if (auto row = RowOf<CFileSharingMessageDataItem, controls::Grid>(sender)) row->Open();
}

void HistoryControl::OnFileOpenButtonClick(Sender sender, Ref<xaml::RoutedEventArgs>) {
  auto button = platform::as<controls::Button>(sender);
  if (!button || !button->Parent()) return;
  Ref<platform::Object> parent(button->Parent());
  // The row is read from the parent and not from the button itself. If the parent is not a Grid,
  // or its DataContext is not a file row, the click does nothing.
  if (auto row = RowOf<CFileSharingMessageDataItem, controls::Grid>(parent)) row->Open();
}

// ---- call rows ----

namespace {

// Runs `operation` on the call row of the clicked button, then releases
// the button's pointer captures (also when it has no call row).
template <class Operation>
void OnCallButton(const Ref<platform::Object>& sender, Operation operation) {
  // The local references keep both the button and the row alive while the operation runs, so the
  // release at the end still works if the operation takes the row out of the list.
  auto button = platform::as<controls::Button>(sender);
  if (!button) return;
  if (auto row = platform::as<CCallMessageDataItem>(button->DataContext())) operation(*row);
  button->ReleasePointerCaptures();
}

}  // namespace

void HistoryControl::OnButtonCallBackClick(Sender sender, Ref<xaml::RoutedEventArgs>) {
  // The lambda gets a reference and not a pointer, because OnCallButton runs it only when a row
  // was found. The other call handlers follow the same pattern.
  OnCallButton(sender, [](CCallMessageDataItem& row) { row.CallBack(); });
}

void HistoryControl::OnButtonAcceptVoiceClick(Sender sender, Ref<xaml::RoutedEventArgs>) {
  OnCallButton(sender, [](CCallMessageDataItem& row) { row.AcceptVoice(); });
}

void HistoryControl::OnButtonAcceptVideoClick(Sender sender, Ref<xaml::RoutedEventArgs>) {
  OnCallButton(sender, [](CCallMessageDataItem& row) { row.AcceptVideo(); });
}

void HistoryControl::OnButtonDeclineClick(Sender sender, Ref<xaml::RoutedEventArgs>) {
  OnCallButton(sender, [](CCallMessageDataItem& row) { row.Decline(); });
}

void HistoryControl::OnButtonGoToCallClick(Sender sender, Ref<xaml::RoutedEventArgs>) {
  OnCallButton(sender, [](CCallMessageDataItem& row) { row.GoToCall(); });
}

void HistoryControl::OnButtonHangupClick(Sender sender, Ref<xaml::RoutedEventArgs>) {
  OnCallButton(sender, [](CCallMessageDataItem& row) { row.Hangup(); });
}

// ---- authorisation answers ----

void HistoryControl::OnAuthMessageAcceptClick(Sender, Ref<CAddContactEventArgs> e) {
  Ref<CContact> contact;
  Ref<CBaseIM> account;
  auto gui = GetCGUIDispatcher();
  // AnswerParties stands first so that both parties are filled before anything is sent. If any
  // part is missing, neither the reply nor the add request goes out.
  if (!AnswerParties(e, &contact, &account) || !gui) return;
  gui->SendAuthorizationReply(AuthorizationReply(contact, account, true));
  // No group chosen (an account without groups of its own): the account's
  // group for new contacts, else none.
  Ref<CGroup> group = e->Group() ? e->Group() : account->GetGroupForNewContact();
  // A second container, separate from the one already handed over with the reply. It needs its own
  // FillLoginData call, since it shares nothing with the first.
  auto add = platform::make<CValueContainer>();
  add->SetValue(u"add_contact_target", platform::box(contact->Login()));
  // The key is set even without a group, with a default String as its value, so the request has
  // the same keys in every case.
  add->SetValue(u"add_contact_group", platform::box(group ? group->Nick() : String()));
  add->SetValue(u"add_contact_friendly_name", platform::box(e->FriendlyName()));
  add->SetValue(u"add_contact_auth_message", platform::box(e->AuthMessage()));
  account->FillLoginData(add);
  gui->AddContact(add);
}

void HistoryControl::OnAuthMessageRejectClick(Sender, Ref<CAddContactEventArgs> e) {
  Ref<CContact> contact;
  Ref<CBaseIM> account;
  auto gui = GetCGUIDispatcher();
  if (!AnswerParties(e, &contact, &account) || !gui) return;
  // Only the reply is sent: the contact is not added, and the chat view stays open.
  gui->SendAuthorizationReply(AuthorizationReply(contact, account, false));
}

void HistoryControl::OnAuthMessageIgnoreClick(Sender, Ref<CAddContactEventArgs> e) {
  Ref<CContact> contact;
  Ref<CBaseIM> account;
  if (!AnswerParties(e, &contact, &account)) return;
  // No reply goes to the contact in this case. The permission is set before the dispatcher is
  // looked up, so it takes effect even when there is no main control to close the view.
  account->SetContactPermission(contact, 1);
  auto gui = GetGUIDispatcher();
  if (auto main = gui ? gui->GetMainControl() : nullptr) main->CloseActiveView();
}

// ---- type entries ----

namespace {

// The group chat's members as a vector of logins (a copy each way: the row
// keeps its own list).
platform::xaml::markup::XamlMember SystemMessageContacts() {
  using T = MultichatSystemMessageDataItem;
  using Logins = platform::Vector<String>;
  // Accessors are written by hand because the row holds a shared list of members while XAML
  // expects a vector object. Logins appended to a vector obtained here reach the row only when
  // that vector is set back.
  platform::xaml::markup::XamlMember m{u"Contacts", u"Windows.Foundation.Collections.IVector<String>", {}, {}};
  m.getter = [](const Ref<platform::Object>& instance) -> Ref<platform::Object> {
    auto row = platform::as<T>(instance);
    // A row without a list reads as null, which stays distinct from an empty vector.
    if (!row || !row->Contacts()) return nullptr;
    auto logins = platform::make<Logins>();
    for (const auto& login : *row->Contacts()) logins->Append(login);
    return logins;
  };
  m.setter = [](const Ref<platform::Object>& instance, const Ref<platform::Object>& value) {
    auto row = platform::as<T>(instance);
    if (!row) return;
    auto logins = platform::as<Logins>(value);
    // Null and any object that is not a Logins vector both clear the row's list.
    if (!logins) {
      row->Contacts(nullptr);
      return;
    }
    // Builds a new list instead of changing the present one, so other holders of the old pointer
    // keep their contents.
    auto members = std::make_shared<T::Members>();
    for (std::uint32_t i = 0; i < logins->Size(); ++i) members->push_back(logins->GetAt(i));
    row->Contacts(std::move(members));
  };
  return m;
}

}  // namespace

// Each entry gives a type's name, its base and its bindable members; members of a base serve the
// derived rows too, so they are listed once. Bindings look members up by these strings, so a
// renamed member must be changed here and in the row templates together. Base rows are entered
// ahead of the rows that name them.
void RegisterHistoryTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  constexpr const char16_t* kBoolean = u"Boolean";
  constexpr const char16_t* kString = u"String";
  constexpr const char16_t* kBitmapImage = u"Windows.UI.Xaml.Media.Imaging.BitmapImage";
  constexpr const char16_t* kSolidBrush = u"Windows.UI.Xaml.Media.SolidColorBrush";
  constexpr const char16_t* kVisibility = u"Windows.UI.Xaml.Visibility";
  // The one entry here with a Maker, which lets XAML create the control by name; the row types are
  // entered without one.
  registry.Add(HistoryControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<HistoryControl>())
      .Member(GetSet<HistoryControl>(u"HistoryRequestInProgress", kBoolean, &HistoryControl::HistoryRequestInProgress,
                                     &HistoryControl::HistoryRequestInProgress))
      .Member(GetSet<HistoryControl>(u"Initializing", kBoolean, &HistoryControl::Initializing,
                                     &HistoryControl::Initializing));
  // Made by the history rows only.
  registry.Add(u"GUI.CHistoryMessageHeader", u"Object");
  {
    using T = CHistoryMessageDataItem;
    auto& row = registry.Add(u"GUI.CHistoryMessageDataItem", u"Windows.UI.Xaml.DependencyObject")
                    .Member(GetSet<T>(u"Header", u"GUI.CHistoryMessageHeader", &T::Header, &T::Header))
                    .Member(Get<T>(u"TimeText", kString, &T::TimeText))
                    .Member(Get<T>(u"Sender", kString, &T::Sender))
                    .Member(Get<T>(u"IsDeliveryProgress", kBoolean, &T::IsDeliveryProgress))
                    .Member(Get<T>(u"DeliveryStatusImage", kBitmapImage, &T::DeliveryStatusImage))
                    .Member(Get<T>(u"DeliveryStatusVisiblity", kVisibility, &T::DeliveryStatusVisiblity))
                    .Member(GetSet<T>(u"HorXYOffset", u"Double", &T::HorXYOffset, &T::HorXYOffset))
                    .Member(GetSet<T>(u"ErrorText", kString, &T::ErrorText, &T::ErrorText))
                    .Member(Get<T>(u"IsFirst", kBoolean, &T::IsFirst));
    // The row's list-related members come from the shared helper, which picks them by name. `row`
    // has to be a reference, so that they are added to the registered entry and not to a copy.
    AddTemplatedRowMembers(row, {u"IsSelected", u"IsSelectable", u"DefaultHeight", u"DefaultColor", u"HeightAnimation",
                                 u"ColorAnimation", u"ViewItem"});
  }
  {
    using T = CHistoryMessageRtfDataItem;
    registry.Add(u"GUI.CHistoryMessageRtfDataItem", u"GUI.CHistoryMessageDataItem")
        .Member(GetSet<T>(u"RichText", u"GUI.CRichTextArgs", &T::RichText, &T::RichText))
        .Member(GetSet<T>(u"Rtf", kString, &T::Rtf, &T::Rtf));
  }
  registry.Add(u"GUI.CSmsMessageDataItem", u"GUI.CHistoryMessageRtfDataItem")
      .Member(GetSet<CSmsMessageDataItem>(u"PhoneNumber", kString, &CSmsMessageDataItem::PhoneNumber,
                                          &CSmsMessageDataItem::PhoneNumber));
  {
    using T = MultichatSystemMessageDataItem;
    registry.Add(u"GUI.MultichatSystemMessageDataItem", u"GUI.CHistoryMessageRtfDataItem")
        .Member(SystemMessageContacts())
        .Member(GetSet<T>(u"Author", kString, &T::Author, &T::Author))
        .Member(GetSet<T>(u"Type", u"Int32", &T::Type, &T::Type));
  }
  {
    using T = CCallTraceDataItem;
    // Contact names both a getter and a setter, and these typed pointers select one overload each
    // by signature.
    platform::Ref<CContact> (T::*contact_get)() const = &T::Contact;
    void (T::*contact_set)(platform::Ref<CContact>) = &T::Contact;
    registry.Add(u"GUI.CCallTraceDataItem", u"GUI.CHistoryMessageRtfDataItem")
        .Member(GetSet<T>(u"CallState", kString, &T::CallState, &T::CallState))
        .Member(GetSet<T>(u"CallID", kString, &T::CallID, &T::CallID))
        .Member(GetSet<T>(u"Contact", u"GUI.CContact", contact_get, contact_set));
  }
  {
    using T = CAuthMessageDataItem;
    registry.Add(u"GUI.CAuthMessageDataItem", u"GUI.CHistoryMessageRtfDataItem")
        .Member(GetSet<T>(u"Contact", u"GUI.CContact", &T::Contact, &T::Contact))
        .Member(Get<T>(u"AuthInfo", u"GUI.CAuthMessageTextBlockData", &T::AuthInfo))
        .Member(GetSet<T>(u"NeedBackAuthorization", kBoolean, &T::NeedBackAuthorization, &T::NeedBackAuthorization));
  }
  {
    using T = CCallMessageDataItem;
    // Based directly on the plain message row, so a call row has no RichText or Rtf member and
    // offers its own read-only Text instead.
    registry.Add(u"GUI.CCallMessageDataItem", u"GUI.CHistoryMessageDataItem")
        .Member(Get<T>(u"Contact", u"GUI.CContact", &T::Contact))
        .Member(GetSet<T>(u"Call", u"GUI.CCall", &T::Call, &T::Call))
        .Member(Get<T>(u"Text", kString, &T::Text))
        .Member(GetSet<T>(u"ContactLogin", kString, &T::ContactLogin, &T::ContactLogin))
        .Member(GetSet<T>(u"CallID", u"Guid", &T::CallID, &T::CallID))
        .Member(GetSet<T>(u"TypeTag", kString, &T::TypeTag, &T::TypeTag))
        .Member(GetSet<T>(u"StatusTag", kString, &T::StatusTag, &T::StatusTag))
        .Member(GetSet<T>(u"ReasonTag", kString, &T::ReasonTag, &T::ReasonTag))
        .Member(GetSet<T>(u"Time", u"Windows.Foundation.DateTime", &T::Time, &T::Time))
        .Member(GetSet<T>(u"Duration", u"UInt32", &T::Duration, &T::Duration))
        .Member(GetSet<T>(u"Initiator", kBoolean, &T::Initiator, &T::Initiator))
        .Member(Get<T>(u"IsCallInProgress", kBoolean, &T::IsCallInProgress))
        .Member(Get<T>(u"BackgroundColor", kSolidBrush, &T::BackgroundColor))
        .Member(Get<T>(u"TimeTextBrush", kSolidBrush, &T::TimeTextBrush))
        .Member(Get<T>(u"CallStatusImage", kBitmapImage, &T::CallStatusImage))
        .Member(Get<T>(u"CallStatusImageVisibility", kVisibility, &T::CallStatusImageVisibility))
        .Member(Get<T>(u"ButtonHangupVisibility", kVisibility, &T::ButtonHangupVisibility))
        .Member(Get<T>(u"ButtonCallBackVisibility", kVisibility, &T::ButtonCallBackVisibility))
        .Member(Get<T>(u"ButtonsAcceptDeclineVisibility", kVisibility, &T::ButtonsAcceptDeclineVisibility))
        .Member(Get<T>(u"ButtonAcceptVoiceVisibility", kVisibility, &T::ButtonAcceptVoiceVisibility))
        .Member(Get<T>(u"ButtonAcceptVideoVisibility", kVisibility, &T::ButtonAcceptVideoVisibility))
        .Member(Get<T>(u"ButtonHangupText", kString, &T::ButtonHangupText))
        .Member(Get<T>(u"ButtonCallBackText", kString, &T::ButtonCallBackText))
        .Member(Get<T>(u"ButtonAcceptVoiceText", kString, &T::ButtonAcceptVoiceText))
        .Member(Get<T>(u"ButtonAcceptVideoText", kString, &T::ButtonAcceptVideoText))
        .Member(Get<T>(u"ButtonDeclineText", kString, &T::ButtonDeclineText))
        .Member(Get<T>(u"ButtonGoToCallText", kString, &T::ButtonGoToCallText))
        .Member(Get<T>(u"ButtonsStackPanelOrientation", u"Windows.UI.Xaml.Controls.Orientation",
                       &T::ButtonsStackPanelOrientation));
  }
  {
    using T = CFileSharingMessageDataItem;
    registry.Add(u"GUI.CFileSharingMessageDataItem", u"GUI.CHistoryMessageRtfDataItem")
        .Member(GetSet<T>(u"SourceFileSize", u"Int64", &T::SourceFileSize, &T::SourceFileSize))
        .Member(GetSet<T>(u"SourceFileName", kString, &T::SourceFileName, &T::SourceFileName))
        .Member(GetSet<T>(u"SourceFilePath", kString, &T::SourceFilePath, &T::SourceFilePath))
        .Member(GetSet<T>(u"SourceFile", u"Windows.Storage.StorageFile", &T::SourceFile, &T::SourceFile))
        .Member(GetSet<T>(u"SourceFolder", u"Windows.Storage.StorageFolder", &T::SourceFolder, &T::SourceFolder))
        .Member(Get<T>(u"SourceDownloadUrl", kString, &T::SourceDownloadUrl))
        .Member(GetSet<T>(u"PreviewImageSource", u"Windows.Storage.Streams.IRandomAccessStream",
                          &T::PreviewImageSource, &T::PreviewImageSource))
        .Member(GetSet<T>(u"ProgressValue", u"Double", &T::ProgressValue, &T::ProgressValue))
        .Member(GetMutable<T>(u"ProgressText", kString, &T::ProgressText))
        .Member(GetMutable<T>(u"ProgressTextSize", kString, &T::ProgressTextSize))
        .Member(GetMutable<T>(u"PreviewImage", kBitmapImage, &T::PreviewImage))
        .Member(GetMutable<T>(u"LeftStatusImage", kBitmapImage, &T::LeftStatusImage))
        .Member(GetMutable<T>(u"RightStatusImage", kBitmapImage, &T::RightStatusImage))
        .Member(Get<T>(u"ProgressVisibility", kVisibility, &T::ProgressVisibility))
        .Member(Get<T>(u"ProgressFieldVisibility", kVisibility, &T::ProgressFieldVisibility))
        .Member(Get<T>(u"PreviewImageVisibility", kVisibility, &T::PreviewImageVisibility))
        .Member(Get<T>(u"LeftStatusFieldVisibility", kVisibility, &T::LeftStatusFieldVisibility))
        .Member(Get<T>(u"LeftStatusButtonVisibility", kVisibility, &T::LeftStatusButtonVisibility))
        .Member(Get<T>(u"RightStatusFieldVisibility", kVisibility, &T::RightStatusFieldVisibility))
        .Member(Get<T>(u"VideoPlayFieldVisibility", kVisibility, &T::VideoPlayFieldVisibility))
        .Member(Get<T>(u"RequestInfoProgressVisibility", kVisibility, &T::RequestInfoProgressVisibility))
        .Member(Get<T>(u"RightStatusFieldBackGround", kSolidBrush, &T::RightStatusFieldBackGround));
  }
  // Adds no members of its own; everything its template can bind comes from the file-sharing entry
  // above.
  registry.Add(u"GUI.CFileTransferDataItem", u"GUI.CFileSharingMessageDataItem");
}

}  // namespace GUI
