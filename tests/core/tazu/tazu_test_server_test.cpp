// The Tazu test server itself: reply scripting, JSON answers, recorded
// parameters and its own signature check.
#include <gtest/gtest.h>

#include "core/net/http_data_loader.h"
#include "core/tazu/qaro/qaro_encoding.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace {

using tazu_test::N;
using tazu_test::NewStop;
using tazu_test::U;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// Drives the loopback test server with the client's own HTTP loader and checks both the answers
// that come back and the requests the server recorded. The first test needs no server: it pins the
// signing, encoding and form-splitting helpers to fixed values. Each of the others builds its own
// server, scripts replies by path before sending, and runs its requests one after another, so
// replies and recorded requests can be matched by position.
TEST(TazuTestServerTest, IndependentHelpersKnownAnswers) {
  // openssl dgst -sha256 -hmac k over "x", base64.
  EXPECT_EQ(velkin_test::HmacSha256Base64("x", "k"), "w47ciBXISJ9kc4l49EAI+FljRVRfC6po72/PXFPlcYk=");
  EXPECT_EQ(velkin_test::PercentEncode("a b&c~\xC3\xA9"), "a%20b%26c~%C3%A9");
  // A name without an equals sign still yields a pair, and only the first equals sign splits, so
  // "d=x=y" gives "d" and "x=y".
  auto params = velkin_test::SplitFormParams("a=1&b=&c&d=x=y");
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(params[2].first, "c");
  EXPECT_EQ(params[3].second, "x=y");
}

TEST(TazuTestServerTest, QueuedThenStandingThenNotFoundAndJson) {
  TazuTestServer server;
  // The queued reply is used up by the first "/p" request, the second falls back to the standing
  // XML reply, and "/q" has neither, so it ends in a 404.
  server.Queue("/p", TazuReply::Json("{\"a\":1}"));
  server.SetReply("/p", TazuReply::Xml(TazuTestServer::Envelope(200)));
  std::vector<std::string> bodies;
  std::vector<std::string> statuses;
  for (const char* path : {"/p", "/p", "/q"}) {
    XOBRA_CHttpDataLoader loader(U(server.HttpBase() + path), XOBRA_CHttpDataLoader::kGet, false);
    loader.AddParam("x", "1");
    // Execute returns 0 for the 404 as well: it reports that the exchange completed, and the HTTP
    // status has to be read separately.
    ASSERT_EQ(loader.Execute(NewStop()), 0);
    statuses.push_back(N(loader.GetResponseCode()));
    bodies.push_back(N(loader.GetResponseString()));
  }
  EXPECT_EQ(bodies[0], "{\"a\":1}");
  EXPECT_EQ(bodies[1], "<response><statusCode>200</statusCode></response>");
  EXPECT_EQ(statuses[2], "404");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/p");
  EXPECT_EQ(requests[0].Param("x"), "1");
  EXPECT_FALSE(requests[0].HasSignature());
  EXPECT_FALSE(requests[0].secure);
}

TEST(TazuTestServerTest, HandlersAnswerAfterTheQueueAndBeforeTheStandingReply) {
  TazuTestServer server;
  // Four requests trace the precedence: "/h" takes the queued reply, then its handler in spite of
  // the standing one; "/s" keeps its standing reply over the "*" handler, which answers only
  // "/other".
  server.Queue("/h", TazuReply::Json("queued"));
  server.SetReply("/h", TazuReply::Json("standing"));
  server.SetHandler("/h", [](const velkin_test::TazuRequest& r) { return TazuReply::Json("handled " + r.Param("x")); });
  server.SetReply("/s", TazuReply::Json("standing s"));
  server.SetHandler("*", [](const velkin_test::TazuRequest& r) { return TazuReply::Json("any " + r.path); });
  std::vector<std::string> bodies;
  for (const char* path : {"/h", "/h", "/s", "/other"}) {
    XOBRA_CHttpDataLoader loader(U(server.HttpBase() + path), XOBRA_CHttpDataLoader::kGet, false);
    loader.AddParam("x", "1");
    ASSERT_EQ(loader.Execute(NewStop()), 0);
    bodies.push_back(N(loader.GetResponseString()));
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"queued", "handled 1", "standing s", "any /other"}));
}

TEST(TazuTestServerTest, ChecksOrderAndSignatureOfSignedRequests) {
  TazuTestServer server;
  server.SetSessionKey("key");
  server.SetReply("/s", TazuReply::Http(200, "ok"));
  const std::string url = server.HttpBase() + "/s";
  // The rows show that the two checks are independent: a wrong key fails validity with sorted
  // parameters, while b before a fails the order check yet still verifies.
  struct Case {
    QaroParams params;
    std::string key;
    bool sorted;
    bool valid;
  } cases[] = {
      {{{"a", "1"}, {"b", "2"}}, "key", true, true},
      {{{"a", "1"}, {"b", "2"}}, "wrong", true, false},
      {{{"b", "2"}, {"a", "1"}}, "key", false, true},
  };
  for (const Case& c : cases) {
    QaroParams params = c.params;
    // The signature covers c.params, not the copy being extended, so sig_sha256 is never part of
    // its own input. The row's order is kept for both signing and sending.
    params.emplace_back("sig_sha256", QaroSignRequest(url, QaroJoinParams(c.params), c.key, true));
    XOBRA_CHttpDataLoader loader(U(url), XOBRA_CHttpDataLoader::kPost, false);
    for (const auto& p : params) loader.AddParam(p);
    ASSERT_EQ(loader.Execute(NewStop()), 0);
  }
  auto requests = server.Requests();
  // The loop below indexes cases by request position, so a differing count must stop the test
  // here.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_TRUE(requests[i].HasSignature());
    EXPECT_EQ(requests[i].signatureSorted, cases[i].sorted) << i;
    EXPECT_EQ(requests[i].signatureValid, cases[i].valid) << i;
  }
}

}  // namespace
