/*
 * Checks background tasks from registration to run: a builder stores a registration in a JSON file
 * under the data root, and firing a trigger on the host looks up matching registrations and runs
 * the task their entry point makes. The fixture gives each test its own data root and resets the
 * process-wide host, builder and access manager around it. Task bodies report through variables of
 * the fixture or the test, which are read once the firing call returns. The last test follows an
 * access request that completes on another thread, so it waits on atomics instead.
 */
#include <gtest/gtest.h>

#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <atomic>
#include <chrono>

#include "platform/background/background_execution_manager.h"
#include "platform/background/background_task_host.h"
#include "platform/background/background_task_registration.h"
#include "platform/core/exception.h"
#include "platform/storage/data_root.h"
#include "tests/support/hresult_of.h"
#include "tests/support/temp_folder.h"

namespace {

using velkin_test::HResultOf;

namespace fs = std::filesystem;
using platform::make;
using platform::Ref;
using platform::String;
using namespace platform::background;

// Reads in binary so that comparisons are exact to the byte. A file that can't be opened gives an
// empty string, which then fails the caller's comparison.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Counts its runs; optionally takes a deferral and keeps it.
class CountingTask : public IBackgroundTask {
 public:
  explicit CountingTask(std::function<void(const Ref<BackgroundTaskInstance>&)> body) : body_(std::move(body)) {}
  // Catches nothing: an exception from the body goes on to the host, which is what
  // FailingTaskDoesNotStopTheOthers depends on.
  void Run(const Ref<BackgroundTaskInstance>& instance) override { body_(instance); }

