// GUI::CSettings: the user's settings of the GUI, made and held by the GUI
// dispatcher and read by every screen. It stores nothing itself: every
// setter of a stored setting posts a container holding only its own key to
// the core's settings store (which keeps only the first key of a container)
// and raises SettingsChanged synchronously; at start-up the dispatcher asks
// the core for every key at once (SettingsRequestAll) and hands the answer
// to SettingsLoad. Setters never compare the new value with the old one.
// A few values live only while the program runs: the program version, the
// announced update and the contact list's last size. UI thread only.
#pragma once

#include <cstdint>

#include "GUI/app/typed_event.h"
#include "GUI/model/event_args.h"
#include "GUI/settings/file_sharing_settings.h"
#include "GUI/settings/proxy_settings.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/xaml/data/binding.h"

namespace GUI {

enum class eGeoViewArea : std::int32_t { eViewAll = 0, eViewAuthorized = 1, eViewCustom = 2, eViewNone = 3 };

// The arguments of SettingsChanged: the key, the boxed value before and the
// boxed value after the change (the very box posted to the core).
class CSettingsChangedEventArgs : public platform::Object {
 public:
  CSettingsChangedEventArgs() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSettingsChangedEventArgs"; }

  platform::String Key() const { return key_; }
  void Key(platform::String value) { key_ = std::move(value); }
  platform::Ref<platform::Object> OldValue() const { return old_value_; }
  void OldValue(platform::Ref<platform::Object> value) { old_value_ = std::move(value); }
  platform::Ref<platform::Object> NewValue() const { return new_value_; }
  void NewValue(platform::Ref<platform::Object> value) { new_value_ = std::move(value); }

 private:
  platform::String key_;
  platform::Ref<platform::Object> old_value_;
  platform::Ref<platform::Object> new_value_;
};

class CSettings : public platform::Object, public platform::xaml::data::INotifyPropertyChanged {
 public:
  using Container = platform::Ref<CValueContainer>;

  CSettings();
  platform::String GetRuntimeClassName() const override { return u"GUI.CSettings"; }

  // --- stored settings (key = name) ---
  bool EnableSounds() const { return enable_sounds_; }
  // Also raises the notification hub's EnableSounds.
  void EnableSounds(bool value);
  bool EnableEmailNotifications() const { return enable_email_notifications_; }
  // Also raises the notification hub's EnableEmailNotifications.
  void EnableEmailNotifications(bool value);
  bool SavePassword() const { return save_password_; }
  void SavePassword(bool value);
  bool ShowAvatars() const { return show_avatars_; }
  void ShowAvatars(bool value);
  bool ShowLogins() const { return show_logins_; }
  void ShowLogins(bool value);
  bool ShowInGroups() const { return show_in_groups_; }
  void ShowInGroups(bool value);
  std::int32_t AwayTime() const { return away_time_; }
  void AwayTime(std::int32_t value);
  bool TraceCalls() const { return trace_calls_; }
  void TraceCalls(bool value);
  bool TraceSignalingData() const { return trace_signaling_data_; }
  void TraceSignalingData(bool value);
  bool TypingNotify() const { return typing_notify_; }
  void TypingNotify(bool value);
  bool ShowVersion() const { return show_version_; }
  void ShowVersion(bool value);
  bool SearchByWebCamera() const { return search_by_web_camera_; }
  void SearchByWebCamera(bool value);
  bool OnlineOnly() const { return online_only_; }
  void OnlineOnly(bool value);
  // 1 Ctrl+Enter, 2 Enter alone, 3 Enter twice, 4 Ctrl+S.
  std::int32_t SendMessageBy() const { return send_message_by_; }
  void SendMessageBy(std::int32_t value);
  eGeoViewArea GeoViewArea() const { return geo_view_area_; }
  void GeoViewArea(eGeoViewArea value);
  platform::String ActiveChatSettings() const { return active_chat_settings_; }
  void ActiveChatSettings(const platform::String& value);
  platform::String AudioRecordDevice() const { return audio_record_device_; }
  void AudioRecordDevice(const platform::String& value);
  platform::String AudioPlaybackDevice() const { return audio_playback_device_; }
  void AudioPlaybackDevice(const platform::String& value);
  platform::String VideoCaptureDevice() const { return video_capture_device_; }
  void VideoCaptureDevice(const platform::String& value);
  std::int32_t VideoMode() const { return video_mode_; }
  void VideoMode(std::int32_t value);

  // "major.minor.build.revision" of the running package.
  platform::String ProgramVersion() const;

  platform::String MainControlSettings() const { return main_control_settings_; }
  void MainControlSettings(const platform::String& value);
  platform::Ref<GUI::FileSharingSettings> FileSharingSettings() const { return file_sharing_; }
  void FileSharingSettings(platform::Ref<GUI::FileSharingSettings> value) { file_sharing_ = std::move(value); }
  platform::Ref<GUI::ProxySettings> ProxySettings() const { return proxy_; }
  void ProxySettings(platform::Ref<GUI::ProxySettings> value) { proxy_ = std::move(value); }
  bool NeedUpdate() const { return need_update_; }
  // Stores the value and raises PropertyChanged with "NeedUpdate".
  void NeedUpdate(bool value);

