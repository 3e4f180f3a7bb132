// Window, frame navigation, dialogs, the settings charm and the test driver.
#include <gtest/gtest.h>

#include <thread>

#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace platform::xaml {
namespace {

using controls::Frame;
using controls::Page;
using testing::XamlTestDriver;
namespace nav = navigation;

// Checks navigation, window state, dialogs, settings commands and the driver's own helpers, mostly
// by logging strings and comparing them with the expected order. Pages are built by factories
// registered under a type name, not by the test directly, so they reach the running test's log
// through this global pointer. It must be set before the first navigation and cleared before the
// log goes away. Tests on the main thread create their XamlTestDriver first and let it stand in
// for the user and the clock.
std::vector<std::string>* g_log = nullptr;

std::string Mode(nav::NavigationMode m) {
  switch (m) {
    case nav::NavigationMode::New: return "new";
    case nav::NavigationMode::Back: return "back";
    case nav::NavigationMode::Forward: return "forward";
    case nav::NavigationMode::Refresh: return "refresh";
  }
  return "?";
}

// Writes one log line for each navigation callback, beginning with the page's name, so the order
// of calls across pages can be compared as plain text.
class LoggingPage : public Page {
 public:
  explicit LoggingPage(std::string name) : name_(std::move(name)) {}
  bool cancel_leaving = false;

 protected:
  void OnNavigatedTo(const Ref<nav::NavigationEventArgs>& e) override {
    // A boxed "p1" on a new navigation gives "A to new p1"; without a parameter a dash stands in
    // its place.
    std::string p = e->Parameter() ? e->Parameter()->ToString().ToUtf8() : "-";
    g_log->push_back(name_ + " to " + Mode(e->NavigationMode()) + " " + p);
  }
  void OnNavigatingFrom(const Ref<nav::NavigatingCancelEventArgs>& e) override {
    // Logged before the answer is given, so a refused navigation leaves this line too, with no
    // "from" line after it.
    g_log->push_back(name_ + " leaving");
    e->Cancel(cancel_leaving);
  }
  void OnNavigatedFrom(const Ref<nav::NavigationEventArgs>& e) override {
    g_log->push_back(name_ + " from " + Mode(e->NavigationMode()));
  }

 private:
  std::string name_;
};

TEST(NavigationTest, FrameNavigatesWithBackStackAndPageEventsInOrder) {
  XamlTestDriver driver;
  std::vector<std::string> log;
  g_log = &log;
  Ref<LoggingPage> last_b;
  TypeActivator::Register(u"Test.PageA", [] { return Ref<Object>(make<LoggingPage>("A")); });
  // The factory stores each new B in last_b, which lets the test switch cancel_leaving on the live
  // page. It refers to a local, so Test.PageB may be activated only while this test runs.
  TypeActivator::Register(u"Test.PageB", [&] {
    last_b = make<LoggingPage>("B");
    return Ref<Object>(last_b);
  });
  auto frame = make<Frame>();
  frame->Navigated.add([&](auto, const Ref<nav::NavigationEventArgs>& e) {
    log.push_back("navigated " + e->SourcePageType().Name.ToUtf8());
  });
  driver.SetContent(frame);
  EXPECT_TRUE(frame->Navigate(u"Test.PageA", box(u"p1")));
  EXPECT_TRUE(frame->Navigate(TypeName{u"Test.PageB"}, box(u"p2")));
  EXPECT_TRUE(frame->CanGoBack());
  // The depth counts the pages behind the current one: A is there, B is not.
  EXPECT_EQ(frame->BackStackDepth(), 1);
  last_b->cancel_leaving = true;
  // The refusal comes back as false and B stays current.
  EXPECT_FALSE(frame->Navigate(u"Test.PageA"));  // B refuses to leave
  last_b->cancel_leaving = false;
  // Going back hands A its first parameter again, so the log ends this step with "p1" and mode
  // "back".
  frame->GoBack();
  EXPECT_FALSE(frame->CanGoBack());
  EXPECT_TRUE(frame->CanGoForward());
  // A is asked to leave before the unknown type makes the navigation fail, hence the lone "A
  // leaving" at the end of the list.
  EXPECT_FALSE(frame->Navigate(u"Test.Missing"));
  // Each row below is one call, in the order made above. Within a successful one the old page's
  // "leaving" and "from" come first, then the frame's Navigated event, then the new page's "to".
  const std::vector<std::string> want = {
      "navigated Test.PageA", "A to new p1",
      "A leaving", "A from new", "navigated Test.PageB", "B to new p2",
      "B leaving",
      "B leaving", "B from back", "navigated Test.PageA", "A to back p1",
      "A leaving",
  };
  EXPECT_EQ(log, want);
  EXPECT_EQ(frame->CurrentSourcePageType().Name, u"Test.PageA");
  driver.RunIdle();
  auto page = as<Page>(frame->Content());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Frame().get(), frame.get());
  EXPECT_EQ(page->ActualWidth(), 1366);  // laid out at the window size
  // `log` is a local of this test, so the pointer must not outlast it.
  g_log = nullptr;
}

