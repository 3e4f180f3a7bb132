// The desktop's host over the built library: the presence tasks held back
// while the program's lock is held, the session's presence and the
// internet trigger with their conditions, the 15-minute triggers on the
// test clock, a failing run counted while the others run, and the library
// closed only once it may be unloaded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "platform/background/background_task_registration.h"
#include "platform/background/desktop_task_host.h"
#include "platform/background/session_presence_monitor.h"
#include "platform/clock/clock.h"
#include "platform/net/connectivity.h"
#include "tests/Umbrel/host/fake_logind_session.h"
#include "tests/Umbrel/host/umbrel_test_support.h"
#include "tests/servers/notification_test_server.h"

namespace {

using namespace umbrel_test;
using namespace platform::background;
using Level = platform::net::NetworkConnectivityLevel;

class DesktopHostTest : public UmbrelFixture {
 protected:
  void SetUp() override {
    UmbrelFixture::SetUp();
    // A skip or fatal failure in the base SetUp returns from that call alone, so this one has to
    // check before using root_.
    if (IsSkipped() || HasFatalFailure()) return;
    lock_ = root_.Base() / "instance.lock";
  }
  void TearDown() override {
    // The host goes before the base fixture is taken down, so it does not outlive what that
    // fixture set up. Closing the descriptor also drops a program lock that a test left held.
    host_.reset();
    if (lockFd_ >= 0) ::close(lockFd_);
    UmbrelFixture::TearDown();
  }

  static void Register(const char16_t* name, const char16_t* entry, Ref<IBackgroundTrigger> trigger,
                       std::vector<SystemConditionType> conditions) {
    auto builder = platform::make<BackgroundTaskBuilder>();
    builder->Name(name);
    builder->TaskEntryPoint(entry);
    builder->SetTrigger(trigger);
    for (auto c : conditions) builder->AddCondition(platform::make<SystemCondition>(c));
    builder->Register();
  }
  void StartHost() {
    host_ = std::make_unique<DesktopTaskHost>(VELKIN_UMBREL_FILE, lock_);
    std::string error;
    // A failed ASSERT leaves this helper but not the test that called it, so the test's later
    // lines would still run.
    ASSERT_TRUE(host_->Start(&error)) << error;
  }
  // Plays the running program by locking the file whose path the host was given. flock belongs to
  // the open file description, so the lock also counts against another open of that file within
  // this same process.
  void HoldProgramLock(bool hold) {
    if (hold) {
      // O_CLOEXEC keeps the descriptor out of executed children, where an inherited copy would
      // hold the lock after the close here.
      lockFd_ = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      // LOCK_NB makes a lock already held elsewhere fail the test at once instead of hanging it.
      ASSERT_EQ(::flock(lockFd_, LOCK_EX | LOCK_NB), 0);
    } else {
      ::close(lockFd_);
      // Marks the descriptor as closed, so that TearDown does not close the same number a second
      // time.
      lockFd_ = -1;
    }
  }

