/*
 * Checks the three kinds of record an account keeps, errors, talks and file sharings, at each
 * stage: the exact TLV bytes of one record, lists written and read back, and the XML of the
 * report. Reading has to be tolerant, so the input includes shuffled fields, unknown tags and
 * short payloads. The XML tables also cover values that have no text, such as an unknown type or a
 * time that is no date. The Make helpers supply the sample records behind the expected texts.
 */
#include "core/dispatcher/stat/stat_records.h"

#include <gtest/gtest.h>

#include "core/dispatcher/stat/file_sharing_success.h"
#include "core/dispatcher/stat/stat_tags.h"
#include "core/runtime/containers/value_container.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "stat_test_util.h"

namespace {

using IMStat::FileSharingSuccess;
using IMStat::QaroError;
using IMStat::TalkSuccess;
using namespace stat_test;
namespace Tag = IMStat::Tag;

std::shared_ptr<QaroError> MakeError(std::int32_t type, std::int64_t time, const char16_t* url,
                                     const char16_t* code) {
  auto error = std::make_shared<QaroError>();
  error->Type = type;
  error->Time = time;
  error->Url = XOBRA_CString(url);
  error->HttpError = XOBRA_CString(code);
  return error;
}

// ---- error records ----

TEST(QaroErrorTest, TlvBytes) {
  auto record = std::make_shared<CTLV_Object>(Tag::kError);
  MakeError(2, 0x0102030405060708LL, u"u", u"404")->WriteTlv(record);
  // Numbers go out with the high byte first, while text is UTF-16 with the low byte first and no
  // terminator: 404 takes six bytes, 34 00 30 00 34 00.
  EXPECT_EQ(PayloadOf(record), Hex("00 3A 00 00 00 04 00 00 00 02"
                                   " 00 3B 00 00 00 08 01 02 03 04 05 06 07 08"
                                   " 00 3C 00 00 00 02 75 00"
                                   " 00 3D 00 00 00 06 34 00 30 00 34 00"));
}

TEST(QaroErrorTest, ListRoundTripAndFieldRules) {
  IMStat::ErrorList list;
  IMStat::PushError(list, MakeError(0, 133000000000000000LL, u"https://api/x", u"500"));
  // Type 7 has no text and time -1 is no date, yet both must come back unchanged: storage keeps
  // the raw numbers, and it is the XML writer that leaves them blank.
  IMStat::PushError(list, MakeError(7, -1, u"", u""));
  auto group = std::make_shared<CTLV_Object>(Tag::kErrors);
  IMStat::WriteErrorsTlv(list, group);
  IMStat::ErrorList back;
  IMStat::ReadErrorsTlv(back, WithPayload(Tag::kErrors, PayloadOf(group)));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0]->Type, 0);
  EXPECT_EQ(back[0]->Time, 133000000000000000LL);
  EXPECT_EQ(back[0]->Url, XOBRA_CString(u"https://api/x"));
  EXPECT_EQ(back[0]->HttpError, XOBRA_CString(u"500"));
  EXPECT_EQ(back[1]->Type, 7);
  EXPECT_EQ(back[1]->Time, -1);

  // Any order, unknown tags and other records skipped, empty fields give 0.
  const Bytes fields = Concat({TextField(Tag::kHttpError, u"403"), Record(99, Hex("AA")),
                               Record(Tag::kErrorType, {}), TextField(Tag::kErrorUrl, u"w"),
                               Record(Tag::kErrorTime, Hex("00 01"))});
  IMStat::ErrorList read;
  IMStat::ReadErrorsTlv(read, WithPayload(Tag::kErrors, Concat({Record(Tag::kTalk, {}), Record(Tag::kError, fields)})));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]->Type, 0);
  EXPECT_EQ(read[0]->Time, 0);
  EXPECT_EQ(read[0]->Url, XOBRA_CString(u"w"));
  EXPECT_EQ(read[0]->HttpError, XOBRA_CString(u"403"));
}

