// The real window under Xvfb, end to end: a view with a button, a text box
// and a list opens; input made through the X server's test extension clicks
// the button, types into the box and scrolls the list; a screenshot of the
// window is kept as a test artifact (xaml_window_e2e.png in the working
// folder of the test).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/media/draw/device.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/dispatcher_timer.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window/gtk_window.h"
#include "tests/servers/http_test_server.h"
#include "tests/support/require_tool.h"
#include "tests/support/xvfb_server.h"

// Last: X11 defines names that our headers use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Status

extern char** environ;

namespace platform::xaml::window {
namespace {

using namespace platform::xaml::controls;

using velkin_test::kXvfb;
using velkin_test::XvfbServer;

class GtkWindowEndToEndTest : public ::testing::Test {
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
    // No OpenGL either: GDK would otherwise load Mesa's software driver to
    // probe GL and unload it at exit, and a buffer the driver still held
    // then shows as a leak from an unloaded library, which no suppression
    // can name.
    setenv("GDK_DEBUG", "gl-disable", 1);
    setenv("GTK_A11Y", "none", 1);
    // The web process runs without a GPU and, as tests may run as root,
    // without the bubblewrap sandbox.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    gtk_ready_ = GtkXamlWindow::OpenDisplay();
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
  }

  static inline XvfbServer* server_ = nullptr;
  static inline bool gtk_ready_ = false;

  // Runs the window's loop until `done` holds (at most `seconds`).
  bool PumpUntil(GtkXamlWindow& w, const std::function<bool()>& done, double seconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      w.Iterate(false);
      usleep(2000);
    }
    return done();
  }
  // Runs the loop until no frame has been drawn for `quiet` seconds (at most
  // `seconds`): what the window still had to draw is drawn, however slowly
  // a busy machine runs it.
  void Settle(GtkXamlWindow& w, double quiet = 0.3, double seconds = 10) {
    auto frames = w.FramesDrawn();
    auto last_change = std::chrono::steady_clock::now();
    const auto deadline = last_change + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline &&
           std::chrono::steady_clock::now() - last_change < std::chrono::duration<double>(quiet)) {
      w.Iterate(false);
      usleep(2000);
      if (w.FramesDrawn() != frames) {
        frames = w.FramesDrawn();
        last_change = std::chrono::steady_clock::now();
      }
    }
  }
};

