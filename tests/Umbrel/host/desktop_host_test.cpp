// The desktop's host over the built library: the presence tasks held back
// while the program's lock is held, the session's presence and the
// internet trigger with their conditions, the 15-minute triggers on the
// test clock, a failing run counted while the others run, and the library
// closed only once it may be unloaded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/background/background_task_registration.h"
#include "platform/background/desktop_task_host.h"
#include "platform/clock/clock.h"
#include "platform/net/connectivity.h"
#include "tests/Umbrel/host/umbrel_test_support.h"

namespace {

using namespace umbrel_test;
using namespace platform::background;
using Level = platform::net::NetworkConnectivityLevel;

class DesktopHostTest : public UmbrelFixture {
 protected:
  void SetUp() override {
    UmbrelFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    lock_ = root_.Base() / "instance.lock";
  }
  void TearDown() override {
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
    ASSERT_TRUE(host_->Start(&error)) << error;
  }
  void HoldProgramLock(bool hold) {
    if (hold) {
      lockFd_ = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_EQ(::flock(lockFd_, LOCK_EX | LOCK_NB), 0);
    } else {
      ::close(lockFd_);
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
  Register(u"UserPresentTask", u"Umbrel.CUserPresentTask",
           platform::make<SystemTrigger>(SystemTriggerType::UserPresent, false), {SystemConditionType::InternetAvailable});
  StartHost();
  HoldProgramLock(true);
  EXPECT_EQ(host_->SetUserPresent(false), 0);
  EXPECT_EQ(host_->SetUserPresent(true), 0);
  BackgroundTaskHost::WaitForRuns();
  EXPECT_EQ(presence_->RequestCount(), 0u);
  HoldProgramLock(false);
  EXPECT_EQ(host_->SetUserPresent(false), 1);  // locked or idle: away
  BackgroundTaskHost::WaitForRuns();
  EXPECT_EQ(host_->SetUserPresent(true), 1);  // unlocked and active: present
  BackgroundTaskHost::WaitForRuns();
  EXPECT_EQ(Shows(), (std::vector<std::string>{"away", "online"}));
}

TEST_F(DesktopHostTest, InternetTriggerWaitsForTheUserToBePresent) {
  platform::net::ScopedConnectivityForTest offline(std::nullopt);
  VelkinAccount(6);
  Register(u"UserStatusInternetAvailableTask", u"Umbrel.CUserPresentTask",
           platform::make<SystemTrigger>(SystemTriggerType::InternetAvailable, false),
           {SystemConditionType::InternetAvailable, SystemConditionType::UserPresent});
  StartHost();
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
  Value("last_app_activity_time", platform::box(String(u"not a stamp")));
  Register(u"UserStatusPollingTask", u"Umbrel.CUserStatusPollingTask", platform::make<TimeTrigger>(15, false),
           {SystemConditionType::InternetAvailable});
  Register(u"UserAwayTimerTask", u"Umbrel.CUserAwayTimerTask", platform::make<MaintenanceTrigger>(15, false),
           {SystemConditionType::InternetAvailable});
  StartHost();
  BackgroundTaskHost::SetCondition(SystemConditionType::InternetAvailable, true);
  EXPECT_EQ(host_->Tick(true), 0);  // starts the period
  platform::Clock::AdvanceForTest(DesktopTaskHost::kTimerPeriodTicks - 1);
  EXPECT_EQ(host_->Tick(true), 0);
  platform::Clock::AdvanceForTest(1);
  EXPECT_EQ(host_->Tick(true), 2);
  BackgroundTaskHost::WaitForRuns();
  EXPECT_EQ(Shows(), std::vector<std::string>{"away"});  // the poll
  EXPECT_EQ(BackgroundTaskHost::FailedRunCount(), 1u);   // the timer task's invalid cast
  platform::Clock::AdvanceForTest(DesktopTaskHost::kTimerPeriodTicks);
  EXPECT_EQ(host_->Tick(false), 1);  // on battery: no maintenance
  BackgroundTaskHost::WaitForRuns();
  const auto runs = BackgroundTaskHost::FinishedRuns();
  ASSERT_EQ(runs.size(), 3u);
  for (const auto& r : runs) {
    EXPECT_EQ(r.result < 0, r.entry_point == String(u"Umbrel.CUserAwayTimerTask"));
  }
}

TEST_F(DesktopHostTest, TheLibraryIsClosedOnlyOnceItMayBeUnloaded) {
  StartHost();
  auto task = host_->Library()->ActivateInstance(u"Umbrel.CPushNotificationTask");
  EXPECT_FALSE(host_->Library()->TryUnload());
  EXPECT_EQ(host_->Library()->CloseCount(), 0);
  task = nullptr;
  EXPECT_TRUE(host_->Library()->TryUnload());
  EXPECT_EQ(host_->Library()->CloseCount(), 1);
}

}  // namespace
