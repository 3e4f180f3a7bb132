// The Search pane, search activation, keyboard and window-visibility
// handlers of the application object.
#include <gtest/gtest.h>

#include "GUI/app/app.h"
#include "GUI/app/notification_manager.h"
#include "tests/GUI/app/app_fixture.h"

namespace {

using platform::Ref;
using platform::applicationmodel::search::SearchPane;
using platform::ui::viewmanagement::InputPane;

// One raised search query. The defaulted comparison covers both fields, so comparing a whole
// vector checks the order, the number and the submitted flag of the queries at once.
struct Query {
  std::string text;
  bool submitted;
  bool operator==(const Query&) const = default;
};

class WindowHandlersTest : public velkin_test::AppTestBase {
 protected:
  // Listening begins after the launch, so whatever the launch itself raises is not recorded.
  void Start() {
    Launch(u"", State::NotRunning);
    Listen();
  }
  // Apart from Start so that a cold activation can be tested without a launch before it. The
  // handler appends to the shared vector, so a second call in one test would record each query
  // twice.
  void Listen() {
    Hub().SearchQueryChanged.add([this](const auto&, const Ref<GUI::CSearchQueryChangedArgs>& args) {
      queries.push_back({args->QueryText().ToUtf8(), args->IsSubmitted()});
    });
  }
  Ref<SearchPane> Pane() { return SearchPane::GetForCurrentView(); }
  void SearchActivation(const std::u16string& query, State state) {
    app->OnSearchActivated(platform::make<platform::applicationmodel::activation::SearchActivatedEventArgs>(
        platform::String(query), state));
  }
  // The pane comes from a static getter and not from the fixture, so its state has to be put back
  // here. The refusal is lifted before the pane is hidden, so that the closing can reset the text.
  void TearDown() override {
    Pane()->FailSetQueryTextForTest(false);
    Pane()->HideForTest();
  }

  std::vector<Query> queries;
};

TEST_F(WindowHandlersTest, TypingRaisesOneQueryPerCharacter) {
  Start();
  Pane()->ShowForTest();
  EXPECT_TRUE(queries.empty());  // opening raises nothing
  Pane()->TypeForTest(u"ab");
  const std::vector<Query> expected = {{"a", false}, {"ab", false}};
  EXPECT_EQ(queries, expected);
}

TEST_F(WindowHandlersTest, ClosingRaisesOneEmptyQueryASecondLater) {
  Start();
  Pane()->TypeForTest(u"x");
  queries.clear();
  Pane()->HideForTest();
  EXPECT_EQ(Pane()->QueryText().ToUtf8(), "");
  // The delay is checked from both sides: nothing after 999 ms, and the query with the next
  // millisecond, at 1000.
  driver.AdvanceClock(999);
  EXPECT_TRUE(queries.empty());
  driver.AdvanceClock(1);
  EXPECT_EQ(queries, (std::vector<Query>{{"", false}}));
  driver.AdvanceClock(5000);  // the timer ticks once
  EXPECT_EQ(queries.size(), 1u);
}

TEST_F(WindowHandlersTest, ClosingTwiceWithinASecondRaisesTwoEachASecondAfterItsClosing) {
  Start();
  Pane()->ShowForTest();
  Pane()->HideForTest();
  driver.AdvanceClock(400);
  Pane()->ShowForTest();
  Pane()->HideForTest();
  // With the first closing at 0 ms and the second at 400 ms, this reaches 1000: only the first
  // query is due. The second falls due at 1400, so it is still absent at 1399. A timer restarted
  // by the second closing would give none here.
  driver.AdvanceClock(600);
  EXPECT_EQ(queries.size(), 1u);
  driver.AdvanceClock(399);
  EXPECT_EQ(queries.size(), 1u);
  driver.AdvanceClock(1);
  EXPECT_EQ(queries.size(), 2u);
}

TEST_F(WindowHandlersTest, EmptyQueryFollowsAlsoWhenThePaneRefusesItsText) {
  Start();
  Pane()->TypeForTest(u"abc");
  queries.clear();
  Pane()->FailSetQueryTextForTest(true);
  Pane()->HideForTest();
  driver.AdvanceClock(1000);
  EXPECT_EQ(queries, (std::vector<Query>{{"", false}}));
}

TEST_F(WindowHandlersTest, SearchActivationOfTheRunningProgramIsSubmitted) {
  Start();
  for (auto state : {State::Running, State::Suspended}) {
    queries.clear();
    SearchActivation(u"bob", state);
    EXPECT_EQ(queries, (std::vector<Query>{{"bob", true}}));
  }
}

TEST_F(WindowHandlersTest, ColdSearchActivationStartsWithTheQuery) {
  SearchActivation(u"alice", State::ClosedByUser);
  ASSERT_TRUE(services->gui);
  // The query waits as a pending aim with an empty type, and is taken from there when the main
  // page reports that it has loaded.
  ASSERT_TRUE(services->pending);
  EXPECT_EQ(services->pending->aimId.ToUtf8(), "alice");
  EXPECT_TRUE(services->pending->type.IsEmpty());
  Listen();
  EXPECT_TRUE(queries.empty());  // nothing raised on its own
  // The main page appears: the query is its first search, once.
  Hub().Raise(Hub().MainControlLoaded, platform::make<GUI::CMainControlLoadedArgs>());
  EXPECT_EQ(queries, (std::vector<Query>{{"alice", true}}));
  Hub().Raise(Hub().MainControlLoaded, platform::make<GUI::CMainControlLoadedArgs>());
  EXPECT_EQ(queries.size(), 1u);
}

TEST_F(WindowHandlersTest, KeyboardReportsHeightAndTakesTheFocusFlagBack) {
  Start();
  std::vector<std::pair<bool, double>> seen;
  bool clear_flag = false;
  Hub().KeyboardShowed.add([&](const auto&, const Ref<GUI::CKeyboardShowedArgs>& args) {
    seen.push_back({args->IsShowed(), args->Height()});
    if (clear_flag) args->EnsuredFocusedElementInView(false);
  });
  auto pane = InputPane::GetForCurrentView();
  bool platform_flag = false;
  // The expectations need this handler to run after the application's own one, because it reads
  // the flag as the hub's subscribers left it.
  auto token = pane->Showing.add([&](auto, Ref<platform::ui::viewmanagement::InputPaneVisibilityEventArgs> args) {
    platform_flag = args->EnsuredFocusedElementInView();
  });
  driver.ShowInputPane(300);
  EXPECT_TRUE(platform_flag);  // nobody touched it: the platform leaves the content
  clear_flag = true;
  driver.ShowInputPane(280);
  EXPECT_FALSE(platform_flag);  // a subscriber let the platform move the content
  // The handler writes to a local by reference, so it is removed while that local still exists.
  pane->Showing.remove(token);
  clear_flag = false;
  driver.HideInputPane();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(true, 300.0));
  EXPECT_EQ(seen[1], std::make_pair(true, 280.0));
  EXPECT_FALSE(seen[2].first);
}

TEST_F(WindowHandlersTest, WindowVisibleFlagFollowsTheWindowFromTheFirstStart) {
  Start();
  EXPECT_TRUE(services->gui->IsWindowVisible());
  driver.Window()->SetVisibleForTest(false);
  EXPECT_FALSE(services->gui->IsWindowVisible());
  driver.Window()->SetVisibleForTest(true);
  EXPECT_TRUE(services->gui->IsWindowVisible());
}

}  // namespace
