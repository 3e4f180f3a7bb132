/*
 * Writes boxed values through the settings containers and reads them back, checking that kind,
 * value and key survive. The local and roaming containers each keep their own database file in the
 * "settings" folder of the data root that is current when a call is made, not the one current when
 * the container was obtained. The tests on switching roots and on lost or damaged files depend on
 * that. The last tests share one container among threads, then share the files with a second
 * process that runs SettingsChild.Run and finds the root through an environment variable.
 */
#include "platform/storage/settings_container.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <thread>

#include "platform/core/collections.h"
#include "platform/storage/application_data.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_data_root.h"
#include "tests/support/hresult_of.h"

using platform::box;
using platform::PropertyType;
using platform::Ref;
using platform::String;
using namespace platform::storage;

namespace {

using velkin_test::HResultOf;

// The order of the members matters: root_ is constructed first, so the data root is already the
// temporary one when the containers are obtained, and it is destroyed last.
class SettingsContainerTest : public ::testing::Test {
 protected:
  velkin_test::TempDataRoot root_;
  Ref<ApplicationDataContainerSettings> local_ = ApplicationData::Current()->LocalSettings()->Values();
  Ref<ApplicationDataContainerSettings> roaming_ = ApplicationData::Current()->RoamingSettings()->Values();
};

}  // namespace

