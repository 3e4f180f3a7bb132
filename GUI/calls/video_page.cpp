/*
 * Runs a call's page from events: the constructor subscribes to the call manager, notification
 * hub, active pages and its own size, and Call adds the events of one call. Handlers first check
 * that an event belongs to the page's call, then update the controls, the bars and the renderer.
 * The renderer is shared between the page, the engine's provider slot and the crop button, so
 * Reset has to release all three. Call must come before CreateRenderer, because it resets the page
 * and would drop a renderer made earlier. A call state outside the handled ones resets the page
 * and then closes it.
 */
#include "GUI/calls/video_page.h"

#include <mutex>
#include <stdexcept>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call.h"
#include "GUI/calls/call_manager.h"
#include "GUI/calls/call_view_support.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/main_control.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/visual_state_params.h"
#include "GUI/settings/settings.h"
#include "core/p2p/call_system_objects.h"
#include "platform/core/exception.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::xaml::Visibility;
namespace controls = platform::xaml::controls;
namespace xaml = platform::xaml;
using namespace call_views;

namespace {

// Guards Factory(). Both are function-local statics, so they are built on first use and do not
// depend on the order of static initialisation across files.
std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}
VideoRenderFactory& Factory() {
  static VideoRenderFactory factory;
  return factory;
}

std::shared_ptr<p2p::CVideoRender> MakeRenderer(const Ref<controls::SwapChainBackgroundPanel>& panel,
                                                const String& picture, std::function<void()> on_ready) {
  VideoRenderFactory factory;
  {
    // The factory is copied under the lock and called after it is released. A factory that itself
    // calls SetVideoRenderFactory therefore cannot deadlock on this non-recursive mutex, and
    // replacing it meanwhile does not destroy the copy in use.
    std::lock_guard<std::mutex> guard(FactoryLock());
    factory = Factory();
  }
  if (factory) return factory(panel, picture, std::move(on_ready));
  return p2p::CVideoRenderImpl::Create(panel, picture, std::move(on_ready));
}

}  // namespace

// Swaps under the lock and hands back the old factory, so a caller can put it back later. An empty
// function makes MakeRenderer fall through to CVideoRenderImpl::Create.
VideoRenderFactory SetVideoRenderFactory(VideoRenderFactory factory) {
  std::lock_guard<std::mutex> guard(FactoryLock());
  return std::exchange(Factory(), std::move(factory));
}

