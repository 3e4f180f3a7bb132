// Presence and user-information packets: the status tables, the writers'
// bytes, the readers' edge cases and the profile table.
#include "core/dwex/presence_packets.h"

#include <gtest/gtest.h>

#include "core/dispatcher/requests/im_user_status.h"
#include "core/dispatcher/requests/microblog.h"
#include "core/dispatcher/requests/user_match_criteria.h"
#include "core/dwex/status_wire.h"
#include "core/model/user_info.h"
#include "platform/core/box.h"
#include "tests/core/dwex/dwex_test_bytes.h"
#include "tests/core/dwex/dwex_test_session.h"

namespace presence_packets_test {
namespace {

using velkin_test::Bytes;
using velkin_test::DwexTestSession;
using velkin_test::Hex;
using velkin_test::ResultRecorder;

std::vector<std::uint8_t> Body(DwexMessage& packet) {
  // Serialize returns the whole packet, and the first 44 bytes are its header. A packet without a
  // body yields an empty vector; anything shorter than 44 bytes would put the start iterator out
  // of range.
  const std::vector<std::uint8_t> wire = packet.Serialize();
  return std::vector<std::uint8_t>(wire.begin() + 44, wire.end());
}

// Builds the header that a received packet is constructed from. Only the message number and the
// sequence number are set; the tests feed the body separately through ReadBodyFrom.
std::shared_ptr<dwex_packet_header_t> Received(std::uint32_t msg, std::uint32_t seq = 9) {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->msg = msg;
  h->seq = seq;
  return h;
}

TEST(StatusWireTest, StatusNumbersToWire) {
  struct Case {
    std::int32_t status;
    std::uint32_t wire;
    const char16_t* name;
  };
  // Several statuses share a wire number: 2, 5 and 8 are all sent as 4 and only the name tells
  // them apart. Status 4 is the one with the high bit set, and numbers outside the table, such as
  // 9 and -1, go out as online.
  const Case cases[] = {
      {0, 3, u"status_gray"},     {1, 0, u"status_offline"},         {2, 4, u"status_dnd"},
      {3, 2, u"status_away"},     {4, 0x80000001u, u"status_invisible"}, {5, 4, u"status_chat"},
      {6, 1, u"status_online"},   {7, 1, u"status_online"},          {8, 4, u"status_connecting"},
      {9, 1, u"status_online"},   {-1, 1, u"status_online"},
  };
  for (const Case& c : cases) {
    const DwexWireStatus w = DwexStatusNumberToWire(c.status);
    EXPECT_EQ(w.number, c.wire) << c.status;
    EXPECT_EQ(std::u16string_view(w.name), std::u16string_view(c.name)) << c.status;
  }
  // The record has an empty status name, so the name checked below must come from the status
  // number. Title and feature flags pass through unchanged.
  XOBRA_CIMUserStatus invisible(4, XOBRA_CString(), XOBRA_CString(u"hidden"));
  invisible.SetFeatureFlags(0x30);
  auto wire = DwexStatusToWire(invisible);
  // 0x80000001 is above the largest positive 32-bit signed value, so the code is compared as
  // unsigned.
  EXPECT_EQ(static_cast<std::uint32_t>(wire->GetCode()), 0x80000001u);
  EXPECT_EQ(wire->GetStatusName(), XOBRA_CString(u"status_invisible"));
  EXPECT_EQ(wire->GetTitle(), XOBRA_CString(u"hidden"));
  EXPECT_EQ(wire->GetFeatureFlags(), 0x30u);
}

TEST(StatusWireTest, WireToStatusNumbers) {
  struct Case {
    std::uint32_t wire;
    const char16_t* name;
    std::int32_t status;
  };
  // The high bit alone decides for 4, whatever the name says. Otherwise only the low byte counts:
  // 0x104 is read as 4 and 0x100 as 0. For 4 the name picks the status, with case mattering:
  // "status_dnd" gives 2, "STATUS_DND" falls back to 6 like an empty name, and "wrong_data" gives
  // 1.
  const Case cases[] = {
      {0x80000004u, u"status_dnd", 4}, {0x80000000u, u"", 4}, {0, u"", 1},   {1, u"", 6},
      {2, u"", 3},                     {3, u"", 0},           {5, u"", 6},   {0xFF, u"", 6},
      {0x104, u"status_dnd", 2},       {0x100, u"", 1},       {4, u"", 6},   {4, u"status_online", 6},
      {4, u"wrong_data", 1},           {4, u"status_dnd", 2}, {4, u"status_chat", 5},
      {4, u"status_dating", 5},        {4, u"status_connecting", 8},          {4, u"STATUS_DND", 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DwexStatusNumberFromWire(c.wire, XOBRA_CString(c.name)), c.status) << std::hex << c.wire;
  }
  XOBRA_CIMUserStatus received(4, XOBRA_CString(u"status_chat"), XOBRA_CString(u"t"));
  // Wire number 4 with the name "status_chat" becomes 5, so the record conversion must pass the
  // name along with the number.
  EXPECT_EQ(DwexStatusFromWire(received)->GetCode(), 5);
}

TEST(StatusWireTest, FeatureFlags) {
  struct Case {
    std::uint32_t wire;
    std::uint32_t contact;
  };
  // 0x0C00 is present in every result. 0x0081 needs both 0x0080 and 0x0800: 0x0880 gives 0x0C81,
  // but either bit alone adds nothing. 0x0001 turns into 0x0010 and 0x0040 into 0x0004, while bits
  // above the low twelve are ignored.
  const Case cases[] = {
      {0x0000, 0x0C00}, {0x0880, 0x0C81}, {0x0080, 0x0C00}, {0x0800, 0x0C00}, {0x0001, 0x0C10},
      {0x0040, 0x0C04}, {0x0500, 0x0C00}, {0x02FF, 0x0F7E}, {0xFFFFF000u, 0x0C00},
  };
  for (const Case& c : cases) EXPECT_EQ(DwexWireFeaturesToContactFeatures(c.wire), c.contact) << std::hex << c.wire;
}

TEST(PresencePacketsTest, ChangeStatusBodies) {
  auto invisible = std::make_shared<XOBRA_CIMUserStatus>(4, XOBRA_CString(), XOBRA_CString(u"busy"));
  DwexMessageChangeStatus packet(invisible);
  EXPECT_EQ(packet.GetCode(), 0x1022u);
  // Numbers are little-endian, so 0x80000001 starts with 01. The title's length prefix counts
  // bytes, not characters: "busy" is 4 UTF-16 units, hence 8. The last word is 0x0FFF in both
  // bodies, though no feature flags were set on either record.
  EXPECT_EQ(Body(packet), Bytes()
                              .Hex("01 00 00 80")
                              .Lps("status_invisible")
                              .Hex("08 00 00 00 62 00 75 00 73 00 79 00")
                              .Hex("00 00 00 00")
                              .Hex("FF 0F 00 00")
                              .Get());
  auto dnd = std::make_shared<XOBRA_CIMUserStatus>(2, XOBRA_CString(), XOBRA_CString());
  DwexMessageChangeStatus dndPacket(dnd);
  EXPECT_EQ(Body(dndPacket),
            Bytes().Hex("04 00 00 00").Lps("status_dnd").Hex("00 00 00 00 00 00 00 00 FF 0F 00 00").Get());
  // The record is copied at construction.
  dnd->SetCode(6);
  // Status 6 would be sent as 1, so a first byte of 4 shows that the later SetCode did not reach
  // the packet.
  EXPECT_EQ(Body(dndPacket)[0], 4);
  DwexMessageChangeStatus none(nullptr);
  // A packet without a status record still serializes; its body is just empty.
  EXPECT_TRUE(Body(none).empty());
}

TEST(PresencePacketsTest, MicroblogFlagsByKind) {
  struct Case {
    std::int32_t kind;
    const char* expected;
  };
  // The first word depends on the kind: 1 gives 1, 2 gives 0x14, 3 gives 2, and other values give
  // 0. The text "hi" follows with its byte length 4. Only kind 2 carries the 64-bit reply id at
  // the end, low byte first.
  const Case cases[] = {
      {1, "01 00 00 00  04 00 00 00 68 00 69 00"},
      {2, "14 00 00 00  04 00 00 00 68 00 69 00  88 77 66 55 44 33 22 11"},
      {3, "02 00 00 00  04 00 00 00 68 00 69 00"},
      {0, "00 00 00 00  04 00 00 00 68 00 69 00"},
      {9, "00 00 00 00  04 00 00 00 68 00 69 00"},
  };
  for (const Case& c : cases) {
    auto post = std::make_shared<XOBRA_CMicroblog>(XOBRA_CString(u"hi"));
    post->SetFlag(c.kind);
    // The reply id is set for every kind, so that its absence from the other bodies is the
    // writer's choice and not a missing value.
    post->SetReplyId(0x1122334455667788);
    DwexMessageMicroblog packet(post);
    EXPECT_EQ(packet.GetCode(), 0x1064u);
    EXPECT_EQ(Body(packet), Hex(c.expected)) << c.kind;
  }
}

std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> Search(const char16_t* id, const char16_t* nick, std::int32_t gender,
                                                       std::int32_t ageMin = 0, std::int32_t ageMax = 0,
                                                       const char16_t* name = nullptr,
                                                       const char16_t* family = nullptr) {
  auto request = std::make_shared<XOBRA_CUserMatchCriteriaSearch>(platform::Guid::NewGuid());
  // The request is filled through ReadControl from a value container, so the keys and boxed types
  // here must match what ReadControl looks up.
  auto c = platform::make<GUI::CValueContainer>();
  // A null string leaves its key out of the container altogether, which differs from passing an
  // empty one. Gender, ages and the online mark are set each time.
  if (id) c->SetValue(u"usersearch_id", platform::box(platform::String(id)));
  if (nick) c->SetValue(u"usersearch_nick", platform::box(platform::String(nick)));
  if (name) c->SetValue(u"usersearch_name", platform::box(platform::String(name)));
  if (family) c->SetValue(u"usersearch_family", platform::box(platform::String(family)));
  c->SetValue(u"usersearch_gender", platform::box<std::int32_t>(gender));
  c->SetValue(u"usersearch_age_min", platform::box<std::int32_t>(ageMin));
  c->SetValue(u"usersearch_age_max", platform::box<std::int32_t>(ageMax));
  c->SetValue(u"usersearch_online", platform::box(true));
  request->ReadControl(c);
  return request;
}

TEST(PresencePacketsTest, SearchFieldSets) {
  struct Case {
    const char* name;
    std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> request;
    std::vector<std::uint8_t> body;
  };
  const Case cases[] = {
      {"nickname only", Search(nullptr, u"Bob", -1),
       Bytes().U32(2).LpsW(u"Bob").U32(9).Lps(" ").Get()},
      {"user and domain", Search(u"ivan@velkin.ru", nullptr, -1),
       Bytes().U32(0).Lps("ivan").U32(1).Lps("velkin.ru").U32(9).Lps(" ").Get()},
      {"id without at sign", Search(u"ivan", nullptr, -1), Bytes().U32(0).Lps("ivan").U32(9).Lps(" ").Get()},
      {"domain only", Search(u"@velkin.ru", nullptr, -1), Bytes().U32(1).Lps("velkin.ru").U32(9).Lps(" ").Get()},
      {"gender 0", Search(nullptr, nullptr, 0), Bytes().U32(5).Lps("2").U32(9).Lps(" ").Get()},
      {"gender 1", Search(nullptr, nullptr, 1), Bytes().U32(5).Lps("1").U32(9).Lps(" ").Get()},
      {"gender 2", Search(nullptr, nullptr, 2), Bytes().U32(5).Lps("2").U32(9).Lps(" ").Get()},
      {"everything", Search(u"\u0438@b.c", u"N", 1, 18, 35, u"F", u"L"),
       Bytes()
           .U32(0).Lps("\xE8")  // U+0438 in code page 1251
           .U32(1).Lps("b.c")
           .U32(2).LpsW(u"N")
           .U32(3).LpsW(u"F")
           .U32(4).LpsW(u"L")
           .U32(5).Lps("1")
           .U32(9).Lps(" ")
           .U32(7).Lps("18")
           .U32(8).Lps("35")
           .Get()},
  };
  for (const Case& c : cases) {
    DwexMessageUserSearch packet(c.request, nullptr);
    EXPECT_EQ(packet.GetCode(), 0x1029u);
    // The packet hands back the very request it was given, since shared pointers compare by
    // address.
    EXPECT_EQ(packet.GetOperationData(), c.request);
    EXPECT_EQ(Body(packet), c.body) << c.name;
  }
}

TEST(PresencePacketsTest, ProfileWritesTheIdFieldsOnly) {
  // The request also has a nickname, a gender and ages, which a search would write. The profile
  // packet uses the same message code but sends only fields 0 and 1.
  DwexMessageProfile packet(Search(u"ivan@velkin.ru", u"Bob", 1, 20, 30), nullptr);
  EXPECT_EQ(packet.GetCode(), 0x1029u);
  EXPECT_EQ(packet.GetLogin(), XOBRA_CString(u"ivan@velkin.ru"));
  EXPECT_EQ(Body(packet), Bytes().U32(0).Lps("ivan").U32(1).Lps("velkin.ru").Get());
  // Without an id there is nothing to write, so the body is empty.
  DwexMessageProfile none(Search(nullptr, nullptr, -1), nullptr);
  EXPECT_TRUE(Body(none).empty());
  // A null request is accepted and gives an empty login.
  DwexMessageProfile noRecord(nullptr, nullptr);
  EXPECT_TRUE(noRecord.GetLogin().IsEmpty());
}

TEST(PresencePacketsTest, SearchAndProfileAnswers) {
  auto session = DwexTestSession::Create();
  ResultRecorder sink;
  // Both packets share this one request, so its state and error count add up the failures of the
  // two.
  auto request = Search(u"a@b.c", nullptr, -1);
  DwexMessageUserSearch search(request, &sink);
  DwexMessageProfile profile(request, &sink);
  DwexMessageProfileAck ack(Received(0x1028));
  DwexMessageOk notAnAck;
  search.OnAnswer(session.get(), ack);
  profile.OnAnswer(session.get(), ack);
  // An answer of another packet type is ignored, which is why three OnAnswer calls leave two
  // entries in the session's list.
  search.OnAnswer(session.get(), notAnAck);
  EXPECT_EQ(session->calls, (std::vector<std::string>{"OnUserSearchAnswer", "OnProfileAnswer"}));
  // A good answer goes to the session and reports nothing to the sink; the sink hears only of
  // failures and timeouts here.
  EXPECT_TRUE(sink.results.empty());

  search.OnAnswerFailed(session.get(), ack);
  // This size check must stop the test when it fails, because the lines below index the recorded
  // results.
  ASSERT_EQ(sink.results.size(), 1u);
  EXPECT_EQ(sink.sessions[0], session.get());
  EXPECT_EQ(request->GetState(), XOBRA_OperationFailed);
  // A failed search reports a total of 0 together with the request id, so the receiver can match
  // the result to its request.
  EXPECT_EQ(platform::unbox<std::int32_t>(sink.results[0]->GetValue(u"search_results_total_count")), 0);
  EXPECT_TRUE(sink.results[0]->GetValue(u"gui_request_id"));
  search.OnTimeout(session.get());
  profile.OnTimeout(session.get());
  profile.OnAnswerFailed(session.get(), ack);
  ASSERT_EQ(sink.results.size(), 4u);
  // The results are, in order, search failed, search timeout, profile timeout and profile failed.
  // Index 2 is therefore the first one from the profile packet, which gives no total count.
  EXPECT_FALSE(sink.results[2]->GetValue(u"search_results_total_count"));
  // Two failures and two timeouts on the shared request, each counted once.
  EXPECT_EQ(request->GetErrorCount(), 4);

  // Without an operation record nothing is reported.
  DwexMessageUserSearch bare(nullptr, &sink);
  bare.OnTimeout(session.get());
  bare.OnAnswer(session.get(), ack);
  // Both counts are unchanged from before: with no request, the timeout reaches no sink and the
  // answer reaches no session.
  EXPECT_EQ(sink.results.size(), 4u);
  EXPECT_EQ(session->calls.size(), 2u);
}

TEST(PresencePacketsTest, UserStatusReader) {
  // The field order is status, name, title, description, login, features and client text. Title
  // and description are UTF-16, the others 8-bit. Byte E8 in the login is U+0438 in code page
  // 1251.
  const std::vector<std::uint8_t> full = Bytes()
                                             .U32(4)
                                             .Lps("status_dnd")
                                             .LpsW(u"Title")
                                             .LpsW(u"Desc")
                                             .Lps("\xE8@velkin.ru")
                                             .U32(0x880)
                                             .Lps("client 1.0");
  DwexMessageUserStatus status(Received(0x100F));
  ASSERT_TRUE(status.ReadBodyFrom(full.data(), full.size()));
  // The reader keeps the wire number as received; translating 4 with "status_dnd" into a status
  // number is a separate step.
  EXPECT_EQ(status.GetStatus(), 4u);
  EXPECT_EQ(status.GetStatusName(), XOBRA_CString(u"status_dnd"));
  EXPECT_EQ(status.GetTitle(), XOBRA_CString(u"Title"));
  EXPECT_EQ(status.GetDescription(), XOBRA_CString(u"Desc"));
  EXPECT_EQ(status.GetLogin(), XOBRA_CString(u"\u0438@velkin.ru"));
  EXPECT_EQ(status.GetFeatures(), 0x880u);
  EXPECT_EQ(status.GetClientText(), XOBRA_CString(u"client 1.0"));

  // The client text may be absent: a body that ends right after the feature word is complete. The
  // three zero words are empty strings, each just a length of 0.
  const std::vector<std::uint8_t> noClient = Bytes().U32(1).U32(0).U32(0).U32(0).Lps("a@b.c").U32(7);
  DwexMessageUserStatus shortStatus(Received(0x100F));
  EXPECT_TRUE(shortStatus.ReadBodyFrom(noClient.data(), noClient.size()));
  EXPECT_EQ(shortStatus.GetFeatures(), 7u);
  EXPECT_TRUE(shortStatus.GetClientText().IsEmpty());

  // The client text takes 14 bytes (length 4, text 10) and the feature word 4. Cutting 18 bytes
  // therefore ends the body right before the features, and cutting 16 ends it in their middle.
  // Cuts at 0 and 3 don't even hold the status.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, full.size() - 18, full.size() - 16}) {
    DwexMessageUserStatus cutStatus(Received(0x100F));
    EXPECT_FALSE(cutStatus.ReadBodyFrom(full.data(), cut)) << cut;
  }
}

TEST(PresencePacketsTest, UserBlogStatusReader) {
  // The body ends with the time, so the text is optional here, just as the client text is in the
  // status packet.
  const std::vector<std::uint8_t> noText = Bytes().U32(1).Lps("a@b.c").U64(99).U32(1700000000);
  DwexMessageUserBlogStatus blog(Received(0x1063));
  ASSERT_TRUE(blog.ReadBodyFrom(noText.data(), noText.size()));
  EXPECT_EQ(blog.GetLogin(), XOBRA_CString(u"a@b.c"));
  EXPECT_EQ(blog.GetTime(), 1700000000u);
  EXPECT_TRUE(blog.GetText().IsEmpty());

  // The same bytes with a text added, so any difference in the result comes from the text alone.
  const std::vector<std::uint8_t> withText = Bytes().Raw(noText).LpsW(u"\u043F\u0440\u0438\u0432\u0435\u0442");
  DwexMessageUserBlogStatus text(Received(0x1063));
  ASSERT_TRUE(text.ReadBodyFrom(withText.data(), withText.size()));
  EXPECT_EQ(text.GetText(), XOBRA_CString(u"\u043F\u0440\u0438\u0432\u0435\u0442"));

  // The time takes the last 4 bytes and a 64-bit number the 8 before them. The cuts fall inside
  // the time, right before it, inside the 64-bit number and inside the first word; each one must
  // fail the read.
  for (std::size_t cut : {noText.size() - 1, noText.size() - 4, noText.size() - 5, std::size_t{2}}) {
    DwexMessageUserBlogStatus dropped(Received(0x1063));
    EXPECT_FALSE(dropped.ReadBodyFrom(noText.data(), cut)) << cut;
  }
}

TEST(PresencePacketsTest, UserInfoPairs) {
  Bytes body;
  // The body is a run of key and value pairs. Keys are 8-bit, but the width of a value depends on
  // its key: this one is UTF-16, while show_web_history_link has an 8-bit value.
  body.Lps("MESSAGES.UNREAD").LpsW(u"12a");
  body.Lps("MESSAGES.TOTAL").LpsW(u"abc");
  body.Lps("DWEX.NICKNAME").LpsW(u"  Bob Smith  ");
  body.Lps("show_web_history_link").Lps("1");
  // This value is three raw bytes starting with a zero, so it has to be measured by its length
  // prefix and not as a terminated string.
  body.Lps("apply_auto_geo_status").Lps(Hex("00 01 02"));
  body.Lps("unknown.key").Lps("zzz");
  body.Lps("WEATHER.CITY").LpsW(u"City");
  DwexMessageUserInfo info(Received(0x1015));
  ASSERT_TRUE(info.ReadBodyFrom(body.Get().data(), body.Size()));
  // Numbers are read up to the first non-digit: "12a" gives 12, and "abc" gives 0.
  EXPECT_EQ(info.GetUnreadMailCount(), 12);
  EXPECT_EQ(info.GetTotalMailCount(), 0);
  ASSERT_TRUE(info.GetNickname().has_value());
  EXPECT_EQ(*info.GetNickname(), XOBRA_CString(u"Bob Smith"));
  // The post exists only when the body has micblog keys, so callers must expect null.
  EXPECT_EQ(info.GetPost(), nullptr);

  Bytes blog;
  blog.Lps("micblog.status.time").LpsW(u"1700000000x");
  // The id is larger than 32 bits can hold, so it must be parsed as a 64-bit number.
  blog.Lps("micblog.status.id").LpsW(u"1234567890123");
  blog.Lps("micblog.status.text").LpsW(u"hello");
  blog.Lps("MESSAGES.UNREAD");  // value cut off: nothing changes
  DwexMessageUserInfo withPost(Received(0x1015));
  ASSERT_TRUE(withPost.ReadBodyFrom(blog.Get().data(), blog.Size()));
  ASSERT_NE(withPost.GetPost(), nullptr);
  EXPECT_EQ(withPost.GetPost()->GetId(), 1234567890123);
  EXPECT_EQ(withPost.GetPost()->GetTime(), 1700000000);
  EXPECT_EQ(withPost.GetPost()->GetText(), XOBRA_CString(u"hello"));
  // The key with its value cut off sets no count, yet the pairs before it are kept and the read
  // succeeds.
  EXPECT_FALSE(withPost.GetUnreadMailCount().has_value());
  EXPECT_FALSE(withPost.GetNickname().has_value());

  // A garbage body still reads (true) with nothing kept.
  const std::vector<std::uint8_t> junk = Hex("FF FF FF FF 01");
  DwexMessageUserInfo garbage(Received(0x1015));
  EXPECT_TRUE(garbage.ReadBodyFrom(junk.data(), junk.size()));
}

TEST(PresencePacketsTest, UserInfoUsesOnlyTheFirst100Pairs) {
  // With 99 pairs in front the counter is the 100th pair and still read; with 100 it is the 101st
  // and ignored. The extra pairs don't fail the read.
  for (int pairsBefore : {99, 100, 149}) {
    Bytes body;
    for (int i = 0; i < pairsBefore; ++i) body.Lps("rb.target.cookie").LpsW(u"x");
    body.Lps("MESSAGES.UNREAD").LpsW(u"5");
    DwexMessageUserInfo info(Received(0x1015));
    ASSERT_TRUE(info.ReadBodyFrom(body.Get().data(), body.Size()));
    EXPECT_EQ(info.GetUnreadMailCount().has_value(), pairsBefore < 100) << pairsBefore;
  }
}

TEST(PresencePacketsTest, SanitizeNicknameTable) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  // Characters outside the permitted set are dropped first and the ends trimmed afterwards: in
  // "<b>Ivan</b> %" removing the percent sign leaves a trailing space, which must go too. Letters
  // beyond ASCII stay, while U+1F600 disappears with both of its UTF-16 units.
  const Case cases[] = {
      {u"<b>Ivan</b> %", u"bIvanb"},
      {u"  \u0418\u0432\u0430\u043D (\u0401\u0436) \u21161  ", u"\u0418\u0432\u0430\u043D (\u0401\u0436) \u21161"},
      {u"Jos\u00E9_99!*@.-+?#", u"Jos\u00E9_99!*@.-+?#"},
      {u"a\U0001F600b", u"ab"},
      {u"\t<>%", u""},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitizeNickname(XOBRA_CString(c.in)), XOBRA_CString(c.out));
}

