/*
 * Turns call events and button clicks of one contact into visibility, text and widths of the
 * panel's parts. The constructor loads the view, subscribes to the notification and call managers
 * and starts in the idle look. State events run through OnCallStateChanged, which drops calls
 * other than the block's current one and picks one Show method by state. A shared timer later
 * hides the status line and, when no call is active, returns to idle or to the latest incoming
 * call. Clicks look up the contact and call afresh, since the block's own fields hold both only
 * weakly.
 */
#include "GUI/calls/video_block.h"

#include <algorithm>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call.h"
#include "GUI/calls/call_manager.h"
#include "GUI/calls/call_view_support.h"
#include "GUI/contact/big_avatar_args.h"
#include "core/dispatcher/call_engine_interface.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/media/package_media.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::xaml::Visibility;
namespace controls = platform::xaml::controls;
namespace xaml = platform::xaml;
using namespace call_views;

namespace {

// A null part is skipped, so the layout methods can name parts without testing each one.
void SetWidth(const Ref<xaml::FrameworkElement>& e, double width) {
  if (e) e->Width(width);
}
// Sets an absolute pixel width, so a column given 0 vanishes together with the button in it.
void SetColumn(const Ref<controls::ColumnDefinition>& column, double width) {
  if (column) column->Width(xaml::GridLength::Pixel(width));
}

}  // namespace

