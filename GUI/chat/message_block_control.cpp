/*
 * Drives one chat window: it turns events about its contact into history rows, sends text, SMS and
 * files, and fits the layout to view state, size and keyboard. Application events arrive through
 * the notification hub, which serves all chats, so the handlers for chat events first compare the
 * event's contact with the window's own. Incoming and outgoing rows alike go through
 * AppendToHistory, which remembers those shown before the first stored batch so that
 * AddHistoryItems can drop their duplicates. Camera, picker, thumbnail and send callbacks hold the
 * window or row weakly and do nothing once it is gone. Close nulls the bound controls, hence the
 * null checks before their use.
 */
#include "GUI/chat/message_block_control.h"

#include <algorithm>
#include <utility>

#include "GUI/app/app.h"
#include "GUI/app/xaml_members.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/media.h"
#include "GUI/app/message_requests.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call.h"
#include "GUI/calls/call_manager.h"
#include "GUI/chat/history_item_kinds.h"
#include "GUI/contactlist/contact_block.h"
#include "GUI/input/message_input.h"
#include "GUI/login/login_data.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/search/multichat_contacts_block.h"
#include "GUI/settings/settings.h"
#include "platform/imaging/preview_image.h"
#include "platform/storage/system_pickers.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
namespace popups = platform::ui::popups;
namespace pickers = platform::storage::pickers;
namespace capture = platform::media::capture;
using ViewState = platform::ui::viewmanagement::ApplicationViewState;
using platform::ui::viewmanagement::ApplicationView;