TEST(NavigationTest, WindowSizeViewStateAndUnsnap) {
  XamlTestDriver driver;
  auto root = make<controls::Grid>();
  driver.SetContent(root);
  std::vector<double> widths;
  driver.Window()->SizeChanged.add([&](auto, const Ref<WindowSizeChangedEventArgs>& e) { widths.push_back(e->Size().Width); });
  driver.SetViewState(ui::viewmanagement::ApplicationViewState::Snapped);
  // The snapped width is already in the layout here, with no idle run in between.
  EXPECT_EQ(root->ActualWidth(), 320);
  EXPECT_EQ(ui::viewmanagement::ApplicationView::Value(), ui::viewmanagement::ApplicationViewState::Snapped);
  ui::viewmanagement::ApplicationView::SetUnsnapAllowedForTest(false);
  EXPECT_FALSE(ui::viewmanagement::ApplicationView::TryUnsnap());
  // The permission is a static setting shared beyond this test, so it is also left at true.
  ui::viewmanagement::ApplicationView::SetUnsnapAllowedForTest(true);
  EXPECT_TRUE(ui::viewmanagement::ApplicationView::TryUnsnap());
  driver.RunIdle();
  EXPECT_EQ(root->ActualWidth(), 1366);
  // Exactly two size changes: one for snapping and one for the allowed unsnap. The refused attempt
  // adds none.
  EXPECT_EQ(widths, (std::vector<double>{320, 1366}));
  driver.Window()->CoreWindow()->PointerCursor(make<ui::CoreCursor>(ui::CoreCursorType::Hand, 0));
  // Read back through Window::Current to show that it is the same window the driver holds.
  EXPECT_EQ(Window::Current()->CoreWindow()->PointerCursor()->Type(), ui::CoreCursorType::Hand);
}

TEST(NavigationTest, MessageDialogIsAnsweredByTheDriverAndOnlyOneShows) {
  XamlTestDriver driver;
  std::vector<std::string> log;
  auto dialog = make<ui::popups::MessageDialog>(u"Connect?");
  dialog->Commands()->Append(make<ui::popups::UICommand>(u"Yes", [&](auto) { log.push_back("yes invoked"); }));
  dialog->Commands()->Append(make<ui::popups::UICommand>(u"No", [&](auto) { log.push_back("no invoked"); }));
  // Indexes into Commands in the order appended: 0 is Yes and 1 is No, so dismissing counts as No.
  dialog->CancelCommandIndex(1);
  auto op = dialog->ShowAsync();
  // Attached while the dialog is still open; the log below shows that the chosen command's handler
  // runs before this one.
  op->Completed([&](const auto& o, AsyncStatus) { log.push_back("done " + o->GetResults()->Label().ToUtf8()); });
  EXPECT_EQ(driver.ShowingMessageDialog().get(), dialog.get());
  // The first dialog is still unanswered, and a second one is refused by an exception from
  // ShowAsync, not by a failed operation.
  EXPECT_THROW(make<ui::popups::MessageDialog>(u"second")->ShowAsync(), AccessDeniedException);
  EXPECT_TRUE(driver.DismissMessageDialog());  // Escape: the cancel command
  EXPECT_EQ(log, (std::vector<std::string>{"no invoked", "done No"}));
  EXPECT_FALSE(driver.AnswerMessageDialog(0));  // nothing shows now

  auto plain = make<ui::popups::MessageDialog>(u"Failed");
  auto op2 = plain->ShowAsync();
  // No command was appended, so showing the dialog added one; index 0 below answers with it.
  EXPECT_EQ(plain->Commands()->Size(), 1u);  // the implicit Close
  EXPECT_TRUE(driver.AnswerMessageDialog(0));
  EXPECT_EQ(op2->Status(), AsyncStatus::Completed);
}

TEST(NavigationTest, SettingsCharmCommands) {
  XamlTestDriver driver;
  auto pane = ui::applicationsettings::SettingsPane::GetForCurrentView();
  int opened = 0;
  // Commands are supplied on request: the driver's lookup raises this event and the handler adds
  // the entry anew.
  auto token = pane->CommandsRequested.add([&](auto, const Ref<ui::applicationsettings::SettingsPaneCommandsRequestedEventArgs>& e) {
    e->Request()->ApplicationCommands()->Append(make<ui::applicationsettings::SettingsCommand>(
        box(u"general_settings"), u"General", [&](auto) { ++opened; }));
  });
  // The driver finds a command by its label, "General", not by its id "general_settings".
  EXPECT_TRUE(driver.InvokeSettingsCommand(u"General"));
  EXPECT_FALSE(driver.InvokeSettingsCommand(u"Missing"));
  EXPECT_EQ(opened, 1);
  // The count is static and may include earlier calls, so only the difference is checked.
  const int before = ui::applicationsettings::SettingsPane::ShowCount();
  ui::applicationsettings::SettingsPane::Show();
  EXPECT_EQ(ui::applicationsettings::SettingsPane::ShowCount(), before + 1);
  // The handler refers to the local `opened`, so it is taken off the pane before that goes out of
  // scope.
  pane->CommandsRequested.remove(token);
}

