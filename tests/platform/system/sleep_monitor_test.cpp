/*
 * Runs a SleepMonitor against a test logind on a test bus and checks when the sleep delay lock is
 * taken, held, released and taken again. logind signals travel over the bus to the monitor, which
 * raises suspending and resuming; the tests pump the UI dispatcher until the handlers have counted
 * themselves. A deferral taken in the suspending handler has to keep the lock open until it
 * completes or the sleep ends. Lock counts are read from the logind side, so they show what the
 * system would see. The last two tests do without logind: one has no bus at all, one drives the
 * event arguments directly.
 */
#include "platform/system/sleep_monitor.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/servers/logind_test_server.h"
#include "tests/servers/notification_test_server.h"
#include "tests/support/temp_folder.h"

namespace sleep_monitor_test {
namespace {

using platform::Ref;
using platform::system::SleepMonitor;
using platform::system::SuspendingDeferral;
using platform::system::SuspendingEventArgs;
using namespace std::chrono_literals;

// Members are built in declaration order, and logind_ needs the address of bus_, so bus_ must stay
// declared first. Destruction runs the other way round, which takes the test logind down before
// its bus.
class SleepMonitorTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, so the tests can rely on a running bus and
  // logind. The dispatcher is created last and shared by the monitor and PumpUntil.
  void SetUp() override {
    ASSERT_TRUE(bus_.Ok()) << bus_.Why();
    ASSERT_TRUE(logind_.Ok()) << logind_.Why();
    ui_ = platform::ui::CoreDispatcher::Create();
  }

  // The handlers capture the fixture, so a monitor must not outlive it; the tests keep it in a
  // local variable. An empty `suspending` means the event is counted and nothing more is done.
  std::unique_ptr<SleepMonitor> Monitor(std::function<void(const Ref<SuspendingEventArgs>&)> suspending = {}) {
    SleepMonitor::Options options;
    options.bus_address = bus_.Address();
    options.call_timeout = 2s;
    SleepMonitor::Handlers handlers;
    // The lock count is stored before suspended_ goes up, so a test that waits for suspended_ == 1
    // finds the matching entry in open_locks_seen_.
    handlers.suspending = [this, suspending](const Ref<SuspendingEventArgs>& args) {
      // What logind saw while the handler ran.
      open_locks_seen_.push_back(logind_.OpenLocks());
      ++suspended_;
      if (suspending) suspending(args);
    };
    handlers.resuming = [this] { ++resumed_; };
    auto monitor = std::make_unique<SleepMonitor>(options, handlers, ui_);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(monitor->WaitConnected(5s)) << monitor->Why();
    return monitor;
  }

  // A monitor whose handler took a deferral, after logind announced the
  // sleep and the handler ran; `deferral` stays empty when it did not.
  std::unique_ptr<SleepMonitor> SuspendedHoldingADeferral(Ref<SuspendingDeferral>* deferral) {
    // The lambda keeps the raw pointer, so the caller's Ref must outlive the monitor. The tests
    // declare it first for that reason.
    auto monitor = Monitor([deferral](const Ref<SuspendingEventArgs>& args) {
      *deferral = args->SuspendingOperation()->GetDeferral();
    });
    // The lock must be open before the sleep is announced; otherwise the signal could overtake the
    // Inhibit call and the lock counts would depend on timing.
    if (logind_.WaitForOpenLocks(1) && logind_.EmitPrepareForSleep(true)) {
      PumpUntil([&] { return suspended_ == 1; });
    }
    return monitor;
  }

