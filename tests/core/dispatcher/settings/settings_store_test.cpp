// The settings store: generic values, the GUI's settings, the statistics
// forwarders with the launch counters, the send rule, the flush thread and
// the history forwarders.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/history/history_file_messages.h"
#include "core/model/history/history_message.h"
#include "core/runtime/containers/value_container.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/net/connectivity.h"
#include "platform/storage/random_access_stream.h"
#include "settings_test_support.h"

namespace {

using platform::box;
using platform::Ref;
using platform::net::NetworkConnectivityLevel;
using platform::net::ScopedConnectivityForTest;
using settings_test::FakeStat;
using settings_test::SettingsFixture;

constexpr std::int64_t kNow = 133000000000000000LL;  // a fixed wall-clock time (2022)
// In ticks of 100 ns, the unit of kNow: 30 * 60 * 10,000,000 = 18,000,000,000.
constexpr std::int64_t kThirtyMinutes = 18000000000LL;

class SettingsStoreTest : public SettingsFixture {};

TEST_F(SettingsStoreTest, GenericValuesRoundTrip) {
  settings_->SetValue(u"last_app_activity_time", box(std::int64_t{kNow}));
  settings_->SetValue(u"EnableSounds", box(true));
  settings_->SetValue(u"nick", box(platform::String(u"\u0416\u0443\u043A")));
  EXPECT_EQ(platform::unbox<std::int64_t>(settings_->GetValue(u"last_app_activity_time")), kNow);
  EXPECT_TRUE(platform::unbox<bool>(settings_->GetValue(u"EnableSounds")));
  EXPECT_EQ(platform::unbox<platform::String>(settings_->GetValue(u"nick")), platform::String(u"\u0416\u0443\u043A"));
  // A key that was never stored gives a null reference, which callers must test before unboxing.
  EXPECT_FALSE(settings_->GetValue(u"never_stored"));
  // The values live in the local container.
  EXPECT_EQ(platform::unbox<std::int64_t>(settings_->GetLocalSettings()->GetValue(u"last_app_activity_time")), kNow);
}

TEST_F(SettingsStoreTest, SaveSettingsStoresOnlyTheFirstPair) {
  auto container = platform::make<GUI::CValueContainer>();
  container->SetValue(u"AwayTime", box(std::int32_t{5}));
  container->SetValue(u"EnableSounds", box(false));
  container->SetValue(u"Language", box(platform::String(u"ru")));
  // The container is asked which pair comes first, because its order need not be the order of
  // insertion.
  const platform::String first = container->First()->Key();

  settings_->SaveSettings(container);
  int stored = 0;
  // Each key found in the store must equal the first one, and the count must be 1; together these
  // mean that exactly the first pair was saved.
  for (const char16_t* key : {u"AwayTime", u"EnableSounds", u"Language"}) {
    if (settings_->GetValue(key)) {
      ++stored;
      EXPECT_EQ(platform::String(key), first);
    }
  }
  EXPECT_EQ(stored, 1);

  settings_->SaveSettings(platform::make<GUI::CValueContainer>());  // nothing to store
  settings_->SaveSettings(nullptr);
}

TEST_F(SettingsStoreTest, LoadSettingsGivesStoredValuesAndNullForTheRest) {
  settings_->SetValue(u"AwayTime", box(std::int32_t{15}));
  auto container = platform::make<GUI::CValueContainer>();
  container->SetValue(u"AwayTime", box(std::int32_t{5}));
  container->SetValue(u"EnableSounds", box(true));
  // The container supplies the keys to look up, and its own values are overwritten. AwayTime goes
  // from 5 to the stored 15. EnableSounds was never stored, so its true becomes null while the key
  // stays, which keeps the count at 2. A value put in beforehand therefore does not serve as a
  // default.
  settings_->LoadSettings(container);
  EXPECT_EQ(container->GetCount(), 2u);
  EXPECT_EQ(platform::unbox<std::int32_t>(container->GetValue(u"AwayTime")), 15);
  EXPECT_FALSE(container->GetValue(u"EnableSounds"));
}

// ---- statistics ----

TEST_F(SettingsStoreTest, ForwardersReachTheCollector) {
  settings_->IncrementStatCounter(nullptr, u"7");
  settings_->IncrementStatCounter(nullptr, u"7");
  settings_->IncrementCumulativeStatCounter(nullptr, u"8");
  settings_->SetStatValue(nullptr, u"9", 42);
  settings_->AddStatEvent(nullptr, nullptr);
  settings_->AddStatRecord(nullptr, nullptr);
  settings_->MarkStat(nullptr);
  EXPECT_EQ(stat_->Counter(u"7"), 2);
  EXPECT_EQ(stat_->Total(u"8"), 1);
  EXPECT_EQ(stat_->Counter(u"9"), 42);
  const std::vector<std::string> calls = stat_->Calls();
  // The collector's operations have other names than the forwarders: SetStatValue arrives as
  // SetInt, AddStatEvent as AddError, AddStatRecord as AddFileSharing and MarkStat as
  // UpdateProtocolUid. The list also fixes one collector call per forwarder call, in the order
  // made.
  EXPECT_EQ(calls, (std::vector<std::string>{"IncrementCounter", "IncrementCounter", "IncrementTotal", "SetInt",
                                             "AddError", "AddFileSharing", "UpdateProtocolUid"}));
}

TEST_F(SettingsStoreTest, StartCountsTheLaunchAndResetKeepsTheCumulativeCount) {
  ScopedConnectivityForTest offline(std::nullopt);
  settings_->Start();
  settings_->Stop();
  EXPECT_EQ(stat_->Counter(u"LaunchCount"), 1);
  EXPECT_EQ(stat_->Total(u"LaunchCountIncremental"), 1);
  const std::vector<std::string> calls = stat_->Calls();
  // Stops the test before the indexes below could run past a shorter list. Load has to precede the
  // two increments, so that the launch is counted on top of what was loaded.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "Load");
  EXPECT_EQ(calls[1], "IncrementCounter");
  EXPECT_EQ(calls[2], "IncrementTotal");

  // The reset clears LaunchCount but leaves the total. The second start below then takes the
  // counter from 0 to 1 and the total from 1 to 2.
  settings_->ResetStatistics();
  EXPECT_EQ(stat_->Counter(u"LaunchCount"), 0);
  EXPECT_EQ(stat_->Total(u"LaunchCountIncremental"), 1);

  // A second process start: a new store over the same collector.
  auto again = std::make_shared<XOBRA_CSettings>(stat_);
  again->Start();
  again->Stop();
  EXPECT_EQ(stat_->Counter(u"LaunchCount"), 1);
  EXPECT_EQ(stat_->Total(u"LaunchCountIncremental"), 2);
}

TEST_F(SettingsStoreTest, StartSendsWithTheStoreThreadsStopEvent) {
  // A fixed clock lets the stored send time be compared exactly.
  platform::ScopedTestClock clock(kNow);
  ScopedConnectivityForTest online(NetworkConnectivityLevel::InternetAccess);
  // Taken before Start, so the comparison also shows that Start keeps this event and does not
  // replace it. The check comes right after Start with no wait, so the send has to be under way or
  // done by the time Start returns.
  const XOBRA_EVENT stopEvent = settings_->GetStopEvent();
  settings_->Start();
  EXPECT_EQ(stat_->LastSendEvent(), stopEvent);
  settings_->Stop();
  EXPECT_EQ(platform::unbox<std::int64_t>(settings_->GetValue(u"stat_send_time")), kNow);
}

// One row of the send rule: when the last send was, whether the caller forces a new one, and
// whether one must follow. Negative ticks lie in the past, positive ones in the future.
struct SendCase {
  const char* name;
  std::optional<std::int64_t> storedTicks;  // relative to now; nothing: no stored time
  bool force;
  bool sends;
};

class SendStatisticsTest : public SettingsFixture, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendStatisticsTest, ThirtyMinuteRule) {
  const SendCase& c = GetParam();
  platform::ScopedTestClock clock(kNow);
  ScopedConnectivityForTest online(NetworkConnectivityLevel::InternetAccess);
  if (c.storedTicks) settings_->SetValue(u"stat_send_time", box(std::int64_t{kNow + *c.storedTicks}));

