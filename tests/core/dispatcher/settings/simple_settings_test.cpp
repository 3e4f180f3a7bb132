// The local and roaming settings containers and the compression helpers.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dispatcher/settings/settings_compression.h"
#include "core/dispatcher/settings/simple_settings.h"
#include "core/runtime/containers/tlv_object.h"
#include "platform/compression/compression.h"
#include "platform/core/box.h"
#include "platform/storage/application_data.h"
#include "settings_test_support.h"

namespace {

using platform::box;
using platform::Ref;
using settings_test::TempDataRoot;

// "Grüße, 世界 🙂" in UTF-16 and UTF-8.
const char16_t kNonAscii[] = u"Gr\u00FC\u00DFe, \u4E16\u754C \U0001F642";
// The text takes 20 bytes in UTF-8: seven one-byte characters, two of 2 bytes, two of 3 and the
// emoji with 4. The roaming test expects this 20 as the original size in the frame header.
const std::vector<std::uint8_t> kNonAsciiUtf8 = {0x47, 0x72, 0xC3, 0xBC, 0xC3, 0x9F, 0x65, 0x2C, 0x20, 0xE4,
                                                 0xB8, 0x96, 0xE7, 0x95, 0x8C, 0x20, 0xF0, 0x9F, 0x99, 0x82};

// Reaches the container below the settings class, so a test can look at the raw stored form or
// plant a value that SetString would not write.
Ref<platform::storage::ApplicationDataContainerSettings> RoamingValues() {
  return platform::storage::ApplicationData::Current()->RoamingSettings()->Values();
}
// The local counterpart, needed to show that a roaming write does not land in the local container.
Ref<platform::storage::ApplicationDataContainerSettings> LocalValues() {
  return platform::storage::ApplicationData::Current()->LocalSettings()->Values();
}

// Members are built in declaration order, so the data root exists before the two settings objects
// and outlives them.
class SimpleSettingsTest : public ::testing::Test {
 protected:
  TempDataRoot root_;
  XOBRA_CSimpleSettings local_;
  XOBRA_CRoamingSettings roaming_;
};

// Round trip of each boxed kind through SetValue and GetValue, checked by kind and by content.
TEST_F(SimpleSettingsTest, LocalValuesKeepTheirKind) {
  struct Case {
    const char16_t* key;
    Ref<platform::Object> value;
    platform::PropertyType kind;
  };
  // FromBytes gets a pointer into a temporary vector, which lives until the end of this statement.
  // The 16 bytes all differ, so a changed byte order would show.
  const platform::Guid guid = platform::Guid::FromBytes(
      std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}.data());
  // The numbers sit outside narrower ranges: 4000000000 is above the Int32 maximum of 2147483647,
  // and the Int64 value does not fit in 32 bits, so a narrowed value would read back as different
  // text.
  const Case cases[] = {
      {u"s", box(platform::String(kNonAscii)), platform::PropertyType::String},
      {u"i32", box(std::int32_t{-7}), platform::PropertyType::Int32},
      {u"u32", box(std::uint32_t{4000000000u}), platform::PropertyType::UInt32},
      {u"i64", box(std::int64_t{-1234567890123LL}), platform::PropertyType::Int64},
      {u"b", box(true), platform::PropertyType::Boolean},
      {u"d", box(2.5), platform::PropertyType::Double},
      {u"g", box(guid), platform::PropertyType::Guid},
      {u"a", box(std::vector<std::uint8_t>{0, 255, 7}), platform::PropertyType::UInt8Array},
  };
  // All keys are written before the first is read, so a write that disturbs another key is noticed
  // too.
  for (const Case& c : cases) local_.SetValue(c.key, c.value);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(platform::String(c.key).ToUtf8()));
    Ref<platform::Object> read = local_.GetValue(c.key);
    // A missing value ends the test here, because the lines below dereference it.
    ASSERT_TRUE(read);
    EXPECT_EQ(platform::KindOf(read), c.kind);
    EXPECT_EQ(read->ToString(), c.value->ToString());
  }
  // The array and the Guid are compared by value as well, so the check does not rest on their text
  // form alone.
  EXPECT_EQ(platform::unbox<std::vector<std::uint8_t>>(local_.GetValue(u"a")), (std::vector<std::uint8_t>{0, 255, 7}));
  EXPECT_EQ(platform::unbox<platform::Guid>(local_.GetValue(u"g")), guid);
  // A value read as another kind is not converted.
  EXPECT_THROW(platform::unbox<std::int64_t>(local_.GetValue(u"i32")), platform::InvalidCastException);
}

// GetString answers with an empty string both for a missing key and for a value of another kind.
// Only GetValue tells the two apart, with null for the missing key.
TEST_F(SimpleSettingsTest, LocalStringsAndWrongKindReads) {
  local_.SetString(u"nick", kNonAscii);
  EXPECT_EQ(std::u16string(local_.GetString(u"nick").View()), kNonAscii);
  // Local text is stored as a plain boxed string, readable through GetValue, unlike the compressed
  // bytes of the roaming container.
  EXPECT_EQ(platform::unbox<platform::String>(local_.GetValue(u"nick")), platform::String(kNonAscii));

  local_.SetValue(u"number", box(std::int32_t{42}));
  // The number 42 is not turned into the text "42".
  EXPECT_TRUE(local_.GetString(u"number").IsEmpty());
  EXPECT_TRUE(local_.GetString(u"never").IsEmpty());
  EXPECT_FALSE(local_.GetValue(u"never"));
}

