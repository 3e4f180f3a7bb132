/*
 * Checks the rules that decide whether an update notice is shown and whether the daily update
 * check may run, against real stored settings and a test clock that moves when told to. A notice
 * is judged by three stored values: the user's last answer, the time of the last showing and its
 * version. Showing writes the time and version and clears the answer, and a later answer is stored
 * by a separate call, so the tests follow that loop. The daily check keeps one stamp of its own
 * and can also start a worker thread on the root queue. Both rules are run as tables around their
 * exact limits, then as sequences of calls.
 */
#include "core/dispatcher/update_notice.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "background_test_support.h"
#include "core/runtime/concurrency/message_queue_thread.h"
#include "core/runtime/containers/value_container.h"

namespace update_notice_test {
namespace {

using namespace background_test;

constexpr std::int64_t kNow = 130000000000000000LL;  // some day in 2012
// A tick is 100 nanoseconds, so a day is 86400 * 10000000 = 864000000000 ticks.
constexpr std::int64_t kSecond = 10000000LL;
constexpr std::int64_t kDay = 864000000000LL;

// The clock starts at kNow and stands still unless a test advances it, which is why stamps can be
// compared for equality instead of within a range.
class UpdateNoticeTest : public BackgroundFixture {
 protected:
  UpdateNoticeTest() : clock_(kNow) {}

  // Writes straight to the settings, past the code under test. The tables pass null to clear what
  // an earlier row left under a key.
  void Store(const char16_t* key, const platform::Ref<platform::Object>& value) {
    settings_->SetValue(platform::String(key), value);
  }

  platform::ScopedTestClock clock_;
};

// A nullopt leaves its key out altogether. The timeout is boxed as a 32-bit integer, and that
// matters: a 64-bit one is not taken as a timeout. The title plays no part in the decision and
// stands for whatever else a notice carries.
platform::Ref<GUI::CValueContainer> Notice(std::optional<std::u16string> version, std::optional<std::int32_t> timeout) {
  auto c = platform::make<GUI::CValueContainer>();
  if (version) c->SetValue(platform::String(u"update_version"), platform::box(platform::String(version->c_str())));
  if (timeout) c->SetValue(platform::String(u"update_again_timeout"), platform::box(*timeout));
  c->SetValue(platform::String(u"update_title"), platform::box(platform::String(u"New")));
  return c;
}

// ---- the update notice ----

struct NoticeCase {
  const char* label;
  // Stored before (nullopt: absent).
  std::optional<std::u16string> result;
  // Negative offsets lie in the past: -10 * kSecond means the notice was shown ten seconds ago.
  std::optional<std::int64_t> lastTime;  // offset from now, ticks
  std::optional<std::u16string> lastVersion;
  // The notice.
  std::optional<std::u16string> version;
  std::optional<std::int32_t> timeout;
  // False needs all of these together: the stored answer is exactly "close", the stored version
  // equals the notice's, and the time since the last showing is below the timeout. With 3600
  // seconds the limit is 36000000000 ticks, so 35999999999 elapsed holds the notice back and
  // 36000000000 lets it through. A stamp one second ahead gives -10000000, which is below even a
  // timeout of 0.
  bool shown;
  // Differs from shown when the notice lacks its version or timeout: it is then passed on without
  // touching the stored values.
  bool stored;  // time and version stored, result cleared
};

TEST_F(UpdateNoticeTest, NoticeTable) {
  const std::u16string v1 = u"2.1.0";
  const std::u16string v2 = u"2.2.0";
  const NoticeCase cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, std::nullopt, v1, 3600, true, true},
      {"no version key", u"close", -10 * kSecond, v1, std::nullopt, 3600, true, false},
      {"no timeout key", u"close", -10 * kSecond, v1, v1, std::nullopt, true, false},
      {"closed, within the timeout", u"close", -3599 * kSecond, v1, v1, 3600, false, false},
      {"closed, one tick before the timeout", u"close", -3600 * kSecond + 1, v1, v1, 3600, false, false},
      {"closed, exactly the timeout", u"close", -3600 * kSecond, v1, v1, 3600, true, true},
      {"closed, one second after the timeout", u"close", -3601 * kSecond, v1, v1, 3600, true, true},
      {"closed, another version", u"close", -10 * kSecond, v1, v2, 3600, true, true},
      {"clicked, same version", u"click", -10 * kSecond, v1, v1, 3600, true, true},
      {"no result stored", std::nullopt, -10 * kSecond, v1, v1, 3600, true, true},
      {"result of another case", u"Close", -10 * kSecond, v1, v1, 3600, true, true},
      {"closed, version differs in case", u"close", -10 * kSecond, u"2.1.0-RC", u"2.1.0-rc", 3600, true, true},
      {"closed, no stored time", u"close", std::nullopt, v1, v1, 3600, true, true},
      {"closed, no stored version", u"close", -10 * kSecond, std::nullopt, v1, 3600, true, true},
      {"timeout 0, shown just now", u"close", 0, v1, v1, 0, true, true},
      {"timeout 0, clock went back", u"close", +kSecond, v1, v1, 0, false, false},
      {"clock went back far", u"close", +100 * kDay, v1, v1, 3600, false, false},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The rows share one settings object, so the three keys are cleared first; otherwise a row
    // marked absent would see the values of the row before it.
    for (const char16_t* key : {u"update_notify_result", u"update_last_notify_time", u"update_last_notify_version"})
      Store(key, nullptr);
    if (c.result) Store(u"update_notify_result", platform::box(platform::String(c.result->c_str())));
    // The sum is a 64-bit integer, the kind the time is stored and read as.
    if (c.lastTime) Store(u"update_last_notify_time", platform::box(kNow + *c.lastTime));
    if (c.lastVersion) Store(u"update_last_notify_version", platform::box(platform::String(c.lastVersion->c_str())));