const XamlViewDescriptor<VideoPage>& VideoPage::Descriptor() {
  // Built once, on the first call, and shared by all pages. The Bind names are looked up as view
  // parts. The Wire numbers are connection ids: id 1 carries three events of the page, id 4 both
  // the opened and the closed event of the bottom bar.
  static const auto descriptor = [] {
    XamlViewDescriptor<VideoPage> d;
    d.uri = u"ms-appx:///Pages/Video/VideoPage.xaml";
    d.Bind(u"DXSwapChainPanel", &VideoPage::DXSwapChainPanel);
    d.Bind(u"mpProgress", &VideoPage::mpProgress);
    d.Bind(u"mpCameraDisabledImg", &VideoPage::mpCameraDisabledImg);
    d.Bind(u"mpVolumeBar", &VideoPage::mpVolumeBar);
    d.Bind(u"FullScreenLandscape", &VideoPage::FullScreenLandscape);
    d.Bind(u"Filled", &VideoPage::Filled);
    d.Bind(u"FullScreenPortrait", &VideoPage::FullScreenPortrait);
    d.Bind(u"Snapped", &VideoPage::Snapped);
    d.Bind(u"mpVideoPageUpBar", &VideoPage::mpVideoPageUpBar);
    d.Bind(u"BackButton", &VideoPage::BackButton);
    d.Bind(u"mpNick", &VideoPage::mpNick);
    d.Bind(u"mpUnreadMessagesButton", &VideoPage::mpUnreadMessagesButton);
    d.Bind(u"mpTime", &VideoPage::mpTime);
    d.Bind(u"mpVideoPageAppBar", &VideoPage::mpVideoPageAppBar);
    d.Bind(u"VolumeColumn", &VideoPage::VolumeColumn);
    d.Bind(u"MicColumn", &VideoPage::MicColumn);
    d.Bind(u"VideoColumn", &VideoPage::VideoColumn);
    d.Bind(u"HangupColumn", &VideoPage::HangupColumn);
    d.Bind(u"CameraColumn", &VideoPage::CameraColumn);
    d.Bind(u"PaddingColumn", &VideoPage::PaddingColumn);
    d.Bind(u"SettingsColumn", &VideoPage::SettingsColumn);
    d.Bind(u"mpButtonVolume", &VideoPage::mpButtonVolume);
    d.Bind(u"mpButtonVolumeDisabled", &VideoPage::mpButtonVolumeDisabled);
    d.Bind(u"mpMicButton", &VideoPage::mpMicButton);
    d.Bind(u"mpVideoButton", &VideoPage::mpVideoButton);
    d.Bind(u"mpButtonHangup", &VideoPage::mpButtonHangup);
    d.Bind(u"mpChangeCamera", &VideoPage::mpChangeCamera);
    d.Bind(u"mpVideoPadding", &VideoPage::mpVideoPadding);
    d.Bind(u"mpSettingsButton", &VideoPage::mpSettingsButton);
    d.Wire(1, &xaml::UIElement::GotFocus, &VideoPage::OnPageGotFocus);
    d.Wire(1, &xaml::FrameworkElement::Loaded, &VideoPage::OnPageLoaded);
    d.Wire(1, &xaml::UIElement::DoubleTapped, &VideoPage::OnPageDoubleTapped);
    d.Wire(2, &controls::ButtonBase::Click, &VideoPage::OnBackButtonClick);
    d.Wire(3, &TabHeaderControl::Click, &VideoPage::OnUnreadMessagesButtonClick);
    d.Wire(4, &controls::AppBar::Opened, &VideoPage::OnVideoPageAppBarOpened);
    d.Wire(4, &controls::AppBar::Closed, &VideoPage::OnVideoPageAppBarClosed);
    d.Wire(5, &controls::ButtonBase::Click, &VideoPage::OnButtonVolumeClick);
    d.Wire(6, &controls::ButtonBase::Click, &VideoPage::OnButtonVolumeDisabledClick);
    d.Wire(7, &controls::ButtonBase::Click, &VideoPage::OnButtonHangupClick);
    d.Wire(8, &controls::ButtonBase::Click, &VideoPage::OnChangeCameraClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Each service may be missing, in which case its subscriptions are skipped. All subscriptions are
// weak, so the longer-lived services do not keep a page alive.
VideoPage::VideoPage() {
  InitializeComponent();
  const Ref<VideoPage> self(this);
  if (auto gui = GetGUIDispatcher()) {
    if (auto calls = gui->GetCallManager()) {
      calls->CallStateChanged.add_weak<VideoPage>(
          self, [](const Ref<VideoPage>& page, const Ref<platform::Object>&, const Ref<CCall>& call) {
            page->OnCallStateChanged(call);
          });
      calls->PlaybackMuteChanged.add_weak<VideoPage>(
          self, [](const Ref<VideoPage>& page, const Ref<platform::Object>&, const bool& muted) {
            page->OnPlaybackMuteChanged(muted);
          });
      calls->DeviceChangeCompleted.add_weak<VideoPage>(
          self, [](const Ref<VideoPage>& page, const Ref<platform::Object>&, const String& key) {
            page->OnDeviceChangeCompleted(key);
          });
      // The manager reports a changed device setting (and a changed list) by key.
      calls->DeviceListChanged.add_weak<VideoPage>(
          self, [](const Ref<VideoPage>& page, const Ref<platform::Object>&, const String& key) {
            page->OnDeviceSettingChanged(key);
          });
    }
    if (auto hub = gui->GetNotificationManager()) {
      hub->ActiveChatGroup.add_weak<VideoPage>(
          self, [](const Ref<VideoPage>& page, const Ref<platform::Object>&,
                   const Ref<CActiveChatGroupEventArgs>& args) { page->OnActiveChatGroup(args); });
    }
    if (auto pages = gui->GetActivePages()) {
      pages->ViewStateChanged.add_weak<VideoPage>(
          self, [](const Ref<VideoPage>& page, const Ref<platform::Object>&, const Ref<VisualStateParams>& p) {
            if (p) page->OnViewStateChanged(p->StateName());
          });
      // ViewStateChanged tells only of later changes, so a state that is already known is applied
      // here, without transitions.
      if (!pages->CurrentViewStateName().IsEmpty()) {
        xaml::VisualStateManager::GoToState(self, pages->CurrentViewStateName(), false);
      }
    }
  }
  // The preview box is placed from the page's size, so each resize places it again. The token is
  // kept for Detach.
  size_token_ = SizeChanged.add_weak<VideoPage>(
      self, [](const Ref<VideoPage>& page, const Ref<platform::Object>&, const Ref<xaml::SizeChangedEventArgs>&) {
        page->PositionPreview(page->AppBarHeight());
      });
}

VideoPage::~VideoPage() { ReleaseRenderer(); }

// Clears the engine's provider only while it is this page's renderer. If another page has
// registered its own since, that one must stay. Runs from Reset and the destructor; a second run
// finds renderer_ null and does nothing.
void VideoPage::ReleaseRenderer() {
  // The engine's current renderer goes with the page's, so an ended call
  // keeps no renderer alive.
  if (renderer_ && p2p::CallSystemObjects::GetRenderProvider() == renderer_) {
    p2p::CallSystemObjects::RegisterRenderProvider(nullptr);
  }
  renderer_.reset();
}

Ref<CCall> VideoPage::Call() const { return call_.Resolve(); }

// Binds the page to a call. Reset comes first and drops the old call, its renderer and any pending
// camera switch. Handlers on an earlier call are not removed here; IsCall turns their events away,
// since their sender is no longer the page's call.
void VideoPage::Call(const Ref<CCall>& call) {
  if (!call) throw platform::InvalidArgumentException("No call set");
  Reset();
  call_ = platform::WeakRef<CCall>(call);
  if (mpNick) {
    auto binding = platform::make<xaml::data::Binding>();
    // The page by its name: a Source would be held by the text's binding,
    // so the page would hold itself alive.
    binding->ElementName(String(u"Page"));
    binding->Path(String(u"Contact.Nick"));
    mpNick->SetBinding(controls::TextBlock::TextProperty(), binding);
  }
  const Ref<VideoPage> self(this);
  call->TimerTick.add_weak<VideoPage>(
      self, [](const Ref<VideoPage>& page, const Ref<platform::Object>& sender, const Ref<CCallTimerArgs>& args) {
        page->OnCallTimerTick(sender, args);
      });
  call->LocalVideoChanged.add_weak<VideoPage>(
      self, [](const Ref<VideoPage>& page, const Ref<platform::Object>& sender, const bool& on) {
        page->OnLocalVideoChanged(sender, on);
      });
  call->RemoteVideoChanged.add_weak<VideoPage>(
      self, [](const Ref<VideoPage>& page, const Ref<platform::Object>& sender, const bool& on) {
        page->OnRemoteVideoChanged(sender, on);
      });
  if (mpVideoButton) mpVideoButton->Call(call);
  // Reset has just set remote video to off, so this opens both bars.
  OpenBars(!remote_video_enabled_);
}

Ref<CContact> VideoPage::Contact() const {
  auto call = Call();
  return call ? call->Contact() : nullptr;
}

// The bars are open while there is no remote picture and closed while there is one. An unchanged
// value returns early, so repeated events do not reopen bars or close ones the user has opened.
// The preview moves last, because its place depends on whether the bar is open.
void VideoPage::RemoteVideoEnabled(bool value) {
  if (value == remote_video_enabled_) return;
  remote_video_enabled_ = value;
  OpenBars(!value);
  PositionPreview(AppBarHeight());
}

std::int32_t VideoPage::AppBarHeight() const {
  if (!mpVideoPageAppBar || !mpVideoPageAppBar->IsOpen()) return 0;
  const double height = mpVideoPageAppBar->Height();
  // An unset XAML Height is NaN. The comparison is false for NaN, so the result is 0 and NaN is
  // never cast to an integer.
  return height > 0 ? static_cast<std::int32_t>(height) : 0;
}

void VideoPage::OpenBars(bool open) {
  if (mpVideoPageUpBar) mpVideoPageUpBar->IsOpen(open);
  if (mpVideoPageAppBar) mpVideoPageAppBar->IsOpen(open);
}

// Returns the page to its state without a call. call_ is cleared first, so IsCall refuses events
// from then on. The renderer goes before RemoteVideoEnabled(false), whose PositionPreview then
// returns at once. If remote video was on, that same call opens the bars.
void VideoPage::Reset() {
  call_ = platform::WeakRef<CCall>();
  SetShown(mpTime, false);
  SetShown(mpProgress, false);
  ReleaseRenderer();
  // The crop button lets the ended call's renderer go too, and a switch
  // whose report never came no longer blocks the next one.
  if (mpVideoPadding) mpVideoPadding->Renderer(nullptr);
  camera_switch_pending_ = false;
  RemoteVideoEnabled(false);
  if (mpVolumeBar) mpVolumeBar->IsActive(false);
}

// Takes off the size handler and the nick's binding. It leaves call_ and the renderer alone; those
// go with Reset or the destructor.
void VideoPage::Detach() {
  SizeChanged.remove(size_token_);
  size_token_ = {};
  if (mpNick) mpNick->ClearValue(controls::TextBlock::TextProperty());
}

void VideoPage::CreateRenderer() {
  // The callback holds the page weakly. The page owns the renderer, so a strong reference kept in
  // the renderer's callback would close a cycle and neither would be freed. If the page is gone by
  // then, the callback does nothing.
  const platform::WeakRef<VideoPage> weak_page(this);
  auto on_ready = [weak_page] {
    if (auto page = weak_page.Resolve()) page->OnRendererReady();
  };
  try {
    renderer_ = MakeRenderer(DXSwapChainPanel, String(kBackgroundPicture), std::move(on_ready));
  } catch (const std::runtime_error&) {
    // No panel or no UI dispatcher: the page works without video.
    renderer_.reset();
  }
  if (renderer_) p2p::CallSystemObjects::RegisterRenderProvider(renderer_);
}

// Runs once the renderer can draw, which may be after Reset has dropped it; renderer_ is then null
// and the steps are skipped. The crop button's Renderer setter only stores the pointer, so
// ApplyCrop has to follow to set the mode.
void VideoPage::OnRendererReady() {
  if (renderer_) renderer_->SetEnabled(true);
  PositionPreview(AppBarHeight());
  if (mpVideoPadding) {
    mpVideoPadding->Renderer(renderer_);
    ApplyCrop();
  }
}

// A snapped window pads whatever the setting says; otherwise the crop button's mode decides, and
// without that button the picture is padded.
void VideoPage::ApplyCrop() {
  if (!renderer_) return;
  const bool snapped = platform::ui::viewmanagement::ApplicationView::Value() ==
                       platform::ui::viewmanagement::ApplicationViewState::Snapped;
  renderer_->SetCrop(snapped ? false : (mpVideoPadding ? mpVideoPadding->CropEnabled() : false));
}

// Places the local picture at the bottom right, above the bar. Each limit is box plus margin (280
// + 45 = 325, 200 + 45 = 245); at or below it the box is centred on that axis instead. For a 1366
// x 768 page and a bar of 90, right is 1366 - 45 = 1321 and bottom is 768 - 45 - 90 = 633, so the
// box starts at (1041, 433). For a width of 320 the margin is (320 - 280) / 2 = 20, so it starts
// at x = 20.
void VideoPage::PositionPreview(std::int32_t bar_height) {
  if (!renderer_) return;
  const double actual_width = ActualWidth();
  const double actual_height = ActualHeight();
  const auto w = static_cast<std::int32_t>(actual_width);
  const auto h = static_cast<std::int32_t>(actual_height);
  const std::int32_t margin_x = actual_width > kCentreWidthLimit ? kPreviewMargin : (w - kPreviewWidth) / 2;
  const std::int32_t margin_y = actual_height > kCentreHeightLimit ? kPreviewMargin : (h - kPreviewHeight) / 2;
  const std::int32_t right = w - margin_x;
  const std::int32_t bottom = h - margin_y - bar_height;
  renderer_->SetLocalPreviewRect(
      p2p::PreviewRect{right - kPreviewWidth, bottom - kPreviewHeight, kPreviewWidth, kPreviewHeight});
}

void VideoPage::Show() {
  xaml::Window::Current()->Content(Ref<xaml::UIElement>(this));
  // The renderer is given the page's size in whole units; without a renderer only the window's
  // content changes.
  if (renderer_) {
    renderer_->Resize(static_cast<std::int32_t>(ActualWidth()), static_cast<std::int32_t>(ActualHeight()));
  }
}

void VideoPage::Hide(std::int32_t tab) {
  auto window = xaml::Window::Current();
  // Only the page that is the window's content may leave it. A second Hide, or the end of a call
  // whose page is not shown, must not replace what the window shows now.
  if (window->Content().get() != static_cast<xaml::UIElement*>(this)) return;
  OpenBars(false);
  auto gui = GetGUIDispatcher();
  auto pages = gui ? gui->GetActivePages() : nullptr;
  if (pages) window->Content(pages->GetRootFrame());
  auto main = gui ? gui->GetMainControl() : nullptr;
  if (auto contact = main ? main->Contact() : nullptr) {
    if (auto controls = contact->ActiveControls()) controls->TabIndex(tab);
  }
  window->Activate();
  if (DXSwapChainPanel) {
    auto panel = DXSwapChainPanel;
    // A one-shot handler: the first Unloaded takes it off the panel again and clears the token.
    unloaded_token_ = panel->Unloaded.add_weak<VideoPage>(
        Ref<VideoPage>(this), [](const Ref<VideoPage>& page, const Ref<platform::Object>&, const RoutedArgs&) {
          if (page->DXSwapChainPanel) page->DXSwapChainPanel->Unloaded.remove(page->unloaded_token_);
          page->unloaded_token_ = {};
        });
  }
}

// Leaves the page for the tab that was last active. The -1 stands in when there is no main control
// or contact; Hide sets a tab only when it finds both.
void VideoPage::Close() {
  auto gui = GetGUIDispatcher();
  auto main = gui ? gui->GetMainControl() : nullptr;
  Hide(main && main->Contact() ? CContactActiveControls::LastActiveViewIndex() : -1);
}

// Compares object identity, with both sides as platform::Object pointers. False when the page has
// no call or its call is gone, so a null sender never matches a missing call.
bool VideoPage::IsCall(const Sender& sender) const {
  auto call = Call();
  return call && sender && static_cast<platform::Object*>(call.get()) == sender.get();
}

void VideoPage::OnPageLoaded(Sender, RoutedArgs) {
  if (auto core = xaml::Window::Current()->CoreWindow()) {
    core->PointerCursor(platform::make<platform::ui::CoreCursor>(platform::ui::CoreCursorType::Arrow, 5u));
  }
  if (Call()) {
    OpenBars(!remote_video_enabled_);
    PositionPreview(AppBarHeight());
  }
}

void VideoPage::OnPageDoubleTapped(Sender, platform::Ref<xaml::input::DoubleTappedRoutedEventArgs>) { OpenBars(true); }

void VideoPage::OnBackButtonClick(Sender, RoutedArgs) { Hide(0); }

void VideoPage::OnUnreadMessagesButtonClick(Sender, RoutedArgs) {
  // The root frame is put back before the request is queued, so the main screen is the window's
  // content again. The queued function captures nothing and looks the hub up when it runs, so it
  // does not hold the page.
  Hide(0);
  if (auto gui = GetGUIDispatcher()) {
    gui->Execute([] {
      if (auto hub = GetGUINotificationManager()) {
        hub->Raise(hub->LastUnreadMessageRequest, platform::make<CLastUnreadMessageRequestArgs>());
      }
    });
  }
}

void VideoPage::OnVideoPageAppBarOpened(Sender, Ref<platform::Object>) {
  // Takes the height without asking IsOpen, so the result does not depend on whether that flag is
  // already set when Opened is raised. A NaN height counts as 0, as in AppBarHeight.
  const double height = mpVideoPageAppBar ? mpVideoPageAppBar->Height() : 0.0;
  PositionPreview(height > 0 ? static_cast<std::int32_t>(height) : 0);
}

void VideoPage::OnVideoPageAppBarClosed(Sender, Ref<platform::Object>) { PositionPreview(0); }

void VideoPage::OnButtonVolumeClick(Sender, RoutedArgs) { ToggleVolumeBar(mpVolumeBar); }

void VideoPage::OnButtonVolumeDisabledClick(Sender, RoutedArgs) {
  UnmutePlayback(mpButtonVolume, mpButtonVolumeDisabled);
}

// Only asks for the hang-up. The page closes later, when OnCallStateChanged receives the resulting
// state.
void VideoPage::OnButtonHangupClick(Sender, RoutedArgs) {
  auto call = Call();
  if (!call) return;
  if (auto calls = CallManager()) calls->HangupCall(call->CallId());
}

void VideoPage::OnChangeCameraClick(Sender, RoutedArgs) {
  // One switch at a time: clicks are ignored until OnDeviceChangeCompleted reports the camera key
  // or Reset clears the flag.
  if (camera_switch_pending_) return;
  auto cameras = Cameras();
  if (!cameras || cameras->Size() < 2) return;
  auto settings = GetGUISettings();
  if (!settings) return;
  const String current = settings->VideoCaptureDevice();
  // An empty setting names no camera, so there is no position to step from and the second one in
  // the list is taken. Index 1 exists because the size was checked above.
  if (current.IsEmpty()) {
    settings->VideoCaptureDevice(cameras->GetAt(1)->Id());
    return;
  }
  // Steps to the following camera and wraps at the end: of three cameras, index 0 leads to 1 and
  // index 2 back to 0. If the current id is no longer in the list, next stays 1, which is valid
  // with at least two cameras.
  std::uint32_t next = 1;
  for (std::uint32_t i = 0; i < cameras->Size(); ++i) {
    if (cameras->GetAt(i)->Id() == current) {
      next = i + 1 < cameras->Size() ? i + 1 : 0;
      break;
    }
  }
  settings->VideoCaptureDevice(cameras->GetAt(next)->Id());
  camera_switch_pending_ = true;
}

void VideoPage::OnCallStateChanged(const Ref<CCall>& call) {
  // The manager's event can concern another call. The null test is needed as well, because a page
  // without a call would otherwise match a null argument.
  if (!call || call != Call()) return;
  // One rule for page and block: a camera button needs a peer that can
  // switch video and a camera to switch.
  SetShown(mpVideoButton, CanSwitchVideo(call));
  switch (call->State()) {
    case CCall::kStateInitial:
    case CCall::kStateIncoming:
      return;
    case CCall::kStateAlerting:
    case CCall::kStateProgressing:
      SetSpinning(mpProgress, true);
      if (mpVolumeBar) mpVolumeBar->IsActive(true);
      return;
    case CCall::kStateConnected:
      SetShown(mpTime, true);
      // The ring turns during a connected call only while it is reconnecting.
      SetSpinning(mpProgress, call->Reconnecting() == 1);
      return;
    default:
      SetSpinning(mpProgress, false);
      // Reset may open the bars when it turns remote video off, and Close then shuts them through
      // Hide, so this order leaves them closed on a shown page. Close does not need call_, which
      // is already empty: it takes the contact from the main control.
      Reset();
      Close();
      return;
  }
}

void VideoPage::OnCallTimerTick(const Sender& sender, const Ref<CCallTimerArgs>& args) {
  if (!IsCall(sender) || !args || !mpTime) return;
  mpTime->Text(args->DurationText());
}

void VideoPage::OnLocalVideoChanged(const Sender& sender, bool on) {
  if (!IsCall(sender)) return;
  auto call = Call();
  const bool had_video = call->RemoteVideo() || call->LocalVideo();
  // With remote video off, had_video comes down to LocalVideo(). The page therefore closes when
  // the event says off, the call still reports local video on, and the peer sends none.
  if (!call->RemoteVideo() && !on && had_video) {
    Close();
    return;
  }
  if (mpVideoButton) mpVideoButton->Enabled(on);
  SetShown(mpCameraDisabledImg, on);
  // Switching needs a running local camera and a second one to go to.
  SetShown(mpChangeCamera, on && CameraCount() >= 2);
}

void VideoPage::OnRemoteVideoChanged(const Sender& sender, bool on) {
  if (!IsCall(sender)) return;
  // The notice is raised only on the change from on to off. This must read remote_video_enabled_
  // before the last line overwrites it, and a repeated off stays silent.
  if (!on && remote_video_enabled_) {
    auto contact = Contact();
    String text = LoadResourceString(u"notify_remote_camera_off");
    const std::u16string nick = contact ? std::u16string(contact->Nick().View()) : std::u16string();
    std::u16string out(text.View());
    const std::u16string token = u"{contact_name}";
    // Replaces every token and goes on searching behind the inserted nick, so a nick that itself
    // contains the token cannot loop forever. With "Bob" placed at 0 the next search starts at 3.
    // An empty nick just removes the token.
    for (std::size_t at = out.find(token); at != std::u16string::npos; at = out.find(token, at + nick.size())) {
      out.replace(at, token.size(), nick);
    }
    if (auto hub = GetGUINotificationManager()) hub->Raise(hub->TextNotification, String(out));
  }
  RemoteVideoEnabled(on);
}

void VideoPage::OnPlaybackMuteChanged(bool muted) { ShowPlaybackMute(mpButtonVolume, mpButtonVolumeDisabled, muted); }

void VideoPage::OnActiveChatGroup(const Ref<CActiveChatGroupEventArgs>& args) {
  if (!args || !mpUnreadMessagesButton) return;
  const std::int32_t n = args->UnreadCount();
  // The count is set even when it is zero or less and the button is hidden, so no old number
  // remains for the next time it shows.
  SetShown(mpUnreadMessagesButton, n > 0);
  mpUnreadMessagesButton->Count(n);
}

void VideoPage::OnViewStateChanged(const String& state_name) {
  xaml::VisualStateManager::GoToState(Ref<VideoPage>(this), state_name, false);
  // Entering or leaving the snapped state changes which crop rule holds, so the mode is applied
  // again.
  ApplyCrop();
}

void VideoPage::OnDeviceSettingChanged(const String& key) {
  if (key != String(kVideoCaptureDeviceKey)) return;
  const std::uint32_t n = CameraCount();
  auto call = Call();
  // call may be null here, as a device can change while the page has no call; the && keeps
  // LocalVideo() from being reached then.
  SetShown(mpChangeCamera, n >= 2 && call && call->LocalVideo());
  // The same camera-button rule as the call-state step.
  SetShown(mpVideoButton, CanSwitchVideo(call));
}

// Ends the block set by OnChangeCameraClick. Other device keys leave it in place.
void VideoPage::OnDeviceChangeCompleted(const String& key) {
  if (key == String(kVideoCaptureDeviceKey)) camera_switch_pending_ = false;
}

// Registers the page's view during static initialisation, before any page is made.
[[maybe_unused]] static const bool kVideoPageViewRegistered = (static_cast<void>(VideoPage::Descriptor()), true);

}  // namespace GUI