TEST(QaroErrorTest, ListKeepsTheNewestTwenty) {
  IMStat::ErrorList list;
  for (int i = 1; i <= 25; ++i) IMStat::PushError(list, MakeError(0, i, u"", u""));
  // A null push must neither add an entry nor push one out. Times 1 to 25 leave 6 to 25, so item i
  // holds i + 6; losing one more would shift them all.
  IMStat::PushError(list, nullptr);
  ASSERT_EQ(list.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(list[i]->Time, i + 6);

  // A file with more than 20 records yields the last 20.
  Bytes many;
  // The records are joined by hand because PushError would already cut the list to 20. Of times 1
  // to 23 the reader must drop 1 to 3, so the first left is 4.
  for (int i = 1; i <= 23; ++i) {
    auto record = std::make_shared<CTLV_Object>(Tag::kError);
    MakeError(0, i, u"", u"")->WriteTlv(record);
    many = Concat({many, BytesOf(record)});
  }
  IMStat::ErrorList read;
  IMStat::ReadErrorsTlv(read, WithPayload(Tag::kErrors, many));
  ASSERT_EQ(read.size(), 20u);
  EXPECT_EQ(read.front()->Time, 4);
  EXPECT_EQ(read.back()->Time, 23);
}

TEST(QaroErrorTest, XmlTable) {
  // Times count 100-nanosecond steps from 1601. The second one is the start of 1970 plus 784111777
  // seconds of ten million steps each, which gives 6 November 1994. A negative time and the
  // unknown type 7 keep their elements but leave them empty.
  struct Case {
    std::int32_t type;
    std::int64_t time;
    const char* expected;
  } cases[] = {
      {0, 0,
       R"(<g id="Error"><p id="Type">Http</p><p id="Time">Mon, 01 Jan 1601 00:00:00 GMT</p><p id="URL">u</p>)"
       R"(<p id="HttpError">404</p></g>)"},
      {1, 116444736000000000LL + 784111777LL * 10000000LL,
       R"(<g id="Error"><p id="Type">Qaro</p><p id="Time">Sun, 06 Nov 1994 08:49:37 GMT</p><p id="URL">u</p>)"
       R"(<p id="HttpError">404</p></g>)"},
      {2, -5,
       R"(<g id="Error"><p id="Type">Web</p><p id="Time"/><p id="URL">u</p><p id="HttpError">404</p></g>)"},
      {7, 0,
       R"(<g id="Error"><p id="Type"/><p id="Time">Mon, 01 Jan 1601 00:00:00 GMT</p><p id="URL">u</p>)"
       R"(<p id="HttpError">404</p></g>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    IMStat::ErrorList list{MakeError(c.type, c.time, u"u", u"404")};
    XmlTarget xml;
    IMStat::WriteErrorsXml(list, xml.root);
    EXPECT_EQ(xml.Inner(), c.expected);
  }
}

TEST(QaroErrorTest, ReadFromContainer) {
  // Time does not come from the container but from the clock at the moment of reading, so the
  // clock is fixed to make the result comparable.
  platform::ScopedTestClock clock(130000000000000000LL);
  auto container = platform::make<GUI::CValueContainer>();
  container->SetValue(platform::String(u"http_error_type"), platform::box(std::int32_t{2}));
  container->SetValue(platform::String(u"http_error_url"), platform::box(platform::String(u"https://login")));
  container->SetValue(platform::String(u"http_error_code"), platform::box(platform::String(u"-2146697211")));
  QaroError full;
  full.ReadFromContainer(container);
  EXPECT_EQ(full.Type, 2);
  EXPECT_EQ(full.Time, 130000000000000000LL);
  EXPECT_EQ(full.Url, XOBRA_CString(u"https://login"));
  EXPECT_EQ(full.HttpError, XOBRA_CString(u"-2146697211"));

  // A missing key (or a value of another kind) leaves the initial values.
  auto partial = platform::make<GUI::CValueContainer>();
  partial->SetValue(platform::String(u"http_error_type"), platform::box(std::int32_t{2}));
  partial->SetValue(platform::String(u"http_error_url"), platform::box(platform::String(u"https://login")));
  QaroError missing;
  missing.ReadFromContainer(partial);
  // The type and URL are present, but without the code nothing is taken over, not even the time:
  // the record is filled completely or left as it was.
  EXPECT_EQ(missing.Type, 0);
  EXPECT_EQ(missing.Time, 0);
  EXPECT_TRUE(missing.Url.IsEmpty());
  // A number is not converted to text, so a code of the wrong kind counts as missing.
  partial->SetValue(platform::String(u"http_error_code"), platform::box(std::int64_t{5}));
  missing.ReadFromContainer(partial);
  EXPECT_EQ(missing.Type, 0);
  missing.ReadFromContainer(nullptr);
  EXPECT_EQ(missing.Type, 0);
}

// ---- talk records ----

TalkSuccess MakeTalk(const char16_t* errorText) {
  // The numbers exercise width and sign: Id is negative, Flags lies above the signed 32-bit
  // maximum 2147483647, and Duration does not fit 32 bits.
  TalkSuccess talk;
  talk.Id = -3;
  talk.Flags = 2181038080u;
  talk.Duration = 5000000000LL;
  talk.Login = XOBRA_CString(u"me");
  talk.Peer = XOBRA_CString(u"you");
  talk.SessionId = XOBRA_CString(u"ABCD");
  talk.ErrorText = XOBRA_CString(errorText);
  return talk;
}

TEST(TalkSuccessTest, TlvBytesAlwaysHoldSevenFields) {
  auto record = std::make_shared<CTLV_Object>(Tag::kTalk);
  TalkSuccess talk;
  talk.Id = 1;
  talk.Flags = 0x80000001u;
  talk.Duration = 2;
  talk.Login = XOBRA_CString(u"a");
  talk.WriteTlv(record);
  // Peer, SessionId and ErrorText are unset but still written with length 0. The last tag, 00 46,
  // also appears in a file-sharing record as an eight-byte number, so a tag has a meaning only
  // inside its parent record.
  EXPECT_EQ(PayloadOf(record), Hex("00 24 00 00 00 04 00 00 00 01"
                                   " 00 25 00 00 00 04 80 00 00 01"
                                   " 00 26 00 00 00 08 00 00 00 00 00 00 00 02"
                                   " 00 27 00 00 00 02 61 00"
                                   " 00 28 00 00 00 00"
                                   " 00 29 00 00 00 00"
                                   " 00 46 00 00 00 00"));
}

TEST(TalkSuccessTest, ListRoundTrip) {
  IMStat::TalkList list{std::make_shared<TalkSuccess>(MakeTalk(u"NO NETWORK")),
                        std::make_shared<TalkSuccess>(MakeTalk(u""))};
  auto group = std::make_shared<CTLV_Object>(Tag::kTalks);
  IMStat::WriteTalksTlv(list, group);
  IMStat::TalkList back;
  IMStat::ReadTalksTlv(back, WithPayload(Tag::kTalks, PayloadOf(group)));
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i]->Id, list[i]->Id);
    EXPECT_EQ(back[i]->Flags, list[i]->Flags);
    EXPECT_EQ(back[i]->Duration, list[i]->Duration);
    EXPECT_EQ(back[i]->Login, list[i]->Login);
    EXPECT_EQ(back[i]->Peer, list[i]->Peer);
    EXPECT_EQ(back[i]->SessionId, list[i]->SessionId);
    EXPECT_EQ(back[i]->ErrorText, list[i]->ErrorText);
  }
}