  settings_->SendStatistics(nullptr, c.force);
  const std::vector<std::string> calls = stat_->Calls();
  const bool sent = std::count(calls.begin(), calls.end(), "Send") == 1;
  EXPECT_EQ(sent, c.sends);
  // A send stamps the current time, and a refused one must leave the earlier stamp as it was. For
  // OneTickShort that is kNow - kThirtyMinutes + 1. With no stored time and no send there would be
  // no stamp to compare, hence the condition below.
  const std::int64_t expectedStamp = c.sends ? kNow : kNow + c.storedTicks.value_or(0);
  if (c.sends || c.storedTicks) {
    EXPECT_EQ(platform::unbox<std::int64_t>(settings_->GetValue(u"stat_send_time")), expectedStamp);
  }
}

// The limit is inclusive: exactly thirty minutes sends, one tick less does not. A stored time in
// the future, as after the clock was set back, must not block sending until that time is reached.
// The forced case uses a send one tick old, which would otherwise be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendStatisticsTest,
    ::testing::Values(SendCase{"NeverSent", std::nullopt, false, true},
                      SendCase{"ExactlyThirtyMinutes", -kThirtyMinutes, false, true},
                      SendCase{"OneTickShort", -kThirtyMinutes + 1, false, false},
                      SendCase{"JustSent", 0, false, false},
                      SendCase{"ForcedIgnoresTheTime", -1, true, true},
                      SendCase{"FutureTimeDoesNotHoldBack", 10 * kThirtyMinutes, false, true}),
    [](const ::testing::TestParamInfo<SendCase>& info) { return info.param.name; });

