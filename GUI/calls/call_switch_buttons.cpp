/*
 * Runs the microphone and camera switches as a loop from click to notice to display. A click on
 * either part of a switch reaches one toggle handler, which passes on the opposite of the current
 * state: the microphone's to the shared mute source, the camera's to the call set by the host.
 * Neither handler redraws the parts; they swap when MicMuteChanged or LocalVideoChanged comes
 * back. Each view is described by a static descriptor, built once and forced at load by the two
 * constants at the end.
 */
#include "GUI/calls/call_switch_buttons.h"

#include "GUI/app/resource_texts.h"
#include "GUI/calls/call_control_links.h"
#include "GUI/calls/video_page.h"
#include "platform/xaml/controls/buttons.h"

namespace GUI {

using platform::Ref;
using platform::xaml::Visibility;
namespace controls = platform::xaml::controls;

namespace {

// The "on" part shows while the device is on, the "off" part otherwise.
void ShowSwitchState(const Ref<AppbarButton>& on, const Ref<AppbarButton>& off, bool enabled) {
  if (on) on->Visibility(enabled ? Visibility::Visible : Visibility::Collapsed);
  if (off) off->Visibility(enabled ? Visibility::Collapsed : Visibility::Visible);
}

void Label(const Ref<AppbarButton>& button, const char16_t* key) {
  if (button) button->LabelText(LoadResourceString(key));
}

}  // namespace

// ---- microphone ----

const XamlViewDescriptor<MicButton>& MicButton::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<MicButton> d;
    d.uri = u"ms-appx:///Controls/VoiceControlBar/MicButton.xaml";
    d.Bind(u"mpButtonMicOn", &MicButton::mpButtonMicOn);
    d.Bind(u"mpButtonMicOff", &MicButton::mpButtonMicOff);
    d.Wire(1, &controls::ButtonBase::Click, &MicButton::OnToggleClick);
    d.Wire(2, &controls::ButtonBase::Click, &MicButton::OnToggleClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

MicButton::MicButton() {
  InitializeComponent();
  Label(mpButtonMicOn, u"microphoneDisable");
  Label(mpButtonMicOff, u"microphoneEnable");
  auto source = CurrentMicMuteSource();
  if (source) {
    source->MicMuteChanged().add_weak<MicButton>(
        Ref<MicButton>(this),
        [](const Ref<MicButton>& self, const Ref<platform::Object>&, const bool& muted) { self->OnMicMuteChanged(muted); });
  }
  // The event reports only later changes, so the present state is pulled once here; without a
  // source the switch shows the microphone as on.
  OnMicMuteChanged(source ? source->MicMuted() : false);
}

// Enabled is the inverse of mute: Enabled(false) calls SetMicMute(true). muted_ stays untouched
// until the source reports back, and without a source nothing happens.
void MicButton::Enabled(bool value) {
  if (auto source = CurrentMicMuteSource()) source->SetMicMute(!value);
}

void MicButton::OnMicMuteChanged(bool muted) {
  muted_ = muted;
  ShowSwitchState(mpButtonMicOn, mpButtonMicOff, !muted);
}

void MicButton::OnToggleClick(Ref<platform::Object>, CallSwitchClickArgs) { Enabled(!Enabled()); }

// ---- camera ----

const XamlViewDescriptor<VideoButton>& VideoButton::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<VideoButton> d;
    d.uri = u"ms-appx:///Controls/VoiceControlBar/VideoButton.xaml";
    d.Bind(u"mpButtonVideoOn", &VideoButton::mpButtonVideoOn);
    d.Bind(u"mpButtonVideoOff", &VideoButton::mpButtonVideoOff);
    d.Wire(1, &controls::ButtonBase::Click, &VideoButton::OnToggleClick);
    d.Wire(2, &controls::ButtonBase::Click, &VideoButton::OnToggleClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

VideoButton::VideoButton() {
  InitializeComponent();
  Label(mpButtonVideoOn, u"cameraDisable");
  Label(mpButtonVideoOff, u"cameraEnable");
}

void VideoButton::Call(const Ref<CCall>& call) {
  // The token belongs to the previous call's event, so it must be removed before call_ and token_
  // are overwritten. A null call leaves the button detached, with its last display kept.
  if (auto previous = call_.Resolve()) previous->LocalVideoChanged.remove(token_);
  token_ = {};
  call_ = platform::WeakRef<CCall>(call);
  if (!call) return;
  Enabled(call->LocalVideo());
  token_ = call->LocalVideoChanged.add_weak<VideoButton>(
      Ref<VideoButton>(this), [](const Ref<VideoButton>& self, const Ref<platform::Object>& sender, const bool& value) {
        self->OnCallLocalVideoChanged(sender, value);
      });
}

void VideoButton::Enabled(bool value) {
  enabled_ = value;
  ShowSwitchState(mpButtonVideoOn, mpButtonVideoOff, value);
}

void VideoButton::OnCallLocalVideoChanged(const Ref<platform::Object>& sender, bool value) {
  auto call = call_.Resolve();
  // A notice counts only when its sender is the call held now.
  if (call && sender.get() == static_cast<platform::Object*>(call.get())) Enabled(value);
}

void VideoButton::OnToggleClick(Ref<platform::Object>, CallSwitchClickArgs) {
  auto call = call_.Resolve();
  if (!call) return;
  Ref<VideoPage> page;
  // In any other state page stays null, so the click only toggles the camera.
  const auto state = call->State();
  if (state == CCall::kStateAlerting || state == CCall::kStateProgressing || state == CCall::kStateConnected) {
    page = call->GetVideoPage();
  }
  // enabled_ still holds the state before the click: true means the camera is about to go off. The
  // page then stays if the peer sends video, as it still has a picture to show.
  if (enabled_) {
    if (!call->RemoteVideo() && page) page->Hide(kCallViewTab);
  } else if (page) {
    page->Show();
  }
  call->ToggleVideo(!enabled_, true);
}

[[maybe_unused]] static const bool kMicButtonViewRegistered = (static_cast<void>(MicButton::Descriptor()), true);
[[maybe_unused]] static const bool kVideoButtonViewRegistered = (static_cast<void>(VideoButton::Descriptor()), true);

}  // namespace GUI
