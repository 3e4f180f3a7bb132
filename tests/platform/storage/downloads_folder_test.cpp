// The Downloads folder: a set path wins, then $XDG_DOWNLOAD_DIR, then the
// user-dirs.dirs entry; the folder is made when missing and new files get
// unique names.
#include "platform/storage/downloads_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

using platform::String;
using platform::storage::DownloadsFolder;

// Sets an environment variable for one scope and then puts back the earlier state, removing the
// variable if it was not set before. The environment belongs to the whole process, so a value left
// behind would reach later tests. The name is kept as a pointer and must outlive the object, as a
// literal does.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv.
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class DownloadsFolderTest : public ::testing::Test {
 protected:
  // The set path is static and would win over the environment in the next test.
  ~DownloadsFolderTest() override { DownloadsFolder::SetPath({}); }
  velkin_test::TempFolder temp_;
};

TEST_F(DownloadsFolderTest, ASetPathIsMadeAndTakenNamesGetUniqueOnes) {
  DownloadsFolder::SetPath(temp_.Path() / "dl");
  auto folder = DownloadsFolder::GetFolder();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Path() / "dl"));
  auto first = DownloadsFolder::CreateFile(String(u"a.txt"));
  auto second = DownloadsFolder::CreateFile(String(u"a.txt"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Name().ToUtf8(), "a.txt");
  // The number goes before the extension and starts at 2.
  EXPECT_EQ(second->Name().ToUtf8(), "a (2).txt");
}

TEST_F(DownloadsFolderTest, EnvironmentThenUserDirs) {
  {
    ScopedEnv env("XDG_DOWNLOAD_DIR", (temp_.Path() / "env").string());
    auto folder = DownloadsFolder::GetFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(std::filesystem::path(folder->Path().ToUtf8()), temp_.Path() / "env");
  }
  ScopedEnv unset("XDG_DOWNLOAD_DIR", "");
  // Keeps the lookup away from the real user's folders and gives $HOME in the entry below a known
  // value.
  ScopedEnv home("HOME", temp_.Path().string());
  ScopedEnv config("XDG_CONFIG_HOME", (temp_.Path() / "cfg").string());
  std::filesystem::create_directories(temp_.Path() / "cfg");
  // The reader has to pass over the comment line, strip the quotes and expand $HOME itself. The
  // temporary stream closes at the end of the statement, so the entry is on disk before GetFolder.
  std::ofstream(temp_.Path() / "cfg" / "user-dirs.dirs") << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  auto folder = DownloadsFolder::GetFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(std::filesystem::path(folder->Path().ToUtf8()), temp_.Path() / "Fetched");
}

}  // namespace
