/*
 * Keeps the window's view state and root frame, and tells views when the state changes. When
 * GetRootFrame makes the frame itself, it also subscribes to the window's size changes and
 * presses; from then on a resize that alters the state updates the stored number and name, then
 * raises ViewStateChanged. FollowViewStateByName connects a view to that event.
 */
#include "GUI/main/active_pages.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "platform/xaml/media/animation/animation.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::ui::viewmanagement::ApplicationView;

// The name is derived from the number, which works because current_view_state_ is declared before
// current_view_state_name_ in the class; members are initialised in declaration order, not in the
// order written here.
ActivePages::ActivePages()
    : current_view_state_(static_cast<std::int32_t>(ApplicationView::Value())),
      current_view_state_name_(ViewStateName(current_view_state_)) {}

ActivePages::~ActivePages() { ViewStateChanged.clear(); }

String ActivePages::ViewStateName(std::int32_t state) {
  switch (state) {
    case 1: return u"Filled";
    case 2: return u"Snapped";
    case 3: return u"FullScreenPortrait";
    default: return u"FullScreenLandscape";
  }
}

Ref<platform::xaml::controls::Frame> ActivePages::GetRootFrame() {
  if (root_frame_) return root_frame_;
  auto window = platform::xaml::Window::Current();
  // Nothing is cached without a window, so a later call tries again.
  if (!window) return nullptr;
  // A frame already shown is adopted as it is.
  if (auto existing = platform::as<platform::xaml::controls::Frame>(window->Content())) {
    root_frame_ = existing;
    return root_frame_;
  }
  root_frame_ = platform::make<CAppFrame>();
  window->Content(root_frame_);
  window->Activate();
  window->SizeChanged.add_weak<ActivePages>(
      Ref<ActivePages>(this),
      [](const Ref<ActivePages>& self, const Ref<platform::Object>& sender,
         const Ref<platform::xaml::WindowSizeChangedEventArgs>& args) { self->OnWindowSizeChanged(sender, args); });
  // The press handler keeps this object alive as long as the window.
  Ref<ActivePages> self(this);
  window->CoreWindow()->PointerPressed.add(
      [self](const Ref<platform::ui::CoreWindow>& sender, const Ref<platform::ui::PointerEventArgs>& args) {
        self->OnPointerPressed(sender, args);
      });
  return root_frame_;
}

void ActivePages::OnWindowSizeChanged(const Ref<platform::Object>&,
                                      const Ref<platform::xaml::WindowSizeChangedEventArgs>&) {
  const auto now = static_cast<std::int32_t>(ApplicationView::Value());
  // Most of the work is skipped for a resize that keeps the state, so handlers run on real changes
  // only. Going from 0 to 2 stores "Snapped" and sends (2, 0, "Snapped").
  if (now == current_view_state_) return;
  const std::int32_t old = current_view_state_;
  current_view_state_ = now;
  current_view_state_name_ = ViewStateName(now);
  ViewStateChanged.invoke(Ref<platform::Object>(this),
                          platform::make<VisualStateParams>(now, old, current_view_state_name_));
}

void ActivePages::OnPointerPressed(const Ref<platform::ui::CoreWindow>&,
                                   const Ref<platform::ui::PointerEventArgs>& args) {
  // A press without a current point leaves the last known device type as it was.
  if (!args || !args->CurrentPoint()) return;
  last_pointer_device_type_ = static_cast<std::int32_t>(args->CurrentPoint()->PointerDeviceType());
}

void FollowViewStateByName(const platform::Ref<platform::xaml::FrameworkElement>& view) {
  auto gui = GetGUIDispatcher();
  platform::Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  if (!pages || !view) return;
  // The view type is given explicitly because a lambda does not match the std::function parameter
  // during template deduction.
  FollowViewState<platform::xaml::FrameworkElement>(
      *pages, view, [](const platform::Ref<platform::xaml::FrameworkElement>& v, const platform::String& name) {
        static_cast<void>(platform::xaml::VisualStateManager::GoToState(v, name, false));
      });
}

}  // namespace GUI
