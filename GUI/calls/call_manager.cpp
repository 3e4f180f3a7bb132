/*
 * Keeps the list of calls and links the core, the screens and the settings and devices. Core
 * events arrive as containers of named values; they are parsed, applied to the matching call in
 * calls_, its contact, the sound and the screen hold, and passed on through the notification hub
 * or the manager's own events. Commands go the other way, as request objects handed to the GUI
 * dispatcher; starting and accepting a call first pass a prompt and the microphone access.
 * Asynchronous steps hold the manager weakly and resolve it again before they go on.
 */
#include "GUI/calls/call_manager.h"

#include <string_view>
#include <utility>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/media.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call_control_requests.h"
#include "GUI/calls/video_page.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/im_container.h"
#include "GUI/model/status.h"
#include "GUI/settings/settings.h"
#include "core/dispatcher/call_engine_interface.h"
#include "core/p2p/call_system_objects.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/media/devices/microphone_access.h"
#include "platform/threading/task.h"
#include "platform/ui/core_dispatcher.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::media::devices::DeviceInformation;
using platform::media::devices::Panel;

namespace {

constexpr std::int32_t kActivationCall = 7;
constexpr std::int32_t kEndReasonHangedUp = 1;
constexpr std::int32_t kEndReasonInternalError = 17;

// A range test on the state numbers: every state whose value lies between alerting and connected
// counts. Renumbering the CCall states would change which calls the hang-up prompt lists and which
// lose their video.
bool IsActive(const Ref<CCall>& call) {
  return call->State() >= CCall::kStateAlerting && call->State() <= CCall::kStateConnected;
}
// Names two exact states instead of a range. The screen hold, the device polling and the hold on a
// hidden window depend on this test.
bool IsRunning(const Ref<CCall>& call) {
  return call->State() == CCall::kStateProgressing || call->State() == CCall::kStateConnected;
}

Ref<CGUINotificationManager> Hub() {
  auto gui = GetGUIDispatcher();
  return gui ? gui->GetNotificationManager() : nullptr;
}

// Without a dispatcher the request is dropped silently, and the caller is not told.
void Send(const Ref<CGUIBaseRequest>& request) {
  if (auto gui = GetGUIDispatcher()) gui->SendRequest(request);
}

// The guid of "call_id"; nothing for a missing or malformed text.
std::optional<platform::Guid> CallIdOf(const CCallManager::Container& container) {
  const String text = CCallManager::GetContainerString(container, u"call_id");
  return platform::Guid::Parse(text.Str());
}

}  // namespace

// The core's text tables (unknown state: error; unknown reason: not ended;
// unknown type: voice).
std::int32_t CallStateFromString(const String& text) { return ::CallStateFromString(XOBRA_CString(text.View())); }

// The leading :: picks the core's global function; this wrapper has the same name inside GUI and
// only converts the text to the core's string type.
std::int32_t CallEndReasonFromString(const String& text) {
  return ::CallEndReasonFromString(XOBRA_CString(text.View()));
}

std::int32_t CallTypeFromString(const String& text) { return ::CallTypeFromString(XOBRA_CString(text.View())); }

// ---- construction ----

CCallManager::CCallManager(const Ref<CSettings>& settings) : settings_(settings), full_(true) {
  monitor_ = platform::make<CDeviceMonitor>();
  // A thread without a core dispatcher yields null here, and then the core objects keep whatever
  // dispatcher they had.
  if (auto ui = platform::ui::CoreDispatcher::GetForCurrentThread()) p2p::CallSystemObjects::SetDispatcher(ui);
  // The handlers hold the manager weakly: the settings object and the
  // window outlive nothing of it, and a strong hold would keep it for good.
  const platform::WeakRef<CCallManager> weak(this);
  // Null settings are allowed: no change events arrive then, and Settings() falls back to the
  // dispatcher's settings object.
  if (settings) {
    settings->SettingsChanged.add(
        [weak](const Ref<platform::Object>& sender, const Ref<CSettingsChangedEventArgs>& args) {
          if (auto self = weak.Resolve()) self->OnSettingsChanged(sender, args);
        });
  }
  monitor_->DevicesChanged.add([weak](const Ref<platform::Object>& sender, const CDeviceMonitor::DeviceClass& kind) {
    if (auto self = weak.Resolve()) self->OnDevicesChanged(sender, kind);
  });
  if (auto window = platform::xaml::Window::Current()) {
    window->VisibilityChanged.add(
        [weak](const Ref<platform::Object>&, const Ref<platform::xaml::VisibilityChangedEventArgs>& args) {
          if (auto self = weak.Resolve(); self && args) self->OnWindowVisibilityChanged(args->Visible());
        });
  }
}

