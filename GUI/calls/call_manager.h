// GUI::CCallManager: the GUI's one owner of the calls in progress, made and
// held by the GUI dispatcher (with its settings object).
//
// - The call list, in the order added (AddCall / RemoveCall / Calls /
//   FindCall / GetCall); a call is found by its id from the front.
// - The core's call notices: OnCallState (applied by UpdateCallState:
//   ringer, timer, contact, sound, screen and device polling, removal of an
//   ended call and a waiting call of its contact announced again),
//   OnIncomingCall, OnVideoState, OnCallControl, OnAppState.
// - The screens' commands: StartCall and AcceptCall (after the active-calls
//   prompt and the microphone access), DeclineCall, HangupCall,
//   EndCallsOfContact (EndContactCalls is the same), HangupAll,
//   DisableVideoOfActiveCalls; the volume and microphone commands.
// - The chosen devices: a change of a device setting is sent to the core;
//   new device lists from the device monitor keep the stored choice valid.
// - The call sounds go through the dispatcher's CMedia (PlaySound /
//   StopSound, which a test double may record instead).
//
// A manager made without settings (CCallManager()) is bare: no device
// monitor, no subscriptions; the screens' suites use it as a double.
// UI thread only. A handler's platform exception is contained where the
// steps must go on; nothing else throws but std::bad_alloc.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "GUI/app/typed_event.h"
#include "GUI/calls/call.h"
#include "GUI/calls/device_monitor.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"
#include "platform/system/display_request.h"

namespace GUI {

class CSettings;
class CSettingsChangedEventArgs;
class CallControlEventResponseArgs;

// The call engine's texts as numbers.
std::int32_t CallStateFromString(const platform::String& text);
std::int32_t CallEndReasonFromString(const platform::String& text);
std::int32_t CallTypeFromString(const platform::String& text);

inline constexpr char16_t kAudioPlaybackDeviceKey[] = u"AudioPlaybackDevice";
inline constexpr char16_t kAudioRecordDeviceKey[] = u"AudioRecordDevice";
inline constexpr char16_t kVideoCaptureDeviceKey[] = u"VideoCaptureDevice";

class CCallManager : public platform::Object {
 public:
  using Container = platform::Ref<CValueContainer>;
  using DeviceList = CDeviceMonitor::DeviceList;

  // A bare manager (test doubles of the screens' suites).
  CCallManager() = default;
  // The dispatcher's manager: device monitor, settings and window handlers,
  // the call library's UI dispatcher.
  explicit CCallManager(const platform::Ref<CSettings>& settings);
  ~CCallManager() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CCallManager"; }

  // --- the call list ---
  void AddCall(const platform::Ref<CCall>& call);
  void RemoveCall(const platform::Ref<CCall>& call);
  // Every call with this id leaves; the totals are announced.
  void RemoveCall(const platform::Guid& call_id);
  const std::vector<platform::Ref<CCall>>& Calls() const { return calls_; }
  // The tracked call with this id, or null.
  platform::Ref<CCall> FindCall(const platform::Guid& call_id) const;
  platform::Ref<CCall> GetCall(const platform::Guid& call_id) const { return FindCall(call_id); }

  // --- the screens' commands ---
  virtual void HangupCall(const platform::Guid& call_id);
  virtual void DeclineCall(const platform::Guid& call_id);
  // A new call of `type` (0 voice, 1 video, 2 phone) with `contact`.
  virtual void StartCall(const platform::Ref<CContact>& contact, std::int32_t type);
  // Accepts a listed incoming call as `type`.
  virtual void AcceptCall(const platform::Guid& call_id, std::int32_t type);
  // Every call of `contact`: an incoming one declined, any other hung up.
  void EndCallsOfContact(const platform::Ref<CContact>& contact);
  void EndContactCalls(const CContact* contact);
  // Hangs up every call in order and forgets them all at once.
  virtual void HangupAll();
  void DisableVideoOfActiveCalls();

