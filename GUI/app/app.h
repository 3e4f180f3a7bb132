// GUI::App: the XAML application object of the GUI program. Declared here
// with the two operations that the shutdown request calls; the application
// shell implements them (tests fake them).
//  - StopCore: stops the core's root dispatcher (waiting for its thread),
//    destroys it and clears its process-wide slot.
//  - Exit: tells the XAML application to end after the current work.
// UI thread only.
#pragma once

#include "platform/xaml/style.h"

namespace GUI {

class App : public platform::xaml::Application {
 public:
  platform::String GetRuntimeClassName() const override { return u"GUI.App"; }

  // The application object of the process when it is a GUI::App, else null.
  static platform::Ref<App> CurrentApp() { return platform::as<App>(platform::xaml::Application::Current()); }

  virtual void StopCore() = 0;
  virtual void Exit() { platform::xaml::Application::Exit(); }
};

}  // namespace GUI