CCallManager::~CCallManager() {
  // The constructor that installs the dispatcher sets full_, so a manager without that flag leaves
  // the shared dispatcher alone.
  if (full_) p2p::CallSystemObjects::SetDispatcher(nullptr);
  if (monitor_) monitor_->Dispose();
}

// ---- the list ----

void CCallManager::AddCall(const Ref<CCall>& call) {
  if (call) calls_.push_back(call);
}

// Unlike the overload by id, this one raises no totals; a caller whose listeners need the new
// count must call NotifyTotalCalls itself.
void CCallManager::RemoveCall(const Ref<CCall>& call) { std::erase(calls_, call); }

void CCallManager::RemoveCall(const platform::Guid& call_id) {
  // Erasing comes before counting, so the totals already leave this call out. An unknown id erases
  // nothing but still raises the totals.
  std::erase_if(calls_, [&](const Ref<CCall>& c) { return c->CallId() == call_id; });
  NotifyTotalCalls();
}

Ref<CCall> CCallManager::FindCall(const platform::Guid& call_id) const {
  for (const auto& call : calls_) {
    if (call->CallId() == call_id) return call;
  }
  // Callers must expect null, since a core event or a screen command can name a call that has
  // already left the list.
  return nullptr;
}

void CCallManager::NotifyTotalCalls() {
  auto hub = Hub();
  if (!hub) return;
  auto args = platform::make<CTotalCallsEventArgs>();
  std::int32_t later = 0, incoming = 0;
  for (const auto& call : calls_) {
    if (call->State() >= CCall::kStateAlerting) ++later;
    if (call->State() == CCall::kStateIncoming) ++incoming;
  }
  args->CallCount(static_cast<std::int32_t>(calls_.size()));
  args->IncomingOrLaterCallCount(later);
  args->AlertingCallCount(incoming);
  hub->Raise(hub->TotalCalls, args);
}

// ---- core events ----

void CCallManager::OnCallState(const Container& container) {
  if (!container) return;
  try {
    const auto id = CallIdOf(container);
    const auto version = platform::try_unbox<std::uint32_t>(container->GetValue(u"call_protocol_version"));
    if (!id || !version) return;  // dropped whole
    // A missing or unknown state text becomes the error state, so UpdateCallState treats such an
    // event as the end of the call and removes it.
    const std::int32_t state = CallStateFromString(GetContainerString(container, u"call_state"));
    const std::int32_t reconnecting =
        GetContainerString(container, u"call_substate").Str() == u"call_substate_reconnecting" ? 1 : 0;
    const std::int32_t reason = CallEndReasonFromString(GetContainerString(container, u"call_end_reason"));
    UpdateCallState(*id, reason, state, reconnecting, static_cast<std::int32_t>(*version));
  } catch (const platform::Exception&) {
    // The event is dropped.
  }
}

void CCallManager::UpdateCallState(const platform::Guid& call_id, std::int32_t end_reason, std::int32_t state,
                                   std::int32_t reconnecting, std::int32_t protocol_version) {
  Ref<CCall> call = FindCall(call_id);
  if (!call) return;
  // Reason and state are both set before CallStateChanged goes out, so its handlers find the
  // reason that belongs to the new state. UpdateCallSound reads the reason too when it picks the
  // sound of an ended call.
  call->EndReason(end_reason);
  call->State(state);
  if (state == CCall::kStateIncoming) {
    call->Ringer()->Start();
  } else {
    call->Ringer()->Stop();
    // Only the connected state starts the timer; progressing leaves it alone, so the time before
    // the connection is not measured.
    if (state == CCall::kStateConnected) call->Timer()->Start();
    if (state == CCall::kStateTerminated || state == CCall::kStateError) call->Timer()->Stop();
  }
  call->Reconnecting(reconnecting);
  call->ProtocolVersion(protocol_version);
  try {
    CallStateChanged.invoke(Ref<platform::Object>(this), call);
  } catch (const platform::Exception&) {
    // A failing view does not stop the call's own steps.
  }
  const Ref<CContact> contact = call->Contact();
  if (contact) contact->OnCallStateChanged(call, state);
  UpdateCallSound(call);
  try {
    UpdateScreenAndPolling();
  } catch (const platform::Exception&) {
    // A refused screen hold: the call's steps go on.
  }
  if (state == CCall::kStateTerminated || state == CCall::kStateError) {
    // The local reference keeps the call alive past its removal. This overload also raises the new
    // totals.
    RemoveCall(call_id);
    if (!contact) return;
    // Another call from the same contact may still be waiting. Its IncomingCall event is raised
    // again so that the screens can show it, and its sound is tried again, because UpdateCallSound
    // ignores a call while a different one owns the sound.
    if (Ref<CCall> waiting = contact->LastIncomingCall()) {
      if (auto hub = Hub()) {
        auto args = platform::make<CIncomingCallArgs>();
        args->Call(waiting);
        args->Contact(contact);
        args->StateText(LoadResourceString(u"call_state_incoming"));
        hub->Raise(hub->IncomingCall, args);
      }
      UpdateCallSound(waiting);
    }
  }
}

