// The settings object's open-chat list: stored, and handed to the core's
// settings store under its key.
#include "GUI/settings/settings.h"
#include "platform/core/box.h"

namespace GUI {

void CSettings::ActiveChatSettings(platform::String text) {
  active_chat_settings_ = std::move(text);
  auto change = platform::make<CValueContainer>();
  change->SetValue(u"ActiveChatSettings", platform::box(active_chat_settings_));
  PostSettingChange(change);
}

}  // namespace GUI
