// The HTTP loader and the web request front end against loopback HTTP and
// HTTPS servers, fake proxies and a real tinyproxy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>

#include "core/net/http_data_loader.h"
#include "core/net/web_http_request.h"
#include "platform/net/stream_socket.h"
#include "tests/core/net/proxy_settings.h"
#include "tests/servers/http_test_server.h"
#include "tests/servers/real_proxies.h"
#include "tests/servers/test_pki.h"
#include "tests/support/require_tool.h"

namespace {

using velkin_test::HttpRequestRecord;
using velkin_test::HttpTestServer;
using velkin_test::LoopbackConnection;
using velkin_test::LoopbackServer;
using net_test::Proxy;
using net_test::U;

// The loader hands back UTF-16 strings; in UTF-8 they compare directly with the plain literals,
// and gtest prints them readably when a check fails.
std::string N(const XOBRA_CString& s) { return platform::Utf16ToUtf8(s.View()); }

// The event starts unset, so an Execute given an untouched one runs to its own end. The web
// request tests use the same kind of event the other way round, as a completion signal set from
// the Completed callback.
XOBRA_EVENT NewStop() { return platform::sync::Event::Create(true, false); }

// Type 2 ("treated as no proxy") takes the loader's own socket path directly.
constexpr int kSocketPath = 2;

// ---- socket path: exact bytes ----

TEST(HttpLoaderSocketTest, PostBytesAndHeaderOrder) {
  HttpTestServer server([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "ok"); });
  XOBRA_CHttpDataLoader loader(U(server.Base() + "/p/q"), Proxy(kSocketPath), XOBRA_CHttpDataLoader::kPost, false);
  loader.AddParam("x", "1");
  ASSERT_EQ(loader.Execute(NewStop()), 0);
  EXPECT_EQ(N(loader.GetResponseCode()), "200");
  EXPECT_EQ(N(loader.GetResponseString()), "ok");
  ASSERT_EQ(server.RequestCount(), 1u);
  // Comparing the whole raw request also catches any extra header. Content-Length is 3 for the
  // three bytes of "x=1", the headers stand in name order, and Host carries no port.
  EXPECT_EQ(server.Requests()[0].raw,
            "POST /p/q HTTP/1.0\r\n"
            "Content-Length: 3\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Host: 127.0.0.1\r\n"
            "\r\n"
            "x=1");
}

TEST(HttpLoaderSocketTest, GetBytesCallerHeaderWinsAndNoQuestionMarkWithoutParams) {
  HttpTestServer server([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "x"); });
  {
    // The URL already has a query, and the loader does not look for one: it appends "?" and the
    // joined parameters as they are. The expected target therefore holds two question marks,
    // "/g?z=9?a=1&b=2".
    XOBRA_CHttpDataLoader loader(U(server.Base() + "/g?z=9"), Proxy(kSocketPath), XOBRA_CHttpDataLoader::kGet, false);
    loader.AddParam("a", "1");
    loader.AddParam("b", "2");
    loader.SetHeader(u"User-Agent", u"UA/1");
    loader.SetHeader(u"Content-Type", u"text/plain");
    // A second value for a name already set is dropped; the expected bytes below hold UA/1.
    loader.SetHeader(u"User-Agent", u"ignored");
    ASSERT_EQ(loader.Execute(NewStop()), 0);
  }
  {
    // With no parameters the target must stay "/h", without a trailing question mark.
    XOBRA_CHttpDataLoader loader(U(server.Base() + "/h"), Proxy(kSocketPath), XOBRA_CHttpDataLoader::kGet, false);
    ASSERT_EQ(loader.Execute(NewStop()), 0);
  }
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].raw,
            "GET /g?z=9?a=1&b=2 HTTP/1.0\r\n"
            "Content-Type: text/plain\r\n"
            "Host: 127.0.0.1\r\n"
            "User-Agent: UA/1\r\n"
            "\r\n");
  EXPECT_EQ(requests[1].raw, "GET /h HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST(HttpLoaderSocketTest, AbsoluteUriThroughHttpProxyCarriesProxyCredentials) {
  // The fake proxy answers the plain request itself.
  HttpTestServer proxy([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "via proxy"); });
  // Type 1 is the HTTP proxy. The host name is under the reserved .test domain, so the exchange
  // can succeed only if the loader connects to the proxy and leaves the name to it, sending the
  // full URL as the target.
  XOBRA_CHttpDataLoader loader(U("http://example.test/p"), Proxy(1, "127.0.0.1", proxy.Port(), "u", "p"),
                               XOBRA_CHttpDataLoader::kGet, false);
  loader.AddParam("a", "1");
  loader.AddParam("b", "2");
  ASSERT_EQ(loader.Execute(NewStop()), 0);
  EXPECT_EQ(N(loader.GetResponseString()), "via proxy");
  ASSERT_EQ(proxy.RequestCount(), 1u);
  // "u:p" is dTpw in base64.
  EXPECT_EQ(proxy.Requests()[0].raw,
            "GET http://example.test/p?a=1&b=2 HTTP/1.0\r\n"
            "Host: example.test\r\n"
            "Proxy-Authorization: Basic dTpw\r\n"
            "\r\n");
}