TEST_F(SettingsStoreTest, NoInternetLeavesTheSendTimeAlone) {
  platform::ScopedTestClock clock(kNow);
  // The old stamp and the force flag below would each allow a send, so only the connectivity can
  // hold it back.
  settings_->SetValue(u"stat_send_time", box(std::int64_t{1}));
  // No connection, local access and constrained access all count as no internet. The stamp must
  // stay too, or an attempt made offline would delay the next real one.
  for (std::optional<NetworkConnectivityLevel> level :
       {std::optional<NetworkConnectivityLevel>(), std::optional(NetworkConnectivityLevel::LocalAccess),
        std::optional(NetworkConnectivityLevel::ConstrainedInternetAccess)}) {
    ScopedConnectivityForTest probe(level);
    settings_->SendStatistics(nullptr, true);
  }
  EXPECT_EQ(platform::unbox<std::int64_t>(settings_->GetValue(u"stat_send_time")), 1);
  const std::vector<std::string> calls = stat_->Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Send"), 0);
}

TEST_F(SettingsStoreTest, SendTimeOfAnotherKindCountsAsAbsent) {
  platform::ScopedTestClock clock(kNow);
  ScopedConnectivityForTest online(NetworkConnectivityLevel::InternetAccess);
  // The stamp is read as a 64-bit integer, so a boxed 32-bit one is not found and the send goes
  // ahead without force. The send then replaces it with a value of the right kind.
  settings_->SetValue(u"stat_send_time", box(std::int32_t{5}));
  settings_->SendStatistics(nullptr, false);
  EXPECT_EQ(platform::unbox<std::int64_t>(settings_->GetValue(u"stat_send_time")), kNow);
}

// ---- the flush thread ----

class SettingsFlushTest : public SettingsFixture {
 protected:
  SettingsFlushTest() : SettingsFixture(1) {}  // a 1 ms period instead of 3000 ms
};

TEST_F(SettingsFlushTest, WritesOnlyAfterAChange) {
  ScopedConnectivityForTest offline(std::nullopt);
  settings_->Start();  // counts the launch: one change
  // A save call is made every period, but it writes the file only when something changed. Three
  // calls with one write show the difference.
  ASSERT_TRUE(stat_->WaitForSaves(3));
  EXPECT_EQ(stat_->FileWrites(), 1);
  const auto file = root_.Local() / "stat" / "stat.tlv";
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto written = std::filesystem::last_write_time(file);

  // Several idle periods: no write.
  const int saves = stat_->SaveCalls();
  // Waits for a number of save calls rather than for a length of time, so the test does not depend
  // on how fast the thread runs. The file's modification time is a second witness beside the
  // collector's own count.
  ASSERT_TRUE(stat_->WaitForSaves(saves + 5));
  EXPECT_EQ(stat_->FileWrites(), 1);
  EXPECT_EQ(std::filesystem::last_write_time(file), written);

  // One change: one more write.
  settings_->IncrementStatCounter(nullptr, u"3");
  // Read after the increment. Waiting for three further calls leaves room for one that was already
  // running when the change was made, so at least one later save sees it.
  const int after = stat_->SaveCalls();
  ASSERT_TRUE(stat_->WaitForSaves(after + 3));
  EXPECT_EQ(stat_->FileWrites(), 2);
  settings_->Stop();
}

