// The settings object end to end: the real GUI dispatcher on the test
// thread's UI loop, a running root dispatcher and the real settings store
// in a fresh data root that outlives several program runs, the clock set by
// the test. Every run asks the core for all keys as the application's first
// start does and takes the answer in.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "GUI/settings/settings.h"
#include "core/dispatcher/settings/settings.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/net/connectivity.h"
#include "platform/security/data_protection.h"
#include "platform/storage/data_root.h"
#include "platform/storage/future_access_list.h"
#include "platform/system/package.h"
#include "tests/core/dispatcher/settings/settings_test_support.h"
#include "tests/support/gui/gui_end_to_end.h"

namespace {

using GUI::CSettings;
using GUI::CSettingsChangedEventArgs;
using platform::PropertyType;
using platform::Ref;
using platform::String;
namespace fs = std::filesystem;

// Plays program runs over one data root and checks that what the GUI settings object shows, what
// it raises and what the core stores agree. A setter raises SettingsChanged, which lands in the
// run's event list, and its container travels to the root side, where the store notes the keys
// before saving. Tests therefore settle the loops before they look at the store, while events can
// be read at once. Ending one Run and building another on the same fixture stands for a restart,
// and the second shows what survived in storage.
constexpr std::int64_t kFirstStart = 133000000000000000;  // ticks since 1601
// 900000000 ticks of 100 ns after the first start, which is 90 seconds. The two times differ so
// that a launch date wrongly rewritten on the second start would show.
constexpr std::int64_t kLaterStart = 133000000900000000;
// Plain ASCII on purpose: the search through the stored files looks for these bytes as they are
// and widened by Utf16Le, which is right for ASCII alone.
constexpr char kPassword[] = "Pr0xy-S3cret!x";

// The real store, recording the keys of every container posted to it.
class RecordingStore : public XOBRA_CSettings {
 public:
  explicit RecordingStore(std::shared_ptr<IMStat::IStat> stat) : XOBRA_CSettings(std::move(stat)) {}
  // Notes the keys and then hands the container to the real store, so values are saved and load
  // back in a later run. A null container is noted as an empty key list.
  void SaveSettings(const Ref<GUI::CValueContainer>& container) override {
    {
      // The lock covers the recording alone. The inner block ends before the base call, so a test
      // reading Saves() does not wait for the real save.
      std::lock_guard<std::mutex> g(lock_);
      std::vector<String> keys;
      for (auto pair = container ? container->First() : nullptr; pair; pair = container->Next()) {
        keys.push_back(pair->Key());
      }
      saves_.push_back(std::move(keys));
    }
    XOBRA_CSettings::SaveSettings(container);
  }
  // Returns a copy made under the lock, so the caller can keep and cut it while further saves are
  // recorded.
  std::vector<std::vector<String>> Saves() {
    std::lock_guard<std::mutex> g(lock_);
    return saves_;
  }

 private:
  std::mutex lock_;
  // One inner list per SaveSettings call, in call order. This lets a test tell six containers of
  // one key from one container of six keys.
  std::vector<std::vector<String>> saves_;
};

// One SettingsChanged raise as a subscriber saw it.
struct Seen {
  std::string key;
  // Both values are null when the event carries none, as for the proxy password.
  Ref<platform::Object> old_value;
  Ref<platform::Object> new_value;
};

// Holds what must outlive a single run: the data root and the key directory. A test that needs a
// restart puts its first Run in a block of its own, so that run has shut down before the next one
// starts on the same files.
class SettingsEndToEndTest : public ::testing::Test {
 protected:
  // One run of the program on the test's data root.
  class Run {
   public:
    // The order matters. The data root and key directory are set before the store is created, the
    // store is installed before the core starts, and the subscription precedes the start so that
    // the posts made during start-up are recorded too.
    explicit Run(SettingsEndToEndTest& test, std::int64_t now) : clock_(now) {
      platform::storage::SetDataRoot(test.root_.Root());
      platform::security::DataProtection::SetKeyDirectoryForTest(test.keys_);
      store_ = std::make_shared<RecordingStore>(std::make_shared<settings_test::FakeStat>());
      // Installing the store returns the one it replaces, which the destructor puts back.
      previous_ = XOBRA_SetSettings(store_);
      Settings().SettingsChanged.add([this](const auto&, const Ref<CSettingsChangedEventArgs>& e) {
        seen_.push_back({e->Key().ToUtf8(), e->OldValue(), e->NewValue()});
      });
      rig_.Start();
      rig_.Gui().PostSettings();  // the application's first start
      // The core's answer with the stored settings arrives through the loops. After this call it
      // has been taken in, so a test can read loaded values straight after building a Run.
      rig_.Settle();
    }
    // The core stops first, so it does not run on with the former store once that is back in
    // place.
    ~Run() {
      rig_.StopCore();
      XOBRA_SetSettings(previous_);
    }