TEST(HttpLoaderSocketTest, UrlWithLineBreaksIsRefused) {
  HttpTestServer server([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "x"); });
  // Written out unchanged, the CR LF would end the request line early and turn the rest of the URL
  // into a header of its own.
  XOBRA_CHttpDataLoader loader(U(server.Base() + "/a\r\nX-Injected: 1"), Proxy(kSocketPath), XOBRA_CHttpDataLoader::kGet,
                               false);
  // The -1 alone could also come from a failure after sending; together with the zero request
  // count it shows that the URL is refused before any request reaches the server.
  EXPECT_EQ(loader.Execute(NewStop()), -1);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(HttpLoaderSocketTest, NotFoundIsACompletedExchangeWithAnEmptyBody) {
  HttpTestServer server([](const HttpRequestRecord&) { return HttpTestServer::Answer(404, "missing page"); });
  XOBRA_CHttpDataLoader loader(U(server.Base() + "/x"), Proxy(kSocketPath), XOBRA_CHttpDataLoader::kGet, false);
  // Execute returns 0 for any exchange that ran to its end, whatever the status, so callers need
  // IsStatusOk to tell success. The server did send "missing page", but the socket path gives no
  // body for a 404, unlike the platform path tested further down.
  ASSERT_EQ(loader.Execute(NewStop()), 0);
  EXPECT_EQ(N(loader.GetResponseCode()), "404");
  EXPECT_FALSE(loader.IsStatusOk());
  EXPECT_EQ(N(loader.GetResponseString()), "");
}

