/*
 * Checks the per-account statistics records held in a StatIMMap: finding or making one from a
 * session, saving and reading it as nested TLV records, writing it as XML and resetting it. Lookup
 * tests use fake sessions, while most storage and report tests start from the sample made by
 * FilledAccount. Bytes and XML are compared with fixed texts, so a changed tag or field order
 * shows up here. Each test makes its own map or account, so no records carry over.
 */
#include "core/dispatcher/stat/stat_im.h"

#include <gtest/gtest.h>

#include "core/dispatcher/stat/stat_tags.h"
#include "stat_test_util.h"

namespace {

using IMStat::StatIM;
using IMStat::StatIMMap;
using namespace stat_test;
namespace Tag = IMStat::Tag;

// GoogleTest builds this fixture anew for each test and destroys it after the test body's locals,
// so resolver_ outlives the FakeSessions a test makes.
class StatIMTest : public ::testing::Test {
 protected:
  ScopedSessionResolver resolver_;
};

TEST_F(StatIMTest, OneRecordPerAccountKey) {
  FakeSession velkin(MakeLogin(u"velkin", u"alice"));
  FakeSession tazu(MakeLogin(u"tazu", u"alice", u"id-1"));
  // A different session object with the same login and protocol. It must reach the same record, so
  // the lookup goes by key and not by session pointer.
  FakeSession velkinAgain(MakeLogin(u"velkin", u"alice"));
  StatIMMap map;
  auto first = IMStat::GetStatIM(map, &velkin);
  ASSERT_TRUE(first);
  EXPECT_EQ(IMStat::GetStatIM(map, &velkin), first);
  EXPECT_EQ(IMStat::GetStatIM(map, &velkinAgain), first);
  auto second = IMStat::GetStatIM(map, &tazu);
  EXPECT_NE(second, first);
  EXPECT_EQ(map.size(), 2u);
  // The key is login, ### and protocol, so alice on velkin and alice on tazu get separate records.
  EXPECT_EQ(first->Key, XOBRA_CString(u"alice###velkin"));
  EXPECT_EQ(first->Login, XOBRA_CString(u"alice"));
  EXPECT_EQ(first->Protocol, XOBRA_CString(u"velkin"));
  // This login was made without an id, and the velkin record takes the login itself. A tazu login
  // without an id leaves ProtocolUid empty, as the next test checks.
  EXPECT_EQ(first->ProtocolUid, XOBRA_CString(u"alice"));
  EXPECT_EQ(second->Key, XOBRA_CString(u"alice###tazu"));
  EXPECT_EQ(second->ProtocolUid, XOBRA_CString(u"id-1"));

  // No session, or a session without a login record: no record.
  FakeSession none(nullptr);
  EXPECT_FALSE(IMStat::GetStatIM(map, nullptr));
  EXPECT_FALSE(IMStat::GetStatIM(map, &none));
  EXPECT_EQ(map.size(), 2u);
}

// UpdateProtocolUid returns true only when the stored id changes: false while the id is empty,
// true when 987 arrives, false when 987 comes again.
TEST_F(StatIMTest, UpdateProtocolUid) {
  auto login = MakeLogin(u"tazu", u"bob");
  FakeSession session(login);
  StatIMMap map;
  EXPECT_FALSE(IMStat::UpdateProtocolUid(map, &session));  // creates the record, nothing to take
  ASSERT_EQ(map.size(), 1u);
  EXPECT_TRUE(map.begin()->second->ProtocolUid.IsEmpty());
  login->SetInternalLogin(XOBRA_CString(u"987"));
  EXPECT_TRUE(IMStat::UpdateProtocolUid(map, &session));
  EXPECT_EQ(map.begin()->second->ProtocolUid, XOBRA_CString(u"987"));
  EXPECT_FALSE(IMStat::UpdateProtocolUid(map, &session));
  // An empty internal login never clears the stored one.
  login->SetInternalLogin(XOBRA_CString());
  EXPECT_FALSE(IMStat::UpdateProtocolUid(map, &session));
  EXPECT_EQ(map.begin()->second->ProtocolUid, XOBRA_CString(u"987"));
}

// Builds an account with one entry in each list. Counter 51 ends at 1, 57 at 12, the total T at 1
// and the text S at s; the round trip, XML and reset tests rely on these numbers.
std::shared_ptr<StatIM> FilledAccount(const char16_t* protocol) {
  auto account = std::make_shared<StatIM>();
  account->Key = XOBRA_CString(u"carol###") + protocol;
  account->Login = XOBRA_CString(u"carol");
  account->Protocol = XOBRA_CString(protocol);
  account->ProtocolUid = XOBRA_CString(u"uid");
  account->Values.Increment(u"51");
  account->Values.SetInt(u"57", 12);
  account->Values.IncrementTotal(u"T");
  account->Values.SetString(u"S", u"s");
  IMStat::TalkSuccess talk;
  talk.Id = 4;
  account->AddTalk(talk);
  auto error = std::make_shared<IMStat::QaroError>();
  error->Url = XOBRA_CString(u"u");
  account->AddError(error);
  // Null entries must be dropped. They are part of the sample, so each test that expects one error
  // or one file sharing checks this too.
  account->AddError(nullptr);
  auto sharing = std::make_shared<IMStat::FileSharingSuccess>();
  // Above 4294967295, so a size cut to 32 bits while saving or reading would fail the round trip.
  sharing->FileSize = 5000000000ULL;
  account->AddFileSharing(sharing);
  account->AddFileSharing(nullptr);
  return account;
}

TEST_F(StatIMTest, AddingRecords) {
  auto account = FilledAccount(u"velkin");
  EXPECT_EQ(account->Talks.size(), 1u);
  EXPECT_EQ(account->Errors.size(), 1u);
  EXPECT_EQ(account->FileSharings.size(), 1u);
  // The talk record is copied.
  IMStat::TalkSuccess talk;
  talk.Id = 1;
  account->AddTalk(talk);
  talk.Id = 2;
  EXPECT_EQ(account->Talks.back()->Id, 1);
  // The error list keeps its last 20.
  for (int i = 0; i < 30; ++i) {
    auto error = std::make_shared<IMStat::QaroError>();
    error->Time = i;
    account->AddError(error);
  }
  ASSERT_EQ(account->Errors.size(), 20u);
  // FilledAccount left one error and the loop adds 30, so 11 of 31 fall off the front: the first
  // one and times 0 to 9.
  EXPECT_EQ(account->Errors.front()->Time, 10);
}

TEST_F(StatIMTest, TlvBytesOfAnEmptyAccount) {
  StatIM account;
  account.Key = XOBRA_CString(u"k");
  auto record = std::make_shared<CTLV_Object>(Tag::kAccount);
  account.WriteTlv(record);
  // A field is a two-byte tag, a four-byte length with the high byte first, then the payload: 00
  // 1F, length 2, then k in UTF-16 with the low byte first. Empty fields are still written, with
  // length 0. The 12-byte record holds two empty records of six header bytes each.
  EXPECT_EQ(PayloadOf(record), Hex("00 1F 00 00 00 02 6B 00"
                                   " 00 34 00 00 00 00"
                                   " 00 36 00 00 00 00"
                                   " 00 35 00 00 00 00"
                                   " 00 2F 00 00 00 0C 00 21 00 00 00 00 00 30 00 00 00 00"
                                   " 00 22 00 00 00 00"
                                   " 00 38 00 00 00 00"
                                   " 00 3E 00 00 00 00"));
}

TEST_F(StatIMTest, TlvRoundTripOfTheMap) {
  StatIMMap map;
  auto velkin = FilledAccount(u"velkin");
  auto tazu = FilledAccount(u"tazu");
  map.emplace(velkin->Key, velkin);
  map.emplace(tazu->Key, tazu);
  auto group = std::make_shared<CTLV_Object>(Tag::kAccounts);
  IMStat::WriteStatIMsTlv(map, group);
  StatIMMap back;
  // The reader gets a separate object built from the written payload, so nothing passes between
  // the maps except through the bytes.
  IMStat::ReadStatIMsTlv(back, WithPayload(Tag::kAccounts, PayloadOf(group)));
  ASSERT_EQ(back.size(), 2u);
  for (const auto& [key, original] : map) {
    const auto& read = back.at(key);
    EXPECT_EQ(read->Key, original->Key);
    EXPECT_EQ(read->Login, original->Login);
    EXPECT_EQ(read->Protocol, original->Protocol);
    EXPECT_EQ(read->ProtocolUid, original->ProtocolUid);
    EXPECT_EQ(read->Values.IntValues.size(), 3u);
    EXPECT_EQ(read->Values.IntValues.at(XOBRA_CString(u"57"))->Value, 12);
    EXPECT_EQ(read->Values.StringValues.at(XOBRA_CString(u"S"))->Text, XOBRA_CString(u"s"));
    ASSERT_EQ(read->Talks.size(), 1u);
    EXPECT_EQ(read->Talks[0]->Id, 4);
    ASSERT_EQ(read->Errors.size(), 1u);
    EXPECT_EQ(read->Errors[0]->Url, XOBRA_CString(u"u"));
    ASSERT_EQ(read->FileSharings.size(), 1u);
    EXPECT_EQ(read->FileSharings[0]->FileSize, 5000000000ULL);
  }
}

TEST_F(StatIMTest, ReadingTheMap) {
  auto keyed = [](const char16_t* key, std::int32_t value) {
    return Record(Tag::kAccount,
                  Concat({TextField(Tag::kAccountKey, key),
                          Record(Tag::kValues, Record(Tag::kIntValues,
                                                      Record(Tag::kIntEntry, Concat({TextField(Tag::kIntName, u"v"),
                                                                                     Int32Field(Tag::kIntValue,
                                                                                                static_cast<std::uint32_t>(
                                                                                                    value))}))))}));
  };
  // Fields in another order and an unknown tag inside the record.
  const Bytes reordered = Record(Tag::kAccount, Concat({Record(Tag::kTalks, {}), TextField(Tag::kProtocol, u"tazu"),
                                                        Record(120, Hex("00")), TextField(Tag::kAccountKey, u"r")}));
  const Bytes noKey = Record(Tag::kAccount, TextField(Tag::kAccountLogin, u"nobody"));
  // The header promises 99 bytes but nothing follows, so the whole account is dropped although its
  // key was complete.
  const Bytes cutInside = Record(Tag::kAccount, Concat({TextField(Tag::kAccountKey, u"cut"), Header(Tag::kTalks, 99)}));
  StatIMMap map;
  // Of six records two entries remain. The error record, the account without a key and the cut one
  // are skipped, and the second record named same replaces the first, so v reads 2.
  IMStat::ReadStatIMsTlv(map, WithPayload(Tag::kAccounts, Concat({keyed(u"same", 1), Record(Tag::kError, {}), noKey,
                                                                  keyed(u"same", 2), reordered, cutInside})));
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(XOBRA_CString(u"same"))->Values.IntValues.at(XOBRA_CString(u"v"))->Value, 2);
  EXPECT_EQ(map.at(XOBRA_CString(u"r"))->Protocol, XOBRA_CString(u"tazu"));
}