 private:
  std::function<void(const Ref<BackgroundTaskInstance>&)> body_;
};

class BackgroundTaskTest : public ::testing::Test {
 protected:
  // The host, builder and access manager are used through static calls, so what one test sets
  // would reach the next. Passing S_OK as the failure code switches the injected access failure
  // off.
  void SetUp() override {
    folder_ = std::make_unique<velkin_test::TempFolder>();
    root_ = folder_->Path();
    platform::storage::SetDataRoot(root_);
    BackgroundTaskHost::ResetForTest();
    BackgroundTaskBuilder::ClearRegistrationFailuresForTest();
    BackgroundExecutionManager::FailAccessStatusForTest(platform::S_OK);
    // This is the answer a request stores when no decision exists yet; tests that want another one
    // replace it after SetUp.
    BackgroundExecutionManager::SetRequestAnswer(BackgroundAccessStatus::AllowedMayUseActiveRealTimeConnectivity);
  }
  // Runs even when an ASSERT has ended the test early, so it undoes hooks a test may have left on.
  // Holding is switched off and the held requests are completed while the data root still points
  // at this test's folder.
  void TearDown() override {
    BackgroundTaskHost::ResetForTest();
    BackgroundTaskBuilder::ClearRegistrationFailuresForTest();
    BackgroundExecutionManager::FailAccessStatusForTest(platform::S_OK);
    BackgroundExecutionManager::HoldRequestsForTest(false);
    BackgroundExecutionManager::CompleteHeldRequestsForTest();
    platform::storage::SetDataRoot({});
    // The error_code overload reports a failed removal through ec instead of throwing out of
    // TearDown, and the result is ignored.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Static, so lambdas and threads that don't capture the fixture can call it. Conditions are
  // added in the order given, which the stored file keeps. A refusal by the builder leaves here as
  // an exception.
  static Ref<BackgroundTaskRegistration> Register(const String& name, const String& entry,
                                                  Ref<IBackgroundTrigger> trigger,
                                                  std::vector<SystemConditionType> conditions = {}) {
    auto b = make<BackgroundTaskBuilder>();
    b->Name(name);
    b->TaskEntryPoint(entry);
    b->SetTrigger(trigger);
    for (auto c : conditions) b->AddCondition(make<SystemCondition>(c));
    return b->Register();
  }

  // Entry point whose runs append the task name to `log`.
  void Track(const String& entry) {
    // The factory and the task it makes both capture this, so the entry point must not be run once
    // the fixture is gone.
    BackgroundTaskHost::RegisterEntryPoint(entry, [this, entry] {
      return Ref<IBackgroundTask>(make<CountingTask>([this, entry](const Ref<BackgroundTaskInstance>& i) {
        // An entry reads like "Fine:C": entry point, then registration name. The name is needed
        // because several registrations may share one entry point.
        log_.push_back(entry.ToUtf8() + ":" + i->Task()->Name().ToUtf8());
      }));
    });
  }

  std::unique_ptr<velkin_test::TempFolder> folder_;
  fs::path root_;
  // Filled in run order without a lock. Tests read it straight after a firing call, so they count
  // on the tasks having run before that call returns.
  std::vector<std::string> log_;
};

// Checks the same registrations twice: through the objects read back, and as the exact text on
// disk.
TEST_F(BackgroundTaskTest, RegistersListsAndPersistsTheDocumentedForm) {
  auto reg = Register(u"UserStatusInternetAvailableTask", u"Umbrel.CUserPresentTask",
                      make<SystemTrigger>(SystemTriggerType::InternetAvailable, false),
                      {SystemConditionType::InternetAvailable, SystemConditionType::UserPresent});
  Register(u"UserStatusPollingTask", u"Umbrel.CUserStatusPollingTask", make<TimeTrigger>(15, false),
           {SystemConditionType::InternetAvailable});
  // The returned object is dropped here on purpose of the check below: a registration lives in the
  // store and must still be listed without it.
  Register(u"UserAwayTimerTask", u"Umbrel.CUserAwayTimerTask", make<MaintenanceTrigger>(15, true));
  Register(u"Push", u"Umbrel.CPush", make<PushNotificationTrigger>());

  auto all = BackgroundTaskRegistration::AllTasks();
  ASSERT_EQ(all->Size(), 4u);
  // An ASSERT, because the Lookup that follows needs the key to be there.
  ASSERT_TRUE(all->HasKey(reg->TaskId()));
  auto back = all->Lookup(reg->TaskId());
  EXPECT_EQ(back->Name(), String(u"UserStatusInternetAvailableTask"));
  EXPECT_EQ(back->TaskEntryPoint(), String(u"Umbrel.CUserPresentTask"));
  auto trig = platform::as<SystemTrigger>(back->Trigger());
  ASSERT_TRUE(trig);
  EXPECT_EQ(trig->TriggerType(), SystemTriggerType::InternetAvailable);
  EXPECT_FALSE(trig->OneShot());
  EXPECT_EQ(back->Conditions(),
            (std::vector<SystemConditionType>{SystemConditionType::InternetAvailable, SystemConditionType::UserPresent}));

  // The indexes below rely on this list following the order of registration, with the time trigger
  // at 1, maintenance at 2 and push at 3.
  auto ordered = BackgroundTaskRegistration::AllTasksInOrder();
  ASSERT_EQ(ordered.size(), 4u);
  auto time = platform::as<TimeTrigger>(ordered[1]->Trigger());
  ASSERT_TRUE(time);
  EXPECT_EQ(time->FreshnessTime(), 15u);
  auto maint = platform::as<MaintenanceTrigger>(ordered[2]->Trigger());
  ASSERT_TRUE(maint);
  EXPECT_TRUE(maint->OneShot());
  EXPECT_TRUE(platform::as<PushNotificationTrigger>(ordered[3]->Trigger()));

  // The file the host process reads.
  const std::string text = ReadFile(root_ / "background" / "registrations.json");
  // The id is new on each run, so it is spliced into the expected text.
  const std::string id = reg->TaskId().ToString().ToUtf8();
  // Another process reads this file, so spacing, key order and numbers all count. Type 6 is the
  // InternetAvailable trigger, while conditions 3 and 1 are InternetAvailable and UserPresent in
  // the order they were added: triggers and conditions are numbered separately. The closing comma
  // shows that another task follows.
  const std::string expected_first =
      "{\n  \"version\": 1,\n  \"tasks\": [\n    {\n      \"id\": \"" + id +
      "\",\n      \"name\": \"UserStatusInternetAvailableTask\",\n      \"entryPoint\": \"Umbrel.CUserPresentTask\",\n"
      "      \"trigger\": {\n        \"kind\": \"system\",\n        \"type\": 6,\n        \"oneShot\": false\n      },\n"
      "      \"conditions\": [\n        3,\n        1\n      ],\n      \"cancelOnConditionLoss\": false,\n"
      "      \"spent\": false\n    },";
  // Only the first task is compared in full; substr from 0 is valid even for a shorter text, which
  // then simply fails to match.
  EXPECT_EQ(text.substr(0, expected_first.size()), expected_first);
  EXPECT_NE(text.find("\"kind\": \"time\",\n        \"freshnessMinutes\": 15"), std::string::npos);
  EXPECT_NE(text.find("\"kind\": \"maintenance\""), std::string::npos);
  EXPECT_NE(text.find("\"kind\": \"push\",\n        \"targetAppId\": \"\""), std::string::npos);
}

// A bad entry is dropped alone and doesn't spoil the list. The entries after the first have, in
// turn, an id that is no GUID, no trigger, an unknown trigger kind and a condition written as a
// string. The good one leaves out cancelOnConditionLoss and spent, so both are optional.
TEST_F(BackgroundTaskTest, ReadsAFileWrittenByHand) {
  fs::create_directories(root_ / "background");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the list is read.
  std::ofstream(root_ / "background" / "registrations.json")
      << R"({"version":1,"tasks":[
           {"id":"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}","name":"UserAwayTask","entryPoint":"Umbrel.CUserAwayTask",
            "trigger":{"kind":"system","type":3,"oneShot":false},"conditions":[3]},
           {"id":"not a guid","name":"Bad","entryPoint":"x","trigger":{"kind":"system","type":3}},
           {"id":"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9D}","name":"NoTrigger","entryPoint":"x"},
           {"id":"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9E}","name":"BadKind","entryPoint":"x","trigger":{"kind":"sms"}},
           {"id":"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9F}","name":"BadCond","entryPoint":"x",
            "trigger":{"kind":"time","freshnessMinutes":30},"conditions":["3"]}]})";
  auto all = BackgroundTaskRegistration::AllTasksInOrder();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->Name(), String(u"UserAwayTask"));
  EXPECT_EQ(all[0]->TaskId().ToString(), String(u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}"));
  // Trigger type 3 in the file reads back as UserAway, though the same number among the conditions
  // means InternetAvailable.
  EXPECT_EQ(platform::as<SystemTrigger>(all[0]->Trigger())->TriggerType(), SystemTriggerType::UserAway);
}