  // --- the announced update: kept only, neither stored nor posted ---
  bool UpdateForce() const { return update_force_; }
  void UpdateForce(bool value) { update_force_ = value; }
  bool UpdateAllowClose() const { return update_allow_close_; }
  void UpdateAllowClose(bool value) { update_allow_close_ = value; }
  std::int32_t UpdateAgainTimeout() const { return update_again_timeout_; }
  void UpdateAgainTimeout(std::int32_t seconds) { update_again_timeout_ = seconds; }
  platform::String UpdateTitle() const { return update_title_; }
  void UpdateTitle(platform::String value) { update_title_ = std::move(value); }

  // --- counters: posted (and SettingsChanged raised) before they are stored,
  // so a handler still reads the old value here and the new from NewValue ---
  std::int64_t GuiLaunchCount() const { return gui_launch_count_; }
  void GuiLaunchCount(std::int64_t value);
  std::int64_t GuiSendMessageCount() const { return gui_send_message_count_; }
  void GuiSendMessageCount(std::int64_t value);
  // 100-ns ticks since 1601-01-01 UTC (0: never set).
  std::int64_t GuiFirstLaunchDate() const { return gui_first_launch_date_; }
  void GuiFirstLaunchDate(std::int64_t ticks);
  bool SendFeedbackNotifyShown() const { return send_feedback_notify_shown_; }
  void SendFeedbackNotifyShown(bool value);

  // Every posted change, synchronously, with this object as sender. The
  // proxy password travels here as null (old and new): subscribers never see
  // the secret; the core's post carries it.
  TypedEvent<platform::Ref<CSettingsChangedEventArgs>> SettingsChanged;

  // The contact list's last size report: kept only, no post, no event.
  platform::Ref<CContactListSizeChangedArgs> ContactListSize() const { return contact_list_size_; }
  void ContactListSize(platform::Ref<CContactListSizeChangedArgs> size) { contact_list_size_ = std::move(size); }

  // The change handlers of the two sub-objects: post their keys one by one.
  void OnProxySettingsChanged(const platform::Ref<platform::Object>& sender,
                              const platform::Ref<platform::Object>& args);
  void OnFileSharingSettingsChanged(const platform::Ref<platform::Object>& sender,
                                    const platform::Ref<platform::Object>& args);

  // --- GUI dispatcher ---
  // Posts a container holding only `key` with `new_value` to the core's
  // store, then raises SettingsChanged with the old and the new value.
  void PostSettingChange(const platform::String& key, const platform::Ref<platform::Object>& old_value,
                         const platform::Ref<platform::Object>& new_value);
  // Every settings key (25 stored, 6 proxy, 4 file-sharing) with a null value.
  void SettingsRequestAll(const Container& container) const;
  // Takes the core's answer: a key holding a value of its kind replaces the
  // default (a missing, null or other-kind value leaves it); the device and
  // video-mode keys go through their setters, the others are written as
  // they are. The sub-objects then read their keys.
  void SettingsLoad(const Container& container);

 protected:
  // Stored settings with their defaults.
  bool enable_sounds_ = true;
  bool enable_email_notifications_ = true;
  bool save_password_ = false;
  bool show_avatars_ = true;
  bool show_logins_ = true;
  bool show_in_groups_ = true;
  std::int32_t away_time_ = 10;
  bool trace_calls_ = false;
  bool trace_signaling_data_ = false;
  bool typing_notify_ = true;
  bool show_version_ = true;
  bool search_by_web_camera_ = true;
  bool online_only_ = false;
  std::int32_t send_message_by_ = 2;
  eGeoViewArea geo_view_area_ = eGeoViewArea::eViewAll;
  platform::String active_chat_settings_;
  platform::String audio_record_device_;
  platform::String audio_playback_device_;
  platform::String video_capture_device_;
  std::int32_t video_mode_ = 0;
  platform::String main_control_settings_;
  std::int64_t gui_launch_count_ = 0;
  std::int64_t gui_send_message_count_ = 0;
  std::int64_t gui_first_launch_date_ = 0;
  bool send_feedback_notify_shown_ = false;

  // Runtime-only values.
  bool need_update_ = false;
  bool update_force_ = false;
  bool update_allow_close_ = false;
  std::int32_t update_again_timeout_ = 0;
  platform::String update_title_;
  platform::Ref<CContactListSizeChangedArgs> contact_list_size_;

  platform::Ref<GUI::ProxySettings> proxy_;
  platform::Ref<GUI::FileSharingSettings> file_sharing_;

 private:
  // Stores, then posts `key` with the value boxed as its kind.
  template <class T>
  void Set(const char16_t* key, T& field, T value);
  // Posts a sub-object's current value as both the old and the new one.
  void PostCurrent(const char16_t* key, const platform::Ref<platform::Object>& value);
  // Posts first, then stores (the counters).
  template <class T>
  void PostThenSet(const char16_t* key, T& field, T value);
};

}  // namespace GUI