    CSettings& Settings() { return *rig_.Gui().GetSettings(); }
    std::vector<std::string> SeenKeys() const {
      std::vector<std::string> keys;
      for (const auto& s : seen_) keys.push_back(s.key);
      return keys;
    }
    // Returned for writing, since tests clear the list to separate the events of one step from
    // those before it.
    std::vector<Seen>& SeenEvents() { return seen_; }
    RecordingStore& Store() { return *store_; }
    velkin_test::GuiEndToEnd& Rig() { return rig_; }
    // The stored value of a key, read on the root thread.
    Ref<platform::Object> Stored(const char16_t* key) {
      Ref<platform::Object> value;
      // The lambda fills a local by reference, so this relies on OnRoot returning after the lambda
      // has run.
      rig_.OnRoot([&] { value = store_->GetValue(key); });
      return value;
    }

   private:
    // Declared ahead of the rig, so the fixed time is in force before the rig is built and until
    // after it is destroyed.
    platform::ScopedTestClock clock_;
    // No connection profile by default. A test that needs a network puts its own scoped override
    // on top.
    platform::net::ScopedConnectivityForTest offline_{std::nullopt};
    velkin_test::GuiEndToEnd rig_;
    std::shared_ptr<RecordingStore> store_;
    std::shared_ptr<XOBRA_ISettings> previous_;
    std::vector<Seen> seen_;
  };

  SettingsEndToEndTest() { fs::create_directories(keys_); }

  // A folder below the data root, created.
  Ref<platform::storage::StorageFolder> Folder(const char* name) {
    // A real directory, so a folder can be resolved again from its token in a later run, or
    // deleted to make that fail.
    const fs::path path = root_.Root() / "picked" / name;
    fs::create_directories(path);
    return platform::storage::StorageFolder::GetFolderFromFsPath(path);
  }