class SettingsSlowFlushTest : public SettingsFixture {
 protected:
  // 3600 * 1000 ms is one hour.
  SettingsSlowFlushTest() : SettingsFixture(3600 * 1000) {}  // no periodic save during the test
};

TEST_F(SettingsSlowFlushTest, StopReturnsAfterTheFinalSave) {
  ScopedConnectivityForTest offline(std::nullopt);
  settings_->Start();
  // Start makes no save of its own, so the one counted below belongs to Stop.
  EXPECT_EQ(stat_->SaveCalls(), 0);
  settings_->Stop();
  // Checked without waiting, so the final save must be complete when Stop returns. It writes the
  // file because the launch counted by Start is still unsaved.
  EXPECT_EQ(stat_->SaveCalls(), 1);
  EXPECT_EQ(stat_->FileWrites(), 1);
  EXPECT_TRUE(std::filesystem::exists(root_.Local() / "stat" / "stat.tlv"));
}

// ---- history ----

std::shared_ptr<XOBRA_CHistoryMessage> TextRecord(int n) {
  std::shared_ptr<XOBRA_CHistoryMessage> record = XOBRA_CHistoryMessage::Create(0);
  record->m_header.m_account = u"alice";
  record->m_header.m_contact = u"bob";
  // The number goes into both the time and the text, so a test can tell which record it got
  // without knowing the message ids.
  record->m_header.m_time = n;
  XOBRA_CString text;
  text.Format(u"message %d", n);
  record->m_header.m_simpleText = text;
  return record;
}

TEST_F(SettingsStoreTest, HistoryPagesAreTwentyThenFifty) {
  for (int i = 0; i < 80; ++i) settings_->AppendHistoryMessage(TextRecord(i));
  XOBRA_CHistoryMessagesList first;
  // An id of -1 asks for the newest page. Pages run from oldest to newest: of the times 0 to 79,
  // this one holds 60 to 79.
  EXPECT_TRUE(settings_->LoadHistoryMessages(-1, u"alice", u"bob", first));
  ASSERT_EQ(first.size(), 20u);
  EXPECT_EQ(first.back()->m_header.m_time, 79);
  XOBRA_CHistoryMessagesList next;
  // The oldest message of the first page, time 60, marks where the next page ends and is not part
  // of it. The 50 records before it have the times 10 to 59.
  EXPECT_TRUE(settings_->LoadHistoryMessages(first.front()->m_header.m_messageId, u"alice", u"bob", next));
  ASSERT_EQ(next.size(), 50u);
  EXPECT_EQ(next.back()->m_header.m_time, 59);

  std::shared_ptr<XOBRA_CHistoryMessage> one =
      settings_->GetHistoryMessage(first.front()->m_header.m_messageId, u"alice", u"bob");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->m_header.m_time, 60);
  // A contact without history gives null, even for an id that may exist elsewhere.
  EXPECT_FALSE(settings_->GetHistoryMessage(0, u"alice", u"nobody"));

  EXPECT_TRUE(settings_->DeleteHistory(u"alice", u"bob"));
  XOBRA_CHistoryMessagesList none;
  settings_->LoadHistoryMessages(-1, u"alice", u"bob", none);
  EXPECT_TRUE(none.empty());
}

