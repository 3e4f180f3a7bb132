// Entry point of the velkin program: "velkin [launch-argument]".
//
// A start while the program already runs hands its launch argument (the
// JSON object that notifications carry; empty for a plain start) to the
// running program through the single-instance channel and ends with status
// 0. Otherwise it installs the core's engines, opens the window on the
// person's display (without one it says so and exits with status 2), makes
// the application object, hands it the launch, serves later launches from
// the channel, raises the application's Suspending and Resuming when the
// system sleeps and wakes up, and runs the UI thread. Closing the window is
// the application's exit: the core is asked to shut down, then stopped
// (bounded), and the program ends with status 0; a second close while it
// shuts down does nothing. "--version" prints the version only.
// Before the window opens the data folder is made private to the user; one
// that holds another user's files is refused (status 3, with the reason).
// With VELKIN_CLOSE_AFTER_FIRST_FRAME set it closes the window once it has
// drawn its first frame (CI starts the program that way).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GUI/app/app.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/program_app_services.h"
#include "GUI/xaml/xaml_type_info.h"
#include "core/ft/file_transfer_engine.h"
#include "core/net/net_settings.h"
#include "core/p2p/call_engine_proxy.h"
#include "core/tazu/tazu_im.h"
#include "core/velkin/velkin_im.h"
#include "platform/core/exception.h"
#include "platform/storage/data_root.h"
#include "platform/storage/system_pickers.h"
#include "platform/system/portal_file_chooser.h"
#include "platform/system/single_instance.h"
#include "platform/ui/core_dispatcher.h"
#include "GUI/main/active_pages.h"
#include "GUI/settings/settings.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/window.h"
#include "platform/xaml/window/camera_dialog.h"
#include "platform/xaml/window/gtk_window.h"
#include "vexa/media/capture/video_capture_mf.h"
#include "vexa/media/render/video_render_windows_impl.h"

namespace {

using platform::applicationmodel::activation::ApplicationExecutionState;
using platform::applicationmodel::activation::LaunchActivatedEventArgs;

void Launch(const std::string& argument, ApplicationExecutionState previous) {
  auto app = GUI::App::CurrentApp();
  if (!app) return;
  app->OnLaunched(platform::make<LaunchActivatedEventArgs>(platform::String::FromUtf8(argument), previous));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("velkin %s\n", VELKIN_VERSION);
    return 0;
  }
  const std::string argument = argc > 1 ? argv[1] : "";
  const auto channel_path = platform::system::DefaultInstanceChannelPath();
  if (platform::system::SingleInstanceChannel::SendToRunning(channel_path, argument)) return 0;

