// The HTTP loader against hostile loopback servers, on both of its paths:
// the platform web request (no proxy) and its own HTTP/1.0 client through a
// real tinyproxy. Redirects go only where the redirect rule allows, every
// failure keeps its code, a drip ends at the request's time-out, and a body
// announced large but sent small costs only what arrived.
#define VELKIN_DEFINE_ALLOCATION_METER
#include "tests/support/allocation_meter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "core/net/http_data_loader.h"
#include "platform/net/redirect_policy.h"
#include "platform/net/stream_socket.h"
#include "platform/net/web_request.h"
#include "tests/core/net/proxy_settings.h"
#include "tests/servers/hostile_http.h"
#include "tests/servers/http_test_server.h"
#include "tests/servers/real_proxies.h"
#include "tests/servers/test_pki.h"

namespace {

using net_test::Proxy;
using net_test::U;
using platform::net::AddressScope;
using platform::net::RedirectVerdict;
using velkin_test::HttpRequestRecord;
using velkin_test::HttpTestServer;
namespace hostile = velkin_test::hostile;

// Refused targets and too many redirects end in this same code on both paths, so the tests also
// count requests to see how far a redirect got.
constexpr std::int32_t kRedirectFailed = platform::net::kWebErrorRedirectFailed;

// ---- the rule itself ----

TEST(RedirectPolicyTest, ScopesOfHosts) {
  const struct {
    const char* host;
    AddressScope scope;
  } cases[] = {
      {"127.0.0.1", AddressScope::Loopback},     {"127.1", AddressScope::Loopback},
      {"2130706433", AddressScope::Loopback},    {"0x7f000001", AddressScope::Loopback},
      {"0.0.0.0", AddressScope::Loopback},       {"localhost", AddressScope::Loopback},
      {"LOCALHOST.", AddressScope::Loopback},    {"a.localhost", AddressScope::Loopback},
      {"[::1]", AddressScope::Loopback},         {"::ffff:127.0.0.1", AddressScope::Loopback},
      {"169.254.169.254", AddressScope::LinkLocal}, {"[fe80::1%25eth0]", AddressScope::LinkLocal},
      {"::ffff:169.254.1.1", AddressScope::LinkLocal}, {"10.1.2.3", AddressScope::Private},
      {"172.16.0.1", AddressScope::Private},     {"172.31.255.255", AddressScope::Private},
      {"192.168.1.1", AddressScope::Private},    {"100.64.0.1", AddressScope::Private},
      {"[fd00::1]", AddressScope::Private},      {"172.32.0.1", AddressScope::Public},
      {"100.128.0.1", AddressScope::Public},     {"8.8.8.8", AddressScope::Public},
      {"files.velkin.net", AddressScope::Public}, {"cafe.bad", AddressScope::Public},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::net::ScopeOfHost(c.host), c.scope) << c.host;
}

TEST(RedirectPolicyTest, Verdicts) {
  // The downgrade check looks at the hop being left: an http origin that has moved on to https may
  // not return to http. The internal check depends on the origin instead, so a request that began
  // at a loopback or private address may go to another one. Link-local targets are refused even
  // from a private origin. A user part such as "user@" is passed over before the host is judged,
  // and a relative target must be made absolute first, since it has no scheme to accept.
  const struct {
    const char* origin;
    const char* from;
    const char* to;
    RedirectVerdict verdict;
  } cases[] = {
      {"http://a.test/", "http://a.test/", "https://b.test/x", RedirectVerdict::Allowed},
      {"http://a.test/", "http://a.test/", "ftp://b.test/x", RedirectVerdict::BadScheme},
      {"http://a.test/", "http://a.test/", "gopher://b.test/", RedirectVerdict::BadScheme},
      {"http://a.test/", "http://a.test/", "/relative", RedirectVerdict::BadScheme},
      {"https://a.test/", "https://a.test/", "http://a.test/x", RedirectVerdict::Downgrade},
      {"http://a.test/", "https://b.test/", "HTTP://c.test/", RedirectVerdict::Downgrade},
      {"http://a.test/", "http://a.test/", "http://169.254.169.254/latest", RedirectVerdict::LinkLocal},
      {"http://10.0.0.1/", "http://10.0.0.1/", "http://[fe80::1]/", RedirectVerdict::LinkLocal},
      {"http://a.test/", "http://a.test/", "http://127.0.0.1:8080/", RedirectVerdict::InternalFromPublic},
      {"http://a.test/", "http://a.test/", "http://user@10.0.0.7/", RedirectVerdict::InternalFromPublic},
      {"http://a.test/", "http://a.test/", "http://localhost/", RedirectVerdict::InternalFromPublic},
      {"http://127.0.0.1:1/", "http://127.0.0.1:1/", "http://10.0.0.7/", RedirectVerdict::Allowed},
      {"http://192.168.0.2/", "http://192.168.0.2/", "http://localhost:9/", RedirectVerdict::Allowed},
      {"http://a.test/", "http://b.test/", "http://a.test/back", RedirectVerdict::Allowed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::net::CheckRedirect(c.origin, c.from, c.to), c.verdict) << c.origin << " " << c.to;
}

// ---- the loader on both paths ----

enum class Path { kDirect, kProxy };

std::string Name(Path path) { return path == Path::kDirect ? "direct" : "through tinyproxy"; }

// What one request left behind, copied out so that it outlives the loader. A result of 0 is
// success and -1 failure, with the reason in code; the status is empty for the failures in
// EveryFailureKeepsItsCode.
struct Outcome {
  int result = 0;
  std::int32_t code = 0;
  std::string status;
  std::size_t bodySize = 0;
};

// The certificates are made once and shared by the suite, while each test gets its own tinyproxy
// process. Every request goes through Get, so both paths are driven and reported in the same way
// and a test can simply loop over them.
class HostileServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = std::make_unique<velkin_test::TestPki>(); }
  static void TearDownTestSuite() { pki_.reset(); }
  void SetUp() override {
    // A skip here leaves out the test body, but TearDown still runs. It touches global settings
    // alone, so it does not matter that tinyproxy_ is still null then.
    if (!pki_->Ok()) GTEST_SKIP() << "the openssl tool could not make test certificates";
    // Makes the loader accept the certificates of the local https servers; without it their
    // handshakes would fail, as UntrustedServerIsATlsFailure shows.
    platform::net::TlsSettings::SetAdditionalCaFile(pki_->CaFile());
    tinyproxy_ = std::make_unique<velkin_test::RealTinyproxy>();
    ASSERT_TRUE(tinyproxy_->Ok()) << tinyproxy_->Why();
  }
  void TearDown() override {
    // These settings are static and shared by the process, so they are put back here to keep one
    // test's certificates and host names out of the next.
    platform::net::TlsSettings::SetAdditionalCaFile("");
    platform::net::WebRequest::SetResolveOverrides({});
  }