void CCallManager::UpdateScreenAndPolling() {
  // Both the polling and the screen hold are worked out afresh from the whole list, so this can
  // run after every state change. With two running calls, the end of one leaves running true and
  // the hold in place; the end of the second releases it.
  bool running = false;
  for (const auto& call : calls_) running = running || IsRunning(call);
  if (running) {
    if (monitor_) monitor_->StartMonitoring();
    if (!display_request_) {
      auto request = platform::make<platform::system::DisplayRequest>();
      request->RequestActive();  // a refusal keeps no request
      display_request_ = request;
    }
  } else {
    if (monitor_) monitor_->StopMonitoring();
    if (display_request_) {
      // The member is emptied before the release, so if RequestRelease throws, no later pass
      // releases the same request twice.
      auto request = std::exchange(display_request_, nullptr);
      request->RequestRelease();
    }
  }
}

void CCallManager::AnnounceCall(const Ref<CCall>& call) {
  try {
    auto hub = Hub();
    if (!hub) return;
    // The message is built before anything is raised, so if building it throws, neither the
    // activation nor the message goes out.
    auto message = call->CreateMessageArgs();
    auto activation = platform::make<CContactChatActivationArgs>();
    activation->Contact(call->Contact());
    activation->Reason = kActivationCall;
    hub->Raise(hub->ContactChatActivation, activation);
    hub->Raise(hub->CallMessage, message);
  } catch (const platform::Exception&) {
    // The call stays listed; the remaining steps run.
  }
}

void CCallManager::OnIncomingCall(const Container& container) {
  if (!container) return;
  try {
    const Ref<CContact> contact = FindContact(container);
    const auto id = CallIdOf(container);
    const auto version = platform::try_unbox<std::uint32_t>(container->GetValue(u"call_protocol_version"));
    // Without a contact, a well-formed id or a version the call is not
    // listed: the core's ring time-out ends it.
    if (!contact || !id || !version) return;
    const std::int32_t type = CallTypeFromString(GetContainerString(container, u"call_type"));
    auto call = platform::make<CCall>(contact, type, *id, false);
    call->ProtocolVersion(static_cast<std::int32_t>(*version));
    // The call is listed before it is announced, so a handler that uses its id, for example in
    // AcceptCall, already finds it. The ring sound is not started in this method but in
    // UpdateCallState, when the core reports the incoming state.
    calls_.push_back(call);
    AnnounceCall(call);
    contact->AddIncomingCall(call);
    if (auto hub = Hub()) {
      auto args = platform::make<CIncomingCallArgs>();
      args->Call(call);
      args->Contact(contact);
      args->StateText(LoadResourceString(u"call_state_incoming"));
      hub->Raise(hub->IncomingCall, args);
    }
    NotifyTotalCalls();
  } catch (const platform::Exception&) {
    // The event is dropped.
  }
}

void CCallManager::OnVideoState(const Container& container) {
  if (!container) return;
  try {
    const auto id = CallIdOf(container);
    if (!id) return;
    Ref<CCall> call = FindCall(*id);
    if (!call) return;
    // Any text other than "on" counts as off, a missing value included. An event that carries only
    // one of the two video states therefore switches the other flag off.
    call->SetLocalVideo(GetContainerString(container, u"video_state_local").Str() == u"on");
    const bool remote = GetContainerString(container, u"video_state_remote").Str() == u"on";
    call->SetRemoteVideo(remote);
    if (!remote) return;
    auto gui = GetGUIDispatcher();
    Ref<MainControl> main = gui ? gui->GetMainControl() : nullptr;
    // The flags are already set at this point; the checks from here on only decide whether the
    // video page opens. It does so only for the contact the main control shows, so a call in the
    // background does not bring up its page.
    if (!main || !call->Contact() || main->Contact() != call->Contact()) return;
    Ref<CContactActiveControls> controls = call->Contact()->ActiveControls();
    if (!controls || controls->TabIndex() != 1) return;
    if (auto page = call->GetVideoPage()) page->Show();
  } catch (const platform::Exception&) {
    // The event is dropped.
  }
}

