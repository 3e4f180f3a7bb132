/*
 * Checks whole-file reads and writes and the transacted write on real files below a temporary data
 * root. A transaction collects its bytes in a stream of its own; Commit puts them in place of the
 * file's content, while closing or dropping the transaction leaves the old bytes. Counts of the
 * folder's entries afterwards show that no temporary file stays behind.
 */
#include "platform/storage/file_io.h"

#include <gtest/gtest.h>

#include "platform/storage/application_data.h"
#include "tests/support/temp_data_root.h"
#include "tests/support/hex_bytes.h"

using platform::Ref;
using platform::String;
using namespace platform::storage;

namespace {

using velkin_test::Bytes;

// Counts the raw directory entries, so it also sees a temporary file that GetItems does not list.
int EntriesIn(const std::filesystem::path& dir) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
  return n;
}

class FileIOTest : public ::testing::Test {
 protected:
  // Declared before local_, since members are initialised in this order and the local folder must
  // be looked up below the temporary root.
  velkin_test::TempDataRoot root_;
  Ref<StorageFolder> local_ = ApplicationData::Current()->LocalFolder();
};

}  // namespace

TEST_F(FileIOTest, WholeFileRoundTrip) {
  auto f = local_->CreateFile(u"x");
  FileIO::WriteBytes(f, Bytes{0, 1, 2, 255});
  EXPECT_EQ(FileIO::ReadBuffer(f), (Bytes{0, 1, 2, 255}));
  // An empty write has to cut the file to nothing, not leave the four old bytes.
  FileIO::WriteBytes(f, Bytes{});
  EXPECT_TRUE(FileIO::ReadBuffer(f).empty());
  FileIO::WriteText(f, String(u"\u041f\u0440\u0438\u0432\u0435\u0442"));
  // Six Cyrillic letters of two UTF-8 bytes each, with no byte order mark in front.
  EXPECT_EQ(FileIO::ReadBuffer(f), (Bytes{0xD0, 0x9F, 0xD1, 0x80, 0xD0, 0xB8, 0xD0, 0xB2, 0xD0, 0xB5, 0xD1, 0x82}));
  EXPECT_EQ(FileIO::ReadText(f).Str(), u"\u041f\u0440\u0438\u0432\u0435\u0442");
  // EF BB BF is the UTF-8 byte order mark, which ReadText drops from the text.
  FileIO::WriteBytes(f, Bytes{0xEF, 0xBB, 0xBF, 'h', 'i'});
  EXPECT_EQ(FileIO::ReadText(f).ToUtf8(), "hi");
  EXPECT_EQ(EntriesIn(local_->FsPath()), 1);
}

// The new content appears at once: a reader that opened the file before keeps
// reading the old content, and nothing reaches the file before Commit.
TEST_F(FileIOTest, TransactedWriteReplacesAtOnce) {
  auto f = local_->CreateFile(u"stat.tlv");
  FileIO::WriteBytes(f, Bytes{1, 1, 1});
  auto before = f->Open(FileAccessMode::Read);

  auto tx = f->OpenTransactedWrite();
  tx->Stream()->Write(Bytes{2, 2});
  EXPECT_EQ(FileIO::ReadBuffer(f), (Bytes{1, 1, 1}));
  EXPECT_EQ(local_->GetItems().size(), 1u);  // the temporary file is not listed
  tx->Commit();
  EXPECT_EQ(FileIO::ReadBuffer(f), (Bytes{2, 2}));
  EXPECT_EQ(before->Read(10), (Bytes{1, 1, 1}));
  // A transaction can be committed once; a second Commit throws.
  EXPECT_THROW(tx->Commit(), platform::Exception);
  EXPECT_EQ(EntriesIn(local_->FsPath()), 1);
}

TEST_F(FileIOTest, AbandonedTransactionLeavesTheOldContent) {
  auto f = local_->CreateFile(u"keep");
  FileIO::WriteBytes(f, Bytes{7});
  {
    // Dropped at the end of the block with neither Commit nor Close, while the second transaction
    // below is closed explicitly; both must discard their bytes.
    auto tx = f->OpenTransactedWrite();
    tx->Stream()->Write(Bytes{8, 8, 8});
  }
  EXPECT_EQ(FileIO::ReadBuffer(f), (Bytes{7}));
  auto tx = f->OpenTransactedWrite();
  tx->Stream()->Write(Bytes{9});
  tx->Close();
  EXPECT_EQ(FileIO::ReadBuffer(f), (Bytes{7}));
  EXPECT_EQ(EntriesIn(local_->FsPath()), 1);
}

TEST_F(FileIOTest, TransactedWriteCreatesAMissingFile) {
  // Built straight from a path, so unlike after CreateFile nothing is on disk until WriteBytes.
  auto f = platform::make<StorageFile>(local_->FsPath() / "fresh");
  FileIO::WriteBytes(f, Bytes{5});
  EXPECT_EQ(FileIO::ReadBuffer(local_->GetFile(u"fresh")), (Bytes{5}));
}
