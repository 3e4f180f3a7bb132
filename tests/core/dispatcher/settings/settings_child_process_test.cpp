// A second process (as the background-task host is) sees what this process
// wrote to the settings containers, and this process sees its writes; values
// set just before a process is killed (kill -9) are not lost.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/dispatcher/settings/settings.h"
#include "platform/core/box.h"
#include "platform/storage/settings_value_store.h"
#include "settings_test_support.h"
#include "tests/support/child_process.h"

namespace {

using platform::box;

constexpr const char* kChildFlag = "VELKIN_SETTINGS_CHILD";
const char16_t kText[] = u"\u041F\u0440\u0438\u0432\u0435\u0442 \U0001F642";

// Runs this test program again with only `filter` selected, the child flag
// set and the data root given through the environment; answers its wait
// status (-1 when it could not run).
int RunChildStatus(const std::string& filter, const std::filesystem::path& dataRoot) {
  const pid_t pid = velkin_test::StartChild(filter, {{kChildFlag, "1"}, {"VELKIN_DATA_DIR", dataRoot.string()}},
                                            {"VELKIN_DATA_DIR=", "GTEST_"});
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// The same, answering the child's exit code (-1 when it did not exit).
int RunChild(const std::string& filter, const std::filesystem::path& dataRoot) {
  const int status = RunChildStatus(filter, dataRoot);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

// Values whose SetValue returned just before the process was killed with
// SIGKILL are kept: this process (which has the database open) sees them
// within its poll interval, and a process that opens the database afresh
// sees them at once.
TEST(SettingsSecondProcessTest, ValuesSetJustBeforeAKillSurvive) {
  settings_test::TempDataRoot root;
  auto store = std::make_shared<XOBRA_CSettings>();
  store->SetValue(u"killed_0", box(std::int32_t{-1}));
  ASSERT_EQ(platform::unbox<std::int32_t>(store->GetValue(u"killed_0")), -1);
  EXPECT_EQ(store->GetValue(u"killed_last"), nullptr);

  const int status = RunChildStatus("SettingsSecondProcessChild.SetThenKilled", root.Root());
  ASSERT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

  platform::Ref<platform::Object> last;
  for (int i = 0; i < 500 && !last; ++i) {
    last = store->GetValue(u"killed_last");
    if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(last) << "the killed process's last value never arrived";
  EXPECT_EQ(platform::unbox<std::int64_t>(last), 1LL << 40);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(platform::unbox<std::int32_t>(store->GetValue(platform::String::FromUtf8("killed_" + std::to_string(i)))), i);
  }
  EXPECT_EQ(platform::unbox<platform::String>(store->GetValue(u"killed_text")), platform::String(kText));
  EXPECT_EQ(std::u16string(store->GetRoamingSettings()->GetString(u"killed_roaming").View()), kText);

  EXPECT_EQ(RunChild("SettingsSecondProcessChild.ReadKilledValues", root.Root()), 0);
}

// Runs only as the child of the test above: sets values with the writer
// held back (so none is in the database yet), then kills itself.
TEST(SettingsSecondProcessChild, SetThenKilled) {
  if (std::getenv(kChildFlag) == nullptr) GTEST_SKIP() << "runs as a child process only";
  platform::storage::detail::SetSettingsWriteIntervals(std::chrono::hours(1), std::chrono::hours(1));
  auto store = std::make_shared<XOBRA_CSettings>();
  for (int i = 0; i < 20; ++i) store->SetValue(platform::String::FromUtf8("killed_" + std::to_string(i)), box(std::int32_t{i}));
  store->SetValue(u"killed_text", box(platform::String(kText)));
  store->GetRoamingSettings()->SetString(u"killed_roaming", kText);
  store->SetValue(u"killed_last", box(std::int64_t{1LL << 40}));
  ::kill(::getpid(), SIGKILL);
}

// Runs only as the second child: a fresh process reads what the killed one set.
TEST(SettingsSecondProcessChild, ReadKilledValues) {
  if (std::getenv(kChildFlag) == nullptr) GTEST_SKIP() << "runs as a child process only";
  auto store = std::make_shared<XOBRA_CSettings>();
  EXPECT_EQ(platform::unbox<std::int64_t>(store->GetValue(u"killed_last")), 1LL << 40);
  EXPECT_EQ(platform::unbox<std::int32_t>(store->GetValue(u"killed_19")), 19);
  EXPECT_EQ(std::u16string(store->GetRoamingSettings()->GetString(u"killed_roaming").View()), kText);
}

}  // namespace
