// Directory search and profile requests against the Tazu test server:
// search or fetch by the keyword's form, the exact bodies (the match text
// written out by hand, then percent-encoded), the reading modes, every
// status code and the criteria record's failure reporting.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/dispatcher/requests/user_match_criteria.h"
#include "core/runtime/containers/value_container.h"
#include "core/tazu/requests/qaro_member_dir.h"
#include "platform/core/box.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace {

using tazu_test::N;
using tazu_test::NewStop;
using tazu_test::U;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// Plain inputs for Make. The defaults describe an empty search: no ids, no age range, no gender,
// no country, and nothing skipped.
struct Criteria {
  std::vector<const char16_t*> ids;
  std::int32_t ageMin = 0;
  std::int32_t ageMax = 0;
  // 1 is sent as male and 0 as female, while -1 and 2 add no criterion. The default therefore
  // cannot be 0.
  std::int32_t gender = -1;
  bool online = false;
  // Null leaves the country key out of the container, while an empty text sets it. Neither adds a
  // criterion.
  const char16_t* country = nullptr;
  // The number of entries to skip: 40 goes out as nToSkip=40.
  std::int32_t position = 0;
};

// Fills a value container and lets the record read it, so that the tests cover this reading step
// too. The ids do not pass through the container but are added to the record directly.
std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> Make(const Criteria& c) {
  auto record = std::make_shared<XOBRA_CUserMatchCriteriaSearch>(platform::Guid::NewGuid());
  auto container = platform::make<GUI::CValueContainer>();
  container->SetValue(u"usersearch_age_min", platform::box<std::int32_t>(c.ageMin));
  container->SetValue(u"usersearch_age_max", platform::box<std::int32_t>(c.ageMax));
  container->SetValue(u"usersearch_gender", platform::box<std::int32_t>(c.gender));
  container->SetValue(u"usersearch_online", platform::box(c.online));
  container->SetValue(u"usersearch_position", platform::box<std::int32_t>(c.position));
  if (c.country) container->SetValue(u"usersearch_country", platform::box(platform::String(c.country)));
  record->ReadControl(container);
  for (const char16_t* id : c.ids) record->AddUserId(XOBRA_CString(id));
  return record;
}

// The first name is derived from the id, 222 giving F222, so a check can tell which entry it
// holds.
std::string Entry(const std::string& aimId) {
  return "<info><profile><aimId>" + aimId + "</aimId><firstName>F" + aimId + "</firstName></profile></info>";
}

// The session result is filled in by hand, so no session start has to run first. The search goes
// over plain HTTP, so the fixture does not check for certificates.
class QaroMemberDirTest : public ::testing::Test {
 protected:
  QaroMemberDirTest() : session_(&creator_) { session_.aimsid = U("sid:1"); }

  std::shared_ptr<XOBRA_CTazuLogin> Login() { return tazu_test::MakeLogin("me", "pw"); }
  static std::string Data(const std::string& inner) { return TazuTestServer::Envelope(200, "<data>" + inner + "</data>"); }
  // nTotal stays 7 whatever entries are passed, so a total counted from the entries would be
  // noticed.
  static std::string Results(const std::string& entries) {
    return Data("<results><nTotal>7</nTotal><nSkipped>0</nSkipped><nProfiles>2</nProfiles><infoArray>" + entries +
                "</infoArray></results>");
  }

  // Only its address matters: it goes into the session result and has to come back from the
  // failure object.
  int creator_ = 0;
  tazu_test::TazuServerFixture fixture_;
  TazuTestServer& server_ = fixture_.Server();
  CQaroStartSessionResult session_;
};

