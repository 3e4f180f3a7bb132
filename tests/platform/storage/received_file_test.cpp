// The file a download writes into: whatever its mode was, it is written as
// a plain file, never through a link.
#include "platform/storage/received_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/exception.h"
#include "platform/storage/storage_folder.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::Ref;
using namespace platform::storage;

// Uses lstat, so a link would show its own mode and not its target's. The mask keeps the set-ID
// and sticky bits along with the permissions.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ReceivedFileTest, EveryExecuteBitIsTakenOffAndTheRestKept) {
  velkin_test::TempFolder folder;
  // Each result equals before & 0666, so the set-ID bits go together with the execute bits: 04755
  // becomes 0644, 02750 becomes 0640 and 0711 becomes 0600.
  const struct {
    mode_t before, after;
  } cases[] = {
      {0600, 0600}, {0644, 0644}, {0755, 0644}, {0711, 0600}, {0100, 0000}, {04755, 0644}, {02750, 0640}, {0777, 0666},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.before);
    const auto path = folder.Path() / ("f" + std::to_string(n++));
    std::ofstream(path) << "old";
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    // The row 0100 gives its owner neither read nor write, yet a writable stream is expected for
    // it too.
    auto stream = OpenReceivedFile(StorageFile::GetFileFromFsPath(path));
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->CanWrite());
    EXPECT_EQ(ModeOf(path), c.after);
    stream->Write(std::vector<std::uint8_t>{'n', 'e', 'w'});
    stream->Flush();
    // Checked again because writing must not bring the old mode back.
    EXPECT_EQ(ModeOf(path), c.after);
  }
}

TEST(ReceivedFileTest, ATargetMadeForTheDownloadHasNoExecuteBit) {
  velkin_test::TempFolder folder;
  // With a mask of 0 nothing is filtered out, so an execute bit asked for at creation would show
  // up. The mask belongs to the whole process and is put back right after the file is made.
  const mode_t old_mask = ::umask(0);
  auto file = StorageFolder::GetFolderFromFsPath(folder.Path())
                  ->CreateFile(u"tool", CreationCollisionOption::GenerateUniqueName);
  ::umask(old_mask);
  EXPECT_EQ(ModeOf(file->FsPath()) & 0111, 0u);
  ASSERT_TRUE(OpenReceivedFile(file));
  EXPECT_EQ(ModeOf(file->FsPath()) & 0111, 0u);
}

TEST(ReceivedFileTest, LinksFoldersMissingFilesAndNullAreRefused) {
  velkin_test::TempFolder folder;
  const auto program = folder.Path() / "program";
  std::ofstream(program) << "#!/bin/sh\n";
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const auto link = folder.Path() / "link";
  std::filesystem::create_symlink(program, link);
  EXPECT_THROW(OpenReceivedFile(platform::make<StorageFile>(link)), platform::AccessDeniedException);
  // Had the link been followed, the program would have lost its execute bits and be 0644.
  EXPECT_EQ(ModeOf(program), 0755u) << "the link's target is not touched";

  const auto sub = folder.Path() / "sub";
  std::filesystem::create_directory(sub);
  ASSERT_EQ(::chmod(sub.c_str(), 0755), 0);
  EXPECT_THROW(OpenReceivedFile(platform::make<StorageFile>(sub)), platform::Exception);
  // A folder needs its execute bits to be entered, so the refusal must leave its mode as it was.
  EXPECT_EQ(ModeOf(sub), 0755u);
  EXPECT_THROW(OpenReceivedFile(platform::make<StorageFile>(folder.Path() / "missing")), platform::Exception);
  // A missing file is refused, not created.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "missing"));
  // Null has an exception type of its own, apart from the access error for a link.
  EXPECT_THROW(OpenReceivedFile(nullptr), platform::NullReferenceException);
}

}  // namespace
