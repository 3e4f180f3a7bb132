// The suggested-contacts request against the Tazu test server: the body in
// its order with the signature made with "GET&" (checked by the server),
// the JSON answer's variants, and the profile fetch that follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/tazu/requests/qaro_suggestions.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace {

using tazu_test::N;
using tazu_test::U;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// One member record of the profile answer. The friendly name is "N" plus the login, and online is
// written as 1 or 0.
std::string SuggestionEntry(const std::string& aimId, bool online) {
  return "<info><profile><aimId>" + aimId + "</aimId><friendlyName>N" + aimId + "</friendlyName><online>" +
         (online ? "1" : "0") + "</online></profile></info>";
}

// The status goes into the JSON body and is separate from the HTTP status. The items are inserted
// as they stand, so an empty string gives an empty array and a test can pass malformed entries.
std::string Suggestions(const std::string& items, int status = 200) {
  return "{\"response\":{\"statusCode\":" + std::to_string(status) + ",\"data\":{\"suggestions\":[" + items + "]}}}";
}

// Gives the requests a session, a signed-in login and an operation record. The suggestion request
// goes to the HTTPS address, and the profile fetch that may follow reaches the same server.
class QaroSuggestionsTest : public ::testing::Test {
 protected:
  QaroSuggestionsTest() : session_(&creator_) { session_.aimsid = U("sid:1"); }