// The descriptor is built once, on the first call, and shared by all blocks. Each Bind ties a part
// name to the member of the same name, and each Wire ties a connection number to an event and its
// handler, so names and numbers have to stay in step with the markup at the uri.
const XamlViewDescriptor<VideoBlock>& VideoBlock::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<VideoBlock> d;
    d.uri = u"ms-appx:///./Controls/VideoBlock/VideoBlock.xaml";
    d.Bind(u"RootGrid", &VideoBlock::RootGrid);
    d.Bind(u"mpControlBarGrid", &VideoBlock::mpControlBarGrid);
    d.Bind(u"mpCallBlock", &VideoBlock::mpCallBlock);
    d.Bind(u"mpAcceptDeclineBlock", &VideoBlock::mpAcceptDeclineBlock);
    d.Bind(u"mpVoiceControlBlock", &VideoBlock::mpVoiceControlBlock);
    d.Bind(u"mpVoiceControlsLeftBlockColumn", &VideoBlock::mpVoiceControlsLeftBlockColumn);
    d.Bind(u"mpVoiceControlsLeftSpaceColumn", &VideoBlock::mpVoiceControlsLeftSpaceColumn);
    d.Bind(u"mpVoiceControlsHangupColumn", &VideoBlock::mpVoiceControlsHangupColumn);
    d.Bind(u"mpVoiceControlsRightSpaceColumn", &VideoBlock::mpVoiceControlsRightSpaceColumn);
    d.Bind(u"mpVoiceControlsRightBlockColumn", &VideoBlock::mpVoiceControlsRightBlockColumn);
    d.Bind(u"mpVoiceControlsLeftBlock", &VideoBlock::mpVoiceControlsLeftBlock);
    d.Bind(u"mpVoiceControlsLeftSpace", &VideoBlock::mpVoiceControlsLeftSpace);
    d.Bind(u"mpButtonHangup", &VideoBlock::mpButtonHangup);
    d.Bind(u"mpVoiceControlsRightSpace", &VideoBlock::mpVoiceControlsRightSpace);
    d.Bind(u"mpVoiceControlsRightBlock", &VideoBlock::mpVoiceControlsRightBlock);
    d.Bind(u"mpLeftFill", &VideoBlock::mpLeftFill);
    d.Bind(u"mpSettingsButton", &VideoBlock::mpSettingsButton);
    d.Bind(u"mpButtonVolume", &VideoBlock::mpButtonVolume);
    d.Bind(u"mpButtonDisabledVolume", &VideoBlock::mpButtonDisabledVolume);
    d.Bind(u"mpButtonMic", &VideoBlock::mpButtonMic);
    d.Bind(u"mpButtonToggleVideo", &VideoBlock::mpButtonToggleVideo);
    d.Bind(u"mpAcceptDeclineBlockAcceptVoiceColumn", &VideoBlock::mpAcceptDeclineBlockAcceptVoiceColumn);
    d.Bind(u"mpAcceptDeclineBlockAcceptVideoColumn", &VideoBlock::mpAcceptDeclineBlockAcceptVideoColumn);
    d.Bind(u"mpAcceptDeclineBlockAcceptDeclineColumn", &VideoBlock::mpAcceptDeclineBlockAcceptDeclineColumn);
    d.Bind(u"mpButtonDecline", &VideoBlock::mpButtonDecline);
    d.Bind(u"mpButtonAcceptVideo", &VideoBlock::mpButtonAcceptVideo);
    d.Bind(u"mpButtonAcceptVoice", &VideoBlock::mpButtonAcceptVoice);
    d.Bind(u"mpCallBlockVoiceColumn", &VideoBlock::mpCallBlockVoiceColumn);
    d.Bind(u"mpCallBlockSeparatorColumn", &VideoBlock::mpCallBlockSeparatorColumn);
    d.Bind(u"mpCallBlockVideoColumn", &VideoBlock::mpCallBlockVideoColumn);
    d.Bind(u"mpButtonCallVideo", &VideoBlock::mpButtonCallVideo);
    d.Bind(u"mpButtonCallVoice", &VideoBlock::mpButtonCallVoice);
    d.Bind(u"mpNick", &VideoBlock::mpNick);
    d.Bind(u"mpCallTime", &VideoBlock::mpCallTime);
    d.Bind(u"mpCallIndicator", &VideoBlock::mpCallIndicator);
    d.Bind(u"mpProgress", &VideoBlock::mpProgress);
    d.Bind(u"mpCallStatus", &VideoBlock::mpCallStatus);
    d.Bind(u"mpVolumeBar", &VideoBlock::mpVolumeBar);
    d.Bind(u"mpAvatarBack", &VideoBlock::mpAvatarBack);
    d.Wire(1, &xaml::FrameworkElement::SizeChanged, &VideoBlock::OnSizeChanged);
    d.Wire(2, &controls::ButtonBase::Click, &VideoBlock::OnButtonHangupClick);
    d.Wire(3, &controls::ButtonBase::Click, &VideoBlock::OnButtonVolumeClick);
    d.Wire(4, &controls::ButtonBase::Click, &VideoBlock::OnButtonDisabledVolumeClick);
    d.Wire(5, &controls::ButtonBase::Click, &VideoBlock::OnButtonDeclineClick);
    d.Wire(6, &controls::ButtonBase::Click, &VideoBlock::OnButtonAcceptVideoClick);
    d.Wire(7, &controls::ButtonBase::Click, &VideoBlock::OnButtonAcceptVoiceClick);
    d.Wire(8, &controls::ButtonBase::Click, &VideoBlock::OnButtonCallVideoClick);
    d.Wire(9, &controls::ButtonBase::Click, &VideoBlock::OnButtonCallVoiceClick);
    // Runs inside the static's initialiser, so the view is registered once however often
    // Descriptor is called.
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

