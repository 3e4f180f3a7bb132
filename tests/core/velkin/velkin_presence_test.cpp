// Presence and user information of the Velkin session against the loopback
// server: the status changes after the login and on request, contacts'
// status and status-text packets, the own account information, the user
// search and the profile lookup, and avatar addresses and phone lists.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher/requests/microblog.h"
#include "core/dispatcher/requests/user_match_criteria.h"
#include "core/velkin/velkin_connection_thread.h"
#include "tests/core/velkin/velkin_session_harness.h"

namespace velkin_presence_test {
namespace {

using namespace velkin_test;
using S = XOBRA_CIMUserStatus;

// A code no packet of the network has: the tests' trigger.
constexpr std::uint32_t kTrigger = 0x7E01;

// Fields go in wire order: status, name, title, description, login, features, client string. Title
// and description are UTF-16LE, the others 8-bit. The title is fixed to "title", so a test that
// expects its description back under status_title also shows that the reported text comes from the
// second wide string and not from the first.
std::string UserStatusBody(std::uint32_t status, const std::string& name, const std::string& login,
                           std::uint32_t features, const std::string& description = "") {
  return Body().U32(status).Lps(name).LpsW("title").LpsW(description).Lps(login).U32(features).Lps("client 1.0");
}

// A profile answer (status 1) with the given columns and rows of 8-bit or
// UTF-16LE values (wide for status_desc, Nickname, FirstName, LastName and
// Location).
std::string ProfileAckBody(const std::vector<std::string>& columns,
                           const std::vector<std::vector<std::string>>& rows, std::uint32_t status = 1) {
  Body b;
  b.U32(status);
  // With a status other than 1 the body ends after these four bytes and the columns and rows
  // passed in are dropped. A caller may therefore pass real rows with status 0 and still get a
  // bare refusal.
  if (status != 1) return b;
  // The column count tells the reader where the names end and the values begin. No row count is
  // written: the 50 stays the same for 0 rows and for 120, so the rows simply run to the end of
  // the body.
  b.U32(static_cast<std::uint32_t>(columns.size())).U32(50).U32(1700000000);
  for (const std::string& c : columns) b.Lps(c);
  for (const auto& row : rows) {
    // Values are found by position, so each row needs at least as many values as there are
    // columns, in the same order. A shorter row would be read past its end; extra values are left
    // out.
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::string& c = columns[i];
      const bool wide = c == "status_desc" || c == "Nickname" || c == "FirstName" || c == "LastName" || c == "Location";
      if (wide) {
        b.LpsW(row[i]);
      } else {
        b.Lps(row[i]);
      }
    }
  }
  return b;
}

class VelkinPresenceTest : public VelkinSessionHarness {
 protected:
  // A list with bob, carol (temporary) and dave in group "Friends".
  static std::string BaseList() {
    // Bob is the only contact with a nick. Tests that use this list send it right after the login
    // answer, so the contacts are known before any status or profile packet names them.
    std::vector<ListContact> contacts(3);
    contacts[0].login = "bob@velkin.net";
    contacts[0].nick = "Bob";
    contacts[1].login = "carol@velkin.net";
    // This bit is what makes carol temporary; the status test relies on it when it checks that the
    // mark is set first and gone afterwards.
    contacts[1].flags = 0x10000;
    contacts[2].login = "dave@velkin.net";
    return ContactListBody({{0, "Friends"}}, contacts);
  }
  // Each record gets a new Guid of its own. The same type serves both kinds of request: a search
  // fills it through ReadControl, a profile lookup through AddUserId.
  std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> SearchRecord() {
    return std::make_shared<XOBRA_CUserMatchCriteriaSearch>(platform::Guid::NewGuid());
  }
};

// ---- own status ----

TEST_F(VelkinPresenceTest, LoginAckIsFollowedByTwoStatusChangesWithTheRequestedStatus) {
  VelkinServerScript script;
  ASSERT_TRUE(StartOnline(script, S::kAway));
  ASSERT_TRUE(server_->WaitForCount(DwexCode::kChangeStatus, 2, 3000ms));
  // The wait above ends as soon as two packets are there. Pumping a little longer gives an
  // unwanted third one time to arrive, so the exact count below means something.
  PumpFor(100ms);
  const auto changes = PacketsOf(DwexCode::kChangeStatus);
  ASSERT_EQ(changes.size(), 2u);
  // away: wire 2, "status_away", empty title, empty text, all twelve features.
  const std::string expected = HexBytes(
      "02000000 0b000000 7374617475735f61776179 00000000 00000000 ff0f0000");
  for (const auto& p : changes) {
    EXPECT_EQ(p.body, expected);
    EXPECT_TRUE(p.tls);
  }
  // Both come after Login3.
  const auto packets = server_->Packets();
  // Finds the position of the Login3 packet in everything the server received; the loop after it
  // then requires that no status change stands before that position.
  std::size_t login = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].header.msg == DwexCode::kLogin3) login = i;
  }
  for (std::size_t i = 0; i < login; ++i) EXPECT_NE(packets[i].header.msg, DwexCode::kChangeStatus);
}