TEST_F(GtkWindowEndToEndTest, ClickTypeScrollAndScreenshotInARealWindow) {
  testing::XamlTestDriver driver;
  auto root = make<StackPanel>();
  root->Background(make<media::SolidColorBrush>(Colors::LightGray()));
  auto button = make<Button>();
  button->Content(box(String(u"Press")));
  button->Width(120);
  button->Height(40);
  button->Background(make<media::SolidColorBrush>(Colors::Orange()));
  int clicks = 0;
  button->Click.add([&clicks](auto, auto) { ++clicks; });
  auto text = make<TextBox>();
  text->Width(200);
  text->Height(32);
  text->Background(make<media::SolidColorBrush>(Colors::White()));
  text->BorderBrush(make<media::SolidColorBrush>(Colors::Black()));
  text->BorderThickness(Thickness(1));
  int text_changes = 0;
  text->TextChanged.add([&text_changes](auto, auto) { ++text_changes; });
  auto list = make<ListView>();
  list->Height(120);
  for (int i = 0; i < 60; ++i) list->Items()->Append(box(String::FromUtf8("Row " + std::to_string(i))));
  root->Children()->Append(button);
  root->Children()->Append(text);
  root->Children()->Append(list);
  driver.SetContent(root);

  GtkXamlWindow window(driver.Window(), "velkin test", 400, 300);
  window.Present();
  ASSERT_TRUE(PumpUntil(window, [&] { return window.FramesDrawn() > 0 && window.NativeX11Window() != 0; }));
  EXPECT_EQ(driver.Window()->Bounds().Width, 400);
  // Only what is in view is drawn: the rows below the list's viewport are not.
  EXPECT_GT(window.LastFrameElements(), 5u);
  EXPECT_LT(window.LastFrameElements(), 60u);

  Display* x = XOpenDisplay(server_->Display().c_str());
  ASSERT_NE(x, nullptr);
  // Mapped and shown before any input is made.
  ASSERT_TRUE(PumpUntil(window, [&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(x, window.NativeX11Window(), &a) && a.map_state == IsViewable;
  }));
  PumpUntil(window, [] { return false; }, 0.3);
  auto to_screen = [&](const Ref<UIElement>& e, double fx, double fy) {
    const Size s = e->RenderSize();
    const Point p = e->TransformToVisual(nullptr)->TransformPoint({s.Width * fx, s.Height * fy});
    int rx = 0, ry = 0;
    ::Window child;
    XTranslateCoordinates(x, window.NativeX11Window(), DefaultRootWindow(x), static_cast<int>(p.X),
                          static_cast<int>(p.Y), &rx, &ry, &child);
    return std::make_pair(rx, ry);
  };
  auto click_at = [&](const Ref<UIElement>& e, unsigned button_number) {
    auto [rx, ry] = to_screen(e, 0.5, 0.5);
    XTestFakeMotionEvent(x, -1, rx, ry, 0);
    XTestFakeButtonEvent(x, button_number, True, 0);
    XTestFakeButtonEvent(x, button_number, False, 0);
    XFlush(x);
  };

  // Click the button: its handler runs once.
  click_at(button, 1);
  EXPECT_TRUE(PumpUntil(window, [&] { return clicks >= 1; }));
  PumpUntil(window, [] { return false; }, 0.2);
  EXPECT_EQ(clicks, 1);

  // Click into the text box and type.
  click_at(text, 1);
  ASSERT_TRUE(PumpUntil(window, [&] { return FocusManager::GetFocusedElement() == Ref<Object>(text); }));
  for (KeySym k : {XK_h, XK_i}) {
    const KeyCode code = XKeysymToKeycode(x, k);
    XTestFakeKeyEvent(x, code, True, 0);
    XTestFakeKeyEvent(x, code, False, 0);
  }
  XFlush(x);
  EXPECT_TRUE(PumpUntil(window, [&] { return text->Text() == String(u"hi"); }));
  EXPECT_EQ(text->Text(), String(u"hi"));
  EXPECT_GE(text_changes, 2);

  // Scroll the list with the wheel: rows below the view come into it.
  auto host = list->ScrollHost();
  ASSERT_TRUE(host);
  auto row = as<UIElement>(list->ContainerFromIndex(10));
  ASSERT_TRUE(row);
  const double row_top_before = row->TransformToVisual(host)->TransformPoint({0, 0}).Y;
  EXPECT_GT(row_top_before, host->ViewportHeight());
  for (int i = 0; i < 3; ++i) click_at(list, 5);  // button 5: the wheel down
  EXPECT_TRUE(PumpUntil(window, [&] { return host->VerticalOffset() > 0; }));
  const double row_top_after = row->TransformToVisual(host)->TransformPoint({0, 0}).Y;
  EXPECT_LT(row_top_after, row_top_before);
  PumpUntil(window, [] { return false; }, 0.2);

  // The picture, kept for people to look at.
  const std::string shot = (std::filesystem::current_path() / "xaml_window_e2e.png").string();
  EXPECT_TRUE(PumpUntil(window, [&] { return window.SaveScreenshot(shot); }, 3));
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);
  XCloseDisplay(x);
}