TEST_F(QaroMemberDirTest, MatchTextFromTheCriteria) {
  struct Case {
    Criteria criteria;
    const char* match;
  } cases[] = {
      {{{}, 18, 30, 1, true, u"RU"}, "age=18-30,online=1,gender=male,homeAddress.country=RU"},
      {{{}, 0, 30, -1, false, nullptr}, ""},
      {{{}, 18, 0, 0, false, nullptr}, "gender=female"},
      {{{}, 1, 1, 2, true, u""}, "age=1-1,online=1"},
      {{{u"vasya"}, 20, 25, 0, true, u"DE"}, "keyword=vasya,age=20-25,online=1,gender=female,homeAddress.country=DE"},
      // An e-mail address or a number searches by itself.
      {{{u"a@b.ru"}, 18, 30, 1, true, u"RU"}, "keyword=a@b.ru"},
      {{{u"123"}, 18, 30, 1, true, u"RU"}, "keyword=123"},
      // Separators inside values cannot add criteria.
      {{{u"x,online=0"}, 0, 0, -1, false, u"RU,age=1-99"},
       "keyword=x%2Conline%3D0,homeAddress.country=RU%2Cage%3D1-99"},
      {{{u"100%"}, 0, 0, -1, false, nullptr}, "keyword=100%25"},
  };
  // The rows fix these rules: an age range needs both ends above zero, online is added only when
  // true, and a keyword comes first. Inside values the comma, equals sign and percent sign are
  // escaped, while the @ sign stays.
  for (const Case& c : cases) {
    auto record = Make(c.criteria);
    EXPECT_EQ(N(CQaroSearchMemberDir::BuildMatch(*record)), c.match);
  }
}

TEST_F(QaroMemberDirTest, CriteriaSearchBody) {
  server_.Queue(CQaroSearchMemberDir::kSearchPath, TazuReply::Xml(Results(Entry("111") + Entry("222"))));
  auto record = Make({{}, 18, 30, 1, true, u"RU", 40});
  CQaroSearchMemberDir request(NewStop(), Login(), &session_, record);
  EXPECT_EQ(request.Execute(), 0);
  EXPECT_EQ(record->GetErrorCode(), 0);
  EXPECT_EQ(request.GetReadingMode(), 2);
  EXPECT_EQ(request.GetFailure(), nullptr);
  ASSERT_TRUE(request.GetResults());
  EXPECT_EQ(request.GetResults()->total, 7);
  ASSERT_EQ(request.GetResults()->entries.size(), 2u);
  EXPECT_EQ(N(request.GetResults()->entries[1].profile.firstName), "F222");

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].secure);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/memberDir/search");
  // The finished match text is encoded as one value, so its own commas and equals signs become %2C
  // and %3D. Decoding once gives the text back, as the last check shows.
  EXPECT_EQ(requests[0].http.body,
            "f=xml&aimsid=sid%3A1&nToGet=20&nToSkip=40&infoLevel=full&locale=ru-RU"
            "&match=age%3D18-30%2Conline%3D1%2Cgender%3Dmale%2ChomeAddress.country%3DRU");
  EXPECT_EQ(requests[0].Decoded("match"), "age=18-30,online=1,gender=male,homeAddress.country=RU");
}

