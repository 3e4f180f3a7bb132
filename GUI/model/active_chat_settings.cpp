// The settings object's open-chat list: stored, and handed to the core's
// settings store under its key.
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/settings/settings.h"
#include "platform/core/box.h"

namespace GUI {

void CSettings::ActiveChatSettings(platform::String text) {
  active_chat_settings_ = std::move(text);
  auto dispatcher = GetGUIDispatcher();
  if (!dispatcher) return;
  auto change = platform::make<CValueContainer>();
  change->SetValue(u"ActiveChatSettings", platform::box(active_chat_settings_));
  dispatcher->PostToCore(&IGuiRootDispatcher::SaveSettings, change);
}

}  // namespace GUI