// An empty array must stay distinct from a missing key: the read gives a non-null box that holds
// no elements.
TEST_F(SimpleSettingsTest, LocalEmptyByteArrayIsKept) {
  local_.SetValue(u"empty", box(std::vector<std::uint8_t>{}));
  Ref<platform::Object> read = local_.GetValue(u"empty");
  ASSERT_TRUE(read);
  EXPECT_TRUE(platform::unbox<std::vector<std::uint8_t>>(read).empty());
}

TEST_F(SimpleSettingsTest, RoamingTextIsStoredAsCompressedBytes) {
  roaming_.SetString(u"ActiveLogins", kNonAscii);
  EXPECT_EQ(std::u16string(roaming_.GetString(u"ActiveLogins").View()), kNonAscii);

  // The stored value is a byte array: the compressor's frame over the UTF-8
  // bytes ("VKZ1", then the original size, 20, as 8 little-endian bytes).
  auto stored = RoamingValues()->GetBytes(u"ActiveLogins");
  ASSERT_TRUE(stored.has_value());
  // Guards the copy of the first 12 bytes below and also requires some payload after the header.
  ASSERT_GT(stored->size(), 12u);
  const std::vector<std::uint8_t> header(stored->begin(), stored->begin() + 12);
  EXPECT_EQ(header, (std::vector<std::uint8_t>{'V', 'K', 'Z', '1', 20, 0, 0, 0, 0, 0, 0, 0}));
  // Unpacked with the platform function and not with GetString, so the stored format is checked
  // independently of the class that wrote it.
  auto plain = platform::compression::DecompressBuffer(stored->data(), stored->size());
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, kNonAsciiUtf8);
}

// XOBRA_CompressString gives no value for empty text, just as it does on failure. SetString has to
// tell these apart: empty text is stored as an array of no bytes, while a failure keeps the old
// value.
TEST_F(SimpleSettingsTest, RoamingEmptyTextIsAnEmptyArray) {
  roaming_.SetString(u"k", u"");
  EXPECT_EQ(RoamingValues()->KindOf(u"k"), platform::PropertyType::UInt8Array);
  auto stored = RoamingValues()->GetBytes(u"k");
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->empty());
  EXPECT_TRUE(roaming_.GetString(u"k").IsEmpty());
}