TEST_F(SettingsContainerTest, EveryKindKeepsItsKindAndValue) {
  // The lone surrogate has no valid UTF-8 form, so a store that passed strings through strict
  // UTF-8 would change this value.
  local_->Insert(u"s", box(String(u"\u0442\u0435\u043a\u0441\u0442 \xD800 text")));
  local_->Insert(u"i32", box(std::int32_t{-5}));
  // The unsigned values have their top bit set, so one read back as signed would show: 0xFFFFFFFF
  // would turn into -1.
  local_->Insert(u"u32", box(std::uint32_t{0xFFFFFFFFu}));
  local_->Insert(u"i64", box(std::int64_t{std::numeric_limits<std::int64_t>::min()}));
  local_->Insert(u"u64", box(std::uint64_t{0xFFFFFFFFFFFFFFFFull}));
  local_->Insert(u"b", box(true));
  local_->Insert(u"d", box(-0.0));
  local_->Insert(u"nan", box(std::numeric_limits<double>::quiet_NaN()));
  local_->Insert(u"f", box(1.5f));
  local_->Insert(u"u8", box(std::uint8_t{200}));
  local_->Insert(u"i16", box(std::int16_t{-300}));
  local_->Insert(u"u16", box(std::uint16_t{60000}));
  local_->Insert(u"c", box(u'\u0416'));
  platform::Guid g = platform::Guid::NewGuid();
  local_->Insert(u"g", box(g));
  local_->Insert(u"bytes", box(std::vector<std::uint8_t>{0, 1, 2, 255}));

  EXPECT_EQ(local_->GetString(u"s")->Str(), u"\u0442\u0435\u043a\u0441\u0442 \xD800 text");
  EXPECT_EQ(*local_->GetInt32(u"i32"), -5);
  EXPECT_EQ(*local_->GetUInt32(u"u32"), 0xFFFFFFFFu);
  EXPECT_EQ(*local_->GetInt64(u"i64"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(platform::unbox<std::uint64_t>(local_->Lookup(u"u64")), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(*local_->GetBoolean(u"b"), true);
  // -0.0 compares equal to 0.0 and NaN is unequal even to itself, so these two are checked by sign
  // bit and by isnan.
  EXPECT_TRUE(std::signbit(*local_->GetDouble(u"d")));
  EXPECT_TRUE(std::isnan(*local_->GetDouble(u"nan")));
  EXPECT_EQ(platform::unbox<float>(local_->Lookup(u"f")), 1.5f);
  EXPECT_EQ(platform::unbox<std::uint8_t>(local_->Lookup(u"u8")), 200);
  EXPECT_EQ(platform::unbox<std::int16_t>(local_->Lookup(u"i16")), -300);
  EXPECT_EQ(platform::unbox<std::uint16_t>(local_->Lookup(u"u16")), 60000);
  EXPECT_EQ(platform::unbox<char16_t>(local_->Lookup(u"c")), u'\u0416');
  EXPECT_EQ(*local_->GetGuid(u"g"), g);
  EXPECT_EQ(*local_->GetBytes(u"bytes"), (std::vector<std::uint8_t>{0, 1, 2, 255}));

  const std::pair<const char16_t*, PropertyType> kinds[] = {
      {u"s", PropertyType::String},   {u"i32", PropertyType::Int32},   {u"u32", PropertyType::UInt32},
      {u"i64", PropertyType::Int64},  {u"u64", PropertyType::UInt64},  {u"b", PropertyType::Boolean},
      {u"d", PropertyType::Double},   {u"f", PropertyType::Single},    {u"u8", PropertyType::UInt8},
      {u"i16", PropertyType::Int16},  {u"u16", PropertyType::UInt16},  {u"c", PropertyType::Char16},
      {u"g", PropertyType::Guid},     {u"bytes", PropertyType::UInt8Array}, {u"none", PropertyType::Empty},
  };
  for (auto& [key, kind] : kinds) EXPECT_EQ(local_->KindOf(key), kind) << String(key).ToUtf8();
  // 15 values were inserted, "nan" among them. Asking for the kind of "none" gave Empty and did
  // not create an entry.
  EXPECT_EQ(local_->Size(), 15u);
}

// The typed getters never convert, even where the value would fit: an Int32 2 cannot be read as
// Int64 or UInt32. A wrong kind gives the same empty result as a missing key, so a caller who must
// tell them apart needs HasKey or KindOf.
TEST_F(SettingsContainerTest, AWrongKindReadsAsAbsent) {
  local_->SetInt32(u"proxy_type", 2);
  EXPECT_FALSE(local_->GetString(u"proxy_type"));
  EXPECT_FALSE(local_->GetInt64(u"proxy_type"));
  EXPECT_FALSE(local_->GetUInt32(u"proxy_type"));
  EXPECT_FALSE(local_->GetBoolean(u"proxy_type"));
  EXPECT_EQ(*local_->GetInt32(u"proxy_type"), 2);
  local_->SetInt64(u"stat_send_time", 5);
  EXPECT_FALSE(local_->GetInt32(u"stat_send_time"));
  EXPECT_EQ(platform::KindOf(local_->Lookup(u"stat_send_time")), PropertyType::Int64);
  EXPECT_FALSE(local_->GetString(u"never"));
  EXPECT_FALSE(local_->Lookup(u"never"));
  EXPECT_FALSE(local_->HasKey(u"never"));
}

TEST_F(SettingsContainerTest, KeysIgnoreCase) {
  // Insert returns whether the key was there before: false here, true for the other spelling
  // below.
  EXPECT_FALSE(local_->Insert(u"ActiveLanguage", box(String(u"ru"))));
  EXPECT_EQ(local_->GetString(u"activelanguage")->ToUtf8(), "ru");
  EXPECT_TRUE(local_->HasKey(u"ACTIVELANGUAGE"));
  EXPECT_TRUE(local_->Insert(u"ACTIVELANGUAGE", box(String(u"en"))));
  EXPECT_EQ(local_->Size(), 1u);
  EXPECT_EQ(local_->GetString(u"ActiveLanguage")->ToUtf8(), "en");
  // The entry takes over the spelling of the latest write, while lookups accept any case.
  EXPECT_EQ(local_->Keys(), std::vector<String>{String(u"ACTIVELANGUAGE")});
  // Cyrillic case folds too.
  local_->SetInt32(u"velkin_\u0412\u0410\u0421\u042f", 1);
  EXPECT_EQ(*local_->GetInt32(u"velkin_\u0432\u0430\u0441\u044f"), 1);
}

TEST_F(SettingsContainerTest, NullAndEmptyRemove) {
  local_->SetString(u"proxy_server", u"host");
  // Inserting null acts as a removal, and true means that there was an entry to remove.
  EXPECT_TRUE(local_->Insert(u"proxy_server", nullptr));
  EXPECT_FALSE(local_->HasKey(u"proxy_server"));
  local_->SetString(u"proxy_user", u"u");
  // Storing an empty string removes the key too, so an empty string cannot be told from an absent
  // one later.
  local_->SetString(u"proxy_user", String());
  EXPECT_FALSE(local_->HasKey(u"proxy_user"));
  EXPECT_FALSE(local_->Remove(u"proxy_user"));
  // Unlike an empty string, false is stored as a value, so the Remove that follows finds something
  // to remove.
  local_->SetBoolean(u"proxy_auth", false);
  EXPECT_TRUE(local_->Remove(u"PROXY_AUTH"));
  EXPECT_EQ(local_->Size(), 0u);
  // An empty byte array is a value.
  roaming_->SetBytes(u"ActiveLogins", {});
  ASSERT_TRUE(roaming_->HasKey(u"ActiveLogins"));
  EXPECT_TRUE(roaming_->GetBytes(u"ActiveLogins")->empty());
  EXPECT_EQ(roaming_->KindOf(u"ActiveLogins"), PropertyType::UInt8Array);
}

TEST_F(SettingsContainerTest, BadKeysAndValues) {
  // A key must have 1 to 255 characters. Both ends are tried: 0 and 256 are refused, 255 is
  // accepted.
  EXPECT_EQ(HResultOf([&] { local_->SetInt32(String(), 1); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([&] { local_->SetInt32(String(std::u16string(256, u'k')), 1); }), platform::E_INVALIDARG);
  local_->SetInt32(String(std::u16string(255, u'k')), 1);
  // A Vector is a platform object and so can be passed to Insert, but it is none of the kinds that
  // can be stored. The refusal must leave no entry behind.
  auto object = platform::make<platform::Vector<int>>();
  EXPECT_EQ(HResultOf([&] { local_->Insert(u"obj", Ref<platform::Object>(object)); }), E_DATATYPE_NOT_SUPPORTED);
  EXPECT_FALSE(local_->HasKey(u"obj"));
}

TEST_F(SettingsContainerTest, LocalAndRoamingAreSeparateFiles) {
  local_->SetString(u"ActiveLogins", u"local");
  // The same key holds a string in one container and bytes in the other, so any mixing of the two
  // would show up as a wrong kind.
  roaming_->SetBytes(u"ActiveLogins", {1, 2});
  EXPECT_EQ(local_->GetString(u"ActiveLogins")->ToUtf8(), "local");
  EXPECT_FALSE(roaming_->GetString(u"ActiveLogins"));
  EXPECT_TRUE(std::filesystem::exists(root_.Root() / "settings" / "local.db"));
  EXPECT_TRUE(std::filesystem::exists(root_.Root() / "settings" / "roaming.db"));
  local_->Clear();
  EXPECT_EQ(local_->Size(), 0u);
  EXPECT_EQ(roaming_->Size(), 1u);
}

TEST_F(SettingsContainerTest, FollowsTheDataRoot) {
  local_->SetInt32(u"k", 1);
  {
    // The new root becomes the current one, and local_, obtained under the old root, must now read
    // and write there.
    velkin_test::TempDataRoot other;
    EXPECT_FALSE(local_->HasKey(u"k"));
    local_->SetInt32(u"k", 2);
    EXPECT_EQ(*local_->GetInt32(u"k"), 2);
  }
  // The outer root is set again by hand. Its value is still 1, so the 2 went to the other root's
  // file only.
  SetDataRoot(root_.Root());
  EXPECT_EQ(*local_->GetInt32(u"k"), 1);
}

TEST_F(SettingsContainerTest, SurvivesRemovalAndDamageOfItsFile) {
  local_->SetInt32(u"k", 1);
  // The container has already used this file, so the read that follows must notice the loss and
  // not answer from an open connection or a remembered value. The next write has to bring the
  // folder back as well.
  std::filesystem::remove_all(root_.Root() / "settings");
  EXPECT_FALSE(local_->HasKey(u"k"));
  local_->SetInt32(u"k", 2);
  EXPECT_EQ(*local_->GetInt32(u"k"), 2);

  // A file that is not a database: set aside, and a new one is made.
  std::filesystem::remove_all(root_.Root() / "settings");
  std::filesystem::create_directories(root_.Root() / "settings");
  // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
  // before the container looks at it.
  std::ofstream(root_.Root() / "settings" / "local.db") << std::string(8192, 'x');
  EXPECT_FALSE(local_->HasKey(u"k"));
  local_->SetInt32(u"k", 3);
  EXPECT_EQ(*local_->GetInt32(u"k"), 3);
  EXPECT_TRUE(std::filesystem::exists(root_.Root() / "settings" / "local.db.corrupt"));
}

TEST_F(SettingsContainerTest, ThreadsShareTheContainer) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it; the threads are joined before
    // anything captured by reference goes away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        String key = String::FromUtf8("t" + std::to_string(t) + "_" + std::to_string(i));
        local_->SetInt32(key, i);
        EXPECT_EQ(*local_->GetInt32(key), i);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Each thread writes its own keys, t0_0 to t3_24, so 4 times 25 makes 100 and a lost write would
  // lower the count.
  EXPECT_EQ(local_->Size(), 100u);
}

// A second process (the background-task host) reads what this one wrote while
// this one keeps its connection, and both write at the same time.
TEST_F(SettingsContainerTest, SecondProcessSharesTheSettings) {
  // These values are written before the child starts, because it checks them first thing.
  local_->SetString(u"app_state_type", u"app_state_suspended");
  local_->SetInt64(u"last_app_activity_time", 130000000000000000LL);
  roaming_->SetBytes(u"ActiveLogins", {9, 8, 7});

  pid_t child = velkin_test::StartChild("SettingsChild.Run", {{"VELKIN_SETTINGS_CHILD_ROOT", root_.Root().string()}});
  ASSERT_GT(child, 0);
  for (int i = 0; i < 100; ++i) local_->SetInt32(String::FromUtf8("parent_" + std::to_string(i)), i);
  // The child's keys may be read only after this wait. Its exit code also carries the result of
  // the checks made inside it.
  EXPECT_EQ(velkin_test::WaitChild(child), 0);

  for (int i = 0; i < 100; ++i) {
    // The results are compared without dereferencing them, so a lost key is reported as a
    // mismatch.
    EXPECT_EQ(local_->GetInt32(String::FromUtf8("parent_" + std::to_string(i))), i);
    EXPECT_EQ(local_->GetInt32(String::FromUtf8("child_" + std::to_string(i))), i);
  }
  EXPECT_EQ(local_->GetString(u"background_push_notification_token")->ToUtf8(), "from the child");
}

// In an ordinary run the variable is not set and the test skips itself; it does its work only as
// the second process.
TEST(SettingsChild, Run) {
  const char* root = std::getenv("VELKIN_SETTINGS_CHILD_ROOT");
  if (root == nullptr) GTEST_SKIP() << "run by SettingsContainerTest.SecondProcessSharesTheSettings";
  // The parent's root must be set before the containers are used. No TempDataRoot is made here,
  // since the point is to share the parent's files.
  SetDataRoot(root);
  auto local = ApplicationData::Current()->LocalSettings()->Values();
  auto roaming = ApplicationData::Current()->RoamingSettings()->Values();
  ASSERT_TRUE(local->GetString(u"app_state_type"));
  EXPECT_EQ(local->GetString(u"app_state_type")->ToUtf8(), "app_state_suspended");
  EXPECT_EQ(*local->GetInt64(u"last_app_activity_time"), 130000000000000000LL);
  EXPECT_EQ(*roaming->GetBytes(u"ActiveLogins"), (std::vector<std::uint8_t>{9, 8, 7}));
  for (int i = 0; i < 100; ++i) local->SetInt32(String::FromUtf8("child_" + std::to_string(i)), i);
  // Written last, so that finding it tells the parent that the child got through its whole loop.
  local->SetString(u"background_push_notification_token", u"from the child");
}
