// GUI::CSettings: the user's settings object, made and held by the GUI
// dispatcher. Only the members that the GUI's present code uses are declared
// here; the settings screens add the rest (their setters post each change to
// the core and raise the settings events). The getters read their fields
// as they are: EnableSounds (true until set), ActiveChatSettings,
// AudioRecordDevice and AudioPlaybackDevice (empty until set). UI thread
// only.
#pragma once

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

  // Notifications: whether new mail raises a toast (on until set).
  bool EnableEmailNotifications() const { return enable_email_notifications_; }

 protected:
  bool enable_sounds_ = true;
  platform::String active_chat_settings_;
  platform::String audio_record_device_;
  platform::String audio_playback_device_;
  // Notifications.
  bool enable_email_notifications_ = true;
};

}  // namespace GUI
