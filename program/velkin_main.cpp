// Entry point of the velkin program: opens the window on the person's
// display and runs the UI thread through it; without a display it says so
// and exits with status 2. "--version" prints the version only.
#include <cstdio>
#include <cstring>

#include "platform/ui/core_dispatcher.h"
#include "platform/xaml/window.h"
#include "platform/xaml/window/gtk_window.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("velkin %s\n", VELKIN_VERSION);
    return 0;
  }
  if (!platform::xaml::window::GtkXamlWindow::OpenDisplay()) {
    std::fprintf(stderr,
                 "velkin: no display to open the window on (set DISPLAY or WAYLAND_DISPLAY, "
                 "or run it under xvfb-run)\n");
    return 2;
  }
  auto dispatcher = platform::ui::CoreDispatcher::GetForCurrentThread();
  if (!dispatcher) dispatcher = platform::ui::CoreDispatcher::Create();
  auto window = platform::xaml::Window::Current();
  platform::xaml::window::GtkXamlWindow shown(window, "velkin", 1366, 768);
  shown.on_closed = [window] { window->Close(); };
  shown.Present();
  shown.Run();
  dispatcher->RunUntilIdle();
  return 0;
}
