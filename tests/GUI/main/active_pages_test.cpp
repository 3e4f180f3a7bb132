// The root frame and the view state: names of the states, one event per
// change of state (none within one state), the frame made, shown and
// followed once, an adopted frame left alone, the device of the last press,
// and views that are gone dropped from the event.
#include <gtest/gtest.h>

#include <vector>

#include "GUI/main/active_pages.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window.h"

namespace active_pages_test {
namespace {

using platform::make;
using platform::Ref;
using platform::String;
using platform::ui::viewmanagement::ApplicationView;
using platform::ui::viewmanagement::ApplicationViewState;
using platform::xaml::input::PointerDeviceType;
namespace xaml = platform::xaml;

// Drives GUI::ActivePages through a test window and checks what it reports about view states, the
// root frame and the last pointer press. Record subscribes to ViewStateChanged and turns each
// event into a Seen entry, so a test resizes the window through driver_ and then compares seen_
// with the changes it expects. Calling GetRootFrame is the turning point: sizes and presses are
// followed once it has made a frame, and stay unfollowed when it adopts one already shown. The
// last case adds handlers through GUI::FollowViewState, which sit in the same event.
struct Seen {
  std::int32_t state, old;
  // The second name is read from the sender while the event is being raised; it shows that the new
  // state is already stored when the handlers run.
  String name, current_name_in_handler;
};

class ActivePagesTest : public ::testing::Test {
 protected:
  void Record(const Ref<GUI::ActivePages>& pages) {
    // The handler is kept by the event of pages itself, so it captures a raw pointer; a captured
    // Ref would make the object hold itself.
    pages->ViewStateChanged.add([this, p = pages.get()](const Ref<platform::Object>& sender,
                                                         const Ref<GUI::VisualStateParams>& a) {
      EXPECT_EQ(sender.get(), static_cast<platform::Object*>(p));
      seen_.push_back({a->ViewState(), a->PreviousViewState(), a->StateName(), p->CurrentViewStateName()});
    });
  }

  xaml::testing::XamlTestDriver driver_;
  std::vector<Seen> seen_;
};

TEST_F(ActivePagesTest, ViewStateNames) {
  // 4 and -1 lie outside the four states and fall back to the name of state 0.
  const std::pair<std::int32_t, const char16_t*> cases[] = {
      {0, u"FullScreenLandscape"}, {1, u"Filled"}, {2, u"Snapped"},
      {3, u"FullScreenPortrait"},  {4, u"FullScreenLandscape"}, {-1, u"FullScreenLandscape"},
  };
  for (auto& [state, name] : cases) EXPECT_EQ(GUI::ActivePages::ViewStateName(state), String(name)) << state;
}

TEST_F(ActivePagesTest, ResizesRaiseOnlyChangesOfState) {
  driver_.SetWindowSize(1024, 768);  // filled before the frame: neither stored nor announced
  auto pages = make<GUI::ActivePages>();
  // The size was set before the object existed, so this 1 comes from the window and not from an
  // event the object heard.
  EXPECT_EQ(pages->CurrentViewState(), 1);
  EXPECT_EQ(pages->CurrentViewStateName(), u"Filled");
  Record(pages);
  driver_.SetWindowSize(1100, 768);  // no frame yet: nothing followed
  auto frame = pages->GetRootFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetRuntimeClassName(), u"GUI.CAppFrame");
  EXPECT_EQ(xaml::Window::Current()->Content(), Ref<xaml::UIElement>(frame));
  EXPECT_EQ(xaml::Window::Current()->ActivationCount(), 1);

  driver_.SetWindowSize(1000, 700);  // still filled
  // 1000 by 700 is state 1 again, and the resize to 1100 came before the frame, so neither left an
  // entry.
  EXPECT_TRUE(seen_.empty());
  driver_.SetWindowSize(320, 768);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].state, 2);
  EXPECT_EQ(seen_[0].old, 1);
  EXPECT_EQ(seen_[0].name, u"Snapped");
  EXPECT_EQ(seen_[0].current_name_in_handler, u"Snapped");
  EXPECT_EQ(pages->CurrentViewState(), 2);

  // The state the driver names wins over the size.
  driver_.SetViewState(ApplicationViewState::FullScreenPortrait);
  // The window is still 320 wide, which alone gave state 2; the named state gives 3, with 2 as the
  // state before.
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1].state, 3);
  EXPECT_EQ(seen_[1].old, 2);
  EXPECT_EQ(seen_[1].name, u"FullScreenPortrait");
}

