// The root dispatcher's update operations: the notice reaches the GUI (or is
// held back) through the dispatcher, the user's answer is stored, and the
// daily check starts one root worker on the dispatcher's own queue.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "background_test_support.h"
#include "core/dispatcher/gui_dispatcher.h"
#include "core/dispatcher/root_dispatcher.h"
#include "core/runtime/concurrency/message_queue_thread.h"
#include "core/runtime/containers/value_container.h"

namespace {

using namespace background_test;

// Times are in ticks of 100 ns: a second is 10,000,000 of them, and a day is 86,400 times that,
// 864,000,000,000.
constexpr std::int64_t kNow = 130500000000000000LL;
constexpr std::int64_t kSecond = 10000000LL;
constexpr std::int64_t kDay = 864000000000LL;

// Runs every GUI call at once, on the calling thread, and keeps the
// containers that reached OnUpdateNotice; any other GUI operation is counted
// as unexpected.
class UpdateGui : public IGuiDispatcher {
 public:
// Generates an override that just counts the call, so a test can tell that no other operation
// reached the GUI.
#define UPDATE_TEST_OTHER_OP(name) \
  std::int32_t name(const Container&) override { return Other(); }
  // Takes no container, so it does not fit the macro; it is not counted.
  std::int32_t OnCoreStarted() override { return 0; }
  UPDATE_TEST_OTHER_OP(OnLoginRequest)
  UPDATE_TEST_OTHER_OP(OnContainerLogins)
  UPDATE_TEST_OTHER_OP(OnIMCreated)
  UPDATE_TEST_OTHER_OP(OnContactListReceived)
  UPDATE_TEST_OTHER_OP(OnContactUpdateQueued)
  UPDATE_TEST_OTHER_OP(OnContactsStatuses)
  UPDATE_TEST_OTHER_OP(OnSelfInfo)
  UPDATE_TEST_OTHER_OP(OnSelfStatus)
  UPDATE_TEST_OTHER_OP(OnSelfMicroblog)
  UPDATE_TEST_OTHER_OP(Reserved10)
  UPDATE_TEST_OTHER_OP(OnIncomingMessage)
  UPDATE_TEST_OTHER_OP(OnIncomingFileSharing)
  UPDATE_TEST_OTHER_OP(OnFileTransfer)
  UPDATE_TEST_OTHER_OP(OnAuthorizationRequest)
  UPDATE_TEST_OTHER_OP(OnNewMail)
  UPDATE_TEST_OTHER_OP(OnTyping)
  UPDATE_TEST_OTHER_OP(OnContactHistoryLoaded)
  UPDATE_TEST_OTHER_OP(OnRequestResult)
  UPDATE_TEST_OTHER_OP(OnSettingsLoaded)
  UPDATE_TEST_OTHER_OP(OnLoggedOut)
  UPDATE_TEST_OTHER_OP(OnLogoutComplete)
  UPDATE_TEST_OTHER_OP(OnOperation)
  UPDATE_TEST_OTHER_OP(OnRecentCalls)
  UPDATE_TEST_OTHER_OP(OnCallControl)
  UPDATE_TEST_OTHER_OP(OnCallState)
  UPDATE_TEST_OTHER_OP(OnVideoState)
  UPDATE_TEST_OTHER_OP(OnCallAux)
  UPDATE_TEST_OTHER_OP(OnIncomingCall)
  UPDATE_TEST_OTHER_OP(OnMultichatContacts)
  UPDATE_TEST_OTHER_OP(OnMultichatSystemMessage)
  UPDATE_TEST_OTHER_OP(OnOperationSilent)
#undef UPDATE_TEST_OTHER_OP

  std::int32_t OnUpdateNotice(const Container& container) override {
    // When the dispatcher is started, calls arrive on its root thread while the test thread polls
    // Notices(), so both sides take the lock.
    std::lock_guard<std::mutex> g(lock_);
    // Keeps the reference itself, which lets a test check that the very same container was handed
    // on.
    notices_.push_back(container);
    return 0;
  }
  // Must not hold lock_, because the call ends in OnUpdateNotice or Other, which take it. Since
  // the call runs here and now, a notice is recorded by the time this returns.
  void Execute(XOBRA_GuiCall call) override { call(); }

