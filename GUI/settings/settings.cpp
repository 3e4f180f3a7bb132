// The settings object: defaults, the posting setters, the start-up request
// and load, and the change handlers of the proxy and file-sharing settings.
#include "GUI/settings/settings.h"

#include <string>
#include <type_traits>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "core/dispatcher/gui_root_dispatcher.h"
#include "platform/core/box.h"
#include "platform/system/package.h"

namespace GUI {

namespace {

// The 25 stored keys, in the order the load takes them.
constexpr const char16_t* kEnableSounds = u"EnableSounds";
// These strings name the values in the core's store. Changing one would leave a value saved under
// the old text unread, and the field at its default.
constexpr const char16_t* kEnableEmailNotifications = u"EnableEmailNotifications";
constexpr const char16_t* kSavePassword = u"SavePassword";
constexpr const char16_t* kShowAvatars = u"ShowAvatars";
constexpr const char16_t* kShowLogins = u"ShowLogins";
constexpr const char16_t* kShowInGroups = u"ShowInGroups";
constexpr const char16_t* kAwayTime = u"AwayTime";
constexpr const char16_t* kTypingNotify = u"TypingNotify";
constexpr const char16_t* kShowVersion = u"ShowVersion";
constexpr const char16_t* kSearchByWebCamera = u"SearchByWebCamera";
constexpr const char16_t* kSendMessageBy = u"SendMessageBy";
constexpr const char16_t* kGeoViewArea = u"GeoViewArea";
constexpr const char16_t* kActiveChatSettings = u"ActiveChatSettings";
constexpr const char16_t* kOnlineOnly = u"OnlineOnly";
constexpr const char16_t* kMainControlSettings = u"MainControlSettings";
constexpr const char16_t* kTraceCalls = u"TraceCalls";
constexpr const char16_t* kTraceSignalingData = u"TraceSignalingData";
constexpr const char16_t* kAudioRecordDevice = u"AudioRecordDevice";
constexpr const char16_t* kAudioPlaybackDevice = u"AudioPlaybackDevice";
constexpr const char16_t* kVideoCaptureDevice = u"VideoCaptureDevice";
constexpr const char16_t* kVideoMode = u"VideoMode";
constexpr const char16_t* kSendFeedbackNotifyShown = u"SendFeedbackNotifyShown";
constexpr const char16_t* kGuiFirstLaunchDate = u"GuiFirstLaunchDate";
constexpr const char16_t* kGuiLaunchCount = u"GuiLaunchCount";
constexpr const char16_t* kGuiSendMessageCount = u"GuiSendMessageCount";

// This list drives the start-up request only. SettingsLoad names each key again by hand, so a new
// stored setting needs an entry here, a line there and a new count below.
constexpr const char16_t* kStoredKeys[] = {
    kEnableSounds,       kEnableEmailNotifications, kSavePassword,        kShowAvatars,
    kShowLogins,         kShowInGroups,             kAwayTime,            kTypingNotify,
    kShowVersion,        kSearchByWebCamera,        kSendMessageBy,       kGeoViewArea,
    kActiveChatSettings, kOnlineOnly,               kMainControlSettings, kTraceCalls,
    kTraceSignalingData, kAudioRecordDevice,        kAudioPlaybackDevice, kVideoCaptureDevice,
    kVideoMode,          kSendFeedbackNotifyShown,  kGuiFirstLaunchDate,  kGuiLaunchCount,
    kGuiSendMessageCount};
// Catches a key added or dropped without thought, but not one that SettingsLoad fails to read.
static_assert(std::size(kStoredKeys) == 25);

// A value boxed as its key's kind (Boolean, Int32, Int64, String; an empty
// string is null).
template <class T>
platform::Ref<platform::Object> BoxOf(const T& value) {
  // The enumeration travels as a plain Int32, eViewCustom as 2 for example, which is the kind
  // Loaded unboxes again. Both branches must agree on it, or the saved choice would be ignored at
  // the next load.
  if constexpr (std::is_same_v<T, eGeoViewArea>) {
    return platform::box(static_cast<std::int32_t>(value));
  } else {
    return platform::box(value);
  }
}

// The loaded value of `key` when it is of the kind T (for the enumeration:
// Int32); nothing for a missing, null or other-kind value.
template <class T>
std::optional<T> Loaded(const CSettings::Container& container, const char16_t* key) {
  if constexpr (std::is_same_v<T, eGeoViewArea>) {
    if (auto v = platform::try_unbox<std::int32_t>(container->GetValue(key))) return static_cast<eGeoViewArea>(*v);
    return std::nullopt;
  } else {
    return platform::try_unbox<T>(container->GetValue(key));
  }
}

// Leaves the field alone when nothing usable was loaded, so the default from the class definition
// survives. Without a stored Int32, AwayTime stays 10. It writes the field directly, and so
// neither posts nor raises anything.
template <class T>
void LoadField(const CSettings::Container& container, const char16_t* key, T& field) {
  if (auto v = Loaded<T>(container, key)) field = *v;
}

}  // namespace

CSettings::CSettings()
    : proxy_(platform::make<GUI::ProxySettings>()), file_sharing_(platform::make<GUI::FileSharingSettings>()) {
  const platform::Ref<CSettings> self(this);
  // The subscription is weak because this object owns the proxy settings; a strong reference in
  // their event would form a cycle, and neither object would ever be freed. The same holds for the
  // file-sharing settings below.
  proxy_->Changed.add_weak<CSettings>(
      self, [](const platform::Ref<CSettings>& s, const platform::Ref<platform::Object>& sender,
               const platform::Ref<platform::Object>& args) { s->OnProxySettingsChanged(sender, args); });
  file_sharing_->Changed.add_weak<CSettings>(
      self, [](const platform::Ref<CSettings>& s, const platform::Ref<platform::Object>& sender,
               const platform::Ref<platform::Object>& args) { s->OnFileSharingSettingsChanged(sender, args); });
  // Written to the field, since the NeedUpdate setter would raise PropertyChanged. The three
  // setters that follow only store, and two of them replace the values in the class definition:
  // closing becomes allowed, and the timeout goes from 0 to -1.
  need_update_ = false;
  UpdateForce(false);
  UpdateAllowClose(true);
  UpdateAgainTimeout(-1);
}

// The old value is boxed before the field is overwritten, and the field is written before the
// post. With AwayTime going from 10 to 15, a SettingsChanged handler gets 10 as OldValue, 15 as
// NewValue, and already reads 15 from the getter. The new box is made from the field because value
// has been moved from by then.
template <class T>
void CSettings::Set(const char16_t* key, T& field, T value) {
  const platform::Ref<platform::Object> old_box = BoxOf(field);
  field = std::move(value);
  PostSettingChange(key, old_box, BoxOf(field));
}

// The reverse order of Set, for the counters and the feedback flag. When the launch count goes
// from 3 to 4, a handler reads 3 from the getter and 4 from NewValue. The move comes last because
// value is still needed for its box.
template <class T>
void CSettings::PostThenSet(const char16_t* key, T& field, T value) {
  PostSettingChange(key, BoxOf(field), BoxOf(value));
  field = std::move(value);
}

// The single route by which a setting leaves this object: first the post to the core, then the
// event to the subscribers. Each call builds its own container with one key, because the store
// keeps only the first key of a container.
void CSettings::PostSettingChange(const platform::String& key, const platform::Ref<platform::Object>& old_value,
                                  const platform::Ref<platform::Object>& new_value) {
  auto change = platform::make<CValueContainer>();
  change->SetValue(key, new_value);
  // Without a GUI dispatcher the change is not sent to the core, but subscribers are still told
  // below.
  if (auto dispatcher = GetGUIDispatcher()) {
    static_cast<void>(dispatcher->PostToCore(&IGuiRootDispatcher::SaveSettings, change));
  }
  auto args = platform::make<CSettingsChangedEventArgs>();
  // The key is set for the password as well, so subscribers can tell that it changed although both
  // values stay null.
  args->Key(key);
  // The proxy password goes to the core only; subscribers see null.
  if (key != platform::String(ProxyKeys::kPassword)) {
    args->OldValue(old_value);
    args->NewValue(new_value);
  }
  SettingsChanged.invoke(platform::Ref<platform::Object>(this), args);
}

// --- stored settings ---

void CSettings::EnableSounds(bool value) {
  // Set comes first, so by the time the hub raises its own event the value is stored, posted and
  // announced through SettingsChanged.
  Set(kEnableSounds, enable_sounds_, value);
  if (auto hub = GetGUINotificationManager()) hub->Raise(hub->EnableSounds, platform::make<EnableSoundsArgs>(value));
}

void CSettings::EnableEmailNotifications(bool value) {
  Set(kEnableEmailNotifications, enable_email_notifications_, value);
  if (auto hub = GetGUINotificationManager()) {
    hub->Raise(hub->EnableEmailNotifications, platform::make<EnableEmailNotificationsArgs>(value));
  }
}

void CSettings::SavePassword(bool value) { Set(kSavePassword, save_password_, value); }
void CSettings::ShowAvatars(bool value) { Set(kShowAvatars, show_avatars_, value); }
void CSettings::ShowLogins(bool value) { Set(kShowLogins, show_logins_, value); }
void CSettings::ShowInGroups(bool value) { Set(kShowInGroups, show_in_groups_, value); }
void CSettings::AwayTime(std::int32_t value) { Set(kAwayTime, away_time_, value); }
void CSettings::TraceCalls(bool value) { Set(kTraceCalls, trace_calls_, value); }
void CSettings::TraceSignalingData(bool value) { Set(kTraceSignalingData, trace_signaling_data_, value); }
void CSettings::TypingNotify(bool value) { Set(kTypingNotify, typing_notify_, value); }
void CSettings::ShowVersion(bool value) { Set(kShowVersion, show_version_, value); }
void CSettings::SearchByWebCamera(bool value) { Set(kSearchByWebCamera, search_by_web_camera_, value); }
void CSettings::OnlineOnly(bool value) { Set(kOnlineOnly, online_only_, value); }
void CSettings::SendMessageBy(std::int32_t value) { Set(kSendMessageBy, send_message_by_, value); }
void CSettings::GeoViewArea(eGeoViewArea value) { Set(kGeoViewArea, geo_view_area_, value); }
void CSettings::ActiveChatSettings(const platform::String& value) {
  Set(kActiveChatSettings, active_chat_settings_, value);
}
void CSettings::AudioRecordDevice(const platform::String& value) {
  Set(kAudioRecordDevice, audio_record_device_, value);
}
void CSettings::AudioPlaybackDevice(const platform::String& value) {
  Set(kAudioPlaybackDevice, audio_playback_device_, value);
}
void CSettings::VideoCaptureDevice(const platform::String& value) {
  Set(kVideoCaptureDevice, video_capture_device_, value);
}
void CSettings::VideoMode(std::int32_t value) { Set(kVideoMode, video_mode_, value); }
void CSettings::MainControlSettings(const platform::String& value) {
  Set(kMainControlSettings, main_control_settings_, value);
}

// The setters from here to SendFeedbackNotifyShown post before they store; switching one to Set
// would change what the getter returns inside a SettingsChanged handler.
void CSettings::GuiLaunchCount(std::int64_t value) { PostThenSet(kGuiLaunchCount, gui_launch_count_, value); }
void CSettings::GuiSendMessageCount(std::int64_t value) {
  PostThenSet(kGuiSendMessageCount, gui_send_message_count_, value);
}
void CSettings::GuiFirstLaunchDate(std::int64_t ticks) {
  PostThenSet(kGuiFirstLaunchDate, gui_first_launch_date_, ticks);
}
void CSettings::SendFeedbackNotifyShown(bool value) {
  PostThenSet(kSendFeedbackNotifyShown, send_feedback_notify_shown_, value);
}

// --- runtime values ---

platform::String CSettings::ProgramVersion() const {
  const platform::system::PackageVersion v = platform::system::Package::Version();
  const std::string text = std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Build) +
                           "." + std::to_string(v.Revision);
  return platform::String::FromUtf8(text);
}

