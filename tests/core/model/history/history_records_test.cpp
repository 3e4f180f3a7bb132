// History records: stored forms byte for byte, reading back (and refusing
// damaged bodies), container forms, comparisons and state updates.
#include <gtest/gtest.h>

#include <limits>

#include "core/model/history/history_file_messages.h"
#include "core/model/history/history_messages.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "history_test_support.h"
#include "platform/core/box.h"
#include "platform/storage/application_data.h"
#include "platform/storage/future_access_list.h"

using namespace history_test;
using platform::Guid;
using platform::Ref;

namespace {

// The digits of this GUID differ byte by byte, so a stored form that swaps bytes or groups shows
// up at once; CallRecordStoredForm relies on this.
const Guid kGuidA = *Guid::Parse(u"{00112233-4455-6677-8899-AABBCCDDEEFF}");
const Guid kGuidB = *Guid::Parse(u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}");

// Header used by the byte tests: version 2, time 0x0102030405060708, from
// "ab", direction 0x101 (stored as its low byte), simple_text "hi".
void FillHeader(XOBRA_CHistoryMessage& record) {
  record.m_header.m_version = 2;
  record.m_header.m_time = 0x0102030405060708;
  record.m_header.m_from = u"ab";
  record.m_header.m_direction = 0x101;
  record.m_header.m_simpleText = u"hi";
  // Neither account nor contact has a place in HeaderBytes, so the byte comparisons also prove
  // that the stored header leaves them out.
  record.m_header.m_account = u"me@velkin";
  record.m_header.m_contact = u"you@velkin";
}

// The stored header of FillHeader with the given type.
Bytes HeaderBytes(std::uint8_t type, std::uint8_t version = 2) {
  // The header takes 31 bytes: 2 + 8 + 8 + 4 + 1 + 8. Text counts are in bytes, so the two units
  // of "ab" give 4. The byte tests patch by offset: from's count is at 10, type at 18, direction
  // at 22 and simple_text's count at 23.
  return {version, 0x00,                                            // version
          0x08,    0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,        // time
          0x04,    0x00, 0x00, 0x00, 'a',  0x00, 'b',  0x00,        // from
          type,    0x00, 0x00, 0x00,                                // type
          0x01,                                                     // direction
          0x04,    0x00, 0x00, 0x00, 'h',  0x00, 'i',  0x00};       // simple_text
}

// A value of another kind is reported with its key and replaced by T(), so the test runs on and
// the comparison in the caller still has something to compare.
template <class T>
T Unbox(const Ref<GUI::CValueContainer>& c, const char16_t* key) {
  auto v = c->GetValue(key);
  EXPECT_TRUE(platform::is_box_of<T>(v)) << platform::String(key).ToUtf8();
  return platform::is_box_of<T>(v) ? platform::unbox<T>(v) : T();
}

// A missing key gives an empty string without a failure, so a comparison with non-empty text is
// what proves that the key exists. Tests for absence call GetValue directly instead.
std::string Text(const Ref<GUI::CValueContainer>& c, const char16_t* key) {
  auto v = c->GetValue(key);
  if (!v) return std::string();
  EXPECT_TRUE(platform::is_box_of<platform::String>(v)) << platform::String(key).ToUtf8();
  return platform::unbox<platform::String>(v).ToUtf8();
}

// Each call fills a new container, so a GetCount check sees just the keys written by this one
// record, with nothing left from an earlier call.
Ref<GUI::CValueContainer> ContainerOf(const XOBRA_CHistoryMessage& record) {
  auto c = platform::make<GUI::CValueContainer>();
  record.WriteToContainer(c);
  return c;
}

// GoogleTest builds a new fixture for each test, so root_ is constructed before the test body and
// destroyed after it. Checks such as the future-access list holding exactly one entry rely on the
// list being empty at the start.
class HistoryRecordTest : public ::testing::Test {
 protected:
  TempDataRoot root_;
};

}  // namespace

// --- header ---

TEST_F(HistoryRecordTest, EmptyHeaderIsTwentyThreeBytes) {
  XOBRA_CHistoryMessage::Header header;
  XOBRA_CReaderWriter rw;
  header.Write(rw);
  const Bytes expected = {0x00, 0x00,                                      // version
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // time
                          0x00, 0x00, 0x00, 0x00,                          // from
                          0x00, 0x00, 0x00, 0x00,                          // type
                          0x00,                                            // direction
                          0x00, 0x00, 0x00, 0x00};                         // simple_text
  // 2 + 8 + 4 + 4 + 1 + 4 = 23: an empty text still writes its 4-byte count. This is an ASSERT
  // because the next line reads 23 bytes from the buffer.
  ASSERT_EQ(rw.GetWritePosition(), 23);
  EXPECT_EQ(Bytes(rw.DataAt(0), rw.DataAt(0) + 23), expected);
  XOBRA_CHistoryMessage::Header back;
  // Starts from a type other than the stored 0, so the equality below does not merely compare two
  // untouched default headers.
  back.m_type = 9;
  ASSERT_TRUE(back.Read(rw));
  EXPECT_TRUE(back.IsEqual(header));
  // The message id is not among the 23 bytes, so a header that was read has -1 here until
  // something else sets it.
  EXPECT_EQ(back.m_messageId, -1);
}

TEST_F(HistoryRecordTest, HeaderKeepsDirectionAsOneByteAndReadsItBackUnsigned) {
  XOBRA_CHistoryMessageRtf record;
  FillHeader(record);
  // The low byte of -1 is 0xFF. A signed read of that byte would give -1 again, so 255 proves that
  // it is widened without a sign.
  record.m_header.m_direction = -1;
  auto back = Parse(Serialize(record));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_header.m_direction, 255);
}

TEST_F(HistoryRecordTest, ShortHeaderOrBadCountFails) {
  const Bytes full = HeaderBytes(0);
  // Tries each proper prefix, from 0 to 30 of the 31 bytes. At 27 the data ends just after
  // simple_text's count, and at 30 just the high byte of 'i' is gone; both must fail like the
  // rest.
  for (std::size_t n = 0; n < full.size(); ++n) {
    auto rw = Reader(Bytes(full.begin(), full.begin() + static_cast<long>(n)));
    XOBRA_CHistoryMessage::Header header;
    EXPECT_FALSE(header.Read(*rw)) << n;
  }
  // from's count starts at byte 10, after 2 bytes of version and 8 of time. Read as a signed
  // number, FE FF FF FF is -2, so a plain "larger than what is left" comparison on signed values
  // would let it pass.
  Bytes negative = full;
  negative[10] = 0xFE;  // from's count: 0xFFFFFFFE
  negative[11] = negative[12] = negative[13] = 0xFF;
  XOBRA_CHistoryMessage::Header header;
  EXPECT_FALSE(header.Read(*Reader(negative)));
  // The new count is 64, while 31 - 14 = 17 bytes follow it. It is positive, so the refusal must
  // come from comparing it with the remaining data.
  Bytes beyond = full;
  beyond[10] = 0x40;  // from's count larger than what is left
  EXPECT_FALSE(header.Read(*Reader(beyond)));
}

// --- stored forms, one per class ---