TEST_F(VelkinPresenceTest, LoginAckAfterLogin3ExpiredStillCompletesTheLogin) {
  // Long enough for the answer to SwitchToSSL, far shorter than the delay.
  options_.answerTimeoutTicks = 400 * platform::Clock::kTicksPerMillisecond;
  VelkinServerScript script;
  // The answer comes after 1200 ms while a request expires after 400 ms, so Login3 has been given
  // up for about 800 ms when its answer arrives. The session still has to accept it.
  script.loginDelayMs = 1200;
  ASSERT_TRUE(StartOnline(script));
  EXPECT_TRUE(server_->WaitForCount(DwexCode::kChangeStatus, 2, 3000ms));
  // A single connection shows that the late answer completed the login on the connection already
  // open, and not through a second attempt.
  EXPECT_EQ(server_->Connections(), 1);
}

TEST_F(VelkinPresenceTest, ApplyStatusSendsTheWireFormOfEachStatus) {
  MakeSession();
  // No connection: nothing is sent.
  EXPECT_FALSE(session_->ApplyStatus(std::make_shared<S>(S::kAway, XOBRA_CString(), XOBRA_CString())));
  ASSERT_TRUE(StartOnline({}));
  // Both status changes of the login must be in before the cases start, because the checks below
  // find case i at index 2 + i.
  ASSERT_TRUE(server_->WaitForCount(DwexCode::kChangeStatus, 2, 3000ms));
  // A null status is refused and must send nothing; an extra packet here would shift every index
  // used below.
  EXPECT_FALSE(session_->ApplyStatus(nullptr));

  struct Case {
    std::int32_t status;
    std::uint32_t wire;
    std::string name;
  };
  // Wire 4 is shared by codes 2, 5 and 8, which only the name tells apart. Invisible is the online
  // value 1 with the top bit set, giving 0x80000001. Codes 7, 9 and the unknown 42 all go out as
  // plain online.
  const Case cases[] = {{0, 3, "status_gray"},       {1, 0, "status_offline"}, {2, 4, "status_dnd"},
                        {3, 2, "status_away"},       {4, 0x80000001u, "status_invisible"},
                        {5, 4, "status_chat"},       {6, 1, "status_online"},  {7, 1, "status_online"},
                        {8, 4, "status_connecting"}, {9, 1, "status_online"},  {42, 1, "status_online"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(session_->ApplyStatus(std::make_shared<S>(c.status, XOBRA_CString(), XOBRA_CString(u"Hi"))));
  }
  // Two packets from the login plus eleven cases make 13.
  const int total = 2 + static_cast<int>(std::size(cases));
  ASSERT_TRUE(server_->WaitForCount(DwexCode::kChangeStatus, total, 3000ms));
  const auto changes = PacketsOf(DwexCode::kChangeStatus);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The text "Hi" travels in the first wide string and the second stays empty. Incoming contact
    // packets are read the other way round, with the text in the second one, so the two directions
    // must not share one field order by mistake.
    const std::string expected = Body().U32(c.wire).Lps(c.name).LpsW("Hi").LpsW("").U32(0xFFF);
    EXPECT_EQ(changes[2 + i].body, expected) << c.status;
  }
  // Invisible by hand: 0x80000001, "status_invisible", "Hi" in UTF-16LE.
  EXPECT_EQ(changes[2 + 4].body, HexBytes("01000080 10000000 7374617475735f696e76697369626c65"
                                          "04000000 48006900 00000000 ff0f0000"));
}

TEST_F(VelkinPresenceTest, MicroblogGoesOutWithItsKindFlags) {
  ASSERT_TRUE(StartOnline({}));
  auto post = std::make_shared<XOBRA_CMicroblog>(XOBRA_CString(u"Hey"));
  // The flag becomes the first number of the packet, 01000000. The text follows with its length in
  // bytes: "Hey" is three UTF-16 units, hence 06000000.
  post->SetFlag(1);
  EXPECT_TRUE(session_->SetMicroblog(post));
  ASSERT_TRUE(server_->WaitForCount(DwexCode::kMicroblog, 1, 3000ms));
  EXPECT_EQ(PacketsOf(DwexCode::kMicroblog)[0].body, HexBytes("01000000 06000000 480065007900"));
}

// ---- contacts' status ----