TEST_F(SimpleSettingsTest, RoamingReadsOfOtherKindsAreEmpty) {
  RoamingValues()->SetString(u"plain", u"not compressed");
  EXPECT_TRUE(roaming_.GetString(u"plain").IsEmpty());
  // Fourteen bytes are more than the 12-byte header needs, but they do not begin with "VKZ1".
  RoamingValues()->SetBytes(u"garbage", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  EXPECT_TRUE(roaming_.GetString(u"garbage").IsEmpty());
  EXPECT_TRUE(roaming_.GetString(u"never").IsEmpty());
}

TEST_F(SimpleSettingsTest, RoamingSetValueDoesNothingAndGetValueIsNull) {
  roaming_.SetString(u"ActiveLogins", u"<logins/>");
  roaming_.SetValue(u"other", box(std::int32_t{1}));
  // The key already holds text here, so this covers overwriting as well as adding; the text must
  // still be readable below.
  roaming_.SetValue(u"ActiveLogins", box(std::int32_t{1}));
  EXPECT_FALSE(RoamingValues()->HasKey(u"other"));
  EXPECT_FALSE(roaming_.GetValue(u"ActiveLogins"));
  EXPECT_EQ(std::u16string(roaming_.GetString(u"ActiveLogins").View()), u"<logins/>");
  // The local container is a different one.
  EXPECT_FALSE(LocalValues()->HasKey(u"ActiveLogins"));
}

TEST_F(SimpleSettingsTest, RoamingKeepsTheOldValueWhenCompressionFails) {
  roaming_.SetString(u"ActiveLogins", u"<logins><root_login/></logins>");
  // The switch is not part of the fixture, so nothing resets it at teardown. It is turned off
  // again before the check, with no ASSERT in between that could leave the test early and keep it
  // on.
  XOBRA_SetCompressorFailureForTest(true);
  roaming_.SetString(u"ActiveLogins", u"<logins/>");
  XOBRA_SetCompressorFailureForTest(false);
  EXPECT_EQ(std::u16string(roaming_.GetString(u"ActiveLogins").View()), u"<logins><root_login/></logins>");
}

// ---- compression helpers ----

TEST(SettingsCompressionTest, StringRoundTripAndFailures) {
  auto compressed = XOBRA_CompressString(kNonAscii);
  ASSERT_TRUE(compressed.has_value());
  // Starts with other text to show that a successful call replaces the content.
  XOBRA_CString text(u"unchanged");
  ASSERT_TRUE(XOBRA_DecompressString(*compressed, text));
  EXPECT_EQ(std::u16string(text.View()), kNonAscii);

  EXPECT_FALSE(XOBRA_CompressString(XOBRA_CString()).has_value());
  // Set again because the call above overwrote it. Both failing calls, one with no input and one
  // with 4 bytes, too few for a header, must leave it as it is.
  text = u"unchanged";
  EXPECT_FALSE(XOBRA_DecompressString({}, text));
  EXPECT_FALSE(XOBRA_DecompressString({0xDE, 0xAD, 0xBE, 0xEF}, text));
  EXPECT_EQ(std::u16string(text.View()), u"unchanged");

  XOBRA_SetCompressorFailureForTest(true);
  EXPECT_FALSE(XOBRA_CompressString(u"x").has_value());
  XOBRA_SetCompressorFailureForTest(false);
}

TEST(SettingsCompressionTest, SizeQueryThatSucceedsIsAFailure) {
  // A well-formed frame of an empty original: "VKZ1", size 0, then the zlib
  // stream of no bytes. Its size query succeeds without a buffer.
  const std::vector<std::uint8_t> emptyFrame = {'V', 'K', 'Z', '1', 0, 0, 0, 0, 0, 0, 0, 0,
                                                0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  platform::storage::DataWriter writer;
  // The result is false although the frame is intact, so a caller cannot tell an empty original
  // from a damaged one by the result alone.
  EXPECT_FALSE(XOBRA_DecompressBuffer(emptyFrame, writer));
  EXPECT_EQ(writer.UnstoredBufferLength(), 0u);
}

TEST(SettingsCompressionTest, BufferConsumesTheReaderAndEmptyReaderGivesNothing) {
  platform::storage::DataReader empty(std::vector<std::uint8_t>{});
  EXPECT_FALSE(XOBRA_CompressBuffer(empty).has_value());

  // Of 9, 8, 7, 6 the single read takes the 9, and compression uses up the other three. The writer
  // already holds 1, so it ends with 1, 8, 7, 6.
  platform::storage::DataReader reader(std::vector<std::uint8_t>{9, 8, 7, 6});
  reader.ReadByte();  // only unread bytes are compressed
  auto compressed = XOBRA_CompressBuffer(reader);
  ASSERT_TRUE(compressed.has_value());
  EXPECT_EQ(reader.UnconsumedBufferLength(), 0u);
  platform::storage::DataWriter writer;
  writer.WriteByte(1);  // appended after what the writer holds
  ASSERT_TRUE(XOBRA_DecompressBuffer(*compressed, writer));
  EXPECT_EQ(writer.DetachBuffer(), (std::vector<std::uint8_t>{1, 8, 7, 6}));
}

TEST(SettingsCompressionTest, RecordRoundTrip) {
  // Each header takes 6 bytes, 2 for the tag and 4 for the length. The number field is 6 + 4 = 10
  // bytes and the text field 6 + 2 = 8, which gives the root length 18 (0x12).
  auto root = std::make_shared<CTLV_Object>(28);
  root->WriteUInt32(1, 0x01020304u);
  root->WriteString(2, u"\u00E9");
  auto compressed = XOBRA_CompressTLV(root);
  ASSERT_TRUE(compressed.has_value());

  // The serialised record, written out by hand: tag 28, length 18, then the
  // two fields (tag, length, value), all big-endian, the text UTF-16LE.
  const std::vector<std::uint8_t> expected = {0x00, 0x1C, 0x00, 0x00, 0x00, 0x12,                          //
                                              0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04,  //
                                              0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0xE9, 0x00};
  auto plain = platform::compression::DecompressBuffer(compressed->data(), compressed->size());
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, expected);

  // Built without a tag, so the 28 checked below must come from the bytes.
  auto back = std::make_shared<CTLV_Object>();
  ASSERT_TRUE(XOBRA_DecompressTLV(*compressed, back));
  EXPECT_EQ(back->GetTag(), 28);
  std::shared_ptr<CTLV_Object> field;
  // Each ReadChild call moves on to the next field and replaces the pointer, so the fields have to
  // be read in the order they were written.
  back->ReadChild(field);
  ASSERT_TRUE(field);
  std::uint32_t number = 0;
  EXPECT_TRUE(field->ReadUInt32(number));
  EXPECT_EQ(number, 0x01020304u);
  back->ReadChild(field);
  ASSERT_TRUE(field);
  XOBRA_CString text;
  EXPECT_TRUE(field->ReadString(text));
  EXPECT_EQ(std::u16string(text.View()), u"\u00E9");

  EXPECT_FALSE(XOBRA_CompressTLV(nullptr).has_value());
  EXPECT_FALSE(XOBRA_DecompressTLV(*compressed, nullptr));
  EXPECT_FALSE(XOBRA_DecompressTLV({1, 2, 3}, std::make_shared<CTLV_Object>()));
}

}  // namespace