// The server and account_type attributes depend on the exact, case-sensitive protocol text: tazu
// and velkin add the pair, Tazu and an empty protocol do not. An account without values or records
// gives an element without children.
TEST_F(StatIMTest, XmlAttributesByProtocol) {
  struct Case {
    const char16_t* protocol;
    const char* attributes;
  } cases[] = {
      {u"tazu", R"(<a login="carol" protocol_uid="uid" main="1" server="Vezo" account_type="Tazu"/>)"},
      {u"velkin", R"(<a login="carol" protocol_uid="uid" main="1" server="dwex" account_type="dwex"/>)"},
      {u"Tazu", R"(<a login="carol" protocol_uid="uid" main="1"/>)"},
      {u"", R"(<a login="carol" protocol_uid="uid" main="1"/>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    StatIM account;
    account.Key = XOBRA_CString(u"not written");
    account.Login = XOBRA_CString(u"carol");
    account.ProtocolUid = XOBRA_CString(u"uid");
    account.Protocol = XOBRA_CString(c.protocol);
    StatIMMap map{{account.Key, std::make_shared<StatIM>(account)}};
    XmlTarget xml;
    IMStat::WriteStatIMsXml(map, xml.root);
    EXPECT_EQ(xml.Inner(), c.attributes);
  }
}

TEST_F(StatIMTest, XmlChildrenInOrderAndAfterReset) {
  auto account = FilledAccount(u"velkin");
  XmlTarget xml;
  auto a = xml.document->CreateElement(platform::String(u"a"));
  xml.root->AppendChild(a);
  account->WriteXml(a);
  std::vector<std::string> children = ChildTexts(a);
  ASSERT_EQ(children.size(), 5u);
  // Map order is free: either order of the two numeric values.
  EXPECT_TRUE(children[0] == R"(<l id="1"><p id="51">1</p><p id="57">12</p></l>)" ||
              children[0] == R"(<l id="1"><p id="57">12</p><p id="51">1</p></l>)")
      << children[0];
  // The order of children is fixed: numbered values, named values, talks, errors, file sharings.
  // Only the openings are compared here; stat_records_test.cpp checks the full text of the
  // records.
  EXPECT_EQ(children[1].substr(0, 12), R"(<l id="2"><p)");
  EXPECT_EQ(children[2].substr(0, 19), R"(<l id="0"><g><p id=)");
  EXPECT_EQ(children[3].substr(0, 14), R"(<g id="Error">)");
  EXPECT_EQ(children[4].substr(0, 20), R"(<g id="FileSharing">)");

  // The reset empties the three lists and sets the raised counter 51 to 0, which drops it from the
  // next report. The set value 57, the total T and the text S stay, so five children become two.
  account->ResetAfterReport();
  EXPECT_TRUE(account->Talks.empty());
  EXPECT_TRUE(account->Errors.empty());
  EXPECT_TRUE(account->FileSharings.empty());
  XmlTarget after;
  auto a2 = after.document->CreateElement(platform::String(u"a"));
  after.root->AppendChild(a2);
  account->WriteXml(a2);
  std::vector<std::string> kept = ChildTexts(a2);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], R"(<l id="1"><p id="57">12</p></l>)");
  // The named list keeps the Total and the text.
  EXPECT_NE(kept[1].find(R"(<p id="T">1</p>)"), std::string::npos);
  EXPECT_NE(kept[1].find(R"(<p id="S">s</p>)"), std::string::npos);
  EXPECT_EQ(platform::as<platform::data::XmlElement>(a2)->GetAttribute(platform::String(u"server")).ToUtf8(), "dwex");
}

TEST_F(StatIMTest, ResetAllAccounts) {
  StatIMMap map;
  auto one = FilledAccount(u"velkin");
  auto two = FilledAccount(u"tazu");
  map.emplace(one->Key, one);
  map.emplace(two->Key, two);
  IMStat::ResetStatIMs(map);
  for (const auto& entry : map) {
    // The counter stays in the map with value 0 and is not erased; at() would throw if the entry
    // were gone.
    EXPECT_EQ(entry.second->Values.IntValues.at(XOBRA_CString(u"51"))->Value, 0);
    EXPECT_EQ(entry.second->Values.IntValues.at(XOBRA_CString(u"T"))->Value, 1);
    EXPECT_TRUE(entry.second->Talks.empty());
    EXPECT_EQ(entry.second->Login, XOBRA_CString(u"carol"));
  }
}

}  // namespace