TEST(HttpLoaderSocketTest, AnswerCases) {
  // One server answer and what the loader must make of it: result is the return value of Execute,
  // status and body what the getters give afterwards. A failing case expects both to be empty,
  // even where a 200 status line arrived before the fault.
  struct Case {
    const char* name;
    std::string answer;
    int result;
    const char* status;
    std::string body;
  };
  // The header comes to 17 + 8 + 4100 + 4 = 4129 bytes with its closing blank line, past the 4095
  // limit although the answer is otherwise well formed.
  const std::string long_header = "HTTP/1.0 200 OK\r\nX-Long: " + std::string(4100, 'a') + "\r\n\r\nbody";
  // Without a length the body runs until the server closes. With one, it is cut there ("okEXTRA"
  // gives "ok") or fails if fewer bytes come. The twenty-digit length does not fit even in 64
  // bits, so it must be refused, not wrapped to a small number.
  const Case cases[] = {
      {"no Content-Length: read to the end", "HTTP/1.0 200 OK\r\nServer: t\r\n\r\n" + std::string(12000, 'z'), 0, "200",
       std::string(12000, 'z')},
      {"header longer than 4095 bytes", long_header, -1, "", ""},
      {"body cut short", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort", -1, "", ""},
      {"length beyond the bound", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nx", -1, "", ""},
      {"lower-case header name", "HTTP/1.0 200 OK\r\ncontent-length: 2\r\n\r\nokEXTRA", 0, "200", "ok"},
      {"a look-alike header is not the length", "HTTP/1.0 200 OK\r\nX-Content-Length: 1\r\n\r\nabc", 0, "200", "abc"},
      {"no status line", "garbage\r\n\r\n", -1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler holds c by reference, which works because the server is destroyed at the end of
    // each round, before c moves on.
    HttpTestServer server([&](const HttpRequestRecord&) { return c.answer; });
    XOBRA_CHttpDataLoader loader(U(server.Base() + "/"), Proxy(kSocketPath), XOBRA_CHttpDataLoader::kGet, false);
    // The bound of 1048576 bytes is far above the 12000-byte body, so only the twenty-digit length
    // can run into it.
    loader.SetMaxBodyBytes(1 << 20);
    EXPECT_EQ(loader.Execute(NewStop()), c.result);
    EXPECT_EQ(N(loader.GetResponseCode()), c.status);
    EXPECT_EQ(N(loader.GetResponseString()), c.body);
  }
}

TEST(HttpLoaderSocketTest, AnswerSplitAtEveryByte) {
  const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  // Both parts are non-empty for every split from 1 to 42 of the 43 bytes. The cut falls inside
  // the status line, inside the body, and at 36 between the two line breaks that end the header,
  // where a search limited to the newest piece would miss the end.
  for (std::size_t split = 1; split < answer.size(); ++split) {
    HttpTestServer server(HttpTestServer::Serve([&](const HttpRequestRecord&, LoopbackConnection& c) {
      c.Write(answer.substr(0, split));
      // Without the pause the two writes could reach the loader in a single read, and the split
      // would go untested.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      c.Write(answer.substr(split));
    }));
    XOBRA_CHttpDataLoader loader(U(server.Base() + "/"), Proxy(kSocketPath), XOBRA_CHttpDataLoader::kGet, false);
    ASSERT_EQ(loader.Execute(NewStop()), 0) << split;
    EXPECT_EQ(N(loader.GetResponseString()), "hello") << split;
  }
}

TEST(HttpLoaderSocketTest, RedirectToAnotherHostSendsItsHostAndDropsCredentials) {
  // The target is built first because the handler of the first server captures it, and it is
  // destroyed last for the same reason.
  HttpTestServer target([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "final"); });
  HttpTestServer first([&](const HttpRequestRecord&) {
    return HttpTestServer::Answer(302, "", "Location: " + target.Base("localhost") + "/end\r\n");
  });
  XOBRA_CHttpDataLoader loader(U(first.Base() + "/start"), Proxy(kSocketPath), XOBRA_CHttpDataLoader::kGet, false);
  loader.SetHeader(u"Authorization", u"Bearer secret");
  ASSERT_EQ(loader.Execute(NewStop()), 0);
  EXPECT_EQ(N(loader.GetResponseString()), "final");
  ASSERT_EQ(first.RequestCount(), 1u);
  ASSERT_EQ(target.RequestCount(), 1u);
  EXPECT_EQ(first.Requests()[0].Header("Authorization"), "Bearer secret");
  // The full comparison proves that the Authorization header is gone and that Host was rebuilt
  // from the Location URL, not carried over.
  EXPECT_EQ(target.Requests()[0].raw, "GET /end HTTP/1.0\r\nHost: localhost\r\n\r\n");
}

TEST(HttpLoaderSocketTest, RedirectChainLimit) {
  // The loader sends at most ten requests. With 9 redirects the tenth request gets the 200; with
  // 10 the tenth answer is one more redirect, and the loader gives up instead of following it.
  for (int redirects : {9, 10}) {
    SCOPED_TRACE(redirects);
    std::atomic<int> count{0};
    // The handler needs the server's own address for its Location header, so the pointer is
    // declared first and captured by reference. The handler runs only when a request comes in, by
    // which time the pointer is set.
    std::unique_ptr<HttpTestServer> server;
    server = std::make_unique<HttpTestServer>([&](const HttpRequestRecord&) {
      if (++count <= redirects)
        return HttpTestServer::Answer(302, "", "Location: " + server->Base() + "/r" + std::to_string(count.load()) + "\r\n");
      return HttpTestServer::Answer(200, "done");
    });
    XOBRA_CHttpDataLoader loader(U(server->Base() + "/r0"), Proxy(kSocketPath), XOBRA_CHttpDataLoader::kGet, false);
    const int result = loader.Execute(NewStop());
    if (redirects == 9) {
      // The tenth request answers 200: a success.
      EXPECT_EQ(result, 0);
      EXPECT_EQ(N(loader.GetResponseString()), "done");
    } else {
      EXPECT_EQ(result, -1);
    }
    // The count is the same in both rounds: the failing one must stop after the tenth request and
    // not send an eleventh.
    EXPECT_EQ(server->RequestCount(), 10u);
  }
}

TEST(HttpLoaderSocketTest, StopEventEndsAStalledRequest) {
  // The handler answers nothing and waits in ReadSome for more from the client, so the loader is
  // left waiting for a response that does not come.
  HttpTestServer server(HttpTestServer::Serve([](const HttpRequestRecord&, LoopbackConnection& c) { c.ReadSome(); }));
  XOBRA_CHttpDataLoader loader(U(server.Base() + "/"), Proxy(kSocketPath), XOBRA_CHttpDataLoader::kGet, false);
  auto stop = NewStop();
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop->Set();
  });
  auto start = std::chrono::steady_clock::now();
  // The stop counts as a failure, -1, and must take effect about 100 ms in; three seconds leaves
  // room for a slow machine while still catching a wait that ignores the event.
  EXPECT_EQ(loader.Execute(stop), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // The thread uses stop by reference and must be joined before it goes out of scope. The checks
  // above are EXPECT, not ASSERT, so a failure cannot return past the join, which would end the
  // whole process.
  setter.join();
}

// Gives each TLS test its own certificates and makes the loader trust the authority that signed
// them. The extra CA file is a static setting, not part of a loader, so it must be set before
// Execute and replaced in TearDown; otherwise later tests in the process would inherit it.
class HttpsLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(pki_.Ok(), "the openssl tool could not make test certificates");
    platform::net::TlsSettings::SetAdditionalCaFile(pki_.CaFile());
  }
  void TearDown() override { platform::net::TlsSettings::SetAdditionalCaFile(""); }
  velkin_test::TestPki pki_;
};