TEST_F(HistoryRecordTest, TextRecordStoredForm) {
  XOBRA_CHistoryMessageRtf record;
  FillHeader(record);
  record.m_rtf = u"{r}";
  Bytes expected = HeaderBytes(0);
  // The body is a single text: a 32-bit count of bytes (three units, so 6) and then the UTF-16
  // units, low byte first, with no terminator.
  Append(expected, {0x06, 0x00, 0x00, 0x00, '{', 0x00, 'r', 0x00, '}', 0x00});
  EXPECT_EQ(Serialize(record), expected);
  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(Parse(expected));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_rtf, XOBRA_CString(u"{r}"));
  // The record holds direction 0x101 and the one read back holds 1, so a true result here also
  // means that IsEqual does not tell these two apart.
  EXPECT_TRUE(back->m_header.IsEqual(record.m_header));
}

TEST_F(HistoryRecordTest, TextKeepsEveryUnitIncludingZeros) {
  XOBRA_CHistoryMessageRtf record;
  // A zero in the middle would end the text for code that looks for a terminator, and D83D DE00 is
  // one surrogate pair that has to stay two units. The explicit length 5 keeps the view from
  // stopping at the zero.
  const char16_t units[] = {u'a', 0, u'b', 0xD83D, 0xDE00};
  record.m_rtf = XOBRA_CString(std::u16string_view(units, 5));
  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(Parse(Serialize(record)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_rtf.View(), std::u16string_view(units, 5));
}

TEST_F(HistoryRecordTest, AuthorizationRecordReadsBackAsTextRecordOfTypeOne) {
  XOBRA_CHistoryMessageAuth record;
  FillHeader(record);
  record.m_rtf = u"ok";
  Bytes expected = HeaderBytes(1);
  Append(expected, Lpsw(u"ok"));
  EXPECT_EQ(Serialize(record), expected);
  EXPECT_EQ(Text(ContainerOf(record), u"auth"), "ok");

  // Type 1 is not symmetrical. The authorization class writes it, but reading makes the plain text
  // class and keeps the 1 in the header. The text therefore moves from the key "auth" to "rtf"
  // once a record has been through storage, and code that must recognise such a record afterwards
  // has to look at m_type.
  auto back = Parse(expected);
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(back));
  EXPECT_FALSE(std::dynamic_pointer_cast<XOBRA_CHistoryMessageAuth>(back));
  EXPECT_EQ(back->m_header.m_type, 1);
  auto c = ContainerOf(*back);
  EXPECT_EQ(Text(c, u"rtf"), "ok");
  EXPECT_FALSE(c->GetValue(u"auth"));
}

TEST_F(HistoryRecordTest, SmsRecordStoredForm) {
  XOBRA_CHistoryMessageSms record;
  FillHeader(record);
  record.m_rtf = u"x";
  record.m_phone = u"+1";
  Bytes expected = HeaderBytes(2);
  // The message text comes first and the phone after it, each with its own byte count: one unit
  // gives 2, two units give 4.
  Append(expected, {0x02, 0x00, 0x00, 0x00, 'x', 0x00});
  Append(expected, {0x04, 0x00, 0x00, 0x00, '+', 0x00, '1', 0x00});
  EXPECT_EQ(Serialize(record), expected);
  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageSms>(Parse(expected));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_phone, XOBRA_CString(u"+1"));
  // The body must be complete.
  expected.pop_back();
  // The phone's count still says 4 but 3 bytes are left, so the whole record is refused rather
  // than returned with a shortened phone.
  EXPECT_FALSE(Parse(expected));
}

TEST_F(HistoryRecordTest, CallRecordStoredForm) {
  XOBRA_CHistoryMessageCDR record;
  FillHeader(record);
  record.m_callId = kGuidA;
  // Type, state and end reason are three 32-bit fields in a row. Different values make a swap of
  // any two of them visible in the bytes.
  record.m_callType = 1;
  record.m_callState = 2;
  record.m_callEndReason = 3;
  record.m_callInitiator = true;
  // This is the call's own time, stored in the body apart from m_header.m_time. Its digits differ
  // from the header's, so the two cannot be mistaken for each other.
  record.m_time = 0x1122334455667788;
  record.m_callDuration = 60;
  Bytes expected = HeaderBytes(4);
  // The GUID has a 4-byte length and then 16 raw bytes. Its first three groups are stored low byte
  // first, so 00112233 becomes 33 22 11 00, while the last eight bytes keep their written order.
  Append(expected, {0x10, 0x00, 0x00, 0x00,                           // GUID length
                    0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,   // GUID bytes
                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,
                    0x01, 0x00, 0x00, 0x00,                           // call_type
                    0x02, 0x00, 0x00, 0x00,                           // call_state
                    0x03, 0x00, 0x00, 0x00,                           // call_end_reason
                    0x01,                                             // call_initiator
                    0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,   // time
                    0x3C, 0x00, 0x00, 0x00});                         // call_duration
  EXPECT_EQ(Serialize(record), expected);
  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageCDR>(Parse(expected));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_callId, kGuidA);
  EXPECT_EQ(back->m_callEndReason, 3u);
  EXPECT_TRUE(back->m_callInitiator);
  EXPECT_EQ(back->m_time, 0x1122334455667788);
  EXPECT_EQ(back->m_callDuration, 60u);
}

// The fields after the GUID may be absent and then read as zero or false. The GUID itself must be
// whole, as the two refused forms below show.
TEST_F(HistoryRecordTest, CallRecordWithOnlyItsGuidReadsWithZeros) {
  Bytes bytes = HeaderBytes(4);
  Append(bytes, LE(16, 4));
  Append(bytes, Bytes(16, 0xAB));
  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageCDR>(Parse(bytes));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_callType, 0u);
  EXPECT_EQ(back->m_time, 0);
  EXPECT_FALSE(back->m_callInitiator);

  // All 16 bytes are present here but the length says 15, so it is the stated length that gets the
  // record refused. In shortGuid below the length is right and one byte is missing.
  Bytes wrongLength = HeaderBytes(4);
  Append(wrongLength, LE(15, 4));
  Append(wrongLength, Bytes(16, 0xAB));
  EXPECT_FALSE(Parse(wrongLength));
  Bytes shortGuid = HeaderBytes(4);
  Append(shortGuid, LE(16, 4));
  Append(shortGuid, Bytes(15, 0xAB));
  EXPECT_FALSE(Parse(shortGuid));
}

