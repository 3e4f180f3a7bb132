/*
 * Checks which background tasks CBackgroundTaskManager registers for a given access status, and
 * how it stamps the time of last activity. A registration test sets the access status first and
 * then builds a manager, whose constructor runs a pass at once; later passes come from
 * RegisterTaskTriggers or OnAppStateChanged, and the outcome is read back from the platform's
 * registration list. The stamp takes another path: a timer tick posts a message to the root
 * dispatcher's queue, and the stored time changes when that message runs. Registrations, access
 * status and the dispatcher slot are process-wide, so the tests depend on the fixture's resets.
 */
#include "core/dispatcher/background_task_manager.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "background_test_support.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/exception.h"
#include "platform/threading/thread_pool_timer.h"

namespace {

using namespace background_test;
using Status = bg::BackgroundAccessStatus;
using Cond = bg::SystemConditionType;

// Long enough never to fire during a registration test.
constexpr std::chrono::milliseconds kQuiet{std::chrono::hours(1)};

// These names also serve as keys of local values: a successful registration removes the value
// stored under the task's name.
const std::u16string kInternet = u"UserStatusInternetAvailableTask";
const std::u16string kPresent = u"UserPresentTask";
const std::u16string kAway = u"UserAwayTask";
const std::u16string kPolling = u"UserStatusPollingTask";
const std::u16string kAwayTimer = u"UserAwayTimerTask";
const std::u16string kPollingTimer = u"UserStatusPollingTimerTask";

using BackgroundTaskManagerTest = BackgroundFixture;

// ---- what each task is registered with ----

struct Expected {
  std::u16string name;
  std::u16string entryPoint;
  bg::TriggerKind kind;
  bg::SystemTriggerType systemType;  // system triggers
  // Compared as a whole vector, so the order of the conditions counts too.
  std::vector<Cond> conditions;
};

// The ASSERT checks leave only this function; the calling test goes on to its next expected task,
// and the trace names the one that failed.
void ExpectRegistration(const Expected& e) {
  SCOPED_TRACE(std::string(e.name.begin(), e.name.end()));
  auto found = BackgroundFixture::Named(e.name);
  // Exactly one, so a duplicate registration fails here as well as a missing one.
  ASSERT_EQ(found.size(), 1u);
  const auto& r = found[0];
  EXPECT_EQ(Str(r->TaskEntryPoint()), e.entryPoint);
  EXPECT_EQ(r->Conditions(), e.conditions);
  ASSERT_TRUE(r->Trigger());
  EXPECT_EQ(r->Trigger()->Kind(), e.kind);
  // The switch goes by the expected kind, so the cast asks for the trigger type that the
  // registration should have.
  switch (e.kind) {
    case bg::TriggerKind::System: {
      auto t = platform::as<bg::SystemTrigger>(r->Trigger());
      ASSERT_TRUE(t);
      EXPECT_EQ(t->TriggerType(), e.systemType);
      EXPECT_FALSE(t->OneShot());
      break;
    }
    case bg::TriggerKind::Time: {
      auto t = platform::as<bg::TimeTrigger>(r->Trigger());
      ASSERT_TRUE(t);
      EXPECT_EQ(t->FreshnessTime(), 15u);
      EXPECT_FALSE(t->OneShot());
      break;
    }
    case bg::TriggerKind::Maintenance: {
      auto t = platform::as<bg::MaintenanceTrigger>(r->Trigger());
      ASSERT_TRUE(t);
      EXPECT_EQ(t->FreshnessTime(), 15u);
      EXPECT_FALSE(t->OneShot());
      break;
    }
    // A kind without a branch here fails openly instead of passing with its details unchecked.
    default:
      ADD_FAILURE() << "unexpected trigger kind";
  }
}

// The six registrations run four task classes: this one shares its entry point with kPresentTask,
// and the polling task shares its own with the polling timer task. What separates such a pair is
// the trigger and, here, the extra UserPresent condition.
const Expected kInternetTask{kInternet, u"Umbrel.CUserPresentTask", bg::TriggerKind::System,
                             bg::SystemTriggerType::InternetAvailable, {Cond::InternetAvailable, Cond::UserPresent}};
const Expected kPresentTask{kPresent, u"Umbrel.CUserPresentTask", bg::TriggerKind::System,
                            bg::SystemTriggerType::UserPresent, {Cond::InternetAvailable}};
const Expected kAwayTask{kAway, u"Umbrel.CUserAwayTask", bg::TriggerKind::System, bg::SystemTriggerType::UserAway,
                         {Cond::InternetAvailable}};
// The system type is just a filler for time and maintenance triggers; ExpectRegistration compares
// it in the System branch alone.
const Expected kPollingTask{kPolling, u"Umbrel.CUserStatusPollingTask", bg::TriggerKind::Time,
                            bg::SystemTriggerType::Invalid, {Cond::InternetAvailable}};
const Expected kAwayTimerTask{kAwayTimer, u"Umbrel.CUserAwayTimerTask", bg::TriggerKind::Maintenance,
                              bg::SystemTriggerType::Invalid, {Cond::InternetAvailable}};
const Expected kPollingTimerTask{kPollingTimer, u"Umbrel.CUserStatusPollingTask", bg::TriggerKind::Maintenance,
                                 bg::SystemTriggerType::Invalid, {Cond::InternetAvailable}};

// ---- registration per access status ----

struct AccessCase {
  const char* label;
  Status status;
  bool failRead;  // reading the status fails
  std::vector<std::u16string> registered;  // in registration order
};

TEST_F(BackgroundTaskManagerTest, RegistrationPerAccessStatus) {
  // Both lists follow the order of registration, because Names() reports that order. kInternet
  // leads both; the rest are either the lock-screen tasks or the timer tasks.
  const std::vector<std::u16string> granted = {kInternet, kPresent, kAway, kPolling};
  const std::vector<std::u16string> notGranted = {kInternet, kAwayTimer, kPollingTimer};
  const AccessCase cases[] = {
      {"unspecified", Status::Unspecified, false, notGranted},
      {"always-on", Status::AllowedWithAlwaysOnRealTimeConnectivity, false, granted},
      {"may-use-active", Status::AllowedMayUseActiveRealTimeConnectivity, false, granted},
      {"denied", Status::Denied, false, notGranted},
      {"status read fails", Status::AllowedMayUseActiveRealTimeConnectivity, true, notGranted},
  };
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share process-wide state. Without this the tasks of the previous case would be
    // found registered, and the next manager would add to them.
    UnregisterAll();
    ResetBackground();
    bg::BackgroundExecutionManager::SetAccessStatus(c.status);
    if (c.failRead) bg::BackgroundExecutionManager::FailAccessStatusForTest(platform::E_FAIL);

    CBackgroundTaskManager manager(kQuiet);  // the first pass runs in the constructor
    EXPECT_EQ(Names(), c.registered);
    // The manager should report the lock screen exactly in the cases that expect the granted list.
    EXPECT_EQ(manager.IsOnLockScreen(), c.registered == granted);
    for (const Expected* e : {&kInternetTask, &kPresentTask, &kAwayTask, &kPollingTask, &kAwayTimerTask,
                              &kPollingTimerTask}) {
      // Names() has already ruled out unwanted tasks, so the details are checked just for the
      // names this case expects.
      bool wanted = false;
      for (const auto& n : c.registered) wanted = wanted || n == e->name;
      if (wanted) ExpectRegistration(*e);
    }

    // A second pass with unchanged access registers nothing.
    std::vector<platform::Guid> before;
    // Task ids are compared because names would not show a task that was removed and registered
    // again: the name stays the same while the registration is a new one.
    for (const auto& r : bg::BackgroundTaskRegistration::AllTasksInOrder()) before.push_back(r->TaskId());
    manager.RegisterTaskTriggers();
    std::vector<platform::Guid> after;
    for (const auto& r : bg::BackgroundTaskRegistration::AllTasksInOrder()) after.push_back(r->TaskId());
    EXPECT_EQ(after, before);
  }
}