TEST(TalkSuccessTest, XmlWithAndWithoutErrorText) {
  IMStat::TalkList list{std::make_shared<TalkSuccess>(MakeTalk(u"")),
                        std::make_shared<TalkSuccess>(MakeTalk(u"REMOTE SIDE ERROR"))};
  XmlTarget xml;
  IMStat::WriteTalksXml(list, xml.root);
  // Flags is printed as a signed 32-bit number: 2181038080 - 4294967296 = -2113929216. These six
  // fields appear in both talks; the one with id 6 is written only when there is an error text.
  const std::string six =
      R"(<p id="0">-3</p><p id="1">-2113929216</p><p id="2">5000000000</p><p id="3">me</p><p id="4">you</p>)"
      R"(<p id="5">ABCD</p>)";
  EXPECT_EQ(xml.Inner(), R"(<l id="0"><g>)" + six + R"(</g></l><l id="0"><g>)" + six +
                             R"(<p id="6">REMOTE SIDE ERROR</p></g></l>)");
}

// ---- file-sharing records ----

FileSharingSuccess MakeSharing() {
  FileSharingSuccess record;
  record.Time = 0;
  record.Type = 1;
  // In the XML 0 is incoming and this 5 is outgoing, while the TLV keeps the 5 itself.
  record.Direction = 5;
  record.From = XOBRA_CString(u"f");
  record.To = XOBRA_CString(u"t");
  record.Id = XOBRA_CString(u"id");
  record.State = 7;
  // This is 2 to the power 32, whose low four bytes are zero, so a size cut to 32 bits would read
  // 0.
  record.FileSize = 4294967296ULL;
  return record;
}