  // One GET of `url` on `path`; `proxyPort` replaces the suite's tinyproxy.
  Outcome Get(Path path, const std::string& url, int timeoutMs = 10000, std::uint16_t proxyPort = 0) {
    // The loader takes the https choice as a separate argument, so it is derived from the URL to
    // keep the two in step. The comparison is case-sensitive; the URLs in these tests use lower
    // case.
    const bool https = url.rfind("https://", 0) == 0;
    XOBRA_ProxyInfo proxy =
        path == Path::kDirect ? Proxy(0) : Proxy(1, "127.0.0.1", proxyPort != 0 ? proxyPort : tinyproxy_->Port());
    XOBRA_CHttpDataLoader loader(U(url), proxy, XOBRA_CHttpDataLoader::kGet, https);
    loader.SetReceiveTimeout(timeoutMs);
    Outcome out;
    out.result = loader.Execute(platform::sync::Event::Create(true, false));
    // The error code, status and body are read after Execute has returned, because they describe
    // the finished request.
    out.code = loader.GetErrorCode();
    out.status = platform::Utf16ToUtf8(loader.GetResponseCode().View());
    out.bodySize = static_cast<std::size_t>(XOBRA_CReaderWriter(loader.GetResponseBody()).GetUnreadSize());
    return out;
  }

  static inline std::unique_ptr<velkin_test::TestPki> pki_;
  std::unique_ptr<velkin_test::RealTinyproxy> tinyproxy_;
};