TEST_F(HttpsLoaderTest, ConnectTunnelCarriesProxyCredentialsOnlyOnTheConnect) {
  HttpTestServer server([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "secure"); },
                        pki_.ServerCert(), pki_.ServerKey());
  // Filled on the proxy's thread before it answers the CONNECT, and read by the test only after
  // Execute has returned.
  std::string connect_request;
  // A fake CONNECT proxy that records the CONNECT and then relays bytes.
  LoopbackServer proxy([&](LoopbackConnection& c) {
    // The CONNECT request has no body, so the blank line ends it. What follows on this connection
    // is TLS, which the proxy passes on without reading.
    connect_request = c.ReadUntil("\r\n\r\n");
    velkin_test::LoopbackServer* unused = nullptr;
    (void)unused;
    int upstream = -1;
    {
      // Relay to the HTTPS server through a second loopback connection.
      upstream = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(server.Port());
      if (::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    }
    // Sent only once the upstream connection stands; the loader waits for this answer before it
    // starts TLS through the tunnel.
    c.Write("HTTP/1.0 200 Connection established\r\n\r\n");
    std::atomic<bool> done{false};
    // Each direction needs its own thread: the TLS handshake goes back and forth, and a single
    // loop blocked on one side would hold up the other.
    std::thread back([&] {
      char buf[4096];
      for (;;) {
        ssize_t n = ::recv(upstream, buf, sizeof buf, 0);
        if (n <= 0) break;
        if (!c.Write(std::string(buf, static_cast<std::size_t>(n)))) break;
      }
      done = true;
      // Passes the end of the server's stream on to the client, while the other direction stays
      // open.
      c.ShutdownWrite();
    });
    // An empty read means that the client has finished sending or closed, which ends the relay.
    for (;;) {
      std::string data = c.ReadSome();
      if (data.empty()) break;
      ::send(upstream, data.data(), data.size(), MSG_NOSIGNAL);
    }
    ::shutdown(upstream, SHUT_RDWR);
    // The shutdown above wakes a recv still blocked in the back thread, so the join can return.
    // The descriptor is closed only after that, so the thread cannot use it once it is closed.
    back.join();
    ::close(upstream);
  });
  XOBRA_CHttpDataLoader loader(U(server.Base("localhost") + "/s"), Proxy(1, "127.0.0.1", proxy.Port(), "u", "p"),
                               XOBRA_CHttpDataLoader::kGet, true);
  ASSERT_EQ(loader.Execute(NewStop()), 0);
  EXPECT_EQ(N(loader.GetResponseString()), "secure");
  // The CONNECT line names the port and uses HTTP/1.1, unlike the loader's own requests, which are
  // HTTP/1.0 with a bare Host.
  EXPECT_EQ(connect_request,
            "CONNECT localhost:" + std::to_string(server.Port()) +
                " HTTP/1.1\r\nConnection: Keep-Alive\r\nUser-agent: Mozilla/4.0\r\nProxy-Authorization: Basic dTpw\r\n\r\n");
  ASSERT_EQ(server.RequestCount(), 1u);
  // Seen from inside the tunnel: an ordinary path instead of the full URL, and no
  // Proxy-Authorization for the server to read.
  EXPECT_EQ(server.Requests()[0].raw, "GET /s HTTP/1.0\r\nHost: localhost\r\n\r\n");
}