TEST(DriverTest, ClickTypeDumpAndLightDismiss) {
  XamlTestDriver driver;
  auto root = make<controls::StackPanel>();
  root->Name(u"root");
  auto title = make<controls::TextBlock>();
  title->Text(u"Hello");
  title->FontSize(10);
  auto ok = make<controls::Button>();
  ok->Name(u"ok");
  ok->Content(box(u"OK"));
  ok->FontSize(10);
  auto box_ = make<controls::TextBox>();
  box_->FontSize(10);
  for (auto e : std::vector<Ref<UIElement>>{title, ok, box_}) root->Children()->Append(e);
  root->Width(100);
  // Left and top alignment keep the panel at its own size instead of stretching it over the
  // window, which the sizes in the dump rely on.
  root->HorizontalAlignment(HorizontalAlignment::Left);
  root->VerticalAlignment(VerticalAlignment::Top);
  driver.SetContent(root);
  int clicks = 0;
  ok->Click.add([&](auto, auto) { ++clicks; });
  EXPECT_TRUE(driver.Click(ok));
  EXPECT_EQ(clicks, 1);
  driver.TypeText(box_, u"abc");
  ok->IsEnabled(false);
  driver.RunIdle();
  // A disabled button cannot be clicked, and the driver says so by returning false.
  EXPECT_FALSE(driver.Click(ok));
  // Three rows of 12 at font size 10 make the panel's 36. The indented TextBlock is the one the
  // button made for its "OK" content, and the focus on the TextBox comes from TypeText.
  EXPECT_EQ(XamlTestDriver::Dump(root),
            "StackPanel #root 100x36\n"
            "  TextBlock \"Hello\" 100x12\n"
            "  Button #ok \"OK\" 100x12 [Disabled]\n"
            "    TextBlock \"OK\" 100x12\n"
            "  TextBox \"abc\" 100x12 [Focused]\n");
  auto popup = make<controls::primitives::Popup>();
  popup->Child(make<controls::Border>());
  popup->IsLightDismissEnabled(true);
  popup->IsOpen(true);
  // The result is the number of popups closed.
  EXPECT_EQ(driver.LightDismiss(), 1);
  EXPECT_FALSE(popup->IsOpen());
}

TEST(DriverTest, AdvanceClockRunsTimersAndAnimationsInTimeOrder) {
  XamlTestDriver driver;
  std::vector<std::string> log;
  auto timer = make<DispatcherTimer>();
  timer->Interval(TimeSpan::FromMilliseconds(250));
  timer->Tick.add([&](auto, auto) { log.push_back("tick"); });
  timer->Start();
  auto e = make<controls::Border>();
  auto anim = make<media::animation::DoubleAnimation>();
  // Only the end value is set, so the fade starts from the opacity the element has.
  anim->To(0.0);
  anim->Duration(Duration::FromTimeSpan(TimeSpan::FromMilliseconds(600)));
  media::animation::Storyboard::SetTarget(anim, e);
  media::animation::Storyboard::SetTargetProperty(anim, u"Opacity");
  auto sb = make<media::animation::Storyboard>();
  sb->Children()->Append(anim);
  sb->Completed.add([&](auto, auto) { log.push_back("faded"); });
  sb->Begin();
  driver.AdvanceClock(1000);
  // The timer is due at 250, 500, 750 and 1000 ms and the fade ends at 600, so "faded" falls
  // between the second and third tick although one call advances the whole second.
  EXPECT_EQ(log, (std::vector<std::string>{"tick", "tick", "faded", "tick", "tick"}));
  EXPECT_EQ(e->Opacity(), 0.0);
  timer->Stop();
}

// A thread that ends with its window still showing content: the window
// leaves the layout while the layout's per-thread state still exists
// (the sanitizer builds catch a use after free here).
TEST(NavigationTest, AThreadEndingWithAWindowAndContentEndsCleanly) {
  std::thread([] {
    // Held in a local, so it lives until the lambda returns; the thread's thread_local objects are
    // destroyed after that.
    auto dispatcher = ui::CoreDispatcher::Create();
    Window::Current()->Content(make<controls::Grid>());
    // Confirms that the content is still set as the thread ends, which is the state this test is
    // about.
    EXPECT_TRUE(Window::Current()->Content());
  }).join();
}

}  // namespace
}  // namespace platform::xaml