// --- Frame clock ---
// No fixed pump: an idle window draws nothing, a running storyboard draws
// frames from GTK's frame clock until it ends, timers and work posted from
// other threads wake the window.
TEST_F(GtkWindowEndToEndTest, IdleWindowDrawsNothingAnimationsDrawUntilTheyEnd) {
  testing::XamlTestDriver driver;
  Clock::ResetForTest();  // real time: the window's frame clock and timers run on it
  auto root = make<Grid>();
  auto box = make<Border>();
  box->Width(100);
  box->Height(60);
  box->HorizontalAlignment(HorizontalAlignment::Left);
  box->VerticalAlignment(VerticalAlignment::Top);
  box->Background(make<media::SolidColorBrush>(Colors::Orange()));
  root->Children()->Append(box);
  driver.SetContent(root);

  GtkXamlWindow window(driver.Window(), "velkin frame clock", 300, 200);
  window.Present();
  ASSERT_TRUE(PumpUntil(window, [&] { return window.FramesDrawn() > 0 && window.NativeX11Window() != 0; }));
  Settle(window);  // mapped and sized
  const auto idle = window.FramesDrawn();
  PumpUntil(window, [] { return false; }, 0.4);
  EXPECT_EQ(window.FramesDrawn(), idle) << "an idle window drew";

  // A storyboard of 1.5 s draws frames while it runs (the frame clock's 60 a
  // second, less on a busy machine, but more than a few).
  auto fade = make<media::animation::DoubleAnimation>();
  fade->From(1.0);
  fade->To(0.2);
  fade->Duration(Duration::FromTimeSpan(TimeSpan::FromMilliseconds(1500)));
  media::animation::Storyboard::SetTarget(fade, box);
  media::animation::Storyboard::SetTargetProperty(fade, u"Opacity");
  auto story = make<media::animation::Storyboard>();
  story->Children()->Append(fade);
  story->Begin();
  ASSERT_TRUE(PumpUntil(window, [] { return !UiTimePump::HasAnimations(); }, 10));
  EXPECT_GE(window.FramesDrawn() - idle, 3u);
  EXPECT_NEAR(box->Opacity(), 0.2, 1e-9);
  // Its end stops them (one last frame may show the final value).
  Settle(window);
  const auto after = window.FramesDrawn();
  PumpUntil(window, [] { return false; }, 0.4);
  EXPECT_EQ(window.FramesDrawn(), after) << "frames went on after the animation ended";
  // Only the animated element's place was redrawn in those frames.
  EXPECT_LE(window.LastFrameElements(), 3u);

  // A timer wakes the window at its interval.
  auto timer = make<DispatcherTimer>();
  timer->Interval(TimeSpan::FromMilliseconds(40));
  int ticks = 0;
  timer->Tick.add([&ticks](auto, auto) { ++ticks; });
  timer->Start();
  EXPECT_TRUE(PumpUntil(window, [&] { return ticks >= 3; }, 3));
  timer->Stop();
  // Work posted from another thread wakes it.
  bool ran = false;
  std::thread([&] { driver.Dispatcher()->RunAsync(ui::CoreDispatcherPriority::Normal, [&ran] { ran = true; }); }).join();
  EXPECT_TRUE(PumpUntil(window, [&] { return ran; }, 3));
}