VideoBlock::VideoBlock(const Ref<CContact>& contact) : contact_(contact) {
  // Has to come first: the code below tests and uses parts such as RootGrid and mpNick.
  InitializeComponent();
  const Ref<VideoBlock> self(this);
  // Without a dispatcher or one of its managers the matching subscriptions are left out, and the
  // block still comes up in its idle look.
  if (auto gui = GetGUIDispatcher()) {
    if (auto hub = gui->GetNotificationManager()) {
      hub->IncomingCall.add_weak<VideoBlock>(
          self, [](const Ref<VideoBlock>& block, const Ref<platform::Object>&, const Ref<CIncomingCallArgs>& args) {
            block->OnIncomingCall(args);
          });
    }
    if (auto calls = gui->GetCallManager()) {
      calls->CallStateChanged.add_weak<VideoBlock>(
          self, [](const Ref<VideoBlock>& block, const Ref<platform::Object>&, const Ref<CCall>& call) {
            block->OnCallStateChanged(call);
          });
      // One handler serves both events: a call may reach the block when it is created or when it
      // is accepted, and AttachCall copes with seeing the same call twice.
      auto started = [](const Ref<VideoBlock>& block, const Ref<platform::Object>&, const Ref<CCall>& call) {
        block->OnCallStarted(call);
      };
      calls->CallCreated.add_weak<VideoBlock>(self, started);
      calls->CallAccepted.add_weak<VideoBlock>(self, started);
      calls->PlaybackMuteChanged.add_weak<VideoBlock>(
          self, [](const Ref<VideoBlock>& block, const Ref<platform::Object>&, const bool& muted) {
            block->OnPlaybackMuteChanged(muted);
          });
      // The manager reports a changed device setting (and a changed list) by key.
      calls->DeviceListChanged.add_weak<VideoBlock>(
          self, [](const Ref<VideoBlock>& block, const Ref<platform::Object>&, const String& key) {
            block->OnDeviceSettingChanged(key);
          });
    }
  }
  if (RootGrid) {
    // The only subscription whose token is kept, because Detach removes it by hand. It lays out
    // the in-call bar, while the wired OnSizeChanged handles the accept and decline columns.
    size_token_ = RootGrid->SizeChanged.add_weak<VideoBlock>(
        self, [](const Ref<VideoBlock>& block, const Ref<platform::Object>&, const Ref<xaml::SizeChangedEventArgs>&) {
          block->LayoutVoiceControls();
        });
  }
  if (mpNick) {
    auto binding = platform::make<xaml::data::Binding>();
    // The block by its name: a Source would be held by the text's binding,
    // so the block would hold itself alive.
    binding->ElementName(String(u"Block"));
    binding->Path(String(u"Contact.Nick"));
    mpNick->SetBinding(controls::TextBlock::TextProperty(), binding);
  }
  SetAvatar();
  // Does not look for a call already under way; RefreshCallState does that once the block is about
  // to be shown.
  ShowIdle();
}

VideoBlock::~VideoBlock() = default;

// Compares prefixes without regard to case and returns a match unchanged. The colon is part of the
// ms-appx test, so "ms-appx-web:" does not match and gives the default picture, as do "file:" and
// an empty string.
String VideoBlock::SafeAvatarUri(const String& uri) {
  const std::u16string_view text = uri.View();
  using platform::xaml::media::StartsWithAsciiNoCase;
  if (StartsWithAsciiNoCase(text, u"http://") || StartsWithAsciiNoCase(text, u"https://") ||
      StartsWithAsciiNoCase(text, u"ms-appx:")) {
    return uri;
  }
  return String(kTazuDefaultBigAvatarUri);
}

void VideoBlock::SetAvatar() {
  if (!mpAvatarBack) return;
  // The default picture goes in first, so there is a background even if a later step does not
  // supply one.
  mpAvatarBack->ImageSource(platform::make<xaml::media::imaging::BitmapImage>(String(kTazuDefaultBigAvatarUri)));
  auto contact = Contact();
  // A contact that is already gone counts as one without an avatar.
  const String url = contact ? contact->DefaultAvatarUrl() : String();
  auto args = platform::make<BigAvatarArgs>(url, url, String(kTazuDefaultBigAvatarUri));
  if (url.IsEmpty()) {
    mpAvatarBack->ImageSource(platform::make<xaml::media::imaging::BitmapImage>(args->DefaultBigAvatarUrl()));
    return;
  }
  // Peer data: only web and package addresses are loaded.
  auto bitmap = platform::make<xaml::media::imaging::BitmapImage>();
  // The bitmap owns the handler and the brush owns the bitmap, so a strong brush reference in the
  // handler would close a cycle and keep all three alive.
  const platform::WeakRef<xaml::media::ImageBrush> brush(mpAvatarBack);
  bitmap->ImageFailed.add([brush, args](const Ref<platform::Object>&, const Ref<xaml::RoutedEventArgs>&) {
    if (auto b = brush.Resolve()) {
      b->ImageSource(platform::make<xaml::media::imaging::BitmapImage>(args->DefaultBigAvatarUrl()));
    }
  });
  // Set after ImageFailed has its handler, so a load that fails early still falls back to the
  // default picture.
  bitmap->UriSource(SafeAvatarUri(args->AvatarUrl()));
  mpAvatarBack->ImageSource(bitmap);
}