TEST_F(VelkinPresenceTest, UserStatusUpdatesTheContactByTheStatusAndFeatureTables) {
  struct Case {
    std::uint32_t wire;
    std::string name;
    std::uint32_t features;
    std::int32_t status;
    std::uint32_t contactFeatures;
  };
  // The top bit decides first: 0x80000004 is invisible although its name says dnd. Otherwise the
  // low byte counts, so 0x104 acts as 4. Value 4 is settled by the name, compared with case:
  // "status_dating" gives chat, "wrong_data" gives offline, and an empty name or "Status_dnd"
  // falls back to online. An unknown number such as 5 is online too.
  const Case cases[] = {
      {0x80000004u, "status_dnd", 0x0880, S::kInvisible, 0x0C81},
      {0x80000000u, "", 0x0080, S::kInvisible, 0x0C00},
      {0x00000104u, "status_chat", 0x0800, S::kChat, 0x0C00},
      {5, "", 0x0001, S::kOnline, 0x0C10},
      {4, "", 0x0002, S::kOnline, 0x0C20},
      {4, "status_online", 0x0004, S::kOnline, 0x0C40},
      {4, "wrong_data", 0x0008, S::kOffline, 0x0C08},
      {4, "status_dnd", 0x0010, S::kDnd, 0x0D00},
      {4, "status_dating", 0x0020, S::kChat, 0x0E00},
      {4, "status_connecting", 0x0040, S::kConnecting, 0x0C04},
      {4, "Status_dnd", 0x0100, S::kOnline, 0x0C00},
      {2, "", 0x0200, S::kAway, 0x0C02},
      {3, "", 0x0400, S::kGray, 0x0C00},
      {0, "", 0xFFFFF000u, S::kOffline, 0x0C00},
      {1, "", 0x0FFF, S::kOnline, 0x0FFF},
  };
  VelkinServerScript script;
  script.afterLoginAck.push_back(VelkinFrame(DwexCode::kContactList2, 1, BaseList()));
  script.onPacket = [&cases](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != kTrigger) return;
    // A login that is not in the list first: ignored.
    c.Write(DwexCode::kUserStatus, 0, UserStatusBody(1, "", "zed@velkin.net", 0));
    for (const Case& k : cases) c.Write(DwexCode::kUserStatus, 0, UserStatusBody(k.wire, k.name, "bob@velkin.net", k.features, "away for lunch"));
  };
  ASSERT_TRUE(StartOnline(script));
  ASSERT_TRUE(WaitReports("contact_list", 1));
  // Taken after the contact list has been handled, so that the saves it caused do not count.
  // Fifteen updates with two files each must then add at least 30.
  const int savesBefore = settings_->saves;
  Trigger(kTrigger);
  ASSERT_TRUE(WaitReports("contact_update", std::size(cases)));
  PumpFor(100ms);
  const auto updates = dispatcher_.Of("contact_update");
  // The packet for zed went out before those for bob on the same connection. A report for it would
  // make sixteen and move every index in the loop below.
  ASSERT_EQ(updates.size(), std::size(cases));  // nothing for zed
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto status = Sub(updates[i], u"contact_status");
    EXPECT_EQ(Int(status, u"status_id"), cases[i].status) << i;
    // Expected flags are 0x0C00, present in each case, plus one translated bit per known wire bit:
    // 0x0001 gives 0x10, 0x0010 gives 0x100, 0x0200 gives 0x02. 0x0080 and 0x0800 give nothing
    // alone but 0x81 together, as the first three cases show. 0x0100, 0x0400 and bits above 0x0FFF
    // add nothing, and 0x0FFF with all twelve bits set ends at 0x0FFF again.
    EXPECT_EQ(UInt(status, u"contact_features_flags"), cases[i].contactFeatures) << i;
    EXPECT_EQ(Str(status, u"status_title"), u"away for lunch") << i;
    EXPECT_EQ(Str(Sub(updates[i], u"contact"), u"login"), u"bob@velkin.net");
    EXPECT_NE(Sub(updates[i], u"im_login_data"), nullptr);
  }
  // The stored contact holds what the last case left, wire status 1, so the updates were applied
  // in the order they were sent.
  EXPECT_EQ(session_->FindContact(u"bob@velkin.net")->GetStatus()->GetCode(), S::kOnline);
  EXPECT_EQ(session_->FindContact(u"zed@velkin.net"), nullptr);
  // Every update saves the cache (both files).
  EXPECT_GE(settings_->saves, savesBefore + 2 * static_cast<int>(std::size(cases)));
}