TEST_F(HttpsLoaderTest, RealTinyproxyAbsoluteUriAndConnectWithTls) {
  velkin_test::RealTinyproxy tinyproxy("vuser", "vpass");
  VELKIN_SKIP_UNLESS_AVAILABLE(tinyproxy.Ok(), tinyproxy.Why());
  HttpTestServer plain([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "plain"); });
  HttpTestServer secure([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "secure"); },
                        pki_.ServerCert(), pki_.ServerKey());
  {
    XOBRA_CHttpDataLoader loader(U(plain.Base() + "/a"), Proxy(1, "127.0.0.1", tinyproxy.Port(), "vuser", "vpass"),
                                 XOBRA_CHttpDataLoader::kGet, false);
    ASSERT_EQ(loader.Execute(NewStop()), 0);
    EXPECT_EQ(N(loader.GetResponseString()), "plain");
    ASSERT_EQ(plain.RequestCount(), 1u);
    // tinyproxy took the credentials; the server never sees them.
    EXPECT_FALSE(plain.Requests()[0].HasHeader("Proxy-Authorization"));
  }
  {
    XOBRA_CHttpDataLoader loader(U(secure.Base("localhost") + "/b"),
                                 Proxy(1, "127.0.0.1", tinyproxy.Port(), "vuser", "vpass"), XOBRA_CHttpDataLoader::kGet,
                                 true);
    ASSERT_EQ(loader.Execute(NewStop()), 0);
    EXPECT_EQ(N(loader.GetResponseString()), "secure");
    ASSERT_EQ(secure.RequestCount(), 1u);
    EXPECT_EQ(secure.Requests()[0].raw, "GET /b HTTP/1.0\r\nHost: localhost\r\n\r\n");
  }
  {
    XOBRA_CHttpDataLoader loader(U(plain.Base() + "/c"), Proxy(1, "127.0.0.1", tinyproxy.Port(), "vuser", "wrong"),
                                 XOBRA_CHttpDataLoader::kGet, false);
    // tinyproxy refuses a plain request with 401 (a CONNECT with 407).
    ASSERT_EQ(loader.Execute(NewStop()), 0);
    // The refusal is a completed exchange, so Execute returned 0 and only the status tells of it.
    // The check asks for some status that is not a success, without fixing the number.
    EXPECT_FALSE(loader.IsStatusOk());
    EXPECT_FALSE(loader.GetResponseCode().IsEmpty());
  }
}

// ---- platform path (no proxy) ----

TEST(HttpLoaderPlatformTest, GetWithParamsPostAndNotFound) {
  // Proxy type 0 takes the platform path, so these cases mirror the socket ones above. The rfind
  // from position 0 is a prefix test, so a target such as "/missing?x" would also get the 404.
  HttpTestServer server([](const HttpRequestRecord& r) {
    if (r.target.rfind("/missing", 0) == 0) return HttpTestServer::Answer(404, "error page");
    return HttpTestServer::Answer(200, "got " + r.method);
  });
  {
    XOBRA_CHttpDataLoader loader(U(server.Base() + "/g"), Proxy(0), XOBRA_CHttpDataLoader::kGet, false);
    loader.AddParam("a", "1");
    loader.AddParam("b", "2");
    // Set in reverse on purpose, so that the order check at the end cannot pass by mere insertion
    // order.
    loader.SetHeader(u"Zeta", u"z");
    loader.SetHeader(u"Alpha", u"a");
    ASSERT_EQ(loader.Execute(NewStop()), 0);
    EXPECT_EQ(N(loader.GetResponseCode()), "200");
    EXPECT_EQ(N(loader.GetResponseString()), "got GET");
  }
  {
    XOBRA_CHttpDataLoader loader(U(server.Base() + "/p"), Proxy(0), XOBRA_CHttpDataLoader::kPost, false);
    loader.AddParam("x", "1");
    ASSERT_EQ(loader.Execute(NewStop()), 0);
    EXPECT_EQ(N(loader.GetResponseString()), "got POST");
  }
  {
    XOBRA_CHttpDataLoader loader(U(server.Base() + "/missing"), Proxy(0), XOBRA_CHttpDataLoader::kGet, false);
    ASSERT_EQ(loader.Execute(NewStop()), 0);
    EXPECT_EQ(N(loader.GetResponseCode()), "404");
    // Here the body of an error answer is kept; on the socket path the same 404 gives an empty
    // string.
    EXPECT_EQ(N(loader.GetResponseString()), "error page");
  }
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/g?a=1&b=2");
  // The caller's headers go out in name order.
  EXPECT_LT(requests[0].raw.find("Alpha: a"), requests[0].raw.find("Zeta: z"));
  EXPECT_EQ(requests[1].body, "x=1");
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[1].Header("Content-Length"), "3");
}