  std::vector<Container> Notices() {
    std::lock_guard<std::mutex> g(lock_);
    return notices_;
  }
  int OtherCalls() {
    std::lock_guard<std::mutex> g(lock_);
    return others_;
  }

 private:
  std::int32_t Other() {
    std::lock_guard<std::mutex> g(lock_);
    ++others_;
    return 0;
  }

  std::mutex lock_;
  std::vector<Container> notices_;
  int others_ = 0;
};

class RootUpdateTest : public BackgroundFixture {
 protected:
  // The dispatcher keeps the address of gui_, so gui_ has to be declared before dispatcher_ and be
  // destroyed after it.
  RootUpdateTest() : clock_(kNow), dispatcher_(std::make_shared<CRootDispatcher>(&gui_, CRootDispatcherParts{})) {}
  ~RootUpdateTest() override { dispatcher_.reset(); }

  // An empty optional leaves its key out of the container altogether; with both given the
  // container has five entries.
  static platform::Ref<GUI::CValueContainer> Notice(std::optional<std::u16string> version,
                                                    std::optional<std::int32_t> timeout) {
    auto c = platform::make<GUI::CValueContainer>();
    if (version) c->SetValue(platform::String(u"update_version"), platform::box(platform::String(version->c_str())));
    if (timeout) c->SetValue(platform::String(u"update_again_timeout"), platform::box(*timeout));
    c->SetValue(platform::String(u"update_force"), platform::box(false));
    c->SetValue(platform::String(u"update_allow_close"), platform::box(true));
    c->SetValue(platform::String(u"update_title"), platform::box(platform::String(u"A new version")));
    return c;
  }
  static platform::Ref<GUI::CValueContainer> Answer(const char16_t* result) {
    auto c = platform::make<GUI::CValueContainer>();
    c->SetValue(platform::String(u"update_notify_result"), platform::box(platform::String(result)));
    return c;
  }