TEST_F(VelkinPresenceTest, UserStatusByHandClearsTheTemporaryMark) {
  VelkinServerScript script;
  script.afterLoginAck.push_back(VelkinFrame(DwexCode::kContactList2, 1, BaseList()));
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != kTrigger) return;
    // status 2 "status_away", title "", description "Hi", login
    // carol@velkin.net, features 0x41, client "".
    c.Write(DwexCode::kUserStatus, 0,
            HexBytes("02000000 0b000000 7374617475735f61776179 00000000 04000000 48006900"
                     "10000000 6361726f6c4076656c6b696e2e6e6574 41000000 00000000"));
  };
  ASSERT_TRUE(StartOnline(script));
  ASSERT_TRUE(WaitReports("contact_list", 1));
  // Checked before the trigger, since the final check would prove nothing if the list had not
  // marked carol as temporary.
  ASSERT_TRUE(session_->FindContact(u"carol@velkin.net")->IsTemporary());
  Trigger(kTrigger);
  ASSERT_TRUE(WaitReports("contact_update", 1));
  const auto update = dispatcher_.Of("contact_update")[0];
  EXPECT_EQ(Int(Sub(update, u"contact_status"), u"status_id"), S::kAway);
  // Wire features 0x41 are 0x01 and 0x40, which become 0x10 and 0x04; with the constant 0x0C00
  // that makes 0x0C14.
  EXPECT_EQ(UInt(Sub(update, u"contact_status"), u"contact_features_flags"), 0x0C14u);
  EXPECT_EQ(Str(Sub(update, u"contact_status"), u"status_title"), u"Hi");
  EXPECT_EQ(Bool(Sub(update, u"contact"), u"contact_temporary"), false);
  EXPECT_FALSE(session_->FindContact(u"carol@velkin.net")->IsTemporary());
}

TEST_F(VelkinPresenceTest, UserBlogStatusGivesTheContactItsText) {
  VelkinServerScript script;
  script.afterLoginAck.push_back(VelkinFrame(DwexCode::kContactList2, 1, BaseList()));
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != kTrigger) return;
    // unknown login first, then flags 1, "dave@velkin.net", id 7, time,
    // "Yo".
    c.Write(DwexCode::kUserBlogStatus, 0, Body().U32(1).Lps("zed@velkin.net").U32(7).U32(0).U32(5).LpsW("no"));
    c.Write(DwexCode::kUserBlogStatus, 0,
            HexBytes("01000000 0f000000 646176654076656c6b696e2e6e6574 07000000 00000000 00f15365"
                     "04000000 59006f00"));
  };
  ASSERT_TRUE(StartOnline(script));
  ASSERT_TRUE(WaitReports("contact_list", 1));
  Trigger(kTrigger);
  ASSERT_TRUE(WaitReports("contact_update", 1));
  // Zed's packet was sent first, so a report for it would be seen by now; the count of one shows
  // that a login outside the list is ignored and creates no contact update.
  PumpFor(100ms);
  ASSERT_EQ(dispatcher_.Count("contact_update"), 1u);
  const auto update = dispatcher_.Of("contact_update")[0];
  EXPECT_EQ(Str(Sub(update, u"contact_microblog"), u"mblog_last_record"), u"Yo");
  EXPECT_EQ(session_->FindContact(u"dave@velkin.net")->GetMicroblog()->GetText(), XOBRA_CString(u"Yo"));
}

// ---- own information ----

TEST_F(VelkinPresenceTest, UserInfoReportsTheOwnAccount) {
  // The body is a run of key and value pairs, each with a byte length. WEATHER.CITY has an 8-bit
  // value in the middle of wide ones, so the nickname after it is read correctly only if the
  // reader steps over that value by its length.
  VelkinServerScript script;
  script.afterLoginAck.push_back(VelkinFrame(
      DwexCode::kUserInfo, 0,
      Body()
          .Lps("MESSAGES.TOTAL").LpsW("12")
          .Lps("MESSAGES.UNREAD").LpsW("3")
          .Lps("WEATHER.CITY").Lps("42")
          .Lps("DWEX.NICKNAME").LpsW(" Alice ")
          .Lps("micblog.status.text").LpsW("Busy")));
  ASSERT_TRUE(StartOnline(script));
  ASSERT_TRUE(WaitReports("self_info", 1));
  const auto info = dispatcher_.Of("self_info")[0];
  EXPECT_NE(Sub(info, u"im_login_data"), nullptr);
  EXPECT_EQ(UInt(info, u"info_mailbox_unread"), 3u);
  EXPECT_EQ(UInt(info, u"info_mailbox_total"), 12u);
  // The nickname was sent as " Alice " with a blank on each side; the report carries it trimmed.
  EXPECT_EQ(Str(info, u"info_nick"), u"Alice");
  EXPECT_EQ(Str(info, u"info_imgurl"), u"http://photos.test/velkin/alice/_dwexavatarsmall");
  EXPECT_EQ(Str(info, u"info_big_imgurl"), u"http://photos.test/velkin/alice/_dwexavatar");
  // The status text does not travel in self_info. It has a report of its own, sent only when the
  // key is present, and the session keeps the text as well.
  ASSERT_EQ(dispatcher_.Count("self_microblog"), 1u);
  EXPECT_EQ(Str(Sub(dispatcher_.Of("self_microblog")[0], u"contact_microblog"), u"mblog_last_record"), u"Busy");
  EXPECT_EQ(session_->GetMicroblog()->GetText(), XOBRA_CString(u"Busy"));
  // The login record takes the avatar addresses and is handed to the GUI.
  ASSERT_EQ(dispatcher_.loginUpdates.size(), 1u);
  EXPECT_EQ(login_->GetAvatarUrl(), XOBRA_CString(u"http://photos.test/velkin/alice/_dwexavatarsmall"));
  EXPECT_EQ(login_->GetBigAvatarUrl(), XOBRA_CString(u"http://photos.test/velkin/alice/_dwexavatar"));
  EXPECT_EQ(settings_->marks, 1);
}