  void SetUp() override {
    ASSERT_TRUE(fixture_.TlsReady());
    fixture_.Settings().SetText(QaroSettingsKeys::kSuggestionsUrl, server_.HttpsBase());
    // This must equal the session key set in Login(), since the server checks the signature with
    // its own copy.
    server_.SetSessionKey("skey");
  }
  std::shared_ptr<XOBRA_CTazuLogin> Login() {
    auto login = tazu_test::MakeLogin("me", "pw");
    login->SetToken(U("TOK+1"));
    login->SetSessionKey(U("skey"));
    return login;
  }
  std::shared_ptr<XOBRA_CSuggestOperationData> Record() {
    return std::make_shared<XOBRA_CSuggestOperationData>(platform::Guid::NewGuid());
  }
  // The suggestion request can be followed by a profile fetch on the same server, so tests pick
  // requests by path. The matches keep the order of the server's list.
  std::vector<velkin_test::TazuRequest> Of(const std::string& path) {
    std::vector<velkin_test::TazuRequest> out;
    for (const auto& r : server_.Requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

  // Members are built in the order of declaration. session_ is given the address of creator_, and
  // server_ is bound to an object inside fixture_, so both must stay below what they refer to.
  int creator_ = 0;
  tazu_test::TazuServerFixture fixture_;
  TazuTestServer& server_ = fixture_.Server();
  CQaroStartSessionResult session_;
};

TEST_F(QaroSuggestionsTest, BodyOrderAndGetSignatureCheckedByTheServer) {
  // An empty suggestion list is still a good answer: the request returns 0 and ends without a
  // second request.
  server_.SetReply(CQaroGetSuggestedContacts::kPath, TazuReply::Json(Suggestions("")));
  CQaroGetSuggestedContacts request(tazu_test::NewStop(), Login(), &session_, Record(), 20);
  EXPECT_EQ(request.Execute(), 0);
  const auto sent = Of(CQaroGetSuggestedContacts::kPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_TRUE(sent[0].secure);
  // The signed fields are in alphabetical order, and the signature follows them. By name alone
  // sig_sha256 would stand before ts.
  EXPECT_EQ(sent[0].ParamNames(), (std::vector<std::string>{"a", "f", "k", "nToGet", "ts", "sig_sha256"}));
  EXPECT_EQ(sent[0].Param("a"), "TOK+1");
  EXPECT_EQ(sent[0].Param("f"), "json");
  EXPECT_EQ(sent[0].Param("k"), "Tq4fBnE3LzvH_rPm");
  // The count is the last constructor argument, written in decimal.
  EXPECT_EQ(sent[0].Param("nToGet"), "20");
  EXPECT_TRUE(sent[0].signatureSorted);
  // Signed as "GET&" although it travels as a POST.
  EXPECT_TRUE(sent[0].signatureValidAsGet);
  // The two checks together pin the method name used in the signature: it must match for GET and
  // must not match for POST.
  EXPECT_FALSE(sent[0].signatureValid);
  // No suggestion: nothing to fetch.
  EXPECT_TRUE(Of("/memberDir/get").empty());
}

TEST_F(QaroSuggestionsTest, SuggestionsThenOneProfileFetch) {
  // Login 111 comes twice with different counts, 3 and then 9, to show which one is kept.
  server_.SetReply(CQaroGetSuggestedContacts::kPath,
                   TazuReply::Json(Suggestions("{\"sn\":\"111\",\"mutualFriends\":3},{\"sn\":\"222\",\"mutualFriends\":0},"
                                               "{\"sn\":\"111\",\"mutualFriends\":9}")));
  server_.SetReply("/memberDir/get", TazuReply::Xml(TazuTestServer::Envelope(
                                         200, "<data><nTotal>2</nTotal><infoArray>" + SuggestionEntry("111", true) +
                                                  SuggestionEntry("222", false) + "</infoArray></data>")));
  auto record = Record();
  CQaroGetSuggestedContacts request(tazu_test::NewStop(), Login(), &session_, record, 5);
  EXPECT_EQ(request.Execute(), 0);
  // The first entry of a login wins.
  ASSERT_EQ(request.GetSuggestions()->size(), 2u);
  EXPECT_EQ(request.GetSuggestions()->at(U("111")), 3);
  // A count of 0 is a value like any other and does not drop the suggestion.
  EXPECT_EQ(request.GetSuggestions()->at(U("222")), 0);

  const auto fetches = Of("/memberDir/get");
  // All the logins travel in a single fetch, and the repeated 111 is asked for once.
  ASSERT_EQ(fetches.size(), 1u);
  std::vector<std::string> logins;
  // The field "t" occurs once per login, so the list of fields is walked instead of looking up one
  // value.
  for (const auto& [name, value] : fetches[0].params)
    if (name == "t") logins.push_back(value);
  // The order of the logins in the fetch is not part of the contract tested here, so they are
  // sorted before comparing.
  std::sort(logins.begin(), logins.end());
  EXPECT_EQ(logins, (std::vector<std::string>{"111", "222"}));
  EXPECT_EQ(fetches[0].Param("aimsid"), "sid%3A1");

  ASSERT_NE(request.GetResults(), nullptr);
  ASSERT_EQ(request.GetResults()->entries.size(), 2u);
  // The profiles stay in the order of the server's answer, so entry 0 is 111.
  EXPECT_EQ(N(request.GetResults()->entries[0].profile.aimId), "111");
  EXPECT_FALSE(record->IsFailed());
}

TEST_F(QaroSuggestionsTest, AnswerVariants) {
  // expected is the result of Execute, and kept is how many suggestions remain readable after it.
  struct Case {
    TazuReply reply;
    int expected;
    std::size_t kept;
  };
  // Three levels of failure have their own results: 1 for a lost connection, 2 for a bad HTTP
  // status, 33 and 32 for the body's status 467 and 500. A body of the wrong shape gives -1,
  // including a status written as a string. Entries read before a broken one stay: with 111
  // complete and 222 lacking its count, one is kept.
  const Case cases[] = {
      {TazuReply::Json(Suggestions("", 467)), 33, 0},
      {TazuReply::Json(Suggestions("", 500)), 32, 0},
      {TazuReply::Json(Suggestions("{\"sn\":\"111\",\"mutualFriends\":1},{\"sn\":\"222\"}")), -1, 1},
      {TazuReply::Json(Suggestions("{\"sn\":\"111\",\"mutualFriends\":1},7")), -1, 1},
      {TazuReply::Json("{\"response\":{\"statusCode\":\"200\"}}"), -1, 0},
      {TazuReply::Json("not json"), -1, 0},
      {TazuReply::Json(""), -1, 0},
      {TazuReply::Http(502, "<html/>"), 2, 0},
      {TazuReply::Drop(), 1, 0},
  };
  for (const Case& c : cases) {
    server_.Queue(CQaroGetSuggestedContacts::kPath, c.reply);
    auto record = Record();
    CQaroGetSuggestedContacts request(tazu_test::NewStop(), Login(), &session_, record, 20);
    EXPECT_EQ(request.Execute(), c.expected) << c.reply.body;
    EXPECT_EQ(request.GetSuggestions()->size(), c.kept) << c.reply.body;
    // No profile fetch and the record untouched.
    EXPECT_EQ(record->GetState(), XOBRA_OperationNew) << c.reply.body;
  }
  // Checked once after the loop, which covers all the cases, since the server's request list is
  // not cleared in between.
  EXPECT_TRUE(Of("/memberDir/get").empty());
}

TEST_F(QaroSuggestionsTest, FailedProfileFetchFailsTheRecordOnly) {
  server_.SetReply(CQaroGetSuggestedContacts::kPath,
                   TazuReply::Json(Suggestions("{\"sn\":\"111\",\"mutualFriends\":1}")));
  server_.SetReply("/memberDir/get", TazuReply::Drop());
  auto record = Record();
  CQaroGetSuggestedContacts request(tazu_test::NewStop(), Login(), &session_, record, 20);
  // The suggestions themselves arrived, so the request succeeds. The lost connection of the second
  // step appears as error 1 on the record.
  EXPECT_EQ(request.Execute(), 0);
  EXPECT_TRUE(record->IsFailed());
  EXPECT_EQ(record->GetErrorCode(), 1);

  server_.Queue(CQaroGetSuggestedContacts::kPath, TazuReply::Json(Suggestions("{\"sn\":\"111\",\"mutualFriends\":1}")));
  // The same good answer with a null record gives -1, because there is nothing to report the
  // profile fetch to.
  CQaroGetSuggestedContacts orphan(tazu_test::NewStop(), Login(), &session_, nullptr, 20);
  EXPECT_EQ(orphan.Execute(), -1);
}

TEST_F(QaroSuggestionsTest, StopBeforeSendingSendsNothing) {
  server_.SetReply(CQaroGetSuggestedContacts::kPath, TazuReply::Json(Suggestions("")));
  XOBRA_EVENT stop = tazu_test::NewStop();
  stop->Set();
  CQaroGetSuggestedContacts request(stop, Login(), &session_, Record(), 20);
  EXPECT_EQ(request.Execute(), -1);
  // The stop event is set before Execute, so neither the suggestion request nor a profile fetch
  // may reach the server.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