TEST_F(SettingsStoreTest, HistoryRecordCallsBackIntoTheStoreUnderItsLock) {
  // Storing a file record saves its preview through the process's store,
  // from inside the store's own forwarder: the lock is taken again by the
  // same thread. Another thread writes values meanwhile.
  auto record = std::make_shared<XOBRA_CHistoryMessageFileUpload>();
  record->m_header.m_account = u"alice";
  record->m_header.m_contact = u"bob";
  record->m_header.m_type = 5;
  record->m_previewId = platform::Guid::FromBytes(
      std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}.data());
  record->m_previewStream =
      platform::make<platform::storage::InMemoryRandomAccessStream>(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'});

  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Writes go on until the append has finished, and number at least 50 even if it finishes
    // early.
    for (int i = 0; !done.load() || i < 50; ++i) settings_->SetValue(u"counter", box(std::int32_t{i}));
  });
  settings_->AppendHistoryMessage(record);
  // Must come before the join, since the writer loops until it sees this flag.
  done = true;
  writer.join();

  EXPECT_GE(record->m_header.m_messageId, 0);
  // The preview is looked up by account, contact and the text form of its id, so it is found only
  // if the nested call stored it under the same three.
  auto preview = settings_->OpenHistoryFile(u"alice", u"bob", XOBRA_CString(record->m_previewId.ToString().View()));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->ReadAll(), (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
}

TEST_F(SettingsStoreTest, CollectorMayCallBackIntoTheStore) {
  // The collector's lock is taken after the settings lock; a collector that
  // reads a setting from inside its own operation takes the settings lock
  // again on the same thread.
  stat_->onChange = [this] { settings_->GetValue(u"anything"); };
  // Two threads are needed: if one path took the two locks in the opposite order, each thread
  // could hold one and wait for the other. Such a mistake shows as a hang, not as a failed check.
  // The final 400 = 2 * 200 also shows that no increment was lost.
  std::thread other([this] {
    for (int i = 0; i < 200; ++i) settings_->IncrementStatCounter(nullptr, u"1");
  });
  for (int i = 0; i < 200; ++i) settings_->IncrementStatCounter(nullptr, u"1");
  other.join();
  EXPECT_EQ(stat_->Counter(u"1"), 400);
}

TEST_F(SettingsStoreTest, ConcurrentValuesFromFourThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread's number is captured by value, because the loop variable changes while the
    // threads run.
    threads.emplace_back([this, t] {
      const platform::String key = platform::String::FromUtf8("key" + std::to_string(t));
      for (int i = 0; i < 50; ++i) {
        settings_->SetValue(key, box(std::int32_t{i}));
        // Each thread has a key of its own, so it must read back exactly what it just wrote,
        // whatever the others do. The counter is shared by all four: 4 * 50 = 200.
        EXPECT_EQ(platform::unbox<std::int32_t>(settings_->GetValue(key)), i);
        settings_->IncrementStatCounter(nullptr, u"shared");
      }
    });
  }
  // Joined before the count is read, so that every increment is in it.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(stat_->Counter(u"shared"), 200);
}

TEST(SettingsGlobalTest, TheProcessStoreIsInstalled) {
  std::shared_ptr<XOBRA_CSettings> global = XOBRA_CSettings::Global();
  ASSERT_TRUE(global);
  // The cast brings both pointers to the interface type, so this compares the identity of one
  // object and not two equal stores.
  EXPECT_EQ(std::static_pointer_cast<XOBRA_ISettings>(global), XOBRA_GetSettings());
}

TEST(SettingsStatFactoryTest, CollectorComesFromTheInstalledFactory) {
  settings_test::TempDataRoot root;
  auto fake = std::make_shared<FakeStat>();
  // The factory is needed only while the store is being constructed. It is removed before the
  // first increment, which still reaches the fake, so the store holds on to the collector it got
  // at the start. Removing it also keeps the fake out of stores built later.
  IMStat::SetStatFactory([fake] { return fake; });
  auto store = std::make_shared<XOBRA_CSettings>();
  IMStat::SetStatFactory(nullptr);
  store->IncrementStatCounter(nullptr, u"5");
  EXPECT_EQ(fake->Counter(u"5"), 1);

  // Without a collector the forwarders do nothing.
  auto bare = std::make_shared<XOBRA_CSettings>();
  bare->IncrementStatCounter(nullptr, u"5");
  bare->FlushStatistics();
  // Still 1: the second store was built with no factory set, so its increment went nowhere, and
  // its flush had nothing to save.
  EXPECT_EQ(fake->Counter(u"5"), 1);
}

}  // namespace