// A file that can't be parsed counts as no registrations. The next Register starts a new list and
// keeps the old bytes under the .damaged name, so they are not lost.
TEST_F(BackgroundTaskTest, DamagedFileReadsAsEmptyAndIsSetAsideOnWrite) {
  fs::create_directories(root_ / "background");
  std::ofstream(root_ / "background" / "registrations.json") << "{ not json";
  EXPECT_TRUE(BackgroundTaskRegistration::AllTasksInOrder().empty());
  Register(u"T", u"E", make<SystemTrigger>(SystemTriggerType::UserPresent, false));
  EXPECT_EQ(BackgroundTaskRegistration::AllTasksInOrder().size(), 1u);
  EXPECT_EQ(ReadFile(root_ / "background" / "registrations.json.damaged"), "{ not json");
}

// Names are not unique keys: two registrations with the same name and entry point both stay, told
// apart by their ids.
TEST_F(BackgroundTaskTest, DuplicateNamesAndUnregister) {
  auto a = Register(u"UserAwayTimerTask", u"Umbrel.CUserAwayTimerTask", make<MaintenanceTrigger>(15, false));
  auto b = Register(u"UserAwayTimerTask", u"Umbrel.CUserAwayTimerTask", make<MaintenanceTrigger>(15, false));
  auto c = Register(u"Other", u"Umbrel.X", make<SystemTrigger>(SystemTriggerType::UserAway, false));
  EXPECT_NE(a->TaskId(), b->TaskId());
  ASSERT_EQ(BackgroundTaskRegistration::AllTasks()->Size(), 3u);
  // Remove every registration of one name, as a caller walking AllTasks does.
  auto tasks = BackgroundTaskRegistration::AllTasks();  // held: the loop must not outlive the map
  // Unregister is called while the map is being walked, so the loop needs AllTasks to return a map
  // that a removal leaves unchanged.
  for (const auto& [id, reg] : *tasks) {
    if (reg->Name() == String(u"UserAwayTimerTask")) reg->Unregister(true);
  }
  auto left = BackgroundTaskRegistration::AllTasksInOrder();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->TaskId(), c->TaskId());
  a->Unregister(false);  // gone already: nothing happens
  EXPECT_EQ(BackgroundTaskRegistration::AllTasksInOrder().size(), 1u);
}

