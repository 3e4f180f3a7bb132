// The application object: the launch argument, the cold and warm launch,
// the ten steps of the first start, suspend and resume, and StopCore.
#include <gtest/gtest.h>

#include <thread>

#include "GUI/app/app.h"
#include "GUI/app/gui_request.h"
#include "GUI/app/notification_manager.h"
#include "tests/GUI/app/app_fixture.h"
#include "tests/servers/logind_test_server.h"
#include "tests/servers/notification_test_server.h"

namespace {

using velkin_test::AppTestBase;
using velkin_test::Log;

struct ParseCase {
  const char* name;
  std::u16string text;
  const char* aimId;
  const char* type;
  const char* imLogin;
  const char* imProtocol;
  const char* mailid;
};

TEST(ParseLaunchArgumentsTest, Table) {
  const ParseCase cases[] = {
      {"four keys, no mailid", uR"({"aimId":"123","type":"message","imLogin":"me@x","imProtocol":"velkin"})", "123",
       "message", "me@x", "velkin", ""},
      {"quotes as entities",
       u"{&quot;aimId&quot;:&quot;123&quot;,&quot;type&quot;:&quot;message&quot;,&quot;imLogin&quot;:&quot;me@x&quot;,"
       u"&quot;imProtocol&quot;:&quot;velkin&quot;}",
       "123", "message", "me@x", "velkin", ""},
      {"all five, mail", uR"({"aimId":"a","type":"email", "imLogin":"l","imProtocol":"p","mailid":"m7"})", "a", "email",
       "l", "p", "m7"},
      {"no type", uR"({"aimId":"123","imLogin":"me@x","imProtocol":"velkin"})", "123", "", "", "", ""},
      {"numeric aimId", uR"({"aimId":123,"type":"message","imLogin":"me","imProtocol":"velkin"})", "", "", "", "", ""},
      {"no aimId", uR"({"type":"message","imLogin":"me","imProtocol":"velkin"})", "", "", "", "", ""},
      {"not JSON", u"launch-from-tile", "", "", "", "", ""},
      {"JSON but no object", u"[\"aimId\"]", "", "", "", "", ""},
      {"empty", u"", "", "", "", "", ""},
      // Entities inside the values of JSON as given are decoded after the
      // parse: a value cannot add members or move the others.
      {"entities in a value", uR"({"aimId":"a&quot;, &quot;type&quot;:&quot;calls","type":"message"})",
       "a\", \"type\":\"calls", "message", "", "", ""},
      {"decimal reference in a value", uR"({"aimId":"x&#65;&amp;y","type":"calls"})", "xA&y", "calls", "", "", ""},
  };
  for (const auto& c : cases) {
    auto info = platform::make<GUI::CActivationInfo>();
    GUI::ParseLaunchArguments(platform::String(c.text), info);
    EXPECT_EQ(info->aimId.ToUtf8(), c.aimId) << c.name;
    EXPECT_EQ(info->type.ToUtf8(), c.type) << c.name;
    EXPECT_EQ(info->imLogin.ToUtf8(), c.imLogin) << c.name;
    EXPECT_EQ(info->imProtocol.ToUtf8(), c.imProtocol) << c.name;
    EXPECT_EQ(info->mailid.ToUtf8(), c.mailid) << c.name;
  }
  GUI::ParseLaunchArguments(platform::String(u"{}"), nullptr);  // no record: nothing, no failure
}

class AppTest : public AppTestBase {};

TEST_F(AppTest, ColdLaunchRunsTheFirstStartInOrderAndLeavesTheRecordPending) {
  for (auto state : {State::NotRunning, State::Terminated, State::ClosedByUser}) {
    services = std::make_shared<velkin_test::RecordingServices>();
    app = platform::make<velkin_test::StepLoggingApp>(services);
    Launch(uR"({"aimId":"42","type":"message","imLogin":"me","imProtocol":"velkin"})", state);
    const Log expected = {"step 1",
                          "ReadActiveLanguage",
                          "OverrideLanguage ru",
                          "step 2",
                          "CreateGuiDispatcher",
                          "step 3",
                          "SetLanguage ru",
                          "step 4",
                          "SetPendingActivation 42",
                          "step 5",
                          "CreateRootDispatcher",
                          "Start",
                          "step 6",
                          "PostSettings",
                          "step 7",
                          "ClearTiles",
                          "step 8",
                          "step 9",
                          "step 10"};
    EXPECT_EQ(*services->log, expected) << static_cast<int>(state);
    EXPECT_EQ(GUI::GetGUIDispatcher(), services->gui);
    EXPECT_EQ(services->pending->type.ToUtf8(), "message");
    EXPECT_GE(driver.Window()->ActivationCount(), 1);
    // The charm and the panes are wired.
    EXPECT_EQ(platform::ui::applicationsettings::SettingsPane::GetForCurrentView()->OpenForTest().size(), 6u);
    EXPECT_TRUE(platform::applicationmodel::search::SearchPane::GetForCurrentView()->SearchHistoryEnabled());
    app->StopCore();
  }
}

TEST_F(AppTest, ColdLaunchRaisesNoActivation) {
  services->route_aim = u"42";
  services->route = platform::make<GUI::CContactChatActivationArgs>();
  Launch(uR"({"aimId":"42","type":"message","imLogin":"me","imProtocol":"velkin"})", State::NotRunning);
  int raised = 0;
  Hub().ContactChatActivation.add([&](const auto&, const auto&) { ++raised; });
  EXPECT_EQ(raised, 0);
  for (const auto& line : *services->log) EXPECT_EQ(line.rfind("RouteActivation", 0), std::string::npos);
}

TEST_F(AppTest, WarmLaunchThatMatchesRaisesTheActivationOnceThenClearsTheTile) {
  Launch(u"", State::NotRunning);
  services->route_aim = u"42";
  services->route = platform::make<GUI::CContactChatActivationArgs>();
  Log order;
  std::vector<platform::Ref<GUI::CContactChatActivationArgs>> raised;
  Hub().ContactChatActivation.add([&](const auto&, const platform::Ref<GUI::CContactChatActivationArgs>& args) {
    raised.push_back(args);
    order.push_back("raised");
  });
  services->log->clear();
  Launch(uR"({"aimId":"42","type":"message","imLogin":"me","imProtocol":"velkin"})", State::Running);
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0], services->route);
  const Log expected = {"RouteActivation 42", "ClearTiles"};
  EXPECT_EQ(*services->log, expected);

