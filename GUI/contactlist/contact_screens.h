// What the contact header, the profile block and the profile page share:
// the GUI dispatcher's ActivePages and its root frame (null without a
// dispatcher), the window's view state, and entering a visual state of a
// view without transitions. UI thread only; nothing throws but the
// platform's own failures.
#pragma once

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/main/active_pages.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/window.h"

namespace GUI::contact_screens {

inline platform::Ref<ActivePages> CurrentActivePages() {
  auto gui = GetGUIDispatcher();
  return gui ? gui->GetActivePages() : nullptr;
}

inline platform::Ref<platform::xaml::controls::Frame> RootFrame() {
  auto pages = CurrentActivePages();
  return pages ? pages->GetRootFrame() : nullptr;
}

using ViewState = platform::ui::viewmanagement::ApplicationViewState;
inline ViewState CurrentViewState() { return platform::ui::viewmanagement::ApplicationView::Value(); }

inline void GoToViewState(platform::xaml::FrameworkElement& view, const platform::String& name) {
  static_cast<void>(platform::xaml::VisualStateManager::GoToState(
      platform::Ref<platform::xaml::FrameworkElement>(&view), name, false));
}

// Enters the current view state of ActivePages (nothing without one).
inline void GoToCurrentViewState(platform::xaml::FrameworkElement& view) {
  if (auto pages = CurrentActivePages()) GoToViewState(view, pages->CurrentViewStateName());
}

}  // namespace GUI::contact_screens
