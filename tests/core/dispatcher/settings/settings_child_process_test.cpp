// A second process (as the background-task host is) sees what this process
// wrote to the settings containers, and this process sees its writes.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dispatcher/settings/settings.h"
#include "platform/core/box.h"
#include "settings_test_support.h"
#include "tests/support/child_process.h"

namespace {

using platform::box;

constexpr const char* kChildFlag = "VELKIN_SETTINGS_CHILD";
const char16_t kText[] = u"\u041F\u0440\u0438\u0432\u0435\u0442 \U0001F642";

// Runs this test program again with only `filter` selected, the child flag
// set and the data root given through the environment; answers its exit
// status (-1 when it could not run).
int RunChild(const std::string& filter, const std::filesystem::path& dataRoot) {
  return velkin_test::RunChild(filter, {{kChildFlag, "1"}, {"VELKIN_DATA_DIR", dataRoot.string()}},
                               {"VELKIN_DATA_DIR=", "GTEST_"});
}

TEST(SettingsSecondProcessTest, ChildSeesValuesAndParentSeesTheChildsWrites) {
  settings_test::TempDataRoot root;
  auto store = std::make_shared<XOBRA_CSettings>();
  store->SetValue(u"text", box(platform::String(kText)));
  store->SetValue(u"int32", box(std::int32_t{-5}));
  store->SetValue(u"int64", box(std::int64_t{1LL << 40}));
  store->SetValue(u"flag", box(true));
  store->SetValue(u"bytes", box(std::vector<std::uint8_t>{}));
  store->GetRoamingSettings()->SetString(u"ActiveLogins", kText);

  ASSERT_EQ(RunChild("SettingsSecondProcessChild.ReadBackAndWrite", root.Root()), 0);

  // Written by the child while this process kept its containers open.
  EXPECT_EQ(platform::unbox<std::int32_t>(store->GetValue(u"child_wrote")), 7);
  EXPECT_EQ(std::u16string(store->GetRoamingSettings()->GetString(u"child_roaming").View()), kText);
}

// Runs only as the child of the test above.
TEST(SettingsSecondProcessChild, ReadBackAndWrite) {
  if (std::getenv(kChildFlag) == nullptr) GTEST_SKIP() << "runs as a child process only";
  auto store = std::make_shared<XOBRA_CSettings>();
  EXPECT_EQ(platform::unbox<platform::String>(store->GetValue(u"text")), platform::String(kText));
  EXPECT_EQ(platform::unbox<std::int32_t>(store->GetValue(u"int32")), -5);
  EXPECT_EQ(platform::unbox<std::int64_t>(store->GetValue(u"int64")), 1LL << 40);
  EXPECT_TRUE(platform::unbox<bool>(store->GetValue(u"flag")));
  EXPECT_TRUE(platform::unbox<std::vector<std::uint8_t>>(store->GetValue(u"bytes")).empty());
  EXPECT_EQ(std::u16string(store->GetRoamingSettings()->GetString(u"ActiveLogins").View()), kText);
  // A value read as another kind is absent for the typed reads.
  EXPECT_TRUE(store->GetLocalSettings()->GetString(u"int32").IsEmpty());

  store->SetValue(u"child_wrote", box(std::int32_t{7}));
  store->GetRoamingSettings()->SetString(u"child_roaming", kText);
}

}  // namespace
