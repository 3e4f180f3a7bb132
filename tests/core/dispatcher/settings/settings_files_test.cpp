// The compressed record files of the settings store.
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "core/dispatcher/settings/settings_compression.h"
#include "platform/compression/compression.h"
#include "platform/net/connectivity.h"
#include "settings_test_support.h"

namespace {

using settings_test::SettingsFixture;
using settings_test::WriteFileBytes;

// A file that cannot be opened gives an empty vector, not an error, so the tests that compare
// contents also check the file's size or load the record.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds record 28 around record 47, which holds field 33 with the given value and field 34 with
// one Cyrillic letter. Field 33 has to be written first, because ValueOf reads a single child of
// record 47 and takes that one as the value.
std::shared_ptr<CTLV_Object> MakeTree(std::uint32_t value) {
  auto root = std::make_shared<CTLV_Object>(28);
  auto values = std::make_shared<CTLV_Object>(47);
  values->WriteUInt32(33, value);
  values->WriteString(34, u"\u0436");
  root->AddChild(values);
  return root;
}

// The value of field 33 inside record 47 of a loaded tree.
std::uint32_t ValueOf(const std::shared_ptr<CTLV_Object>& root) {
  std::shared_ptr<CTLV_Object> values;
  root->ReadChild(values);
  // Zero stands for every failure: no child, another tag, or a field that is not a UInt32. The
  // tests therefore save non-zero values, so that a failed read cannot pass for a stored one.
  if (!values || values->GetTag() != 47) return 0;
  std::shared_ptr<CTLV_Object> field;
  values->ReadChild(field);
  std::uint32_t value = 0;
  if (!field || !field->ReadUInt32(value)) return 0;
  return value;
}

class SettingsFilesTest : public SettingsFixture {};

TEST_F(SettingsFilesTest, SaveCreatesTheFolderAndTheFileAndLoadsBack) {
  // Shows that the folder is made by the save below and was not there from the fixture.
  ASSERT_FALSE(std::filesystem::exists(root_.Local() / "stat"));
  ASSERT_TRUE(settings_->SaveTLVFile(u"stat/stat.tlv", MakeTree(7)));
  const auto file = root_.Local() / "stat" / "stat.tlv";
  ASSERT_TRUE(std::filesystem::is_regular_file(file));

  // The file is the compressor's output and nothing else; inside it, the
  // record written out by hand.
  const std::vector<std::uint8_t> bytes = ReadFileBytes(file);
  // The mark takes 4 bytes and the original size 8, which makes 12. Stopping here on a shorter
  // file also keeps begin() + 4 below from running past the end.
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<std::uint8_t>{'V', 'K', 'Z', '1'}));
  auto plain = platform::compression::DecompressBuffer(bytes.data(), bytes.size());
  ASSERT_TRUE(plain.has_value());
  // A length is big-endian and leaves out the record's own 6-byte header. Field 33 takes 6 + 4 =
  // 10 bytes and field 34 takes 6 + 2 = 8, so record 47 holds 18 (0x12); with its header it is 24
  // (0x18), the length of the root. The text is UTF-16 with the low byte first, so U+0436 is 36
  // 04, unlike the big-endian numbers.
  const std::vector<std::uint8_t> expected = {
      0x00, 0x1C, 0x00, 0x00, 0x00, 0x18,              // root 28, 24 bytes
      0x00, 0x2F, 0x00, 0x00, 0x00, 0x12,              // record 47, 18 bytes
      0x00, 0x21, 0x00, 0x00, 0x00, 0x04, 0, 0, 0, 7,  // 33 = 7
      0x00, 0x22, 0x00, 0x00, 0x00, 0x02, 0x36, 0x04,  // 34 = U+0436
  };
  EXPECT_EQ(*plain, expected);

  auto loaded = std::make_shared<CTLV_Object>(28);
  ASSERT_TRUE(settings_->LoadTLVFile(u"stat/stat.tlv", loaded));
  EXPECT_EQ(loaded->GetTag(), 28);
  EXPECT_EQ(ValueOf(loaded), 7u);
}

