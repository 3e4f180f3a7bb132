// GUI::VideoBlock: the call panel of one contact on the main screen's call
// tab. It shows the two call buttons while nothing goes on, accept and
// decline while a call of the contact rings, and the in-call controls with
// the ring indicator, a progress ring, a status line and the duration while
// a call runs. Its background is the contact's big avatar (only http, https
// and ms-appx addresses; anything else, or a picture that fails to load,
// gives the default picture) and its title the contact's nick.
//
// One block per contact, made and kept by the contact's active controls;
// the main screen calls RefreshCallState before it shows it. The block's
// call is the contact's active call, else its latest incoming call. Every
// action goes through the call manager; the block raises nothing.
// The status line of states 2 to 5 stays 2 s (one timer, made on the first
// state event); then an ended call's block returns to idle, or to the
// contact's call that still rings.
// UI thread only. Failing platform calls throw the platform's exception.
#pragma once

#include <cstdint>
#include <vector>

#include "GUI/calls/call_indicator.h"
#include "GUI/calls/call_switch_buttons.h"
#include "GUI/calls/settings_button.h"
#include "GUI/calls/volume_bar.h"
#include "GUI/main/appbar_button.h"
#include "GUI/model/contact.h"
#include "GUI/model/event_args.h"
#include "GUI/settings/screen_support.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/object.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/dispatcher_timer.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class CCall;
class CCallTimerArgs;

class VideoBlock : public XamlView<VideoBlock, platform::xaml::controls::UserControl>, public TypeTableMembers {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.VideoBlock";
  static constexpr const char16_t* kTazuDefaultBigAvatarUri = u"ms-appx:///Resources/ContactList/tazu/avatar_big.png";
  static constexpr std::int64_t kStatusInterval = 20'000'000;  // 2 s in 100-ns units
  // Widths of the in-call bar: each side group, hang-up, margin; their sum.
  static constexpr double kSideGroupWidth = 240.0;
  static constexpr double kHangupWidth = 80.0;
  static constexpr double kBarMargin = 20.0;
  static constexpr double kWideLayoutWidth = 580.0;

  explicit VideoBlock(const platform::Ref<CContact>& contact);
  ~VideoBlock() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<VideoBlock>& Descriptor();

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  // The contact's active call, else its latest incoming call, else null.
  platform::Ref<CCall> Call() const;
  void RefreshCallState();
  // Ends the nick binding and the layout handler.
  void Detach();
  // What the contact's active controls call when it lets its views go.
  void ReleaseSubscriptions() { Detach(); }

  // Tests: the status timer (null before the first state event).
  const platform::Ref<platform::xaml::DispatcherTimer>& StatusTimer() const { return status_timer_; }