  // Suspended is a running program too; a record that matches nothing
  // changes nothing.
  services->log->clear();
  Launch(uR"({"aimId":"7","type":"message","imLogin":"me","imProtocol":"velkin"})", State::Suspended);
  EXPECT_EQ(raised.size(), 1u);
  EXPECT_EQ(*services->log, Log{"RouteActivation 7"});
}

TEST_F(AppTest, WarmLaunchWithoutADispatcherRunsTheFirstStartFirst) {
  Launch(uR"({"aimId":"9","type":"calls","imLogin":"me","imProtocol":"velkin"})", State::Running);
  ASSERT_TRUE(services->gui);
  EXPECT_EQ(services->log->front(), "step 1");
  EXPECT_EQ(services->log->back(), "RouteActivation 9");
}

TEST_F(AppTest, SuspendAndResumeEachPostOneContainer) {
  Launch(u"", State::NotRunning);
  services->log->clear();
  app->Suspending.invoke(nullptr, nullptr);
  EXPECT_EQ(*services->log, Log{"PostAppState"});
  services->log->clear();
  app->Resuming.invoke(nullptr, nullptr);
  const Log expected = {"ClearTiles", "PostAppState"};
  EXPECT_EQ(*services->log, expected);

  auto& core = *services->gui->core;
  core.RunPosted();
  auto states = core.Of("OnAppStateChanged");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(platform::unbox<platform::String>(states[0]->GetValue(u"app_state_type")).ToUtf8(), "app_state_suspended");
  EXPECT_EQ(platform::unbox<platform::String>(states[1]->GetValue(u"app_state_type")).ToUtf8(), "app_state_resumed");
  EXPECT_EQ(states[0]->GetCount(), 1u);
}

TEST_F(AppTest, StopCoreRemovesTheCharmAndStopsTheCore) {
  Launch(u"", State::NotRunning);
  auto core = services->gui->core;
  app->StopCore();
  EXPECT_EQ(core->stopped.load(), 1);
  EXPECT_FALSE(app->CoreStopTimedOut());
  EXPECT_EQ(services->released, core);
  EXPECT_TRUE(platform::ui::applicationsettings::SettingsPane::GetForCurrentView()->OpenForTest().empty());
  app->StopCore();  // nothing left to stop
  EXPECT_EQ(core->stopped.load(), 1);
}