// Stored before the event, so a binding that reads the property again on PropertyChanged gets the
// new value. The text must match the property's name. Nothing is posted to the core.
void CSettings::NeedUpdate(bool value) {
  need_update_ = value;
  RaisePropertyChanged(platform::Ref<platform::Object>(this), u"NeedUpdate");
}

// --- the sub-objects' changes ---

void CSettings::PostCurrent(const char16_t* key, const platform::Ref<platform::Object>& value) {
  PostSettingChange(key, value, value);
}

// Changed does not say which field was set, so all six are posted. Setting the port alone gives
// six posts and six SettingsChanged events, five of them for unchanged values.
void CSettings::OnProxySettingsChanged(const platform::Ref<platform::Object>&, const platform::Ref<platform::Object>&) {
  const GUI::ProxySettings& p = *proxy_;
  PostCurrent(ProxyKeys::kType, BoxOf(p.ProxyType()));
  PostCurrent(ProxyKeys::kServer, BoxOf(p.ProxyServer()));
  PostCurrent(ProxyKeys::kPort, BoxOf(p.ProxyPort()));
  PostCurrent(ProxyKeys::kAuth, BoxOf(p.ProxyAuth()));
  PostCurrent(ProxyKeys::kUser, BoxOf(p.ProxyUser()));
  PostCurrent(ProxyKeys::kPassword, BoxOf(p.ProxyPassword()));
}