TEST_F(BackgroundTaskManagerTest, AccessGrantedLaterRemovesEveryTimerTaskAndCancelsItsInstances) {
  bg::BackgroundExecutionManager::SetAccessStatus(Status::Denied);
  CBackgroundTaskManager manager(kQuiet);
  ASSERT_EQ(Names(), (std::vector<std::u16string>{kInternet, kAwayTimer, kPollingTimer}));

  // Duplicates left by an earlier version.
  RegisterDirectly(kAwayTimer, u"Umbrel.Old");
  // With the duplicates there are two away-timer and three polling-timer registrations, five in
  // all, and the pass after access is granted has to remove each of them.
  RegisterDirectly(kPollingTimer, u"Umbrel.Old");
  RegisterDirectly(kPollingTimer, u"Umbrel.Old");

  // A running instance of the away-timer task (held by a deferral).
  class HoldingTask : public bg::IBackgroundTask {
   public:
    // Keeping the deferral leaves the instance running after Run returns, so there is something to
    // cancel later.
    void Run(const platform::Ref<bg::BackgroundTaskInstance>& instance) override { deferral = instance->GetDeferral(); }
    platform::Ref<bg::BackgroundTaskDeferral> deferral;
  };
  // The factory hands out this same object, so the deferral stays held for as long as the test
  // keeps its reference.
  auto holding = platform::make<HoldingTask>();
  bg::BackgroundTaskHost::RegisterEntryPoint(platform::String(u"Umbrel.CUserAwayTimerTask"),
                                             [holding] { return platform::Ref<bg::IBackgroundTask>(holding); });
  // Five registrations have a maintenance trigger at this point, but the test supplied a factory
  // for just one entry point, hence the single running instance below.
  ASSERT_GE(bg::BackgroundTaskHost::FireMaintenanceTriggers(), 1);
  auto running = bg::BackgroundTaskHost::RunningInstances();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_FALSE(running[0]->IsCanceled());

  bg::BackgroundExecutionManager::SetAccessStatus(Status::AllowedWithAlwaysOnRealTimeConnectivity);
  manager.RegisterTaskTriggers();

  EXPECT_EQ(Names(), (std::vector<std::u16string>{kInternet, kPresent, kAway, kPolling}));
  // The list of running instances holds its own reference, so the instance can still be asked
  // after its registration is gone.
  EXPECT_TRUE(running[0]->IsCanceled());
}

