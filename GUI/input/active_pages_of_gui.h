// The running GUI's ActivePages and root frame, as the message input's
// controls place their pop-ups and navigate: null without a GUI dispatcher.
// UI thread only.
#pragma once

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/main/active_pages.h"

namespace GUI {

inline platform::Ref<ActivePages> GuiActivePages() {
  auto gui = GetGUIDispatcher();
  return gui ? gui->GetActivePages() : nullptr;
}

inline platform::Ref<platform::xaml::controls::Frame> GuiRootFrame() {
  auto pages = GuiActivePages();
  return pages ? pages->GetRootFrame() : nullptr;
}

}  // namespace GUI
