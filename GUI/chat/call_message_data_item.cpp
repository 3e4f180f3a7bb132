/*
 * Backs one call row of the chat history, filled from a stored record, attached to a running call,
 * or both. Reading a record sets the tags, duration and direction, then looks up a call with the
 * same id; a match is handed to Call, which subscribes to its events, and otherwise UpdateText
 * composes the text. After that the state and tick handlers rewrite text_ and announce property
 * names, and the view reads the getters again. Those work out colours and buttons from the live
 * call at each read, since the call is held weakly and may be gone.
 */
#include "GUI/chat/call_message_data_item.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call.h"
#include "GUI/calls/call_manager.h"
#include "GUI/calls/call_timer.h"
#include "GUI/calls/video_page.h"
#include "GUI/main/main_control.h"
#include "GUI/model/status.h"
#include "core/dispatcher/call_engine_interface.h"
#include "core/runtime/text/text_functions.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::xaml::controls::Orientation;
using platform::xaml::Visibility;
using platform::xaml::media::SolidColorBrush;
using platform::ui::viewmanagement::ApplicationView;
using platform::ui::viewmanagement::ApplicationViewState;

namespace {

// Exclusive upper bounds for the numbers in a stored record: type 2 passes, type 3 is refused. A
// value added to one of these sets needs its bound raised as well, or ReadCallRowRecord rejects
// each record that carries it.
constexpr std::uint32_t kCallRowTypes = 3;     // voice, video, phone
constexpr std::uint32_t kCallRowStates = 7;    // initial .. error
constexpr std::uint32_t kCallRowReasons = 20;  // not ended .. interrupted

String CallRowTypeTag(std::int32_t type) { return CallTypeToString(type).ToPlatformString(); }
String CallRowStateTag(std::int32_t state) { return CallStateToString(state).ToPlatformString(); }
String CallRowReasonTag(std::int32_t reason) { return CallEndReasonToString(reason).ToPlatformString(); }

String CallRowCapitalizeFirst(const String& text) {
  return XOBRA_CapitalizeFirst(XOBRA_CString(text.View())).ToPlatformString();
}

// One brush of the process, made on first use and kept for its lifetime.
const Ref<SolidColorBrush>& CallRowSharedBrush(std::uint32_t argb, Ref<SolidColorBrush>*& slot) {
  // The slot points to a heap Ref that is not deleted, so no brush is released during static
  // destruction. argb is used only on the first call for a slot, which is why each colour needs a
  // slot of its own. For 0xFF8FCC72 the shifts give alpha FF, red 8F, green CC and blue 72.
  if (slot == nullptr) {
    const auto c = platform::xaml::Color::FromArgb(static_cast<std::uint8_t>(argb >> 24),
                                                   static_cast<std::uint8_t>(argb >> 16),
                                                   static_cast<std::uint8_t>(argb >> 8), static_cast<std::uint8_t>(argb));
    slot = new Ref<SolidColorBrush>(platform::make<SolidColorBrush>(c));
  }
  return *slot;
}

Ref<CCallManager> CallRowManager() {
  auto gui = GetGUIDispatcher();
  return gui ? gui->GetCallManager() : nullptr;
}

bool CallRowViewIsSnapped() { return ApplicationView::Value() == ApplicationViewState::Snapped; }

// The record's values, read whole before any is assigned.
struct CallRowRecord {
  String contact_login;
  std::uint32_t type = 0;
  std::uint32_t state = 0;
  std::uint32_t reason = 0;
  std::uint32_t duration = 0;
  bool initiator = false;
  platform::Guid id{};
  std::int64_t time = 0;
};

CallRowRecord ReadCallRowRecord(const Ref<CValueContainer>& record) {
  if (!record) throw platform::NullReferenceException();
  CallRowRecord r;
  r.type = platform::unbox<std::uint32_t>(record->GetValue(u"call_type"));
  r.state = platform::unbox<std::uint32_t>(record->GetValue(u"call_state"));
  r.reason = platform::unbox<std::uint32_t>(record->GetValue(u"call_end_reason"));
  // The bounds are checked on the unsigned values, before ReadFromContainer casts them to signed
  // numbers for the tag functions, so those get only numbers within the bounds.
  if (r.type >= kCallRowTypes) throw platform::InvalidArgumentException("Invalid call type");
  if (r.state >= kCallRowStates) throw platform::InvalidArgumentException("Invalid call state");
  if (r.reason >= kCallRowReasons) throw platform::InvalidArgumentException("Invalid call end reason");
  // Read leniently, unlike the numbers: a login that is not a String becomes empty, and an
  // initiator that is not a String makes the call incoming, without the record being refused.
  r.contact_login = platform::try_unbox<String>(record->GetValue(u"contact_login")).value_or(String());
  r.duration = platform::unbox<std::uint32_t>(record->GetValue(u"call_duration"));
  // Only the exact text "true" marks an outgoing call.
  r.initiator = platform::try_unbox<String>(record->GetValue(u"call_initiator")).value_or(String()) == String(u"true");
  r.id = platform::unbox<platform::Guid>(record->GetValue(u"call_id"));
  r.time = platform::unbox<std::int64_t>(record->GetValue(u"time"));
  return r;
}

}  // namespace

