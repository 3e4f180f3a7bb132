// GUI::ActivePages: owner of the application's root frame, made on first
// use by the GUI dispatcher. Only the members that the GUI's present code
// uses are declared here; the main screen adds the rest. UI thread only.
#pragma once

#include "platform/core/object.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/window.h"

namespace GUI {

class ActivePages : public platform::Object {
 public:
  ActivePages() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.ActivePages"; }

  // --- GUI dispatcher: the root frame ---
  // The application's root frame, made on first use and set as the current
  // window's content.
  virtual platform::Ref<platform::xaml::controls::Frame> GetRootFrame() {
    if (!root_frame_) {
      root_frame_ = platform::make<platform::xaml::controls::Frame>();
      if (auto window = platform::xaml::Window::Current()) window->Content(root_frame_);
    }
    return root_frame_;
  }

 private:
  // --- GUI dispatcher: the root frame ---
  platform::Ref<platform::xaml::controls::Frame> root_frame_;
};

}  // namespace GUI