// The active call wins. With call A active and call B ringing this returns A, so
// OnCallStateChanged ignores B's events until A is no longer the active call.
Ref<CCall> VideoBlock::Call() const {
  auto contact = Contact();
  if (!contact) return nullptr;
  if (auto active = contact->ActiveCall()) return active;
  return contact->LastIncomingCall();
}

// Replays the current state as if its event had just arrived, which brings a block up to date that
// missed earlier events. Without a call the view stays as it is.
void VideoBlock::RefreshCallState() {
  auto call = Call();
  if (!call) return;
  AttachCall(call);
  OnCallStateChanged(call);
}

void VideoBlock::Detach() {
  if (mpNick) mpNick->ClearValue(controls::TextBlock::TextProperty());
  if (RootGrid) RootGrid->SizeChanged.remove(size_token_);
  size_token_ = {};
}

// May be called repeatedly for one call, from creation, acceptance and refresh. The list of weak
// references makes sure the tick handler is added once per call.
void VideoBlock::AttachCall(const Ref<CCall>& call) {
  if (!call) return;
  // Drops entries of calls that no longer exist, so the list does not grow with every call the
  // contact has had.
  std::erase_if(attached_, [](const platform::WeakRef<CCall>& w) { return !w.Resolve(); });
  const bool known = std::any_of(attached_.begin(), attached_.end(),
                                 [&](const platform::WeakRef<CCall>& w) { return w.Resolve() == call; });
  if (!known) {
    attached_.emplace_back(call);
    call->TimerTick.add_weak<VideoBlock>(
        Ref<VideoBlock>(this),
        [](const Ref<VideoBlock>& block, const Ref<platform::Object>& sender, const Ref<CCallTimerArgs>& args) {
          block->OnCallTimerTick(sender, args);
        });
  }
  // Done for known calls too, so the toggle button follows the call attached last.
  if (mpButtonToggleVideo) mpButtonToggleVideo->Call(call);
}

// Tick handlers are not removed from earlier calls, so the sender is checked against the contact's
// active call. Both are compared as Object pointers, and a tick from another call leaves the
// duration untouched.
void VideoBlock::OnCallTimerTick(const Sender& sender, const Ref<CCallTimerArgs>& args) {
  auto contact = Contact();
  auto active = contact ? contact->ActiveCall() : nullptr;
  if (!active || !sender || sender.get() != static_cast<platform::Object*>(active.get())) return;
  if (mpCallTime && args) mpCallTime->Text(args->DurationText());
}

void VideoBlock::OnIncomingCall(const Ref<CIncomingCallArgs>& args) {
  auto contact = Contact();
  if (!contact || contact->ActiveCall() || !args) return;
  AttachCall(args->Call());
}

// The manager's events are not limited to this contact, hence the comparison before attaching.
void VideoBlock::OnCallStarted(const Ref<CCall>& call) {
  auto contact = Contact();
  if (call && contact && call->Contact() == contact) AttachCall(call);
}