CCallMessageDataItem::CCallMessageDataItem(const Ref<CHistoryMessageHeader>& header) {
  // Must precede the call to Contact below, which reads the contact out of the header.
  Header(header);
  // A starting value: ReadFromContainer replaces it with the record's time, while a row made for a
  // running call keeps the moment it was created.
  time_ = CurrentDateTime();
  if (Ref<CContact> contact = Contact()) {
    contact->PropertyChanged.add_weak<CCallMessageDataItem>(
        Ref<CCallMessageDataItem>(this),
        [](const Ref<CCallMessageDataItem>& self, const Ref<platform::Object>& sender,
           const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) { self->OnContactPropertyChanged(sender, e); });
  }
}

CCallMessageDataItem::~CCallMessageDataItem() = default;

Ref<CContact> CCallMessageDataItem::Contact() const {
  auto header = Header();
  return header ? header->Contact() : nullptr;
}

Ref<CCall> CCallMessageDataItem::Call() const { return call_.Resolve(); }

void CCallMessageDataItem::Detach() {
  // A token value of 0 means there is no subscription. The handler is removed from the manager
  // remembered at attach time rather than from the one the dispatcher returns now, because the
  // token belongs to the former. If the manager or the call is already gone there is nothing to
  // remove from, and only the fields are reset.
  if (state_token_.Value != 0) {
    if (Ref<CCallManager> manager = manager_.Resolve()) manager->CallStateChanged.remove(state_token_);
  }
  if (tick_token_.Value != 0) {
    if (Ref<CCall> old = call_.Resolve()) old->TimerTick.remove(tick_token_);
  }
  state_token_ = {};
  tick_token_ = {};
  manager_ = {};
  call_ = {};
}

void CCallMessageDataItem::Call(const Ref<CCall>& call) {
  // A row given no call stays as it is.
  if (!call) return;
  // Attaching again (another or the same call) leaves the former
  // subscriptions, so no handler runs twice.
  Detach();
  // Detach has just emptied call_, so the new call can be stored only after it.
  call_ = platform::WeakRef<CCall>(call);
  call_id_ = call->CallId();
  // The kind comes from the call itself, so a call back from this row
  // places a call of the same kind.
  type_tag_ = CallRowTypeTag(call->Type());
  const Ref<CCallMessageDataItem> self(this);
  // Without a manager the row still follows the call's ticks, and state_token_ stays 0 so that a
  // later Detach skips the removal.
  if (Ref<CCallManager> manager = CallRowManager()) {
    manager_ = platform::WeakRef<CCallManager>(manager);
    state_token_ = manager->CallStateChanged.add_weak<CCallMessageDataItem>(
        self, [](const Ref<CCallMessageDataItem>& row, const Ref<platform::Object>& sender, const Ref<CCall>& c) {
          row->OnCallStateChanged(sender, c);
        });
  }
  tick_token_ = call->TimerTick.add_weak<CCallMessageDataItem>(
      self, [](const Ref<CCallMessageDataItem>& row, const Ref<platform::Object>& sender,
               const Ref<CCallTimerArgs>& args) { row->OnCallTimerTick(sender, args); });
  // The text comes straight from the call's state. The status and reason tags are not touched
  // here; OnCallStateChanged fills them once the call has ended.
  text_ = LoadResourceString(call->GetStateText());
  call->HasHistoryRow(true);
}

