// GUI::CSettings: the user's settings object, made and held by the GUI
// dispatcher. Only the members that the GUI's present code uses are declared
// here; the settings screens add the rest (their setters post each change to
// the core and raise the settings events). The getters read their fields
// as they are: EnableSounds (true until set), ActiveChatSettings,
// AudioRecordDevice and AudioPlaybackDevice (empty until set). UI thread
// only.
#pragma once

#include <cstdint>

#include "GUI/app/typed_event.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace GUI {

class CSettings : public platform::Object {
 public:
  CSettings() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSettings"; }

  bool EnableSounds() const { return enable_sounds_; }
  platform::String ActiveChatSettings() const { return active_chat_settings_; }
  platform::String AudioRecordDevice() const { return audio_record_device_; }
  platform::String AudioPlaybackDevice() const { return audio_playback_device_; }

  // --- GUI dispatcher: loading, saving and the update notice ---
  using Container = platform::Ref<CValueContainer>;
  // Every setting whose key the container holds with a value of its kind
  // takes that value (keys without a value, or with another kind, are
  // skipped); nothing is posted back.
  void SettingsLoad(const Container& container);
  // Writes every setting into the container under its key.
  void SettingsSaveAll(const Container& container) const;
  // Posts a container holding one setting's key and value to the core
  // (SaveSettings); what every setter of a stored setting calls.
  void PostSettingChange(const Container& container) const;
  std::int64_t GuiLaunchCount() const { return gui_launch_count_; }
  void GuiLaunchCount(std::int64_t value);
  // 100-ns ticks since 1601 (0: never set).
  std::int64_t GuiFirstLaunchDate() const { return gui_first_launch_date_; }
  void GuiFirstLaunchDate(std::int64_t ticks);
  // The pending update notice: plain members, neither stored nor posted.
  bool UpdateForce() const { return update_force_; }
  void UpdateForce(bool value) { update_force_ = value; }
  bool UpdateAllowClose() const { return update_allow_close_; }
  void UpdateAllowClose(bool value) { update_allow_close_ = value; }
  std::int32_t UpdateAgainTimeout() const { return update_again_timeout_; }
  void UpdateAgainTimeout(std::int32_t seconds) { update_again_timeout_ = seconds; }
  platform::String UpdateTitle() const { return update_title_; }
  void UpdateTitle(platform::String value) { update_title_ = std::move(value); }
  bool NeedUpdate() const { return need_update_; }
  // Stores the value and raises SettingChanged with "NeedUpdate".
  void NeedUpdate(bool value);
  // A setting changed (argument: the setting's name); sender the settings.
  TypedEvent<platform::String> SettingChanged;

 protected:
  bool enable_sounds_ = true;
  platform::String active_chat_settings_;
  platform::String audio_record_device_;
  platform::String audio_playback_device_;

  // --- GUI dispatcher: loading, saving and the update notice ---
  std::int64_t gui_launch_count_ = 0;
  std::int64_t gui_first_launch_date_ = 0;
  bool update_force_ = false;
  bool update_allow_close_ = false;
  std::int32_t update_again_timeout_ = 0;
  platform::String update_title_;
  bool need_update_ = false;
};

}  // namespace GUI