// One builder is reused, and before each attempt the trigger or the name changes, so every refusal
// has its own cause. A refused Register leaves the builder usable.
TEST_F(BackgroundTaskTest, RegistrationRefusals) {
  auto b = make<BackgroundTaskBuilder>();
  b->TaskEntryPoint(u"E");
  b->SetTrigger(make<SystemTrigger>(SystemTriggerType::UserPresent, false));
  EXPECT_EQ(HResultOf([&] { b->Register(); }), platform::E_INVALIDARG);  // no name
  b->Name(u"N");
  b->SetTrigger(nullptr);
  EXPECT_EQ(HResultOf([&] { b->Register(); }), platform::E_INVALIDARG);  // no trigger
  // One minute below the 15 that other tests register successfully, so this checks the edge of the
  // limit.
  b->SetTrigger(make<TimeTrigger>(14, false));
  EXPECT_EQ(HResultOf([&] { b->Register(); }), platform::E_INVALIDARG);  // too short
  b->SetTrigger(make<MaintenanceTrigger>(5, true));
  EXPECT_EQ(HResultOf([&] { b->Register(); }), platform::E_INVALIDARG);
  b->SetTrigger(make<SystemTrigger>(SystemTriggerType::Invalid, false));
  EXPECT_EQ(HResultOf([&] { b->Register(); }), platform::E_INVALIDARG);
  // A refused registration must leave nothing in the store.
  EXPECT_TRUE(BackgroundTaskRegistration::AllTasksInOrder().empty());

  // The test hook refuses one named task and lets the others through.
  BackgroundTaskBuilder::FailRegistrationForTest(u"UserPresentTask", platform::E_ACCESSDENIED);
  // The hook matches by task name, and its code is the one the caller sees.
  EXPECT_EQ(HResultOf([] {
              Register(u"UserPresentTask", u"Umbrel.CUserPresentTask",
                       make<SystemTrigger>(SystemTriggerType::UserPresent, false));
            }),
            platform::E_ACCESSDENIED);
  Register(u"UserAwayTask", u"Umbrel.CUserAwayTask", make<SystemTrigger>(SystemTriggerType::UserAway, false));
  ASSERT_EQ(BackgroundTaskRegistration::AllTasksInOrder().size(), 1u);
  BackgroundTaskBuilder::ClearRegistrationFailuresForTest();
  // The same registration that was refused above now succeeds, so the refusal came from the hook
  // alone.
  Register(u"UserPresentTask", u"Umbrel.CUserPresentTask", make<SystemTrigger>(SystemTriggerType::UserPresent, false));
  EXPECT_EQ(BackgroundTaskRegistration::AllTasksInOrder().size(), 2u);
}