void CCallMessageDataItem::ReadFromContainer(const Ref<CValueContainer>& record) {
  // A damaged record (a number out of range, a key absent or of another
  // kind) leaves the row as it was; the history list shows it all the same.
  CallRowRecord r;
  try {
    r = ReadCallRowRecord(record);
  } catch (const platform::Exception&) {
    return;
  }
  contact_login_ = r.contact_login;
  type_tag_ = CallRowTypeTag(static_cast<std::int32_t>(r.type));
  status_tag_ = CallRowStateTag(static_cast<std::int32_t>(r.state));
  reason_tag_ = CallRowReasonTag(static_cast<std::int32_t>(r.reason));
  duration_ = r.duration;
  initiator_ = r.initiator;
  call_id_ = r.id;
  time_ = DateTime{r.time};
  Ref<CCallManager> manager = CallRowManager();
  // Relies on call_id_ having been set from the record just above. When a call is found, Call
  // replaces the record's type tag with the call's own type and the text with its state text,
  // while the stored duration and direction remain.
  Ref<CCall> live = manager ? manager->FindCall(call_id_) : nullptr;
  if (live) {
    Call(live);
  } else {
    UpdateText();
  }
}

void CCallMessageDataItem::UpdateText() {
  // With neither a type nor a state tag there is nothing to compose from, so the present text is
  // kept. Otherwise the first match wins: an ended call, then a live call, then the plain head
  // with a zero time.
  if (type_tag_.IsEmpty() && status_tag_.IsEmpty()) return;
  text_ = String();
  // The direction texts are whole phrases ("incoming call"), as the recent
  // calls' status line shows them alone: the row's head is that phrase.
  const String dir =
      LoadResourceString(initiator_ ? String(u"call_direction_outgoing") : String(u"call_direction_incoming"));
  const String head = CallRowCapitalizeFirst(dir);
  // Tested before the live call, because an ended call may still resolve through the weak
  // reference and its state text would then replace this summary. With an incoming direction text
  // of "incoming call", a duration of 0 gives "Incoming call. " and the reason's text, and a
  // duration of 75 gives "Incoming call,  " and the text for 75 seconds.
  if (status_tag_ == String(u"call_state_terminated")) {
    text_ = head;
    if (duration_ == 0) {
      if (!reason_tag_.IsEmpty()) text_ = text_ + u". " + LoadResourceString(reason_tag_);
    } else {
      text_ = text_ + u",  " + CallDurationText(duration_);
    }
    return;
  }
  if (Ref<CCall> call = Call()) {
    text_ = LoadResourceString(call->GetStateText());
    return;
  }
  // Reached by a row whose recorded state is not terminated although no live call is attached, so
  // no duration is known to show.
  text_ = head + u",  00:00";
}

void CCallMessageDataItem::OnCallStateChanged(const Ref<platform::Object>&, const Ref<CCall>& call) {
  Ref<CCall> live = Call();
  // The manager's event hands over the call concerned, which may belong to another row, so only a
  // match with this row's own call goes on.
  if (!live || live != call) return;
  type_tag_ = CallRowTypeTag(live->Type());
  // The tags and duration are copied before UpdateText, which reads them to compose the ended
  // form. They also let the row keep its summary after the call object is gone.
  if (live->State() == CCall::kStateTerminated) {
    status_tag_ = String(u"call_state_terminated");
    reason_tag_ = CallRowReasonTag(live->EndReason());
    // Negative seconds are raised to 0 before the cast, since -1 would turn into 4294967295. A
    // duration of 0 then makes UpdateText show the end reason instead of a time.
    duration_ = static_cast<std::uint32_t>(live->Seconds() < 0 ? 0 : live->Seconds());
  }
  UpdateText();
  // Every property that reads the call's state; the time colour and the
  // voice accept button read it too.
  for (const char16_t* name :
       {u"IsCallInProgress", u"Text", u"BackgroundColor", u"TimeTextBrush", u"CallStatusImage",
        u"CallStatusImageVisibility", u"ButtonHangupVisibility", u"ButtonCallBackVisibility",
        u"ButtonsAcceptDeclineVisibility", u"ButtonAcceptVoiceVisibility", u"ButtonAcceptVideoVisibility"}) {
    OnPropertyChanged(String(name));
  }
}

void CCallMessageDataItem::OnCallTimerTick(const Ref<platform::Object>& sender, const Ref<CCallTimerArgs>& args) {
  Ref<CCall> live = Call();
  if (!live || !sender || sender.get() != static_cast<platform::Object*>(live.get())) return;
  // A tick in another state is dropped, so it cannot write over the text that UpdateText composed,
  // such as the summary of an ended call.
  if (live->State() != CCall::kStateConnected) return;
  text_ = LoadResourceString(live->GetStateText()) + u" : " + (args ? args->DurationText() : String());
  OnPropertyChanged(u"Text");
}

void CCallMessageDataItem::OnContactPropertyChanged(
    const Ref<platform::Object>&, const Ref<platform::xaml::data::PropertyChangedEventArgs>& args) {
  if (!args) return;
  const String name = args->PropertyName();
  // The call back button depends on the voice feature in the contact's status, so a notice for
  // either image makes the view read the button's visibility again.
  if (name == String(u"FeatureImage") || name == String(u"SelectedFeatureImage")) {
    OnPropertyChanged(u"ButtonCallBackVisibility");
  }
}

