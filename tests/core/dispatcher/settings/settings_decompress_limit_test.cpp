// What the readers of compressed settings may decompress: a record file or a
// roaming text over its kind's limit is refused before anything is allocated
// for it, and a large one under the limit is held once, not copied. Memory is
// measured through the allocations the readers really make.
#define VELKIN_DEFINE_ALLOCATION_METER
#include "tests/support/allocation_meter.h"

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dispatcher/settings/settings_compression.h"
#include "core/dispatcher/settings/simple_settings.h"
#include "core/runtime/containers/tlv_object.h"
#include "platform/compression/compression.h"
#include "platform/core/box.h"
#include "platform/storage/application_data.h"
#include "platform/storage/settings_container.h"
#include "settings_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using settings_test::SettingsFixture;
using settings_test::WriteFileBytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;

Bytes Compress(const Bytes& plain) {
  auto frame = platform::compression::CompressBuffer(plain.data(), plain.size());
  EXPECT_TRUE(frame.has_value());
  return frame.value_or(Bytes{});
}

// A record 28 holding one record 47 of `payload` zero bytes, as its bytes.
Bytes RecordWithPayload(std::size_t payload) {
  Bytes plain(12 + payload, 0);
  const std::uint32_t inner = static_cast<std::uint32_t>(payload);
  const std::uint32_t outer = inner + 6;
  plain[1] = 28;
  for (int i = 0; i < 4; ++i) plain[2 + i] = static_cast<std::uint8_t>(outer >> (24 - 8 * i));
  plain[7] = 47;
  for (int i = 0; i < 4; ++i) plain[8 + i] = static_cast<std::uint8_t>(inner >> (24 - 8 * i));
  return plain;
}

// The hostile file: 1 MiB of junk whose frame claims 1032 times its size.
Bytes JunkClaimingTheMost() {
  Bytes frame(platform::compression::kFrameHeaderSize + kMiB);
  std::mt19937 rng(1032);
  for (auto& b : frame) b = static_cast<std::uint8_t>(rng());
  frame[0] = 'V', frame[1] = 'K', frame[2] = 'Z', frame[3] = '1';
  const std::uint64_t claimed = std::uint64_t{1032} * kMiB;
  for (int i = 0; i < 8; ++i) frame[4 + i] = static_cast<std::uint8_t>(claimed >> (8 * i));
  return frame;
}

class SettingsDecompressLimitTest : public SettingsFixture {};

TEST_F(SettingsDecompressLimitTest, RecordFileOverTheLimitIsRefusedBeforeAllocating) {
  VELKIN_SKIP_WITHOUT_ALLOCATION_METER();
  const Bytes junk = JunkClaimingTheMost();
  auto record = std::make_shared<CTLV_Object>();
  bool loaded = true;
  std::size_t peak = velkin_test::PeakAllocationDuring([&] { loaded = XOBRA_DecompressTLV(junk, record); });
  EXPECT_FALSE(loaded);
  EXPECT_LT(peak, 64 * 1024u);

  // The same through the file: what is held is the file's bytes, about the
  // input's size, and nothing for the claim.
  WriteFileBytes(root_.Local() / "stat" / "junk.tlv", junk);
  peak = velkin_test::PeakAllocationDuring([&] { loaded = settings_->LoadTLVFile(u"stat/junk.tlv", record); });
  EXPECT_FALSE(loaded);
  EXPECT_LT(peak, 3 * junk.size());

  // A frame declaring one byte over the limit, with a payload large enough
  // to produce it, is refused from its header as well.
  Bytes over(platform::compression::kFrameHeaderSize + (kSettingsRecordFileLimit + 1) / 1032 + 1, 0);
  over[0] = 'V', over[1] = 'K', over[2] = 'Z', over[3] = '1';
  for (int i = 0; i < 8; ++i) over[4 + i] = static_cast<std::uint8_t>(std::uint64_t{kSettingsRecordFileLimit + 1} >> (8 * i));
  ASSERT_TRUE(platform::compression::FrameOriginalSize(over.data(), over.size()).has_value());
  peak = velkin_test::PeakAllocationDuring([&] { loaded = XOBRA_DecompressTLV(over, record); });
  EXPECT_FALSE(loaded);
  EXPECT_LT(peak, 64 * 1024u);
}

// A bomb under the limit (16 MiB of zeros from about 16 KiB) loads holding
// one buffer of the decompressed size: the record takes it as it is (a copy
// on the way would double the peak).
TEST_F(SettingsDecompressLimitTest, BombUnderTheLimitLoadsWithOneOutputBuffer) {
  VELKIN_SKIP_WITHOUT_ALLOCATION_METER();
  const std::size_t payload = 16 * kMiB;
  const Bytes frame = Compress(RecordWithPayload(payload));
  ASSERT_LT(frame.size(), payload / 512);
  WriteFileBytes(root_.Local() / "stat" / "bomb.tlv", frame);

  auto record = std::make_shared<CTLV_Object>();
  bool loaded = false;
  const std::size_t peak =
      velkin_test::PeakAllocationDuring([&] { loaded = settings_->LoadTLVFile(u"stat/bomb.tlv", record); });
  ASSERT_TRUE(loaded);
  EXPECT_GE(peak, payload);
  EXPECT_LT(peak, payload + frame.size() + 512 * 1024);

  EXPECT_EQ(record->GetTag(), 28);
  std::shared_ptr<CTLV_Object> child;
  record->ReadChild(child);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->GetTag(), 47);
}

TEST_F(SettingsDecompressLimitTest, RoamingTextOverItsLimitReadsAsEmpty) {
  VELKIN_SKIP_WITHOUT_ALLOCATION_METER();
  XOBRA_CRoamingSettings roaming;
  auto values = platform::storage::ApplicationData::Current()->RoamingSettings()->Values();

  const Bytes over(kRoamingStringLimit + 1, 'a');
  values->Insert(u"big", platform::box(Compress(over)));
  // The settings writer moves stored values to the database on a thread of
  // its own; flush first so the meter counts only the read.
  platform::storage::FlushSettings();
  std::size_t peak = velkin_test::PeakAllocationDuring([&] { EXPECT_TRUE(roaming.GetString(u"big").IsEmpty()); });
  EXPECT_LT(peak, 64 * 1024u);

  values->Insert(u"junk", platform::box(JunkClaimingTheMost()));
  platform::storage::FlushSettings();
  peak = velkin_test::PeakAllocationDuring([&] { EXPECT_TRUE(roaming.GetString(u"junk").IsEmpty()); });
  EXPECT_LT(peak, 3 * kMiB);  // the stored value's own size, nothing for the claim

  const Bytes under(kRoamingStringLimit, 'a');
  values->Insert(u"fits", platform::box(Compress(under)));
  EXPECT_EQ(roaming.GetString(u"fits").GetLength(), static_cast<int>(kRoamingStringLimit));
}

}  // namespace