TEST_F(HostileServerTest, RedirectTable) {
  // Stands where an allowed redirect leads. Its request count tells whether the loader really went
  // there, which the error code alone would not prove.
  HttpTestServer target([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "reached"); });
  const std::string targetPort = std::to_string(target.Port());
  struct Case {
    const char* name;
    std::string location;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"ftp scheme", "ftp://127.0.0.1:" + targetPort + "/x", false},
      {"gopher scheme", "gopher://127.0.0.1:" + targetPort + "/x", false},
      {"link-local", "http://169.254.169.254/latest/meta-data/", false},
      {"link-local IPv6", "http://[fe80::1]:" + targetPort + "/", false},
      {"link-local in numeric form", "http://2852039166/", false},
      {"loopback to loopback", "http://localhost:" + targetPort + "/ok", true},
  };
  for (Path path : {Path::kDirect, Path::kProxy}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(Name(path) + ": " + c.name);
      HttpTestServer origin(hostile::RedirectTo(c.location));
      // The target is shared by all rows and both paths, so its count is compared with the value
      // before this request. The origin is new for each row and can be checked against 1.
      const std::size_t before = target.RequestCount();
      const Outcome out = Get(path, origin.Base() + "/start");
      EXPECT_EQ(origin.RequestCount(), 1u);
      if (c.allowed) {
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.status, "200");
        EXPECT_EQ(target.RequestCount(), before + 1);
      } else {
        EXPECT_EQ(out.result, -1);
        EXPECT_EQ(out.code, kRedirectFailed);
        // The refusal has to come before the hop is made: an unchanged count means that no request
        // reached the target.
        EXPECT_EQ(target.RequestCount(), before);
      }
    }
  }
}

TEST_F(HostileServerTest, NoDowngradeFromHttpsToHttp) {
  HttpTestServer plain([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "clear"); });
  // Both servers are on localhost, so the address rule would let this redirect pass and the step
  // from https to http is the one reason to refuse it.
  HttpTestServer secure(hostile::RedirectTo(plain.Base("localhost") + "/clear"), pki_->ServerCert(),
                        pki_->ServerKey());
  for (Path path : {Path::kDirect, Path::kProxy}) {
    SCOPED_TRACE(Name(path));
    const Outcome out = Get(path, secure.Base("localhost") + "/start");
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.code, kRedirectFailed);
  }
  // One request for each path: the first hop was really made and answered, so the failure comes
  // from the redirect and not from the TLS handshake.
  EXPECT_EQ(secure.RequestCount(), 2u);
  EXPECT_EQ(plain.RequestCount(), 0u);
}

TEST_F(HostileServerTest, NothingInternalFromAPublicRequest) {
  HttpTestServer inner([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "inner"); });
  const std::string innerPort = std::to_string(inner.Port());
  const std::vector<std::string> locations = {"http://127.0.0.1:" + innerPort + "/",
                                              "http://localhost:" + innerPort + "/", "http://10.0.0.1/",
                                              "http://192.168.1.1/admin"};
  for (const std::string& location : locations) {
    // A new origin for each location, so the count of 2 at the end of the loop covers one direct
    // and one proxied request.
    HttpTestServer origin(hostile::RedirectTo(location));
    // The direct path reaches "public.test" through a fixed resolver answer.
    platform::net::WebRequest::SetResolveOverrides(
        {"public.test:" + std::to_string(origin.Port()) + ":127.0.0.1",
         "inner.test:" + innerPort + ":127.0.0.1"});
    {
      SCOPED_TRACE("direct: " + location);
      const Outcome out = Get(Path::kDirect, "http://public.test:" + std::to_string(origin.Port()) + "/start");
      EXPECT_EQ(out.result, -1);
      EXPECT_EQ(out.code, kRedirectFailed);
    }
    {
      // Through tinyproxy, whose upstream is the hostile server: it answers
      // for "public.test".
      SCOPED_TRACE("through tinyproxy: " + location);
      velkin_test::RealTinyproxy chained("", "", "127.0.0.1:" + std::to_string(origin.Port()));
      ASSERT_TRUE(chained.Ok()) << chained.Why();
      // The URL needs no port here, since the chained proxy hands the request to the origin
      // whatever host it names. The time-out is the default, written out because the proxy port
      // comes after it in the parameter list.
      const Outcome out = Get(Path::kProxy, "http://public.test/start", 10000, chained.Port());
      EXPECT_EQ(out.result, -1);
      EXPECT_EQ(out.code, kRedirectFailed);
    }
    EXPECT_EQ(origin.RequestCount(), 2u);
  }
  // A name is judged by the address it resolves to before anything is sent.
  HttpTestServer origin(hostile::RedirectTo("http://inner.test:" + innerPort + "/"));
  // An override is tied to a host and port, and this origin has a port of its own, so the table is
  // set again. "inner.test" looks public by name; what gives it away is the loopback address it
  // resolves to.
  platform::net::WebRequest::SetResolveOverrides(
      {"public.test:" + std::to_string(origin.Port()) + ":127.0.0.1", "inner.test:" + innerPort + ":127.0.0.1"});
  const Outcome out = Get(Path::kDirect, "http://public.test:" + std::to_string(origin.Port()) + "/start");
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.code, kRedirectFailed);
  // Covers the whole test: not one of the redirects above, on either path, reached the inner
  // server.
  EXPECT_EQ(inner.RequestCount(), 0u);
}