// Access lost is not the mirror image of access gained: the pass adds the two timer tasks but
// leaves the lock-screen tasks registered, so six names remain. kInternet belongs to both sets and
// is not added twice.
TEST_F(BackgroundTaskManagerTest, LockScreenTasksStayWhenAccessIsWithdrawn) {
  bg::BackgroundExecutionManager::SetAccessStatus(Status::AllowedMayUseActiveRealTimeConnectivity);
  CBackgroundTaskManager manager(kQuiet);
  bg::BackgroundExecutionManager::SetAccessStatus(Status::Denied);
  manager.RegisterTaskTriggers();
  EXPECT_EQ(Names(), (std::vector<std::u16string>{kInternet, kPresent, kAway, kPolling, kAwayTimer, kPollingTimer}));
}

TEST_F(BackgroundTaskManagerTest, RefusedTaskIsSkippedAndTheOthersRegistered) {
  bg::BackgroundExecutionManager::SetAccessStatus(Status::AllowedMayUseActiveRealTimeConnectivity);
  bg::BackgroundTaskBuilder::FailRegistrationForTest(platform::String(kAway.c_str()), platform::E_ACCESSDENIED);
  // Planted to show that the local value is removed after a successful registration, not before
  // the attempt.
  LocalValues()->SetString(platform::String(kAway.c_str()), platform::String(u"left"));

  CBackgroundTaskManager manager(kQuiet);
  // kPolling comes after the refused kAway in the set, so its presence shows that the pass carried
  // on.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{kInternet, kPresent, kPolling}));
  // Not registered: its local value stays.
  EXPECT_EQ(LocalValues()->GetString(platform::String(kAway.c_str())), platform::String(u"left"));

  // Once the platform accepts it, the next pass adds only that task.
  bg::BackgroundTaskBuilder::ClearRegistrationFailuresForTest();
  manager.RegisterTaskTriggers();
  // kAway now stands last: the list is in order of registration, and the three others were left as
  // they were.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{kInternet, kPresent, kPolling, kAway}));
  EXPECT_FALSE(LocalValues()->HasKey(platform::String(kAway.c_str())));
}