// --- The swap-chain panel's picture in a real window ---
// A presented picture shows at the panel's box (what the X server holds),
// opaque whatever its alpha; a second present redraws the panel's place
// alone, the elements around it are not drawn again.
TEST_F(GtkWindowEndToEndTest, APresentedPictureShowsAtThePanelsBoxAndANewOneRedrawsOnlyThePanel) {
  testing::XamlTestDriver driver;
  auto canvas = make<Canvas>();
  canvas->Background(make<media::SolidColorBrush>(Colors::White()));
  for (const auto& [x, y] : {std::pair{10, 10}, std::pair{250, 10}, std::pair{10, 190}}) {
    auto corner = make<Border>();
    corner->Width(40);
    corner->Height(30);
    corner->Background(make<media::SolidColorBrush>(Colors::Orange()));
    Canvas::SetLeft(corner.get(), x);
    Canvas::SetTop(corner.get(), y);
    canvas->Children()->Append(corner);
  }
  auto panel = make<SwapChainBackgroundPanel>();
  panel->Width(120);
  panel->Height(90);
  Canvas::SetLeft(panel.get(), 100);
  Canvas::SetTop(panel.get(), 60);
  canvas->Children()->Append(panel);
  driver.SetContent(canvas);

  GtkXamlWindow window(driver.Window(), "velkin panel test", 320, 240);
  window.Present();
  ASSERT_TRUE(PumpUntil(window, [&] { return window.FramesDrawn() > 0 && window.NativeX11Window() != 0; }));
  Display* x = XOpenDisplay(server_->Display().c_str());
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(PumpUntil(window, [&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(x, window.NativeX11Window(), &a) && a.map_state == IsViewable;
  }));
  Settle(window);
  const std::size_t all = window.LastFrameElements();  // the first frame drew everything
  ASSERT_GE(all, 5u);  // the canvas, three corners and the panel

  // A 4 x 2 picture: the left half (b, g, r, alpha), the right half black.
  auto chain = std::make_shared<::platform::draw::SwapChain>(4, 2, 2);
  panel->SetSwapChain(chain);
  auto present = [&](std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t alpha) {
    auto back = chain->GetBuffer(0);
    for (std::uint32_t row = 0; row < 2; ++row)
      for (std::uint32_t col = 0; col < 4; ++col) {
        const std::uint8_t px[4] = {col < 2 ? b : std::uint8_t(0), col < 2 ? g : std::uint8_t(0),
                                    col < 2 ? r : std::uint8_t(0), alpha};
        std::memcpy(back->Row(row) + col * 4, px, 4);
      }
    const auto received = panel->PicturesReceived();
    ASSERT_EQ(chain->Present(1), ::platform::draw::kOk);
    ASSERT_TRUE(PumpUntil(window, [&] { return panel->PicturesReceived() > received; }));
    Settle(window);
  };
  // What the X server shows at a point of the window, as 0xRRGGBB.
  auto shown = [&](int px, int py) -> unsigned long {
    XImage* image = XGetImage(x, window.NativeX11Window(), px, py, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xDEADBEEF;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  };

  present(0, 0, 255, 128);  // red, half transparent: still shown opaque
  EXPECT_EQ(shown(110, 70), 0xFF0000u);   // the left half of the panel
  EXPECT_EQ(shown(210, 140), 0x000000u);  // its right half
  EXPECT_EQ(shown(95, 55), 0xFFFFFFu);    // just outside it
  EXPECT_EQ(shown(225, 155), 0xFFFFFFu);
  EXPECT_EQ(shown(20, 20), 0xFFA500u);    // a corner element

  const auto frames = window.FramesDrawn();
  present(255, 0, 0, 255);  // blue
  EXPECT_GT(window.FramesDrawn(), frames);
  EXPECT_LE(window.LastFrameElements(), all - 3) << "the corners were drawn again";
  EXPECT_EQ(shown(110, 70), 0x0000FFu);
  EXPECT_EQ(shown(95, 55), 0xFFFFFFu);
  EXPECT_EQ(shown(260, 20), 0xFFA500u);
  const std::string shot = (std::filesystem::current_path() / "xaml_window_panel_picture.png").string();
  if (::testing::Test::HasFailure() && window.SaveScreenshot(shot)) ADD_FAILURE() << "window saved to " << shot;
  panel->SetSwapChain(nullptr);
  XCloseDisplay(x);
}

TEST_F(GtkWindowEndToEndTest, WebViewLoadsFromLoopbackAndOnlyAllowedPagesNotify) {
  const std::string page =
      "<html><body><p>web</p><script>window.external.notify('hello from ' + location.port);</script></body></html>";
  auto answer = [&page](const velkin_test::HttpRequestRecord&) {
    return velkin_test::HttpTestServer::Answer(200, page, "Content-Type: text/html\r\n");
  };
  velkin_test::HttpTestServer allowed(answer), other(answer);

  testing::XamlTestDriver driver;
  auto root = make<Grid>();
  auto web = make<WebView>();
  web->Width(300);
  web->Height(200);
  web->AllowedScriptNotifyUris().push_back(String::FromUtf8(allowed.Base() + "/"));
  std::vector<String> loaded, notes;
  web->LoadCompleted.add([&loaded](auto, const Ref<navigation::NavigationEventArgs>& a) { loaded.push_back(a->Uri()); });
  web->ScriptNotify.add([&notes](auto, const Ref<NotifyEventArgs>& a) { notes.push_back(a->Value()); });
  root->Children()->Append(web);
  driver.SetContent(root);

  GtkXamlWindow window(driver.Window(), "velkin web test", 400, 300);
  window.Present();
  web->Navigate(String::FromUtf8(allowed.Base() + "/page.html"));
  ASSERT_TRUE(PumpUntil(window, [&] { return !loaded.empty() && !notes.empty(); }, 30));
  EXPECT_EQ(window.WebViewCount(), 1u);
  EXPECT_EQ(loaded.back(), String::FromUtf8(allowed.Base() + "/page.html"));
  EXPECT_EQ(notes.back(), String::FromUtf8("hello from " + std::to_string(allowed.Port())));

  // Another origin loads, but its notification does not reach the element.
  const std::size_t notes_before = notes.size();
  web->Navigate(String::FromUtf8(other.Base() + "/page.html"));
  ASSERT_TRUE(PumpUntil(window, [&] { return loaded.size() >= 2; }, 30));
  PumpUntil(window, [] { return false; }, 1.0);
  EXPECT_EQ(notes.size(), notes_before);
  EXPECT_GE(other.RequestCount(), 1u);

  // Collapsing the element hides its view; taking it out removes it.
  root->Children()->Clear();
  PumpUntil(window, [&] { return window.WebViewCount() == 0; }, 2);
  EXPECT_EQ(window.WebViewCount(), 0u);
}

// --- Script notifications: only the top page, judged by its own address ---
TEST_F(GtkWindowEndToEndTest, AFrameOfAnotherOriginCannotNotifyThroughAnAllowedPage) {
  velkin_test::HttpTestServer other([](const velkin_test::HttpRequestRecord&) {
    const std::string frame =
        "<html><body><script>"
        "try { window.external.notify('from frame'); } catch (e) {}"
        "try { window.parent.external.notify('via parent'); } catch (e) {}"
        "try { window.webkit.messageHandlers.notify.postMessage({uri: 'http://127.0.0.1/', value: 'forged'}); }"
        " catch (e) {}"
        "document.dispatchEvent(new CustomEvent('velkin-external-notify', {detail: 'event'}));"
        "</script></body></html>";
    return velkin_test::HttpTestServer::Answer(200, frame, "Content-Type: text/html\r\n");
  });
  const std::string frame_src = other.Base() + "/frame.html";
  velkin_test::HttpTestServer allowed([frame_src](const velkin_test::HttpRequestRecord&) {
    const std::string page = "<html><body><iframe src='" + frame_src +
                             "' onload=\"window.external.notify('top')\"></iframe></body></html>";
    return velkin_test::HttpTestServer::Answer(200, page, "Content-Type: text/html\r\n");
  });

  testing::XamlTestDriver driver;
  auto root = make<Grid>();
  auto web = make<WebView>();
  web->Width(300);
  web->Height(200);
  web->AllowedScriptNotifyUris().push_back(String::FromUtf8(allowed.Base()));
  std::vector<String> notes;
  web->ScriptNotify.add([&notes](auto, const Ref<NotifyEventArgs>& a) { notes.push_back(a->Value()); });
  root->Children()->Append(web);
  driver.SetContent(root);
  GtkXamlWindow window(driver.Window(), "velkin web frame test", 400, 300);
  window.Present();
  web->Navigate(String::FromUtf8(allowed.Base() + "/page.html"));
  ASSERT_TRUE(PumpUntil(window, [&] { return !notes.empty(); }, 30));
  PumpUntil(window, [] { return false; }, 1.0);
  EXPECT_GE(other.RequestCount(), 1u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], String(u"top"));

  // The view's own string content may notify.
  web->NavigateToString(u"<html><body><script>window.external.notify('own');</script></body></html>");
  ASSERT_TRUE(PumpUntil(window, [&] { return notes.size() >= 2; }, 30));
  EXPECT_EQ(notes[1], String(u"own"));
}