// A profile table: status 1, the column names, then rows.
Bytes Table(const std::vector<const char*>& columns) {
  Bytes b;
  // The fixed words are the status, the column count and two more numbers. The count is taken from
  // the list, so it always agrees with the names written; callers then append one value per
  // column, in the same order.
  b.U32(1).U32(static_cast<std::uint32_t>(columns.size())).U32(50).U32(1700000000);
  for (const char* c : columns) b.Lps(c);
  return b;
}

TEST(PresencePacketsTest, ProfileAckTable) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> body;
    bool ok;
    std::uint32_t status;
    std::size_t records;
  };
  Bytes partialRow = Table({"Username", "Domain"});
  partialRow.Lps("ivan").Lps("velkin.ru").Lps("petr");  // second row lacks its domain
  Bytes onlyScraps = Table({"Username", "Domain"});
  // The prefix promises 5 bytes and only one follows, so not even the first value of a row can be
  // read.
  onlyScraps.Hex("05 00 00 00 61");
  // A table that can't be used, such as one with 10000 columns or with names running past the end,
  // still reads as true with no records. False is left for a missing status word and for row bytes
  // that give no complete row. The status is kept even then, as "bytes but no complete row"
  // expects 1.
  const std::vector<Case> cases = {
      {"status 0, no table", Hex("00 00 00 00"), true, 0, 0},
      {"status 2 and junk", Hex("02 00 00 00 FF FF"), true, 2, 0},
      {"shorter than the status", Hex("01 00 00"), false, 0, 0},
      {"status 1, no fixed words", Hex("01 00 00 00 01 00 00 00"), true, 1, 0},
      {"no columns", Bytes().U32(1).U32(0).U32(0).U32(0).Lps("x"), true, 1, 0},
      {"10000 columns", Bytes().U32(1).U32(10000).U32(0).U32(0).Lps("x"), true, 1, 0},
      {"names beyond the body", Bytes().U32(1).U32(3).U32(0).U32(0).Lps("a").Lps("b"), true, 1, 0},
      {"header only", Table({"Username", "Domain"}), true, 1, 0},
      {"bytes but no complete row", onlyScraps, false, 1, 0},
      {"partial last row", partialRow, true, 1, 1},
  };
  for (const Case& c : cases) {
    // The trace adds the case name to a failure of any of the three checks below.
    SCOPED_TRACE(c.name);
    DwexMessageProfileAck ack(Received(0x1028));
    EXPECT_EQ(ack.ReadBodyFrom(c.body.data(), c.body.size()), c.ok);
    EXPECT_EQ(ack.GetStatus(), c.status);
    EXPECT_EQ(ack.GetRecords().size(), c.records);
  }
}