TEST_F(VelkinPresenceTest, UserInfoWithoutKeysCountsZeroMail) {
  VelkinServerScript script;
  // An empty body holds no pairs at all. The self_info report must still come, with both mail
  // counters at 0 and not missing, while no microblog report is made.
  script.afterLoginAck.push_back(VelkinFrame(DwexCode::kUserInfo, 0, ""));
  ASSERT_TRUE(StartOnline(script));
  ASSERT_TRUE(WaitReports("self_info", 1));
  const auto info = dispatcher_.Of("self_info")[0];
  EXPECT_EQ(UInt(info, u"info_mailbox_unread"), 0u);
  EXPECT_EQ(UInt(info, u"info_mailbox_total"), 0u);
  EXPECT_EQ(dispatcher_.Count("self_microblog"), 0u);
}

// ---- search ----

class VelkinSearchTest : public VelkinPresenceTest {
 protected:
  // Answers every search with `users` records (user<i>@<domain>), or with
  // the given status when it is not 1.
  void AnswerSearches(int users, const std::string& domain = "velkin.net", std::uint32_t status = 1) {
    VelkinServerScript script;
    // The three parameters are captured by value because the handler runs on later packets, when
    // this function has already returned.
    script.onPacket = [users, domain, status](VelkinServerConnection& c, const VelkinPacket& p) {
      if (p.header.msg != DwexCode::kProfile) return;
      std::vector<std::vector<std::string>> rows;
      for (int i = 0; i < users; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "user%02d", i);
        // The values must stay in the order of the column names passed below. For i = 0 the row
        // gives the login user00@ followed by the domain.
        rows.push_back({name, domain, "Nick", "1", "status_online"});
      }
      // The answer repeats the sequence number of the request, which is how the session finds the
      // search it belongs to.
      c.Write(DwexCode::kProfileAck, p.header.seq,
              ProfileAckBody({"Username", "Domain", "Nickname", "dwex_status", "status_uri"}, rows, status));
    };
    ASSERT_TRUE(StartOnline(script));
  }
  platform::Ref<GUI::CValueContainer> Search() {
    auto record = SearchRecord();
    record->ReadControl([] {
      auto c = platform::make<GUI::CValueContainer>();
      c->SetValue(u"usersearch_nick", platform::box(platform::String(u"Nick")));
      return c;
    }());
    // The count is taken before sending, so a test may search several times and each call waits
    // for its own new report. The newest one is last in the list. On a timeout the result is null,
    // which callers have to check before using it.
    const std::size_t before = dispatcher_.Count("request_result");
    EXPECT_TRUE(session_->SearchUsers(record));
    if (!WaitReports("request_result", before + 1)) return nullptr;
    return dispatcher_.Of("request_result").back();
  }
};