  velkin_test::TempDataRoot root_;
  // Built from root_, so it must stay declared after it. Both runs of a test use the same
  // directory, which lets the second run read what the first one protected.
  fs::path keys_ = root_.Base() / "keys";
};

// The bytes of every file under `dir`, each as one string.
std::vector<std::string> FileContents(const fs::path& dir) {
  // Read in binary mode so that no byte is translated and zero bytes stay in the strings, as the
  // search for UTF-16 text needs them.
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

// Widens by putting a zero byte after each character: "ab" becomes the bytes 61 00 62 00. This is
// correct UTF-16LE for ASCII input only.
std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// ---- start-up ----

TEST_F(SettingsEndToEndTest, FirstStartAsksForEveryKeyKeepsTheDefaultsAndCountsTheLaunch) {
  // The data root is fresh, so no key has a stored value and the reads below show the defaults of
  // the settings object.
  Run run(*this, kFirstStart);
  CSettings& s = run.Settings();
  EXPECT_TRUE(s.EnableSounds());
  EXPECT_TRUE(s.EnableEmailNotifications());
  EXPECT_FALSE(s.SavePassword());
  EXPECT_TRUE(s.ShowAvatars() && s.ShowLogins() && s.ShowInGroups() && s.TypingNotify() && s.ShowVersion() &&
              s.SearchByWebCamera());
  EXPECT_FALSE(s.TraceCalls() || s.TraceSignalingData() || s.OnlineOnly() || s.SendFeedbackNotifyShown());
  EXPECT_EQ(s.AwayTime(), 10);
  EXPECT_EQ(s.SendMessageBy(), 2);
  EXPECT_EQ(s.GeoViewArea(), GUI::eGeoViewArea::eViewAll);
  EXPECT_TRUE(s.ActiveChatSettings().IsEmpty() && s.MainControlSettings().IsEmpty() &&
              s.AudioRecordDevice().IsEmpty() && s.AudioPlaybackDevice().IsEmpty() &&
              s.VideoCaptureDevice().IsEmpty());
  EXPECT_EQ(s.VideoMode(), 0);
  EXPECT_EQ(s.GuiSendMessageCount(), 0);
  EXPECT_FALSE(s.NeedUpdate() || s.UpdateForce());
  EXPECT_TRUE(s.UpdateAllowClose());
  EXPECT_EQ(s.UpdateAgainTimeout(), -1);
  EXPECT_FALSE(s.ContactListSize());
  EXPECT_EQ(s.ProxySettings()->ProxyType(), 0);
  EXPECT_EQ(s.FileSharingSettings()->FileSharingSaveType(), 2);
  EXPECT_EQ(s.FileSharingSettings()->FileSharingFolderPath(), String(u"Downloads"));

  // With nothing stored the count goes from 0 to 1 and the date becomes the test clock's time.
  // These are the two posts of a first start; the empty devices and the video mode of 0 are not
  // posted.
  EXPECT_EQ(s.GuiLaunchCount(), 1);
  EXPECT_EQ(s.GuiFirstLaunchDate(), kFirstStart);
  EXPECT_EQ(run.SeenKeys(), (std::vector<std::string>{"GuiLaunchCount", "GuiFirstLaunchDate"}));
  EXPECT_EQ(platform::try_unbox<std::int64_t>(run.Stored(u"GuiLaunchCount")), 1);
  EXPECT_EQ(platform::try_unbox<std::int64_t>(run.Stored(u"GuiFirstLaunchDate")), kFirstStart);
  // Two saves with one key each, the count before the date.
  EXPECT_EQ(run.Store().Saves(), (std::vector<std::vector<String>>{{u"GuiLaunchCount"}, {u"GuiFirstLaunchDate"}}));
}

TEST_F(SettingsEndToEndTest, SecondStartCountsOnKeepsTheDateAndPostsTheDevicesBack) {
  {
    Run run(*this, kFirstStart);
    run.Settings().AudioRecordDevice(u"mic-1");
    run.Settings().VideoCaptureDevice(u"cam-2");
    run.Settings().VideoMode(1);
    run.Settings().OnlineOnly(true);
    // Lets the four posts reach the store before values are written to it directly and the run
    // ends.
    run.Rig().Settle();
    // Stored values of the wrong kind, and a null one, count as absent.
    run.Rig().OnRoot([&] {
      // AwayTime is an Int32 setting, so the text "20" is ignored on load and the default of 10
      // stays. In the same way an Int32 0 does not turn the boolean ShowAvatars off.
      run.Store().SetValue(u"AwayTime", platform::box(String(u"20")));
      run.Store().SetValue(u"ShowAvatars", platform::box(std::int32_t{0}));
      run.Store().SetValue(u"SendMessageBy", nullptr);
    });
  }
  Run run(*this, kLaterStart);
  CSettings& s = run.Settings();
  EXPECT_EQ(s.GuiLaunchCount(), 2);
  EXPECT_EQ(s.GuiFirstLaunchDate(), kFirstStart);
  EXPECT_TRUE(s.OnlineOnly());
  EXPECT_EQ(s.AudioRecordDevice(), String(u"mic-1"));
  EXPECT_EQ(s.VideoCaptureDevice(), String(u"cam-2"));
  EXPECT_EQ(s.VideoMode(), 1);
  EXPECT_EQ(s.AwayTime(), 10);
  EXPECT_TRUE(s.ShowAvatars());
  EXPECT_EQ(s.SendMessageBy(), 2);
  // Loading posts the two stored devices and the video mode back, then the new count of 2.
  // OnlineOnly was stored as well but is not posted back, the playback device was not set, and the
  // launch date is kept without a post.
  EXPECT_EQ(run.SeenKeys(), (std::vector<std::string>{"AudioRecordDevice", "VideoCaptureDevice", "VideoMode",
                                                      "GuiLaunchCount"}));
  EXPECT_EQ(run.Store().Saves(), (std::vector<std::vector<String>>{
                                     {u"AudioRecordDevice"}, {u"VideoCaptureDevice"}, {u"VideoMode"}, {u"GuiLaunchCount"}}));
}

// ---- every setter ----

struct SetterCase {
  const char* key;
  std::function<void(CSettings&)> set;
  // Compared with both the event's new value and the value read back from the store.
  PropertyType kind;  // of the posted value; Empty for null
};

TEST_F(SettingsEndToEndTest, EverySetterPostsItsOwnKeyAloneWithItsKindAlsoForAnUnchangedValue) {
  // Empty strings are posted as null, hence the kind Empty for AudioRecordDevice and
  // MainControlSettings. The enum GeoViewArea travels as an Int32, and the counters and the date
  // as Int64.
  const std::vector<SetterCase> cases = {
      {"EnableSounds", [](CSettings& s) { s.EnableSounds(true); }, PropertyType::Boolean},
      {"EnableEmailNotifications", [](CSettings& s) { s.EnableEmailNotifications(false); }, PropertyType::Boolean},
      {"SavePassword", [](CSettings& s) { s.SavePassword(true); }, PropertyType::Boolean},
      {"ShowAvatars", [](CSettings& s) { s.ShowAvatars(true); }, PropertyType::Boolean},
      {"ShowLogins", [](CSettings& s) { s.ShowLogins(false); }, PropertyType::Boolean},
      {"ShowInGroups", [](CSettings& s) { s.ShowInGroups(false); }, PropertyType::Boolean},
      {"AwayTime", [](CSettings& s) { s.AwayTime(0); }, PropertyType::Int32},
      {"TraceCalls", [](CSettings& s) { s.TraceCalls(true); }, PropertyType::Boolean},
      {"TraceSignalingData", [](CSettings& s) { s.TraceSignalingData(true); }, PropertyType::Boolean},
      {"TypingNotify", [](CSettings& s) { s.TypingNotify(false); }, PropertyType::Boolean},
      {"ShowVersion", [](CSettings& s) { s.ShowVersion(false); }, PropertyType::Boolean},
      {"SearchByWebCamera", [](CSettings& s) { s.SearchByWebCamera(false); }, PropertyType::Boolean},
      {"OnlineOnly", [](CSettings& s) { s.OnlineOnly(true); }, PropertyType::Boolean},
      {"SendMessageBy", [](CSettings& s) { s.SendMessageBy(4); }, PropertyType::Int32},
      {"GeoViewArea", [](CSettings& s) { s.GeoViewArea(GUI::eGeoViewArea::eViewNone); }, PropertyType::Int32},
      {"ActiveChatSettings", [](CSettings& s) { s.ActiveChatSettings(u"a;b"); }, PropertyType::String},
      {"AudioRecordDevice", [](CSettings& s) { s.AudioRecordDevice(u""); }, PropertyType::Empty},
      {"AudioPlaybackDevice", [](CSettings& s) { s.AudioPlaybackDevice(u"spk"); }, PropertyType::String},
      {"VideoCaptureDevice", [](CSettings& s) { s.VideoCaptureDevice(u"cam"); }, PropertyType::String},
      {"VideoMode", [](CSettings& s) { s.VideoMode(1); }, PropertyType::Int32},
      {"MainControlSettings", [](CSettings& s) { s.MainControlSettings(u""); }, PropertyType::Empty},
      {"GuiLaunchCount", [](CSettings& s) { s.GuiLaunchCount(s.GuiLaunchCount()); }, PropertyType::Int64},
      {"GuiSendMessageCount", [](CSettings& s) { s.GuiSendMessageCount(6); }, PropertyType::Int64},
      {"GuiFirstLaunchDate", [](CSettings& s) { s.GuiFirstLaunchDate(5); }, PropertyType::Int64},
      {"SendFeedbackNotifyShown", [](CSettings& s) { s.SendFeedbackNotifyShown(true); }, PropertyType::Boolean},
  };
  // All cases share one run, so each round clears the events and counts the earlier saves instead
  // of expecting a fresh store.
  Run run(*this, kFirstStart);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const String key = String::FromUtf8(c.key);
    // Several cases already set the default in round one, such as EnableSounds to true. The second
    // round proves for every key that setting an equal value still raises one event and makes one
    // save.
    for (int round = 0; round < 2; ++round) {  // the second sets the same value again
      run.SeenEvents().clear();
      const std::size_t before = run.Store().Saves().size();
      c.set(run.Settings());
      run.Rig().Settle();
      // Fatal on a mismatch, because the next line reads the first event.
      ASSERT_EQ(run.SeenKeys(), std::vector<std::string>{c.key});
      EXPECT_EQ(platform::KindOf(run.SeenEvents()[0].new_value), c.kind);
      const auto saves = run.Store().Saves();
      // Exactly one more save than before, so the last one belongs to this setter and must hold
      // its key alone.
      ASSERT_EQ(saves.size(), before + 1);
      EXPECT_EQ(saves.back(), std::vector<String>{key});
      EXPECT_EQ(platform::KindOf(run.Stored(key.View().data())), c.kind);
    }
  }
}

TEST_F(SettingsEndToEndTest, ACounterHandlerReadsTheOldValueFromThePropertyAndGeoViewNoneLoadsBack) {
  {
    Run run(*this, kFirstStart);
    CSettings& s = run.Settings();
    s.GuiSendMessageCount(5);
    // Optionals stay empty if the handler does not run, so a missing event cannot pass for a
    // value.
    std::optional<std::int64_t> inside;
    std::optional<std::int64_t> old_value, new_value;
    s.SettingsChanged.add([&](const auto&, const Ref<CSettingsChangedEventArgs>& e) {
      // The event is raised before the property takes the new value. Going from 5 to 6, the
      // handler still reads 5 from the property while the event carries both 5 and 6.
      inside = s.GuiSendMessageCount();
      old_value = platform::try_unbox<std::int64_t>(e->OldValue());
      new_value = platform::try_unbox<std::int64_t>(e->NewValue());
    });
    s.GuiSendMessageCount(s.GuiSendMessageCount() + 1);
    EXPECT_EQ(inside, 5);
    EXPECT_EQ(old_value, 5);
    EXPECT_EQ(new_value, 6);
    EXPECT_EQ(s.GuiSendMessageCount(), 6);
    // This raises the same handler again and overwrites the captured values, so the checks on the
    // counter have to come first.
    s.GeoViewArea(GUI::eGeoViewArea::eViewNone);
    run.Rig().Settle();
    // eViewNone is stored as the number 3, and the next run must turn it back into the enum value.
    EXPECT_EQ(platform::try_unbox<std::int32_t>(run.Stored(u"GeoViewArea")), 3);
  }
  Run run(*this, kLaterStart);
  EXPECT_EQ(run.Settings().GeoViewArea(), GUI::eGeoViewArea::eViewNone);
  EXPECT_EQ(run.Settings().GuiSendMessageCount(), 6);
}

// ---- proxy ----

TEST_F(SettingsEndToEndTest, ProxySettingsReachTheCoreThePasswordOnlyProtectedAndNeverInTheEvents) {
  const String password = String::FromUtf8(kPassword);
  {
    Run run(*this, kFirstStart);
    auto proxy = run.Settings().ProxySettings();
    proxy->ProxyType(5);
    proxy->ProxyServer(u"127.0.0.1");
    proxy->ProxyPort(1080);
    proxy->ProxyAuth(true);
    proxy->ProxyUser(u"user");
    proxy->ProxyPassword(password);
    // Flushes the saves of the six setters above, so the count taken below marks a clean start for
    // the port change.
    run.Rig().Settle();
    // A change of the port alone posts all six keys, in order.
    run.SeenEvents().clear();
    const std::size_t before = run.Store().Saves().size();
    proxy->ProxyPort(1081);
    run.Rig().Settle();
    EXPECT_EQ(run.SeenKeys(), (std::vector<std::string>{"proxy_type", "proxy_server", "proxy_port", "proxy_auth",
                                                        "proxy_user", "proxy_password"}));
    auto saves = run.Store().Saves();
    // Drops the saves made before the port change, leaving the six it caused, each in a container
    // of its own.
    saves.erase(saves.begin(), saves.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(saves, (std::vector<std::vector<String>>{{u"proxy_type"},
                                                       {u"proxy_server"},
                                                       {u"proxy_port"},
                                                       {u"proxy_auth"},
                                                       {u"proxy_user"},
                                                       {u"proxy_password"}}));
    XOBRA_ProxyInfo info{};
    // The login settings are read on the root thread. This is what the core would use for the
    // proxy, so here the password must arrive in plain form.
    run.Rig().OnRoot([&] { info = XOBRA_GetLoginSettings()->GetProxySettings(); });
    EXPECT_EQ(info.type, 5);
    EXPECT_EQ(std::u16string(info.server), u"127.0.0.1");
    EXPECT_EQ(info.port, 1081);
    EXPECT_NE(info.auth, 0);
    EXPECT_EQ(std::u16string(info.user), u"user");
    EXPECT_EQ(std::u16string(info.password), password.Str());
    // No subscriber sees the password: null old and new values.
    for (const auto& seen : run.SeenEvents()) {
      if (seen.key != "proxy_password") continue;
      EXPECT_FALSE(seen.old_value);
      EXPECT_FALSE(seen.new_value);
    }
  }
  // Runs after the first Run has ended, so what it wrote is on disk. Each file is searched for the
  // password as single bytes and as UTF-16LE.
  for (const std::string& content : FileContents(root_.Root())) {
    EXPECT_EQ(content.find(kPassword), std::string::npos);
    EXPECT_EQ(content.find(Utf16Le(kPassword)), std::string::npos);
  }
  Run run(*this, kLaterStart);
  auto proxy = run.Settings().ProxySettings();
  EXPECT_EQ(proxy->ProxyPassword(), password);
  EXPECT_EQ(proxy->ProxyPort(), 1081);
  EXPECT_TRUE(proxy->ProxyAuth());
  // The six stored proxy values load silently; the one event is the launch count going from 1 to
  // 2.
  EXPECT_EQ(run.SeenKeys(), (std::vector<std::string>{"GuiLaunchCount"}));  // loading posts nothing
}

// ---- file sharing ----

TEST_F(SettingsEndToEndTest, PickingFoldersFilesOneTokenAndAStoredTokenResolvesOnceAfterARestart) {
  // Kept outside the first run's block, since the second run must load the same token.
  String token;
  const auto first = Folder("first");
  {
    Run run(*this, kFirstStart);
    auto sharing = run.Settings().FileSharingSettings();
    run.SeenEvents().clear();
    sharing->StorageFolder(first);
    // Read without settling: a pick raises its four keys before the setter returns.
    EXPECT_EQ(run.SeenKeys(), (std::vector<std::string>{"FileSharingSaveType", "FileSharingFolder",
                                                        "FileSharingFolderPath", "FileSharingAskWhereToSave"}));
    token = sharing->FileSharingFolder();
    ASSERT_FALSE(token.IsEmpty());
    EXPECT_EQ(sharing->FileSharingFolderPath(), first->Path());
    auto list = platform::storage::StorageApplicationPermissions::FutureAccessList();
    auto entries = list->Entries();
    // The access list keeps the folder under the same token that the setting stores, with the path
    // as metadata.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Token, token);
    EXPECT_EQ(entries[0].Metadata, first->Path());
    // A second pick keeps the token and replaces the entry behind it.
    const auto second = Folder("second");
    sharing->StorageFolder(second);
    EXPECT_EQ(sharing->FileSharingFolder(), token);
    EXPECT_EQ(sharing->FileSharingFolderPath(), second->Path());
    EXPECT_EQ(list->Size(), 1u);
    EXPECT_EQ(list->GetFolder(token)->Path(), second->Path());
    // A null pick changes nothing, so the second folder stays selected.
    sharing->StorageFolder(nullptr);  // nothing
    EXPECT_EQ(sharing->StorageFolder()->Path(), second->Path());
    run.Rig().Settle();
    EXPECT_EQ(platform::try_unbox<String>(run.Stored(u"FileSharingFolder")), token);
  }
  Run run(*this, kLaterStart);
  auto sharing = run.Settings().FileSharingSettings();
  EXPECT_EQ(sharing->FileSharingFolder(), token);
  run.SeenEvents().clear();
  // Only the token is loaded at start, not the folder. The first read starts the fetch and returns
  // null until it completes.
  EXPECT_FALSE(sharing->StorageFolder());
  EXPECT_FALSE(sharing->StorageFolder());  // still in flight: no second fetch
  ASSERT_TRUE(run.Rig().PumpUntil([&] { return run.SeenEvents().size() >= 4; }));
  run.Rig().Settle();
  // One Changed posts four keys, so a second fetch would bring the count to 8. The Settle before
  // this gives such a fetch time to show up.
  EXPECT_EQ(run.SeenEvents().size(), 4u);  // one fetch, one Changed
  ASSERT_TRUE(sharing->StorageFolder());
  EXPECT_EQ(sharing->StorageFolder()->Name(), String(u"second"));
  // With the folder cached, the call returns a task that is already done and yields the same
  // object.
  auto ready = sharing->GetStorageFolderAsync();
  ASSERT_TRUE(ready.is_done());
  EXPECT_EQ(ready.get(), sharing->StorageFolder());
}

TEST_F(SettingsEndToEndTest, AFirstPickIntoAFullListEvictsItsOldestEntry) {
  // With room for two, folders a and b fill the list. Picking c removes a, the oldest, and leaves
  // b followed by the new token.
  platform::storage::StorageItemAccessList::SetMaximumItemsAllowedForTest(2);
  Run run(*this, kFirstStart);
  auto list = platform::storage::StorageApplicationPermissions::FutureAccessList();
  const String oldest = list->Add(Folder("a"));
  const String newer = list->Add(Folder("b"));
  run.Settings().FileSharingSettings()->StorageFolder(Folder("c"));
  const String token = run.Settings().FileSharingSettings()->FileSharingFolder();
  auto entries = list->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Token, newer);
  EXPECT_EQ(entries[1].Token, token);
  EXPECT_FALSE(list->ContainsItem(oldest));
  // The limit is static state of the access list and would otherwise carry over into other tests.
  platform::storage::StorageItemAccessList::SetMaximumItemsAllowedForTest(std::nullopt);
}

TEST_F(SettingsEndToEndTest, ADeletedFolderLeavesTheCacheEmpty) {
  const auto gone = Folder("gone");
  {
    Run run(*this, kFirstStart);
    run.Settings().FileSharingSettings()->StorageFolder(gone);
    run.Rig().Settle();
  }
  // Deleted between the runs, so the stored token is still loaded but no longer leads to a folder.
  fs::remove_all(gone->FsPath());
  Run run(*this, kLaterStart);
  auto sharing = run.Settings().FileSharingSettings();
  run.SeenEvents().clear();
  auto fetch = sharing->GetStorageFolderAsync();
  ASSERT_TRUE(run.Rig().PumpUntil([&] { return fetch.is_done(); }));
  run.Rig().Settle();
  // A failed fetch completes with null instead of throwing.
  EXPECT_FALSE(fetch.get());
  EXPECT_FALSE(sharing->StorageFolder());  // a later read tries again
  auto again = sharing->GetStorageFolderAsync();
  ASSERT_TRUE(run.Rig().PumpUntil([&] { return again.is_done(); }));
  run.Rig().Settle();
  EXPECT_FALSE(again.get());
  EXPECT_FALSE(sharing->StorageFolder());
  // Neither the failed fetches nor the reads post anything, so the stored token and path are not
  // overwritten because a folder could not be found.
  EXPECT_TRUE(run.SeenEvents().empty());
}

TEST_F(SettingsEndToEndTest, AutoDownloadFollowsTheAskFlagTheSaveTypeAndTheConnection) {
  using platform::net::NetworkConnectivityLevel;
  using platform::net::NetworkCostType;
  struct Net {
    std::optional<NetworkConnectivityLevel> level;  // nullopt: no profile
    NetworkCostType cost;
  };
  const Net none{std::nullopt, NetworkCostType::Unrestricted};
  const Net local{NetworkConnectivityLevel::LocalAccess, NetworkCostType::Unrestricted};
  const Net free_net{NetworkConnectivityLevel::InternetAccess, NetworkCostType::Unrestricted};
  const Net metered{NetworkConnectivityLevel::InternetAccess, NetworkCostType::Fixed};
  struct Case {
    bool ask;
    std::int32_t type;
    Net net;
    bool allowed;
  };
  // Type 1 allows download on any internet connection, type 2 only on an unrestricted one, so the
  // metered net gives true for 1 and false for 2. Types 0 and 7 refuse even on the free net, local
  // access does not count as internet, and the ask flag refuses whatever the type.
  const std::vector<Case> cases = {
      {false, 0, free_net, false}, {false, 1, none, false},     {false, 1, local, false},
      {false, 1, metered, true},   {false, 1, free_net, true},  {false, 2, none, false},
      {false, 2, local, false},    {false, 2, metered, false},  {false, 2, free_net, true},
      {false, 7, free_net, false}, {true, 1, free_net, false},  {true, 2, free_net, false},
  };
  Run run(*this, kFirstStart);
  auto sharing = run.Settings().FileSharingSettings();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ask " << c.ask << " type " << c.type);
    // Replaces the run's offline state for this case and ends with the loop body.
    platform::net::ScopedConnectivityForTest net(c.net.level, c.net.cost);
    sharing->FileSharingAskWhereToSave(c.ask);
    sharing->FileSharingSaveType(c.type);
    EXPECT_EQ(sharing->IsAutoDownloadAllowed(), c.allowed);
  }
  sharing->ShowFile(true);
  EXPECT_FALSE(sharing->ShowFile());
}

