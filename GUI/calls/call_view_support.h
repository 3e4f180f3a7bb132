// Small steps shared by the call page and the in-call block: showing or
// collapsing a part, running or stopping a progress ring, and reaching the
// GUI dispatcher's call manager and its camera list. UI thread only.
#pragma once

#include <cstdint>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/calls/call_manager.h"
#include "GUI/calls/volume_bar.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/ui_element.h"

namespace GUI::call_views {

inline void SetShown(const platform::Ref<platform::xaml::UIElement>& e, bool visible) {
  if (e) e->Visibility(visible ? platform::xaml::Visibility::Visible : platform::xaml::Visibility::Collapsed);
}

// Visible and spinning, or collapsed and still.
inline void SetSpinning(const platform::Ref<platform::xaml::controls::ProgressRing>& ring, bool on) {
  if (!ring) return;
  SetShown(ring, on);
  ring->IsActive(on);
}

inline platform::Ref<CCallManager> CallManager() {
  auto gui = GetGUIDispatcher();
  return gui ? gui->GetCallManager() : nullptr;
}

// The cameras the call manager's device monitor lists; null without a list.
inline CCallManager::DeviceList Cameras() {
  auto calls = CallManager();
  auto monitor = calls ? calls->DeviceMonitor() : nullptr;
  return monitor ? monitor->VideoCaptureDevices() : nullptr;
}

inline std::uint32_t CameraCount() {
  auto cameras = Cameras();
  return cameras ? cameras->Size() : 0;
}

// The one camera-button rule of the page and the block: the peer can switch
// video (protocol version not 0) and at least one camera is listed.
inline bool CanSwitchVideo(const platform::Ref<CCall>& call) {
  return call && call->ProtocolVersion() != 0 && CameraCount() > 0;
}

// The volume button and its muted twin: one shows while playback plays,
// the other while it is muted.
inline void ShowPlaybackMute(const platform::Ref<platform::xaml::UIElement>& volume,
                             const platform::Ref<platform::xaml::UIElement>& muted_volume, bool muted) {
  SetShown(volume, !muted);
  SetShown(muted_volume, muted);
}

// The muted twin's click: playback unmuted through the call manager.
inline void UnmutePlayback(const platform::Ref<platform::xaml::UIElement>& volume,
                           const platform::Ref<platform::xaml::UIElement>& muted_volume) {
  if (auto calls = CallManager()) calls->UnmutePlayback();
  ShowPlaybackMute(volume, muted_volume, false);
}

// The volume button's click: the bar opens when collapsed, closes otherwise.
inline void ToggleVolumeBar(const platform::Ref<VolumeBar>& bar) {
  if (!bar) return;
  if (bar->Visibility() == platform::xaml::Visibility::Collapsed) {
    bar->Show();
  } else {
    bar->Hide();
  }
}

}  // namespace GUI::call_views