// Refuses the task both sets begin with and the first of the timer tasks. The third is still
// registered, so a failure at either point does not end the pass.
TEST_F(BackgroundTaskManagerTest, RefusedFirstTaskOfASetDoesNotStopTheSet) {
  bg::BackgroundExecutionManager::SetAccessStatus(Status::Denied);
  bg::BackgroundTaskBuilder::FailRegistrationForTest(platform::String(kInternet.c_str()), platform::E_FAIL);
  bg::BackgroundTaskBuilder::FailRegistrationForTest(platform::String(kAwayTimer.c_str()), platform::E_FAIL);
  CBackgroundTaskManager manager(kQuiet);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{kPollingTimer}));
}

TEST_F(BackgroundTaskManagerTest, RegisteringRemovesTheLocalValueNamedAfterTheTask) {
  bg::BackgroundExecutionManager::SetAccessStatus(Status::AllowedMayUseActiveRealTimeConnectivity);
  RegisterDirectly(kInternet, u"Umbrel.CUserPresentTask");  // found registered: its value stays
  for (const auto& name : {kInternet, kPresent, kAway, kPolling, kAwayTimer}) {
    LocalValues()->SetString(platform::String(name.c_str()), platform::String(u"value"));
  }
  // An unrelated key, to show that the removal goes by task name and does not clear the container.
  LocalValues()->SetInt32(platform::String(u"other_key"), 7);

  CBackgroundTaskManager manager(kQuiet);
  // The pass found this task already there and did not register it, so the value under its name
  // was left alone.
  EXPECT_TRUE(LocalValues()->HasKey(platform::String(kInternet.c_str())));
  EXPECT_FALSE(LocalValues()->HasKey(platform::String(kPresent.c_str())));
  EXPECT_FALSE(LocalValues()->HasKey(platform::String(kAway.c_str())));
  EXPECT_FALSE(LocalValues()->HasKey(platform::String(kPolling.c_str())));
  EXPECT_TRUE(LocalValues()->HasKey(platform::String(kAwayTimer.c_str())));  // not registered with access
  EXPECT_EQ(LocalValues()->GetInt32(platform::String(u"other_key")), 7);
}

// The look-alikes differ in letter case and in a trailing space. If either counted as the real
// task, the manager would skip its own registration and the count below would be 0.
TEST_F(BackgroundTaskManagerTest, NamesMatchExactly) {
  bg::BackgroundExecutionManager::SetAccessStatus(Status::Denied);
  RegisterDirectly(u"userawaytimertask", u"Umbrel.CUserAwayTimerTask");
  RegisterDirectly(u"UserAwayTimerTask ", u"Umbrel.CUserAwayTimerTask");
  CBackgroundTaskManager manager(kQuiet);
  EXPECT_EQ(Named(kAwayTimer).size(), 1u);

  // Unregistering leaves the look-alike names alone.
  manager.UnregisterTask(platform::String(kAwayTimer.c_str()));
  EXPECT_TRUE(Named(kAwayTimer).empty());
  EXPECT_EQ(Named(u"userawaytimertask").size(), 1u);
  EXPECT_EQ(Named(u"UserAwayTimerTask ").size(), 1u);
}