TEST_F(AppTest, StopCoreGivesUpOnACoreThatDoesNotStop) {
  Launch(u"", State::NotRunning);
  auto core = services->gui->core;
  core->Hold();
  app->StopCoreWait(std::chrono::milliseconds(50));
  const auto begin = std::chrono::steady_clock::now();
  app->StopCore();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  EXPECT_TRUE(app->CoreStopTimedOut());
  EXPECT_EQ(core->stopped.load(), 0);
  EXPECT_EQ(services->released, core);  // the slot is emptied all the same
  core->Release();
  for (int i = 0; i < 500 && core->stopped.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(core->stopped.load(), 1);
}


TEST_F(AppTest, SystemSleepAndWakeUpReachTheCoreAsAppStates) {
  velkin_test::TestSessionBus bus;
  ASSERT_TRUE(bus.Ok()) << bus.Why();
  velkin_test::LogindTestServer logind(bus.Address());
  ASSERT_TRUE(logind.Ok()) << logind.Why();
  Launch(u"", State::NotRunning);
  platform::system::SleepMonitor::Options options;
  options.bus_address = bus.Address();
  auto monitor = GUI::App::WatchSystemSleep(options, driver.Dispatcher());
  ASSERT_TRUE(monitor->WaitConnected(std::chrono::seconds(5))) << monitor->Why();
  ASSERT_TRUE(logind.WaitForOpenLocks(1));
  auto& core = *services->gui->core;
  // Pumps the UI queue and the core's posts until the core saw `count` app states.
  auto pump_until_states = [&](std::size_t count) {
    for (int i = 0; i < 500; ++i) {
      driver.Dispatcher()->RunUntilIdle();
      core.RunPosted();
      if (core.Of("OnAppStateChanged").size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  services->log->clear();

  ASSERT_TRUE(logind.EmitPrepareForSleep(true));
  ASSERT_TRUE(pump_until_states(1));
  EXPECT_EQ(*services->log, Log{"PostAppState"});
  // The application takes no deferral: the sleep may go on.
  EXPECT_TRUE(logind.WaitForOpenLocks(0));

  services->log->clear();
  ASSERT_TRUE(logind.EmitPrepareForSleep(false));
  ASSERT_TRUE(pump_until_states(2));
  EXPECT_EQ(*services->log, (Log{"ClearTiles", "PostAppState"}));
  EXPECT_TRUE(logind.WaitForOpenLocks(1));  // held again for the next sleep

  auto states = core.Of("OnAppStateChanged");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(platform::unbox<platform::String>(states[0]->GetValue(u"app_state_type")).ToUtf8(), "app_state_suspended");
  EXPECT_EQ(platform::unbox<platform::String>(states[1]->GetValue(u"app_state_type")).ToUtf8(), "app_state_resumed");
}

TEST_F(AppTest, ClosingTheWindowAsksTheCoreToShutDownOnce) {
  Launch(u"", State::NotRunning);
  services->log->clear();
  app->OnWindowClosed();
  EXPECT_TRUE(app->ShuttingDown());
  app->OnWindowClosed();  // a second close while shutting down
  EXPECT_EQ(*services->log, Log{"Shutdown"});
  EXPECT_FALSE(app->ExitRequested());  // the request's answer or time-out exits
}

TEST_F(AppTest, ClosingTheWindowBeforeAnyStartExitsAtOnce) {
  app->OnWindowClosed();
  EXPECT_TRUE(app->ExitRequested());
  EXPECT_TRUE(services->log->empty());
}

TEST_F(AppTest, ACoreThatNeverAnswersTheShutdownStillEndsTheApplicationInBoundedTime) {
  Launch(u"", State::NotRunning);
  auto core = services->gui->core;
  core->Hold();  // neither answers nor stops
  app->StopCoreWait(std::chrono::milliseconds(50));
  auto list = platform::make<GUI::CRequestList>();
  auto request = platform::make<GUI::ShutdownRequest>();
  const auto begin = std::chrono::steady_clock::now();
  GUI::SendGuiRequest(*list, request, core.get());
  driver.AdvanceClock(59 * 1000.0);
  EXPECT_FALSE(app->ExitRequested());
  driver.AdvanceClock(1000.0);  // the request's time-out
  EXPECT_TRUE(app->ExitRequested());
  EXPECT_TRUE(app->CoreStopTimedOut());
  EXPECT_EQ(services->released, core);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

}  // namespace