    auto notice = Notice(c.version, c.timeout);
    // Counted before the call, so that keys added to or removed from the caller's container would
    // show up.
    const std::uint32_t keys = notice->GetCount();
    EXPECT_EQ(CUpdateNotice::CheckUpdateNotification(settings_.get(), notice), c.shown);
    EXPECT_EQ(notice->GetCount(), keys);  // handed on unchanged

    if (c.stored) {
      EXPECT_EQ(StoredInt64(u"update_last_notify_time"), kNow);
      EXPECT_EQ(StoredString(u"update_last_notify_version"), c.version);
      EXPECT_FALSE(settings_->GetValue(platform::String(u"update_notify_result")));
    } else {
      // A notice that is held back or incomplete must leave all three values as they were, with
      // nullopt expected where the row stored nothing. Moving the time here would push the end of
      // the timeout further away with every arrival.
      EXPECT_EQ(StoredString(u"update_notify_result"), c.result);
      EXPECT_EQ(StoredInt64(u"update_last_notify_time"),
                c.lastTime ? std::optional<std::int64_t>(kNow + *c.lastTime) : std::nullopt);
      EXPECT_EQ(StoredString(u"update_last_notify_version"), c.lastVersion);
    }
  }
}

// The stored values are set to hold back version "1" shown just now, so a notice gets through here
// because its own values are not usable.
TEST_F(UpdateNoticeTest, NoticeWithValuesOfAnotherKindGoesOnUnchanged) {
  Store(u"update_notify_result", platform::box(platform::String(u"close")));
  Store(u"update_last_notify_time", platform::box(kNow));
  Store(u"update_last_notify_version", platform::box(platform::String(u"1")));

  auto wrongVersion = platform::make<GUI::CValueContainer>();
  wrongVersion->SetValue(platform::String(u"update_version"), platform::box(std::int32_t{1}));
  wrongVersion->SetValue(platform::String(u"update_again_timeout"), platform::box(std::int32_t{3600}));
  EXPECT_TRUE(CUpdateNotice::CheckUpdateNotification(settings_.get(), wrongVersion));

  auto wrongTimeout = platform::make<GUI::CValueContainer>();
  wrongTimeout->SetValue(platform::String(u"update_version"), platform::box(platform::String(u"1")));
  // The version matches and no time has passed, so this would be held back if the 64-bit timeout
  // were accepted.
  wrongTimeout->SetValue(platform::String(u"update_again_timeout"), platform::box(std::int64_t{3600}));
  EXPECT_TRUE(CUpdateNotice::CheckUpdateNotification(settings_.get(), wrongTimeout));

  EXPECT_TRUE(CUpdateNotice::CheckUpdateNotification(settings_.get(), nullptr));
  // The answer is still there, so none of the three calls counted as a showing that resets the
  // state.
  EXPECT_EQ(StoredString(u"update_notify_result"), u"close");
  EXPECT_EQ(StoredInt64(u"update_last_notify_time"), kNow);
}