TEST_F(HistoryRecordTest, GroupChatNoticeStoredForm) {
  XOBRA_CHistoryMessageMultichatSystem record;
  FillHeader(record);
  record.m_multichatMessageType = -2;
  record.m_multichatAuthor = u"boss";
  record.m_multichatContacts = {XOBRA_CString(u"a"), XOBRA_CString(u"bc")};
  Bytes expected = HeaderBytes(7);
  // The notice type is signed: -2 is stored in two's complement as FE FF FF FF and must come back
  // negative.
  Append(expected, {0xFE, 0xFF, 0xFF, 0xFF});
  Append(expected, Lpsw(u"boss"));
  // This count is the number of contacts, not of bytes; each contact that follows has its own byte
  // count.
  Append(expected, {0x02, 0x00, 0x00, 0x00});
  Append(expected, Lpsw(u"a"));
  Append(expected, Lpsw(u"bc"));
  EXPECT_EQ(Serialize(record), expected);
  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageMultichatSystem>(Parse(expected));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->m_multichatContacts.size(), 2u);
  EXPECT_EQ(back->m_multichatContacts[1], XOBRA_CString(u"bc"));

  // A count larger than what follows is refused without reading on.
  Bytes lying = HeaderBytes(7);
  Append(lying, LE(0, 4));
  Append(lying, Lpsw(u""));
  // The largest positive 32-bit count, with no bytes behind it. A check for negative counts would
  // not stop it, and a list sized by it before reading would ask for over two thousand million
  // elements.
  Append(lying, LE(0x7FFFFFFF, 4));
  EXPECT_FALSE(Parse(lying));
}

TEST_F(HistoryRecordTest, FileRecordStoredForm) {
  XOBRA_CHistoryMessageFile record;
  FillHeader(record);
  record.m_filePath = u"a";
  record.m_value = 7;
  record.m_fileSize = 300;
  record.m_uploadFlag = true;
  // The record has a preview stream from construction on, so a test can write to it without
  // creating one first.
  record.m_preview->Write(Bytes{1, 2, 3});
  Bytes expected = HeaderBytes(3);
  Append(expected, Lpsw(u"a"));
  Append(expected, {0x07, 0x00, 0x00, 0x00});
  // The size takes 8 bytes: 300 is 0x12C, so 2C 01 and six zeros. The upload flag after it takes a
  // single byte.
  Append(expected, {0x2C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  Append(expected, {0x01});
  Append(expected, {0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03});
  EXPECT_EQ(Serialize(record), expected);

  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFile>(Parse(expected));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_value, 7);
  EXPECT_TRUE(back->m_uploadFlag);
  EXPECT_EQ(back->m_preview->ReadAll(), (Bytes{1, 2, 3}));

  auto c = ContainerOf(*back);
  EXPECT_EQ(Text(c, u"operation_contact_upload_file_path"), "a");
  EXPECT_EQ(Unbox<std::int64_t>(c, u"operation_contact_upload_file_size"), 300);
  // The flag is turned into a number for the container: true gives 1 and, as checked further down,
  // false gives 2.
  EXPECT_EQ(Unbox<std::int32_t>(c, u"operation_contact_upload_type"), 1);
  auto preview = platform::as<platform::storage::IRandomAccessStream>(c->GetValue(u"operation_contact_upload_file_preview"));
  ASSERT_TRUE(preview);
  // The container gets a stream object of its own with the same bytes, not the one that the record
  // holds.
  EXPECT_NE(preview.get(), back->m_preview.get());
  EXPECT_EQ(preview->ReadAll(), (Bytes{1, 2, 3}));
  back->m_uploadFlag = false;
  EXPECT_EQ(Unbox<std::int32_t>(ContainerOf(*back), u"operation_contact_upload_type"), 2);

  // The preview must be complete.
  expected.pop_back();
  // The preview's count says 3 and 2 bytes are left. A count without its data is refused, although
  // a record with no preview count at all is accepted in the next test.
  EXPECT_FALSE(Parse(expected));
}

namespace {
// A preview stream that fails on every read.
class BrokenStream final : public platform::storage::IRandomAccessStream {
 public:
  // Claims 10 bytes, so the stream looks as if it had content and the failure comes only when Read
  // is called.
  std::uint64_t Size() const override { return 10; }
  void Size(std::uint64_t) override {}
  std::uint64_t Position() const override { return 0; }
  void Seek(std::uint64_t) override {}
  bool CanRead() const override { return true; }
  bool CanWrite() const override { return false; }
  std::uint32_t Read(std::uint8_t*, std::uint32_t) override { throw platform::FailureException(); }
  std::uint32_t Write(const std::uint8_t*, std::uint32_t) override { throw platform::AccessDeniedException(); }
  bool Flush() override { return false; }
  // A clone is the same stream, so code that reads from a clone in order to leave the original
  // alone meets the same exception.
  Ref<IRandomAccessStream> CloneStream() override { return Ref<IRandomAccessStream>(this); }
};
}  // namespace

TEST_F(HistoryRecordTest, FileRecordWithUnreadablePreviewStillReadsBack) {
  XOBRA_CHistoryMessageFile record;
  FillHeader(record);
  record.m_filePath = u"pic.png";
  record.m_preview = platform::make<BrokenStream>();
  // Serialize must get past the exception and still write a complete record. The preview's count
  // has to be 0 then: if the 10 from Size() were written with no data behind it, Parse would
  // refuse the record and the file path would be lost too.
  const Bytes stored = Serialize(record);
  Bytes expected = HeaderBytes(3);
  Append(expected, Lpsw(u"pic.png"));
  Append(expected, LE(0, 4));
  Append(expected, LE(0, 8));
  Append(expected, {0x00});
  Append(expected, LE(0, 4));  // an empty preview
  EXPECT_EQ(stored, expected);
  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFile>(Parse(stored));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_filePath, XOBRA_CString(u"pic.png"));
  EXPECT_EQ(back->m_preview->Size(), 0u);

  // A record stored without any preview count also reads.
  expected.resize(expected.size() - 4);
  back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFile>(Parse(expected));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_preview->Size(), 0u);
}