void CCallManager::OnAppState(const Container& container) {
  if (!container) return;
  try {
    const String state = GetContainerString(container, u"app_state_type");
    if (state.Str() == u"app_state_suspended") {
      StopSound();
    } else if (state.Str() == u"app_state_resumed") {
      for (const auto& call : calls_) {
        // One call that is still incoming is enough to keep the sound, so its ring survives the
        // resume.
        if (call->State() == CCall::kStateIncoming) return;
      }
      StopSound();
    }
  } catch (const platform::Exception&) {
    // The event is dropped.
  }
}

void CCallManager::OnCallControl(const Container& container) {
  if (!container) return;
  try {
    const String control = GetContainerString(container, u"call_control");
    if (control.Str() == u"call_control_volume") {
      if (auto volume = container->GetValue(u"call_control_volume")) {
        // The reported volume is stored directly and not through SetVolume, which would send the
        // core's own report back to it as a new request.
        volume_ = platform::unbox<double>(volume);
        VolumeChanged.invoke(Ref<platform::Object>(this), volume_);
      }
      if (auto mute = container->GetValue(u"call_control_mute")) {
        PlaybackMuteChanged.invoke(Ref<platform::Object>(this), platform::unbox<bool>(mute));
      }
    } else if (control.Str() == u"call_control_mic") {
      // The value is unboxed before anything is stored, so if that throws, mic_muted_ keeps its
      // value and no event is raised.
      const bool mute = platform::unbox<bool>(container->GetValue(u"call_control_mute"));
      mic_muted_ = mute;
      MicMuteChanged.invoke(Ref<platform::Object>(this), mute);
    }
  } catch (const platform::Exception&) {
    // The report is dropped.
  }
}

// ---- the screens' commands ----

void CCallManager::StartCall(const Ref<CContact>& contact, std::int32_t type) {
  if (!contact) return;
  if (Ref<CBaseIM> im = contact->IM()) {
    if (Ref<CStatus> status = im->Status(); status && status->Id() == 1) return;
  }
  // Only voice and video have a capability check; any other type counts as possible and goes on to
  // the prompt.
  const bool capable = type == CCall::kTypeVideo   ? contact->CanCallVideo()
                       : type == CCall::kTypeVoice ? contact->CanCallVoice()
                                                   : true;
  if (!capable) {
    auto dialog =
        platform::make<platform::ui::popups::MessageDialog>(LoadResourceString(u"call_end_reason_incompatible_version"));
    try {
      static_cast<void>(dialog->ShowAsync());
    } catch (const platform::AccessDeniedException&) {
      // Another dialog shows: only one can.
    }
    return;
  }
  const platform::WeakRef<CCallManager> weak(this);
  // The steps run in a fixed order: prompt, microphone access, CreateCall. The contact is captured
  // strongly so that it lives through both waits, while the manager may go away in between, which
  // ends the chain.
  ShowActiveCallsPrompt([weak, contact, type](bool go_on) {
    auto self = weak.Resolve();
    if (!go_on || !self) return;
    self->RequestMicrophoneAccess([weak, contact, type] {
      if (auto me = weak.Resolve()) me->CreateCall(contact, type);
    });
  });
}

Ref<CCall> CCallManager::CreateCall(const Ref<CContact>& contact, std::int32_t type) {
  // Tested only now, after the prompt and the microphone wait, so a call that became active with
  // this contact in the meantime still blocks a second one. The method then returns null and sends
  // nothing.
  if (contact->ActiveCall()) return nullptr;
  // The id is made here and not by the core, so later core events must carry this same id for
  // FindCall to match them.
  auto call = platform::make<CCall>(contact, type, platform::Guid::NewGuid(), true);
  calls_.push_back(call);
  contact->SetActiveCall(call);
  AnnounceCall(call);
  NotifyTotalCalls();
  CallCreated.invoke(Ref<platform::Object>(this), call);
  auto request = platform::make<CallControlEventCreate>();
  request->Call(call);
  const platform::WeakRef<CCallManager> weak(this);
  // Both handlers are added before Send, so that even an immediate answer finds them.
  request->Succeeded.add([weak, call_ref = platform::WeakRef<CCall>(call)](const auto&, const auto&) {
    if (auto self = weak.Resolve()) self->ShowVideoPage(call_ref.Resolve());
  });
  request->Failed.add([weak](const auto&, const Ref<platform::Object>& args) {
    if (auto self = weak.Resolve()) self->OnCreateFailed(platform::as<CallControlEventResponseArgs>(args));
  });
  Send(request);
  return call;
}

void CCallManager::ShowVideoPage(const Ref<CCall>& call) {
  // Null is a normal input: the success handlers hold the call weakly, and it may be gone when the
  // answer arrives.
  if (!call || call->Type() != CCall::kTypeVideo) return;
  if (auto page = call->GetVideoPage()) page->Show();
}