TEST_F(UpdateNoticeTest, StoredValuesOfAnotherKindDoNotHoldTheNoticeBack) {
  Store(u"update_notify_result", platform::box(platform::String(u"close")));
  // A 32-bit value where a 64-bit time is expected. The notice is shown, and the showing replaces
  // the value with a proper 64-bit stamp.
  Store(u"update_last_notify_time", platform::box(std::int32_t{5}));
  Store(u"update_last_notify_version", platform::box(platform::String(u"1")));
  EXPECT_TRUE(CUpdateNotice::CheckUpdateNotification(settings_.get(), Notice(u"1", 3600)));
  EXPECT_EQ(StoredInt64(u"update_last_notify_time"), kNow);
}

TEST_F(UpdateNoticeTest, CloseHoldsTheSameNoticeBackUntilTheTimeoutThenResets) {
  auto notice = Notice(u"3.0", 60);
  // Nothing is stored yet, so this shows the notice and stamps kNow and "3.0", from which the 60
  // seconds are counted.
  EXPECT_TRUE(CUpdateNotice::CheckUpdateNotification(settings_.get(), notice));

  auto answer = platform::make<GUI::CValueContainer>();
  answer->SetValue(platform::String(u"update_notify_result"), platform::box(platform::String(u"close")));
  // The answer completes the set: time and version come from the showing above, and all three are
  // needed to hold a notice back.
  CUpdateNotice::OnUpdateNotifyResult(settings_.get(), answer);
  EXPECT_EQ(StoredString(u"update_notify_result"), u"close");

  platform::Clock::AdvanceForTest(59 * kSecond);
  EXPECT_FALSE(CUpdateNotice::CheckUpdateNotification(settings_.get(), notice));
  // Held back from when it was last shown, not from the last arrival.
  platform::Clock::AdvanceForTest(2 * kSecond);
  // 61 seconds after the showing. Had the arrival at 59 seconds moved the stamp, only 2 seconds
  // would have passed and the notice would still be held back.
  EXPECT_TRUE(CUpdateNotice::CheckUpdateNotification(settings_.get(), notice));
  EXPECT_EQ(StoredInt64(u"update_last_notify_time"), kNow + 61 * kSecond);
  EXPECT_FALSE(settings_->GetValue(platform::String(u"update_notify_result")));
  // Reset: shown again at once.
  EXPECT_TRUE(CUpdateNotice::CheckUpdateNotification(settings_.get(), notice));

  // After a click the notice is shown every time.
  answer->SetValue(platform::String(u"update_notify_result"), platform::box(platform::String(u"click")));
  CUpdateNotice::OnUpdateNotifyResult(settings_.get(), answer);
  EXPECT_TRUE(CUpdateNotice::CheckUpdateNotification(settings_.get(), notice));
  EXPECT_TRUE(CUpdateNotice::CheckUpdateNotification(settings_.get(), notice));
}

TEST_F(UpdateNoticeTest, NotifyResultIsStoredAsSent) {
  auto answer = platform::make<GUI::CValueContainer>();
  // The text is stored without being checked against known answers. The last value is what the
  // calls below must leave in place, so the order of the list matters.
  for (const char16_t* value : {u"click", u"close", u"something else"}) {
    answer->SetValue(platform::String(u"update_notify_result"), platform::box(platform::String(value)));
    CUpdateNotice::OnUpdateNotifyResult(settings_.get(), answer);
    EXPECT_EQ(StoredString(u"update_notify_result"), std::u16string(value));
  }
  // Absent key, a value of another kind, no container: nothing changes.
  auto empty = platform::make<GUI::CValueContainer>();
  CUpdateNotice::OnUpdateNotifyResult(settings_.get(), empty);
  auto wrong = platform::make<GUI::CValueContainer>();
  wrong->SetValue(platform::String(u"update_notify_result"), platform::box(std::int32_t{1}));
  CUpdateNotice::OnUpdateNotifyResult(settings_.get(), wrong);
  CUpdateNotice::OnUpdateNotifyResult(settings_.get(), nullptr);
  CUpdateNotice::OnUpdateNotifyResult(nullptr, answer);
  EXPECT_EQ(StoredString(u"update_notify_result"), u"something else");
}

// ---- the daily check ----

struct DailyCase {
  const char* label;
  // Nullopt means that no stamp is stored.
  std::optional<std::int64_t> stamp;  // offset from now
  // Passing also rewrites the stamp to the current time.
  bool passes;
};