TEST_F(VelkinSearchTest, TotalCountIsExactBelowFiftyAndManyFromFifty) {
  // Each pair is the number of users sent and the total expected. 49 users are reported as 49,
  // while 50 already count as a cut-off page and are reported as 10000.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {49, 49}, {50, 10000}, {120, 10000}};
  // The n-th search is answered with the n-th case's number of users.
  std::atomic<int> next{0};
  VelkinServerScript script;
  script.onPacket = [&cases, &next](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != DwexCode::kProfile) return;
    // Every profile request moves on to the next case, so each pass of the loop below must send
    // exactly one. A repeated request would pair answers with the wrong case and finally run past
    // the five entries.
    const int users = cases[next++].first;
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < users; ++i) rows.push_back({"user" + std::to_string(i), "velkin.net", "N", "1", ""});
    c.Write(DwexCode::kProfileAck, p.header.seq,
            ProfileAckBody({"Username", "Domain", "Nickname", "dwex_status", "status_uri"}, rows));
  };
  ASSERT_TRUE(StartOnline(script));
  for (const auto& [users, total] : cases) {
    const auto result = Search();
    ASSERT_NE(result, nullptr) << users;
    EXPECT_EQ(Int(result, u"search_results_total_count"), total) << users;
    // Only the total is replaced by 10000; the items are never cut, so 120 users sent are 120
    // items in the report.
    EXPECT_EQ(Items(result, u"search_results").size(), static_cast<std::size_t>(users)) << users;
    EXPECT_NE(Sub(result, u"im_login_data"), nullptr);
    EXPECT_NE(result->GetValue(platform::String(u"gui_request_id")), nullptr);
  }
}

TEST_F(VelkinSearchTest, SearchSendsTheCriteriaAndBuildsContacts) {
  AnswerSearches(2);
  const auto result = Search();
  ASSERT_NE(result, nullptr);
  // The request on the wire: field 2 "Nick" (UTF-16LE), field 9 " ".
  const auto sent = PacketsOf(DwexCode::kProfile);
  // One search is one packet; a repeat would show up here.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, HexBytes("02000000 08000000 4e00690063006b00 09000000 01000000 20"));
  const auto items = Items(result, u"search_results");
  ASSERT_EQ(items.size(), 2u);
  const auto first = platform::as<GUI::CValueContainer>(items[0]);
  const auto contact = Sub(first, u"contact");
  EXPECT_EQ(Str(contact, u"login"), u"user00@velkin.net");
  EXPECT_EQ(Str(contact, u"nick"), u"Nick");
  EXPECT_EQ(Int(contact, u"contact_service"), 1);
  // The folder is the domain up to its first dot, so velkin.net gives velkin. The small and the
  // big picture differ only in the last part of the address.
  EXPECT_EQ(Str(contact, u"contact_avatar"), u"http://photos.test/velkin/user00/_dwexavatarsmall");
  EXPECT_EQ(Str(contact, u"contact_avatar_big"), u"http://photos.test/velkin/user00/_dwexavatar");
  EXPECT_EQ(Int(Sub(first, u"contact_status"), u"status_id"), S::kOnline);
}

TEST_F(VelkinSearchTest, UsersOfTheSecondNetworkGetServiceZero) {
  // Only the domain differs from the search above, where velkin.net gave service 1, so the service
  // number is derived from the domain of each row.
  AnswerSearches(1, "tazu.test");
  const auto result = Search();
  ASSERT_NE(result, nullptr);
  const auto items = Items(result, u"search_results");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Int(Sub(platform::as<GUI::CValueContainer>(items[0]), u"contact"), u"contact_service"), 0);
}

TEST_F(VelkinSearchTest, FailedAnswerReportsFailureAndZeroTotal) {
  // Three users are asked for, but status 0 makes ProfileAckBody drop them, so the packet holds
  // the status alone.
  AnswerSearches(3, "velkin.net", 0);
  const auto result = Search();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(Int(result, u"search_results_total_count"), 0);
  // A failed search still reports a total of 0 and an empty list, but carries no login data;
  // successful reports do.
  EXPECT_EQ(result->GetValue(platform::String(u"im_login_data")), nullptr);
  EXPECT_TRUE(Items(result, u"search_results").empty());
}

TEST_F(VelkinSearchTest, UnansweredSearchTimesOutAsFailed) {
  // Half a second against the 3 s wait below leaves ample room. The script has no packet handler,
  // so nothing in it answers the search.
  options_.answerTimeoutTicks = 500 * platform::Clock::kTicksPerMillisecond;
  ASSERT_TRUE(StartOnline({}));
  auto record = SearchRecord();
  // True only means that the request was sent. The failure comes later, through the report and the
  // mark on the record.
  EXPECT_TRUE(session_->SearchUsers(record));
  ASSERT_TRUE(WaitReports("request_result", 1, 3000ms));
  EXPECT_EQ(Int(dispatcher_.Of("request_result")[0], u"search_results_total_count"), 0);
  EXPECT_TRUE(record->IsFailed());
}