namespace {
// Also used for transfer and download records, which convert to the upload class. It sets the
// header's version to 2, which a download record cannot be read with, so a test that stores one
// must set the version to 1 after this call. The type stays as the constructor set it.
void FillUpload(XOBRA_CHistoryMessageFileUpload& record) {
  FillHeader(record);
  record.m_filePath = u"/nowhere/f.txt";
  record.m_operationGuid = kGuidA;
  record.m_previewId = kGuidB;
  // Not the sum of the files below, which is 30, so the container tests can tell which of the two
  // sizes was used.
  record.m_fileSize = 5;
  record.m_uploadType = 2;
  record.m_messageState = -2;
  record.m_accessToken = u"tok";
  record.m_files = {{XOBRA_CString(u"n1"), 10}, {XOBRA_CString(u"n2"), 20}};
}

Bytes UploadBody() {
  // A fixed text takes 4 bytes for the block size and then the block, whose first 4 bytes are the
  // text's own count. A 1024-byte block thus leaves 1020 bytes, or 510 units, and takes 1028 bytes
  // in the record.
  Bytes b = Fixed(u"/nowhere/f.txt", 1024);
  // Here GUIDs are stored as text with braces, not as the 16 raw bytes of a call record: 38 units
  // make 76 bytes, and 80 with the count.
  Append(b, Lpsw(u"{00112233-4455-6677-8899-AABBCCDDEEFF}"));
  Append(b, Lpsw(u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}"));
  Append(b, LE(5, 8));
  Append(b, LE(2, 4));
  Append(b, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // -2, sign-extended
  Append(b, Fixed(u"tok", 100));
  Append(b, LE(2, 4));
  Append(b, Lpsw(u"n1"));
  Append(b, LE(10, 8));
  Append(b, Lpsw(u"n2"));
  Append(b, LE(20, 8));
  return b;
}
}  // namespace

TEST_F(HistoryRecordTest, UploadAndTransferRecordsStoredForm) {
  XOBRA_CHistoryMessageFileUpload upload;
  FillUpload(upload);
  Bytes expected = HeaderBytes(5);
  Append(expected, UploadBody());
  const Bytes stored = Serialize(upload);
  // This makes 1379 bytes: the 31 of the header, then the fields in the order of UploadBody. The
  // last four eights are two names ("n1" is 4 + 4) and two file sizes. Nothing follows them, since
  // a block of long texts is added only when a fixed text had to be cut.
  EXPECT_EQ(stored.size(), 31u + 1028 + 80 + 80 + 8 + 4 + 8 + 104 + 4 + 8 + 8 + 8 + 8);
  EXPECT_EQ(stored, expected);

  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileUpload>(Parse(expected));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_filePath, upload.m_filePath);
  EXPECT_EQ(back->m_operationGuid, kGuidA);
  EXPECT_EQ(back->m_previewId, kGuidB);
  EXPECT_EQ(back->m_messageState, -2);
  EXPECT_EQ(back->m_accessToken, XOBRA_CString(u"tok"));
  ASSERT_EQ(back->m_files.size(), 2u);
  EXPECT_EQ(back->m_files[1].m_size, 20);
  EXPECT_FALSE(back->m_folder);  // the folder path does not exist

  XOBRA_CHistoryMessageFileTransfer transfer;
  FillUpload(transfer);
  // The transfer record shares the whole body with the upload record; the type byte, 8 instead of
  // 5, is what makes Parse choose the other class.
  Bytes transferExpected = HeaderBytes(8);
  Append(transferExpected, UploadBody());
  EXPECT_EQ(Serialize(transfer), transferExpected);
  EXPECT_TRUE(std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileTransfer>(Parse(transferExpected)));

  // Every field is needed.
  for (std::size_t cut : {std::size_t{1}, std::size_t{8}, std::size_t{9}, std::size_t{200}}) {
    Bytes shortened(expected.begin(), expected.end() - static_cast<long>(cut));
    EXPECT_FALSE(Parse(shortened)) << cut;
  }
}

TEST_F(HistoryRecordTest, DownloadRecordStoredFormVersionOne) {
  XOBRA_CHistoryMessageFileDownload record;
  FillUpload(record);
  // Must come after FillUpload, which set 2. The version chooses the layout of the download
  // fields, and 1 is the one with fixed blocks.
  record.m_header.m_version = 1;
  record.m_originalUrl = u"http://f/1";
  record.m_thumbnailUrl = u"http://t/1";
  record.m_fileMd5 = u"0123456789abcdef0123456789abcdef";
  record.m_downloadFileName = u"photo.jpg";
  record.m_contentType = u"image/jpeg";  // longer than the field's 8 units
  record.m_fileId = u"id-1";
  Bytes expected = HeaderBytes(6, 1);
  // The download fields follow the complete upload body, so a change to the upload layout moves
  // them as well.
  Append(expected, UploadBody());
  Append(expected, Fixed(u"http://f/1", 300));
  Append(expected, Fixed(u"http://t/1", 300));
  Append(expected, Fixed(u"0123456789abcdef0123456789abcdef", 70));
  Append(expected, Fixed(u"photo.jpg", 200));
  // The content type does not fit 20 bytes: cut there, whole at the end.
  Append(expected, Fixed(u"image/jp", 20));
  // The file id has no fixed block: it is written with its own count, so it cannot be cut and
  // needs no entry in the block of long texts.
  Append(expected, Lpsw(u"id-1"));
  // The block of long texts: a 4-byte tag, the number of texts, and for each one the number of its
  // field and the whole text. Here 7 stands for the content type, as 1 stands for the file path in
  // an upload record. These numbers are part of the stored form, so changing one would put old
  // texts into the wrong field.
  Append(expected, {'L', 'T', 'X', 'T'});
  Append(expected, LE(1, 4));
  Append(expected, LE(7, 4));
  Append(expected, Lpsw(u"image/jpeg"));
  EXPECT_EQ(Serialize(record), expected);

  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileDownload>(Parse(expected));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_originalUrl, record.m_originalUrl);
  EXPECT_EQ(back->m_thumbnailUrl, record.m_thumbnailUrl);
  EXPECT_EQ(back->m_fileMd5, record.m_fileMd5);
  EXPECT_EQ(back->m_downloadFileName, record.m_downloadFileName);
  // The fixed field gave "image/jp"; the whole text comes from the block at the end, which is
  // applied over it.
  EXPECT_EQ(back->m_contentType, XOBRA_CString(u"image/jpeg"));
  EXPECT_EQ(back->m_fileId, XOBRA_CString(u"id-1"));

  auto c = ContainerOf(*back);
  EXPECT_EQ(Text(c, u"operation_contact_download_file_name"), "photo.jpg");
  EXPECT_EQ(Text(c, u"operation_contact_download_file_original_url"), "http://f/1");
}

TEST_F(HistoryRecordTest, DownloadRecordConstructorSetsVersionOne) {
  XOBRA_CHistoryMessageFileDownload record;
  // A default header has version 0, which would select the older layout, so the constructor has to
  // set 1 itself.
  EXPECT_EQ(record.m_header.m_version, 1);
  EXPECT_EQ(record.m_header.m_type, 6);
}

TEST_F(HistoryRecordTest, DownloadRecordVersionZeroAndOthers) {
  Bytes v0 = HeaderBytes(6, 0);
  Append(v0, UploadBody());
  // In version 0 the five download texts are written with plain counts instead of fixed blocks,
  // and there is no file id after them. The upload body before them is the same as in version 1.
  for (auto t : {u"u", u"t", u"m", u"n", u"c"}) Append(v0, Lpsw(t));
  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileDownload>(Parse(v0));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_header.m_version, 0);
  EXPECT_EQ(back->m_contentType, XOBRA_CString(u"c"));
  EXPECT_TRUE(back->m_fileId.IsEmpty());
  // Written back, a version 0 record keeps its own layout.
  EXPECT_EQ(Serialize(*back), v0);

  Bytes v2 = v0;
  // Byte 0 is the low byte of the version. The rest is a valid version 0 body, so the version
  // alone causes the refusal.
  v2[0] = 2;
  EXPECT_FALSE(Parse(v2));
}

TEST_F(HistoryRecordTest, LongFixedTextsAreNeverCut) {
  // 600 units do not fit the 1024-byte path field (510 units).
  const std::u16string longPath(600, u'p');
  XOBRA_CHistoryMessageFileUpload record;
  record.m_filePath = XOBRA_CString(std::u16string_view(longPath));
  // 48 units take 96 bytes, and with the 4-byte inner count they fill the 100-byte block. This is
  // the largest token that stays out of the block of long texts, which is why that block counts
  // one text below and not two.
  record.m_accessToken = XOBRA_CString(std::u16string_view(std::u16string(48, u't')));  // fits exactly
  const Bytes stored = Serialize(record);

  XOBRA_CHistoryMessageFileUpload cut;
  // 510 units just fit, so this record is stored without a block of long texts, and its bytes are
  // exactly what must come before the block in the long record.
  cut.m_filePath = XOBRA_CString(std::u16string_view(longPath.substr(0, 510)));
  cut.m_accessToken = record.m_accessToken;
  Bytes expected = Serialize(cut);  // the layout as it is, with the cut text
  Append(expected, {'L', 'T', 'X', 'T'});
  Append(expected, LE(1, 4));  // one text
  Append(expected, LE(1, 4));  // the file path
  Append(expected, Lpsw(longPath));
  EXPECT_EQ(stored, expected);

  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileUpload>(Parse(stored));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_filePath.View(), std::u16string_view(longPath));
  EXPECT_EQ(back->m_accessToken.GetLength(), 48);
}