  // Pumps the UI queue until `done` or about five seconds passed.
  template <class Pred>
  bool PumpUntil(Pred done) {
    // 500 rounds of 10 ms give the five seconds. The queue is drained before each check, so work
    // that is already queued counts in the first round.
    for (int i = 0; i < 500; ++i) {
      ui_->RunUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  velkin_test::TestSessionBus bus_;
  velkin_test::LogindTestServer logind_{bus_.Address()};
  Ref<platform::ui::CoreDispatcher> ui_;
  int suspended_ = 0;
  int resumed_ = 0;
  std::vector<std::size_t> open_locks_seen_;
};

TEST_F(SleepMonitorTest, TakesADelayLockForSleepAtStart) {
  auto monitor = Monitor();
  // Inhibitions count calls over the whole test, while open locks count those not yet released.
  // Waiting for the call first keeps the exact size check below from racing with it.
  ASSERT_TRUE(logind_.WaitForInhibitions(1));
  const auto calls = logind_.Inhibitions();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "sleep");
  EXPECT_EQ(calls[0].who, "velkin");
  EXPECT_FALSE(calls[0].why.empty());
  EXPECT_EQ(calls[0].mode, "delay");
  EXPECT_EQ(logind_.OpenLocks(), 1u);
  EXPECT_TRUE(monitor->HoldsDelayLock());
  // The lock goes with the monitor.
  monitor.reset();
  EXPECT_TRUE(logind_.WaitForOpenLocks(0));
}

TEST_F(SleepMonitorTest, TheLockIsReleasedOnlyWhenTheDeferralCompletes) {
  Ref<SuspendingDeferral> deferral;
  auto monitor = SuspendedHoldingADeferral(&deferral);
  ASSERT_TRUE(deferral);
  // The handler has returned; the deferral still holds the sleep back.
  ASSERT_TRUE(monitor->WaitIdle(5s));
  // WaitIdle has let the monitor finish its work, so a lock that was going to be released early
  // would already be gone here.
  EXPECT_EQ(logind_.OpenLocks(), 1u);
  deferral->Complete();
  EXPECT_TRUE(logind_.WaitForOpenLocks(0));
  deferral->Complete();  // a second completion changes nothing

  // Back from sleep: Resuming, and a new lock for the next sleep.
  ASSERT_TRUE(logind_.EmitPrepareForSleep(false));
  ASSERT_TRUE(PumpUntil([&] { return resumed_ == 1; }));
  // The total reaches two with the lock taken at start and the one taken after resume, and one of
  // them is open.
  EXPECT_TRUE(logind_.WaitForInhibitions(2));
  EXPECT_TRUE(logind_.WaitForOpenLocks(1));
  EXPECT_EQ(suspended_, 1);
}

TEST_F(SleepMonitorTest, WithoutADeferralTheLockGoesOnceTheHandlerReturned) {
  auto monitor = Monitor();
  ASSERT_TRUE(logind_.WaitForOpenLocks(1));
  ASSERT_TRUE(logind_.EmitPrepareForSleep(true));
  ASSERT_TRUE(PumpUntil([&] { return suspended_ == 1; }));
  EXPECT_TRUE(logind_.WaitForOpenLocks(0));
  // While the handler ran, the lock was held.
  ASSERT_EQ(open_locks_seen_.size(), 1u);
  EXPECT_EQ(open_locks_seen_[0], 1u);
}

TEST_F(SleepMonitorTest, ASleepThatEndsBeforeTheDeferralReleasesItsLockAndTakesANewOne) {
  Ref<SuspendingDeferral> deferral;
  auto monitor = SuspendedHoldingADeferral(&deferral);
  ASSERT_TRUE(deferral);
  // The sleep ends while the deferral is still pending, so the monitor has to drop the old lock
  // without waiting for Complete.
  ASSERT_TRUE(logind_.EmitPrepareForSleep(false));
  ASSERT_TRUE(PumpUntil([&] { return resumed_ == 1; }));
  ASSERT_TRUE(logind_.WaitForInhibitions(2));
  EXPECT_TRUE(logind_.WaitForOpenLocks(1));
  // The late completion leaves the new lock alone.
  deferral->Complete();
  // A count that should not change cannot be waited for, so the monitor is first left to handle
  // the late completion.
  ASSERT_TRUE(monitor->WaitIdle(5s));
  EXPECT_EQ(logind_.OpenLocks(), 1u);
}

TEST_F(SleepMonitorTest, SessionLockUnlockAndForeignSignalsAreNoSuspension) {
  auto monitor = Monitor();
  ASSERT_TRUE(logind_.WaitForOpenLocks(1));
  ASSERT_TRUE(logind_.EmitSessionSignal("Lock"));
  ASSERT_TRUE(logind_.EmitSessionSignal("Unlock"));
  // Another client of the bus says the system sleeps: not logind, so heard
  // by nobody. The round trip makes sure the daemon has handled it.
  sd_bus* other = nullptr;
  // A raw sd-bus connection acts as the second client. It must be marked as a bus client before
  // the start, so that it says Hello to the daemon and gets its own unique name.
  ASSERT_GE(sd_bus_new(&other), 0);
  ASSERT_GE(sd_bus_set_address(other, bus_.Address().c_str()), 0);
  ASSERT_GE(sd_bus_set_bus_client(other, 1), 0);
  ASSERT_GE(sd_bus_start(other), 0);
  // Path, interface and member are those of logind's own signal; the sender is what differs.
  ASSERT_GE(sd_bus_emit_signal(other, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                               "b", 1),
            0);
  sd_bus_message* reply = nullptr;
  ASSERT_GE(sd_bus_call_method(other, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetId", nullptr, &reply, ""),
            0);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(other);
  // logind's own resume comes after all of them.
  ASSERT_TRUE(logind_.EmitPrepareForSleep(false));
  ASSERT_TRUE(PumpUntil([&] { return resumed_ == 1; }));
  // One more drain runs any suspending event still queued, so the zero below is not just a matter
  // of being early.
  ui_->RunUntilIdle();
  EXPECT_EQ(suspended_, 0);
  EXPECT_EQ(logind_.OpenLocks(), 1u);
}

TEST_F(SleepMonitorTest, ARefusedLockStillRaisesTheEvents) {
  // Must come before Monitor(), since the monitor asks for its lock when it starts.
  logind_.FailInhibit(true);
  auto monitor = Monitor();
  EXPECT_FALSE(monitor->HoldsDelayLock());
  EXPECT_NE(monitor->Why().find("no delay lock"), std::string::npos);
  ASSERT_TRUE(logind_.EmitPrepareForSleep(true));
  ASSERT_TRUE(PumpUntil([&] { return suspended_ == 1; }));
  ASSERT_TRUE(logind_.EmitPrepareForSleep(false));
  ASSERT_TRUE(PumpUntil([&] { return resumed_ == 1; }));
}

TEST(SleepMonitorWithoutBusTest, RaisesNothingAndRunsOn) {
  velkin_test::TempFolder folder;
  SleepMonitor::Options options;
  options.bus_address = "unix:path=" + (folder.Path() / "no-bus").string();
  int raised = 0;
  SleepMonitor::Handlers handlers;
  handlers.suspending = [&](const Ref<SuspendingEventArgs>&) { ++raised; };
  handlers.resuming = [&] { ++raised; };
  // Nothing listens at the socket path inside the fresh folder. The null dispatcher is enough here
  // because no event is raised.
  SleepMonitor monitor(options, handlers, nullptr);
  EXPECT_FALSE(monitor.WaitConnected(5s));
  EXPECT_FALSE(monitor.Why().empty());
  EXPECT_FALSE(monitor.HoldsDelayLock());
  EXPECT_TRUE(monitor.WaitIdle(5s));
  EXPECT_EQ(raised, 0);
}

// Three things hold completion back: the raise itself and two deferrals. Completing the first one
// twice counts once, so `done` stays 0 until the second completes, and a repeated HandlersReturned
// does not fire the callback again.
TEST(SuspendingEventArgsTest, CompletesOnceWhenTheRaiseAndEveryDeferralAreDone) {
  int done = 0;
  auto args = platform::make<SuspendingEventArgs>([&] { ++done; });
  auto first = args->SuspendingOperation()->GetDeferral();
  auto second = args->SuspendingOperation()->GetDeferral();
  args->HandlersReturned();
  first->Complete();
  first->Complete();
  EXPECT_EQ(done, 0);
  second->Complete();
  EXPECT_EQ(done, 1);
  args->HandlersReturned();
  EXPECT_EQ(done, 1);

  // With no deferral taken, the return of the handlers completes at once, taking the shared
  // counter from 1 to 2.
  auto plain = platform::make<SuspendingEventArgs>([&] { ++done; });
  plain->HandlersReturned();
  EXPECT_EQ(done, 2);
}

}  // namespace
}  // namespace sleep_monitor_test