TEST(FileSharingSuccessTest, TlvBytesInFieldOrder) {
  auto record = std::make_shared<CTLV_Object>(Tag::kFileSharing);
  MakeSharing().WriteTlv(record);
  // The order is Id, Time, Direction, From, To, State, Type, FileSize, which is not the order of
  // the tag numbers: 00 46 comes second and 00 41 next to last.
  EXPECT_EQ(PayloadOf(record), Hex("00 40 00 00 00 04 69 00 64 00"
                                   " 00 46 00 00 00 08 00 00 00 00 00 00 00 00"
                                   " 00 44 00 00 00 04 00 00 00 05"
                                   " 00 42 00 00 00 02 66 00"
                                   " 00 43 00 00 00 02 74 00"
                                   " 00 45 00 00 00 04 00 00 00 07"
                                   " 00 41 00 00 00 04 00 00 00 01"
                                   " 00 47 00 00 00 08 00 00 00 01 00 00 00 00"));
}

TEST(FileSharingSuccessTest, ReadAnyOrderUnknownTagsAndShortFields) {
  // The state has two bytes instead of four, the size needs more than 32 bits, and tag 100 is
  // unknown and must be stepped over by its length.
  const Bytes fields = Concat({Int64Field(Tag::kFsFileSize, 0x123456789ULL), Record(100, Hex("01")),
                               Int32Field(Tag::kFsType, 2), TextField(Tag::kFsTo, u"t"),
                               Record(Tag::kFsState, Hex("00 01")), Int32Field(Tag::kFsDirection, 0),
                               TextField(Tag::kFsFrom, u"f"), Int64Field(Tag::kFsTime, 99), TextField(Tag::kFsId, u"x")});
  IMStat::FileSharingList list;
  IMStat::ReadFileSharingList(
      list, WithPayload(Tag::kFileSharings, Concat({Record(Tag::kError, {}), Record(Tag::kFileSharing, fields)})));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->FileSize, 0x123456789ULL);
  EXPECT_EQ(list[0]->Type, 2u);
  EXPECT_EQ(list[0]->State, 0u);  // too short: keeps its value
  EXPECT_EQ(list[0]->Direction, 0u);
  EXPECT_EQ(list[0]->Time, 99u);
  EXPECT_EQ(list[0]->From, XOBRA_CString(u"f"));
  EXPECT_EQ(list[0]->To, XOBRA_CString(u"t"));
  EXPECT_EQ(list[0]->Id, XOBRA_CString(u"x"));

  // The same fields written in order read the same.
  auto group = std::make_shared<CTLV_Object>(Tag::kFileSharings);
  IMStat::WriteFileSharingList(list, group);
  IMStat::FileSharingList again;
  IMStat::ReadFileSharingList(again, WithPayload(Tag::kFileSharings, PayloadOf(group)));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]->FileSize, 0x123456789ULL);
  EXPECT_EQ(again[0]->Id, XOBRA_CString(u"x"));
}