TEST_F(VelkinSearchTest, SearchAndProfileBeforeTheFirstConnectionFailAtOnce) {
  MakeSession();
  auto search = SearchRecord();
  EXPECT_FALSE(session_->SearchUsers(search));
  // There is no waiting or pumping between the call and this check: without a connection the
  // failure report is made inside the call itself, besides the false it returns.
  ASSERT_EQ(dispatcher_.Count("request_result"), 1u);
  EXPECT_EQ(Int(dispatcher_.Of("request_result")[0], u"search_results_total_count"), 0);
  EXPECT_TRUE(search->IsFailed());
  auto profile = SearchRecord();
  profile->AddUserId(u"bob@velkin.net");
  EXPECT_FALSE(session_->GetContactInfo(profile));
  ASSERT_EQ(dispatcher_.Count("request_result"), 2u);
  EXPECT_TRUE(profile->IsFailed());
  // Neither request may open a connection on its own.
  EXPECT_EQ(server_->Connections(), 0);
}

// ---- profile ----

TEST_F(VelkinSearchTest, ProfileAnswerFillsTheContactAndTheReport) {
  VelkinServerScript script;
  script.afterLoginAck.push_back(VelkinFrame(DwexCode::kContactList2, 1, BaseList()));
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != DwexCode::kProfile) return;
    c.Write(DwexCode::kProfileAck, p.header.seq,
            ProfileAckBody({"Username", "Domain", "Nickname", "FirstName", "LastName", "Sex", "Birthday", "Location",
                            "Phone", "dwex_status", "status_uri", "status_desc", "Extra"},
                           {{"bob", "velkin.net", " Bob<> ", "Robert", "Smith", "1", "1990-02-03", "Kyiv",
                             ",+7 (912) 345-67-89,,", "2147483648", "", "", "x"}}));
  };
  ASSERT_TRUE(StartOnline(script));
  ASSERT_TRUE(WaitReports("contact_list", 1));
  auto record = SearchRecord();
  // The id is split at the @ into the two request fields, "bob" with 3 bytes and "velkin.net" with
  // 10.
  record->AddUserId(u"bob@velkin.net");
  EXPECT_TRUE(session_->GetContactInfo(record));
  ASSERT_TRUE(WaitReports("request_result", 1));
  // The request: field 0 "bob", field 1 "velkin.net".
  EXPECT_EQ(PacketsOf(DwexCode::kProfile)[0].body,
            HexBytes("00000000 03000000 626f62 01000000 0a000000 76656c6b696e2e6e6574"));
  const auto result = dispatcher_.Of("request_result")[0];
  EXPECT_NE(Sub(result, u"im_login_data"), nullptr);
  const auto info = Sub(result, u"contact_info");
  // Sent as " Bob<> "; both the outer blanks and the angle brackets are removed.
  EXPECT_EQ(Str(info, u"info_nick"), u"Bob");
  EXPECT_EQ(Str(info, u"info_fname"), u"Robert");
  EXPECT_EQ(Str(info, u"info_lname"), u"Smith");
  EXPECT_EQ(Int(info, u"info_gender"), 1);
  // 1990-02-03 is 7338 days after 1970-01-01: 7305 for the twenty years with five leap days, then
  // 31 and 2. Times 86400 that is 634003200, midnight UTC.
  EXPECT_EQ(Int(info, u"info_birthdate"), 634003200);
  EXPECT_EQ(Str(info, u"info_homecity"), u"Kyiv");
  EXPECT_EQ(Str(info, u"info_email"), u"bob@velkin.net");
  // Unlike in self_info, the plain image field takes the address of the big picture here, and the
  // big field stays empty.
  EXPECT_EQ(Str(info, u"info_imgurl"), u"http://photos.test/velkin/bob/_dwexavatar");
  EXPECT_EQ(Str(info, u"info_big_imgurl"), u"<none>");  // empty: stored as null
  const auto phones = Items(info, u"info_phonelist");
  // The leading comma and the two at the end enclose empty entries, which are skipped and do not
  // become phones.
  ASSERT_EQ(phones.size(), 1u);
  EXPECT_EQ(platform::unbox<platform::String>(phones[0]).View(), u"+79123456789");
  const auto user = session_->FindContact(u"bob@velkin.net")->GetUserInfo();
  ASSERT_NE(user, nullptr);
  // The column held 2147483648, which is 0x80000000: just the top bit, so invisible. The number
  // does not fit a signed 32-bit integer and has to be parsed as unsigned.
  EXPECT_EQ(user->GetStatusCode(), S::kInvisible);
  EXPECT_FALSE(record->IsFailed());
}