// The hub of the display. A call of another contact, or one that is not what Call() returns now,
// changes nothing.
void VideoBlock::OnCallStateChanged(const Ref<CCall>& call) {
  auto contact = Contact();
  if (!call || !contact || call->Contact() != contact || call != Call()) return;
  if (mpCallStatus) mpCallStatus->Text(LoadResourceString(call->GetStateText()));
  // Made before the switch because the Show methods start it; later events reuse the same timer.
  if (!status_timer_) {
    status_timer_ = platform::make<xaml::DispatcherTimer>();
    status_timer_->Interval(xaml::TimeSpan{kStatusInterval});
    status_timer_->Tick.add_weak<VideoBlock>(
        Ref<VideoBlock>(this),
        [](const Ref<VideoBlock>& block, const Ref<platform::Object>&, const Ref<platform::Object>&) {
          block->OnStatusTimerTick();
        });
  }
  // Checked on each state event, since whether video can be used depends on the call at hand.
  SetShown(mpButtonToggleVideo, CanUseVideo());
  switch (call->State()) {
    // Only the status text and the video button have been updated; the blocks on screen stay as
    // they were.
    case CCall::kStateInitial:
      return;
    case CCall::kStateIncoming:
      ShowIncoming();
      return;
    case CCall::kStateAlerting:
      ShowAlerting();
      return;
    case CCall::kStateProgressing:
      ShowProgressing();
      return;
    case CCall::kStateConnected:
      ShowConnected(call);
      return;
    case CCall::kStateTerminated:
      ShowTerminated(call);
      return;
    default:
      ShowIdle();
      return;
  }
}

// Swaps the idle or ringing view for the in-call bar and stops the ring indicator. Progress ring,
// status line, duration and volume bar are left to the caller.
void VideoBlock::ShowCallBar() {
  SetShown(mpCallBlock, false);
  SetShown(mpAcceptDeclineBlock, false);
  SetShown(mpVoiceControlBlock, true);
  SetShown(mpCallIndicator, false);
  if (mpCallIndicator) mpCallIndicator->Stop();
}

// Starting a running DispatcherTimer restarts its interval, so after each state change the status
// line gets its full time again.
void VideoBlock::StartStatusTimer() {
  if (status_timer_) status_timer_->Start();
}

// Also runs from the constructor, before any timer exists. It resets the duration text so the next
// call does not open with the last one's time.
void VideoBlock::ShowIdle() {
  SetShown(mpCallBlock, true);
  SetShown(mpAcceptDeclineBlock, false);
  SetShown(mpVoiceControlBlock, false);
  SetShown(mpCallIndicator, false);
  if (mpCallIndicator) mpCallIndicator->Stop();
  SetSpinning(mpProgress, false);
  SetShown(mpCallStatus, false);
  SetShown(mpCallTime, false);
  if (mpCallTime) mpCallTime->Text(String(u"00:00"));
  if (mpVolumeBar) mpVolumeBar->IsActive(false);
}

// Starts no status timer, unlike the other call states, so the status line is not timed out by
// this state.
void VideoBlock::ShowIncoming() {
  SetShown(mpCallBlock, false);
  SetShown(mpAcceptDeclineBlock, true);
  SetShown(mpVoiceControlBlock, false);
  SetShown(mpCallIndicator, true);
  if (mpCallIndicator) mpCallIndicator->Start();
  SetShown(mpCallStatus, true);
  SetShown(mpCallTime, false);
  // Works with the width known at this moment; OnSizeChanged repeats it if the size changes while
  // the call is still incoming.
  LayoutAcceptDeclineColumns();
}

void VideoBlock::ShowAlerting() {
  SetShown(mpCallBlock, false);
  SetShown(mpAcceptDeclineBlock, false);
  SetShown(mpVoiceControlBlock, true);
  SetShown(mpCallIndicator, false);
  SetSpinning(mpProgress, true);
  SetShown(mpCallStatus, true);
  SetShown(mpCallTime, false);
  StartStatusTimer();
}

void VideoBlock::ShowProgressing() {
  ShowCallBar();
  SetSpinning(mpProgress, true);
  SetShown(mpCallStatus, true);
  SetShown(mpCallTime, false);
  // Stays on when the call connects, as ShowConnected does not touch it; ShowIdle and
  // ShowTerminated switch it off.
  if (mpVolumeBar) mpVolumeBar->IsActive(true);
  StartStatusTimer();
}

void VideoBlock::ShowConnected(const Ref<CCall>& call) {
  // A block refreshed during a connected call, or a call that went from
  // ringing straight to connected, shows the in-call bar.
  ShowCallBar();
  // Stops the ring that the alerting or progressing state set spinning, unless the connected call
  // is reconnecting.
  SetSpinning(mpProgress, call->Reconnecting() == 1);
  SetShown(mpCallTime, true);
  StartStatusTimer();
}