  // --- the core's call notices (through the GUI dispatcher) ---
  virtual void OnCallControl(const Container& container);
  virtual void OnCallState(const Container& container);
  virtual void OnVideoState(const Container& container);
  virtual void OnIncomingCall(const Container& container);
  // The application was suspended or resumed ("app_state_type").
  virtual void OnAppState(const Container& container);
  void UpdateCallState(const platform::Guid& call_id, std::int32_t end_reason, std::int32_t state,
                       std::int32_t reconnecting, std::int32_t protocol_version);

  // --- volume and devices ---
  double Volume() const { return volume_; }
  bool PlaybackMuted() const { return playback_muted_; }
  bool MicMuted() const { return mic_muted_; }
  void SetVolume(double volume);
  void SetMicMute(bool mute);
  void UnmutePlayback();
  void OnSettingsChanged(const platform::Ref<platform::Object>& sender,
                         const platform::Ref<CSettingsChangedEventArgs>& args);
  void SendDeviceChanged(const platform::String& kind, const platform::String& id);
  void ChooseDefaultCamera();
  void OnDevicesChanged(const platform::Ref<platform::Object>& sender, CDeviceMonitor::DeviceClass device_class);
  void OnWindowVisibilityChanged(bool visible);
  // The preferred camera of `cameras`: the first enabled one on the front
  // panel, else the first enabled one; null for none.
  static platform::Ref<platform::media::devices::DeviceInformation> PreferredCamera(const DeviceList& cameras);

  // --- helpers shared with the chat's call rows ---
  static platform::String GetContainerString(const Container& container, const platform::String& key);
  static platform::Ref<CContact> FindContact(const Container& container);

  const platform::Ref<CDeviceMonitor>& DeviceMonitor() const { return monitor_; }
  const platform::Ref<platform::system::DisplayRequest>& DisplayRequest() const { return display_request_; }
  platform::Ref<CCall> SoundingCall() const { return sounding_.Resolve(); }

  TypedEvent<platform::Ref<CCall>> CallCreated;
  TypedEvent<platform::Ref<CCall>> CallAccepted;
  TypedEvent<platform::Ref<CCall>> CallStateChanged;
  TypedEvent<double> VolumeChanged;
  TypedEvent<bool> PlaybackMuteChanged;
  TypedEvent<bool> MicMuteChanged;
  TypedEvent<platform::String> DeviceChangeCompleted;
  TypedEvent<platform::String> DeviceListChanged;

 protected:
  // The call sounds (CMedia of the dispatcher; a double records them).
  virtual void PlaySound(std::int32_t sound);
  virtual void StopSound();
  // The microphone access before a start or accept: `next` runs on the UI
  // thread once access is granted; a refusal or a cancel runs nothing.
  virtual void RequestMicrophoneAccess(std::function<void()> next);

 private:
  void ShowActiveCallsPrompt(std::function<void(bool)> next);
  platform::Ref<CCall> CreateCall(const platform::Ref<CContact>& contact, std::int32_t type);
  void AnnounceCall(const platform::Ref<CCall>& call);
  void UpdateCallSound(const platform::Ref<CCall>& call);
  void NotifyTotalCalls();
  void ShowVideoPage(const platform::Ref<CCall>& call);
  void OnCreateFailed(const platform::Ref<CallControlEventResponseArgs>& args);
  void UpdateScreenAndPolling();
  void CheckAudioDevice(const DeviceList& devices, const char16_t* key);
  void CheckCameras();
  bool SoundsEnabled() const;
  platform::Ref<CSettings> Settings() const;

  std::vector<platform::Ref<CCall>> calls_;
  platform::WeakRef<CCall> sounding_;
  platform::Ref<CDeviceMonitor> monitor_;
  DeviceList previous_cameras_;
  platform::Ref<platform::system::DisplayRequest> display_request_;
  double volume_ = 100.0;
  bool playback_muted_ = false;
  bool mic_muted_ = false;
  platform::WeakRef<CSettings> settings_;
  bool full_ = false;
};

}  // namespace GUI
