// The members of GUI::CSettings that the GUI dispatcher relies on: loading
// every known setting from the core's answer, writing them all for the
// core, posting one changed setting, the launch counter and date, and the
// update-notice flag.
#include <optional>
#include <utility>

#include "GUI/app/date_time.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/settings/settings.h"
#include "platform/core/box.h"

namespace GUI {

namespace {

// Loading, saving and the single-setting posts share these keys, so changing one affects values
// already stored under it.
constexpr char16_t kEnableSounds[] = u"EnableSounds";
constexpr char16_t kActiveChatSettings[] = u"ActiveChatSettings";
constexpr char16_t kAudioRecordDevice[] = u"AudioRecordDevice";
constexpr char16_t kAudioPlaybackDevice[] = u"AudioPlaybackDevice";
constexpr char16_t kGuiLaunchCount[] = u"GuiLaunchCount";
constexpr char16_t kGuiFirstLaunchDate[] = u"GuiFirstLaunchDate";

// A stored date-time: 64-bit ticks, or a date-time value.
std::optional<std::int64_t> TicksOf(const platform::Ref<platform::Object>& value) {
  // Both stored forms end as the same number: a boxed integer 500 gives 500, and so does a
  // date-time whose UniversalTime is 500. Other types and null give no value.
  if (auto ticks = platform::try_unbox<std::int64_t>(value)) return ticks;
  if (auto date = platform::try_unbox<DateTime>(value)) return date->UniversalTime;
  return std::nullopt;
}

}  // namespace

// Each setting is taken on its own: a key that is missing or holds another type leaves that member
// at its current value. Nothing is posted back to the core from here.
void CSettings::SettingsLoad(const Container& container) {
  if (!container) return;
  if (auto v = platform::try_unbox<bool>(container->GetValue(kEnableSounds))) enable_sounds_ = *v;
  if (auto v = platform::try_unbox<platform::String>(container->GetValue(kActiveChatSettings))) {
    active_chat_settings_ = *v;
  }
  if (auto v = platform::try_unbox<platform::String>(container->GetValue(kAudioRecordDevice))) {
    audio_record_device_ = *v;
  }
  if (auto v = platform::try_unbox<platform::String>(container->GetValue(kAudioPlaybackDevice))) {
    audio_playback_device_ = *v;
  }
  if (auto v = platform::try_unbox<std::int64_t>(container->GetValue(kGuiLaunchCount))) gui_launch_count_ = *v;
  if (auto v = TicksOf(container->GetValue(kGuiFirstLaunchDate))) gui_first_launch_date_ = *v;
}

// Writes the current members whether or not they were ever loaded. The first launch date goes out
// as the bare member, which the loader accepts through its integer branch.
void CSettings::SettingsSaveAll(const Container& container) const {
  if (!container) return;
  container->SetValue(kEnableSounds, platform::box(enable_sounds_));
  container->SetValue(kActiveChatSettings, platform::box(active_chat_settings_));
  container->SetValue(kAudioRecordDevice, platform::box(audio_record_device_));
  container->SetValue(kAudioPlaybackDevice, platform::box(audio_playback_device_));
  container->SetValue(kGuiLaunchCount, platform::box(gui_launch_count_));
  container->SetValue(kGuiFirstLaunchDate, platform::box(gui_first_launch_date_));
}

// The container holds only the changed key. Without a dispatcher, or when the queue refuses the
// post, the change stays in memory and the caller is not told.
void CSettings::PostSettingChange(const Container& container) const {
  if (auto dispatcher = GetGUIDispatcher()) {
    static_cast<void>(dispatcher->PostToCore(&IGuiRootDispatcher::SaveSettings, container));
  }
}

void CSettings::GuiLaunchCount(std::int64_t value) {
  gui_launch_count_ = value;
  // A fresh container is built for each change because the posted call reads it later, on the root
  // queue.
  auto change = platform::make<CValueContainer>();
  change->SetValue(kGuiLaunchCount, platform::box(value));
  PostSettingChange(change);
}

void CSettings::GuiFirstLaunchDate(std::int64_t ticks) {
  gui_first_launch_date_ = ticks;
  auto change = platform::make<CValueContainer>();
  change->SetValue(kGuiFirstLaunchDate, platform::box(ticks));
  PostSettingChange(change);
}

// Only in memory: the flag is neither posted nor part of SettingsSaveAll. Listeners are told on
// every call, even when the value is unchanged, and the member is set first so they read the new
// one.
void CSettings::NeedUpdate(bool value) {
  need_update_ = value;
  SettingChanged.invoke(platform::Ref<platform::Object>(this), platform::String(u"NeedUpdate"));
}

}  // namespace GUI
