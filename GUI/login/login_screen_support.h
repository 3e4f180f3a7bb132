// What the login screens share: showing or collapsing an element, the
// application's pages and root frame (null without a GUI dispatcher), going
// back when the frame can, following the view state, and the snapped view. UI thread only; nothing throws but the platform.
#pragma once

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/visual_state_params.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/window.h"

namespace GUI::login_screen {

inline void SetShown(const platform::Ref<platform::xaml::UIElement>& e, bool visible) {
  if (e) e->Visibility(visible ? platform::xaml::Visibility::Visible : platform::xaml::Visibility::Collapsed);
}

inline platform::Ref<ActivePages> Pages() {
  auto gui = GetGUIDispatcher();
  return gui ? gui->GetActivePages() : nullptr;
}

inline platform::Ref<platform::xaml::controls::Frame> RootFrame() {
  platform::Ref<ActivePages> pages = Pages();
  return pages ? pages->GetRootFrame() : nullptr;
}

// Steps the root frame back when it can.
inline void GoBackWhenPossible() {
  platform::Ref<platform::xaml::controls::Frame> frame = RootFrame();
  if (frame && frame->CanGoBack()) frame->GoBack();
}

inline bool IsSnappedView() {
  using platform::ui::viewmanagement::ApplicationView;
  return ApplicationView::Value() == platform::ui::viewmanagement::ApplicationViewState::Snapped;
}

// Steps the root frame back when the window is snapped, `page` is the frame's
// content (a page kept alive after it was left never steps the frame back)
// and the frame can go back.
inline void GoBackWhenSnapped(const platform::Object* page) {
  if (!IsSnappedView()) return;
  platform::Ref<platform::xaml::controls::Frame> frame = RootFrame();
  if (frame && frame->Content().get() == page && frame->CanGoBack()) frame->GoBack();
}

// Hands every view-state change to `page`'s OnViewStateChanged (weakly: a
// page that is gone is dropped at the next change) and enters the current
// view state at once, without transitions. Nothing without the pages.
template <class Page>
void FollowViewState(const platform::Ref<Page>& page) {
  platform::Ref<ActivePages> pages = Pages();
  if (!pages || !page) return;
  (void)pages->ViewStateChanged.template add_weak<Page>(
      page, [](const platform::Ref<Page>& p, const platform::Ref<platform::Object>& sender,
               const platform::Ref<VisualStateParams>& e) { p->OnViewStateChanged(sender, e); });
  platform::xaml::VisualStateManager::GoToState(platform::Ref<platform::xaml::FrameworkElement>(page.get()),
                                                pages->CurrentViewStateName(), false);
}

// Asks to leave the snapped view (the answer is not looked at).
inline void LeaveSnappedView() {
  if (IsSnappedView()) static_cast<void>(platform::ui::viewmanagement::ApplicationView::TryUnsnap());
}

}  // namespace GUI::login_screen