// The check is refused while the stamp is between 0 and one tick less than a day old: 863999999999
// ticks refuse, 864000000000 pass. Unlike the notice, a stamp in the future passes, so a clock set
// back cannot block the check until that time comes round again.
TEST_F(UpdateNoticeTest, DailyCheckTable) {
  const DailyCase cases[] = {
      {"never checked", std::nullopt, true},
      {"checked just now", 0, false},
      {"an hour ago", -kDay / 24, false},
      {"one tick less than a day ago", -kDay + 1, false},
      {"exactly a day ago", -kDay, true},
      {"two days ago", -2 * kDay, true},
      {"in the future (clock went back)", +kDay / 24, true},
      {"one tick in the future", +1, true},
  };
  for (const DailyCase& c : cases) {
    SCOPED_TRACE(c.label);
    Store(u"check_update_time", c.stamp ? platform::box(kNow + *c.stamp) : nullptr);
    EXPECT_EQ(CUpdateNotice::CheckDailyUpdateTime(settings_.get()), c.passes);
    // Reading the stamp in the refused branch is sound because the row without one passes.
    EXPECT_EQ(StoredInt64(u"check_update_time"), c.passes ? kNow : kNow + *c.stamp);
  }
  EXPECT_FALSE(CUpdateNotice::CheckDailyUpdateTime(nullptr));
}

TEST_F(UpdateNoticeTest, DailyCheckStartsOneRootWorker) {
  // Declaration order matters: locals are destroyed in reverse, so the worker goes before the
  // queue it has as its context, and the queue before its executor.
  XOBRA_CMessageExecutor executor;
  XOBRA_CSemaphoreMessageQueue rootQueue(&executor, XOBRA_CreateEvent(nullptr, true, false, nullptr));
  std::unique_ptr<XOBRA_CMessageQueueThread> worker;

  CUpdateNotice::CheckDailyUpdateTime(settings_.get(), worker, &rootQueue);
  ASSERT_TRUE(worker);
  // Kept to tell by address whether later calls leave the same worker in place.
  XOBRA_CMessageQueueThread* first = worker.get();
  EXPECT_EQ(first->GetContext(), &rootQueue);
  EXPECT_FALSE(first->GetFinishedEvent()->IsSet());  // running
  EXPECT_EQ(StoredInt64(u"check_update_time"), kNow);

  // A second settings load within 24 hours: no new stamp, no new worker;
  // the first one keeps running.
  platform::Clock::AdvanceForTest(kDay - 1);
  CUpdateNotice::CheckDailyUpdateTime(settings_.get(), worker, &rootQueue);
  EXPECT_EQ(worker.get(), first);
  EXPECT_EQ(StoredInt64(u"check_update_time"), kNow);
  EXPECT_FALSE(first->GetFinishedEvent()->IsSet());

  // A day later the stamp is rewritten, but the worker is kept.
  platform::Clock::AdvanceForTest(1);
  // Exactly kDay has now passed since the stamp, the first tick at which the check passes again.
  CUpdateNotice::CheckDailyUpdateTime(settings_.get(), worker, &rootQueue);
  EXPECT_EQ(worker.get(), first);
  EXPECT_EQ(StoredInt64(u"check_update_time"), kNow + kDay);

  worker->Stop();
  worker.reset();
}

TEST_F(UpdateNoticeTest, DailyCheckWithinADayCreatesNoWorker) {
  XOBRA_CMessageExecutor executor;
  XOBRA_CSemaphoreMessageQueue rootQueue(&executor, XOBRA_CreateEvent(nullptr, true, false, nullptr));
  std::unique_ptr<XOBRA_CMessageQueueThread> worker;
  Store(u"check_update_time", platform::box(kNow - 3600 * kSecond));
  CUpdateNotice::CheckDailyUpdateTime(settings_.get(), worker, &rootQueue);
  // A refused check leaves the worker pointer empty.
  EXPECT_FALSE(worker);

  // A stamp in the future passes and starts the worker.
  Store(u"check_update_time", platform::box(kNow + 3600 * kSecond));
  CUpdateNotice::CheckDailyUpdateTime(settings_.get(), worker, &rootQueue);
  ASSERT_TRUE(worker);
  EXPECT_EQ(StoredInt64(u"check_update_time"), kNow);
  // Stopped while the root queue still exists.
  worker->Stop();
}

}  // namespace

}  // namespace update_notice_test