void CCallMessageDataItem::OnViewStateChanged(const Ref<VisualStateParams>& params) {
  CHistoryMessageDataItem::OnViewStateChanged(params);
  if (!params) return;
  constexpr auto kSnapped = static_cast<std::int32_t>(ApplicationViewState::Snapped);
  // Only a change that involves the snapped state can alter the orientation; moving between two
  // other states leaves it horizontal, so nothing is announced.
  if (params->PreviousViewState() == kSnapped || params->ViewState() == kSnapped) {
    OnPropertyChanged(u"ButtonsStackPanelOrientation");
  }
}

// --- computed ---

bool CCallMessageDataItem::IsLiveWithState(std::int32_t* state) const {
  // *state is written only when the result is true, so callers must test the result first, as the
  // && chains below do. The strong reference keeps the call alive while its state is read.
  Ref<CCall> call = Call();
  if (!call) return false;
  *state = call->State();
  return true;
}

bool CCallMessageDataItem::IsLiveAndNotTerminated() const {
  std::int32_t state = 0;
  return IsLiveWithState(&state) && state != CCall::kStateTerminated;
}

bool CCallMessageDataItem::IsCallInProgress() const {
  std::int32_t state = 0;
  return IsLiveWithState(&state) && state == CCall::kStateProgressing;
}

Ref<SolidColorBrush> CCallMessageDataItem::BackgroundColor() const {
  // One slot for each colour, shared by all rows. They are filled without a lock, which relies on
  // the row being used on the UI thread only.
  static Ref<SolidColorBrush>* live = nullptr;
  static Ref<SolidColorBrush>* other = nullptr;
  return IsLiveAndNotTerminated() ? CallRowSharedBrush(0xFF8FCC72u, live) : CallRowSharedBrush(0xFFD1E9C5u, other);
}

Ref<SolidColorBrush> CCallMessageDataItem::TimeTextBrush() const {
  static Ref<SolidColorBrush>* live = nullptr;
  static Ref<SolidColorBrush>* other = nullptr;
  return IsLiveAndNotTerminated() ? CallRowSharedBrush(0xFFFFFFFFu, live) : CallRowSharedBrush(0xFFA7A7A2u, other);
}

Ref<platform::xaml::media::imaging::BitmapImage> CCallMessageDataItem::CallStatusImage() const {
  // A new image is made at each read, unlike the shared brushes. Any tag other than the video one,
  // an empty tag included, gets the call icon.
  return platform::make<platform::xaml::media::imaging::BitmapImage>(
      String(type_tag_ == String(u"call_type_video") ? kVideoIcon : kCallIcon));
}

Visibility CCallMessageDataItem::CallStatusImageVisibility() const {
  return IsCallInProgress() ? Visibility::Collapsed : Visibility::Visible;
}

Visibility CCallMessageDataItem::ButtonHangupVisibility() const {
  std::int32_t state = 0;
  // An incoming call is left out on purpose of the states listed: it gets the accept and decline
  // buttons instead, so the two sets do not show together.
  const bool shown = IsLiveWithState(&state) && (state == CCall::kStateAlerting ||
                                                  state == CCall::kStateProgressing || state == CCall::kStateConnected);
  return shown ? Visibility::Visible : Visibility::Collapsed;
}

Visibility CCallMessageDataItem::ButtonsAcceptDeclineVisibility() const {
  std::int32_t state = 0;
  return IsLiveWithState(&state) && state == CCall::kStateIncoming ? Visibility::Visible : Visibility::Collapsed;
}

Visibility CCallMessageDataItem::ButtonCallBackVisibility() const {
  // A call that has ended counts as not live even while its object still exists, so the button can
  // appear as soon as the terminated state is announced.
  if (IsLiveAndNotTerminated()) return Visibility::Collapsed;
  // Without a contact there is no one to call back.
  Ref<CContact> contact = Contact();
  Ref<CStatus> status = contact ? contact->Status() : nullptr;
  return status && status->HasVoiceFeature() ? Visibility::Visible : Visibility::Collapsed;
}

Visibility CCallMessageDataItem::ButtonAcceptVoiceVisibility() const {
  Ref<CCall> call = Call();
  if (!call) return Visibility::Collapsed;
  // Protocol version 0 allows a call to be accepted only as its own kind: a video call hides the
  // voice button here, and a voice call hides the video button in ButtonAcceptVideoVisibility.
  // With any other version this getter shows the button for both kinds.
  if (call->Type() == CCall::kTypeVideo && call->ProtocolVersion() == 0) return Visibility::Collapsed;
  return Visibility::Visible;
}