TEST(HttpLoaderPlatformTest, FailureLeavesNoStatusAndStopEndsTheWait) {
  {
    // Nothing listens on this port, so the connection itself fails and no status can arrive.
    XOBRA_CHttpDataLoader loader(U("http://127.0.0.1:" + std::to_string(LoopbackServer::UnusedPort()) + "/"), Proxy(0),
                                 XOBRA_CHttpDataLoader::kGet, false);
    EXPECT_EQ(loader.Execute(NewStop()), -1);
    EXPECT_EQ(N(loader.GetResponseCode()), "");
    // The cast compares the bit pattern: this value has its top bit set and would be negative as a
    // signed 32-bit number.
    EXPECT_EQ(static_cast<std::uint32_t>(loader.GetErrorCode()), 0x80072EFDu);
  }
  HttpTestServer server(HttpTestServer::Serve([](const HttpRequestRecord&, LoopbackConnection& c) { c.ReadSome(); }));
  {
    // Stopped before the start: nothing is sent.
    auto stop = NewStop();
    stop->Set();
    XOBRA_CHttpDataLoader loader(U(server.Base() + "/"), Proxy(0), XOBRA_CHttpDataLoader::kGet, false);
    EXPECT_EQ(loader.Execute(stop), -1);
    // Gives a request sent by mistake time to arrive before the count is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.RequestCount(), 0u);
  }
  {
    auto stop = NewStop();
    XOBRA_CHttpDataLoader loader(U(server.Base() + "/"), Proxy(0), XOBRA_CHttpDataLoader::kGet, false);
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      stop->Set();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loader.Execute(stop), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    setter.join();
  }
}

// ---- the web request front end ----

