/*
 * Builds a call with its ringer, timer and video page, and turns their ticks and the video setters
 * into events and contact notices. Ticks come in through weak references: the ringer's go straight
 * to the contact, the timer's raise TimerTick with a running count. Hold and ToggleVideo send a
 * request to the GUI dispatcher and leave the state, type and video flags alone; the flags change
 * through SetLocalVideo and SetRemoteVideo. The State setter merely stores, and NotifyContact
 * passes on whatever state is stored when it runs.
 */
#include "GUI/calls/call.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/calls/call_control_requests.h"
#include "GUI/calls/video_page.h"
#include "GUI/model/event_args.h"
#include "core/dispatcher/call_engine_interface.h"
#include "platform/core/exception.h"

namespace GUI {

using platform::Ref;

CCall::CCall(Ref<CContact> contact, std::int32_t type, const platform::Guid& call_id, bool is_outgoing)
    : type_(type),
      contact_(std::move(contact)),
      call_id_(call_id),
      is_outgoing_(is_outgoing),
      start_time_(CurrentDateTime()),
      ringer_(platform::make<CRinger>()),
      timer_(platform::make<CCallTimer>()) {
  // A process without the GUI's view types (a model suite) cannot load the
  // page's view: its calls have no page, as a call whose page is gone.
  try {
    VideoPage(platform::make<GUI::VideoPage>());
  } catch (const platform::Exception&) {
    // The setter stores the page before binding it and creating its renderer, so a throw in either
    // step would leave a half-prepared page here.
    video_page_ = nullptr;
  }
  // The call owns the ringer and timer, which hold these handlers; a strong reference in them
  // would close a cycle and keep the call from being destroyed.
  const platform::WeakRef<CCall> weak(this);
  ringer_->Ticked.add([weak](const TypedEvent<Ref<platform::Object>>::Sender&, const Ref<platform::Object>&) {
    if (Ref<CCall> call = weak.Resolve()) call->NotifyContact();
  });
  timer_->Ticked.add([weak](const TypedEvent<Ref<platform::Object>>::Sender&, const Ref<platform::Object>&) {
    if (Ref<CCall> call = weak.Resolve()) call->OnTimerTick();
  });
}

CCall::CCall(const platform::Guid& call_id, std::int32_t state) : CCall(nullptr, kTypeVoice, call_id, false) {
  state_ = state;
}

CCall::CCall() : CCall(nullptr, kTypeVoice, platform::Guid(), false) {}

CCall::~CCall() {
  if (video_page_) {
    video_page_->Detach();
    video_page_ = nullptr;
  }
  TimerTick.clear();
  LocalVideoChanged.clear();
  RemoteVideoChanged.clear();
  // The ringer and the timer may outlive the call (a view that holds them);
  // their ticks then find no call.
  if (ringer_) ringer_->Stop();
  if (timer_) timer_->Dispose();
  contact_ = nullptr;
  timer_ = nullptr;
  ringer_ = nullptr;
}

void CCall::VideoPage(Ref<GUI::VideoPage> page) {
  video_page_ = std::move(page);
  if (!video_page_) return;
  video_page_->Call(Ref<CCall>(this));
  video_page_->CreateRenderer();
}

platform::String CCall::GetStateText() const {
  const XOBRA_CString key =
      state_ == kStateTerminated ? CallEndReasonToString(end_reason_) : CallStateToString(state_);
  return key.ToPlatformString();
}

Ref<CCallMessageArgs> CCall::CreateMessageArgs() const {
  auto args = platform::make<CCallMessageArgs>();
  args->Contact(contact_);
  args->CallId(call_id_);
  args->IsOutgoing(is_outgoing_);
  args->EndReason(CallEndReasonToString(end_reason_).ToPlatformString());
  const platform::String state = GetStateText();
  args->StateText(state);
  args->StateText2(state);
  args->StateText3(state);
  args->StateText4(state);
  args->IsAlertingOrTerminated(state_ == kStateIncoming || state_ == kStateTerminated);
  return args;
}

namespace {
void Post(const Ref<CallControlEvent>& request) {
  if (auto gui = GetGUIDispatcher()) gui->SendRequest(request);
}
}  // namespace

void CCall::ToggleVideo(bool enable, bool by_user) {
  // The choice is recorded before the protocol check, so it is kept even when no request goes out.
  // After a user's off, an automatic on returns early, while an automatic off still passes.
  if (by_user) {
    video_off_by_user_ = !enable;
  } else if (enable && video_off_by_user_) {
    return;
  }
  if (protocol_version_ == 0) return;
  auto request = platform::make<CallControlEventToggleVideo>();
  request->Call(Ref<CCall>(this));
  request->Enable(enable);
  Post(request);
}

void CCall::Hold(bool hold) {
  auto request = platform::make<CallControlEventHold>();
  request->Call(Ref<CCall>(this));
  request->Hold(hold);
  Post(request);
}

void CCall::SetLocalVideo(bool value) { SetVideoFlag(local_video_, remote_video_, LocalVideoChanged, value); }

void CCall::SetRemoteVideo(bool value) { SetVideoFlag(remote_video_, local_video_, RemoteVideoChanged, value); }

// The type follows both flags: with local and remote on, switching local off leaves type 1, and
// switching remote off as well gives 0. An equal value returns at once, with no event and no
// notice.
void CCall::SetVideoFlag(bool& flag, bool other, TypedEvent<bool>& changed, bool value) {
  if (value == flag) return;
  if (value) {
    type_ = kTypeVideo;
  } else if (!other) {
    type_ = kTypeVoice;
  }
  // Handlers still read the old value.
  changed.invoke(Ref<platform::Object>(this), value);
  flag = value;
  NotifyContact();
}

Ref<GUI::VideoPage> CCall::GetVideoPage() const {
  // An incoming call gets null even when its page already exists.
  if (state_ == kStateAlerting || state_ == kStateProgressing || state_ == kStateConnected) return video_page_;
  return nullptr;
}

void CCall::OnTimerTick() {
  // Counted before the event, so the first tick reports 1.
  ++seconds_;
  auto args = platform::make<CCallTimerArgs>();
  args->Call(Ref<CCall>(this));
  args->Seconds(seconds_);
  args->DurationText(CallDurationText(static_cast<std::uint32_t>(seconds_)));
  TimerTick.invoke(Ref<platform::Object>(this), args);
}

void CCall::NotifyContact() {
  // A contact that was disposed with its account takes no notices.
  if (contact_ && !contact_->IsDisposed()) contact_->OnCallStateChanged(Ref<CCall>(this), state_);
}

}  // namespace GUI