TEST(WebViewScriptNotifyRule, OriginsDecide) {
  auto web = make<WebView>();
  web->AllowedScriptNotifyUris().push_back(u"http://127.0.0.1:8080/start");
  EXPECT_TRUE(web->IsScriptNotifyAllowed(u""));  // the view's own string content
  EXPECT_TRUE(web->IsScriptNotifyAllowed(u"HTTP://127.0.0.1:8080/other?x=1"));
  EXPECT_FALSE(web->IsScriptNotifyAllowed(u"http://127.0.0.1:8081/start"));
  EXPECT_FALSE(web->IsScriptNotifyAllowed(u"https://127.0.0.1:8080/start"));
  EXPECT_FALSE(web->IsScriptNotifyAllowed(u"http://127.0.0.1:8080.evil.example/"));
  EXPECT_FALSE(web->IsScriptNotifyAllowed(u"http://user@127.0.0.2:8080/"));
  EXPECT_FALSE(web->IsScriptNotifyAllowed(u"about:blank"));
  int raised = 0;
  web->ScriptNotify.add([&raised](auto, auto) { ++raised; });
  EXPECT_FALSE(web->RaiseScriptNotify(u"x", u"http://other/"));
  EXPECT_TRUE(web->RaiseScriptNotify(u"x", u"http://127.0.0.1:8080/a"));
  EXPECT_EQ(raised, 1);
}

}  // namespace
}  // namespace platform::xaml::window