// ---- version and update notice ----

TEST_F(SettingsEndToEndTest, ProgramVersionAndTheUpdateNotice) {
  platform::system::Package::SetVersionForTest({1, 0, 5, 0});
  Run run(*this, kFirstStart);
  EXPECT_EQ(run.Settings().ProgramVersion(), String(u"1.0.5.0"));
  platform::system::Package::ResetForTest();
  std::vector<std::string> changed;
  run.Settings().PropertyChanged.add([&](const auto&, const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) {
    changed.push_back(e->PropertyName().ToUtf8());
  });
  // Builds a complete notice of four values, or one in which the named key is null.
  const auto notice = [](const char16_t* drop) {
    auto c = platform::make<GUI::CValueContainer>();
    c->SetValue(u"update_force", platform::box(false));
    c->SetValue(u"update_allow_close", platform::box(false));
    c->SetValue(u"update_again_timeout", platform::box(std::int32_t{600}));
    c->SetValue(u"update_title", platform::box(String(u"New")));
    if (drop) c->SetValue(drop, nullptr);
    return c;
  };
  // Each round lacks a different one of the four values, and a notice with any of them missing
  // must be dropped whole.
  for (const char16_t* drop : {u"update_force", u"update_allow_close", u"update_again_timeout", u"update_title"}) {
    run.Rig().Gui().OnUpdateNotice(notice(drop));  // as the core's post runs on the UI thread
    run.Rig().Settle();
  }
  EXPECT_FALSE(run.Settings().NeedUpdate());
  // Three of the four incomplete notices carried false here, so true shows that no part of them
  // was applied.
  EXPECT_TRUE(run.Settings().UpdateAllowClose());
  EXPECT_TRUE(changed.empty());
  run.Rig().Gui().OnUpdateNotice(notice(nullptr));
  run.Rig().Settle();
  EXPECT_TRUE(run.Settings().NeedUpdate());
  EXPECT_FALSE(run.Settings().UpdateAllowClose());
  EXPECT_EQ(run.Settings().UpdateAgainTimeout(), 600);
  EXPECT_EQ(run.Settings().UpdateTitle(), String(u"New"));
  // The complete notice changes several properties but raises PropertyChanged once, for
  // NeedUpdate, so a listener reads the other update values when that name arrives.
  EXPECT_EQ(changed, std::vector<std::string>{"NeedUpdate"});
}

}  // namespace