void CCallManager::OnCreateFailed(const Ref<CallControlEventResponseArgs>& args) {
  if (!args || !args->Call()) return;
  const Ref<CCall> call = args->Call();
  // These steps mirror the ended branch of UpdateCallState, because the failure comes as the
  // answer to a request and not as a state event. State and reason are both set before
  // CallStateChanged is raised.
  call->State(CCall::kStateTerminated);
  call->Ringer()->Stop();
  call->Timer()->Stop();
  call->EndReason(kEndReasonInternalError);
  try {
    CallStateChanged.invoke(Ref<platform::Object>(this), call);
  } catch (const platform::Exception&) {
    // A failing view does not keep the call.
  }
  // The contact learns that the call ended, so it is free for the next one.
  if (const Ref<CContact> contact = call->Contact()) contact->OnCallStateChanged(call, CCall::kStateTerminated);
  RemoveCall(call->CallId());
}

void CCallManager::AcceptCall(const platform::Guid& call_id, std::int32_t type) {
  Ref<CCall> call = FindCall(call_id);
  if (!call) return;
  // The type is stored before the prompt opens. If a video call is accepted as voice,
  // ShowVideoPage later reads voice and opens no page.
  if (call->Type() != type) call->Type(type);
  const platform::WeakRef<CCallManager> weak(this);
  const platform::WeakRef<CCall> weak_call(call);
  ShowActiveCallsPrompt([weak, weak_call](bool go_on) {
    auto self = weak.Resolve();
    if (!go_on || !self) return;
    self->RequestMicrophoneAccess([weak, weak_call] {
      auto me = weak.Resolve();
      Ref<CCall> accepted = weak_call.Resolve();
      if (!me || !accepted) return;
      auto request = platform::make<CallControlEventAccept>();
      request->Call(accepted);
      request->Succeeded.add([weak, weak_call](const auto&, const auto&) {
        if (auto m = weak.Resolve()) m->ShowVideoPage(weak_call.Resolve());
      });
      Send(request);
      // This does not wait for the core's answer: the contact's active call is set and
      // CallAccepted is raised right after the request is sent. Only the video page depends on
      // success.
      if (accepted->Contact()) accepted->Contact()->SetActiveCall(accepted);
      me->CallAccepted.invoke(Ref<platform::Object>(me), accepted);
    });
  });
}

void CCallManager::RequestMicrophoneAccess(std::function<void()> next) {
  Ref<platform::AsyncOperation<bool>> init;
  try {
    init = platform::make<platform::media::devices::MicrophoneAccess>()->InitializeAsync();
  } catch (const platform::Exception&) {
    return;  // no access: nothing goes on
  }
  // Value-based: a refused or cancelled access skips the step.
  platform::create_task(init).then([next = std::move(next)](bool) { next(); });
}

void CCallManager::ShowActiveCallsPrompt(std::function<void(bool)> next) {
  std::vector<Ref<CCall>> active;
  for (const auto& call : calls_) {
    if (IsActive(call)) active.push_back(call);
  }
  // With no active call the callback runs at once, before this method returns. Otherwise a dialog
  // command runs it later, and it does not run at all when the dialog cannot be shown, so callers
  // must not count on being called back.
  if (active.empty()) {
    next(true);
    return;
  }
  std::u16string text = LoadResourceString(active.size() == 1 ? u"ams_active_call" : u"ams_active_calls").Str();
  // For two contacts with the nicks a and b the text ends in "a, b.": at i = 0, 1 < 2 adds the
  // comma, and at i = 1, 2 < 2 fails and adds the full stop.
  for (std::size_t i = 0; i < active.size(); ++i) {
    const Ref<CContact>& contact = active[i]->Contact();
    if (contact) text += contact->Nick().Str();
    text += i + 1 < active.size() ? u", " : u".";
  }
  namespace popups = platform::ui::popups;
  auto dialog = platform::make<popups::MessageDialog>(String(text));
  const platform::WeakRef<CCallManager> weak(this);
  // The command keeps the calls that the text named, not those listed when the button is pressed.
  // HangupCall looks each one up again by id and skips a call that has left the list.
  dialog->Commands()->Append(platform::make<popups::UICommand>(
      LoadResourceString(u"ams_hangup"), [weak, active, next](const Ref<popups::IUICommand>&) {
        if (auto self = weak.Resolve()) {
          for (const auto& call : active) self->HangupCall(call->CallId());
        }
        // Runs even if the manager is gone; the callbacks passed in resolve it themselves and stop
        // there.
        next(true);
      }));
  dialog->Commands()->Append(platform::make<popups::UICommand>(
      LoadResourceString(u"ams_cancel"), [next](const Ref<popups::IUICommand>&) { next(false); }));
  // The indexes follow the order of the Append calls above: 0 is hang up, 1 is cancel. Reordering
  // the commands means changing these as well.
  dialog->DefaultCommandIndex(0);
  dialog->CancelCommandIndex(1);
  try {
    static_cast<void>(dialog->ShowAsync());
  } catch (const platform::AccessDeniedException&) {
    // Another dialog shows: only one can, so nothing is started.
  }
}