TEST(WebRequestTest, PostTextCookiesAcrossRedirectsAndUtf8AtTheChunkEdge) {
  // 4092 ASCII bytes, then a two-byte character across the 4093 edge.
  const std::string text = std::string(4092, 'a') + "\xC3\xA9" + "end";
  // The redirect and the final answer both set a cookie named first, and only the final one sets
  // second, so the map must gather cookies from both answers.
  HttpTestServer target([&](const HttpRequestRecord&) {
    return HttpTestServer::Answer(200, text, "Set-Cookie: second=2; Path=/\r\nSet-Cookie: first=other; Path=/\r\n");
  });
  HttpTestServer first([&](const HttpRequestRecord&) {
    return HttpTestServer::Answer(302, "", "Set-Cookie: first=1; Path=/\r\nLocation: " + target.Base() + "/t\r\n");
  });
  Web::HttpRequest request;
  auto op = request.PostAsync(U(first.Base() + "/f"), XOBRA_CString(u"k=\u00e9"));
  auto done = NewStop();
  // The callback holds its own reference to the event. It may be registered after the request has
  // already ended, and must be called in that case too, or the wait below would run out.
  op->Completed([done](const auto&, platform::AsyncStatus) { done->Set(); });
  ASSERT_EQ(platform::sync::Wait(done, 5000), platform::sync::kWaitObject0);
  ASSERT_EQ(op->Status(), platform::AsyncStatus::Completed);
  XOBRA_CString body = op->GetResults()->GetText();
  // Length counts UTF-16 units: 4092 letters, one unit for the two-byte character and three for
  // "end", 4096 in all from 4097 bytes. A character broken at the chunk edge would change the
  // count.
  EXPECT_EQ(body.GetLength(), 4092 + 1 + 3);
  EXPECT_EQ(body.GetAt(4092), u'\u00e9');
  EXPECT_EQ(request.GetStatusCode(), 200);
  auto cookies = request.GetCookieMap();
  // The cookie set during the redirect is held with the final answer's.
  ASSERT_EQ(cookies.count(u"second"), 1u);
  ASSERT_EQ(cookies.count(u"first"), 1u);
  ASSERT_EQ(first.RequestCount(), 1u);
  EXPECT_EQ(first.Requests()[0].body, "k=\xC3\xA9");
  EXPECT_EQ(first.Requests()[0].Header("Content-Length"), "4");  // UTF-8 bytes, not characters
  EXPECT_EQ(first.Requests()[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(WebRequestTest, EmptyFormAndCancelInFlightAndFailureKeepsStatus) {
  HttpTestServer server([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, ""); });
  {
    Web::HttpRequest request;
    // An empty form is still a form: the request must carry an explicit zero length and the form
    // content type.
    auto op = request.PostAsync(U(server.Base() + "/e"), XOBRA_CString());
    auto done = NewStop();
    op->Completed([done](const auto&, platform::AsyncStatus) { done->Set(); });
    ASSERT_EQ(platform::sync::Wait(done, 5000), platform::sync::kWaitObject0);
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("Content-Length"), "0");
    EXPECT_EQ(server.Requests()[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  }
  HttpTestServer stall(HttpTestServer::Serve([](const HttpRequestRecord&, LoopbackConnection& c) { c.ReadSome(); }));
  {
    Web::HttpRequest request;
    auto op = request.GetAsync(U(stall.Base() + "/"), {});
    std::atomic<int> reports{0};
    std::atomic<int> last{-1};
    op->Completed([&](const auto&, platform::AsyncStatus s) {
      ++reports;
      last = static_cast<int>(s);
    });
    // Waits up to 200 x 5 ms, one second, for the request to reach the server, so that the cancel
    // hits it in flight and not before the start.
    for (int i = 0; i < 200 && stall.RequestCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    op->Cancel();
    // Leaves time for a second report to turn up, for instance from the aborted connection;
    // Completed must run exactly once, with Canceled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(reports.load(), 1);
    EXPECT_EQ(last.load(), static_cast<int>(platform::AsyncStatus::Canceled));
  }
  {
    // Cancelled at once: cancelled, never failed, and the status untouched.
    Web::HttpRequest request;
    // The cancel comes before a callback is set, so this also checks that a late Completed is
    // still told.
    auto op = request.GetAsync(U(stall.Base() + "/now"), {});
    op->Cancel();
    auto done = NewStop();
    op->Completed([done](const auto&, platform::AsyncStatus) { done->Set(); });
    ASSERT_EQ(platform::sync::Wait(done, 5000), platform::sync::kWaitObject0);
    EXPECT_EQ(op->Status(), platform::AsyncStatus::Canceled);
    EXPECT_EQ(request.GetStatusCode(), 200);
  }
  {
    Web::HttpRequest request;
    auto op = request.GetAsync(U("http://127.0.0.1:" + std::to_string(LoopbackServer::UnusedPort()) + "/"), {});
    auto done = NewStop();
    op->Completed([done](const auto&, platform::AsyncStatus) { done->Set(); });
    ASSERT_EQ(platform::sync::Wait(done, 5000), platform::sync::kWaitObject0);
    EXPECT_EQ(op->Status(), platform::AsyncStatus::Error);
    // With no answer received the status code still reads 200, so it says nothing by itself; check
    // the operation's Status first.
    EXPECT_EQ(request.GetStatusCode(), 200);
  }
}

TEST(WebRequestTest, GetOnTheCallingThreadEndsBeforeItReturns) {
  HttpTestServer server([](const HttpRequestRecord&) {
    return HttpTestServer::Answer(200, "here", "Set-Cookie: k=v; Path=/\r\n");
  });
  {
    Web::HttpRequest request;
    // Get runs the request on this thread, so the status can be read at once, without an event.
    // The third argument is the caller's stop check, left empty here, and the last is the bound in
    // milliseconds, -1 where no time-out is wanted.
    auto op = request.Get(U(server.Base() + "/h"), {}, {}, -1);
    ASSERT_EQ(op->Status(), platform::AsyncStatus::Completed);
    auto data = op->GetResults()->GetData();
    ASSERT_TRUE(data);
    // Checked with ASSERT because TakeBytes(4) below relies on four bytes being there.
    ASSERT_EQ(data->GetUnreadSize(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->TakeBytes(4)), 4), "here");
    EXPECT_EQ(request.GetStatusCode(), 200);
    EXPECT_EQ(request.GetCookieMap().count(u"k"), 1u);
  }
  HttpTestServer stall(HttpTestServer::Serve([](const HttpRequestRecord&, LoopbackConnection& c) { c.ReadSome(); }));
  {
    // The caller's stop ends it as cancelled, soon after it answers true.
    std::atomic<bool> stopNow{false};
    // Get blocks the test's thread, so the flag has to be raised from another one; it is atomic
    // because the stop check reads it meanwhile.
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stopNow = true;
    });
    Web::HttpRequest request;
    const auto start = std::chrono::steady_clock::now();
    auto op = request.Get(U(stall.Base() + "/s"), {}, [&] { return stopNow.load(); }, -1);
    const auto took = std::chrono::steady_clock::now() - start;
    setter.join();
    EXPECT_EQ(op->Status(), platform::AsyncStatus::Canceled);
    // The clock starts after the setter thread, so part of its 100 ms may already be gone; 90
    // allows for that and still shows that Get did not end before the stop.
    EXPECT_GE(took, std::chrono::milliseconds(90));
    EXPECT_LT(took, std::chrono::milliseconds(1000));
  }
  {
    // The bound fails it with the time-out error.
    Web::HttpRequest request;
    const auto start = std::chrono::steady_clock::now();
    // The stop check always says no, so only the 200 ms bound can end the request, and the result
    // is Error, not Canceled.
    auto op = request.Get(U(stall.Base() + "/t"), {}, [] { return false; }, 200);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(op->Status(), platform::AsyncStatus::Error);
    EXPECT_EQ(op->ErrorCode(), platform::net::kWebErrorTimeout);
    EXPECT_GE(took, std::chrono::milliseconds(190));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
  }
}

TEST_F(HttpsLoaderTest, PlatformPathVerifiesTheServer) {
  HttpTestServer server([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "tls ok"); },
                        pki_.ServerCert(), pki_.ServerKey());
  {
    XOBRA_CHttpDataLoader loader(U(server.Base("localhost") + "/"), Proxy(0), XOBRA_CHttpDataLoader::kGet, true);
    ASSERT_EQ(loader.Execute(NewStop()), 0);
    EXPECT_EQ(N(loader.GetResponseString()), "tls ok");
  }
  // Swaps the trusted authority for one that did not sign the server's certificate. The server and
  // its address stay the same, so the failure below can come only from verification.
  platform::net::TlsSettings::SetAdditionalCaFile(pki_.OtherCaFile());
  {
    XOBRA_CHttpDataLoader loader(U(server.Base("localhost") + "/"), Proxy(0), XOBRA_CHttpDataLoader::kGet, true);
    EXPECT_EQ(loader.Execute(NewStop()), -1);
    // A code of its own, different from the one for a refused connection, so callers can tell the
    // two apart.
    EXPECT_EQ(static_cast<std::uint32_t>(loader.GetErrorCode()), 0x80072F8Fu);
  }
}