TEST_F(HistoryRecordTest, LongTextsStayReadableByTheFixedLayoutAlone) {
  XOBRA_CHistoryMessageFileDownload record;
  FillUpload(record);
  record.m_header.m_version = 1;
  // Four texts go over their limits here: 60 units against 48 for the token, 212 against 148 for
  // the URL, 120 against 98 for the file name, and the content type against 8. Each of them needs
  // its own entry in the block.
  record.m_accessToken = XOBRA_CString(std::u16string_view(std::u16string(60, u'k')));
  record.m_originalUrl = XOBRA_CString(std::u16string_view(u"http://host/" + std::u16string(200, u'u')));
  record.m_downloadFileName = XOBRA_CString(std::u16string_view(std::u16string(120, u'n')));
  record.m_contentType = u"application/vnd.openxmlformats";
  record.m_fileId = u"f";
  const Bytes stored = Serialize(record);
  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileDownload>(Parse(stored));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_accessToken, record.m_accessToken);
  EXPECT_EQ(back->m_originalUrl, record.m_originalUrl);
  EXPECT_EQ(back->m_downloadFileName, record.m_downloadFileName);
  EXPECT_EQ(back->m_contentType, record.m_contentType);
  EXPECT_EQ(back->m_fileId, XOBRA_CString(u"f"));

  // Without the block of long texts (as a reader of the fixed layout sees
  // the record) the fields read cut to their sizes.
  const std::size_t fixedLayout =
      31 + 1028 + 80 + 80 + 8 + 4 + 8 + 104 + 4 + 16 + 16 + 304 + 304 + 74 + 204 + 24 + 6;
  // The sum is 2295: 1379 for the upload part, as in the upload test, and 916 for the download
  // fields. Each fixed text counts 4 bytes more than its block, and the final 6 are the file id
  // "f". The block of long texts must start exactly there, or the fixed layout has changed.
  ASSERT_GT(stored.size(), fixedLayout);
  EXPECT_EQ(Bytes(stored.begin() + static_cast<long>(fixedLayout), stored.begin() + static_cast<long>(fixedLayout) + 4),
            (Bytes{'L', 'T', 'X', 'T'}));
  auto old = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileDownload>(
      Parse(Bytes(stored.begin(), stored.begin() + static_cast<long>(fixedLayout))));
  ASSERT_TRUE(old);
  // Each limit is the block size less the 4 bytes of the inner count, halved: (100 - 4) / 2 = 48,
  // (300 - 4) / 2 = 148, (200 - 4) / 2 = 98 and (20 - 4) / 2 = 8.
  EXPECT_EQ(old->m_accessToken.GetLength(), 48);
  EXPECT_EQ(old->m_originalUrl.GetLength(), 148);
  EXPECT_EQ(old->m_downloadFileName.GetLength(), 98);
  EXPECT_EQ(old->m_contentType.ToPlatformString().ToUtf8(), "applicat");

  // A damaged block is ignored: the cut texts stay.
  Bytes damaged = stored;
  // The tag takes offsets 0 to 3 and the count 4 to 7, low byte first, so this makes the count
  // larger than two thousand million. Unlike a wrong contact count in a notice, it does not cost
  // the whole record.
  damaged[fixedLayout + 7] = 0x7F;  // the count's high byte
  auto partly = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileDownload>(Parse(damaged));
  ASSERT_TRUE(partly);
  EXPECT_EQ(partly->m_contentType.GetLength(), 8);
}

TEST_F(HistoryRecordTest, FixedTextBlockOfAnotherSizeIsRefused) {
  XOBRA_CHistoryMessageFileUpload record;
  // With a default header of 23 bytes, the path's block size is at offset 23 and its inner count
  // at 27. 1024 is stored as 00 04 00 00, and FC 03 turns it into 1020.
  Bytes stored = Serialize(record);
  // The path block says 1020 instead of 1024.
  stored[23] = 0xFC;
  stored[24] = 0x03;
  EXPECT_FALSE(Parse(stored));
  // An inner count larger than the block.
  stored = Serialize(record);
  stored[27] = 0x02;
  stored[28] = 0x04;
  EXPECT_FALSE(Parse(stored));
}

TEST_F(HistoryRecordTest, FactoryMakesTheClassOfEachTypeCode) {
  EXPECT_TRUE(std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(XOBRA_CHistoryMessage::Create(0)));
  auto auth = XOBRA_CHistoryMessage::Create(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(auth));
  EXPECT_FALSE(std::dynamic_pointer_cast<XOBRA_CHistoryMessageAuth>(auth));
  EXPECT_TRUE(std::dynamic_pointer_cast<XOBRA_CHistoryMessageSms>(XOBRA_CHistoryMessage::Create(2)));
  EXPECT_TRUE(std::dynamic_pointer_cast<XOBRA_CHistoryMessageFile>(XOBRA_CHistoryMessage::Create(3)));
  EXPECT_TRUE(std::dynamic_pointer_cast<XOBRA_CHistoryMessageCDR>(XOBRA_CHistoryMessage::Create(4)));
  auto upload = XOBRA_CHistoryMessage::Create(5);
  EXPECT_TRUE(upload && upload->m_header.m_type == 5);
  // A download record also converts to the upload class, so a cast to that class could not tell
  // type 5 from type 6. The test checks the type code and rules out the derived class instead.
  EXPECT_FALSE(std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileDownload>(upload));
  EXPECT_TRUE(std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileDownload>(XOBRA_CHistoryMessage::Create(6)));
  EXPECT_TRUE(std::dynamic_pointer_cast<XOBRA_CHistoryMessageMultichatSystem>(XOBRA_CHistoryMessage::Create(7)));
  EXPECT_TRUE(std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileTransfer>(XOBRA_CHistoryMessage::Create(8)));
  // Codes outside 0 to 8 give an empty pointer, so a caller must test the result. The lowest int
  // is written as a subtraction because 2147483648 does not fit in an int.
  for (int bad : {-1, 9, 100, -2147483647 - 1}) EXPECT_FALSE(XOBRA_CHistoryMessage::Create(bad)) << bad;
}

// --- container forms ---