void CCallManager::DeclineCall(const platform::Guid& call_id) {
  // Only a request goes out; the call stays listed until the core reports an ended state and
  // UpdateCallState removes it. The same holds for HangupCall.
  if (Ref<CCall> call = FindCall(call_id)) {
    auto request = platform::make<CallControlEventDecline>();
    request->Call(call);
    Send(request);
  }
}

void CCallManager::HangupCall(const platform::Guid& call_id) {
  if (Ref<CCall> call = FindCall(call_id)) {
    auto request = platform::make<CallControlEventHangup>();
    request->Call(call);
    Send(request);
  }
}

void CCallManager::EndCallsOfContact(const Ref<CContact>& contact) { EndContactCalls(contact.get()); }

void CCallManager::EndContactCalls(const CContact* contact) {
  // The raw pointer is only compared with the calls' contacts and is not dereferenced here, so its
  // object need not be usable any more.
  if (contact == nullptr) return;
  const auto snapshot = calls_;  // a handler may change the list
  for (const auto& call : snapshot) {
    if (call->Contact().get() != contact) continue;
    if (call->State() == CCall::kStateIncoming) {
      DeclineCall(call->CallId());
    } else {
      HangupCall(call->CallId());
    }
  }
}

void CCallManager::HangupAll() {
  const auto snapshot = calls_;
  for (const auto& call : snapshot) HangupCall(call->CallId());
  // HangupCall finds its call through calls_, so the list may be cleared only after the loop;
  // clearing it first would send no request.
  calls_.clear();
  NotifyTotalCalls();
}

void CCallManager::DisableVideoOfActiveCalls() {
  // Walks a copy, so the loop stays valid if switching the video leads to a change of calls_.
  for (const auto& call : std::vector<Ref<CCall>>(calls_)) {
    if (call->Type() == CCall::kTypeVideo && IsActive(call)) call->ToggleVideo(false, false);
  }
}

void CCallManager::OnWindowVisibilityChanged(bool visible) {
  for (const auto& call : calls_) {
    if (IsRunning(call)) {
      // Only the first running call in list order is touched: a hidden window puts it on hold and
      // a visible one takes it off again.
      call->Hold(!visible);
      return;
    }
  }
}

// ---- sounds ----

bool CCallManager::SoundsEnabled() const {
  const Ref<CSettings> settings = Settings();
  // Without any settings object, sounds count as enabled.
  return !settings || settings->EnableSounds();
}

Ref<CSettings> CCallManager::Settings() const {
  if (Ref<CSettings> own = settings_.Resolve()) return own;
  auto gui = GetGUIDispatcher();
  return gui ? gui->GetSettings() : nullptr;
}

void CCallManager::PlaySound(std::int32_t sound) {
  auto gui = GetGUIDispatcher();
  if (CMedia* media = gui ? gui->GetMedia() : nullptr) media->Play(sound);
}

void CCallManager::StopSound() {
  auto gui = GetGUIDispatcher();
  if (CMedia* media = gui ? gui->GetMedia() : nullptr) media->StopCallSounds();
}

void CCallManager::UpdateCallSound(const Ref<CCall>& call) {
  if (!call) return;
  if (!SoundsEnabled()) {
    StopSound();
    return;
  }
  // One call owns the sound at a time. If call A rings and call B turns to alerting, B returns
  // here and A rings on; once A connects or ends, sounding_ is cleared and B's next update can
  // play. The owner is held weakly, so a freed call blocks nobody.
  const Ref<CCall> sounding = sounding_.Resolve();
  if (sounding && sounding != call) return;
  // A case that returns takes the ownership or leaves it as it is; a case that breaks reaches the
  // reset of sounding_ at the end.
  switch (call->State()) {
    case CCall::kStateIncoming:
      PlaySound(SoundCallRing);
      sounding_ = platform::WeakRef<CCall>(call);
      return;
    case CCall::kStateAlerting:
      PlaySound(SoundCallDialing);
      sounding_ = platform::WeakRef<CCall>(call);
      return;
    case CCall::kStateInitial:
      return;
    case CCall::kStateProgressing:
    case CCall::kStateConnected:
      StopSound();
      break;
    default:
      // The remaining states, terminated and error among them, choose by end reason. A reason
      // without a case, such as kEndReasonInternalError (17), plays nothing and just stops the
      // current sound.
      switch (call->EndReason()) {
        case kEndReasonHangedUp:
          PlaySound(SoundCallEnd);
          break;
        case 3:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
          PlaySound(SoundCallDisconnect);
          break;
        default:
          StopSound();
          break;
      }
      break;
  }
  sounding_ = platform::WeakRef<CCall>();
}

