// GUI::App: the XAML application object of the GUI program. It takes the
// launch activation (the launch argument of a toast, tile or second start
// becomes a CActivationInfo), runs the first start in its fixed ten steps
// (language, GUI dispatcher, its language and pending activation, the core's
// root dispatcher, settings, tile, sounds, Settings charm, Search pane /
// input pane / window handlers), reports suspension and resumption to the
// core, fills the Settings charm and opens its flyouts, turns the Search
// pane, keyboard and window visibility into GUI events, and takes the core
// down at exit.
//
// Contract: a cold launch (NotRunning, Terminated, ClosedByUser) runs the
// first start and leaves the record pending in the GUI dispatcher; a launch
// of the running program routes it at once (ContactChatActivation once,
// then the tile is cleared) or changes nothing. StopCore waits for the core
// at most StopCoreWait (10 s by default) and then lets the program exit
// anyway. The Settings flyout, the charm and the pane handlers are in
// settings_charm.cpp and app_window_handlers.cpp.
// Threading: UI thread only. Failures: platform exceptions of the window and
// panes pass through; ParseLaunchArguments never fails.
#pragma once

#include <chrono>
#include <memory>

#include "GUI/app/activation_info.h"
#include "GUI/app/app_services.h"
#include "GUI/xaml/xaml_type_info.h"
#include "platform/system/sleep_monitor.h"
#include "platform/xaml/activation.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/search_pane.h"
#include "platform/xaml/style.h"
#include "platform/xaml/window.h"

namespace platform::xaml::controls {
class UserControl;
}

namespace GUI {

class CSearchQueryChangedArgs;

// Fills `info` from the launch argument `text` (a JSON object with the
// string members "aimId", "type", "imLogin", "imProtocol", "mailid", read in
// this order until the first one that is missing or no string). XML
// entities in the values are decoded after the parse; a text that is no
// JSON as given is read once more with its entities decoded (the form whose
// quotes arrive as "&quot;"). Never fails: what was read before a problem
// stays.
void ParseLaunchArguments(const platform::String& text, const platform::Ref<CActivationInfo>& info);

// Carries the GUI's XAML hooks, so markup naming GUI classes resolves
// through the program's type table (filled once when the first App is made).
class App : public platform::xaml::Application, public XamlApplicationHooks {
 public:
  using ExecutionState = platform::applicationmodel::activation::ApplicationExecutionState;

  // With the services of SetAppServicesFactory.
  App();
  explicit App(std::shared_ptr<AppServices> services);
  ~App() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.App"; }

  // The application object of the process when it is a GUI::App, else null.
  static platform::Ref<App> CurrentApp() { return platform::as<App>(platform::xaml::Application::Current()); }

  // --- activation, first start, suspend and resume ---
  virtual void OnLaunched(const platform::Ref<platform::applicationmodel::activation::LaunchActivatedEventArgs>& args);
  virtual void OnSearchActivated(
      const platform::Ref<platform::applicationmodel::activation::SearchActivatedEventArgs>& args);
  void AppFirstStart(const platform::Ref<CActivationInfo>& info);
  void OnSuspending(const platform::Ref<platform::Object>& sender, const platform::Ref<platform::Object>& args);
  void OnResuming(const platform::Ref<platform::Object>& sender, const platform::Ref<platform::Object>& args);
  // The window was closed: the core is asked to shut down (the shutdown
  // request, whose answer or time-out stops the core and exits). A close
  // while shutting down does nothing; without a GUI dispatcher the
  // application exits at once.
  void OnWindowClosed();
  bool ShuttingDown() const { return shutting_down_; }
  // Raises the Suspending and Resuming of the process's application (on
  // `ui`) when the system is about to sleep and when it woke up (logind on
  // the system bus); a suspension is complete when the handlers returned.
  // Without a system bus the monitor raises nothing.
  static std::unique_ptr<platform::system::SleepMonitor> WatchSystemSleep(
      platform::system::SleepMonitor::Options options, platform::Ref<platform::ui::CoreDispatcher> ui);
  // Removes the Settings charm handler, stops the root dispatcher (waiting
  // at most StopCoreWait) and releases it.
  virtual void StopCore();
  virtual void Exit() { platform::xaml::Application::Exit(); }
  // How long StopCore waits for the core (tests shorten it).
  void StopCoreWait(std::chrono::milliseconds wait) { stop_core_wait_ = wait; }
  // True when the last StopCore gave up waiting for the core.
  bool CoreStopTimedOut() const { return core_stop_timed_out_; }

  // --- Settings charm and flyout (settings_charm.cpp) ---
  void OnSettingsCommandsRequested(
      const platform::Ref<platform::ui::applicationsettings::SettingsPane>& pane,
      const platform::Ref<platform::ui::applicationsettings::SettingsPaneCommandsRequestedEventArgs>& args);
  void ShowSettingsFlyout(const platform::Ref<platform::ui::popups::IUICommand>& command);
  void ShowFileTransferSettings();
  void EnsureRootFrameIsContent();

  // --- Search pane, keyboard and window (app_window_handlers.cpp) ---
  void OnSearchQueryChanged(
      const platform::Ref<platform::applicationmodel::search::SearchPane>& pane,
      const platform::Ref<platform::applicationmodel::search::SearchPaneQueryChangedEventArgs>& args);
  void OnSearchPaneVisibilityChanged(
      const platform::Ref<platform::applicationmodel::search::SearchPane>& pane,
      const platform::Ref<platform::applicationmodel::search::SearchPaneVisibilityChangedEventArgs>& args);
  void OnKeyboardShowing(const platform::Ref<platform::ui::viewmanagement::InputPane>& pane,
                         const platform::Ref<platform::ui::viewmanagement::InputPaneVisibilityEventArgs>& args);
  void OnKeyboardHiding(const platform::Ref<platform::ui::viewmanagement::InputPane>& pane,
                        const platform::Ref<platform::ui::viewmanagement::InputPaneVisibilityEventArgs>& args);
  void OnWindowVisibilityChanged(const platform::Ref<platform::Object>& window,
                                 const platform::Ref<platform::xaml::VisibilityChangedEventArgs>& args);
  // The height the on-screen keyboard covers: the input pane's occluded
  // height while it is shown, 0 while it is hidden (and at start). Set
  // before KeyboardShowed is raised.
  double KeyboardHeight() const { return keyboard_height_; }

  // The steps of the first start, in their order.
  enum class FirstStartStep {
    Language = 1,
    GuiDispatcher,
    DispatcherLanguage,
    PendingActivation,
    Core,
    Settings,
    ClearTiles,
    Sounds,
    SettingsCharm,
    PaneHandlers,
  };

 protected:
  // Runs one step of the first start (a subclass may watch them).
  virtual void RunFirstStartStep(FirstStartStep step, const platform::Ref<CActivationInfo>& info);

 private:
  void AttachPaneHandlers();
  void OpenFlyout(const platform::Ref<platform::xaml::controls::UserControl>& page);
  void RaiseSearchQuery(const platform::Ref<CSearchQueryChangedArgs>& args);
  void DeliverColdSearch();

  std::shared_ptr<AppServices> services_;
  std::shared_ptr<IGuiRootDispatcher> root_;
  platform::String language_;
  platform::EventRegistrationToken settings_token_{};
  bool settings_attached_ = false;
  std::chrono::milliseconds stop_core_wait_{10000};
  bool core_stop_timed_out_ = false;
  bool shutting_down_ = false;
  // A search that started the program: raised once the main page exists.
  platform::String cold_search_;
  bool cold_search_pending_ = false;
  double keyboard_height_ = 0;
};

}  // namespace GUI
