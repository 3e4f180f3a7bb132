// The settings journal: the record of one write, byte for byte, and a
// journal whose tail is cut or damaged gives only its whole records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/storage/settings_value_store.h"

namespace {

using platform::storage::detail::EncodeJournalRecord;
using platform::storage::detail::ParseJournal;
using platform::storage::detail::SettingValue;
using platform::storage::detail::SettingWrite;

std::vector<std::uint8_t> Hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Key "k" (folded "K") set to the Int32 7.
SettingWrite Int32Write() {
  SettingValue v;
  v.kind = 4;  // Int32
  v.integer = 7;
  return SettingWrite{std::string("K\0", 2), std::string("k\0", 2), v};
}

const std::string kInt32Record =
    "1d000000"            // payload length 29
    "02000000" "4b00"     // folded key, UTF-16LE
    "02000000" "6b00"     // key as spelled
    "01"                  // flags: a value follows, an integer
    "0400000000000000"    // kind
    "0700000000000000"    // the integer
    "b7607de7";           // FNV-1a of the payload

TEST(SettingsJournalTest, RecordBytes) {
  EXPECT_EQ(EncodeJournalRecord(Int32Write()), Hex(kInt32Record));
  // A removal: no value, flags 0.
  const std::vector<std::uint8_t> removal = EncodeJournalRecord(SettingWrite{std::string("K\0", 2), std::string("k\0", 2), {}});
  ASSERT_EQ(removal.size(), 4u + 13u + 4u);
  EXPECT_EQ(removal[16], 0);
}

TEST(SettingsJournalTest, ReadsWholeRecordsAndStopsAtACutOrDamagedOne) {
  SettingValue blob;
  blob.kind = 1025;  // UInt8Array
  blob.is_blob = true;
  blob.blob = {1, 2, 3};
  std::vector<std::uint8_t> journal = Hex(kInt32Record);
  const std::vector<std::uint8_t> second = EncodeJournalRecord(SettingWrite{std::string("B\0", 2), std::string("b\0", 2), blob});
  const std::vector<std::uint8_t> third = EncodeJournalRecord(SettingWrite{std::string("K\0", 2), std::string("k\0", 2), {}});
  journal.insert(journal.end(), second.begin(), second.end());
  journal.insert(journal.end(), third.begin(), third.end());

  std::vector<SettingWrite> all = ParseJournal(journal.data(), journal.size());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].value->integer, 7);
  EXPECT_EQ(all[1].value->blob, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(all[2].value.has_value());

  // Every cut inside the last record leaves the first two.
  for (std::size_t cut = journal.size() - third.size(); cut < journal.size(); ++cut) {
    EXPECT_EQ(ParseJournal(journal.data(), cut).size(), 2u) << "cut at " << cut;
  }
  // A changed byte in the second record's payload ends the journal before it.
  std::vector<std::uint8_t> damaged = journal;
  damaged[Hex(kInt32Record).size() + 6] ^= 0x01;
  EXPECT_EQ(ParseJournal(damaged.data(), damaged.size()).size(), 1u);
  // A length beyond the bytes there is refused without reading past them.
  std::vector<std::uint8_t> huge = Hex("ffffffff00");
  EXPECT_TRUE(ParseJournal(huge.data(), huge.size()).empty());
  EXPECT_TRUE(ParseJournal(nullptr, 0).empty());
}

}  // namespace