TEST_F(BackgroundTaskTest, AccessStatusIsAStoredSetting) {
  // The data root is fresh and holds no access.json, which reads as Unspecified.
  EXPECT_EQ(BackgroundExecutionManager::GetAccessStatus(), BackgroundAccessStatus::Unspecified);
  EXPECT_EQ(BackgroundExecutionManager::RequestAccess(), BackgroundAccessStatus::AllowedMayUseActiveRealTimeConnectivity);
  EXPECT_EQ(BackgroundExecutionManager::GetAccessStatus(), BackgroundAccessStatus::AllowedMayUseActiveRealTimeConnectivity);
  // AllowedMayUseActiveRealTimeConnectivity is stored as 2; the text is compared together with its
  // newline.
  EXPECT_EQ(ReadFile(root_ / "background" / "access.json"), "{\"status\":2}\n");

  // A decision stays until it is removed.
  BackgroundExecutionManager::SetRequestAnswer(BackgroundAccessStatus::Denied);
  // The prepared answer is now Denied, but a stored decision wins and is returned again. Only
  // after RemoveAccess does a request take the new answer.
  EXPECT_EQ(BackgroundExecutionManager::RequestAccess(), BackgroundAccessStatus::AllowedMayUseActiveRealTimeConnectivity);
  BackgroundExecutionManager::RemoveAccess();
  EXPECT_EQ(BackgroundExecutionManager::GetAccessStatus(), BackgroundAccessStatus::Unspecified);
  EXPECT_EQ(BackgroundExecutionManager::RequestAccess(), BackgroundAccessStatus::Denied);
  // Denied is a decision like the others, so a second request returns it.
  EXPECT_EQ(BackgroundExecutionManager::RequestAccess(), BackgroundAccessStatus::Denied);

  BackgroundExecutionManager::SetAccessStatus(BackgroundAccessStatus::AllowedWithAlwaysOnRealTimeConnectivity);
  EXPECT_EQ(BackgroundExecutionManager::GetAccessStatus(),
            BackgroundAccessStatus::AllowedWithAlwaysOnRealTimeConnectivity);
  // 7 is not a valid status and must be refused with E_INVALIDARG instead of being stored.
  EXPECT_EQ(HResultOf([] { BackgroundExecutionManager::SetAccessStatus(static_cast<BackgroundAccessStatus>(7)); }),
            platform::E_INVALIDARG);

  // A file written by hand, and damaged ones.
  std::ofstream(root_ / "background" / "access.json") << "{\"status\": 3}";
  // The file was changed behind the manager's back, so this passes only if the status is read from
  // disk and not from a remembered value. 3 is Denied.
  EXPECT_EQ(BackgroundExecutionManager::GetAccessStatus(), BackgroundAccessStatus::Denied);
  // In turn: an empty file, cut-off JSON, a number out of range, a string in place of a number, an
  // array instead of an object, and a missing status key. Each one reads as Unspecified and none
  // throws.
  for (const char* bad : {"", "{", "{\"status\":9}", "{\"status\":\"2\"}", "[2]", "{\"state\":2}"}) {
    std::ofstream(root_ / "background" / "access.json", std::ios::trunc) << bad;
    EXPECT_EQ(BackgroundExecutionManager::GetAccessStatus(), BackgroundAccessStatus::Unspecified) << bad;
  }

  // An injected failure is thrown to the caller by both calls and is not turned into Unspecified.
  BackgroundExecutionManager::FailAccessStatusForTest(platform::E_FAIL);
  EXPECT_EQ(HResultOf([] { BackgroundExecutionManager::GetAccessStatus(); }), platform::E_FAIL);
  EXPECT_EQ(HResultOf([] { BackgroundExecutionManager::RequestAccess(); }), platform::E_FAIL);
}

TEST_F(BackgroundTaskTest, FiringRunsMatchingTasksWhoseConditionsHold) {
  Track(u"Umbrel.CUserPresentTask");
  Track(u"Umbrel.CUserAwayTask");
  Register(u"UserStatusInternetAvailableTask", u"Umbrel.CUserPresentTask",
           make<SystemTrigger>(SystemTriggerType::InternetAvailable, false),
           {SystemConditionType::InternetAvailable, SystemConditionType::UserPresent});
  Register(u"UserPresentTask", u"Umbrel.CUserPresentTask", make<SystemTrigger>(SystemTriggerType::UserPresent, false),
           {SystemConditionType::InternetAvailable});
  Register(u"UserAwayTask", u"Umbrel.CUserAwayTask", make<SystemTrigger>(SystemTriggerType::UserAway, false),
           {SystemConditionType::InternetAvailable});
  Register(u"Unknown", u"Umbrel.CNoSuchTask", make<SystemTrigger>(SystemTriggerType::UserAway, false));

  // The result counts the tasks started. UserStatusInternetAvailableTask has the same entry point
  // but another trigger, so only UserPresentTask runs.
  EXPECT_EQ(BackgroundTaskHost::FireSystemTrigger(SystemTriggerType::UserPresent), 1);
  EXPECT_EQ(BackgroundTaskHost::FireSystemTrigger(SystemTriggerType::UserAway), 1);  // unknown entry point skipped
  EXPECT_EQ(BackgroundTaskHost::FireSystemTrigger(SystemTriggerType::TimeZoneChange), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"Umbrel.CUserPresentTask:UserPresentTask",
                                            "Umbrel.CUserAwayTask:UserAwayTask"}));

  // Conditions that do not hold latch the trigger until they do.
  log_.clear();
  // SetCondition returns how many waiting tasks the change set off; nothing has been latched yet.
  EXPECT_EQ(BackgroundTaskHost::SetCondition(SystemConditionType::UserPresent, false), 0);
  // The two user conditions are opposites kept as one state: clearing UserPresent makes
  // UserNotPresent hold.
  EXPECT_TRUE(BackgroundTaskHost::ConditionHolds(SystemConditionType::UserNotPresent));
  // The trigger matches, but the user is away, so the task is latched and not counted.
  EXPECT_EQ(BackgroundTaskHost::FireSystemTrigger(SystemTriggerType::InternetAvailable), 0);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(BackgroundTaskHost::SetCondition(SystemConditionType::InternetAvailable, false), 0);
  // The user is back but the internet is now gone. Both conditions must hold together, so the
  // latched task keeps waiting.
  EXPECT_EQ(BackgroundTaskHost::SetCondition(SystemConditionType::UserPresent, true), 0);
  // Clearing InternetNotAvailable is the same as setting InternetAvailable. Now both conditions
  // hold, and the latched task runs without the trigger being fired again.
  EXPECT_EQ(BackgroundTaskHost::SetCondition(SystemConditionType::InternetNotAvailable, false), 1);
  EXPECT_EQ(log_, std::vector<std::string>{"Umbrel.CUserPresentTask:UserStatusInternetAvailableTask"});
  // Run once: the latch is spent.
  EXPECT_EQ(BackgroundTaskHost::SetCondition(SystemConditionType::InternetAvailable, true), 0);
}

