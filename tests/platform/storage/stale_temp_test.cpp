// Temporary files of whole-file saves left by writers that died, and the
// sweep that removes them without touching a live writer's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage/application_data.h"
#include "platform/storage/file_io.h"
#include "platform/storage/storage_folder.h"
#include "tests/platform/storage/bytes_of_text.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_data_root.h"

using platform::Ref;
using namespace platform::storage;

namespace {

using storage_test::BytesOf;

std::string ContentAt(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The hidden temporary files in a folder (not its subfolders).
std::vector<std::filesystem::path> TempsIn(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind(".~vk", 0) == 0) out.push_back(e.path());
  return out;
}

// Waits (bounded) until a file exists.
bool WaitForFile(const std::filesystem::path& path) {
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class StaleTempTest : public ::testing::Test {
 protected:
  velkin_test::TempDataRoot root_;
  Ref<StorageFolder> local_ = ApplicationData::Current()->LocalFolder();
};

}  // namespace

// Temporaries left beside a file and in a subfolder (as a save killed in the
// middle leaves them) are removed; the files themselves stay as they were;
// other hidden files and names that only look alike are not touched.
TEST_F(StaleTempTest, SweepRemovesLeftoversAndKeepsTheirTargets) {
  auto target = local_->CreateFile(u"stat.tlv");
  FileIO::WriteBytes(target, BytesOf("old"));
  auto sub = local_->CreateFolder(u"login");
  auto cache = sub->CreateFile(u"cl.tlv");
  FileIO::WriteBytes(cache, BytesOf("cache"));
  const auto dir = local_->FsPath();
  std::ofstream(dir / ".~vkabc123def456") << "half a new stat.tlv";
  std::ofstream(dir / "login" / ".~vkzzz") << "half a new cache";
  std::ofstream(dir / ".other") << "kept";
  std::ofstream(dir / "x.~vk") << "kept";
  // A link named like a temporary file is not followed, nor removed as a file.
  std::filesystem::create_symlink(dir / "stat.tlv", dir / ".~vklink");

  EXPECT_EQ(local_->RemoveStaleTemporaryFiles(false), 1u);  // this folder only
  EXPECT_TRUE(std::filesystem::exists(dir / "login" / ".~vkzzz"));
  EXPECT_EQ(local_->RemoveStaleTemporaryFiles(true), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / ".~vkabc123def456"));
  EXPECT_FALSE(std::filesystem::exists(dir / "login" / ".~vkzzz"));
  EXPECT_EQ(ContentAt(dir / "stat.tlv"), "old");
  EXPECT_EQ(ContentAt(dir / "login" / "cl.tlv"), "cache");
  EXPECT_TRUE(std::filesystem::exists(dir / ".other"));
  EXPECT_TRUE(std::filesystem::exists(dir / "x.~vk"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ".~vklink"));
  EXPECT_EQ(local_->RemoveStaleTemporaryFiles(true), 0u);
}

// A transaction still being written, in this process, keeps its temporary
// file through a sweep and commits afterwards.
TEST_F(StaleTempTest, LiveWriterInThisProcessIsKept) {
  auto target = local_->CreateFile(u"stat.tlv");
  FileIO::WriteBytes(target, BytesOf("old"));
  auto tx = target->OpenTransactedWrite();
  tx->Stream()->Write(BytesOf("new"));
  ASSERT_EQ(TempsIn(local_->FsPath()).size(), 1u);

  EXPECT_EQ(local_->RemoveStaleTemporaryFiles(true), 0u);
  ASSERT_EQ(TempsIn(local_->FsPath()).size(), 1u);
  tx->Commit();
  EXPECT_EQ(ContentAt(target->FsPath()), "new");
  EXPECT_TRUE(TempsIn(local_->FsPath()).empty());
}

// Another process writing a file keeps its temporary file through this
// process's sweep; once that process dies in the middle of a save, its
// temporary file is stale and goes, and the file keeps its old content.
TEST_F(StaleTempTest, AnotherProcessLiveWriterIsKeptAndItsLeftoverRemovedOnceItDied) {
  auto target = local_->CreateFile(u"stat.tlv");
  FileIO::WriteBytes(target, BytesOf("old"));
  const auto dir = local_->FsPath();

  // A writer that waits before committing.
  pid_t child = velkin_test::StartChild("StaleTempChild.Write", {{"VELKIN_STALE_CHILD_TARGET", target->FsPath().string()},
                                                                 {"VELKIN_STALE_CHILD_MODE", "commit"}});
  ASSERT_GT(child, 0);
  ASSERT_TRUE(WaitForFile(dir / "writing"));
  ASSERT_EQ(TempsIn(dir).size(), 1u);
  EXPECT_EQ(local_->RemoveStaleTemporaryFiles(true), 0u);
  EXPECT_EQ(TempsIn(dir).size(), 1u);
  std::ofstream(dir / "go") << "";
  EXPECT_EQ(velkin_test::WaitChild(child), 0);
  EXPECT_EQ(ContentAt(target->FsPath()), "new");
  EXPECT_TRUE(TempsIn(dir).empty());

  // A writer killed in the middle of its save.
  std::filesystem::remove(dir / "writing");
  EXPECT_EQ(velkin_test::RunChild("StaleTempChild.Write", {{"VELKIN_STALE_CHILD_TARGET", target->FsPath().string()},
                                                           {"VELKIN_STALE_CHILD_MODE", "die"}}),
            0);
  ASSERT_EQ(TempsIn(dir).size(), 1u);
  EXPECT_EQ(local_->RemoveStaleTemporaryFiles(true), 1u);
  EXPECT_TRUE(TempsIn(dir).empty());
  EXPECT_EQ(ContentAt(target->FsPath()), "new");
}

// The writer of the test above, run as a second process.
TEST(StaleTempChild, Write) {
  const char* target = std::getenv("VELKIN_STALE_CHILD_TARGET");
  const char* mode = std::getenv("VELKIN_STALE_CHILD_MODE");
  if (target == nullptr || mode == nullptr) GTEST_SKIP() << "runs only as the child of StaleTempTest";
  const std::filesystem::path path(target);
  auto file = StorageFile::GetFileFromFsPath(path);
  auto tx = file->OpenTransactedWrite();
  tx->Stream()->Write(BytesOf(std::string(mode) == "die" ? "half" : "new"));
  tx->Stream()->Flush();
  std::ofstream(path.parent_path() / "writing") << "";
  if (std::string(mode) == "die") ::_exit(0);  // dies as a killed process does: no clean-up runs
  ASSERT_TRUE(WaitForFile(path.parent_path() / "go"));
  tx->Commit();
}