Visibility CCallMessageDataItem::ButtonAcceptVideoVisibility() const {
  Ref<CCall> call = Call();
  if (!call) return Visibility::Collapsed;
  const bool video = call->Type() == CCall::kTypeVideo;
  // The contact's ability is asked only for an incoming call that is not video, where accepting
  // with video would add it. A missing contact does not hide the button; the version test below
  // still applies.
  if (call->State() == CCall::kStateIncoming && !video) {
    Ref<CContact> contact = Contact();
    if (contact && !contact->CanCallVideo()) return Visibility::Collapsed;
  }
  if (!video && call->ProtocolVersion() == 0) return Visibility::Collapsed;
  return Visibility::Visible;
}

String CCallMessageDataItem::ButtonHangupText() const { return LoadResourceString(u"mpButtonHangup/LabelText"); }
String CCallMessageDataItem::ButtonCallBackText() const { return LoadResourceString(u"mpButtonCallBack/LabelText"); }
String CCallMessageDataItem::ButtonAcceptVoiceText() const {
  return LoadResourceString(u"mpButtonAcceptVoice/LabelText");
}
String CCallMessageDataItem::ButtonAcceptVideoText() const {
  return LoadResourceString(u"mpButtonAcceptVideo/LabelText");
}
String CCallMessageDataItem::ButtonDeclineText() const { return LoadResourceString(u"mpButtonDecline/LabelText"); }
String CCallMessageDataItem::ButtonGoToCallText() const { return LoadResourceString(u"mpButtonGoToCall/LabelText"); }

Orientation CCallMessageDataItem::ButtonsStackPanelOrientation() const {
  return CallRowViewIsSnapped() ? Orientation::Vertical : Orientation::Horizontal;
}

// --- actions ---

void CCallMessageDataItem::ForLiveCall(const std::function<void(CCallManager&, const platform::Guid&)>& action) {
  // The id is taken from the call itself and not from call_id_, which the CallID setter can
  // change. The call's state is not checked, so the actions rely on the button getters to offer
  // them at the right time.
  Ref<CCall> call = Call();
  Ref<CCallManager> manager = call ? CallRowManager() : nullptr;
  if (manager) action(*manager, call->CallId());
}

void CCallMessageDataItem::Hangup() {
  ForLiveCall([](CCallManager& m, const platform::Guid& id) { m.HangupCall(id); });
}

void CCallMessageDataItem::AcceptVoice() {
  // The type passed is the kind to answer with, not the call's own, so a video call can be taken
  // as voice.
  ForLiveCall([](CCallManager& m, const platform::Guid& id) { m.AcceptCall(id, CCall::kTypeVoice); });
}

void CCallMessageDataItem::AcceptVideo() {
  ForLiveCall([](CCallManager& m, const platform::Guid& id) { m.AcceptCall(id, CCall::kTypeVideo); });
}

void CCallMessageDataItem::Decline() {
  ForLiveCall([](CCallManager& m, const platform::Guid& id) { m.DeclineCall(id); });
}

void CCallMessageDataItem::CallBack() {
  Ref<CContact> contact = Contact();
  // The manager is looked up only when there is a contact, so the single null test below covers
  // both.
  Ref<CCallManager> manager = contact ? CallRowManager() : nullptr;
  if (!manager) return;
  // The kind comes from the tag, which outlives the call, so a row read from a record can call
  // back too. For "call_type_video" and a contact that cannot take video, the next line turns the
  // request into a voice call.
  std::int32_t type = CallTypeFromString(type_tag_);
  if (type == CCall::kTypeVideo && !contact->CanCallVideo()) type = CCall::kTypeVoice;
  manager->StartCall(contact, type);
}

void CCallMessageDataItem::GoToCall() {
  Ref<CCall> call = Call();
  if (!call || !Contact()) return;
  // Outside the snapped view the main control's tab is switched and the video page is not touched.
  // In the snapped view only a video call has something to show, so other kinds end without
  // effect.
  if (!CallRowViewIsSnapped()) {
    auto gui = GetGUIDispatcher();
    if (Ref<MainControl> main = gui ? gui->GetMainControl() : nullptr) main->SelectTab(1);
    return;
  }
  if (call->Type() != CCall::kTypeVideo) return;
  if (Ref<VideoPage> page = call->GetVideoPage()) page->Show();
}

}  // namespace GUI