TEST_F(HistoryRecordTest, HeaderContainerKeysAndKinds) {
  XOBRA_CHistoryMessageRtf record;
  FillHeader(record);
  record.m_header.m_type = 0;
  // The message id is in the container but not in the stored form, so this is where its key can be
  // checked.
  record.m_header.m_messageId = 77;
  record.m_rtf = u"body";
  auto c = ContainerOf(record);
  auto header = platform::as<GUI::CValueContainer>(c->GetValue(u"history_message_header"));
  ASSERT_TRUE(header);
  // FillHeader also set the account and the contact; a count of exactly seven shows that they are
  // not passed on here.
  EXPECT_EQ(header->GetCount(), 7u);
  EXPECT_EQ(Unbox<std::int32_t>(header, u"version"), 2);
  EXPECT_EQ(Unbox<std::int64_t>(header, u"time"), 0x0102030405060708);
  EXPECT_EQ(Text(header, u"from"), "ab");
  EXPECT_EQ(Unbox<std::int32_t>(header, u"type"), 0);
  // The container carries the whole 32-bit value, while the stored form of the same header keeps
  // just the low byte, 1.
  EXPECT_EQ(Unbox<std::int32_t>(header, u"direction"), 0x101);
  EXPECT_EQ(Text(header, u"simple_text"), "hi");
  EXPECT_EQ(Unbox<std::int64_t>(header, u"message_id"), 77);
  EXPECT_EQ(Text(c, u"rtf"), "body");
  EXPECT_EQ(c->GetCount(), 2u);
}

TEST_F(HistoryRecordTest, SmsCallAndNoticeContainers) {
  XOBRA_CHistoryMessageSms sms;
  sms.m_phone = u"+7";
  sms.m_rtf = u"r";
  auto c = ContainerOf(sms);
  EXPECT_EQ(Text(c, u"phone"), "+7");
  EXPECT_EQ(Text(c, u"rtf"), "r");

  XOBRA_CHistoryMessageCDR call;
  call.m_header.m_contact = u"peer";
  call.m_callId = kGuidB;
  call.m_callState = 4;
  call.m_callType = 5;
  call.m_callEndReason = 6;
  call.m_time = 99;
  call.m_callDuration = 7;
  c = ContainerOf(call);
  // The login is taken from the header's contact; the call record has no field of its own for it.
  EXPECT_EQ(Text(c, u"contact_login"), "peer");
  EXPECT_EQ(Unbox<Guid>(c, u"call_id"), kGuidB);
  EXPECT_EQ(Unbox<std::uint32_t>(c, u"call_state"), 4u);
  EXPECT_EQ(Unbox<std::uint32_t>(c, u"call_type"), 5u);
  EXPECT_EQ(Unbox<std::uint32_t>(c, u"call_end_reason"), 6u);
  // The initiator is passed as the text "true" or "false", not as a boxed bool, so a consumer has
  // to compare strings.
  EXPECT_EQ(Text(c, u"call_initiator"), "false");
  EXPECT_EQ(Unbox<std::int64_t>(c, u"time"), 99);
  EXPECT_EQ(Unbox<std::uint32_t>(c, u"call_duration"), 7u);
  call.m_callInitiator = true;
  EXPECT_EQ(Text(ContainerOf(call), u"call_initiator"), "true");

  XOBRA_CHistoryMessageMultichatSystem notice;
  notice.m_multichatMessageType = 3;
  notice.m_multichatAuthor = u"au";
  notice.m_multichatContacts = {XOBRA_CString(u"x"), XOBRA_CString(u"y")};
  c = ContainerOf(notice);
  EXPECT_EQ(Unbox<std::int32_t>(c, u"multichat_message_type"), 3);
  EXPECT_EQ(Text(c, u"multichat_author"), "au");
  auto contacts = platform::as<GUI::CObjectsCustomList>(c->GetValue(u"multichat_contacts"));
  ASSERT_TRUE(contacts);
  ASSERT_EQ(contacts->GetCount(), 2u);
  // First() and Next() move a position kept by the list, so these calls depend on their order.
  EXPECT_EQ(platform::unbox<platform::String>(contacts->First()).ToUtf8(), "x");
  EXPECT_EQ(platform::unbox<platform::String>(contacts->Next()).ToUtf8(), "y");
}

TEST_F(HistoryRecordTest, UploadContainer) {
  XOBRA_CHistoryMessageFileUpload record;
  FillUpload(record);
  auto c = ContainerOf(record);
  EXPECT_EQ(Text(c, u"operation_contact_upload_file_path"), "/nowhere/f.txt");
  EXPECT_EQ(Unbox<Guid>(c, u"operation_contact_upload_file_preview_id"), kGuidB);
  EXPECT_EQ(Unbox<Guid>(c, u"operation_contact_upload_file_id"), kGuidA);
  // When the record lists files, their sizes are added up and m_fileSize, 5 here, is ignored. It
  // is used once the list is empty, as checked below.
  EXPECT_EQ(Unbox<std::int64_t>(c, u"operation_contact_upload_file_size"), 30);  // 10 + 20
  EXPECT_EQ(Unbox<std::int32_t>(c, u"operation_contact_upload_type"), 2);
  // The state is boxed as 64 bits here, the width it also has in the stored form.
  EXPECT_EQ(Unbox<std::int64_t>(c, u"message_state"), -2);
  // The record has neither a file nor a folder object, and their keys are then left out rather
  // than set to an empty value.
  EXPECT_FALSE(c->GetValue(u"operation_contact_upload_file"));
  EXPECT_FALSE(c->GetValue(u"operation_contact_upload_folder"));
  auto files = platform::as<GUI::CObjectsCustomList>(c->GetValue(u"operation_contact_file_transfer_name"));
  ASSERT_TRUE(files);
  ASSERT_EQ(files->GetCount(), 2u);
  // Each file is a small list of its own: first the name as text, then the size as a 64-bit
  // number.
  auto first = platform::as<GUI::CObjectsCustomList>(files->First());
  ASSERT_TRUE(first);
  EXPECT_EQ(platform::unbox<platform::String>(first->First()).ToUtf8(), "n1");
  EXPECT_EQ(platform::unbox<std::int64_t>(first->Next()), 10);

  record.m_files.clear();
  c = ContainerOf(record);
  EXPECT_EQ(Unbox<std::int64_t>(c, u"operation_contact_upload_file_size"), 5);
  files = platform::as<GUI::CObjectsCustomList>(c->GetValue(u"operation_contact_file_transfer_name"));
  ASSERT_TRUE(files);
  // With no files the key is still there and holds an empty list, so a consumer need not handle a
  // missing one.
  EXPECT_EQ(files->GetCount(), 0u);
}

TEST_F(HistoryRecordTest, UploadContainerWithStoredSizesBeyondTheSignedRange) {
  // A stored transfer of two files whose sizes, as the file holds them, add
  // up past the largest signed 64-bit value: the total wraps.
  Bytes stored = HeaderBytes(8);
  Append(stored, Fixed(u"/nowhere/f.txt", 1024));
  Append(stored, Lpsw(u"{00112233-4455-6677-8899-AABBCCDDEEFF}"));
  Append(stored, Lpsw(u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}"));
  Append(stored, LE(5, 8));                                             // file_size
  Append(stored, LE(2, 4));                                             // upload_type
  Append(stored, LE(0, 8));                                             // message_state
  Append(stored, Fixed(u"", 100));                                      // access_token
  Append(stored, LE(2, 4));                                             // two files
  Append(stored, Lpsw(u"a"));
  Append(stored, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});    // the largest size
  Append(stored, Lpsw(u"b"));
  Append(stored, LE(2, 8));
  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileTransfer>(Parse(stored));
  ASSERT_TRUE(back);
  auto c = ContainerOf(*back);
  // 0x7FFFFFFFFFFFFFFF + 2 is 0x8000000000000001, which is min() + 1 as a signed number. Signed
  // overflow is undefined in C++, so the sizes have to be added in a way that wraps, such as in
  // unsigned arithmetic, for this value to be dependable.
  EXPECT_EQ(Unbox<std::int64_t>(c, u"operation_contact_upload_file_size"), std::numeric_limits<std::int64_t>::min() + 1);
}

