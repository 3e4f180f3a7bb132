// GUI::VideoPage: the full-window page of one call. The peer's video fills
// the page, the local camera picture sits in a 280 x 200 box near the
// bottom-right corner, the nick and the duration are in the top bar and the
// in-call controls in the bottom bar; the two bars open and close together.
//
// Every CCall makes its own page, gives itself to it (Call, held weakly)
// and has it make the video renderer (CreateRenderer); the call calls
// Detach when it goes. While the page is shown (Show) it is the window's
// content instead of the root frame; Hide and Close put the root frame back.
// The page posts nothing itself: hang-up and unmute go through the call
// manager, the camera switch only writes the "VideoCaptureDevice" setting.
//
// The renderer is made through a process-wide factory (tests install a
// fake); a renderer the engine cannot make leaves the page without video
// (every resize, box placement and crop step is then skipped).
// UI thread only. Failing platform calls throw the platform's exception.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "GUI/calls/call_switch_buttons.h"
#include "GUI/calls/settings_button.h"
#include "GUI/calls/video_padding_button.h"
#include "GUI/calls/volume_bar.h"
#include "GUI/main/appbar_button.h"
#include "GUI/main/tab_header_control.h"
#include "GUI/model/event_args.h"
#include "GUI/settings/screen_support.h"
#include "GUI/xaml/xaml_view.h"
#include "core/p2p/video_render.h"
#include "platform/core/object.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

class CCall;
class CCallTimerArgs;
class VisualStateParams;

// Makes the call engine's renderer on `panel` with the still `picture`;
// `on_ready` runs on the UI thread once the renderer can draw.
using VideoRenderFactory = std::function<std::shared_ptr<p2p::CVideoRender>(
    const platform::Ref<platform::xaml::controls::SwapChainBackgroundPanel>& panel, const platform::String& picture,
    std::function<void()> on_ready)>;
// Installs the factory the pages use (null: the engine's own); returns the previous one.
VideoRenderFactory SetVideoRenderFactory(VideoRenderFactory factory);

class VideoPage : public XamlView<VideoPage, platform::xaml::controls::Page>, public TypeTableMembers {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.VideoPage";
  static constexpr std::int32_t kPreviewWidth = 280;
  static constexpr std::int32_t kPreviewHeight = 200;
  static constexpr std::int32_t kPreviewMargin = 45;
  static constexpr double kCentreWidthLimit = 325.0;
  static constexpr double kCentreHeightLimit = 245.0;
  static constexpr const char16_t* kBackgroundPicture = u"ms-appx:///../Resources/Calling/background.png";

  VideoPage();
  ~VideoPage() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<VideoPage>& Descriptor();

  // The call, or null when none is set or it is gone.
  platform::Ref<CCall> Call() const;
  // Throws platform::Exception "No call set" for a null call.
  virtual void Call(const platform::Ref<CCall>& call);
  platform::Ref<CContact> Contact() const;
  bool RemoteVideoEnabled() const { return remote_video_enabled_; }
  void RemoteVideoEnabled(bool value);
  std::int32_t AppBarHeight() const;
  bool CameraSwitchPending() const { return camera_switch_pending_; }
  const std::shared_ptr<p2p::CVideoRender>& Renderer() const { return renderer_; }

  // The call's steps are virtual so that a suite can watch them.
  virtual void Detach();
  virtual void CreateRenderer();
  virtual void Show();
  // Leaves the page; the main screen next shows tab `tab` of its contact.
  virtual void Hide(std::int32_t tab);
  void Close();
  void PositionPreview(std::int32_t bar_height);

  // Parts, in binding order.
  platform::Ref<platform::xaml::controls::SwapChainBackgroundPanel> DXSwapChainPanel;
  platform::Ref<platform::xaml::controls::ProgressRing> mpProgress;
  platform::Ref<platform::xaml::controls::Image> mpCameraDisabledImg;
  platform::Ref<VolumeBar> mpVolumeBar;
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape;
  platform::Ref<platform::xaml::VisualState> Filled;
  platform::Ref<platform::xaml::VisualState> FullScreenPortrait;
  platform::Ref<platform::xaml::VisualState> Snapped;
  platform::Ref<platform::xaml::controls::AppBar> mpVideoPageUpBar;
  platform::Ref<AppbarButton> BackButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpNick;
  platform::Ref<TabHeaderControl> mpUnreadMessagesButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpTime;
  platform::Ref<platform::xaml::controls::AppBar> mpVideoPageAppBar;
  platform::Ref<platform::xaml::controls::ColumnDefinition> VolumeColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> MicColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> VideoColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> HangupColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> CameraColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> PaddingColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> SettingsColumn;
  platform::Ref<AppbarButton> mpButtonVolume;
  platform::Ref<AppbarButton> mpButtonVolumeDisabled;
  platform::Ref<MicButton> mpMicButton;
  platform::Ref<VideoButton> mpVideoButton;
  platform::Ref<AppbarButton> mpButtonHangup;
  platform::Ref<AppbarButton> mpChangeCamera;
  platform::Ref<VideoPaddingButton> mpVideoPadding;
  platform::Ref<SettingsButton> mpSettingsButton;

  // Handlers (the view's connections and the page's subscriptions).
  using RoutedArgs = platform::Ref<platform::xaml::RoutedEventArgs>;
  using Sender = platform::Ref<platform::Object>;
  void OnPageGotFocus(Sender, RoutedArgs) {}
  void OnPageLoaded(Sender, RoutedArgs);
  void OnPageDoubleTapped(Sender, platform::Ref<platform::xaml::input::DoubleTappedRoutedEventArgs>);
  void OnBackButtonClick(Sender, RoutedArgs);
  void OnUnreadMessagesButtonClick(Sender, RoutedArgs);
  void OnVideoPageAppBarOpened(Sender, platform::Ref<platform::Object>);
  void OnVideoPageAppBarClosed(Sender, platform::Ref<platform::Object>);
  void OnButtonVolumeClick(Sender, RoutedArgs);
  void OnButtonVolumeDisabledClick(Sender, RoutedArgs);
  void OnButtonHangupClick(Sender, RoutedArgs);
  void OnChangeCameraClick(Sender, RoutedArgs);

  void OnCallStateChanged(const platform::Ref<CCall>& call);
  void OnCallTimerTick(const Sender& sender, const platform::Ref<CCallTimerArgs>& args);
  void OnLocalVideoChanged(const Sender& sender, bool on);
  void OnRemoteVideoChanged(const Sender& sender, bool on);
  void OnPlaybackMuteChanged(bool muted);
  void OnActiveChatGroup(const platform::Ref<CActiveChatGroupEventArgs>& args);
  void OnViewStateChanged(const platform::String& state_name);
  void OnDeviceSettingChanged(const platform::String& key);
  void OnDeviceChangeCompleted(const platform::String& key);

 protected:
  platform::String MemberTypeName() const override { return kTypeName; }

 private:
  void Reset();
  void ReleaseRenderer();
  void OpenBars(bool open);
  bool IsCall(const Sender& sender) const;
  void ApplyCrop();
  void OnRendererReady();

  platform::WeakRef<CCall> call_;
  bool remote_video_enabled_ = false;
  std::shared_ptr<p2p::CVideoRender> renderer_;
  bool camera_switch_pending_ = false;
  platform::EventRegistrationToken size_token_{};
  platform::EventRegistrationToken unloaded_token_{};
};

}  // namespace GUI
