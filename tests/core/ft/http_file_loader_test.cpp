/*
 * Exercises the HTTP piece loader in two layers: first the request head it builds, compared as
 * whole strings with no server involved, then real upload and download pieces sent to a loopback
 * server. Each server test prepares its replies or files first, starts a piece, waits for the
 * operation and only then looks at the result, the error code or the recorded requests. The stall
 * tests keep a reply hanging so that a timeout, a stop event or a cancel has to end the piece. The
 * last tests repeat pieces through a real proxy and check that refused redirects fail on both
 * routes.
 */
#include "core/ft/http_async_file_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/net/web_request.h"
#include "tests/core/ft/fs_test_support.h"
#include "tests/servers/hostile_http.h"
#include "tests/servers/http_test_server.h"
#include "tests/servers/real_proxies.h"
#include "tests/support/require_tool.h"

using fs_test::CodeOf;
using fs_test::N;
using fs_test::U;
using fs_test::WaitFor;
using platform::AsyncStatus;
using Loader = XOBRA_CHttpAsyncFileLoader;

namespace {

XOBRA_ProxyInfo NoProxy() { return XOBRA_ProxyInfo(); }

XOBRA_ProxyInfo HttpProxy(std::uint16_t port) {
  XOBRA_ProxyInfo p;
  p.type = XOBRA_PROXY_HTTP;
  p.SetServer(U("127.0.0.1"));
  p.port = port;
  return p;
}

// Copies the text into a shared, read-only buffer, so the argument may go away while an
// asynchronous piece still holds the bytes. An empty string gives a non-null buffer of size 0, a
// different case from a null buffer; both are tried below.
Loader::Buffer Bytes(const std::string& s) {
  return std::make_shared<const std::vector<std::uint8_t>>(s.begin(), s.end());
}

// Builds the head for the loader's own URL. The expectation is non-fatal, so after a failed build
// the caller still compares whatever was written to the string.
std::string Head(Loader& loader) {
  std::string out;
  EXPECT_TRUE(loader.BuildRequestHeader(loader.GetUrl(), out));
  return out;
}

// The whole head is compared, so the order of lines counts: Content-Length stands before Host
// here, while Range stands after Host in the GET test. Host carries no port, although the URL has
// 8080.
TEST(HttpFileLoaderTest, PostHeadCarriesParametersInTheQuery) {
  Loader withParam(U("http://127.0.0.1:8080/up"), NoProxy(), XOBRA_CHttpDataLoader::kPost, false);
  withParam.AddParam("a", "1");
  withParam.SetHeader(u"Content-Length", U("3"));
  EXPECT_EQ(Head(withParam), "POST /up?a=1 HTTP/1.0\r\nContent-Length: 3\r\nHost: 127.0.0.1\r\n\r\n");

  // Without parameters a POST target still ends in a bare question mark, so "/up" becomes "/up?".
  Loader bare(U("http://127.0.0.1:8080/up"), NoProxy(), XOBRA_CHttpDataLoader::kPost, false);
  EXPECT_EQ(Head(bare), "POST /up? HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

// With the same URL and proxy, only the last constructor argument differs: false puts the absolute
// URL in the request line, true just the path and query. The Host line is the same for both.
TEST(HttpFileLoaderTest, TargetThroughAPlainHttpProxy) {
  Loader absolute(U("http://127.0.0.1:8080/up"), HttpProxy(3128), XOBRA_CHttpDataLoader::kPost, false);
  EXPECT_EQ(Head(absolute), "POST http://127.0.0.1:8080/up? HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  Loader relative(U("http://127.0.0.1:8080/up"), HttpProxy(3128), XOBRA_CHttpDataLoader::kPost, true);
  EXPECT_EQ(Head(relative), "POST /up? HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST(HttpFileLoaderTest, GetHeadWithRangeAndNoInjectedLines) {
  Loader get(U("http://files.example/dl/x"), NoProxy(), XOBRA_CHttpDataLoader::kGet, false);
  get.AddParam("json", "1");
  get.SetHeader(u"Range", U("bytes=0-9"));
  // A value holding a line break drops its header altogether: neither X-Evil nor the text after
  // the break shows up in the expected head, while the Range header set before it stays.
  get.SetHeader(u"X-Evil", U("a\r\nInjected: 1"));
  EXPECT_EQ(Head(get), "GET /dl/x?json=1 HTTP/1.0\r\nHost: files.example\r\nRange: bytes=0-9\r\n\r\n");
  // A URL with an empty host has nothing to put in the Host line, and the build reports false
  // instead of producing a head.
  Loader noHost(U("http:///x"), NoProxy(), XOBRA_CHttpDataLoader::kGet, false);
  std::string out;
  EXPECT_FALSE(noHost.BuildRequestHeader(noHost.GetUrl(), out));
}

// A refused start returns a null operation, not one that fails later, so callers must test the
// pointer before they wait on it. The mode check shows that the refusals left the loader as it
// was.
TEST(HttpFileLoaderTest, NothingStartsWithoutLoaderOrBytes) {
  auto loader = std::make_shared<Loader>(U("http://127.0.0.1:1/up"), NoProxy(), XOBRA_CHttpDataLoader::kPost, false);
  EXPECT_FALSE(Loader::SendChunkAsync(fs_test::NewStop(), Bytes(""), loader));
  EXPECT_FALSE(Loader::SendChunkAsync(fs_test::NewStop(), nullptr, loader));
  EXPECT_FALSE(Loader::SendChunkAsync(fs_test::NewStop(), Bytes("x"), nullptr));
  EXPECT_FALSE(Loader::DownloadChunkAsync(fs_test::NewStop(), nullptr));
  EXPECT_EQ(loader->GetMode(), Loader::kModePlain);
}

class LoaderServerTest : public ::testing::Test {
 protected:
  // Content-Length is fixed at 3, so every test using this loader sends the three bytes "abc"; a
  // body of another length needs the header changed with it.
  std::shared_ptr<Loader> Upload(const XOBRA_ProxyInfo& proxy = XOBRA_ProxyInfo()) {
    auto loader = std::make_shared<Loader>(U(server_.HttpBase() + "up"), proxy, XOBRA_CHttpDataLoader::kPost, false);
    loader->AddParam("a", "1");
    loader->SetHeader(u"Content-Type", U("application/octet-stream"));
    loader->SetHeader(u"Content-Length", U("3"));
    return loader;
  }
  velkin_test::FileServiceTestServer server_;
};

TEST_F(LoaderServerTest, UploadPieceStatuses) {
  // Queued replies are handed out in order, one per request. Each piece is waited for before the
  // next starts, which is what ties 201, 206 and 200 to the right operation.
  server_.Queue("/up", velkin_test::FileServiceReply::Http(201));
  server_.Queue("/up", velkin_test::FileServiceReply::Http(206));
  server_.Queue("/up", velkin_test::FileServiceReply::Http(200, "a=1&ulinkcode=Q"));

  auto accepted = Loader::SendChunkAsync(fs_test::NewStop(), Bytes("abc"), Upload());
  ASSERT_EQ(WaitFor(accepted), AsyncStatus::Completed);
  // Success does not imply a result: 201 completes with a null one, and just the 200 reply with a
  // body yields an answer. Code that reads the answer has to check for null first.
  EXPECT_FALSE(accepted->GetResults());

  auto partial = Loader::SendChunkAsync(fs_test::NewStop(), Bytes("abc"), Upload());
  ASSERT_EQ(WaitFor(partial), AsyncStatus::Error);
  // An upload treats 206 as a wrong code, although a download piece accepts it.
  EXPECT_EQ(CodeOf(partial), ft::kFsWrongHttpCode);

  auto last = Loader::SendChunkAsync(fs_test::NewStop(), Bytes("abc"), Upload());
  ASSERT_EQ(WaitFor(last), AsyncStatus::Completed);
  ASSERT_TRUE(last->GetResults());
  EXPECT_EQ(N(last->GetResults()->m_answer), "a=1&ulinkcode=Q");

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto& http = requests[0].http;
  EXPECT_EQ(http.method, "POST");
  EXPECT_EQ(http.target, "/up?a=1");
  EXPECT_EQ(http.body, "abc");
  // Counted by hand because a lookup by name would not reveal a header sent twice, once from the
  // caller and once from the loader.
  int lengths = 0, types = 0;
  for (const auto& [k, v] : http.headers) {
    if (k == "Content-Length") ++lengths;
    if (k == "Content-Type") ++types;
  }
  EXPECT_EQ(lengths, 1);
  EXPECT_EQ(types, 1);
  EXPECT_EQ(http.Header("Content-Type"), "application/octet-stream");
}

TEST_F(LoaderServerTest, DownloadPieceAcceptsPartialContent) {
  server_.AddFile("x", "x.bin", "0123456789");
  auto loader = std::make_shared<Loader>(U(server_.HttpBase() + "dl/x"), NoProxy(), XOBRA_CHttpDataLoader::kGet, false);
  // Both ends of a range are inclusive: 2-5 covers offsets 2, 3, 4 and 5, hence the four bytes
  // "2345".
  loader->SetHeader(u"Range", U("bytes=2-5"));
  auto op = Loader::DownloadChunkAsync(fs_test::NewStop(), loader);
  ASSERT_EQ(WaitFor(op), AsyncStatus::Completed);
  auto piece = op->GetResults();
  ASSERT_TRUE(piece);
  EXPECT_EQ(N(piece->m_url), server_.HttpBase() + "dl/x");
  XOBRA_CReaderWriter data(*piece->m_data);
  const int n = data.GetUnreadSize();
  // The size is asserted before the bytes are taken, since the string below is built from exactly
  // four bytes at the returned pointer.
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.TakeBytes(n)), 4), "2345");

  // The queued reply wins over the file registered at the same path, so this request gets 404
  // although x exists.
  server_.Queue("/dl/x", velkin_test::FileServiceReply::Http(404));
  auto missing = std::make_shared<Loader>(U(server_.HttpBase() + "dl/x"), NoProxy(), XOBRA_CHttpDataLoader::kGet, false);
  auto failed = Loader::DownloadChunkAsync(fs_test::NewStop(), missing);
  ASSERT_EQ(WaitFor(failed), AsyncStatus::Error);
  EXPECT_EQ(CodeOf(failed), ft::kFsWrongHttpCode);
}

TEST_F(LoaderServerTest, StallFailsAfterTheWaitAndStopEndsAtOnce) {
  server_.Queue("/up", velkin_test::FileServiceReply::Stall());
  auto loader = Upload();
  loader->SetWaitTimeoutMs(300);
  auto start = std::chrono::steady_clock::now();
  auto op = Loader::SendChunkAsync(fs_test::NewStop(), Bytes("abc"), loader);
  ASSERT_EQ(WaitFor(op), AsyncStatus::Error);
  EXPECT_EQ(CodeOf(op), ft::kFsConnectionFailed);
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the wait was really spent, with 10 ms of slack for timer rounding.
  // The upper bound is far under the 10 s default, so passing it shows that the 300 ms setting was
  // used.
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::milliseconds(4000));

  server_.Queue("/up", velkin_test::FileServiceReply::Stall());
  auto stop = fs_test::NewStop();
  auto slow = Upload();  // the default 10 s wait
  start = std::chrono::steady_clock::now();
  auto stopped = Loader::SendChunkAsync(stop, Bytes("abc"), slow);
  // Gives the request time to get going, so that the stop interrupts a running piece and not one
  // that has yet to start.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop->Set();
  ASSERT_EQ(WaitFor(stopped), AsyncStatus::Error);
  EXPECT_EQ(CodeOf(stopped), ft::kFsConnectionFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
  server_.Release();
}

// The piece's GET runs on the loader's own thread: the wait still bounds it
// and the stop event still ends it at once.
TEST_F(LoaderServerTest, DownloadStallFailsAfterTheWaitAndStopEndsAtOnce) {
  server_.AddFile("s", "s.bin", "0123456789");
  server_.Queue("/dl/s", velkin_test::FileServiceReply::Stall());
  auto loader = std::make_shared<Loader>(U(server_.HttpBase() + "dl/s"), NoProxy(), XOBRA_CHttpDataLoader::kGet, false);
  loader->SetHeader(u"Range", U("bytes=0-4"));
  loader->SetWaitTimeoutMs(300);
  auto start = std::chrono::steady_clock::now();
  auto op = Loader::DownloadChunkAsync(fs_test::NewStop(), loader);
  ASSERT_EQ(WaitFor(op), AsyncStatus::Error);
  EXPECT_EQ(CodeOf(op), ft::kFsConnectionFailed);
  // A timeout and a stop give the operation the same connection error; the loader's own code tells
  // them apart, a timeout here and an abort in the stopped case below.
  EXPECT_EQ(loader->GetErrorCode(), platform::net::kWebErrorTimeout);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::milliseconds(4000));

  server_.Queue("/dl/s", velkin_test::FileServiceReply::Stall());
  auto stop = fs_test::NewStop();
  auto slow = std::make_shared<Loader>(U(server_.HttpBase() + "dl/s"), NoProxy(), XOBRA_CHttpDataLoader::kGet, false);
  start = std::chrono::steady_clock::now();
  auto stopped = Loader::DownloadChunkAsync(stop, slow);  // the default 10 s wait
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop->Set();
  ASSERT_EQ(WaitFor(stopped), AsyncStatus::Error);
  EXPECT_EQ(CodeOf(stopped), ft::kFsConnectionFailed);
  EXPECT_EQ(slow->GetErrorCode(), platform::E_ABORT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  server_.Release();

  // The same loader class still takes a whole piece afterwards.
  auto after = std::make_shared<Loader>(U(server_.HttpBase() + "dl/s"), NoProxy(), XOBRA_CHttpDataLoader::kGet, false);
  // Both queued stalls are used up by now, so this request reaches the registered file: offsets 5
  // to 9 are its last five bytes.
  after->SetHeader(u"Range", U("bytes=5-9"));
  auto piece = Loader::DownloadChunkAsync(fs_test::NewStop(), after);
  ASSERT_EQ(WaitFor(piece), AsyncStatus::Completed);
  XOBRA_CReaderWriter data(*piece->GetResults()->m_data);
  ASSERT_EQ(data.GetUnreadSize(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.TakeBytes(5)), 5), "56789");
}

TEST_F(LoaderServerTest, CancelEndsTheWaitAtOnce) {
  server_.Queue("/up", velkin_test::FileServiceReply::Stall());
  auto start = std::chrono::steady_clock::now();
  auto op = Loader::SendChunkAsync(fs_test::NewStop(), Bytes("abc"), Upload());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  op->Cancel();
  // Read straight after the cancel with no wait between, so the status must already have changed
  // when Cancel returns.
  EXPECT_EQ(op->Status(), AsyncStatus::Canceled);
  server_.Release();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
}

// Cancelling a download piece ends its GET at once: the work lets the
// loader go long before the server's stall or the 10 s wait would end it.
TEST_F(LoaderServerTest, CancelEndsADownloadPieceAtOnce) {
  server_.AddFile("c", "c.bin", "0123456789");
  server_.Queue("/dl/c", velkin_test::FileServiceReply::Stall());
  auto loader = std::make_shared<Loader>(U(server_.HttpBase() + "dl/c"), NoProxy(), XOBRA_CHttpDataLoader::kGet, false);
  loader->SetHeader(u"Range", U("bytes=0-4"));
  // The loader is moved into the call below and just this weak pointer stays behind. A strong
  // reference kept in the test would hold the loader alive and the release could never be seen.
  std::weak_ptr<Loader> alive = loader;
  auto op = Loader::DownloadChunkAsync(fs_test::NewStop(), std::move(loader));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(fs_test::CancelUntilReleased(op, alive), std::chrono::milliseconds(1500));
  EXPECT_EQ(op->Status(), AsyncStatus::Canceled);
  server_.Release();
}

TEST_F(LoaderServerTest, UploadPieceThroughRealTinyproxy) {
  velkin_test::RealTinyproxy tinyproxy;
  VELKIN_SKIP_UNLESS_AVAILABLE(tinyproxy.Ok(), tinyproxy.Why());
  server_.Queue("/up", velkin_test::FileServiceReply::Http(200, "ulinkcode=P"));
  auto loader = Upload(HttpProxy(tinyproxy.Port()));
  std::string head;
  ASSERT_TRUE(loader->BuildRequestHeader(loader->GetUrl(), head));
  // The text up to the first line break is the request line. It must hold the absolute URL, since
  // the proxy learns from it where to connect; the server itself then records the plain path.
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST " + server_.HttpBase() + "up?a=1 HTTP/1.0");
  auto op = Loader::SendChunkAsync(fs_test::NewStop(), Bytes("abc"), loader);
  ASSERT_EQ(WaitFor(op), AsyncStatus::Completed) << CodeOf(op);
  ASSERT_TRUE(op->GetResults());
  EXPECT_EQ(N(op->GetResults()->m_answer), "ulinkcode=P");
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/up");
  EXPECT_EQ(requests[0].Param("a"), "1");
  EXPECT_EQ(requests[0].http.body, "abc");
  EXPECT_EQ(requests[0].http.Header("Content-Length"), "3");
}

TEST_F(LoaderServerTest, RangedDownloadThroughRealTinyproxy) {
  velkin_test::RealTinyproxy tinyproxy;
  VELKIN_SKIP_UNLESS_AVAILABLE(tinyproxy.Ok(), tinyproxy.Why());
  server_.AddFile("x", "x.bin", "0123456789");
  auto loader = std::make_shared<Loader>(U(server_.HttpBase() + "dl/x"), HttpProxy(tinyproxy.Port()),
                                         XOBRA_CHttpDataLoader::kGet, false);
  loader->SetHeader(u"Range", U("bytes=8-9"));
  auto op = Loader::DownloadChunkAsync(fs_test::NewStop(), loader);
  ASSERT_EQ(WaitFor(op), AsyncStatus::Completed) << CodeOf(op);
  EXPECT_EQ(op->GetResults()->m_data->GetUnreadSize(), 2);
  // The response code stays readable on the loader after the operation has completed.
  EXPECT_EQ(N(loader->GetResponseCode()), "206");
}

// The file service follows redirects by the one rule of the HTTP loader, on
// both of its paths: a piece redirected to a link-local address or another
// scheme fails, and the loader keeps the redirect error.
TEST(HttpFileLoaderRedirectTest, RefusedRedirectsFailThePiece) {
  velkin_test::RealTinyproxy tinyproxy;
  ASSERT_TRUE(tinyproxy.Ok()) << tinyproxy.Why();
  velkin_test::HttpTestServer target(
      [](const velkin_test::HttpRequestRecord&) { return velkin_test::HttpTestServer::Answer(200, "piece"); });
  // The second location points at a live server that would answer 200, so a followed redirect
  // would be noticed in its request count.
  for (const std::string& location : {std::string("http://169.254.169.254/latest/meta-data/"),
                                     "ftp://127.0.0.1:" + std::to_string(target.Port()) + "/piece"}) {
    velkin_test::HttpTestServer origin(velkin_test::hostile::RedirectTo(location));
    for (const XOBRA_ProxyInfo& proxy : {NoProxy(), HttpProxy(tinyproxy.Port())}) {
      SCOPED_TRACE(location + (proxy.type == XOBRA_PROXY_HTTP ? " through tinyproxy" : " directly"));
      auto loader = std::make_shared<Loader>(U(origin.Base() + "/dl/x"), proxy, XOBRA_CHttpDataLoader::kGet, false);
      auto op = Loader::DownloadChunkAsync(fs_test::NewStop(), loader);
      ASSERT_EQ(WaitFor(op), AsyncStatus::Error);
      EXPECT_EQ(CodeOf(op), ft::kFsConnectionFailed);
      EXPECT_EQ(loader->GetErrorCode(), platform::net::kWebErrorRedirectFailed);
    }
    // A fresh origin is made for each location and asked once directly and once through the proxy,
    // so it counts 2; the target stays at 0 over all four pieces.
    EXPECT_EQ(origin.RequestCount(), 2u);
  }
  EXPECT_EQ(target.RequestCount(), 0u);
}

}  // namespace