TEST_F(HistoryRecordTest, ListWritesOneContainerPerRecordInOrder) {
  XOBRA_CHistoryMessagesList list;
  for (auto text : {u"one", u"two"}) {
    auto r = std::make_shared<XOBRA_CHistoryMessageRtf>();
    r->m_rtf = text;
    list.push_back(r);
  }
  auto out = platform::make<GUI::CObjectsCustomList>();
  list.WriteToList(out);
  ASSERT_EQ(out->GetCount(), 2u);
  EXPECT_EQ(Text(platform::as<GUI::CValueContainer>(out->First()), u"rtf"), "one");
  EXPECT_EQ(Text(platform::as<GUI::CValueContainer>(out->Next()), u"rtf"), "two");
}

// --- comparisons and updates ---

TEST_F(HistoryRecordTest, SameSizeComparesLengthsOnly) {
  // HasSameSize compares how long the texts are, so "abc" matches "xyz" and fails against "xy". It
  // is no proof of equal content. The header's IsEqual does look at content: "q" and "r" have one
  // length and still differ.
  auto a = std::make_shared<XOBRA_CHistoryMessageRtf>();
  auto b = std::make_shared<XOBRA_CHistoryMessageRtf>();
  a->m_rtf = u"abc";
  b->m_rtf = u"xyz";
  EXPECT_TRUE(a->HasSameSize(b));
  b->m_rtf = u"xy";
  EXPECT_FALSE(a->HasSameSize(b));
  b->m_header.m_from = u"q";
  a->m_header.m_from = u"r";
  EXPECT_FALSE(a->m_header.IsEqual(b->m_header));
  b->m_header.m_from = u"r";
  EXPECT_TRUE(a->m_header.IsEqual(b->m_header));
}

TEST_F(HistoryRecordTest, StateAndGuidOfRecordKinds) {
  // A text record has no state and no operation, so it answers the state calls with false and an
  // empty GUID. Callers can therefore use them on a record of any kind without first finding out
  // its class.
  XOBRA_CHistoryMessageRtf text;
  EXPECT_FALSE(text.SetState(3));
  EXPECT_TRUE(XOBRA_IsEmptyGuid(text.GetOperationGuid()));
  EXPECT_FALSE(text.UpdateFromContainer(platform::make<GUI::CValueContainer>()));

  XOBRA_CHistoryMessageFileUpload upload;
  upload.m_operationGuid = kGuidA;
  EXPECT_EQ(upload.GetOperationGuid(), kGuidA);
  upload.m_messageState = 4;
  // SetState reports whether the value changed, not whether the record supports a state: setting 4
  // again gives false and leaves 4 in place.
  EXPECT_FALSE(upload.SetState(4));
  EXPECT_EQ(upload.m_messageState, 4);
  EXPECT_TRUE(upload.SetState(5));
  EXPECT_EQ(upload.m_messageState, 5);
  EXPECT_FALSE(upload.UpdateFromContainer(nullptr));
}

TEST_F(HistoryRecordTest, CameraUploadsByType) {
  XOBRA_CHistoryMessageFileUpload upload;
  XOBRA_CHistoryMessageFileDownload download;
  XOBRA_CHistoryMessageFileTransfer transfer;
  // Types 0 and 1 count as camera pictures for uploads and downloads, but a transfer is never one,
  // whatever its type. Type 2, below, is outside that range.
  for (int type : {0, 1}) {
    upload.m_uploadType = download.m_uploadType = transfer.m_uploadType = type;
    EXPECT_TRUE(upload.IsCameraUpload());
    EXPECT_TRUE(download.IsCameraUpload());
    EXPECT_FALSE(transfer.IsCameraUpload());
  }
  upload.m_uploadType = download.m_uploadType = 2;
  EXPECT_FALSE(upload.IsCameraUpload());
  EXPECT_FALSE(download.IsCameraUpload());
}

TEST_F(HistoryRecordTest, UpdateFromContainerRemembersTheFileAndTakesTheState) {
  auto local = platform::storage::ApplicationData::Current()->LocalFolder();
  auto file = local->CreateFile(u"doc.txt");
  XOBRA_CHistoryMessageFileUpload record;
  record.m_uploadType = 2;  // not a camera picture
  record.m_messageState = 1;

  auto values = platform::make<GUI::CValueContainer>();
  // The file goes into the container as a plain object, so the record has to find out for itself
  // that it is a file.
  values->SetValue(u"operation_contact_upload_file", Ref<platform::Object>(file));
  values->SetValue(u"message_state", platform::box(std::int32_t{2}));
  // True needs both parts: the file was remembered and the state went from 1 to 2.
  EXPECT_TRUE(record.UpdateFromContainer(values));
  EXPECT_EQ(record.m_messageState, 2);
  ASSERT_FALSE(record.m_accessToken.IsEmpty());
  EXPECT_EQ(record.m_filePath.ToPlatformString(), file->Path());
  auto list = platform::storage::StorageApplicationPermissions::FutureAccessList();
  EXPECT_TRUE(list->ContainsItem(record.m_accessToken.ToPlatformString()));

  // The same state again: remembered, but nothing changed.
  const XOBRA_CString token = record.m_accessToken;
  // The file is remembered again, but state 2 is already set, so the result is false. The existing
  // token must be used again: a new entry on each update would fill the list, which has a limited
  // size and drops its oldest entries.
  EXPECT_FALSE(record.UpdateFromContainer(values));
  // The record keeps its one entry in the list.
  EXPECT_EQ(record.m_accessToken, token);
  EXPECT_EQ(list->Size(), 1u);

  // Without a state the state counts as changed.
  auto pathOnly = platform::make<GUI::CValueContainer>();
  pathOnly->SetValue(u"operation_contact_upload_file_path", platform::box(platform::String(u"/elsewhere")));
  EXPECT_TRUE(record.UpdateFromContainer(pathOnly));

  // Nothing to remember: false, though the state changes.
  XOBRA_CHistoryMessageFileUpload bare;
  auto stateOnly = platform::make<GUI::CValueContainer>();
  stateOnly->SetValue(u"message_state", platform::box(std::int32_t{9}));
  // False does not mean that the record is unchanged: with no file or path to remember the result
  // is false, yet the state is now 9. A caller that saves the record only on true would lose this
  // state.
  EXPECT_FALSE(bare.UpdateFromContainer(stateOnly));
  EXPECT_EQ(bare.m_messageState, 9);

  // A state of a kind that is not a number changes nothing.
  auto wrongKind = platform::make<GUI::CValueContainer>();
  wrongKind->SetValue(u"message_state", platform::box(platform::String(u"3")));
  wrongKind->SetValue(u"operation_contact_upload_file_path", platform::box(platform::String(u"/x")));
  // The state is text, not a number, and the update is refused as a whole: the valid path beside
  // it is not taken either, as the empty m_filePath shows.
  EXPECT_FALSE(bare.UpdateFromContainer(wrongKind));
  EXPECT_EQ(bare.m_messageState, 9);
  EXPECT_TRUE(bare.m_filePath.IsEmpty());
}