// Hides all three button blocks, so the panel offers no call action until the timer's tick
// restores the idle view.
void VideoBlock::ShowTerminated(const Ref<CCall>& call) {
  SetShown(mpCallBlock, false);
  SetShown(mpAcceptDeclineBlock, false);
  SetShown(mpVoiceControlBlock, false);
  SetShown(mpCallIndicator, false);
  if (mpCallIndicator) mpCallIndicator->Stop();
  SetSpinning(mpProgress, false);
  if (mpCallStatus) {
    // Replaces the state text that OnCallStateChanged has just written with the reason the call
    // ended.
    mpCallStatus->Text(LoadResourceString(CallEndReasonToString(call->EndReason()).ToPlatformString()));
  }
  SetShown(mpCallStatus, true);
  SetShown(mpCallTime, false);
  if (mpVolumeBar) {
    mpVolumeBar->Visibility(Visibility::Collapsed);
    mpVolumeBar->IsActive(false);
  }
  StartStatusTimer();
}

void VideoBlock::OnStatusTimerTick() {
  // A DispatcherTimer keeps ticking until stopped; this makes it fire once per start.
  if (status_timer_) status_timer_->Stop();
  SetShown(mpCallStatus, false);
  auto contact = Contact();
  // With a call active only the status line goes; the in-call bar must stay.
  if (!contact || contact->ActiveCall()) return;
  // Idle comes first and the waiting call is drawn over it. The other way round would wipe the
  // accept and decline buttons just put up.
  ShowIdle();
  if (auto waiting = contact->LastIncomingCall()) OnCallStateChanged(waiting);
}

bool VideoBlock::CanUseVideo() const { return CanSwitchVideo(Call()); }

void VideoBlock::OnDeviceSettingChanged(const String& key) {
  // Only the camera setting affects the video button; other keys are ignored. This lets a camera
  // change take effect without waiting for the next state event.
  if (key == String(kVideoCaptureDeviceKey)) SetShown(mpButtonToggleVideo, CanUseVideo());
}

void VideoBlock::OnPlaybackMuteChanged(bool muted) { ShowPlaybackMute(mpButtonVolume, mpButtonDisabledVolume, muted); }

// Shares out the bar's width around the hang-up button. The limit of 580 is 240 + 80 + 240 + 20,
// the width at which both side groups just fit and the spaces are 0.
void VideoBlock::LayoutVoiceControls() {
  if (!RootGrid) return;
  const double w = RootGrid->ActualWidth();
  if (w < kWideLayoutWidth) {
    SetWidth(mpVoiceControlsRightBlock, 0);
    SetWidth(mpVoiceControlsRightSpace, 0);
    // The right group is dropped and one space takes the rest: a width of 500 gives 500 - 240 - 80
    // - 20 = 160. At 300 the sum is -40, and the clamp matters because XAML rejects a negative
    // Width.
    SetWidth(mpVoiceControlsLeftSpace, std::max(0.0, w - kSideGroupWidth - kHangupWidth - kBarMargin));
  } else {
    SetWidth(mpVoiceControlsRightBlock, kSideGroupWidth);
    // Two equal spaces keep the hang-up button between the groups: a width of 780 leaves 200, so
    // 100 on each side.
    const double space = (w - kSideGroupWidth - kHangupWidth - kSideGroupWidth - kBarMargin) * 0.5;
    SetWidth(mpVoiceControlsRightSpace, std::max(0.0, space));
    SetWidth(mpVoiceControlsLeftSpace, std::max(0.0, space));
  }
}