  std::filesystem::path lock_;
  int lockFd_ = -1;
  std::unique_ptr<DesktopTaskHost> host_;
};

TEST_F(DesktopHostTest, PresenceTasksRunOnlyWhileTheProgramDoesNot) {
  platform::net::ScopedConnectivityForTest online(Level::InternetAccess);
  VelkinAccount(6);
  Register(u"UserAwayTask", u"Umbrel.CUserAwayTask", platform::make<SystemTrigger>(SystemTriggerType::UserAway, false),
           {SystemConditionType::InternetAvailable});
  StartHost();
  // Made after the host started: it is mapped all the same.
  Register(u"UserPresentTask", u"Umbrel.CUserPresentTask",
           platform::make<SystemTrigger>(SystemTriggerType::UserPresent, false), {SystemConditionType::InternetAvailable});
  HoldProgramLock(true);
  EXPECT_EQ(host_->SetUserPresent(false), 0);
  EXPECT_EQ(host_->SetUserPresent(true), 0);
  // Even with both counts at 0, waiting first means a run started by mistake would have sent its
  // request before the count is read.
  BackgroundTaskHost::WaitForRuns();
  EXPECT_EQ(presence_->RequestCount(), 0u);
  HoldProgramLock(false);
  EXPECT_EQ(host_->SetUserPresent(false), 1);  // locked or idle: away
  // Waiting between the two changes fixes the order of the requests; otherwise "online" could
  // arrive ahead of "away".
  BackgroundTaskHost::WaitForRuns();
  EXPECT_EQ(host_->SetUserPresent(true), 1);  // unlocked and active: present
  BackgroundTaskHost::WaitForRuns();
  EXPECT_EQ(Shows(), (std::vector<std::string>{"away", "online"}));
}

// The trigger and the UserPresent condition become true at different times: the network comes back
// while the user is away, and the single run starts when the user returns. The entry point is the
// user-present task, hence "online".
TEST_F(DesktopHostTest, InternetTriggerWaitsForTheUserToBePresent) {
  platform::net::ScopedConnectivityForTest offline(std::nullopt);
  VelkinAccount(6);
  Register(u"UserStatusInternetAvailableTask", u"Umbrel.CUserPresentTask",
           platform::make<SystemTrigger>(SystemTriggerType::InternetAvailable, false),
           {SystemConditionType::InternetAvailable, SystemConditionType::UserPresent});
  StartHost();
  // Nothing is registered for UserAway here, so this call sets the condition to false and starts
  // no run.
  EXPECT_EQ(host_->SetUserPresent(false), 0);
  platform::net::ConnectivityProbe::SetForTest(Level::InternetAccess);
  EXPECT_EQ(host_->OnNetworkStatusChanged(), 0);  // pending while away
  BackgroundTaskHost::WaitForRuns();
  EXPECT_EQ(presence_->RequestCount(), 0u);
  EXPECT_EQ(host_->SetUserPresent(true), 1);
  BackgroundTaskHost::WaitForRuns();
  EXPECT_EQ(Shows(), std::vector<std::string>{"online"});
}

TEST_F(DesktopHostTest, TimerTriggersOnTheClockAndAFailingRunIsCounted) {
  platform::ScopedTestClock clock(platform::Clock::UnixSecondsToTicks(1'800'000'000));
  VelkinAccount(6, 3);
  // The timer task wants a 64-bit stamp; a boxed string makes its cast fail, which gives this test
  // its failing run.
  Value("last_app_activity_time", platform::box(String(u"not a stamp")));
  Register(u"UserStatusPollingTask", u"Umbrel.CUserStatusPollingTask", platform::make<TimeTrigger>(15, false),
           {SystemConditionType::InternetAvailable});
  Register(u"UserAwayTimerTask", u"Umbrel.CUserAwayTimerTask", platform::make<MaintenanceTrigger>(15, false),
           {SystemConditionType::InternetAvailable});
  StartHost();
  // This test sets no connectivity level, so the condition both tasks carry is set by hand.
  BackgroundTaskHost::SetCondition(SystemConditionType::InternetAvailable, true);
  EXPECT_EQ(host_->Tick([] { return true; }), 0);  // starts the period
  // One tick short of the period must start nothing; the single tick added next completes it and
  // starts both tasks.
  platform::Clock::AdvanceForTest(DesktopTaskHost::kTimerPeriodTicks - 1);
  EXPECT_EQ(host_->Tick([] { return true; }), 0);
  platform::Clock::AdvanceForTest(1);
  EXPECT_EQ(host_->Tick([] { return true; }), 2);
  BackgroundTaskHost::WaitForRuns();
  EXPECT_EQ(Shows(), std::vector<std::string>{"away"});  // the poll
  EXPECT_EQ(BackgroundTaskHost::FailedRunCount(), 1u);   // the timer task's invalid cast
  platform::Clock::AdvanceForTest(DesktopTaskHost::kTimerPeriodTicks);
  // The callback answers whether the machine is on mains power. With false the MaintenanceTrigger
  // is left out and the TimeTrigger still runs, so 1 of the 2 tasks starts.
  EXPECT_EQ(host_->Tick([] { return false; }), 1);  // on battery: no maintenance
  BackgroundTaskHost::WaitForRuns();
  const auto runs = BackgroundTaskHost::FinishedRuns();
  // Two runs from the first full period and one from the second make three.
  ASSERT_EQ(runs.size(), 3u);
  for (const auto& r : runs) {
    // Compares two booleans, so it holds both ways: the timer task's run must have failed and both
    // polling runs must have succeeded.
    EXPECT_EQ(r.result < 0, r.entry_point == String(u"Umbrel.CUserAwayTimerTask"));
  }
}

TEST_F(DesktopHostTest, TheLibraryIsClosedOnlyOnceItMayBeUnloaded) {
  StartHost();
  auto task = host_->Library()->ActivateInstance(u"Umbrel.CPushNotificationTask");
  EXPECT_FALSE(host_->Library()->TryUnload());
  EXPECT_EQ(host_->Library()->CloseCount(), 0);
  // The live task's code is inside the library, so its last reference has to go before the unload
  // can succeed.
  task = nullptr;
  EXPECT_TRUE(host_->Library()->TryUnload());
  EXPECT_EQ(host_->Library()->CloseCount(), 1);
}

}  // namespace

namespace {

using namespace umbrel_test;
using namespace platform::background;

// The session's lock and idle state, read from logind's stand-in on a
// private bus, decide the presence the host is told of.
class SessionPresenceTest : public DesktopHostTest {
 protected:
  void SetUp() override {
    DesktopHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    VELKIN_SKIP_UNLESS_AVAILABLE(bus_.Ok(), bus_.Why());
    logind_ = std::make_unique<FakeLogindSession>(bus_.Address());
    ASSERT_TRUE(logind_->Ok() && logind_->ManagerOk()) << logind_->Why();
  }
  void TearDown() override {
    monitor_.reset();
    logind_.reset();
    DesktopHostTest::TearDown();
  }
  // Waits (bounded) for the monitor's next report.
  std::optional<bool> NextReport() {
    std::unique_lock<std::mutex> g(lock_);
    // The predicate also covers a report that came before the wait began. After ten seconds
    // without one the result is nullopt, which fails a comparison with an expected value.
    reported_.wait_for(g, std::chrono::seconds(10), [this] { return !reports_.empty(); });
    if (reports_.empty()) return std::nullopt;
    const bool present = reports_.front();
    reports_.erase(reports_.begin());
    return present;
  }
  void StartMonitor() {
    SessionPresenceMonitor::Options options;
    options.bus_address = bus_.Address();
    monitor_ = std::make_unique<SessionPresenceMonitor>(
        [this](bool present) {
          std::lock_guard<std::mutex> g(lock_);
          reports_.push_back(present);
          reported_.notify_all();
        },
        options);
    // Signals are not kept for late listeners, so a change made before the monitor listens could
    // be missed.
    ASSERT_TRUE(monitor_->WaitUntilListening(std::chrono::seconds(10))) << monitor_->Why();
  }

  velkin_test::TestSessionBus bus_;
  std::unique_ptr<FakeLogindSession> logind_;
  std::unique_ptr<SessionPresenceMonitor> monitor_;
  // Hides the base class's lock_, which is a path. Code in this class and its tests gets the
  // mutex, while StartHost and HoldProgramLock still use the path.
  std::mutex lock_;
  std::condition_variable reported_;
  // A queue rather than a latest value, so two quick reports are both seen, in order.
  std::vector<bool> reports_;
};

TEST_F(SessionPresenceTest, LockedOrIdleFiresUserAwayAndBackFiresUserPresent) {
  platform::net::ScopedConnectivityForTest online(Level::InternetAccess);
  VelkinAccount(6);
  Register(u"UserAwayTask", u"Umbrel.CUserAwayTask", platform::make<SystemTrigger>(SystemTriggerType::UserAway, false),
           {SystemConditionType::InternetAvailable});
  Register(u"UserPresentTask", u"Umbrel.CUserPresentTask",
           platform::make<SystemTrigger>(SystemTriggerType::UserPresent, false), {SystemConditionType::InternetAvailable});
  StartHost();
  StartMonitor();
  struct Step {
    bool locked, idle;
    std::optional<bool> report;  // nothing when the presence stays
  };
  // Present means neither locked nor idle. Step three unlocks while idle is still set from step
  // two, so the user stays away and no report is due. The first expected report is false, so the
  // unlocked state at the start must not be reported either.
  const Step steps[] = {{true, false, false}, {true, true, std::nullopt}, {false, true, std::nullopt},
                        {false, false, true}, {false, true, false},       {false, false, true}};
  for (const Step& s : steps) {
    ASSERT_TRUE(logind_->SetLocked(s.locked));
    ASSERT_TRUE(logind_->SetIdle(s.idle));
    // No wait is spent on a silent step: a stray report would turn up as the wrong value in a
    // later step or be left in reports_ at the end.
    if (!s.report) continue;
    const auto present = NextReport();
    ASSERT_EQ(present, s.report);
    EXPECT_EQ(host_->SetUserPresent(*present), 1);
    BackgroundTaskHost::WaitForRuns();
  }
  EXPECT_EQ(Shows(), (std::vector<std::string>{"away", "online", "away", "online"}));
  std::lock_guard<std::mutex> g(lock_);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(SessionPresenceTest, MainsPowerAsLogindTellsIt) {
  logind_->SetOnExternalPower(true);
  EXPECT_TRUE(OnExternalPower(bus_.Address()));
  logind_->SetOnExternalPower(false);
  EXPECT_FALSE(OnExternalPower(bus_.Address()));
  logind_.reset();  // without logind: counted as mains
  EXPECT_TRUE(OnExternalPower(bus_.Address()));
}

TEST_F(SessionPresenceTest, WithoutLogindNothingIsReported) {
  logind_.reset();
  SessionPresenceMonitor::Options options;
  options.bus_address = bus_.Address();
  // Shorter than the ten-second wait below, leaving time for a call to run out and Why to be
  // filled in.
  options.call_timeout = std::chrono::milliseconds(2000);
  SessionPresenceMonitor monitor([](bool) { ADD_FAILURE() << "nothing to report"; }, options);
  EXPECT_FALSE(monitor.WaitUntilListening(std::chrono::seconds(10)));
  EXPECT_NE(monitor.Why().find("no session state"), std::string::npos) << monitor.Why();
}

}  // namespace