// Connections are kept between requests of the direct path; the next request
// rides on one, but nothing else of the earlier request (its cookies) does.
TEST_F(HostileServerTest, KeptConnectionServesTheNextRequestButCarriesNothingElse) {
  // The cookie is set in answer to the first target alone, so a Cookie header on the second
  // request could only have been carried over.
  HttpTestServer server([](const HttpRequestRecord& r) {
    return HttpTestServer::Answer(200, "n", r.target == "/first" ? "Set-Cookie: sid=secret; Path=/\r\n" : "");
  });
  server.KeepConnections();
  EXPECT_EQ(Get(Path::kDirect, server.Base() + "/first").result, 0);
  EXPECT_EQ(Get(Path::kDirect, server.Base() + "/second").result, 0);
  const auto requests = server.Requests();
  // Stops here if a request is missing, because the second one is indexed below.
  ASSERT_EQ(requests.size(), 2u);
  // Two requests over one accepted connection prove the reuse; without it, the missing cookie
  // would say nothing about kept connections.
  EXPECT_EQ(server.AcceptedCount(), 1);
  EXPECT_FALSE(requests[1].HasHeader("Cookie"));
}

// A connection kept from a request made straight to an internal server is not
// a way around the redirect rule: the hop to it opens (and checks) its own.
TEST_F(HostileServerTest, KeptConnectionIsNeverARedirectShortcut) {
  HttpTestServer inner([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "inner"); });
  // The inner server has to hold its connection open, otherwise there would be nothing left for
  // the redirect to ride on and the test would pass without testing the rule.
  inner.KeepConnections();
  const std::string innerPort = std::to_string(inner.Port());
  HttpTestServer origin(hostile::RedirectTo("http://inner.test:" + innerPort + "/"));
  platform::net::WebRequest::SetResolveOverrides(
      {"public.test:" + std::to_string(origin.Port()) + ":127.0.0.1", "inner.test:" + innerPort + ":127.0.0.1"});
  // Straight to it: allowed (the caller chose the address), and kept.
  EXPECT_EQ(Get(Path::kDirect, "http://inner.test:" + innerPort + "/").result, 0);
  // The redirect below is compared with this count of 1, so the direct request has to have arrived
  // exactly once.
  ASSERT_EQ(inner.RequestCount(), 1u);
  const Outcome out = Get(Path::kDirect, "http://public.test:" + std::to_string(origin.Port()) + "/start");
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.code, kRedirectFailed);
  // The hop would have needed no new connection, and still no second request arrived.
  EXPECT_EQ(inner.RequestCount(), 1u);
}

TEST_F(HostileServerTest, RedirectLoopEndsWithTheRedirectError) {
  // Declared before it is created because the handler needs the server's own address. It captures
  // the pointer by reference and reads it when a request comes in, by which time it is set.
  std::unique_ptr<HttpTestServer> server;
  server = std::make_unique<HttpTestServer>(
      [&](const HttpRequestRecord&) { return HttpTestServer::Answer(302, "", "Location: " + server->Base() + "/again\r\n"); });
  // The direct path makes the first request and ten redirects; the proxy
  // path ten requests in all.
  for (Path path : {Path::kDirect, Path::kProxy}) {
    SCOPED_TRACE(Name(path));
    // One server is used for both paths, so the requests of the earlier path have to be
    // subtracted.
    const std::size_t before = server->RequestCount();
    const Outcome out = Get(path, server->Base() + "/start");
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.code, kRedirectFailed);
    // The difference comes from what is counted: ten redirects after the first request make 11,
    // ten requests in all make 10. The two limits live in separate clients, and changing one does
    // not move the other.
    EXPECT_EQ(server->RequestCount() - before, path == Path::kDirect ? 11u : 10u);
  }
}