TEST_F(SettingsFilesTest, BackslashSeparatesFoldersToo) {
  // A POSIX file system allows a backslash inside a file name, so without conversion this would
  // make one oddly named file instead of two folders. Loading with forward slashes shows that both
  // spellings reach the same file.
  ASSERT_TRUE(settings_->SaveTLVFile(u"velkin\\alice\\cntlst", MakeTree(3)));
  EXPECT_TRUE(std::filesystem::is_regular_file(root_.Local() / "velkin" / "alice" / "cntlst"));
  auto loaded = std::make_shared<CTLV_Object>();
  ASSERT_TRUE(settings_->LoadTLVFile(u"velkin/alice/cntlst", loaded));
  EXPECT_EQ(ValueOf(loaded), 3u);
}

TEST_F(SettingsFilesTest, SavingAgainReplacesTheContent) {
  ASSERT_TRUE(settings_->SaveTLVFile(u"stat/stat.tlv", MakeTree(1)));
  ASSERT_TRUE(settings_->SaveTLVFile(u"stat/stat.tlv", MakeTree(2)));
  auto loaded = std::make_shared<CTLV_Object>();
  ASSERT_TRUE(settings_->LoadTLVFile(u"stat/stat.tlv", loaded));
  EXPECT_EQ(ValueOf(loaded), 2u);
  // No temporary file is left beside it.
  int entries = 0;
  // The iterator lists names that begin with a dot as well, so a hidden temporary file would raise
  // the count above the one record file.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root_.Local() / "stat")) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsFilesTest, MissingFolderOrFileLoadsAsFalseWithoutCreatingAnything) {
  auto record = std::make_shared<CTLV_Object>(28);
  EXPECT_FALSE(settings_->LoadTLVFile(u"nowhere/stat.tlv", record));
  EXPECT_FALSE(std::filesystem::exists(root_.Local() / "nowhere"));
  // Now the folder exists and only the file is missing, which is a different case from the missing
  // folder above.
  ASSERT_TRUE(settings_->SaveTLVFile(u"stat/other.tlv", MakeTree(1)));
  EXPECT_FALSE(settings_->LoadTLVFile(u"stat/stat.tlv", record));
  EXPECT_FALSE(settings_->LoadTLVFile(u"stat/stat.tlv", nullptr));
}

TEST_F(SettingsFilesTest, PathWithoutFileNameIsRefused) {
  // In each of these the part after the last separator is empty; the last two name no folder
  // either.
  for (const char16_t* path : {u"stat/", u"stat\\", u"", u"/"}) {
    SCOPED_TRACE(std::string(platform::String(path).ToUtf8()));
    EXPECT_FALSE(settings_->SaveTLVFile(path, MakeTree(1)));
    EXPECT_FALSE(settings_->LoadTLVFile(path, std::make_shared<CTLV_Object>()));
  }
  // The refusal has to come before folders are created, or the attempt with "stat/" would leave an
  // empty folder behind.
  EXPECT_FALSE(std::filesystem::exists(root_.Local() / "stat"));
}

TEST_F(SettingsFilesTest, PathCannotLeaveTheLocalFolder) {
  // The first path climbs straight out. The second goes down one folder and up two, so it ends one
  // level above the local folder although it starts inside. The third ends in "..", which names a
  // folder and not a file.
  EXPECT_FALSE(settings_->SaveTLVFile(u"../escape.tlv", MakeTree(1)));
  EXPECT_FALSE(settings_->SaveTLVFile(u"stat/../../escape.tlv", MakeTree(1)));
  EXPECT_FALSE(settings_->SaveTLVFile(u"stat/..", MakeTree(1)));
  EXPECT_FALSE(std::filesystem::exists(root_.Root() / "escape.tlv"));
  EXPECT_FALSE(std::filesystem::exists(root_.Root().parent_path() / "escape.tlv"));
}