// ---- volume and devices ----

void CCallManager::SetVolume(double volume) {
  volume_ = volume;
  auto request = platform::make<CallControlEventVolume>();
  request->DeviceType(kAudioPlaybackDeviceKey);
  request->Volume(volume);
  request->Mute(playback_muted_);
  Send(request);
}

void CCallManager::SetMicMute(bool mute) {
  mic_muted_ = mute;
  auto request = platform::make<CallControlEventVolume>();
  request->DeviceType(kAudioRecordDeviceKey);
  // The microphone level is fixed at 100, so the mute flag is the only thing that varies in this
  // request.
  request->Volume(100.0);
  request->Mute(mute);
  Send(request);
}

void CCallManager::UnmutePlayback() {
  playback_muted_ = false;
  auto request = platform::make<CallControlEventVolume>();
  request->DeviceType(kAudioPlaybackDeviceKey);
  // volume_ holds the last level set here or reported by the core, so the sound comes back at that
  // level.
  request->Volume(volume_);
  request->Mute(false);
  Send(request);
}

void CCallManager::OnSettingsChanged(const Ref<platform::Object>&, const Ref<CSettingsChangedEventArgs>& args) {
  if (!args) return;
  const String key = args->Key();
  const auto as_text = [&] { return platform::try_unbox<String>(args->NewValue()).value_or(String()); };
  if (key.Str() == kVideoCaptureDeviceKey) {
    const String value = as_text();
    // An empty camera choice starts a search for a default one, whereas the audio branch below
    // passes an empty id on as it is.
    if (!args->NewValue() || value.Str().empty()) {
      ChooseDefaultCamera();
    } else {
      SendDeviceChanged(key, value);
    }
  } else if (key.Str() == kAudioPlaybackDeviceKey || key.Str() == kAudioRecordDeviceKey) {
    SendDeviceChanged(key, as_text());
  } else if (key.Str() == u"EnableSounds") {
    const bool on = platform::try_unbox<bool>(args->NewValue()).value_or(false);
    if (!on) {
      StopSound();
      return;
    }
    // Walks from the newest call back, so switching the sounds on again tries the ring of the
    // incoming call added last. Calls in other states stay silent until their next state change.
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
      if ((*it)->State() == CCall::kStateIncoming) {
        UpdateCallSound(*it);
        return;
      }
    }
  }
}

void CCallManager::SendDeviceChanged(const String& kind, const String& id) {
  auto request = platform::make<CallControlEventDeviceChanged>();
  request->DeviceType(kind);
  request->DeviceId(id);
  const platform::WeakRef<CCallManager> weak(this);
  // The same handler serves success and failure, so DeviceChangeCompleted says that the change is
  // over, not that it worked.
  auto done = [weak, kind](const auto&, const auto&) {
    if (auto self = weak.Resolve()) self->DeviceChangeCompleted.invoke(Ref<platform::Object>(self), kind);
  };
  request->Succeeded.add(done);
  request->Failed.add(done);
  Send(request);
}

Ref<DeviceInformation> CCallManager::PreferredCamera(const DeviceList& cameras) {
  if (!cameras || cameras->Size() == 0) return nullptr;
  Ref<DeviceInformation> first_enabled;
  for (std::uint32_t i = 0; i < cameras->Size(); ++i) {
    const Ref<DeviceInformation> camera = cameras->GetAt(i);
    if (!camera || !camera->IsEnabled()) continue;
    // An enabled front camera wins at once; otherwise the first enabled one is used. For a
    // disabled front, an enabled back and an enabled front camera, the first is skipped, the
    // second is remembered and the third is returned.
    if (camera->EnclosureLocation() && camera->EnclosureLocation()->Panel() == Panel::Front) return camera;
    if (!first_enabled) first_enabled = camera;
  }
  return first_enabled;
}

void CCallManager::ChooseDefaultCamera() {
  Ref<platform::media::devices::DeviceListOperation> listing;
  try {
    listing = DeviceInformation::FindAllAsync(platform::media::devices::DeviceClass::VideoCapture);
  } catch (const platform::Exception&) {
    return;  // a listing that cannot start sends nothing
  }
  const platform::WeakRef<CCallManager> weak(this);
  platform::create_task(listing).then([weak](DeviceList cameras) {
    auto self = weak.Resolve();
    if (!self) return;
    const Ref<DeviceInformation> camera = PreferredCamera(cameras);
    // The choice goes to the core only and is not written to the settings here. With no usable
    // camera an empty id is sent.
    self->SendDeviceChanged(kVideoCaptureDeviceKey, camera ? camera->Id() : String());
  });
}