TEST_F(ActivePagesTest, SecondCallSubscribesNothingMore) {
  auto pages = make<GUI::ActivePages>();
  auto window = xaml::Window::Current();
  // The window may have handlers of its own, so the counts are compared with this baseline and not
  // with fixed numbers.
  const auto size_handlers = window->SizeChanged.size();
  const auto press_handlers = window->CoreWindow()->PointerPressed.size();
  auto first = pages->GetRootFrame();
  EXPECT_EQ(window->SizeChanged.size(), size_handlers + 1);
  EXPECT_EQ(window->CoreWindow()->PointerPressed.size(), press_handlers + 1);
  // Whatever the window shows later, the frame stays.
  driver_.SetContent(make<xaml::controls::Grid>());
  // The window now shows a Grid, yet the call returns the frame it made first and neither
  // activates the window nor subscribes again.
  EXPECT_EQ(pages->GetRootFrame(), first);
  EXPECT_EQ(window->ActivationCount(), 1);
  EXPECT_EQ(window->SizeChanged.size(), size_handlers + 1);
  EXPECT_EQ(window->CoreWindow()->PointerPressed.size(), press_handlers + 1);
}

TEST_F(ActivePagesTest, AnAdoptedFrameGetsNoSubscriptions) {
  auto shown = make<xaml::controls::Frame>();
  // The frame must be in the window before GetRootFrame is called; that makes it an adopted one.
  driver_.SetContent(shown);
  auto window = xaml::Window::Current();
  const auto size_handlers = window->SizeChanged.size();
  auto pages = make<GUI::ActivePages>();
  Record(pages);
  EXPECT_EQ(pages->GetRootFrame(), shown);
  EXPECT_EQ(window->ActivationCount(), 0);
  EXPECT_EQ(window->SizeChanged.size(), size_handlers);
  EXPECT_EQ(window->CoreWindow()->PointerPressed.size(), 0u);
  // 320 wide would be a change to state 2, as in the resize test; with an adopted frame nobody
  // listens, so no event comes.
  driver_.SetWindowSize(320, 768);
  EXPECT_TRUE(seen_.empty());
}

TEST_F(ActivePagesTest, DeviceOfTheLastPress) {
  auto pages = make<GUI::ActivePages>();
  // This call subscribes to the presses; without it the ones below would go unnoticed.
  pages->GetRootFrame();
  auto panel = make<xaml::controls::Grid>();
  Ref<xaml::controls::Frame>(pages->GetRootFrame())->Content(panel);
  driver_.RunIdle();
  // 0 is both the value before any press and the value of Touch, so Touch is tested last, where it
  // has to replace the 1 left by Pen.
  EXPECT_EQ(pages->LastPointerDeviceType(), 0);
  driver_.PointerPress(panel);
  EXPECT_EQ(pages->LastPointerDeviceType(), 2);
  driver_.DevicePress(panel, PointerDeviceType::Pen);
  EXPECT_EQ(pages->LastPointerDeviceType(), 1);
  // A press that carries no point leaves the last device as it was.
  driver_.PressWithoutPoint();
  EXPECT_EQ(pages->LastPointerDeviceType(), 1);
  driver_.DevicePress(panel, PointerDeviceType::Touch);
  EXPECT_EQ(pages->LastPointerDeviceType(), 0);
}

TEST_F(ActivePagesTest, ViewsThatAreGoneAreDropped) {
  auto pages = make<GUI::ActivePages>();
  pages->GetRootFrame();
  std::vector<String> live_states;
  auto live = make<xaml::controls::Grid>();
  // FollowViewState calls the handler at once with the current state, which is the first entry of
  // live_states; the resize below adds the second.
  GUI::FollowViewState<xaml::controls::Grid>(
      *pages, live, [&](const Ref<xaml::controls::Grid>&, const String& name) { live_states.push_back(name); });
  int dead_calls = 0;
  // Each view loses its last reference at the end of its round, but its handler stays in the event
  // until the next change is raised.
  for (int i = 0; i < 1000; ++i) {
    auto view = make<xaml::controls::Grid>();
    GUI::FollowViewState<xaml::controls::Grid>(*pages, view,
                                               [&](const Ref<xaml::controls::Grid>&, const String&) { ++dead_calls; });
  }
  EXPECT_EQ(dead_calls, 1000);  // each applied the current state at once
  EXPECT_EQ(pages->ViewStateChanged.size(), 1001u);
  // One change of state raises the event: the 1000 handlers of dead views are removed without
  // running their callbacks, and 1001 shrinks to 1.
  driver_.SetWindowSize(320, 768);
  EXPECT_EQ(dead_calls, 1000);
  EXPECT_EQ(pages->ViewStateChanged.size(), 1u);
  ASSERT_EQ(live_states.size(), 2u);
  EXPECT_EQ(live_states[0], u"FullScreenLandscape");
  EXPECT_EQ(live_states[1], u"Snapped");
}

}  // namespace
}  // namespace active_pages_test