TEST_F(SettingsFilesTest, GarbageAndEmptyFilesLoadAsFalse) {
  const auto file = root_.Local() / "stat" / "stat.tlv";
  // The first two lack the compressor's mark. The third has it and declares an original size of 6,
  // low byte first, which leaves the three payload bytes as the damaged part.
  const std::vector<std::vector<std::uint8_t>> contents = {
      {},
      {0x00, 0x1C, 0x00, 0x00, 0x00, 0x00},                   // an uncompressed record
      {'V', 'K', 'Z', '1', 6, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3},  // a damaged frame
  };
  for (const auto& bytes : contents) {
    WriteFileBytes(file, bytes);
    EXPECT_FALSE(settings_->LoadTLVFile(u"stat/stat.tlv", std::make_shared<CTLV_Object>(28)));
  }
  // A frame whose content is no record (a 3-byte header) is refused too.
  const std::vector<std::uint8_t> shortRecord = {0x00, 0x1C, 0x00};
  // This frame is valid and decompresses, so the refusal has to come from reading the record: 3
  // bytes cannot hold the 6-byte header.
  auto frame = platform::compression::CompressBuffer(shortRecord.data(), shortRecord.size());
  ASSERT_TRUE(frame.has_value());
  WriteFileBytes(file, *frame);
  EXPECT_FALSE(settings_->LoadTLVFile(u"stat/stat.tlv", std::make_shared<CTLV_Object>(28)));
}

TEST_F(SettingsFilesTest, FailedSaveKeepsTheEarlierFile) {
  ASSERT_TRUE(settings_->SaveTLVFile(u"stat/stat.tlv", MakeTree(5)));
  const auto file = root_.Local() / "stat" / "stat.tlv";
  const std::vector<std::uint8_t> before = ReadFileBytes(file);

  // Nothing to write: an empty record pointer, a record never written to.
  EXPECT_FALSE(settings_->SaveTLVFile(u"stat/stat.tlv", nullptr));
  EXPECT_FALSE(settings_->SaveTLVFile(u"stat/stat.tlv", std::make_shared<CTLV_Object>()));
  // The compressor fails.
  XOBRA_SetCompressorFailureForTest(true);
  // The tree holds 6 and the saved one 5, so a write that got through would change the bytes
  // compared below. EXPECT rather than ASSERT lets the test go on after a failure and reach the
  // line that switches the compressor back on.
  EXPECT_FALSE(settings_->SaveTLVFile(u"stat/stat.tlv", MakeTree(6)));
  XOBRA_SetCompressorFailureForTest(false);

  EXPECT_EQ(ReadFileBytes(file), before);
  auto loaded = std::make_shared<CTLV_Object>();
  ASSERT_TRUE(settings_->LoadTLVFile(u"stat/stat.tlv", loaded));
  EXPECT_EQ(ValueOf(loaded), 5u);
}

TEST_F(SettingsFilesTest, FailedSaveCreatesNoFile) {
  EXPECT_FALSE(settings_->SaveTLVFile(u"stat/stat.tlv", nullptr));
  EXPECT_FALSE(std::filesystem::exists(root_.Local() / "stat" / "stat.tlv"));
}

// A save killed in the middle leaves its hidden temporary file beside the
// record file; the store removes such leftovers when it opens, and the record
// file keeps its last saved content.
TEST_F(SettingsFilesTest, StoreOpenedBesideAStaleTemporaryFileRemovesIt) {
  ASSERT_TRUE(settings_->SaveTLVFile(u"cache/records.tlv", MakeTree(7)));
  ASSERT_TRUE(settings_->SaveTLVFile(u"login/cl.tlv", MakeTree(8)));
  const auto stale = root_.Local() / "cache" / ".~vkkilled0save";
  const auto staleDeeper = root_.Local() / "login" / ".~vkkilled1save";
  // The leftovers are written after the saves and before Start, since they must already be there
  // when the store opens. They lie in two different folders, so clearing only one would not be
  // enough.
  WriteFileBytes(stale, std::vector<std::uint8_t>(4096, 0xAB));
  WriteFileBytes(staleDeeper, std::vector<std::uint8_t>(10, 0xCD));

  platform::net::ScopedConnectivityForTest offline(std::nullopt);
  settings_->Start();
  settings_->Stop();
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_FALSE(std::filesystem::exists(staleDeeper));
  // Loading both records again shows that the removal took only the temporary files and spared
  // their neighbours.
  auto root = std::make_shared<CTLV_Object>();
  ASSERT_TRUE(settings_->LoadTLVFile(u"cache/records.tlv", root));
  EXPECT_EQ(ValueOf(root), 7u);
  auto cache = std::make_shared<CTLV_Object>();
  ASSERT_TRUE(settings_->LoadTLVFile(u"login/cl.tlv", cache));
  EXPECT_EQ(ValueOf(cache), 8u);
}

}  // namespace
