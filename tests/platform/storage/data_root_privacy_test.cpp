// The data root is private to its user: what an earlier run left wider is
// tightened on the first use, what the layer creates is private from the
// start, and an item of another user is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/storage/application_data.h"
#include "platform/storage/data_root.h"
#include "platform/storage/file_io.h"
#include "platform/storage/settings_container.h"
#include "platform/storage/storage_folder.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace platform::storage;

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

void WriteFile(const fs::path& p, mode_t mode) {
  std::ofstream(p) << "data";
  ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

// Every item below `root` (and the root): no right for group or others.
void ExpectPrivate(const fs::path& root) {
  EXPECT_EQ(ModeOf(root), 0700u);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) continue;
    const mode_t mode = ModeOf(entry.path());
    EXPECT_EQ(mode & 077, 0u) << entry.path() << " is " << std::oct << mode;
    if (entry.is_directory()) EXPECT_EQ(mode, 0700u) << entry.path();
  }
}

class DataRootPrivacyTest : public ::testing::Test {
 protected:
  void TearDown() override { SetDataRoot({}); }
  velkin_test::TempFolder base_;
  fs::path root_ = base_.Path() / "root";
};

TEST_F(DataRootPrivacyTest, AnExistingWideRootIsTightenedOnFirstUse) {
  // As mkdir and an older run leave it: folders 0755, files 0644.
  fs::create_directories(root_ / "settings");
  fs::create_directories(root_ / "local" / "history" / "alice");
  for (const fs::path& d : {root_, root_ / "settings", root_ / "local", root_ / "local" / "history",
                            root_ / "local" / "history" / "alice"})
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
  WriteFile(root_ / "settings" / "local.db", 0644);
  WriteFile(root_ / "settings" / "local.db-wal", 0666);
  WriteFile(root_ / "local" / "history" / "alice" / "bob.hst", 0644);
  WriteFile(root_ / "local" / "tool.sh", 0755);
  // A link is left as it is, and what it points to is not touched.
  const fs::path outside = base_.Path() / "outside.txt";
  WriteFile(outside, 0644);
  fs::create_symlink(outside, root_ / "local" / "link");

  SetDataRoot(root_);
  EXPECT_EQ(DataRoot(), root_);
  ExpectPrivate(root_);
  EXPECT_EQ(ModeOf(root_ / "settings" / "local.db"), 0600u);
  EXPECT_EQ(ModeOf(root_ / "local" / "tool.sh"), 0700u);  // the owner's rights stay
  EXPECT_EQ(ModeOf(outside), 0644u);
}

TEST_F(DataRootPrivacyTest, WhatTheLayerCreatesIsPrivateFromTheStart) {
  SetDataRoot(root_);
  ApplicationData::Current()->LocalSettings()->Values()->Insert(u"k", box(std::int32_t{1}));
  Ref<StorageFolder> local = ApplicationData::Current()->LocalFolder();
  Ref<StorageFile> created = local->CreateFile(u"made.txt");
  FileIO::WriteBytes(local->CreateFile(u"saved.bin"), {1, 2, 3});
  Ref<StorageFolder> folder = local->CreateFolder(u"sub");
  ExpectPrivate(root_);
  EXPECT_EQ(ModeOf(root_ / "local" / "made.txt"), 0600u);
  EXPECT_EQ(ModeOf(root_ / "local" / "saved.bin"), 0600u);
  EXPECT_EQ(ModeOf(root_ / "local" / "sub"), 0700u);
  bool sawDatabase = false;
  for (const auto& entry : fs::directory_iterator(SettingsFolderPath())) {
    if (entry.path().extension() == ".db") sawDatabase = true;
    EXPECT_EQ(ModeOf(entry.path()), 0600u) << entry.path();
  }
  EXPECT_TRUE(sawDatabase);
  // Outside the root the usual rights apply.
  EXPECT_EQ(CreationMode(base_.Path() / "elsewhere.txt", false), 0666u);
  EXPECT_EQ(CreationMode(root_ / "a" / ".." / ".." / "escape", false), 0666u);
  EXPECT_EQ(CreationMode(root_ / "local" / "x", true), 0700u);
}

TEST_F(DataRootPrivacyTest, AnItemOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root (the CI runs as root)";
  fs::create_directories(root_ / "settings");
  const fs::path foreign = root_ / "settings" / "local.db";
  WriteFile(foreign, 0644);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  SetDataRoot(root_);
  for (int attempt = 0; attempt < 2; ++attempt) {  // refused every time, not once
    try {
      DataRoot();
      ADD_FAILURE() << "a root holding another user's file was used";
    } catch (const Exception& e) {
      EXPECT_EQ(e.HResult(), E_ACCESSDENIED);
      EXPECT_NE(e.Message().find(foreign.string()), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("another user"), std::string::npos) << e.Message();
    }
  }
  EXPECT_EQ(ModeOf(foreign), 0644u);  // nothing of it changed
}

}  // namespace