TEST_F(BackgroundTaskTest, TimeMaintenancePushAndOneShot) {
  Track(u"Umbrel.CUserStatusPollingTask");
  Track(u"Umbrel.CUserAwayTimerTask");
  String pushed;
  BackgroundTaskHost::RegisterEntryPoint(u"Push", [&pushed] {
    return Ref<IBackgroundTask>(make<CountingTask>([&pushed](const Ref<BackgroundTaskInstance>& i) {
      // The notification reaches the task as its trigger details. The cast gives null for details
      // of another type, and pushed then stays empty and fails the check at the end.
      auto raw = platform::as<RawNotification>(i->TriggerDetails());
      if (raw) pushed = raw->Content();
    }));
  });
  Register(u"UserStatusPollingTask", u"Umbrel.CUserStatusPollingTask", make<TimeTrigger>(15, false));
  Register(u"UserStatusPollingTimerTask", u"Umbrel.CUserStatusPollingTask", make<MaintenanceTrigger>(15, false));
  auto once = Register(u"UserAwayTimerTask", u"Umbrel.CUserAwayTimerTask", make<MaintenanceTrigger>(30, true));
  Register(u"P", u"Push", make<PushNotificationTrigger>(u"app"));

  // Time and maintenance triggers are fired apart, although two of these registrations share an
  // entry point. The firing calls don't wait for the 15 or 30 minutes.
  EXPECT_EQ(BackgroundTaskHost::FireTimeTriggers(), 1);
  // Both maintenance tasks run, the repeating one and the one-shot one.
  EXPECT_EQ(BackgroundTaskHost::FireMaintenanceTriggers(), 2);
  EXPECT_EQ(BackgroundTaskHost::FireMaintenanceTriggers(), 1);  // the one-shot task is spent
  bool spent = false;
  // A spent task stays registered; it is only marked. The list is read again, so the mark is
  // checked in the store and not on the object held in once.
  for (const auto& r : BackgroundTaskRegistration::AllTasksInOrder()) {
    if (r->TaskId() == once->TaskId()) spent = r->Spent();
  }
  EXPECT_TRUE(spent);
  EXPECT_EQ(BackgroundTaskHost::FirePushNotification(u"payload"), 1);
  EXPECT_EQ(pushed, String(u"payload"));
}