  // Parts, in binding order.
  platform::Ref<platform::xaml::controls::Grid> RootGrid;
  platform::Ref<platform::xaml::controls::Grid> mpControlBarGrid;
  platform::Ref<platform::xaml::controls::Grid> mpCallBlock;
  platform::Ref<platform::xaml::controls::Grid> mpAcceptDeclineBlock;
  platform::Ref<platform::xaml::controls::Grid> mpVoiceControlBlock;
  platform::Ref<platform::xaml::controls::ColumnDefinition> mpVoiceControlsLeftBlockColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> mpVoiceControlsLeftSpaceColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> mpVoiceControlsHangupColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> mpVoiceControlsRightSpaceColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> mpVoiceControlsRightBlockColumn;
  platform::Ref<platform::xaml::controls::Grid> mpVoiceControlsLeftBlock;
  platform::Ref<platform::xaml::controls::Grid> mpVoiceControlsLeftSpace;
  platform::Ref<AppbarButton> mpButtonHangup;
  platform::Ref<platform::xaml::controls::Grid> mpVoiceControlsRightSpace;
  platform::Ref<platform::xaml::controls::Grid> mpVoiceControlsRightBlock;
  platform::Ref<platform::xaml::controls::Grid> mpLeftFill;
  platform::Ref<SettingsButton> mpSettingsButton;
  platform::Ref<AppbarButton> mpButtonVolume;
  platform::Ref<AppbarButton> mpButtonDisabledVolume;
  platform::Ref<MicButton> mpButtonMic;
  platform::Ref<VideoButton> mpButtonToggleVideo;
  platform::Ref<platform::xaml::controls::ColumnDefinition> mpAcceptDeclineBlockAcceptVoiceColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> mpAcceptDeclineBlockAcceptVideoColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> mpAcceptDeclineBlockAcceptDeclineColumn;
  platform::Ref<AppbarButton> mpButtonDecline;
  platform::Ref<AppbarButton> mpButtonAcceptVideo;
  platform::Ref<AppbarButton> mpButtonAcceptVoice;
  platform::Ref<platform::xaml::controls::ColumnDefinition> mpCallBlockVoiceColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> mpCallBlockSeparatorColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> mpCallBlockVideoColumn;
  platform::Ref<AppbarButton> mpButtonCallVideo;
  platform::Ref<AppbarButton> mpButtonCallVoice;
  platform::Ref<platform::xaml::controls::TextBlock> mpNick;
  platform::Ref<platform::xaml::controls::TextBlock> mpCallTime;
  platform::Ref<CallIndicator> mpCallIndicator;
  platform::Ref<platform::xaml::controls::ProgressRing> mpProgress;
  platform::Ref<platform::xaml::controls::TextBlock> mpCallStatus;
  platform::Ref<VolumeBar> mpVolumeBar;
  platform::Ref<platform::xaml::media::ImageBrush> mpAvatarBack;

  // Handlers (the view's connections and the block's subscriptions).
  using RoutedArgs = platform::Ref<platform::xaml::RoutedEventArgs>;
  using Sender = platform::Ref<platform::Object>;
  void OnSizeChanged(Sender, platform::Ref<platform::xaml::SizeChangedEventArgs>);
  void OnButtonHangupClick(Sender, RoutedArgs);
  void OnButtonVolumeClick(Sender, RoutedArgs);
  void OnButtonDisabledVolumeClick(Sender, RoutedArgs);
  void OnButtonDeclineClick(Sender, RoutedArgs);
  void OnButtonAcceptVideoClick(Sender, RoutedArgs);
  void OnButtonAcceptVoiceClick(Sender, RoutedArgs);
  void OnButtonCallVideoClick(Sender, RoutedArgs);
  void OnButtonCallVoiceClick(Sender, RoutedArgs);

  void OnIncomingCall(const platform::Ref<CIncomingCallArgs>& args);
  void OnCallStarted(const platform::Ref<CCall>& call);
  void OnCallStateChanged(const platform::Ref<CCall>& call);
  void OnCallTimerTick(const Sender& sender, const platform::Ref<CCallTimerArgs>& args);
  void OnPlaybackMuteChanged(bool muted);
  void OnDeviceSettingChanged(const platform::String& key);
  void OnStatusTimerTick();
  void LayoutVoiceControls();
  void LayoutAcceptDeclineColumns();

  // The avatar address the background may load: http, https and ms-appx
  // addresses as given, anything else the default picture.
  static platform::String SafeAvatarUri(const platform::String& uri);

 protected:
  platform::String MemberTypeName() const override { return kTypeName; }

 private:
  void AttachCall(const platform::Ref<CCall>& call);
  bool CanUseVideo() const;
  void ShowIdle();
  void ShowIncoming();
  void ShowAlerting();
  void ShowProgressing();
  void ShowConnected(const platform::Ref<CCall>& call);
  void ShowTerminated(const platform::Ref<CCall>& call);
  // Shows the in-call bar (states 2 to 4), not the idle or ringing views.
  void ShowCallBar();
  void StartStatusTimer();
  void SetAvatar();

  platform::WeakRef<CContact> contact_;
  platform::Ref<platform::xaml::DispatcherTimer> status_timer_;
  platform::EventRegistrationToken size_token_{};
  // Calls whose TimerTick already has this block's handler.
  std::vector<platform::WeakRef<CCall>> attached_;
};

}  // namespace GUI