TEST(PresencePacketsTest, ProfileAckColumnsByName) {
  // The columns are in a different order from the record's fields, so values must be matched by
  // name. "Extra" is unknown: its value still has to be read past, or every later column would
  // shift by one. The last column repeats Username.
  Bytes body = Table({"Phone", "Extra", "Nickname", "Username", "Domain", "dwex_status", "status_uri",
                      "status_desc", "FirstName", "LastName", "Sex", "Birthday", "Location", "Username"});
  body.Lps("+7 (900) 1,,")
      .Lps("ignored")
      .LpsW(u" <Bob> ")
      .Lps("bob")
      .Lps("velkin.ru")
      .Lps("4")
      .Lps("status_chat")
      .LpsW(u"desc")
      .LpsW(u"\u0411\u043E\u0431")
      .LpsW(u"Smith")
      .Lps("1")
      .Lps("1990-05-17")
      .LpsW(u"\u041C\u043E\u0441\u043A\u0432\u0430")
      .Lps("second-username-column");
  // The second row needs 14 values as well. An empty value is only a zero length, so it serves
  // 8-bit and UTF-16 columns alike.
  body.Lps("").Lps("").Lps("").Lps("ann").Lps("b.c").Lps("").Lps("").Lps("").Lps("").Lps("").Lps("").Lps("").Lps("")
      .Lps("");
  DwexMessageProfileAck ack(Received(0x1028));
  ASSERT_TRUE(ack.ReadBodyFrom(body.Get().data(), body.Size()));
  ASSERT_EQ(ack.GetRecords().size(), 2u);
  const DwexProfileRecord& r = *ack.GetRecords()[0];
  // The phone text is stored as received, commas included, and split only later; the nickname
  // below has already been cleaned of its brackets and spaces.
  EXPECT_EQ(r.phone, XOBRA_CString(u"+7 (900) 1,,"));
  EXPECT_EQ(r.nickname, XOBRA_CString(u"Bob"));
  EXPECT_EQ(r.username, XOBRA_CString(u"bob"));  // the first column of that name
  EXPECT_EQ(r.domain, XOBRA_CString(u"velkin.ru"));
  EXPECT_EQ(r.dwexStatus, XOBRA_CString(u"4"));
  EXPECT_EQ(r.statusUri, XOBRA_CString(u"status_chat"));
  EXPECT_EQ(r.statusDesc, XOBRA_CString(u"desc"));
  EXPECT_EQ(r.firstName, XOBRA_CString(u"\u0411\u043E\u0431"));
  EXPECT_EQ(r.lastName, XOBRA_CString(u"Smith"));
  EXPECT_EQ(r.sex, XOBRA_CString(u"1"));
  EXPECT_EQ(r.birthday, XOBRA_CString(u"1990-05-17"));
  EXPECT_EQ(r.location, XOBRA_CString(u"\u041C\u043E\u0441\u043A\u0432\u0430"));
  EXPECT_EQ(ack.GetRecords()[1]->username, XOBRA_CString(u"ann"));
  EXPECT_TRUE(ack.GetRecords()[1]->nickname.IsEmpty());

  // Columns the header does not name stay empty.
  Bytes few = Table({"Domain"});
  few.Lps("x.y");
  DwexMessageProfileAck fewAck(Received(0x1028));
  ASSERT_TRUE(fewAck.ReadBodyFrom(few.Get().data(), few.Size()));
  EXPECT_EQ(fewAck.GetRecords()[0]->domain, XOBRA_CString(u"x.y"));
  EXPECT_TRUE(fewAck.GetRecords()[0]->username.IsEmpty());
}