// Works like the proxy handler, with four posts for any one change. The folder's token and its
// display path are separate keys and go out in separate containers.
void CSettings::OnFileSharingSettingsChanged(const platform::Ref<platform::Object>&,
                                             const platform::Ref<platform::Object>&) {
  GUI::FileSharingSettings& f = *file_sharing_;
  PostCurrent(FileSharingKeys::kSaveType, BoxOf(f.FileSharingSaveType()));
  PostCurrent(FileSharingKeys::kFolder, BoxOf(f.FileSharingFolder()));
  PostCurrent(FileSharingKeys::kFolderPath, BoxOf(f.FileSharingFolderPath()));
  PostCurrent(FileSharingKeys::kAskWhereToSave, BoxOf(f.FileSharingAskWhereToSave()));
}

// --- start-up request and load ---

void CSettings::SettingsRequestAll(const Container& container) const {
  if (!container) return;
  for (const char16_t* key : kStoredKeys) container->SetValue(key, nullptr);
  GUI::ProxySettings::AddRequestKeys(container);
  GUI::FileSharingSettings::AddRequestKeys(container);
}

// Most fields are written directly, so loading does not post the core's own values back to it. A
// null container leaves everything as it was.
void CSettings::SettingsLoad(const Container& container) {
  if (!container) return;
  LoadField(container, kEnableSounds, enable_sounds_);
  LoadField(container, kEnableEmailNotifications, enable_email_notifications_);
  LoadField(container, kSavePassword, save_password_);
  LoadField(container, kShowAvatars, show_avatars_);
  LoadField(container, kShowLogins, show_logins_);
  LoadField(container, kShowInGroups, show_in_groups_);
  LoadField(container, kAwayTime, away_time_);
  LoadField(container, kTypingNotify, typing_notify_);
  LoadField(container, kShowVersion, show_version_);
  LoadField(container, kSearchByWebCamera, search_by_web_camera_);
  LoadField(container, kSendMessageBy, send_message_by_);
  LoadField(container, kGeoViewArea, geo_view_area_);
  LoadField(container, kActiveChatSettings, active_chat_settings_);
  LoadField(container, kOnlineOnly, online_only_);
  LoadField(container, kMainControlSettings, main_control_settings_);
  LoadField(container, kTraceCalls, trace_calls_);
  LoadField(container, kTraceSignalingData, trace_signaling_data_);
  // The devices and the video mode through their setters: posted back, and
  // SettingsChanged tells the call screens.
  if (auto v = Loaded<platform::String>(container, kAudioRecordDevice)) AudioRecordDevice(*v);
  // A device key without a stored text skips its setter, so no post or event results. Handlers
  // called from these setters run in the middle of the load: the counters and both sub-objects
  // below still hold their earlier values.
  if (auto v = Loaded<platform::String>(container, kAudioPlaybackDevice)) AudioPlaybackDevice(*v);
  if (auto v = Loaded<platform::String>(container, kVideoCaptureDevice)) VideoCaptureDevice(*v);
  if (auto v = Loaded<std::int32_t>(container, kVideoMode)) VideoMode(*v);
  // The counters bypass their setters, so restoring them looks like no change to subscribers.
  LoadField(container, kSendFeedbackNotifyShown, send_feedback_notify_shown_);
  LoadField(container, kGuiFirstLaunchDate, gui_first_launch_date_);
  LoadField(container, kGuiLaunchCount, gui_launch_count_);
  LoadField(container, kGuiSendMessageCount, gui_send_message_count_);
  // ReadFrom raises no Changed; otherwise the two handlers above would post ten keys straight back
  // to the core.
  proxy_->ReadFrom(container);
  file_sharing_->ReadFrom(container);
}

}  // namespace GUI