  platform::ScopedTestClock clock_;
  UpdateGui gui_;
  std::shared_ptr<CRootDispatcher> dispatcher_;
};

TEST_F(RootUpdateTest, NoticeGoesToTheGuiUnchangedUntilClosed) {
  auto notice = Notice(u"5.0.1", 600);
  EXPECT_EQ(dispatcher_->CheckUpdateNotification(notice), 0);
  ASSERT_EQ(gui_.Notices().size(), 1u);
  EXPECT_EQ(gui_.Notices()[0].get(), notice.get());  // the same container, handed on
  // Version, timeout, force, allow-close and title: the dispatcher has neither added nor removed
  // an entry.
  EXPECT_EQ(notice->GetCount(), 5u);
  EXPECT_EQ(StoredInt64(u"update_last_notify_time"), kNow);
  EXPECT_EQ(StoredString(u"update_last_notify_version"), u"5.0.1");

  // The user closes it: the same notice is held back for the again-timeout.
  EXPECT_EQ(dispatcher_->OnUpdateNotifyResult(Answer(u"close")), 0);
  EXPECT_EQ(StoredString(u"update_notify_result"), u"close");
  // One second short of the 600 second timeout, so the closed notice stays hidden and the count
  // remains 1.
  platform::Clock::AdvanceForTest(599 * kSecond);
  EXPECT_EQ(dispatcher_->CheckUpdateNotification(notice), 0);
  EXPECT_EQ(gui_.Notices().size(), 1u);

  // Another version is shown at once.
  EXPECT_EQ(dispatcher_->CheckUpdateNotification(Notice(u"5.0.2", 600)), 0);
  EXPECT_EQ(gui_.Notices().size(), 2u);
  EXPECT_EQ(StoredString(u"update_last_notify_version"), u"5.0.2");
  // The answer belonged to the old version. Showing a new one removes it, so the earlier "close"
  // cannot hold back 5.0.2.
  EXPECT_FALSE(settings_->GetValue(platform::String(u"update_notify_result")));

  // Followed ("click"): shown every time it comes.
  EXPECT_EQ(dispatcher_->OnUpdateNotifyResult(Answer(u"click")), 0);
  dispatcher_->CheckUpdateNotification(Notice(u"5.0.2", 600));
  dispatcher_->CheckUpdateNotification(Notice(u"5.0.2", 600));
  // One for 5.0.1, one for the first 5.0.2 and two after the click, with no time passing between
  // the last three.
  EXPECT_EQ(gui_.Notices().size(), 4u);
  EXPECT_EQ(gui_.OtherCalls(), 0);
}

// Without a version or a timeout there is nothing to judge the notice by, so it goes through even
// though the last answer was "close". The stored state stays as it was, including that answer.
TEST_F(RootUpdateTest, NoticeWithoutItsKeysReachesTheGuiAndStoresNothing) {
  dispatcher_->OnUpdateNotifyResult(Answer(u"close"));
  dispatcher_->CheckUpdateNotification(Notice(std::nullopt, 600));
  dispatcher_->CheckUpdateNotification(Notice(u"1.0", std::nullopt));
  dispatcher_->CheckUpdateNotification(platform::make<GUI::CValueContainer>());
  EXPECT_EQ(gui_.Notices().size(), 3u);
  EXPECT_FALSE(StoredInt64(u"update_last_notify_time"));
  EXPECT_FALSE(StoredString(u"update_last_notify_version"));
  EXPECT_EQ(StoredString(u"update_notify_result"), u"close");
}

TEST_F(RootUpdateTest, WithoutASettingsStoreEveryNoticeGoesOn) {
  // Empties the process-wide slot while settings_ keeps the store alive, so it can be put back at
  // the end.
  XOBRA_SetSettings(nullptr);
  EXPECT_EQ(dispatcher_->OnUpdateNotifyResult(Answer(u"close")), 0);
  dispatcher_->CheckUpdateNotification(Notice(u"1.0", 600));
  // With a store the second notice would be held back after "close"; without one the answer was
  // not kept.
  dispatcher_->CheckUpdateNotification(Notice(u"1.0", 600));
  EXPECT_EQ(gui_.Notices().size(), 2u);
  dispatcher_->CheckDailyUpdateTime();
  // The daily check needs the stored time, so without a store it starts no worker.
  EXPECT_FALSE(dispatcher_->GetRootWorker());
  XOBRA_SetSettings(settings_);
}

TEST_F(RootUpdateTest, DispatcherWithoutAGuiDropsTheNotice) {
  CRootDispatcher headless(nullptr, CRootDispatcherParts{});
  EXPECT_EQ(headless.CheckUpdateNotification(Notice(u"1.0", 600)), 0);
  // The version is recorded although there is no GUI to show the notice.
  EXPECT_EQ(StoredString(u"update_last_notify_version"), u"1.0");
}

TEST_F(RootUpdateTest, DailyCheckStartsOneRootWorkerOnTheRootQueue) {
  // The worker is created by the first check that is due, not with the dispatcher.
  EXPECT_FALSE(dispatcher_->GetRootWorker());
  dispatcher_->CheckDailyUpdateTime();
  XOBRA_CMessageQueueThread* worker = dispatcher_->GetRootWorker();
  ASSERT_TRUE(worker);
  // The worker has no queue of its own; its context is the queue of the dispatcher.
  EXPECT_EQ(worker->GetContext(), dispatcher_->GetRootQueue());
  EXPECT_FALSE(worker->GetFinishedEvent()->IsSet());  // running
  EXPECT_EQ(StoredInt64(u"check_update_time"), kNow);

  // A second settings load within the day: no new stamp, same worker.
  platform::Clock::AdvanceForTest(kDay - kSecond);
  dispatcher_->CheckDailyUpdateTime();
  EXPECT_EQ(dispatcher_->GetRootWorker(), worker);
  EXPECT_EQ(StoredInt64(u"check_update_time"), kNow);

  // The clock went back: the stamp lies in the future, so it is rewritten;
  // the worker is kept.
  platform::Clock::SetForTest(kNow - kDay);
  dispatcher_->CheckDailyUpdateTime();
  EXPECT_EQ(dispatcher_->GetRootWorker(), worker);
  EXPECT_EQ(StoredInt64(u"check_update_time"), kNow - kDay);
  EXPECT_FALSE(worker->GetFinishedEvent()->IsSet());
  // Deleting the dispatcher stops and deletes the worker (the fixture does).
}

TEST_F(RootUpdateTest, DailyCheckWithinTheDayOfAnEarlierRunStartsNoWorker) {
  // The stamp is one tick less than a day old, the last moment at which the check is not due.
  settings_->SetValue(platform::String(u"check_update_time"), platform::box(kNow - kDay + 1));
  dispatcher_->CheckDailyUpdateTime();
  EXPECT_FALSE(dispatcher_->GetRootWorker());
  EXPECT_EQ(StoredInt64(u"check_update_time"), kNow - kDay + 1);

  // Now the age is exactly kDay: kNow + 1 minus kNow - kDay + 1. A full day is enough, so the
  // worker starts and the stamp becomes kNow + 1.
  platform::Clock::AdvanceForTest(1);
  dispatcher_->CheckDailyUpdateTime();
  EXPECT_TRUE(dispatcher_->GetRootWorker());
  EXPECT_EQ(StoredInt64(u"check_update_time"), kNow + 1);
}

TEST_F(RootUpdateTest, NoticePostedToTheRunningRootThreadReachesTheGui) {
  dispatcher_->Start();
  auto notice = Notice(u"7.0", 60);
  // The posted calls hold a plain pointer, which stays valid because dispatcher_ lives until the
  // fixture is destroyed.
  CRootDispatcher* root = dispatcher_.get();
  // A result other than 0 means the call was queued; its own return value is not seen here.
  ASSERT_NE(dispatcher_->Post([root, notice]() -> std::int32_t { return root->CheckUpdateNotification(notice); }), 0);
  ASSERT_NE(dispatcher_->Post([root]() -> std::int32_t {
    root->CheckDailyUpdateTime();
    return 0;
  }), 0);
  // Waits for both effects, because the two calls are separate messages and the notice can arrive
  // before the daily check has run.
  ASSERT_TRUE(WaitFor([&] { return gui_.Notices().size() == 1 && StoredInt64(u"check_update_time").has_value(); }));
  EXPECT_EQ(gui_.Notices()[0].get(), notice.get());
  dispatcher_->Stop();
  // Stopping ends the root thread but does not delete the worker; that happens together with the
  // dispatcher.
  EXPECT_TRUE(dispatcher_->GetRootWorker());
}

TEST_F(RootUpdateTest, SettingsLoadRunsTheDailyCheckAfterAnsweringTheGui) {
  dispatcher_->Start();
  CRootDispatcher* root = dispatcher_.get();
  auto settings = platform::make<GUI::CValueContainer>();
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(dispatcher_->Post([root, settings]() -> std::int32_t { return root->LoadSettings(settings); }), 0);
  }
  ASSERT_TRUE(WaitFor([&] { return gui_.OtherCalls() == 2; }));  // two OnSettingsLoaded
  // The GUI is answered before the daily check, so the count can reach 2 while the second check is
  // still to run. The results are therefore read after the root thread has been stopped.
  dispatcher_->Stop();
  // The first load passed the check and started the worker; the second, in
  // the same day, left both alone.
  EXPECT_TRUE(dispatcher_->GetRootWorker());
  EXPECT_EQ(StoredInt64(u"check_update_time"), kNow);
}

}  // namespace