TEST_F(BackgroundTaskTest, FailingTaskDoesNotStopTheOthers) {
  // Three tasks share a trigger and the good one is registered last, so it runs only if the host
  // gets past both failures before it.
  BackgroundTaskHost::RegisterEntryPoint(u"Throws", [] {
    return Ref<IBackgroundTask>(make<CountingTask>([](const Ref<BackgroundTaskInstance>&) {
      throw platform::FailureException("task failed");
    }));
  });
  // The entry point is known, but its factory returns a null task.
  BackgroundTaskHost::RegisterEntryPoint(u"NoTask", [] { return Ref<IBackgroundTask>(); });
  Track(u"Fine");
  Register(u"A", u"Throws", make<SystemTrigger>(SystemTriggerType::SessionConnected, false));
  Register(u"B", u"NoTask", make<SystemTrigger>(SystemTriggerType::SessionConnected, false));
  Register(u"C", u"Fine", make<SystemTrigger>(SystemTriggerType::SessionConnected, false));
  // The count includes the task that threw and the one that was null. An unknown entry point, by
  // contrast, is not counted, as FiringRunsMatchingTasksWhoseConditionsHold shows.
  EXPECT_EQ(BackgroundTaskHost::FireSystemTrigger(SystemTriggerType::SessionConnected), 3);
  EXPECT_EQ(log_, std::vector<std::string>{"Fine:C"});
  // A failed run must not stay behind in the list of running instances.
  EXPECT_TRUE(BackgroundTaskHost::RunningInstances().empty());
}

TEST_F(BackgroundTaskTest, DeferralsAndCancellation) {
  // The entry point below captures these two by reference, so they must outlive its runs and its
  // cancellation handlers.
  Ref<BackgroundTaskDeferral> deferral;
  std::vector<BackgroundTaskCancellationReason> reasons;
  BackgroundTaskHost::RegisterEntryPoint(u"Deferring", [&] {
    return Ref<IBackgroundTask>(make<CountingTask>([&](const Ref<BackgroundTaskInstance>& i) {
      deferral = i->GetDeferral();
      i->Canceled.add([&](Ref<BackgroundTaskInstance>, BackgroundTaskCancellationReason r) { reasons.push_back(r); });
    }));
  });
  auto reg = Register(u"D", u"Deferring", make<SystemTrigger>(SystemTriggerType::NetworkStateChange, false));
  EXPECT_EQ(BackgroundTaskHost::FireSystemTrigger(SystemTriggerType::NetworkStateChange), 1);
  // Run has returned by now; the deferral alone keeps the instance in this list.
  auto running = BackgroundTaskHost::RunningInstances();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_TRUE(running[0]->IsRunning());
  // Unregister with cancellation tells the running instance.
  reg->Unregister(true);
  EXPECT_EQ(reasons, std::vector<BackgroundTaskCancellationReason>{BackgroundTaskCancellationReason::Abort});
  // Cancelling only tells the task and marks the instance. It goes on running until its deferral
  // completes.
  EXPECT_TRUE(running[0]->IsCanceled());
  deferral->Complete();
  // A second Complete is harmless: it neither throws nor ends anything twice.
  deferral->Complete();  // once only
  EXPECT_FALSE(running[0]->IsRunning());
  EXPECT_TRUE(BackgroundTaskHost::RunningInstances().empty());
  // An instance that has ended can't be kept alive again, so asking for a deferral is refused.
  EXPECT_EQ(HResultOf([&] { running[0]->GetDeferral(); }), platform::E_ILLEGAL_METHOD_CALL);

  // Losing a condition cancels a task registered to be cancelled then.
  reasons.clear();
  // Uses the builder directly because the Register helper has no way to set CancelOnConditionLoss.
  auto b = make<BackgroundTaskBuilder>();
  b->Name(u"L");
  b->TaskEntryPoint(u"Deferring");
  b->SetTrigger(make<SystemTrigger>(SystemTriggerType::NetworkStateChange, false));
  b->AddCondition(make<SystemCondition>(SystemConditionType::InternetAvailable));
  b->CancelOnConditionLoss(true);
  b->Register();
  // The count is 1 because D was unregistered above. This run replaces the completed deferral with
  // a new one.
  EXPECT_EQ(BackgroundTaskHost::FireSystemTrigger(SystemTriggerType::NetworkStateChange), 1);
  BackgroundTaskHost::SetCondition(SystemConditionType::InternetAvailable, false);
  EXPECT_EQ(reasons, std::vector<BackgroundTaskCancellationReason>{BackgroundTaskCancellationReason::ConditionLoss});
  // Ends the second instance, which would otherwise still be running when the test finishes.
  deferral->Complete();
}

