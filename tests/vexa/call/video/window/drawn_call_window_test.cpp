// The drawn video call of drawn_call_support.h shown in a real window under
// Xvfb: the panel fills the window, and what the X server holds is checked
// (remote card fitted, its centre one of the sender's cards, the preview on
// top in its rectangle). One frame of the call is kept as a test artifact
// (video_call_window.png in the working folder of the test).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window/gtk_window.h"
#include "tests/support/require_tool.h"
#include "tests/support/xvfb_server.h"
#include "tests/vexa/call/video/drawn_call_support.h"

// Last: X11 defines names that our headers use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Status

namespace voip {
namespace {

using namespace drawn_call;
using platform::xaml::controls::SwapChainBackgroundPanel;
using platform::xaml::window::GtkXamlWindow;
using velkin_test::kXvfb;
using velkin_test::XvfbServer;

class DrawnCallWindow : public ::testing::Test {
 protected:
  // One X server and one GTK for the whole process (GTK opens one display
  // per process), also when the suite runs again (--gtest_repeat).
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(kXvfb) || server_ != nullptr) return;
    server_ = new XvfbServer();
    if (!server_->Start()) return;
    setenv("DISPLAY", server_->Display().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GSK_RENDERER", "cairo", 1);
    // No OpenGL: GDK would load Mesa's driver to probe it and unload it at
    // exit, leaving a leak no suppression can name.
    setenv("GDK_DEBUG", "gl-disable", 1);
    setenv("GTK_A11Y", "none", 1);
    gtk_ready_ = GtkXamlWindow::OpenDisplay();
    if (gtk_ready_) display_ = XOpenDisplay(server_->Display().c_str());
  }
  // The X server stays while GTK is connected to it (see XvfbServer).
  static void TearDownTestSuite() {
    if (gtk_ready_) return;
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(std::filesystem::exists(kXvfb), "Xvfb is not installed (package xvfb)");
    ASSERT_TRUE(server_ && !server_->Display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(gtk_ready_);
    ASSERT_NE(display_, nullptr);
  }

  // The window's pixels as the X server holds them (0xRRGGBB), empty when
  // they cannot be read.
  static std::vector<std::uint32_t> Grab(unsigned long window) {
    XImage* image = XGetImage(display_, window, 0, 0, kWindowW, kWindowH, AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<std::uint32_t> pixels(std::size_t(kWindowW) * kWindowH);
    for (int y = 0; y < kWindowH; ++y)
      for (int x = 0; x < kWindowW; ++x) pixels[std::size_t(y) * kWindowW + x] = XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return pixels;
  }

  static inline XvfbServer* server_ = nullptr;
  static inline bool gtk_ready_ = false;
  static inline Display* display_ = nullptr;
};

TEST_F(DrawnCallWindow, TheCallIsShownInARealWindowsPanel) {
  platform::xaml::testing::XamlTestDriver driver;
  auto root = platform::make<platform::xaml::controls::Grid>();
  auto panel = platform::make<SwapChainBackgroundPanel>();
  root->Children()->Append(panel);
  driver.SetContent(root);
  GtkXamlWindow window(driver.Window(), "velkin video call", kWindowW, kWindowH);
  window.Present();
  auto pump = [&] {
    window.Iterate(false);
    usleep(1000);
  };
  Call call(panel, pump);
  ASSERT_TRUE(call.PumpUntil(
      [&] {
        XWindowAttributes a{};
        return window.FramesDrawn() > 0 && window.NativeX11Window() != 0 &&
               XGetWindowAttributes(display_, window.NativeX11Window(), &a) && a.map_state == IsViewable &&
               driver.Window()->Bounds().Width == kWindowW && driver.Window()->Bounds().Height == kWindowH;
      },
      std::chrono::seconds(10)));
  call.Setup();
  if (HasFatalFailure()) return;

  std::vector<std::uint32_t> pixels, last;
  auto shown = [&](int x, int y) -> Colour {
    if (x < 0 || y < 0 || x >= kWindowW || y >= kWindowH || pixels.empty()) return {-1, -1, -1};
    const std::uint32_t p = pixels[std::size_t(y) * kWindowW + x];
    return {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
  };
  auto grabbed = [&](int x, int y) {
    pixels = Grab(window.NativeX11Window());
    return shown(x, y);
  };
  call.RunUntilTheLastCardStays(grabbed, [&] {
    pixels = Grab(window.NativeX11Window());
    const bool same = !pixels.empty() && pixels == last;
    last = pixels;
    return same;
  });
  if (HasFatalFailure()) return;
  call.CheckPicture(shown);

  // A frame of the call, kept for people to look at.
  const std::string shot = (std::filesystem::current_path() / "video_call_window.png").string();
  EXPECT_TRUE(call.PumpUntil([&] { return window.SaveScreenshot(shot); }, std::chrono::seconds(3)));
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);
  call.End();
}

}  // namespace
}  // namespace voip