TEST(FileSharingSuccessTest, XmlTable) {
  struct Case {
    const char* title;
    // Lambdas without captures convert to this plain function pointer; a case that captures a
    // local would not compile.
    void (*change)(FileSharingSuccess&);
    const char* expected;
  } cases[] = {
      {"full", [](FileSharingSuccess&) {},
       R"(<g id="FileSharing"><p id="Id">id</p><p id="Time">Mon, 01 Jan 1601 00:00:00 GMT</p>)"
       R"(<p id="Direction">outgoing</p><p id="From">f</p><p id="To">t</p><p id="State">canceled</p>)"
       R"(<p id="Type">photo</p><p id="FileSize">4294967296</p></g>)"},
      {"no id, incoming, unknown state and type, huge size",
       [](FileSharingSuccess& r) {
         // Without an id the whole Id element is left out, whereas an unknown state or type keeps
         // an empty element.
         r.Id = XOBRA_CString();
         r.Direction = 0;
         // The known states are 0 to 10 and the known types 0 to 2, so 11 here and 3 below are the
         // first numbers past them.
         r.State = 11;
         r.Type = 3;
         // The largest unsigned 64-bit number; printed as signed it would be -1.
         r.FileSize = 18446744073709551615ULL;
       },
       R"(<g id="FileSharing"><p id="Time">Mon, 01 Jan 1601 00:00:00 GMT</p>)"
       R"(<p id="Direction">incoming</p><p id="From">f</p><p id="To">t</p><p id="State"/>)"
       R"(<p id="Type"/><p id="FileSize">18446744073709551615</p></g>)"},
      {"time that is no date",
       [](FileSharingSuccess& r) {
         r.Id = XOBRA_CString();
         // As a signed 64-bit number this is negative, and it gives an empty Time element like the
         // -5 in the error table.
         r.Time = 0x8000000000000000ULL;
         r.Type = 0;
         r.State = 10;
       },
       R"(<g id="FileSharing"><p id="Time"/><p id="Direction">outgoing</p><p id="From">f</p><p id="To">t</p>)"
       R"(<p id="State">url_info_started</p><p id="Type">video</p><p id="FileSize">4294967296</p></g>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case starts from a new sample, so the changes of one case do not reach the next.
    FileSharingSuccess record = MakeSharing();
    c.change(record);
    XmlTarget xml;
    EXPECT_TRUE(IMStat::WriteFileSharingXml({std::make_shared<FileSharingSuccess>(record)}, xml.root));
    EXPECT_EQ(xml.Inner(), c.expected);
  }
}

TEST(FileSharingSuccessTest, StateAndTypeTexts) {
  // The index is the state number. The texts started, resumed and completed occur twice, at 0 and
  // 4, 1 and 5, 2 and 6, so a text cannot be turned back into its number.
  const char* states[] = {"started", "resumed",  "completed",      "url_received",    "started", "resumed",
                          "completed", "canceled", "error", "url_info_error", "url_info_started"};
  for (std::uint32_t i = 0; i < 11; ++i)
    EXPECT_EQ(FileSharingSuccess::StateText(i).ToPlatformString().ToUtf8(), states[i]);
  EXPECT_TRUE(FileSharingSuccess::StateText(11).IsEmpty());
  // Read as signed this would be -1 and pass a check against the upper limit alone, so the range
  // has to be tested on the unsigned number.
  EXPECT_TRUE(FileSharingSuccess::StateText(0xFFFFFFFFu).IsEmpty());
  EXPECT_EQ(FileSharingSuccess::TypeText(2), XOBRA_CString(u"file"));
}

}  // namespace
