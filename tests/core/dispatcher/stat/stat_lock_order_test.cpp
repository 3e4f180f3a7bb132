// The collector behind the real settings store, driven from many threads at
// once: the store's forwarders (settings lock, then the collector's lock),
// its flush thread and extra flushes (collector lock only, file written
// without it), forced sends whose report re-enters both locks in order, and
// resets as the upload makes them. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/dispatcher/settings/settings.h"
#include "core/dispatcher/stat/stat.h"
#include "core/runtime/concurrency/wait_helpers.h"
#include "platform/core/box.h"
#include "platform/net/connectivity.h"
#include "stat_test_util.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/temp_data_root.h"

namespace {

using IMStat::Stat;
using namespace stat_test;

// What the upload will do inside Send: set its values, read a setting of the
// store (re-entering the settings lock, which the send rule holds) and read
// the collector's data.
class ReentrantReporter : public IMStat::IStatReporter {
 public:
  void Report(Stat& stat, const XOBRA_EVENT&) override {
    stat.SetString(nullptr, u"44", u"device");
    if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings())
      (void)settings->GetValue(platform::String(u"stat_send_time"));
    XmlTarget xml;
    stat.WriteReportXml(xml.root);
    reports.fetch_add(1);
  }
  std::atomic<int> reports{0};
};

// Installs a store in the process slot for the length of a test.
using ScopedGlobalStore = velkin_test::ScopedSettingsSlot;

std::int32_t IntIn(const IMStat::StatValues& values, const char16_t* name) {
  auto it = values.IntValues.find(XOBRA_CString(name));
  return it == values.IntValues.end() ? -1 : it->second->Value;
}

TEST(StatLockOrderTest, ForwardersFlushesSendsAndResetsTogether) {
  velkin_test::TempDataRoot root;
  platform::net::ScopedConnectivityForTest online(platform::net::NetworkConnectivityLevel::InternetAccess);
  ScopedSessionResolver resolver;

  // The collector as the program makes it: its file through the settings
  // store in the process slot.
  auto stat = std::make_shared<Stat>();
  auto reporter = std::make_shared<ReentrantReporter>();
  stat->SetReporter(reporter);
  auto store = std::make_shared<XOBRA_CSettings>(stat, /*flushIntervalMs=*/1);
  ScopedGlobalStore global(store);

  constexpr int kWorkers = 4;
  constexpr int kRounds = 150;
  std::vector<std::unique_ptr<FakeSession>> sessions;
  for (int i = 0; i < kWorkers; ++i) {
    const std::u16string login = u"user" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    sessions.push_back(std::make_unique<FakeSession>(
        MakeLogin(i % 2 == 0 ? u"velkin" : u"tazu", login.c_str(), (u"uid" + login).c_str())));
  }

  store->Start();  // load, launch counters, a send, then the flush thread

  std::atomic<bool> workersDone{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWorkers; ++i) {
    threads.emplace_back([&, i] {
      XOBRA_CIM* session = sessions[i].get();
      for (int round = 0; round < kRounds; ++round) {
        store->IncrementCumulativeStatCounter(nullptr, u"T");
        store->IncrementCumulativeStatCounter(session, u"T");
        store->IncrementStatCounter(session, u"51");
        store->SetStatValue(session, u"57", round);
        store->AddStatEvent(round % 2 ? session : nullptr, std::make_shared<IMStat::QaroError>());
        IMStat::TalkSuccess talk;
        talk.Id = round;
        store->AddAccountStatItem(session, talk);
        store->AddStatRecord(session, std::make_shared<IMStat::FileSharingSuccess>());
        store->MarkStat(session);
      }
    });
  }
  // Sends and resets as the sessions and the upload make them.
  threads.emplace_back([&] {
    const XOBRA_EVENT event = XOBRA_CreateEvent(nullptr, true, false, nullptr);
    while (!workersDone.load()) {
      store->SendStatistics(event, true);
      store->ResetStatistics();
      std::this_thread::yield();
    }
  });
  // A second saver beside the store's own thread.
  threads.emplace_back([&] {
    while (!workersDone.load()) {
      store->FlushStatistics();
      std::this_thread::yield();
    }
  });

  for (int i = 0; i < kWorkers; ++i) threads[i].join();
  workersDone.store(true);
  for (std::size_t i = kWorkers; i < threads.size(); ++i) threads[i].join();
  store->Stop();  // the last save

  EXPECT_GT(reporter->reports.load(), 0);
  EXPECT_FALSE(stat->IsChanged());
  // Totals are never cleared: every raise is counted, in memory and in the
  // file the last save wrote.
  const IMStat::StatValues values = stat->CopyValues();
  EXPECT_EQ(IntIn(values, u"T"), kWorkers * kRounds);
  EXPECT_EQ(IntIn(values, u"LaunchCountIncremental"), 1);
  Stat fromFile;
  fromFile.Load();
  EXPECT_EQ(IntIn(fromFile.CopyValues(), u"T"), kWorkers * kRounds);
  for (int i = 0; i < kWorkers; ++i) {
    const XOBRA_CString key = IMStat::StorageKeyOf(sessions[i]->Login());
    auto inMemory = stat->CopyAccount(key);
    auto inFile = fromFile.CopyAccount(key);
    ASSERT_TRUE(inMemory);
    ASSERT_TRUE(inFile);
    EXPECT_EQ(IntIn(inMemory->Values, u"T"), kRounds);
    EXPECT_EQ(IntIn(inFile->Values, u"T"), kRounds);
    EXPECT_EQ(IntIn(inFile->Values, u"57"), kRounds - 1);
    EXPECT_EQ(inFile->ProtocolUid, sessions[i]->Login()->GetInternalLogin());
    EXPECT_EQ(inFile->Talks.size(), inMemory->Talks.size());
    EXPECT_LE(inFile->Errors.size(), IMStat::kMaxErrors);
  }
}

}  // namespace
