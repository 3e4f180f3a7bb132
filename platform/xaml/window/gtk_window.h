// The window a person sees: one GTK 4 window whose content is the XAML root
// (Window::Current's content), drawn by TreeRenderer, with real input fed
// through InputRouter (the test driver's doors) and text through GTK's
// input-method context (commits type, the pre-edit is kept), and the
// tree's WebView elements as WebKitGTK views (web_view_host.h).
//
// The window owns the UI thread's loop while it runs. It has no fixed pump:
// work posted to the UI dispatcher (from any thread) wakes it, DispatcherTimers
// and the caret of a focused text box wake it at their due time, running
// storyboards take frames from GTK's frame clock (a tick callback, through
// the layer's IFrameScheduler) until they end, and input runs the work at
// once. Each wake runs the dispatcher, due timers and animations and the
// layout pass; a frame is asked for only when something shown changed, and
// it redraws only the damaged region (the changed elements' old and new
// places, TreeRenderer::DrawWindowDamage) into a kept picture, so an idle
// window draws nothing. Its size is the layer window's size
// (Window::SizeChanged, the view state by the width: under 500 snapped,
// taller than wide portrait, under 1280 filled, else full-screen
// landscape). The pointer cursor follows CoreWindow::PointerCursor; the
// clipboard is GDK's. A close request (the window manager's close, GTK's
// close) first asks `on_close_request`: when it answers true the program
// closes the window itself later (Quit()) and the window stays; otherwise
// the window closes, calls `on_closed` and ends Run().
//
// Threading: the UI thread only (the thread that made the dispatcher).
// Failures: OpenDisplay answers false without a display; nothing else
// throws, except what the program's handlers throw from input, which leaves
// through the GLib callback as an std::terminate (as an unhandled exception
// would end the program on the UI thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/xaml/window.h"
#include "platform/xaml/window/input_router.h"
#include "platform/xaml/window/tree_renderer.h"

namespace platform::xaml::window {

class GtkXamlWindow {
 public:
  // Opens GTK on the display of the environment; false when there is none.
  static bool OpenDisplay();

  GtkXamlWindow(Ref<xaml::Window> window, const std::string& title, int width, int height);
  ~GtkXamlWindow();
  GtkXamlWindow(const GtkXamlWindow&) = delete;
  GtkXamlWindow& operator=(const GtkXamlWindow&) = delete;

  void Present();
  // Takes the window off the screen; the loop runs on.
  void Hide();
  // Runs the loop until the window closes or Quit().
  void Run();
  void Quit();
  // One iteration of the loop (tests); answers whether an event was handled.
  bool Iterate(bool may_block);
  bool IsOpen() const;

  // Frames that drew something so far, and elements drawn in the last one.
  std::uint64_t FramesDrawn() const;
  std::size_t LastFrameElements() const;
  // The window's picture as GTK shows it, into a PNG file.
  bool SaveScreenshot(const std::string& png_path);
  // The X11 window id (0 on another backend).
  unsigned long NativeX11Window() const;

  InputRouter& Router();
  // WebKitGTK views shown for the tree's WebView elements.
  std::size_t WebViewCount() const;
  std::function<bool()> on_close_request;
  std::function<void()> on_closed;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::xaml::window