TEST(Utf8ChunkTest, EveryEdgeNearTheChunkBoundary) {
  // A three-byte character placed at each position around the 4093 edge,
  // read in pieces of every size.
  for (std::size_t pos = 4088; pos <= 4094; ++pos) {
    // The character takes bytes pos to pos + 2. Up to 4090 it ends before the edge, at 4091 two of
    // its bytes lie before it, at 4092 one, and from 4093 on it lies wholly in the next chunk.
    std::string bytes = std::string(pos, 'a') + "\xE2\x82\xAC" + "z";
    // Pieces of 1 and 2 bytes split the character whatever its position, 4093 matches the chunk,
    // and 100000 is more than the whole text, so the reader's own request sets the size.
    for (int piece : {1, 2, 4093, 100000}) {
      std::size_t at = 0;
      XOBRA_CString text;
      ASSERT_TRUE(Web::ReadUtf8StringFromStream(
          [&](std::uint8_t* out, int n) {
            // Hands out the smallest of what is asked for, the piece size and what is left. Once
            // all bytes are out this is 0, which tells the reader that the stream has ended.
            int count = static_cast<int>(std::min<std::size_t>({static_cast<std::size_t>(n), static_cast<std::size_t>(piece),
                                                                bytes.size() - at}));
            std::memcpy(out, bytes.data() + at, static_cast<std::size_t>(count));
            at += static_cast<std::size_t>(count);
            return count;
          },
          &text));
      // pos letters, one UTF-16 unit for the three-byte character and one for "z": at 4092 that
      // makes 4094. A lost or doubled byte at an edge would show up here.
      ASSERT_EQ(text.GetLength(), static_cast<int>(pos) + 2) << pos << " " << piece;
      EXPECT_EQ(text.GetAt(static_cast<int>(pos)), u'\u20ac');
    }
  }
}

}  // namespace