TEST_F(BackgroundTaskManagerTest, AppStateChangeRunsAPassOnlyWithAnAppStateType) {
  bg::BackgroundExecutionManager::SetAccessStatus(Status::Denied);
  CBackgroundTaskManager manager(kQuiet);
  // Clears what the constructor's pass registered, so a name found later proves that another pass
  // ran.
  UnregisterAll();

  manager.OnAppStateChanged(nullptr);
  EXPECT_TRUE(Names().empty());

  auto other = platform::make<GUI::CValueContainer>();
  // The text would be a fitting state, but it is stored under app_state and not app_state_type, so
  // no pass follows.
  other->SetValue(platform::String(u"app_state"), platform::box(platform::String(u"app_state_suspended")));
  manager.OnAppStateChanged(other);
  EXPECT_TRUE(Names().empty());

  // What matters is that the key is present with a string: "anything" starts a pass just like the
  // two real-looking states.
  for (const char16_t* state : {u"app_state_suspended", u"app_state_resumed", u"anything"}) {
    UnregisterAll();
    auto container = platform::make<GUI::CValueContainer>();
    container->SetValue(platform::String(u"app_state_type"), platform::box(platform::String(state)));
    manager.OnAppStateChanged(container);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{kInternet, kAwayTimer, kPollingTimer}));
  }
}

TEST_F(BackgroundTaskManagerTest, RegisterTaskBuildsARepeatingTaskWithItsConditions) {
  bg::BackgroundExecutionManager::SetAccessStatus(Status::Denied);
  CBackgroundTaskManager manager(kQuiet);
  UnregisterAll();
  LocalValues()->SetString(platform::String(u"MyTask"), platform::String(u"x"));
  auto r = manager.RegisterTask(platform::String(u"MyTask"), platform::String(u"Umbrel.CMine"),
                                platform::make<bg::SystemTrigger>(bg::SystemTriggerType::UserAway, false),
                                {Cond::UserPresent, Cond::InternetAvailable, Cond::SessionConnected});
  ASSERT_TRUE(r);
  EXPECT_EQ(Str(r->Name()), u"MyTask");
  EXPECT_EQ(Str(r->TaskEntryPoint()), u"Umbrel.CMine");
  // The conditions reach the registration complete and in the order given.
  EXPECT_EQ(r->Conditions(), (std::vector<Cond>{Cond::UserPresent, Cond::InternetAvailable, Cond::SessionConnected}));
  EXPECT_FALSE(LocalValues()->HasKey(platform::String(u"MyTask")));
  // Registering one task directly does not bring back the tasks removed above.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"MyTask"}));

  // A refusal reaches the caller; the value named after the task stays.
  LocalValues()->SetString(platform::String(u"Refused"), platform::String(u"x"));
  bg::BackgroundTaskBuilder::FailRegistrationForTest(platform::String(u"Refused"), platform::E_ACCESSDENIED);
  // Here the refusal is thrown to the caller, whereas a whole pass skips a refused task and goes
  // on.
  EXPECT_THROW(manager.RegisterTask(platform::String(u"Refused"), platform::String(u"Umbrel.CMine"),
                                    platform::make<bg::TimeTrigger>(15, false), {}),
               platform::Exception);
  EXPECT_TRUE(LocalValues()->HasKey(platform::String(u"Refused")));
}

// ---- activity stamp ----