TEST_F(VelkinSearchTest, ProfileFailuresReportTheRecordFailed) {
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != DwexCode::kProfile) return;
    c.Write(DwexCode::kProfileAck, p.header.seq + 1, ProfileAckBody({}, {}, 0));  // matches nothing
    c.Write(DwexCode::kProfileAck, p.header.seq, ProfileAckBody({}, {}, 2));
  };
  ASSERT_TRUE(StartOnline(script));
  auto record = SearchRecord();
  record->AddUserId(u"bob@velkin.net");
  EXPECT_TRUE(session_->GetContactInfo(record));
  ASSERT_TRUE(WaitReports("request_result", 1));
  PumpFor(100ms);
  // The first answer has a foreign sequence number and must be dropped silently, the second
  // refuses with status 2. Had both been taken, there would be two reports.
  ASSERT_EQ(dispatcher_.Count("request_result"), 1u);
  const auto result = dispatcher_.Of("request_result")[0];
  EXPECT_TRUE(record->IsFailed());
  EXPECT_EQ(result->GetValue(platform::String(u"contact_info")), nullptr);
  // A failed search reports a total of 0, but a failed profile lookup leaves the field out
  // altogether.
  EXPECT_EQ(result->GetValue(platform::String(u"search_results_total_count")), nullptr);
}

TEST_F(VelkinSearchTest, ProfileSuccessWithoutARecordIsAFailure) {
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    // Status 1 with one column and no rows: the server agrees but names nobody. Success therefore
    // needs a row as well as the status.
    if (p.header.msg == DwexCode::kProfile) c.Write(DwexCode::kProfileAck, p.header.seq, ProfileAckBody({"Username"}, {}));
  };
  ASSERT_TRUE(StartOnline(script));
  auto record = SearchRecord();
  record->AddUserId(u"bob@velkin.net");
  EXPECT_TRUE(session_->GetContactInfo(record));
  ASSERT_TRUE(WaitReports("request_result", 1, 3000ms));
  EXPECT_TRUE(record->IsFailed());
  EXPECT_EQ(dispatcher_.Of("request_result")[0]->GetValue(platform::String(u"contact_info")), nullptr);
}

// ---- addresses and phone lists ----

TEST_F(VelkinPresenceTest, AvatarAddresses) {
  MakeSession();
  struct Case {
    const char16_t* login;
    bool big;
    const char16_t* url;
  };
  const Case cases[] = {
      {u"bob@velkin.net", false, u"http://photos.test/velkin/bob/_dwexavatarsmall"},
      {u"bob@velkin.net", true, u"http://photos.test/velkin/bob/_dwexavatar"},
      {u"bob@list.velkin.ua", true, u"http://photos.test/list/bob/_dwexavatar"},
      {u"bob@localhost", true, u"http://photos.test//bob/_dwexavatar"},
      {u"bob", false, u"http://photos.test//bob/_dwexavatarsmall"},
      {u"bob@", true, u"http://photos.test//bob/_dwexavatar"},
      {u"a@b@c.d", true, u"http://photos.test/b@c/a/_dwexavatar"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session_->GetAvatarUrl(c.login, c.big), XOBRA_CString(c.url)) << platform::Utf16ToUtf8(c.login);
  }
}

TEST(VelkinPhoneListTest, PhoneKindsAndNumbers) {
  // Blanks, brackets and dashes are dropped from the number. The empty entry before the first
  // comma does not use up a kind, so this phone still gets kind 0.
  const auto one = XOBRA_CVelkinIM::ParsePhoneList(u",+7 (912) 345-67-89,,");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].kind, 0);
  EXPECT_EQ(one[0].number, XOBRA_CString(u"+79123456789"));
  const auto six = XOBRA_CVelkinIM::ParsePhoneList(u"1,2,3,4,5,6");
  ASSERT_EQ(six.size(), 6u);
  // The kind follows the position in the list: the first five entries get 0 to 4, the sixth gets 0
  // again.
  const int kinds[] = {0, 1, 2, 3, 4, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(six[i].kind, kinds[i]) << i;
  // A number given without a plus gets one in front, while the +7 above keeps its single plus.
  EXPECT_EQ(six[5].number, XOBRA_CString(u"+6"));
  EXPECT_TRUE(XOBRA_CVelkinIM::ParsePhoneList(u"").empty());
}

TEST(VelkinStatusTableTest, UnsupportedRequestsAnswerFalse) {
  XOBRA_VelkinOptions options;
  // The session is built without its two collaborators and is never connected, so the calls below
  // must answer false without needing either. ApplyStatus gets a valid status here; the lack of a
  // connection alone makes it refuse.
  auto session = std::make_shared<XOBRA_CVelkinIM>(std::make_shared<XOBRA_CVelkinLogin>(), nullptr, nullptr, options);
  EXPECT_FALSE(session->PhoneRegistration(nullptr));
  EXPECT_FALSE(session->GetContactPermissionsList(nullptr));
  EXPECT_FALSE(session->GetSuggestions(nullptr));
  EXPECT_FALSE(session->ApplyStatus(std::make_shared<S>(S::kOnline, XOBRA_CString(), XOBRA_CString())));
}

}  // namespace

}  // namespace velkin_presence_test