  try {
    platform::storage::DataRoot();
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "velkin: %s\n", e.Message().c_str());
    return 3;
  }

  if (!platform::xaml::window::GtkXamlWindow::OpenDisplay()) {
    std::fprintf(stderr,
                 "velkin: no display to open the window on (set DISPLAY or WAYLAND_DISPLAY, "
                 "or run it under xvfb-run)\n");
    return 2;
  }
  auto dispatcher = platform::ui::CoreDispatcher::GetForCurrentThread();
  if (!dispatcher) dispatcher = platform::ui::CoreDispatcher::Create();

  // The core's engines, before any root dispatcher is made.
  // Both networks' sessions: registered here, since nothing else of the
  // program refers to the Velkin session and a static link would leave it
  // (and its registration) out.
  XOBRA_RegisterVelkinSessionFactory();
  XOBRA_RegisterTazuSessionFactory();
  ft::InstallFileTransferEngine();
  // Video renderers draw into their panels.
  voip::SetRenderModuleMaker(webrtc::DrawingRenderModuleMaker());
  // Calls capture from the desktop's cameras (Video4Linux and file-backed).
  webrtc::videocapturemodule::InstallCameraCaptureSource();
  CCallEngineProxy::RegisterAsDefaultPart();
  XOBRA_InstallNetServices();

  GUI::InstallProgramAppServices();
  // The folder, save and open pickers ask the desktop's file chooser.
  platform::system::InstallPortalFileChooser();
  // The camera dialog opens the camera the settings chose.
  platform::xaml::window::CameraDialogOptions camera;
  camera.preferred_camera = [] {
    const auto settings = GUI::GetGUISettings();
    return settings ? settings->VideoCaptureDevice().ToUtf8() : std::string();
  };
  platform::xaml::window::InstallCameraDialog(std::move(camera));
  GUI::StartApplication<GUI::App>();

  // Later starts reach this program as launches of a running application.
  auto channel = platform::system::SingleInstanceChannel::Listen(channel_path, [dispatcher](const std::string& later) {
    dispatcher->RunAsync(platform::ui::CoreDispatcherPriority::Normal,
                         [later] { Launch(later, ApplicationExecutionState::Running); });
  });

  auto window = platform::xaml::Window::Current();
  platform::xaml::window::GtkXamlWindow shown(window, "velkin", 1366, 768);
  // The loop ends when the application exits (the shutdown request's
  // answer or time-out).
  platform::xaml::Application::SetExitHandler([&shown] { shown.Quit(); });
  shown.on_close_request = [&shown] {
    auto app = GUI::App::CurrentApp();
    if (!app) return false;
    if (!app->ShuttingDown()) {
      shown.Hide();
      app->OnWindowClosed();
    }
    return true;
  };
  shown.on_closed = [window] { window->Close(); };
  // Without a system bus this raises nothing.
  auto sleep = GUI::App::WatchSystemSleep({}, dispatcher);

  shown.Present();
  Launch(argument, ApplicationExecutionState::NotRunning);
  if (const char* check = std::getenv("VELKIN_CLOSE_AFTER_FIRST_FRAME"); check != nullptr && *check != '\0') {
    // CI's start check: run until the window has drawn its first frame, then
    // take the path of the window's close button.
    while (shown.IsOpen() && shown.FramesDrawn() == 0) shown.Iterate(true);
    if (shown.FramesDrawn() == 0) {
      std::fprintf(stderr, "velkin: the window closed before it drew a frame\n");
      return 1;
    }
    std::printf("velkin: first frame drawn (%zu elements)\n", shown.LastFrameElements());
    std::fflush(stdout);
    if (shown.on_close_request && shown.on_close_request()) {
      auto app = GUI::App::CurrentApp();
      if (app && !app->ExitRequested()) shown.Run();
    }
  } else {
    shown.Run();
  }
  platform::xaml::Application::SetExitHandler(nullptr);
  // A camera dialog still open closes (as cancelled) while GTK runs.
  platform::media::capture::CameraCaptureUI::SetBackend(nullptr);
  sleep.reset();
  channel.reset();
  bool core_left_running = false;
  if (auto app = GUI::App::CurrentApp()) {
    // A loop that ended some other way still stops the core before exit.
    if (!app->ExitRequested()) app->StopCore();
    core_left_running = app->CoreStopTimedOut();
  }
  // The shown page leaves the root frame (the window's handlers keep the
  // frame until the thread ends).
  if (auto gui = GUI::GetGUIDispatcher()) {
    if (auto pages = gui->GetActivePages()) {
      if (auto frame = pages->GetRootFrame()) frame->Content(nullptr);
    }
  }
  window->Close();
  dispatcher->RunUntilIdle();
  if (core_left_running) {
    // A core that did not stop in time still runs its threads: the process
    // ends without tearing down what they use.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  // The GUI's objects (the pages, the main screen and their timers) go now,
  // while the UI thread's state lives, not with the thread's window or in the
  // exit handlers after it.
  GUI::SetGUIDispatcher(nullptr);
  dispatcher->RunUntilIdle();
  platform::xaml::Application::StopRunning();
  return 0;
}