TEST_F(BackgroundTaskManagerTest, StoreLastActivityTimeWritesTheCurrentTicks) {
  // The clock is fixed before the manager exists, so the stamp can be compared exactly.
  platform::ScopedTestClock clock(132000000000000000LL);
  CBackgroundTaskManager manager(kQuiet);
  manager.StoreLastActivityTime();
  auto value = settings_->GetValue(platform::String(u"last_app_activity_time"));
  // The box type is part of the stored format: StoredInt64 treats a value of another type as
  // absent.
  ASSERT_TRUE(platform::is_box_of<std::int64_t>(value));
  EXPECT_EQ(platform::unbox<std::int64_t>(value), 132000000000000000LL);

  // Ten seconds at 10,000,000 ticks each make the 100,000,000 ticks added below.
  platform::Clock::AdvanceForTest(10 * platform::Clock::kTicksPerSecond);
  manager.StoreLastActivityTime();
  EXPECT_EQ(StoredInt64(u"last_app_activity_time"), 132000000000000000LL + 100000000LL);
}

// The fixture leaves the dispatcher slot empty, so a post has nowhere to go and reports false.
TEST_F(BackgroundTaskManagerTest, NothingIsPostedWithoutARootDispatcher) {
  CBackgroundTaskManager manager(std::chrono::milliseconds(2));
  EXPECT_FALSE(manager.PostLastActivityTime());
  // Four ticks are more than the direct call above could account for, so the timer keeps running
  // although nothing can be posted.
  ASSERT_TRUE(WaitFor([&] { return manager.ActivityTimerTicks() >= 4; }));
  EXPECT_FALSE(StoredInt64(u"last_app_activity_time").has_value());
}

TEST_F(BackgroundTaskManagerTest, ActivityTimerPostsTheStampToTheRootQueueEveryPeriod) {
  platform::ScopedTestClock clock(131000000000000000LL);
  // This dispatcher is never started, so no root thread takes messages from the queue; the test
  // does that itself, one at a time.
  auto dispatcher = std::make_shared<CRootDispatcher>(nullptr, CRootDispatcherParts{});
  XOBRA_SetRootDispatcher(dispatcher);
  XOBRA_CSemaphoreMessageQueue* queue = dispatcher->GetRootQueue();

  CBackgroundTaskManager manager(std::chrono::milliseconds(5));
  // Posting writes nothing: the stamp is written when the root queue runs it.
  ASSERT_TRUE(WaitFor([&] { return queue->GetCount() >= 1; }));
  EXPECT_FALSE(StoredInt64(u"last_app_activity_time").has_value());

  for (std::int64_t step = 0; step < 3; ++step) {
    // The clock moves by 0, 7 and 14 ticks. A message may have been queued before the clock was
    // set, yet the stored value must equal now: the time is read when the message runs, not when
    // it is posted.
    const std::int64_t now = 131000000000000000LL + step * 7;
    platform::Clock::SetForTest(now);
    XOBRA_CMessage* message = nullptr;
    // The wait covers the gap until the next timer tick when the queue is empty.
    ASSERT_TRUE(queue->GetMessage(message, 10000));
    ASSERT_TRUE(queue->DispatchMessage(message));
    EXPECT_EQ(StoredInt64(u"last_app_activity_time"), now);
  }
  EXPECT_GE(manager.ActivityTimerTicks(), 3u);
}

// A queued stamp can outlive its manager. Running it must still succeed as a message, but it may
// no longer write the setting.
TEST_F(BackgroundTaskManagerTest, StampPostedBeforeTheManagerWentAwayDoesNothing) {
  auto dispatcher = std::make_shared<CRootDispatcher>(nullptr, CRootDispatcherParts{});
  XOBRA_SetRootDispatcher(dispatcher);
  XOBRA_CSemaphoreMessageQueue* queue = dispatcher->GetRootQueue();
  {
    CBackgroundTaskManager manager(kQuiet);
    EXPECT_TRUE(manager.PostLastActivityTime());
    // A direct call counts as a tick too; with kQuiet the timer itself has not fired, so the count
    // is exactly 1.
    EXPECT_EQ(manager.ActivityTimerTicks(), 1u);
  }
  ASSERT_EQ(queue->GetCount(), 1u);
  XOBRA_CMessage* message = nullptr;
  ASSERT_TRUE(queue->GetMessage(message, 0));
  ASSERT_TRUE(queue->DispatchMessage(message));
  EXPECT_FALSE(StoredInt64(u"last_app_activity_time").has_value());
}