TEST_F(HistoryRecordTest, CameraUploadIsCopiedIntoCameraFiles) {
  auto local = platform::storage::ApplicationData::Current()->LocalFolder();
  auto pictures = local->CreateFolder(u"Pictures");
  auto shot = pictures->CreateFile(u"shot.jpg");
  auto camera = local->CreateFolder(XOBRA_CameraFilesFolderName);
  camera->CreateFile(u"shot.jpg");  // a clash: the copy gets another name

  XOBRA_CHistoryMessageFileUpload record;
  // Type 0 is a camera picture, which RememberFile copies into the camera folder instead of adding
  // the original to the future-access list.
  record.m_uploadType = 0;
  record.m_file = shot;
  ASSERT_TRUE(record.RememberFile());
  ASSERT_TRUE(record.m_file);
  // After the call m_file is the copy, not the picture that was passed in, and the path below
  // names the copy too.
  EXPECT_NE(record.m_file->FsPath(), shot->FsPath());
  EXPECT_EQ(record.m_file->FsPath().parent_path(), camera->FsPath());
  EXPECT_EQ(record.m_filePath.ToPlatformString(), record.m_file->Path());
  // The copy lies in the application's own local folder, where the path is enough to find it, so
  // no token is needed.
  EXPECT_TRUE(record.m_accessToken.IsEmpty());

  // Read back, a camera picture is found again by its path.
  const Bytes stored = Serialize(record);
  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileUpload>(Parse(stored));
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->m_file);
  EXPECT_EQ(back->m_file->FsPath(), record.m_file->FsPath());

  // The download record always goes through the future-access list.
  XOBRA_CHistoryMessageFileDownload download;
  // IsCameraUpload is true for this download as well, so the type does not decide it: the download
  // class itself takes the other way, keeps the original file and gets a token.
  download.m_uploadType = 0;
  download.m_file = shot;
  ASSERT_TRUE(download.RememberFile());
  EXPECT_FALSE(download.m_accessToken.IsEmpty());
  EXPECT_EQ(download.m_file->FsPath(), shot->FsPath());
}

TEST_F(HistoryRecordTest, RememberedFolderIsRestoredByToken) {
  auto local = platform::storage::ApplicationData::Current()->LocalFolder();
  auto folder = local->CreateFolder(u"shared");
  XOBRA_CHistoryMessageFileTransfer record;
  record.m_folder = folder;
  record.m_files = {{XOBRA_CString(u"a"), 1}, {XOBRA_CString(u"b"), 2}};
  ASSERT_TRUE(record.RememberFolder());
  // The path now leads nowhere, so the folder can be found again only through the token that
  // RememberFolder stored.
  record.m_filePath = u"/moved/away";  // the token wins over the path
  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileTransfer>(Parse(Serialize(record)));
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->m_folder);
  EXPECT_EQ(back->m_folder->FsPath(), folder->FsPath());
}

TEST_F(HistoryRecordTest, FullFutureAccessListLosesItsOldestEntry) {
  auto local = platform::storage::ApplicationData::Current()->LocalFolder();
  auto list = platform::storage::StorageApplicationPermissions::FutureAccessList();
  auto filler = local->CreateFile(u"filler");
  // Each Add makes a separate entry even for the same file, so one file is enough to fill the
  // list.
  for (std::uint32_t i = 0; i < list->MaximumItemsAllowed(); ++i) list->Add(Ref<platform::storage::IStorageItem>(filler));
  // The token has to be taken before the list changes, since RememberFile below removes this very
  // entry.
  const platform::String oldest = list->Entries().front().Token;

  XOBRA_CHistoryMessageFileUpload record;
  record.m_uploadType = 2;
  record.m_file = local->CreateFile(u"new.txt");
  ASSERT_TRUE(record.RememberFile());
  // The size stays at the maximum: one entry went and one came. A record whose token was dropped
  // this way can no longer be restored by it, so this limit matters to old records as well.
  EXPECT_EQ(list->Size(), list->MaximumItemsAllowed());
  EXPECT_FALSE(list->ContainsItem(oldest));
  EXPECT_TRUE(list->ContainsItem(record.m_accessToken.ToPlatformString()));
}

// Damaged stored forms of every kind never crash a reader: each prefix and a
// run of random byte changes either parse or are refused.
TEST_F(HistoryRecordTest, DamagedStoredFormsAreRefusedOrReadSafely) {
  std::vector<Bytes> samples;
  {
    XOBRA_CHistoryMessageRtf text;
    FillHeader(text);
    text.m_rtf = u"text";
    samples.push_back(Serialize(text));
    XOBRA_CHistoryMessageSms sms;
    sms.m_phone = u"+1";
    samples.push_back(Serialize(sms));
    XOBRA_CHistoryMessageCDR call;
    samples.push_back(Serialize(call));
    XOBRA_CHistoryMessageMultichatSystem notice;
    notice.m_multichatContacts = {XOBRA_CString(u"a"), XOBRA_CString(u"b")};
    samples.push_back(Serialize(notice));
    XOBRA_CHistoryMessageFile file;
    file.m_preview->Write(Bytes{1, 2, 3});
    samples.push_back(Serialize(file));
    XOBRA_CHistoryMessageFileUpload upload;
    FillUpload(upload);
    samples.push_back(Serialize(upload));
    XOBRA_CHistoryMessageFileDownload download;
    FillUpload(download);
    // Parse refuses a download record of version 2, so without this line the samples would hardly
    // get past the version. The long content type adds a block of long texts, so that part is
    // damaged as well.
    download.m_header.m_version = 1;
    download.m_contentType = u"application/octet-stream";
    samples.push_back(Serialize(download));
  }
  // The fixed seed gives the same changes on each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The lowest bits of such a generator repeat after a few steps, so they are dropped before the
    // value is used with %.
    return seed >> 8;
  };
  for (const Bytes& sample : samples) {
    for (std::size_t n = 0; n < sample.size(); ++n) {
      // The result is not checked, because some prefixes are valid records, such as a call cut
      // after its GUID. The point is that reading ends without a crash.
      Parse(Bytes(sample.begin(), sample.begin() + static_cast<long>(n)));
    }
    for (int round = 0; round < 300; ++round) {
      Bytes damaged = sample;
      const int changes = 1 + static_cast<int>(next() % 4);
      for (int i = 0; i < changes; ++i) damaged[next() % damaged.size()] = static_cast<std::uint8_t>(next());
      // A damaged record that still parses can hold odd values, such as unusual sizes or types, so
      // it is also stored again and put into a container. Those paths must cope with whatever the
      // reader lets through.
      if (auto record = Parse(damaged)) {
        Serialize(*record);
        ContainerOf(*record);
      }
    }
  }
}