TEST_F(QaroMemberDirTest, KeywordWithSeparatorsStaysOneCriterion) {
  server_.Queue(CQaroSearchMemberDir::kSearchPath, TazuReply::Xml(Results(Entry("1"))));
  auto record = Make({{u"a,b=c d"}, 0, 0, -1, false, nullptr});
  CQaroSearchMemberDir request(NewStop(), Login(), &session_, record);
  EXPECT_EQ(request.Execute(), 0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Two layers of encoding: building the match turns the comma into %2C, and encoding the body
  // turns that into %252C. The space separates nothing in the match, so only the body encodes it,
  // as %20.
  EXPECT_EQ(requests[0].Param("match"), "keyword%3Da%252Cb%253Dc%20d");
  // The server splits on "," and the first "=" and then decodes each value.
  const std::string match = requests[0].Decoded("match");
  // After one decoding, a bare comma would mean that the keyword had split into a second
  // criterion.
  EXPECT_EQ(match.find(','), std::string::npos);
  EXPECT_EQ(velkin_test::FormDecode(match.substr(match.find('=') + 1)), "a,b=c d");
}

// With numeric ids the search becomes a profile fetch, and the age, gender, online and country
// criteria are not sent. The number of logins picks the reading mode: 2 for two logins, 1 for a
// single one.
TEST_F(QaroMemberDirTest, NumericLoginsFetchProfiles) {
  // Two logins: one "t" each, the entries under "results".
  server_.Queue(CQaroSearchMemberDir::kGetPath, TazuReply::Xml(Results(Entry("123") + Entry("456"))));
  auto two = Make({{u"123", u"456"}, 18, 30, 1, true, u"RU"});
  CQaroSearchMemberDir request(NewStop(), Login(), &session_, two);
  EXPECT_EQ(request.Execute(), 0);
  EXPECT_EQ(request.GetReadingMode(), 2);
  ASSERT_TRUE(request.GetResults());
  EXPECT_EQ(request.GetResults()->entries.size(), 2u);

  // One login: the entries straight under "data".
  server_.Queue(CQaroSearchMemberDir::kGetPath,
                TazuReply::Xml(Data("<nTotal>1</nTotal><infoArray>" + Entry("123") + "</infoArray>")));
  auto one = Make({{u"123"}});
  CQaroSearchMemberDir single(NewStop(), Login(), &session_, one);
  EXPECT_EQ(single.Execute(), 0);
  EXPECT_EQ(single.GetReadingMode(), 1);
  ASSERT_TRUE(single.GetResults());
  ASSERT_EQ(single.GetResults()->entries.size(), 1u);
  EXPECT_EQ(N(single.GetResults()->entries[0].profile.aimId), "123");

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/memberDir/get");
  EXPECT_EQ(requests[0].http.body, "f=xml&aimsid=sid%3A1&infoLevel=full&locale=ru-RU&t=123&t=456");
  EXPECT_EQ(requests[1].http.body, "f=xml&aimsid=sid%3A1&infoLevel=full&locale=ru-RU&t=123");
}

// The profile request sends an e-mail address or other text as a t parameter too, not just
// numbers. Without encoding, the ampersand in the second id would start a t parameter of its own.
TEST_F(QaroMemberDirTest, ProfileFetchEncodesEveryLogin) {
  server_.Queue(CQaroSearchMemberDir::kGetPath, TazuReply::Xml(Results(Entry("a"))));
  auto record = Make({{u"bob@x.ru", u"a&t=evil"}});
  CQaroProfileMemberDir request(NewStop(), Login(), &session_, record);
  EXPECT_EQ(request.Execute(), 0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/memberDir/get");
  EXPECT_EQ(requests[0].http.body, "f=xml&aimsid=sid%3A1&infoLevel=full&locale=ru-RU&t=bob%40x.ru&t=a%26t%3Devil");
}

TEST_F(QaroMemberDirTest, ReadingModes) {
  // Mode 3 (suggestions) reads "data" itself, even for several logins.
  server_.Queue(CQaroSearchMemberDir::kGetPath, TazuReply::Xml(Data("<infoArray>" + Entry("9") + "</infoArray>")));
  auto record = Make({{u"9", u"8"}});
  // The mode passed in wins over the one that the login count would pick, which would be 2 here.
  CQaroSearchMemberDir suggestions(NewStop(), Login(), &session_, record, CQaroSearchMemberDir::kModeSuggestions);
  EXPECT_EQ(suggestions.Execute(), 0);
  EXPECT_EQ(suggestions.GetReadingMode(), 3);
  ASSERT_TRUE(suggestions.GetResults());
  EXPECT_EQ(suggestions.GetResults()->entries.size(), 1u);

  // Straight calls of the data reader.
  auto fetch = [&](int mode, const std::string& xml) {
    // Runs the reader on a parsed document without calling Execute, so no reply has to be queued.
    CQaroSearchMemberDir request(NewStop(), Login(), &session_, record, mode);
    XMLTag root(nullptr);
    EXPECT_TRUE(root.Parse(U(xml)));
    return request.ParseData(&root);
  };
  const std::string withResults = "<data><results><infoArray>" + Entry("1") + "</infoArray></results></data>";
  const std::string direct = "<data><infoArray>" + Entry("1") + "</infoArray></data>";
  EXPECT_EQ(fetch(CQaroSearchMemberDir::kModeResults, withResults), 0);
  EXPECT_EQ(fetch(CQaroSearchMemberDir::kModeResults, direct), -1);  // no "results"
  EXPECT_EQ(fetch(CQaroSearchMemberDir::kModeData, direct), 0);
  // The data element is there but has no list of its own, which counts as nothing found, 17. The
  // opposite mismatch, mode 2 without a results element, is -1.
  EXPECT_EQ(fetch(CQaroSearchMemberDir::kModeData, withResults), 17);
  EXPECT_EQ(fetch(CQaroSearchMemberDir::kModeSuggestions, direct), 0);
  EXPECT_EQ(fetch(CQaroSearchMemberDir::kModeUnset, direct), 3);
  CQaroSearchMemberDir request(NewStop(), Login(), &session_, record, CQaroSearchMemberDir::kModeData);
  EXPECT_EQ(request.ParseData(nullptr), -1);
}

struct ProfileFetchCase {
  TazuReply reply;
  int code;
  // The text from the envelope, or empty when the server sent none. A status without a code of its
  // own, such as 603, has its number appended, but only when there is a text.
  const char* errorText;
};

// The code tells where the fetch failed: 1 for a dropped connection, 2 for an HTTP error, 3 for a
// reply without usable data, and otherwise a code chosen by the envelope status. With a single
// login the list is read straight under data.
TEST_F(QaroMemberDirTest, StatusCodesOfProfileFetch) {
  const ProfileFetchCase cases[] = {
      {TazuReply::Xml(Data("<infoArray>" + Entry("1") + "</infoArray>")), 0, ""},
      {TazuReply::Xml(Data("<infoArray/>")), 17, ""},
      {TazuReply::Xml(TazuTestServer::Envelope(200)), 3, ""},
      {TazuReply::Xml(TazuTestServer::Envelope(401, "", "auth")), 6, "auth"},
      {TazuReply::Xml(TazuTestServer::Envelope(462, "", "slow")), 14, "slow"},
      {TazuReply::Xml(TazuTestServer::Envelope(500, "", "bad")), 38, "bad"},
      {TazuReply::Xml(TazuTestServer::Envelope(601, "", "none")), 17, "none"},
      {TazuReply::Xml(TazuTestServer::Envelope(603, "", "odd")), 15, "odd statusCode = 603"},
      {TazuReply::Xml(TazuTestServer::Envelope(603)), 15, ""},
      {TazuReply::Xml("<answer><statusCode>200</statusCode></answer>"), 3, ""},
      {TazuReply::Xml("<response><data/></response>"), 3, ""},
      {TazuReply::Xml("no xml"), 3, ""},
      {TazuReply::Http(502), 2, ""},
      {TazuReply::Drop(), 1, ""},
  };
  for (const ProfileFetchCase& c : cases) {
    server_.Queue(CQaroSearchMemberDir::kGetPath, c.reply);
    auto record = Make({{u"42"}});
    CQaroProfileMemberDir request(NewStop(), Login(), &session_, record);
    EXPECT_EQ(request.Execute(), c.code) << c.reply.body;
    EXPECT_EQ(N(request.GetErrorText()), c.errorText) << c.reply.body;
    // The profile fetch reports its code itself; the record stays untouched.
    EXPECT_EQ(record->GetErrorCode(), 0);
    // 17 is left out because it also stands for a readable reply with an empty list, so the table
    // makes no claim about the results in that case.
    if (c.code != 0 && c.code != 17) {
      EXPECT_FALSE(request.GetResults()) << c.reply.body;
    }
    EXPECT_FALSE(request.GetLastError());  // no error records
  }
}

// A search reports failure through the criteria record: Execute returns 0 in these rows, and the
// results are an empty list rather than null. Callers have to look at the record's error code.
TEST_F(QaroMemberDirTest, SearchFailuresReachTheCriteriaRecord) {
  struct Case {
    TazuReply reply;
    // A results element without entries counts as nothing found, 17, while data without a results
    // element gives -1.
    int code;
    // Coarser than the code: 17 becomes not found, 38 wrong request, and the other failures in the
    // table generic.
    const char* errorType;
  } cases[] = {
      {TazuReply::Xml(Data("<results><infoArray/></results>")), 17, "usersearch_error_not_found"},
      {TazuReply::Xml(Data("<results/>")), 17, "usersearch_error_not_found"},
      {TazuReply::Xml(Data("<other/>")), -1, "usersearch_error_generic"},
      {TazuReply::Xml(TazuTestServer::Envelope(601)), 17, "usersearch_error_not_found"},
      {TazuReply::Xml(TazuTestServer::Envelope(500)), 38, "usersearch_error_wrong_request"},
      {TazuReply::Xml(TazuTestServer::Envelope(462)), 14, "usersearch_error_generic"},
      {TazuReply::Xml(TazuTestServer::Envelope(401)), 6, "usersearch_error_generic"},
      {TazuReply::Http(502), 2, "usersearch_error_generic"},
  };
  for (const auto& c : cases) {
    server_.Queue(CQaroSearchMemberDir::kSearchPath, c.reply);
    auto record = Make({{u"nick"}});
    CQaroSearchMemberDir request(NewStop(), Login(), &session_, record);
    EXPECT_EQ(request.Execute(), 0) << c.reply.body;
    EXPECT_EQ(record->GetErrorCode(), c.code) << c.reply.body;
    EXPECT_TRUE(record->IsFailed());
    ASSERT_TRUE(request.GetResults());
    EXPECT_TRUE(request.GetResults()->entries.empty());
    // GetFailure returns a base pointer, so the cast also checks the concrete type. The null check
    // has to stop the test before the calls below.
    auto* failure = dynamic_cast<const CQaroSearchMemberDirResult*>(request.GetFailure());
    ASSERT_NE(failure, nullptr);
    EXPECT_FALSE(failure->IsNumericLogin());
    // Compares pointers: the failure has to refer to the very record that was passed in, not to a
    // copy.
    EXPECT_EQ(failure->GetCriteria(), record);
    EXPECT_EQ(failure->GetCreator(), &creator_);
    auto container = platform::make<GUI::CValueContainer>();
    record->WriteToContainer(container);
    EXPECT_EQ(platform::unbox<platform::String>(container->GetValue(u"usersearch_error_type")).Str(),
              std::u16string(U(c.errorType).View()));
  }
  // A failed numeric fetch inside the search says so.
  server_.Queue(CQaroSearchMemberDir::kGetPath, TazuReply::Xml(TazuTestServer::Envelope(601)));
  auto record = Make({{u"77"}});
  CQaroSearchMemberDir request(NewStop(), Login(), &session_, record);
  EXPECT_EQ(request.Execute(), 0);
  EXPECT_EQ(record->GetErrorCode(), 17);
  auto* failure = dynamic_cast<const CQaroSearchMemberDirResult*>(request.GetFailure());
  ASSERT_NE(failure, nullptr);
  EXPECT_TRUE(failure->IsNumericLogin());
}

// A stop reaches the caller in two ways: the search returns 0 and puts -1 into the record, while
// the profile fetch returns -1 itself.
TEST_F(QaroMemberDirTest, StopAndMissingPreconditions) {
  auto stop = NewStop();
  stop->Set();
  auto record = Make({{u"nick"}});
  CQaroSearchMemberDir stopped(stop, Login(), &session_, record);
  EXPECT_EQ(stopped.Execute(), 0);
  EXPECT_EQ(record->GetErrorCode(), -1);
  CQaroProfileMemberDir stoppedProfile(stop, Login(), &session_, Make({{u"1"}}));
  EXPECT_EQ(stoppedProfile.Execute(), -1);
  EXPECT_EQ(server_.RequestCount(), 0u);

  // Without a record the search has nowhere to put its code, so here -1 is the return value.
  CQaroSearchMemberDir noCriteria(NewStop(), Login(), &session_, nullptr);
  EXPECT_EQ(noCriteria.Execute(), -1);
  CQaroProfileMemberDir noCriteriaProfile(NewStop(), Login(), &session_, nullptr);
  EXPECT_EQ(noCriteriaProfile.Execute(), -1);
  auto orphan = Make({{u"1"}});
  CQaroProfileMemberDir noSession(NewStop(), Login(), nullptr, orphan);
  EXPECT_EQ(noSession.Execute(), -1);
  // Still zero, so the missing criteria and the missing session were noticed before anything was
  // sent.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(QaroMemberDirTest, SearchTimesOutOnAStalledServer) {
  // The stop event ends a stalled exchange at once: a stop, not a failure
  // of the network.
  server_.Queue(CQaroSearchMemberDir::kSearchPath, TazuReply::Stall());
  auto stop = NewStop();
  auto record = Make({{u"nick"}});
  std::thread stopper([stop] {
    // The pause gives the request time to reach the stalled server. A stop that came earlier would
    // end in the same codes, so the outcome does not hang on the timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop->Set();
  });
  CQaroSearchMemberDir request(stop, Login(), &session_, record);
  EXPECT_EQ(request.Execute(), 0);
  // Destroying a std::thread that is still joinable ends the program, so no ASSERT may return
  // between its start and this join.
  stopper.join();
  // -1 is the code of a stop. The profile fetch reports a dropped connection as 1, and a stop must
  // not look like that.
  EXPECT_EQ(record->GetErrorCode(), -1);
}

}  // namespace