TEST_F(HostileServerTest, EveryFailureKeepsItsCode) {
  using Serve = HttpTestServer::Serve;
  // The stalls run into a short time-out; the others end long before theirs.
  struct Case {
    const char* name;
    Serve serve;
    int timeoutMs;
    std::int32_t code;
  };
  // The lengths are chosen to overflow: 4294967296 is 2^32, which would become 0 in 32 bits, and
  // thirty nines do not fit in 64 bits either. Both must be reported as too large and not wrap to
  // a small number. The huge chunk and the drip do not finish, so their 600 ms time-out is what
  // ends them, and a drip must not extend it by sending a little at a time. The last row closes
  // after 1000 of 100000 bytes, which counts as a reset.
  const std::vector<Case> cases = {
      {"4 GB Content-Length", hostile::AnnounceLength("4294967296", 100, false), 10000,
       platform::net::kWebErrorBodyTooLarge},
      {"30-digit Content-Length", hostile::AnnounceLength(std::string(30, '9'), 100, false), 10000,
       platform::net::kWebErrorBodyTooLarge},
      {"huge chunk", hostile::HugeChunk("FFFFFFFF"), 600, platform::net::kWebErrorTimeout},
      {"drip", hostile::Drip(40), 600, platform::net::kWebErrorTimeout},
      {"closed inside the body", hostile::AnnounceLength("100000", 1000, true), 10000,
       platform::net::kWebErrorConnectionReset},
  };
  for (const Case& c : cases) {
    HttpTestServer server(c.serve);
    for (Path path : {Path::kDirect, Path::kProxy}) {
      SCOPED_TRACE(Name(path) + ": " + c.name);
      const Outcome out = Get(path, server.Base() + "/x", c.timeoutMs);
      EXPECT_EQ(out.result, -1);
      EXPECT_EQ(out.code, c.code);
      // The status stays empty even where the server sent a status line before the body failed, so
      // a caller cannot take a broken answer for a complete one.
      EXPECT_EQ(out.status, "");
    }
  }
  // A reset before any answer (directly: through the proxy the proxy answers).
  HttpTestServer reset(hostile::ResetAfterRequest());
  const Outcome out = Get(Path::kDirect, reset.Base() + "/x", 10000);
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.code, platform::net::kWebErrorConnectionReset);
}

TEST_F(HostileServerTest, UntrustedServerIsATlsFailure) {
  HttpTestServer secure([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "secret"); },
                        pki_->ServerCert(), pki_->ServerKey());
  // Takes back the certificate setting made in SetUp, so the server's certificate no longer leads
  // to a known authority.
  platform::net::TlsSettings::SetAdditionalCaFile("");
  for (Path path : {Path::kDirect, Path::kProxy}) {
    SCOPED_TRACE(Name(path));
    const Outcome out = Get(path, secure.Base("localhost") + "/x");
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.code, platform::net::kWebErrorSecureFailure);
  }
  // The handshake fails before HTTP begins, so the server has not seen a request on either path.
  EXPECT_EQ(secure.RequestCount(), 0u);
}

TEST_F(HostileServerTest, LargeAnnouncedBodyCostsOnlyWhatArrives) {
  // Needs the allocation counting that the define at the top of the file switches on, and skips
  // where it is not available.
  VELKIN_SKIP_WITHOUT_ALLOCATION_METER();
  // Just under the 64 MiB bound, then 1,000 bytes and a close.
  HttpTestServer server(hostile::AnnounceLength(std::to_string(64 * 1024 * 1024 - 1), 1000, true));
  for (Path path : {Path::kDirect, Path::kProxy}) {
    SCOPED_TRACE(Name(path));
    // Declared outside the lambda, because the measuring call returns the peak and not the
    // outcome.
    Outcome out;
    const std::size_t peak = velkin_test::PeakAllocationDuring([&] { out = Get(path, server.Base() + "/big"); });
    EXPECT_EQ(out.result, -1);
    // The announced length is within the bound and so is accepted; the early close is what ends
    // the request, as in the table of EveryFailureKeepsItsCode.
    EXPECT_EQ(out.code, platform::net::kWebErrorConnectionReset);
    // Reserving the announced size up front would take about 64 MiB. The limit of 2 MiB leaves
    // room for the client's own buffers while still catching that.
    EXPECT_LT(peak, 2u * 1024 * 1024);
  }
}

}  // namespace