TEST_F(BackgroundTaskManagerTest, NothingIsPostedOnceTheManagerIsGone) {
  auto dispatcher = std::make_shared<CRootDispatcher>(nullptr, CRootDispatcherParts{});
  XOBRA_SetRootDispatcher(dispatcher);
  XOBRA_CSemaphoreMessageQueue* queue = dispatcher->GetRootQueue();
  {
    CBackgroundTaskManager manager(std::chrono::milliseconds(1));
    // Two queued messages show that the timer is really running before the manager is destroyed.
    ASSERT_TRUE(WaitFor([&] { return queue->GetCount() >= 2; }));
  }
  // Taken after the destructor has returned; from here on the queue must not grow.
  const auto left = queue->GetCount();
  // Let the timer service and the pool run on for a while: a tick of the
  // deleted manager that was under way would land now.
  auto fired = std::make_shared<std::atomic<int>>(0);  // a call may outlast Cancel
  auto probe = platform::threading::ThreadPoolTimer::CreatePeriodicTimer(
      [fired](const platform::Ref<platform::threading::ThreadPoolTimer>&) { fired->fetch_add(1); },
      std::chrono::milliseconds(1));
  // Five firings of an independent timer with the same period show that the timer service has
  // moved on, without relying on a fixed sleep.
  ASSERT_TRUE(WaitFor([&] { return fired->load() >= 5; }));
  probe->Cancel();
  EXPECT_EQ(queue->GetCount(), left);
  // What was posted before does nothing when it runs.
  for (auto i = left; i > 0; --i) {
    XOBRA_CMessage* message = nullptr;
    ASSERT_TRUE(queue->GetMessage(message, 0));
    ASSERT_TRUE(queue->DispatchMessage(message));
  }
  EXPECT_FALSE(StoredInt64(u"last_app_activity_time").has_value());
}

TEST_F(BackgroundTaskManagerTest, RunningRootDispatcherWritesTheStamp) {
  // The whole path: timer -> process-wide root dispatcher -> root thread.
  auto dispatcher = std::make_shared<CRootDispatcher>(nullptr, CRootDispatcherParts{});
  XOBRA_SetRootDispatcher(dispatcher);
  dispatcher->Start();
  {
    CBackgroundTaskManager manager(std::chrono::milliseconds(3));
    // The manager must stay alive while waiting, since a stamp that runs after its end writes
    // nothing.
    EXPECT_TRUE(WaitFor([&] { return StoredInt64(u"last_app_activity_time").has_value(); }));
  }
  // Stopped after the manager's scope has ended and before the dispatcher is taken out of the
  // process-wide slot.
  dispatcher->Stop();
  XOBRA_SetRootDispatcher(nullptr);
}

TEST_F(BackgroundTaskManagerTest, ManagerCanGoWhileItsTimerFires) {
  auto dispatcher = std::make_shared<CRootDispatcher>(nullptr, CRootDispatcherParts{});
  XOBRA_SetRootDispatcher(dispatcher);
  dispatcher->Start();
  for (int i = 0; i < 20; ++i) {
    CBackgroundTaskManager manager(std::chrono::milliseconds(1));
    // The wanted tick count cycles through 0, 1 and 2, so managers are destroyed at different
    // points of the timer's life; with 0 the manager goes almost as soon as it is built. The
    // result is ignored, because what the test demands is that none of the 20 rounds crashes or
    // hangs.
    WaitFor([&] { return manager.ActivityTimerTicks() >= static_cast<std::uint64_t>(i % 3); });
  }
  dispatcher->Stop();
  XOBRA_SetRootDispatcher(nullptr);
}

}  // namespace
