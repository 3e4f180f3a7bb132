// GUI::ActivePages: the one owner of the application's root frame and of the
// window's view state. The GUI dispatcher makes it on first use; views read
// CurrentViewStateName() at construction and follow ViewStateChanged. The
// first GetRootFrame makes the frame (a CAppFrame), shows it, activates the
// window and starts following its size changes and pointer presses. UI
// thread only.
#pragma once

#include <cstdint>

#include "GUI/model/active_controls.h"
#include "platform/core/event.h"
#include "platform/core/object.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/window.h"

namespace GUI {

// The application's root frame: a frame with no behaviour of its own.
class CAppFrame : public platform::xaml::controls::Frame {
 public:
  platform::String GetRuntimeClassName() const override { return u"GUI.CAppFrame"; }
};

class ActivePages : public platform::Object {
 public:
  ActivePages();
  ~ActivePages() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.ActivePages"; }

  // The root frame, made (or adopted from the window's content) on the
  // first call.
  virtual platform::Ref<platform::xaml::controls::Frame> GetRootFrame();

  // 1 "Filled", 2 "Snapped", 3 "FullScreenPortrait", anything else
  // "FullScreenLandscape".
  static platform::String ViewStateName(std::int32_t state);

  std::int32_t CurrentViewState() const { return current_view_state_; }
  const platform::String& CurrentViewStateName() const { return current_view_state_name_; }
  // 0 touch, 1 pen, 2 mouse: the device of the last press on the window
  // (touch until the first).
  std::int32_t LastPointerDeviceType() const { return last_pointer_device_type_; }

  // Raised once for each change of the view state, with this object as the
  // sender; the name is already the new one when handlers run.
  platform::Event<platform::Ref<platform::Object>, platform::Ref<VisualStateParams>> ViewStateChanged;

  // The window's handlers (both arguments of the size change are ignored).
  void OnWindowSizeChanged(const platform::Ref<platform::Object>& sender,
                           const platform::Ref<platform::xaml::WindowSizeChangedEventArgs>& args);
  void OnPointerPressed(const platform::Ref<platform::ui::CoreWindow>& sender,
                        const platform::Ref<platform::ui::PointerEventArgs>& args);

 private:
  std::int32_t current_view_state_ = 0;
  platform::Ref<platform::xaml::controls::Frame> root_frame_;
  std::int32_t last_pointer_device_type_ = 0;
  platform::String current_view_state_name_;
};

// What an adaptive view does at construction: follows the view state
// (weakly: a view that is gone is dropped at the next change) and shows
// the current one at once. `apply` gets the view and a state name.
template <class View>
void FollowViewState(ActivePages& pages, const platform::Ref<View>& view,
                     std::function<void(const platform::Ref<View>&, const platform::String&)> apply) {
  pages.ViewStateChanged.add_weak<View>(
      view, [apply](const platform::Ref<View>& v, const platform::Ref<platform::Object>&,
                    const platform::Ref<VisualStateParams>& p) {
        if (p) apply(v, p->StateName());
      });
  apply(view, pages.CurrentViewStateName());
}

// The same for a view whose visual states carry the view states' names:
// with the GUI dispatcher's ActivePages, it enters the current state and
// every later one, without transitions (a name the view lacks changes
// nothing). No dispatcher: nothing is followed.
void FollowViewStateByName(const platform::Ref<platform::xaml::FrameworkElement>& view);

}  // namespace GUI