// Buttons that do not apply are removed by giving their column no width. A nonzero protocol
// version offers voice, video and decline in equal thirds, so 300 becomes 100 each.
void VideoBlock::LayoutAcceptDeclineColumns() {
  auto call = Call();
  if (!call || !mpAcceptDeclineBlock) return;
  const double a = mpAcceptDeclineBlock->ActualWidth();
  if (call->ProtocolVersion() != 0) {
    SetColumn(mpAcceptDeclineBlockAcceptVoiceColumn, a / 3);
    SetColumn(mpAcceptDeclineBlockAcceptVideoColumn, a / 3);
    SetColumn(mpAcceptDeclineBlockAcceptDeclineColumn, a / 3);
    return;
  }
  // With protocol version 0 only the call's own type can be accepted. For a video call and a width
  // of 300, voice gets 0 and video and decline get 150 each.
  const bool video = call->Type() == CCall::kTypeVideo;
  SetColumn(mpAcceptDeclineBlockAcceptVoiceColumn, video ? 0 : a * 0.5);
  SetColumn(mpAcceptDeclineBlockAcceptVideoColumn, video ? a * 0.5 : 0);
  SetColumn(mpAcceptDeclineBlockAcceptDeclineColumn, a * 0.5);
}

// The accept and decline columns matter only while a call rings, so other states skip the work.
void VideoBlock::OnSizeChanged(Sender, Ref<xaml::SizeChangedEventArgs>) {
  auto call = Call();
  if (call && call->State() == CCall::kStateIncoming) LayoutAcceptDeclineColumns();
}

// Acts on the active call only, not on one that is ringing. The panel itself changes when the
// call's state event arrives.
void VideoBlock::OnButtonHangupClick(Sender, RoutedArgs) {
  auto contact = Contact();
  auto active = contact ? contact->ActiveCall() : nullptr;
  if (!active) return;
  if (auto calls = CallManager()) calls->HangupCall(active->CallId());
}

void VideoBlock::OnButtonVolumeClick(Sender, RoutedArgs) { ToggleVolumeBar(mpVolumeBar); }

void VideoBlock::OnButtonDisabledVolumeClick(Sender, RoutedArgs) {
  UnmutePlayback(mpButtonVolume, mpButtonDisabledVolume);
}

void VideoBlock::OnButtonDeclineClick(Sender, RoutedArgs) {
  auto contact = Contact();
  auto call = contact ? contact->LastIncomingCall() : nullptr;
  if (!call) return;
  if (auto calls = CallManager()) calls->DeclineCall(call->CallId());
  // Returns to idle at once instead of waiting for a state event.
  ShowIdle();
}

// Takes the latest incoming call rather than Call(), which would prefer an active one. The type
// passed is the user's choice and need not match the type of the incoming call.
void VideoBlock::OnButtonAcceptVideoClick(Sender, RoutedArgs) {
  auto contact = Contact();
  auto call = contact ? contact->LastIncomingCall() : nullptr;
  if (!call) return;
  if (auto calls = CallManager()) calls->AcceptCall(call->CallId(), CCall::kTypeVideo);
}

void VideoBlock::OnButtonAcceptVoiceClick(Sender, RoutedArgs) {
  auto contact = Contact();
  auto call = contact ? contact->LastIncomingCall() : nullptr;
  if (!call) return;
  if (auto calls = CallManager()) calls->AcceptCall(call->CallId(), CCall::kTypeVoice);
}

// Does nothing while the contact has an active call, so a second click cannot start another call
// once the first is active.
void VideoBlock::OnButtonCallVideoClick(Sender, RoutedArgs) {
  auto contact = Contact();
  if (!contact || contact->ActiveCall()) return;
  if (auto calls = CallManager()) calls->StartCall(contact, CCall::kTypeVideo);
}

void VideoBlock::OnButtonCallVoiceClick(Sender, RoutedArgs) {
  auto contact = Contact();
  if (!contact || contact->ActiveCall()) return;
  if (auto calls = CallManager()) calls->StartCall(contact, CCall::kTypeVoice);
}

// Calls Descriptor during static initialisation, so the view is registered without waiting for the
// first block. The comma expression merely gives the constant a value.
[[maybe_unused]] static const bool kVideoBlockViewRegistered = (static_cast<void>(VideoBlock::Descriptor()), true);

}  // namespace GUI