void CCallManager::OnDevicesChanged(const Ref<platform::Object>&, CDeviceMonitor::DeviceClass device_class) {
  if (!monitor_) return;
  using platform::media::devices::DeviceClass;
  switch (device_class) {
    case DeviceClass::AudioRender:
      CheckAudioDevice(monitor_->AudioPlaybackDevices(), kAudioPlaybackDeviceKey);
      return;
    case DeviceClass::AudioCapture:
      CheckAudioDevice(monitor_->AudioRecordDevices(), kAudioRecordDeviceKey);
      return;
    case DeviceClass::VideoCapture:
      CheckCameras();
      return;
    default:
      return;
  }
}

namespace {

bool Holds(const CCallManager::DeviceList& devices, const String& id) {
  if (!devices) return false;
  for (std::uint32_t i = 0; i < devices->Size(); ++i) {
    if (devices->GetAt(i) && devices->GetAt(i)->Id().Str() == id.Str()) return true;
  }
  return false;
}

}  // namespace

void CCallManager::CheckAudioDevice(const DeviceList& devices, const char16_t* key) {
  const Ref<CSettings> settings = Settings();
  // An empty list leaves the stored device alone, so a device that is unplugged and comes back is
  // still the chosen one.
  if (settings && devices && devices->Size() > 0) {
    // The string_view makes this compare the characters; comparing the bare pointers would compare
    // addresses.
    const bool playback = std::u16string_view(key) == kAudioPlaybackDeviceKey;
    const String stored = playback ? settings->AudioPlaybackDevice() : settings->AudioRecordDevice();
    if (!Holds(devices, stored) && devices->GetAt(0)) {
      const String first = devices->GetAt(0)->Id();
      if (playback) {
        settings->AudioPlaybackDevice(first);
      } else {
        settings->AudioRecordDevice(first);
      }
    }
  }
  // Raised even when the stored device was kept, because the list itself has changed for the
  // views.
  DeviceListChanged.invoke(Ref<platform::Object>(this), String(key));
}

void CCallManager::CheckCameras() {
  const DeviceList cameras = monitor_->VideoCaptureDevices();
  if (!cameras || cameras->Size() == 0) {
    for (const auto& call : std::vector<Ref<CCall>>(calls_)) {
      if (call->Type() == CCall::kTypeVideo && call->State() >= CCall::kStateProgressing) {
        call->ToggleVideo(false, false);
      }
    }
  } else {
    const Ref<CSettings> settings = Settings();
    if (settings && !Holds(cameras, settings->VideoCaptureDevice())) {
      // Only an enabled camera is taken; with none the stored choice stays.
      if (const Ref<DeviceInformation> camera = PreferredCamera(cameras)) settings->VideoCaptureDevice(camera->Id());
    }
    // Video is switched back on only when the last report had no camera and this one has some: 0
    // then 1 does it, 1 then 2 does not. On the first report previous_cameras_ is null, so nothing
    // is switched.
    if (previous_cameras_ && previous_cameras_->Size() == 0) {
      for (const auto& call : calls_) {
        if (!IsRunning(call)) continue;
        if (call->Type() == CCall::kTypeVideo && !call->LocalVideo()) call->ToggleVideo(true, false);
        // The search ends at the first running call, even if that is a voice call or already sends
        // video.
        break;
      }
    }
  }
  DeviceListChanged.invoke(Ref<platform::Object>(this), String(kVideoCaptureDeviceKey));
  // Stored last, because the test above needs the list of the report before this one.
  previous_cameras_ = cameras;
}

// ---- helpers ----

String CCallManager::GetContainerString(const Container& container, const String& key) {
  if (!container) return String();
  // A missing key and a value that is not text both read as empty, so callers need no separate
  // check: comparisons with a fixed word fail.
  return platform::try_unbox<String>(container->GetValue(key)).value_or(String());
}

Ref<CContact> CCallManager::FindContact(const Container& container) {
  auto gui = GetGUIDispatcher();
  Ref<CIMContainer> ims = gui ? gui->GetIMContainer() : nullptr;
  if (!ims || !container) return nullptr;
  // The container first selects the account, and the login is then looked up in that account's
  // tree only, so equal logins under two accounts stay apart. Each failed step gives null, and
  // OnIncomingCall then does not list the call.
  Ref<CBaseIM> im = ims->FindIM(container);
  if (!im || !im->HasContactsTree()) return nullptr;
  const String login = GetContainerString(container, u"contact_login");
  auto tree = im->GetContacts();
  return tree ? tree->FindContact(login) : nullptr;
}

}  // namespace GUI
