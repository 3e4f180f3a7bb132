// GUI::AppServices: what the application object asks of the GUI dispatcher
// and the core when it starts, activates, suspends and stops. The program
// installs the real services (over CGUIDispatcher and CRootDispatcher)
// with SetAppServicesFactory before it makes the App; tests give an App
// recording services of their own.
// Threading: UI thread, except that StopRootDispatcher may be run on a
// helper thread (the App bounds its wait). Failures: platform exceptions
// pass through.
#pragma once

#include <functional>
#include <memory>

#include "GUI/app/activation_info.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "platform/core/object.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

class App;
class CBaseIM;
class CContactChatActivationArgs;

class AppServices {
 public:
  using Container = platform::Ref<CValueContainer>;
  virtual ~AppServices() = default;

  // The user-interface language that the core's settings store names
  // (its ActiveLanguage, else the user's locale).
  virtual platform::String ReadActiveLanguage() = 0;
  // Makes `language` the language every resource string is loaded in from
  // now on.
  virtual void OverrideLanguage(const platform::String& language) = 0;
  // A new GUI dispatcher for `app` on the current window's dispatcher.
  virtual std::shared_ptr<CGUIDispatcherBase> CreateGuiDispatcher(const platform::Ref<App>& app) = 0;
  virtual void SetLanguage(CGUIDispatcherBase& gui, const platform::String& language) = 0;
  virtual void SetPendingActivation(CGUIDispatcherBase& gui, const platform::Ref<CActivationInfo>& info) = 0;
  // A new root dispatcher with `gui` as its callback, filed in the core's
  // process-wide slot; not started.
  virtual std::shared_ptr<IGuiRootDispatcher> CreateRootDispatcher(CGUIDispatcherBase& gui) = 0;
  // Empties the core's slot when it holds `root`.
  virtual void ReleaseRootDispatcher(const std::shared_ptr<IGuiRootDispatcher>& root) = 0;
  virtual void PostSettings(CGUIDispatcherBase& gui) = 0;
  virtual void PostAppState(CGUIDispatcherBase& gui, const Container& container) = 0;
  // Sends the core the shutdown request (CGUIDispatcher::Shutdown): its
  // answer, or its time-out, stops the core and exits the application.
  virtual void Shutdown(CGUIDispatcherBase& gui) = 0;
  // Clears the live tile and the badge.
  virtual void ClearTiles(CGUIDispatcherBase& gui) = 0;
  virtual platform::Ref<CContactChatActivationArgs> RouteActivation(CGUIDispatcherBase& gui,
                                                                    const platform::Ref<CActivationInfo>& info) = 0;

  // --- Settings charm ---
  // The first account of the GUI's account container, or null.
  virtual platform::Ref<CBaseIM> GetRootIM(CGUIDispatcherBase& gui) = 0;
  // A new settings page for the command `id` ("general_settings",
  // "connect_settings", "av_settings", "file_transfer", "about_settings",
  // "bug_report"), or null when the program has none.
  virtual platform::Ref<platform::xaml::controls::UserControl> CreateSettingsPage(const platform::String& id) = 0;
  // The root frame of the page navigation (ActivePages), or null.
  virtual platform::Ref<platform::xaml::controls::Frame> GetRootFrame(CGUIDispatcherBase& gui) = 0;
};

using AppServicesFactory = std::function<std::shared_ptr<AppServices>()>;
// The services a default-made App uses (empty: none; such an App cannot
// start). Answers the factory it replaces.
AppServicesFactory SetAppServicesFactory(AppServicesFactory factory);
std::shared_ptr<AppServices> CreateAppServices();

}  // namespace GUI