TEST(PresencePacketsTest, PhoneLists) {
  struct Case {
    const char16_t* text;
    std::vector<std::pair<std::int32_t, const char16_t*>> phones;
  };
  // Items are split at commas and empty ones skipped. Punctuation goes, a missing "+" is added,
  // and text from a slash on is cut, so "12/34" gives "+12". The kind counts 0 to 4 and starts
  // again, which makes the sixth phone 0. An item with no digits, such as "abc", still takes an
  // entry with an empty number.
  const std::vector<Case> cases = {
      {u",+7 (900) 123-45-67,,", {{0, u"+79001234567"}}},
      {u"1,2,3,4,5,6", {{0, u"+1"}, {1, u"+2"}, {2, u"+3"}, {3, u"+4"}, {4, u"+5"}, {0, u"+6"}}},
      {u"12/34,+,abc", {{0, u"+12"}, {1, u"+"}, {2, u""}}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    const auto phones = DwexParsePhoneList(XOBRA_CString(c.text));
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(phones.size(), c.phones.size());
    for (std::size_t i = 0; i < phones.size(); ++i) {
      EXPECT_EQ(phones[i].kind, c.phones[i].first);
      EXPECT_EQ(phones[i].number, XOBRA_CString(c.phones[i].second));
    }
  }
}

TEST(PresencePacketsTest, RecordsBecomeUserInformation) {
  auto session = DwexTestSession::Create();
  Bytes body = Table({"Username", "Domain", "Nickname", "FirstName", "LastName", "Birthday", "dwex_status",
                      "status_uri", "Location", "Sex", "Phone"});
  body.Lps("ivan").Lps("velkin.ru").LpsW(u"<Ivan>").LpsW(u"I").LpsW(u"P").Lps("1990-01-02").Lps("4")
      .Lps("status_dnd").LpsW(u"Town").Lps("1").Lps("+7 900,5");
  body.Lps("ann").Lps("b.c").LpsW(u"").LpsW(u"").LpsW(u"").Lps("").Lps("2147483649").Lps("").LpsW(u"").Lps("2")
      .Lps("");
  DwexMessageProfileAck ack(Received(0x1028));
  ASSERT_TRUE(ack.ReadBodyFrom(body.Get().data(), body.Size()));
  const auto list = ack.GetUserInfoList(session.get());
  ASSERT_EQ(list.size(), 2u);
  const XOBRA_CUserInfo& ivan = *list[0];
  // The login is joined from the Username and Domain columns, and the same text serves as the
  // email.
  EXPECT_EQ(ivan.GetLogin(), XOBRA_CString(u"ivan@velkin.ru"));
  EXPECT_EQ(ivan.GetEmail(), XOBRA_CString(u"ivan@velkin.ru"));
  EXPECT_EQ(ivan.GetNick(), XOBRA_CString(u"Ivan"));
  EXPECT_EQ(ivan.GetFirstName(), XOBRA_CString(u"I"));
  EXPECT_EQ(ivan.GetLastName(), XOBRA_CString(u"P"));
  // 7306 days after 1970-01-01, times 86400 seconds. The date is taken as UTC midnight, so the
  // local time zone must not shift it.
  EXPECT_EQ(ivan.GetBirthDate(), 631238400);  // 1990-01-02 00:00 UTC
  EXPECT_EQ(ivan.GetImageUrl(), XOBRA_CString(u"http://photo/ivan@velkin.ru/_dwexavatar"));
  EXPECT_TRUE(ivan.GetBigImageUrl().IsEmpty());
  // The dwex_status column holds a wire number, so "4" needs status_uri to be understood: with
  // "status_dnd" it becomes 2.
  EXPECT_EQ(ivan.GetStatusCode(), 2);
  EXPECT_EQ(ivan.GetHomeCity(), XOBRA_CString(u"Town"));
  EXPECT_EQ(ivan.GetGender(), 1);
  ASSERT_EQ(ivan.GetPhones().size(), 2u);
  // "+7 900,5" is split at this stage; the second item "5" gets its plus sign here.
  EXPECT_EQ(ivan.GetPhones()[1].number, XOBRA_CString(u"+5"));
  const XOBRA_CUserInfo& ann = *list[1];
  // An empty birthday gives 0 and not an error.
  EXPECT_EQ(ann.GetBirthDate(), 0);
  // The column text 2147483649 doesn't fit a signed 32-bit number, so it has to be parsed as
  // unsigned for the high bit to survive.
  EXPECT_EQ(ann.GetStatusCode(), 4);  // 0x80000001: invisible
  // Sex "2" becomes gender 0, the reverse of the search packet, which sends gender 0 as "2".
  EXPECT_EQ(ann.GetGender(), 0);
  EXPECT_TRUE(ann.GetPhones().empty());
  // GetUserInfo returns the first record. A null session is allowed, but the image address then
  // stays empty, because it is built with the session's help.
  EXPECT_EQ(ack.GetUserInfo(nullptr)->GetLogin(), XOBRA_CString(u"ivan@velkin.ru"));
  EXPECT_TRUE(ack.GetUserInfo(nullptr)->GetImageUrl().IsEmpty());
  DwexMessageProfileAck none(Received(0x1028));
  // With no records the single getter gives null and the list getter an empty list, so only the
  // first needs a null check.
  EXPECT_EQ(none.GetUserInfo(session.get()), nullptr);
  EXPECT_TRUE(none.GetUserInfoList(session.get()).empty());
}

TEST(PresencePacketsTest, ReceivedPacketsReachThePresenceHandler) {
  auto session = DwexTestSession::Create();
  DwexMessageUserStatus status(Received(0x100F));
  DwexMessageUserBlogStatus blog(Received(0x1063));
  DwexMessageUserInfo info(Received(0x1015));
  DwexMessageProfileAck ack(Received(0x1028));
  // The list type is spelled out because the four pointers have different types, from which a
  // plain braced list could not be deduced.
  for (DwexMessage* p : std::initializer_list<DwexMessage*>{&status, &blog, &info, &ack}) {
    // Deliver gives the packet its session; Dispatch is then called with null, so the recorded
    // call can only have reached the session passed here.
    p->Deliver(session.get());
    p->Dispatch(nullptr);
  }
  // A profile ack that arrives by itself ends in OnProfileAck, whereas one passed to a waiting
  // request's OnAnswer ends in OnUserSearchAnswer or OnProfileAnswer.
  EXPECT_EQ(session->calls,
            (std::vector<std::string>{"OnUserStatus", "OnUserBlogStatus", "OnUserInfo", "OnProfileAck"}));
}

}  // namespace

}  // namespace presence_packets_test