// Registrations made at once from several threads are all kept (each one
// rewrites the file under the lock, so none is lost).
TEST_F(BackgroundTaskTest, ConcurrentRegistrationsAreAllKept) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 5; ++i) {
        // Names run from T0-0 to T3-4. An exception leaving this lambda would end the process, so
        // a failed registration can't go unnoticed.
        Register(String::FromUtf8("T" + std::to_string(t) + "-" + std::to_string(i)), u"E",
                 make<SystemTrigger>(SystemTriggerType::UserPresent, false));
      }
    });
  }
  // Every thread must be finished before counting, and a joinable std::thread must not be
  // destroyed.
  for (auto& th : threads) th.join();
  // 4 threads with 5 registrations each make 20. The map is keyed by id, so ids given out at the
  // same moment must differ too.
  EXPECT_EQ(BackgroundTaskRegistration::AllTasks()->Size(), 20u);
}

}  // namespace

// The asynchronous request stores the answer and completes on a pool
// thread; held requests start only when the test completes them.
TEST_F(BackgroundTaskTest, AsyncAccessRequestCompletesOnAPoolThread) {
  using Op = platform::AsyncOperation<BackgroundAccessStatus>;
  // Written by the completion handler and read by the test thread, hence the atomics. It is shared
  // so that a handler running after the test has stopped waiting still has valid memory. A status
  // of -1 means no completion yet, -2 one that didn't succeed, and other values are the access
  // status.
  struct Seen {
    std::atomic<int> calls{0};
    std::atomic<bool> other_thread{false};
    std::atomic<int> status{-1};
  };
  const auto watch = [](const Ref<Op>& op, const std::shared_ptr<Seen>& seen) {
    // Taken outside the handler, so it names the thread that made the request and not the one that
    // completes it.
    const auto caller = std::this_thread::get_id();
    op->Completed([seen, caller](const Ref<Op>& done, platform::AsyncStatus s) {
      seen->other_thread = std::this_thread::get_id() != caller;
      // GetResults is called only after success; a failed operation is recorded as -2.
      seen->status = s == platform::AsyncStatus::Completed ? static_cast<int>(done->GetResults()) : -2;
      // Must come last: wait looks at calls alone, so once it sees 1, the thread flag and the
      // status have already been written.
      ++seen->calls;
    });
  };
  const auto wait = [](const std::shared_ptr<Seen>& seen) {
    // Gives up after 5000 sleeps of a millisecond, about five seconds or a little more. The count
    // returned is then 0, and the test fails instead of hanging.
    for (int i = 0; i < 5000 && seen->calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return seen->calls.load();
  };

  // Holding is switched on before the request, so the checks that nothing is stored or called yet
  // can't race with a pool thread.
  BackgroundExecutionManager::HoldRequestsForTest(true);
  auto held = std::make_shared<Seen>();
  auto op = BackgroundExecutionManager::RequestAccessAsync();
  watch(op, held);
  EXPECT_EQ(BackgroundExecutionManager::HeldRequestCountForTest(), 1u);
  EXPECT_EQ(BackgroundExecutionManager::GetAccessStatus(), BackgroundAccessStatus::Unspecified);
  EXPECT_EQ(held->calls, 0);
  EXPECT_EQ(BackgroundExecutionManager::CompleteHeldRequestsForTest(), 1u);
  // Waiting for the request doesn't show that the handler has finished, so the next line waits for
  // the handler's own count as well.
  ASSERT_TRUE(BackgroundExecutionManager::WaitForCompletedRequestsForTest(10000));
  ASSERT_EQ(wait(held), 1);
  EXPECT_TRUE(held->other_thread);
  EXPECT_EQ(held->status, 2);
  EXPECT_EQ(ReadFile(root_ / "background" / "access.json"), "{\"status\":2}\n");

  // Not held: started at once; a failing store fails the operation.
  BackgroundExecutionManager::HoldRequestsForTest(false);
  BackgroundExecutionManager::FailAccessStatusForTest(platform::E_ACCESSDENIED);
  auto failed = std::make_shared<Seen>();
  // This operation may finish before the handler is attached, and the handler must still be called
  // once. Which thread calls it is not checked here.
  watch(BackgroundExecutionManager::RequestAccessAsync(), failed);
  ASSERT_EQ(wait(failed), 1);
  EXPECT_EQ(failed->status, -2);
}