namespace {

// These numbers are compared both with the pages' own state and with the platform's view state
// cast to an integer, so they have to keep the platform enumeration's values.
constexpr std::int32_t kViewSnapped = 2;
constexpr std::int32_t kViewPortrait = 3;

// The state kept by the active pages wins; the platform's value is the fallback when there is no
// dispatcher or no pages object yet. Both share one numbering, so callers can compare the result
// with the constants above.
std::int32_t CurrentViewState() {
  auto gui = GetGUIDispatcher();
  auto pages = gui ? gui->GetActivePages() : nullptr;
  return pages ? pages->CurrentViewState() : static_cast<std::int32_t>(ApplicationView::Value());
}

// Sizes set only when they change: an equal value would start another
// layout pass for nothing.
void SetWidth(const Ref<xaml::FrameworkElement>& element, double width) {
  // An element whose width was never set reports NaN, which equals nothing, so the first
  // assignment goes through.
  if (element && !(element->Width() == width)) element->Width(width);
}
void SetHeight(const Ref<xaml::FrameworkElement>& element, double height) {
  if (element && !(element->Height() == height)) element->Height(height);
}

// Hidden means Collapsed, so a hidden element also gives up its place in the layout. A null
// element is ignored, which lets callers pass controls that Close has already dropped.
void SetVisible(const Ref<xaml::UIElement>& element, bool visible) {
  if (element) element->Visibility(visible ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
}

Ref<CGUINotificationManager> Hub() { return GetGUINotificationManager(); }

// The keyboard's occluded height the application keeps (0 without one).
double KeyboardHeight() {
  auto app = App::CurrentApp();
  return app ? app->KeyboardHeight() : 0;
}

// `handler` of the window on `event`, holding the window weakly.
template <class A>
platform::EventRegistrationToken Follow(const Ref<MessageBlockControl>& self, CGUINotificationManager::Event<A>& event,
                                        void (MessageBlockControl::*handler)(MessageBlockControl::Sender, Ref<A>)) {
  // The member pointer is captured by value and the window is passed in as v for the length of the
  // call. The hub therefore never keeps a closed chat alive through these subscriptions.
  return event.template add_weak<MessageBlockControl>(
      self, [handler](const Ref<MessageBlockControl>& v, const MessageBlockControl::Sender& s, const Ref<A>& a) {
        ((*v).*handler)(s, a);
      });
}

// Tells the hub that something was sent to this contact, with the reason saying whether it was a
// message or a file. OnSendMessage raises it once sending has started, AddOutgoingFile right after
// the upload is started. Without a hub it does nothing.
void RaiseActivation(const Ref<CContact>& contact, std::int32_t reason) {
  auto hub = Hub();
  if (!hub) return;
  auto args = platform::make<CContactChatActivationArgs>();
  args->Contact(contact);
  args->Reason = reason;
  hub->Raise(hub->ContactChatActivation, args);
}

}  // namespace

// Built once, on the first call, and shared by all windows of this type. Bind ties a name from the
// markup to a field, and Wire ties a numbered element's event to a handler, so names and numbers
// must stay in step with the XAML file.
const XamlViewDescriptor<MessageBlockControl>& MessageBlockControl::Descriptor() {
  static const auto descriptor = [] {
    using V = MessageBlockControl;
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///Controls/MessageBlock/MessageBlockControl.xaml";
    d.Bind(u"GridMessageBlock", &V::GridMessageBlock);
    d.Bind(u"TopBlockGrid", &V::TopBlockGrid);
    d.Bind(u"BottomGrid", &V::BottomGrid);
    d.Bind(u"mpMessageInputBorder", &V::mpMessageInputBorder);
    d.Bind(u"ButtonsColumn", &V::ButtonsColumn);
    d.Bind(u"MessageInputColumn", &V::MessageInputColumn);
    d.Bind(u"mpInput", &V::mpInput);
    d.Bind(u"mpSwitchToSmsMode", &V::mpSwitchToSmsMode);
    d.Bind(u"mpSendPhoto", &V::mpSendPhoto);
    d.Bind(u"mpSendVideo", &V::mpSendVideo);
    d.Bind(u"mpSendFile", &V::mpSendFile);
    d.Bind(u"mpCallVideo", &V::mpCallVideo);
    d.Bind(u"mpCallVoice", &V::mpCallVoice);
    d.Bind(u"TopBlockView", &V::TopBlockView);
    d.Bind(u"mpContactBlock", &V::mpContactBlock);
    d.Bind(u"mpMultichatContactsBlock", &V::mpMultichatContactsBlock);
    d.Bind(u"mpHistoryGrid", &V::mpHistoryGrid);
    d.Bind(u"mpHistory", &V::mpHistory);
    d.Bind(u"FullScreenLandscape", &V::FullScreenLandscape);
    d.Bind(u"Filled", &V::Filled);
    d.Bind(u"FullScreenPortrait", &V::FullScreenPortrait);
    d.Bind(u"Snapped", &V::Snapped);
    // Elements 1 and 2 share the tap handler, so a tap on either brings the focus back to the
    // input.
    d.Wire(1, &xaml::UIElement::Tapped, &V::OnInputAreaTapped);
    d.Wire(1, &xaml::FrameworkElement::SizeChanged, &V::OnInputAreaSizeChanged);
    d.Wire(2, &xaml::UIElement::Tapped, &V::OnInputAreaTapped);
    d.Wire(3, &MessageInput::TypingStarted, &V::OnTypingStarted);
    d.Wire(3, &MessageInput::TypingStopped, &V::OnTypingStopped);
    d.Wire(4, &controls::ButtonBase::Click, &V::OnSmsModeClick);
    d.Wire(5, &controls::ButtonBase::Click, &V::OnSendPhotoClick);
    d.Wire(6, &controls::ButtonBase::Click, &V::OnSendVideoClick);
    d.Wire(7, &controls::ButtonBase::Click, &V::OnSendFileClick);
    // Elements 8 and 9 share one handler; OnCallClick tells video from voice by the event's
    // original source.
    d.Wire(8, &controls::ButtonBase::Click, &V::OnCallClick);
    d.Wire(9, &controls::ButtonBase::Click, &V::OnCallClick);
    d.Wire(10, &xaml::FrameworkElement::SizeChanged, &V::OnBlockSizeChanged);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Calling Descriptor() during static initialisation makes the lint registration happen even if no
// chat window is ever created. The comma expression throws the descriptor away and leaves true as
// the value.
[[maybe_unused]] static const bool kMessageBlockViewRegistered =
    (static_cast<void>(MessageBlockControl::Descriptor()), true);


// InitializeComponent has to come first, because the later steps use the controls it binds. The
// subscriptions go through add_weak, so none of them extends the window's life. The contact is
// handed to the contact block and the input only after SendMessageRequested, the chat events and
// HistoryRequested are connected, so a request raised while they take the contact is not missed. A
// null contact is accepted and treated as a one-to-one chat without property tracking.
MessageBlockControl::MessageBlockControl(const Ref<CContact>& contact) : contact_(contact) {
  InitializeComponent();
  Ref<MessageBlockControl> self(this);
  if (contact && contact->IsMultichat()) {
    if (mpMultichatContactsBlock) mpMultichatContactsBlock->Contact(contact);
    SetVisible(mpMultichatContactsBlock, true);
  } else {
    SetVisible(mpContactBlock, true);
  }
  if (mpInput) {
    (void)mpInput->SendMessageRequested.add_weak<MessageBlockControl>(
        self, [](const Ref<MessageBlockControl>& v, Sender s, Ref<CMessageInputEventArgs> a) {
          v->OnSendMessage(std::move(s), std::move(a));
        });
  }
  if (auto hub = Hub()) {
    (void)Follow(self, hub->IncommingMessage, &MessageBlockControl::OnIncommingMessage);
    (void)Follow(self, hub->IncommingAuthMessage, &MessageBlockControl::OnIncommingAuthMessage);
    (void)Follow(self, hub->IncommingFileSharing, &MessageBlockControl::OnIncommingFileSharing);
    (void)Follow(self, hub->IncommingFileTransfer, &MessageBlockControl::OnIncommingFileSharing);
    (void)Follow(self, hub->ServiceTextMessage, &MessageBlockControl::OnServiceTextMessage);
    (void)Follow(self, hub->IncommingTyping, &MessageBlockControl::OnIncommingTyping);
    (void)Follow(self, hub->IncommingMessageMultichatSystem, &MessageBlockControl::OnIncommingMessageMultichatSystem);
    (void)Follow(self, hub->CallMessage, &MessageBlockControl::OnCallMessage);
    (void)Follow(self, hub->CallTrace, &MessageBlockControl::OnCallTrace);
    (void)Follow(self, hub->ContactsHistoryLoaded, &MessageBlockControl::OnContactsHistoryLoaded);
  }
  if (mpHistory) {
    (void)mpHistory->HistoryRequested.add_weak<MessageBlockControl>(
        self, [](const Ref<MessageBlockControl>& v, Sender s, Ref<CHistoryMessageDataItem> item) {
          v->OnHistoryRequested(std::move(s), std::move(item));
        });
  }
  if (mpContactBlock) mpContactBlock->SetContact(contact);
  if (mpInput) mpInput->Contact(contact);
  if (contact) {
    // Kept apart from contact_ so that DetachEvents can still find the object its token belongs to
    // after Close has emptied contact_. It is weak, so the subscription record does not keep the
    // contact alive.
    subscribed_contact_ = platform::WeakRef<CContact>(contact);
    contact_token_ = contact->PropertyChanged.add_weak<MessageBlockControl>(
        self, [](const Ref<MessageBlockControl>& v, const auto&, const Ref<xaml::data::PropertyChangedEventArgs>& e) {
          v->OnContactPropertyChanged(e);
        });
  }
  size_token_ = SizeChanged.add_weak<MessageBlockControl>(
      self, [](const Ref<MessageBlockControl>& v, Sender s, Ref<xaml::SizeChangedEventArgs> e) {
        v->OnSizeChanged(std::move(s), std::move(e));
      });
  if (mpInput) {
    // The listener is the input but the event is the window's own SizeChanged: the smiles menu has
    // to be placed again when the window changes size, even if the input itself keeps its size.
    input_size_token_ = SizeChanged.add_weak<MessageInput>(
        mpInput, [](const Ref<MessageInput>& input, Sender, Ref<xaml::SizeChangedEventArgs>) {
          input->RepositionSmilesMenu();
        });
  }
  if (TopBlockGrid) {
    (void)TopBlockGrid->SizeChanged.add_weak<MessageBlockControl>(
        self, [](const Ref<MessageBlockControl>& v, Sender s, Ref<xaml::SizeChangedEventArgs> e) {
          v->OnBlockSizeChanged(std::move(s), std::move(e));
        });
  }
  VerticalAlignment(xaml::VerticalAlignment::Top);
  auto gui = GetGUIDispatcher();
  if (auto pages = gui ? gui->GetActivePages() : nullptr) {
    (void)pages->ViewStateChanged.add_weak<MessageBlockControl>(
        self, [](const Ref<MessageBlockControl>& v, const Ref<platform::Object>&, const Ref<VisualStateParams>& p) {
          v->OnViewStateChanged(p);
        });
    // ViewStateChanged reports later changes only, so the state already in force is applied here
    // by hand.
    GoToCurrentViewState();
  }
  (void)Loaded.add_weak<MessageBlockControl>(
      self, [](const Ref<MessageBlockControl>& v, Sender s, Ref<xaml::RoutedEventArgs> e) {
        v->OnLoaded(std::move(s), std::move(e));
      });
  if (auto hub = Hub()) (void)Follow(self, hub->KeyboardShowed, &MessageBlockControl::OnKeyboardShowed);
  // Runs last because it needs both the bound buttons and the contact. Later calls come from
  // changes of the view state or of the contact's feature image.
  UpdateFeatureButtons();
}

// Close stops and drops the timer itself, so this matters for a window destroyed without Close.
MessageBlockControl::~MessageBlockControl() {
  if (typing_timer_) typing_timer_->Stop();
}

// --- properties and plain operations ---

double MessageBlockControl::MessageInputHeight() const { return BottomGrid ? BottomGrid->ActualHeight() : 0; }

Ref<CHistoryMessageHeader> MessageBlockControl::LastIncomingMessage() const {
  return mpHistory ? mpHistory->GetLastIncomingHeader() : nullptr;
}

// Undoes three subscriptions: the two on the window's SizeChanged and the one on the contact.
// Tokens and the weak contact are reset afterwards, so a second call finds nothing left to remove.
// Call it before Close if the contact block is to be cleared, because Close nulls mpContactBlock
// and the last step is then skipped. The hub subscriptions are not touched; they hold the window
// weakly.
void MessageBlockControl::DetachEvents() {
  SizeChanged.remove(input_size_token_);
  SizeChanged.remove(size_token_);
  input_size_token_ = {};
  size_token_ = {};
  if (auto contact = subscribed_contact_.Resolve()) contact->PropertyChanged.remove(contact_token_);
  subscribed_contact_ = {};
  contact_token_ = {};
  if (mpContactBlock) mpContactBlock->ClearContact();
}

// Takes a batch of stored history. Messages can arrive live before the first batch, and that batch
// may contain the same messages, so it is filtered against early_rows_ first. Later batches go in
// unfiltered.
void MessageBlockControl::AddHistoryItems(const Ref<CHistoryMessagesList>& list) {
  if (!mpHistory) return;
  // Must be read before InsertHistory, which may change what Rows() returns.
  const bool first = !mpHistory->Rows();
  Ref<CHistoryMessagesList> batch = first && list && !early_rows_.empty() ? WithoutEarlyRows(list) : list;
  // The remembered rows serve the first batch only. Dropping them here also releases the window's
  // extra references to them.
  if (first) early_rows_.clear();
  mpHistory->InsertHistory(batch);
}

// Returns a new list with the rows of the batch that match no early row; early_rows_ stays as it
// is. Two rows match when their runtime class, direction, time and plain text are all equal, and a
// row without a header matches nothing and is kept. Example: with two equal early rows and three
// equal records in the batch, the first two records each use up one early row and the third is
// kept.
Ref<CHistoryMessagesList> MessageBlockControl::WithoutEarlyRows(const Ref<CHistoryMessagesList>& batch) const {
  auto same = [](const Ref<CHistoryMessageDataItem>& a, const Ref<CHistoryMessageDataItem>& b) {
    const auto& x = a->Header();
    const auto& y = b->Header();
    return x && y && a->GetRuntimeClassName() == b->GetRuntimeClassName() && x->Direction() == y->Direction() &&
           x->Time() == y->Time() && x->SimpleText() == y->SimpleText();
  };
  // Each early row stands for one stored record at most.
  std::vector<Ref<CHistoryMessageDataItem>> unmatched = early_rows_;
  auto kept = platform::make<CHistoryMessagesList>();
  for (auto row = batch->First(); row; row = batch->Next()) {
    auto match = std::find_if(unmatched.begin(), unmatched.end(),
                              [&](const Ref<CHistoryMessageDataItem>& early) { return early && same(early, row); });
    if (match != unmatched.end()) {
      // Removing the match keeps it from swallowing a second, genuine message with the same text
      // and time.
      unmatched.erase(match);
    } else {
      kept->PushBack(row);
    }
  }
  return kept;
}

void MessageBlockControl::ClearHistory() {
  if (mpHistory && mpHistory->Rows()) mpHistory->ClearMessages();
}

// Drops the window's references to its controls, rows and contact; a second call returns at once.
// Subscriptions stay in place, so an event may still arrive afterwards, and the handlers rely on
// their null checks to end early. Code added to a handler has to test the controls it uses in the
// same way.
void MessageBlockControl::Close() {
  if (closed_) return;
  closed_ = true;
  if (typing_timer_) typing_timer_->Stop();
  typing_timer_ = nullptr;
  GridMessageBlock = TopBlockGrid = BottomGrid = mpHistoryGrid = nullptr;
  mpMessageInputBorder = nullptr;
  ButtonsColumn = MessageInputColumn = nullptr;
  mpInput = nullptr;
  mpSwitchToSmsMode = mpSendPhoto = mpSendVideo = mpSendFile = mpCallVideo = mpCallVoice = nullptr;
  TopBlockView = nullptr;
  mpContactBlock = nullptr;
  mpMultichatContactsBlock = nullptr;
  mpHistory = nullptr;
  FullScreenLandscape = Filled = FullScreenPortrait = Snapped = nullptr;
  early_rows_.clear();
  contact_ = {};
}

// The login of the account this contact belongs to, used as the sender of outgoing rows. If the
// contact, its account or the login object is absent, the result is an empty string rather than a
// failure.
String MessageBlockControl::OwnLogin() const {
  auto contact = Contact();
  auto im = contact ? contact->IM() : nullptr;
  auto login = im ? im->Login() : nullptr;
  return login ? login->Login() : String();
}

// The last argument switches transitions off, so the layout jumps to the state instead of
// animating into it.
void MessageBlockControl::GoToCurrentViewState() {
  auto gui = GetGUIDispatcher();
  auto pages = gui ? gui->GetActivePages() : nullptr;
  if (!pages) return;
  (void)xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(this), pages->CurrentViewStateName(), false);
}

// Adds a row and shows the end of the history. A null row adds nothing but still scrolls, which
// OnIncommingFileSharing uses when it has no single row to show.
void MessageBlockControl::AppendRow(const Ref<platform::Object>& row) {
  if (!mpHistory) return;
  if (row) AppendToHistory(row);
  mpHistory->ScrollToEnd();
}

// Callers must have checked mpHistory, since it is used here without a test. While the history has
// no Rows() yet, the row is also noted in early_rows_ for the comparison with the first stored
// batch. The note is taken before AppendMessage, because appending may change the answer of
// Rows().
void MessageBlockControl::AppendToHistory(const Ref<platform::Object>& row) {
  if (!mpHistory->Rows()) {
    if (auto item = platform::as<CHistoryMessageDataItem>(row)) early_rows_.push_back(item);
  }
  mpHistory->AppendMessage(row);
}

// --- history ---

void MessageBlockControl::OnHistoryRequested(Sender, Ref<CHistoryMessageDataItem> item) {
  // The item comes from the history view and is passed on untouched. The answer does not come back
  // through this call; stored rows enter the window by AddHistoryItems.
  if (auto contact = Contact()) contact->RequestHistory(item);
}

// The sender is taken from MessageFrom() and not from the contact's login, so the row can name an
// author other than the chat's own contact. The typing notice goes at once, because the message it
// announced is here; the timer is left to run out by itself.
void MessageBlockControl::OnIncommingMessage(Sender, Ref<CIncommingMessageEventArgs> e) {
  auto contact = Contact();
  if (!e || !contact || e->Contact() != contact) return;
  ClearTypingNotice();
  auto header = platform::make<CHistoryMessageHeader>(contact, e->MessageFrom(), e->Time().UniversalTime, kTypeText,
                                                      kIncoming, e->SimpleText());
  AppendRow(platform::make<CHistoryMessageRtfDataItem>(header, e->Rtf()));
}

void MessageBlockControl::OnIncommingAuthMessage(Sender, Ref<CIncommingAuthMessageEventArgs> e) {
  auto contact = Contact();
  if (!e || !contact || e->Contact() != contact) return;
  ClearTypingNotice();
  auto header = platform::make<CHistoryMessageHeader>(contact, contact->Login(), e->Time().UniversalTime,
                                                      kTypeAuthorization, kIncoming, e->SimpleText());
  auto row = platform::make<CAuthMessageDataItem>(header);
  row->Contact(e->Contact());
  // The row carries its own contact and the flag saying whether authorization is needed in return,
  // as the header has no place for either.
  row->NeedBackAuthorization(e->NeedAuthorize());
  AppendRow(row);
}

// Builds the row for a system event in a group chat. The header's text is empty because the
// wording is made by BuildText, which is called after members, type and author are set, since it
// can only use what the row holds by then. A null login list gives an empty member set.
void MessageBlockControl::OnIncommingMessageMultichatSystem(Sender, Ref<CIncommingMessageMultichatSystemArgs> e) {
  auto contact = Contact();
  if (!e || !contact || e->Contact() != contact) return;
  auto header = platform::make<CHistoryMessageHeader>(contact, e->ActionAuthor(), e->Time().UniversalTime, kTypeText,
                                                      kIncoming, String());
  auto row = platform::make<MultichatSystemMessageDataItem>(header);
  auto members = std::make_shared<MultichatSystemMessageDataItem::Members>();
  if (auto logins = e->MemberLogins()) {
    for (std::uint32_t i = 0; i < logins->Size(); ++i) members->push_back(logins->GetAt(i));
  }
  row->Contacts(std::move(members));
  row->Type(e->MessageType());
  row->Author(e->ActionAuthor());
  row->BuildText();
  AppendRow(row);
}

// Service texts are shown as the user's own: direction outgoing, with OwnLogin() as the sender.
// The typing notice is left alone, because nothing has come from the contact.
void MessageBlockControl::OnServiceTextMessage(Sender, Ref<CServiceTextMessageEventArgs> e) {
  auto contact = Contact();
  if (!e || !contact || e->Contact() != contact) return;
  auto header = platform::make<CHistoryMessageHeader>(contact, OwnLogin(), e->Time().UniversalTime, kTypeText,
                                                      kOutgoing, e->SimpleText());
  AppendRow(platform::make<CHistoryMessageRtfDataItem>(header, e->Rtf()));
}

void MessageBlockControl::OnCallTrace(Sender, Ref<CCallTraceArgs> e) {
  auto contact = Contact();
  // The arguments carry the contact under a more general type, so it is cast before the
  // comparison. Anything that is not a CContact becomes null and is filtered out, as contact is
  // known to be set.
  if (!e || !contact || platform::as<CContact>(e->Contact()) != contact) return;
  auto header = platform::make<CHistoryMessageHeader>(contact, contact->Login(), e->Time().UniversalTime, kTypeText,
                                                      kIncoming, e->Text3());
  auto row = platform::make<CCallTraceDataItem>(header, e->Text(), e->Text2(), e->Text3());
  row->Contact(contact);
  AppendRow(row);
}

// Adds the row for a call, both for live events and for those replayed by OnContactsHistoryLoaded.
// The HasHistoryRow() test makes the two paths compatible: whichever comes first adds the row and
// the other returns without a duplicate.
void MessageBlockControl::OnCallMessage(Sender, Ref<CCallMessageArgs> e) {
  auto contact = Contact();
  if (!e || !contact || e->Contact() != contact) return;
  auto gui = GetGUIDispatcher();
  auto calls = gui ? gui->GetCallManager() : nullptr;
  Ref<CCall> call = calls ? calls->FindCall(e->CallId()) : nullptr;
  // A call the manager does not know has nothing to attach: no row.
  if (!call || call->HasHistoryRow()) return;
  auto header = platform::make<CHistoryMessageHeader>(contact, contact->Login(), e->Time().UniversalTime, kTypeCall,
                                                      e->IsOutgoing() ? kOutgoing : kIncoming, String());
  auto row = platform::make<CCallMessageDataItem>(header);
  row->Call(call);  // attaching marks the call as having its row
  row->ContactLogin(contact->Login());
  row->Duration(0);
  row->Time(e->Time());
  row->Initiator(e->IsOutgoing());
  row->ReasonTag(e->EndReason());
  AppendRow(row);
}

// Adds rows for calls the manager already knows once the contact's history has been loaded.
// Example: if the manager holds three calls, two of them with this contact and one of those
// already shown, exactly one row is added.
void MessageBlockControl::OnContactsHistoryLoaded(Sender, Ref<CContactsHistoryLoadedEventArgs> e) {
  auto contact = Contact();
  if (!e || !contact || e->Contact() != contact) return;
  auto gui = GetGUIDispatcher();
  auto manager = gui ? gui->GetCallManager() : nullptr;
  if (!manager) return;
  // A copy: a replayed entry may change the manager's list.
  const std::vector<Ref<CCall>> calls = manager->Calls();
  for (const auto& call : calls) {
    // The sender is null because OnCallMessage does not use it.
    if (call && call->Contact() == contact) OnCallMessage(nullptr, call->CreateMessageArgs());
  }
}

void MessageBlockControl::OnIncommingFileSharing(Sender, Ref<CIncommingFileSharingEventArgs> e) {
  auto contact = Contact();
  if (!e || !contact || e->Contact() != contact) return;
  ClearTypingNotice();
  auto list = platform::make<CHistoryMessagesList>();
  // The list serves as a converter here: AddRecord turns the file data into a history row of the
  // fitting kind. Exactly one row is expected; with any other count nothing is added and the view
  // just scrolls to its end.
  list->AddRecord(e->FileData, contact);
  AppendRow(list->Count() == 1 ? Ref<platform::Object>(list->First()) : nullptr);
}

// --- the contact's typing ---

void MessageBlockControl::OnIncommingTyping(Sender, Ref<CIncommingTypingEventArgs> e) {
  auto contact = Contact();
  if (!e || !contact || e->Contact() != contact) return;
  // Start and stop share this event. A start shows the nick followed by the localized text and
  // arms the timer, which removes the notice if no stop ever arrives.
  if (e->IsTyping()) {
    if (mpInput) {
      mpInput->TypingNotificationText(
          String(contact->Nick().Str() + u" " + LoadResourceString(u"contact_typing_notification_text").Str()));
    }
    StartTypingTimer();
  } else {
    ClearTypingNotice();
    StopTypingTimer();
  }
}

// Clears the text only. The timer may go on ticking, and its last tick then clears a text that is
// already empty.
void MessageBlockControl::ClearTypingNotice() {
  if (mpInput) mpInput->TypingNotificationText(String());
}

// The timer is created on first use and then reused. If it is already running, the call returns
// before typing_start_ is set, so repeated typing events do not move the moment at which the
// notice ends.
void MessageBlockControl::StartTypingTimer() {
  if (!typing_timer_) {
    typing_timer_ = platform::make<xaml::DispatcherTimer>();
    typing_timer_->Interval(xaml::TimeSpan{kTypingTick});
    (void)typing_timer_->Tick.add_weak<MessageBlockControl>(
        Ref<MessageBlockControl>(this),
        [](const Ref<MessageBlockControl>& v, const Ref<platform::Object>&, const Ref<platform::Object>&) {
          v->OnTypingTimerTick();
        });
  }
  if (typing_timer_->IsEnabled()) return;
  typing_timer_->Start();
  typing_start_ = platform::Clock::NowTicks();
}

void MessageBlockControl::OnTypingTimerTick() {
  // Integer division gives whole intervals since the start: after two and a half ticks elapsed is
  // 2. The comparison is strict, so the notice is still shown while elapsed equals
  // kTypingLastSecond and goes at the first tick beyond it. The clock is read instead of counting
  // ticks, so late ticks do not lengthen the wait.
  const std::int64_t elapsed = (platform::Clock::NowTicks() - typing_start_) / kTypingTick;
  if (elapsed > kTypingLastSecond) {
    ClearTypingNotice();
    StopTypingTimer();
  }
}

void MessageBlockControl::StopTypingTimer() {
  if (!typing_timer_ || !typing_timer_->IsEnabled()) return;
  typing_start_ = 0;
  typing_timer_->Stop();
}

// --- the user's typing ---

void MessageBlockControl::OnTypingStarted(Sender, Ref<CMessageInputEventArgs> e) {
  auto contact = Contact();
  if (!contact) return;
  // With the SMS panel open the user is writing to a phone, so the contact is sent no typing
  // signal. OnTypingStopped applies the same test.
  if (mpInput && !mpInput->IsSmsPanelVisible()) contact->SendTyping(e);
  // Starting to write to a merely suggested contact raises the add-contact command, and does so in
  // SMS mode too.
  if (contact->IsSuggest()) {
    if (auto hub = Hub()) hub->RaiseAppbarCommand(kAddContactCommand);
  }
}

void MessageBlockControl::OnTypingStopped(Sender, Ref<CMessageInputEventArgs> e) {
  auto contact = Contact();
  if (!contact) return;
  if (mpInput && !mpInput->IsSmsPanelVisible()) contact->SendTyping(e);
}

// --- sending ---

void MessageBlockControl::OnSendMessage(Sender, Ref<CMessageInputEventArgs> args) {
  // The order matters. The connection is checked before the input is cleared, so the text stays in
  // place when the user is offline. The row is shown before the request goes out, and the
  // request's events then update its delivery status: 1 when started, 2 when succeeded, 3 when
  // failed.
  auto contact = Contact();
  if (!contact || !args) return;
  auto im = contact->IM();
  if (!im || !im->IsOnline()) {
    ShowNoConnectionAlert();
    return;
  }
  if (mpInput) mpInput->ClearText();
  const bool sms = args->IsSms();
  auto header = platform::make<CHistoryMessageHeader>(contact, OwnLogin(), args->Time().UniversalTime,
                                                      sms ? kTypeSms : kTypeText, kOutgoing, args->TextSimple());
  Ref<CHistoryMessageRtfDataItem> row;
  if (sms) {
    auto sms_row = platform::make<CSmsMessageDataItem>(header, args->TextRtf());
    sms_row->PhoneNumber(args->PhoneNumber());
    row = sms_row;
  } else {
    row = platform::make<CHistoryMessageRtfDataItem>(header, args->TextRtf());
  }
  // AppendToHistory is used instead of AppendRow so that scrolling can wait until the request has
  // been handed over.
  if (mpHistory) AppendToHistory(row);

  auto request = platform::make<CSendMessageRequest>();
  request->Contact(contact);
  request->Message(args);
  // The handlers live in the request, so they hold row and contact weakly and a pending send does
  // not keep a discarded chat's data alive. If the row is gone, they return before the sound, the
  // activation or the sent counter.
  const platform::WeakRef<CHistoryMessageRtfDataItem> weak_row(row);
  const platform::WeakRef<CContact> weak_contact(contact);
  (void)request->Started.add([weak_row, weak_contact](const auto&, const auto&) {
    auto item = weak_row.Resolve();
    auto who = weak_contact.Resolve();
    if (!item || !who) return;
    item->DeliveryStatus(1);
    if (auto gui = GetGUIDispatcher()) {
      if (CMedia* media = gui->GetMedia()) media->Play(kSentSound);
    }
    RaiseActivation(who, kActivationMessageSent);
  });
  (void)request->Succeeded.add([weak_row](const auto&, const auto&) {
    auto item = weak_row.Resolve();
    if (!item) return;
    item->DeliveryStatus(2);
    if (auto settings = GetGUISettings()) settings->GuiSendMessageCount(settings->GuiSendMessageCount() + 1);
  });
  (void)request->Failed.add([weak_row](const auto&, const Ref<platform::Object>& arg) {
    auto item = weak_row.Resolve();
    if (!item) return;
    // The text is set before the status, so whatever reacts to status 3 can already read the
    // reason.
    if (auto failure = platform::as<CSendMessageEventArgs>(arg)) item->ErrorText(failure->ErrorText());
    item->DeliveryStatus(3);
  });
  // The handlers are attached by now, so no event of the request can be missed. The task captures
  // the request by value, which keeps it alive until it runs, and looks the dispatcher up anew.
  if (auto gui = GetGUIDispatcher()) {
    gui->Execute([request] {
      if (auto g = GetGUIDispatcher()) g->SendRequest(request);
    });
  }
  if (mpHistory) mpHistory->ScrollToEnd();
}

// Offers to go online when a message cannot be sent. Choosing yes only calls GoOnline(); the
// message is not sent again, but its text is still in the input. The dialog is not awaited, so the
// command holds the window weakly in case the chat is closed first.
void MessageBlockControl::ShowNoConnectionAlert() {
  auto dialog = platform::make<popups::MessageDialog>(LoadResourceString(u"no_connection_alert_text_velkin"));
  const platform::WeakRef<MessageBlockControl> weak(Ref<MessageBlockControl>(this));
  dialog->Commands()->Append(platform::make<popups::UICommand>(
      LoadResourceString(u"yes_text"), [weak](const Ref<popups::IUICommand>&) {
        auto self = weak.Resolve();
        auto contact = self ? self->Contact() : nullptr;
        if (auto im = contact ? contact->IM() : nullptr) im->GoOnline();
      }));
  dialog->Commands()->Append(
      platform::make<popups::UICommand>(LoadResourceString(u"no_text"), [](const Ref<popups::IUICommand>&) {}));
  // The indexes follow the order of the Append calls above: 0 is yes and answers Enter, 1 is no
  // and answers Escape. Reordering the commands means changing these too.
  dialog->DefaultCommandIndex(0);
  dialog->CancelCommandIndex(1);
  (void)dialog->ShowAsync();
}

// --- keyboard, size, load ---

void MessageBlockControl::OnKeyboardShowed(Sender, Ref<CKeyboardShowedArgs> e) {
  if (!e || !mpMessageInputBorder) return;
  if (e->IsShowed()) {
    mpMessageInputBorder->BorderThickness(xaml::Thickness{2, 2, 2, 2});
    mpMessageInputBorder->Background(platform::make<xaml::media::SolidColorBrush>(xaml::Colors::White()));
  } else if (CurrentViewState() != kViewPortrait) {
    mpMessageInputBorder->BorderThickness(xaml::Thickness{0, 0, 0, 0});
    mpMessageInputBorder->Background(platform::make<xaml::media::SolidColorBrush>(xaml::Colors::Transparent()));
  }
}

void MessageBlockControl::OnSizeChanged(Sender, Ref<xaml::SizeChangedEventArgs>) {
  // An open keyboard leaves less room for the history, so a resize could push the newest rows out
  // of sight. Without the keyboard the reading position is left as it is.
  if (KeyboardHeight() > 0 && mpHistory) mpHistory->ScrollToEnd();
}

void MessageBlockControl::OnInputAreaTapped(Sender, Ref<xaml::input::TappedRoutedEventArgs>) {
  // Focus returns to the input only while the keyboard is up, so a tap beside the text does not
  // open a keyboard that was closed.
  if (KeyboardHeight() > 0 && mpInput) mpInput->FocusInput();
}

void MessageBlockControl::OnInputAreaSizeChanged(Sender, Ref<xaml::SizeChangedEventArgs> e) {
  auto hub = Hub();
  if (!hub || !e) return;
  auto args = platform::make<CMessageInputSizeChanged>();
  // The contact tells listeners which chat's input has changed, since the hub is shared by all
  // open chats.
  args->Contact(Contact());
  args->NewSize(e->NewSize());
  hub->Raise(hub->MessageInputSizeChanged, args);
}

// The reading of the chat is reported where the chat is opened (the open
// chats' group sets the contact's unread count); showing the window again
// only brings back the current view state.
void MessageBlockControl::OnLoaded(Sender, Ref<xaml::RoutedEventArgs>) { GoToCurrentViewState(); }

// --- the feature bar ---

void MessageBlockControl::UpdateFeatureButtons() {
  auto contact = Contact();
  if (!contact) return;
  const bool snapped = CurrentViewState() == kViewSnapped;
  // All flags start false and one branch turns on what applies. A group chat has photo, plus video
  // and file unless snapped. A one-to-one chat offers SMS alone when snapped; otherwise a contact
  // that can be called gets SMS and both call buttons, and one that cannot gets SMS, file and
  // photo. The group test comes first, so the snapped branch below never applies to groups.
  bool sms = false, video = false, voice_call = false, video_call = false, file = false, photo = false;
  if (contact->IsMultichat()) {
    photo = true;
    video = file = !snapped;
  } else if (snapped) {
    sms = true;
  } else if (contact->CanCall()) {
    sms = voice_call = video_call = true;
  } else {
    sms = file = photo = true;
  }
  SetVisible(mpSwitchToSmsMode, sms);
  SetVisible(mpSendVideo, video);
  SetVisible(mpCallVoice, voice_call);
  SetVisible(mpCallVideo, video_call);
  SetVisible(mpSendFile, file);
  SetVisible(mpSendPhoto, photo);
}

void MessageBlockControl::OnContactPropertyChanged(const Ref<xaml::data::PropertyChangedEventArgs>& e) {
  if (!e) return;
  const String& name = e->PropertyName();
  // These two properties are taken as the sign that the contact's abilities may have changed;
  // other property changes leave the buttons as they are.
  if (name == String(u"FeatureImage") || name == String(u"SelectedFeatureImage")) UpdateFeatureButtons();
}

void MessageBlockControl::OnViewStateChanged(const Ref<VisualStateParams>& params) {
  if (!params) return;
  (void)xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(this), params->StateName(), false);
  // The set of buttons depends on being snapped, so it is worked out again with each change of
  // view state.
  UpdateFeatureButtons();
  if (mpContactBlock) mpContactBlock->ApplyViewState(params);
  if (params->ViewState() != kViewPortrait && mpMessageInputBorder) {
    mpMessageInputBorder->BorderThickness(xaml::Thickness{0, 0, 0, 0});
    mpMessageInputBorder->Background(platform::make<xaml::media::SolidColorBrush>(xaml::Colors::Transparent()));
  }
}

void MessageBlockControl::OnBlockSizeChanged(Sender, Ref<xaml::SizeChangedEventArgs>) { UpdateBlockSizes(); }

// Shares the space of TopBlockGrid between the contact header and the history. It returns early
// without a contact or grids, which is also the case after Close. Because it runs from size events
// and itself changes sizes, it relies on SetWidth and SetHeight skipping equal values to come to
// rest.
void MessageBlockControl::UpdateBlockSizes() {
  auto contact = Contact();
  if (!contact || !TopBlockGrid || !mpHistoryGrid) return;
  const bool multichat = contact->IsMultichat();
  Ref<xaml::FrameworkElement> header = multichat ? Ref<xaml::FrameworkElement>(mpMultichatContactsBlock)
                                                 : Ref<xaml::FrameworkElement>(mpContactBlock);
  const double w = TopBlockGrid->ActualWidth();
  const double h = TopBlockGrid->ActualHeight();
  const std::int32_t state = CurrentViewState();
  // The header stands above the history in portrait and snapped, beside it
  // otherwise.
  if (auto* panel = dynamic_cast<controls::StackPanel*>(mpHistoryGrid->Parent())) {
    const auto orientation = state == kViewPortrait || state == kViewSnapped ? controls::Orientation::Vertical
                                                                            : controls::Orientation::Horizontal;
    if (panel->Orientation() != orientation) panel->Orientation(orientation);
  }
  switch (state) {
    case kViewPortrait: {
      SetWidth(header, w);
      SetWidth(mpHistoryGrid, w);
      // The header actually shown is the one taken off the height.
      const double rest = h - (header ? header->ActualHeight() : 0);
      // With a height of 700 and a header of 120 the history gets 580. A header taller than the
      // block would give a negative number, which a XAML height does not accept, so the result
      // stops at 0.
      SetHeight(mpHistoryGrid, rest > 0 ? rest : 0);
      break;
    }
    // The header's width is not set here, and the history takes the whole width and height of the
    // block.
    case kViewSnapped:
      SetWidth(mpHistoryGrid, w);
      SetHeight(mpHistoryGrid, h);
      break;
    // Side by side: the header has a fixed width and the history takes what remains, or 0 when the
    // block is narrower than the header. Both landscape and filled end up here.
    default: {
      SetWidth(header, kHeaderWidth);
      const double rest = w - kHeaderWidth;
      SetWidth(mpHistoryGrid, rest > 0 ? rest : 0);
      SetHeight(mpHistoryGrid, h);
      break;
    }
  }
}

void MessageBlockControl::OnSmsModeClick(Sender, Ref<xaml::RoutedEventArgs>) {
  if (!mpInput || !mpSwitchToSmsMode) return;
  // The button is a toggle, and its state after the click decides whether the panel shows, so
  // panel and button cannot drift apart on this path.
  mpInput->IsSmsPanelVisible(mpSwitchToSmsMode->IsChecked());
  mpInput->FocusInput();
}

void MessageBlockControl::OnCallClick(Sender, Ref<xaml::RoutedEventArgs> e) {
  auto contact = Contact();
  if (!contact) return;
  Ref<platform::Object> source = e ? e->OriginalSource() : nullptr;
  auto gui = GetGUIDispatcher();
  if (auto main = gui ? gui->GetMainControl() : nullptr) {
    // The null test on source matters once the buttons have been dropped: two null references
    // would compare equal and start a video call. Any source other than the video button starts a
    // voice call.
    if (source && source == Ref<platform::Object>(mpCallVideo)) {
      main->StartVideoCall(contact);
    } else {
      main->StartAudioCall(contact);
    }
  }
  if (auto button = platform::as<AppbarButton>(source)) button->ReleasePointerCaptures();
}

// True when the window is not snapped or could be unsnapped. The camera dialog and the file picker
// need this, as Windows does not show them in a snapped application; if unsnapping is refused, the
// click has no effect.
bool MessageBlockControl::Unsnapped() {
  if (ApplicationView::Value() != ViewState::Snapped) return true;
  return ApplicationView::TryUnsnap();
}

void MessageBlockControl::OnSendPhotoClick(Sender, Ref<xaml::RoutedEventArgs>) {
  if (Unsnapped()) SendPhoto();
}
void MessageBlockControl::OnSendVideoClick(Sender, Ref<xaml::RoutedEventArgs>) {
  if (Unsnapped()) SendVideo();
}
void MessageBlockControl::OnSendFileClick(Sender, Ref<xaml::RoutedEventArgs>) {
  if (Unsnapped()) SendFile();
}

// Called before the camera dialog opens, since a running video call may be using the same camera.
// SendFile does without it because picking a file needs no camera.
void MessageBlockControl::PauseVideoCalls() {
  auto gui = GetGUIDispatcher();
  if (auto calls = gui ? gui->GetCallManager() : nullptr) calls->DisableVideoOfActiveCalls();
}

void MessageBlockControl::SendPhoto() {
  PauseVideoCalls();
  auto camera = platform::make<capture::CameraCaptureUI>();
  camera->CroppedAspectRatio({16, 9});
  const platform::WeakRef<MessageBlockControl> weak(Ref<MessageBlockControl>(this));
  camera->CaptureFileAsync(capture::CameraCaptureUIMode::Photo)
      ->Completed([weak](const auto& op, platform::AsyncStatus status) {
        auto self = weak.Resolve();
        // A cancelled dialog can also complete normally but with no file; OnPhotoCaptured catches
        // that case.
        if (!self || status != platform::AsyncStatus::Completed) return;
        self->OnPhotoCaptured(op->GetResults());
      });
}

void MessageBlockControl::OnPhotoCaptured(const File& file) {
  if (!file) return;
  auto stream = file->Open(platform::storage::FileAccessMode::Read);
  // The size is that of the photo itself and is read before the stream goes to the preview maker.
  // It travels with the callback, so the row reports the full file and not the preview.
  const auto size = static_cast<std::int64_t>(stream->Size());
  const platform::WeakRef<MessageBlockControl> weak(Ref<MessageBlockControl>(this));
  platform::imaging::MakePhotoPreviewAsync(stream, kPhotoPreviewLimit, kPreviewWidth, kPreviewHeight)
      ->Completed([weak, file, size](const auto& op, platform::AsyncStatus status) {
        auto self = weak.Resolve();
        if (!self || status != platform::AsyncStatus::Completed) return;
        self->AddOutgoingFile(op->GetResults(), file, PreviewKind::Image, size);
      });
}

// Two asynchronous steps follow each other: recording, then fetching a thumbnail for the recorded
// file. Each callback resolves the window again, because the chat may be closed during either one.
// The file is captured by value so that it outlives the first step.
void MessageBlockControl::SendVideo() {
  PauseVideoCalls();
  auto camera = platform::make<capture::CameraCaptureUI>();
  camera->VideoFormat(capture::CameraCaptureUIVideoFormat::Mp4);
  const platform::WeakRef<MessageBlockControl> weak(Ref<MessageBlockControl>(this));
  camera->CaptureFileAsync(capture::CameraCaptureUIMode::Video)
      ->Completed([weak](const auto& op, platform::AsyncStatus status) {
        auto self = weak.Resolve();
        if (!self || status != platform::AsyncStatus::Completed) return;
        File file = op->GetResults();
        if (!file) return;
        platform::imaging::GetThumbnailAsync(file, platform::imaging::ThumbnailMode::VideosView, 0, false)
            ->Completed([weak, file](const auto& thumb, platform::AsyncStatus s) {
              auto window = weak.Resolve();
              if (!window || s != platform::AsyncStatus::Completed) return;
              auto stream = file->Open(platform::storage::FileAccessMode::Read);
              window->AddOutgoingFile(thumb->GetResults(), file, PreviewKind::Video,
                                      static_cast<std::int64_t>(stream->Size()));
            });
      });
}

// Sorts a file by its last extension, ignoring the case of ASCII letters. "Trip.JPG" gives "jpg"
// and so Image, while "a.tar.gz" gives "gz" and so Other. A name with no dot, or with nothing
// after the last one, is Other as well. Audio extensions such as wma and aac stand in the media
// list and therefore count as Video.
MessageBlockControl::PreviewKind MessageBlockControl::KindOfFileName(const String& name) {
  static constexpr const char16_t* kImages[] = {u"tif", u"tiff", u"gif", u"jpeg", u"jpg", u"jif", u"jfif", u"png"};
  static constexpr const char16_t* kMedia[] = {u"3g2", u"3gp2", u"3gp",  u"3gpp", u"m4a", u"m4v",
                                               u"mp4v", u"mp4", u"mov",  u"m2ts", u"asf", u"wm",
                                               u"wmv", u"wma", u"aac",  u"adt",  u"adts", u"avi"};
  const std::u16string& text = name.Str();
  const auto dot = text.rfind(u'.');
  if (dot == std::u16string::npos) return PreviewKind::Other;
  // When the dot is the last character, dot + 1 equals the length, which substr accepts and
  // answers with an empty string.
  std::u16string ext = text.substr(dot + 1);
  for (auto& c : ext) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  for (const char16_t* e : kImages) {
    if (ext == e) return PreviewKind::Image;
  }
  for (const char16_t* e : kMedia) {
    if (ext == e) return PreviewKind::Video;
  }
  return PreviewKind::Other;
}

void MessageBlockControl::SendFile() {
  auto picker = platform::make<pickers::FileOpenPicker>();
  picker->ViewMode(pickers::PickerViewMode::Thumbnail);
  picker->SuggestedStartLocation(pickers::PickerLocationId::PicturesLibrary);
  // The Windows picker needs at least one filter entry before it can be shown; the asterisk admits
  // files of any type.
  picker->FileTypeFilter().push_back(String(u"*"));
  const platform::WeakRef<MessageBlockControl> weak(Ref<MessageBlockControl>(this));
  picker->PickSingleFileAsync()->Completed([weak](const auto& op, platform::AsyncStatus status) {
    auto self = weak.Resolve();
    if (!self || status != platform::AsyncStatus::Completed) return;
    self->OnFilePicked(op->GetResults());
  });
}

// Picks the thumbnail request by kind: images and media ask for kThumbnailSize with resizing,
// other files for the document view with size 0 and no resizing. A null file, the result of a
// cancelled picker, ends here.
void MessageBlockControl::OnFilePicked(const File& file) {
  if (!file) return;
  using platform::imaging::ThumbnailMode;
  const PreviewKind kind = KindOfFileName(file->Name());
  ThumbnailMode mode = ThumbnailMode::DocumentsView;
  std::uint32_t requested = 0;
  bool resize = false;
  if (kind == PreviewKind::Image) {
    mode = ThumbnailMode::PicturesView;
    requested = kThumbnailSize;
    resize = true;
  } else if (kind == PreviewKind::Video) {
    mode = ThumbnailMode::VideosView;
    requested = kThumbnailSize;
    resize = true;
  }
  const platform::WeakRef<MessageBlockControl> weak(Ref<MessageBlockControl>(this));
  platform::imaging::GetThumbnailAsync(file, mode, requested, resize)
      ->Completed([weak, file, kind](const auto& op, platform::AsyncStatus status) {
        auto self = weak.Resolve();
        if (!self || status != platform::AsyncStatus::Completed) return;
        auto stream = file->Open(platform::storage::FileAccessMode::Read);
        // The thumbnail and the file are separate streams: the first is shown, the second is
        // opened just to learn the real size.
        self->AddOutgoingFile(op->GetResults(), file, kind, static_cast<std::int64_t>(stream->Size()));
      });
}

// The common end of the photo, video and file paths. A missing preview, file or contact means that
// no row is added and nothing is uploaded. The header's time is the local clock, as no message
// time exists yet.
void MessageBlockControl::AddOutgoingFile(const Stream& preview, const File& file, PreviewKind kind,
                                          std::int64_t size) {
  auto contact = Contact();
  if (!preview || !file || !contact) return;
  auto header = platform::make<CHistoryMessageHeader>(contact, OwnLogin(), platform::Clock::NowTicks(),
                                                      kTypeFileUpload, kOutgoing, String());
  auto row = platform::make<CFileSharingMessageDataItem>(header, String());
  row->SetPreviewStream(preview);
  row->PreviewKind(static_cast<std::int32_t>(kind));
  row->SourceFileSize(size);
  row->SourceFileName(file->Name());
  row->SourceFilePath(file->Path());
  row->SourceFile(file);
  // The row is fully described before it is shown, and shown before StartUpload runs, so the
  // upload starts with its source file set and its row already handed to the history.
  AppendRow(row);
  row->StartUpload();
  RaiseActivation(contact, kActivationFileSent);
}

// Makes three members readable by name from markup. They are registered with getters alone, so
// markup cannot assign the contact or the other two.
void RegisterMessageBlockTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  using T = MessageBlockControl;
  registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.UserControl")
      .Member(Get<T>(u"Contact", u"GUI.CContact", &T::Contact))
      .Member(Get<T>(u"MessageInputHeight", u"Double", &T::MessageInputHeight))
      .Member(Get<T>(u"LastIncomingMessage", u"GUI.CHistoryMessageHeader", &T::LastIncomingMessage));
}

}  // namespace GUI
