// Image downloads of the Tazu connection thread against the Tazu test
// server, through the file-transfer subsystem's image source and loader:
// one download per request id, a request given up while its download runs,
// retries with (shortened) growing pauses and one report, the end of the
// connection cancelling everything in bounded time, and the addresses and
// sizes a peer may make the client fetch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "core/ft/tazu_image_source.h"
#include "core/model/history/history_file_messages.h"
#include "tests/core/tazu/tazu_connected_thread.h"

namespace {

using tazu_test::U;
using velkin_test::TazuReply;

// An image request for `url`; `retry` is the record's retry-allowed flag
// (a preview request).
class ImageRequest : public XOBRA_CGetFileOperationData {
 public:
  // Both addresses are the same, so the download goes to this url whichever of the two the source
  // picks.
  ImageRequest(const std::string& url, bool retry)
      : XOBRA_CGetFileOperationData(platform::Guid::NewGuid(), nullptr) {
    auto download = std::make_shared<XOBRA_CHistoryMessageFileDownload>();
    download->m_originalUrl = U(url);
    download->m_thumbnailUrl = U(url);
    m_history = download;
    m_preview = retry;
  }
};

// The file-transfer source, counting the downloads it starts and the bytes
// it keeps.
class CountingSource : public ITazuImageSource {
 public:
  // Apart from counting, the calls go to the real source, so the tests cover its choice of address
  // and its retry pauses too.
  bool PrepareImage(XOBRA_CGetFileOperationData& request) override { return real.PrepareImage(request); }
  XOBRA_CString GetImageUrl(const XOBRA_CGetFileOperationData& request) override { return real.GetImageUrl(request); }
  bool GetRetryDelay(const XOBRA_CGetFileOperationData& request, std::uint32_t& delayMs) override {
    return real.GetRetryDelay(request, delayMs);
  }
  void StoreImage(XOBRA_CGetFileOperationData& request, const FileDownloadResult& result) override {
    {
      // The test reads this list from its own thread, hence the lock. A result without data is
      // noted as -1, which keeps it apart from an empty image of size 0. The inner block releases
      // the lock before the real source stores the image.
      std::lock_guard<std::mutex> guard(lock);
      stored.push_back(result.m_data ? result.m_data->GetUnreadSize() : -1);
    }
    real.StoreImage(request, result);
  }
  platform::Ref<TazuImageOperation> StartDownload(const XOBRA_CString& url, const XOBRA_EVENT& stopEvent,
                                                  std::int64_t maxBytes) override {
    // Counted before forwarding, so retries and downloads that fail later are included.
    ++started;
    return real.StartDownload(url, stopEvent, maxBytes);
  }

  ft::CTazuImageSource real;
  std::atomic<int> started{0};
  std::mutex lock;
  std::vector<int> stored;
};

class TazuImageDownloadsTest : public tazu_test::ConnectedThreadTest {
 protected:
  void SetUp() override {
    ConnectedThreadTest::SetUp();
    source_ = std::make_shared<CountingSource>();
    // The source is installed for the whole process, not for one thread object, so TearDown has to
    // take it out again or it would stay in place for later tests.
    XOBRA_SetTazuImageSource(source_);
    images_.retryUnitMs = 1;  // pauses of 4, 16, 64, 256 and 1024 ms
  }
  void TearDown() override {
    // Reverse order of SetUp: the base fixture is taken down while the source is still installed.
    ConnectedThreadTest::TearDown();
    XOBRA_SetTazuImageSource(nullptr);
  }

  std::string Url(const std::string& path) { return server_.HttpBase() + path; }
  // Runs DoGetImage on the connection thread, with the lambda sharing ownership of the request.
  // Tests look at the request and the download count straight after this call, so they rely on it
  // having finished by then.
  void Get(const std::shared_ptr<XOBRA_CGetFileOperationData>& request) {
    OnThread([request](XOBRA_CTazuIMConnectionThread& t) { t.DoGetImage(request); });
  }

  std::shared_ptr<CountingSource> source_;
  XOBRA_TazuImageOptions images_;
};

TEST_F(TazuImageDownloadsTest, ADownloadedImageIsKeptAndReportedOnce) {
  ASSERT_TRUE(StartConnected(images_));
  server_.SetReply("/img/a.png", TazuReply::Http(200, "\x89PNG-bytes"));
  auto request = std::make_shared<ImageRequest>(Url("/img/a.png"), true);
  Get(request);
  ASSERT_TRUE(PumpUntil([this] { return session_->images.size() == 1; }));
  // The wait above stops at the first report; the extra 50 ms would let a second one show up.
  Pump(ms(50));
  ASSERT_EQ(session_->images.size(), 1u);
  EXPECT_EQ(session_->images[0], request);
  EXPECT_EQ(session_->imageResults[0], 0);
  EXPECT_EQ(request->GetState(), XOBRA_OperationDone);
  {
    std::lock_guard<std::mutex> guard(source_->lock);
    // Ten bytes: the 0x89 byte and the nine characters of PNG-bytes.
    EXPECT_EQ(source_->stored, std::vector<int>{10});
  }
  EXPECT_EQ(Downloads(), 0u);
  EXPECT_EQ(server_.Requests().back().method, "GET");
}

TEST_F(TazuImageDownloadsTest, TwoRequestsForOneIdGiveOneDownload) {
  ASSERT_TRUE(StartConnected(images_));
  // A stalled reply keeps the first download running, so the second request is sure to meet it. It
  // also means that neither can end, which is why no report is expected.
  server_.SetReply("/img/slow.png", TazuReply::Stall());
  auto request = std::make_shared<ImageRequest>(Url("/img/slow.png"), false);
  Get(request);
  Get(request);
  ASSERT_TRUE(PumpUntil(Requested("/img/slow.png")));
  Pump(ms(150));
  EXPECT_EQ(PathCount("/img/slow.png"), 1);
  EXPECT_EQ(source_->started.load(), 1);
  EXPECT_EQ(Downloads(), 1u);
  EXPECT_TRUE(session_->images.empty());
}

TEST_F(TazuImageDownloadsTest, ARequestGivenUpCancelsItsDownloadWithoutAReport) {
  ASSERT_TRUE(StartConnected(images_));
  server_.SetReply("/img/slow.png", TazuReply::Stall());
  auto request = std::make_shared<ImageRequest>(Url("/img/slow.png"), true);
  Get(request);
  ASSERT_TRUE(PumpUntil(Requested("/img/slow.png")));
  OnThread([request](XOBRA_CTazuIMConnectionThread& t) {
    // The failed result must be set before DoGetImage is called again. A request that arrives
    // already failed while its download runs is taken as a cancellation, not as a repeat.
    request->SetResult(-1);  // the GUI gave it up
    t.DoGetImage(request);
  });
  // The download leaves the count at once, although its clean-up may still be under way.
  EXPECT_EQ(Downloads(), 0u);
  // Asked again later: a new download, which the cancelled one's late
  // clean-up leaves alone.
  Get(request);
  // The path has already been requested once, so the wait is for the second request. The count
  // must still be 1 after the pause: if the old download's clean-up removed entries by id alone,
  // it would drop the new one.
  ASSERT_TRUE(PumpUntil(Requested("/img/slow.png", 2)));
  Pump(ms(150));
  EXPECT_EQ(Downloads(), 1u);
  EXPECT_TRUE(session_->images.empty());
  EXPECT_EQ(source_->started.load(), 2);
}

TEST_F(TazuImageDownloadsTest, FailuresAreRetriedThenReportedOnce) {
  ASSERT_TRUE(StartConnected(images_));
  server_.SetReply("/img/bad.png", TazuReply::Http(500, "no"));
  auto request = std::make_shared<ImageRequest>(Url("/img/bad.png"), true);
  Get(request);
  // The five pauses add up to 4 + 16 + 64 + 256 + 1024 = 1364 ms, so the long limit only leaves
  // room for a slow machine.
  ASSERT_TRUE(PumpUntil([this] { return !session_->images.empty(); }, ms(15000)));
  Pump(ms(100));
  // Six downloads (error counts 0 to 5 at their start), one report.
  EXPECT_EQ(PathCount("/img/bad.png"), 6);
  ASSERT_EQ(session_->images.size(), 1u);
  EXPECT_EQ(session_->imageResults[0], -1);
  // The sixth failure raises the count to 6, no further pause is granted, and only then is the
  // request reported with -1.
  EXPECT_EQ(request->GetErrorCount(), 6);
  EXPECT_EQ(Downloads(), 0u);
}

TEST_F(TazuImageDownloadsTest, WithoutTheRetryFlagOneFailureIsReported) {
  ASSERT_TRUE(StartConnected(images_));
  server_.SetReply("/img/bad.png", TazuReply::Drop());
  // With the flag off, the first failure is final: one download, an error count of 1 and one
  // report.
  auto request = std::make_shared<ImageRequest>(Url("/img/bad.png"), false);
  Get(request);
  ASSERT_TRUE(PumpUntil([this] { return !session_->images.empty(); }));
  Pump(ms(100));
  EXPECT_EQ(PathCount("/img/bad.png"), 1);
  ASSERT_EQ(session_->images.size(), 1u);
  EXPECT_EQ(session_->imageResults[0], -1);
  EXPECT_EQ(request->GetErrorCount(), 1);
}

TEST_F(TazuImageDownloadsTest, DisconnectCancelsEveryRunningDownloadPromptly) {
  ASSERT_TRUE(StartConnected(images_));
  for (const char* path : {"/img/1.png", "/img/2.png", "/img/3.png"}) {
    server_.SetReply(path, TazuReply::Stall());
    Get(std::make_shared<ImageRequest>(Url(path), true));
  }
  // All three requests must have reached the server first; otherwise Stop might meet downloads
  // that had not yet begun.
  ASSERT_TRUE(PumpUntil([this] {
    return PathCount("/img/1.png") == 1 && PathCount("/img/2.png") == 1 && PathCount("/img/3.png") == 1;
  }));
  EXPECT_EQ(Downloads(), 3u);
  const auto before = std::chrono::steady_clock::now();
  thread_->Stop();
  // The stalled replies do not end by themselves, so a quick return shows that the downloads were
  // cancelled and not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(thread_->DownloadCount(), 0u);
  Pump(ms(100));
  // Cancelled downloads are dropped without a report, unlike failed ones.
  EXPECT_TRUE(session_->images.empty());
}

TEST_F(TazuImageDownloadsTest, StopDuringARetryPauseAbandonsSilently) {
  // Set before StartConnected, which passes the options to the thread. The first pause is four
  // units, so 1000 gives 4 s.
  images_.retryUnitMs = 1000;  // the first pause lasts 4 s
  ASSERT_TRUE(StartConnected(images_));
  server_.SetReply("/img/bad.png", TazuReply::Http(500));
  auto request = std::make_shared<ImageRequest>(Url("/img/bad.png"), true);
  Get(request);
  ASSERT_TRUE(PumpUntil(Requested("/img/bad.png")));
  // Gives the 500 answer time to come back, so that Stop falls inside the retry pause and not
  // inside the download.
  Pump(ms(100));
  const auto before = std::chrono::steady_clock::now();
  thread_->Stop();
  // Less than the 4 s pause, so Stop must have interrupted it.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  Pump(ms(100));
  EXPECT_EQ(PathCount("/img/bad.png"), 1);
  EXPECT_TRUE(session_->images.empty());
}

// What a peer may name: only http(s) is fetched, and never more than the bound.
TEST_F(TazuImageDownloadsTest, OnlyHttpAddressesWithinTheSizeBoundAreFetched) {
  images_.maxImageBytes = 1000;
  ASSERT_TRUE(StartConnected(images_));
  const std::size_t before = server_.RequestCount();
  const std::string refused[] = {"file:///etc/passwd", "ftp://127.0.0.1/x.png", "javascript:alert(1)",
                                 "http:///nohost", "HTTP://", "", "http://127.0.0.1/a b.png",
                                 "http://127.0.0.1/a\r\nX-Evil: 1"};
  for (const std::string& url : refused) {
    auto request = std::make_shared<ImageRequest>(url, true);
    Get(request);
    // The refusal happens within DoGetImage itself, so the error is there as soon as Get returns.
    EXPECT_EQ(request->GetErrorCode(), -1) << url;
  }
  // One report for each of the eight addresses. The retry flag is on, yet a refused address is not
  // tried again, and no download is started for it.
  ASSERT_TRUE(PumpUntil([this] { return session_->images.size() == 8; }));
  EXPECT_EQ(source_->started.load(), 0);
  EXPECT_EQ(server_.RequestCount(), before);

  server_.SetReply("/img/huge.png", TazuReply::Http(200, std::string(5000, 'x')));
  server_.SetReply("/img/small.png", TazuReply::Http(200, std::string(900, 'x')));
  auto huge = std::make_shared<ImageRequest>(Url("/img/huge.png"), false);
  auto small = std::make_shared<ImageRequest>("HTTP://127.0.0.1:" + Url("/img/small.png").substr(17), false);
  Get(huge);
  Get(small);
  // The eight refusals are still in the list, so the two downloads bring it to ten.
  ASSERT_TRUE(PumpUntil([this] { return session_->images.size() == 10; }));
  EXPECT_EQ(huge->GetErrorCode(), -1);
  EXPECT_EQ(small->GetErrorCode(), 0);
  std::lock_guard<std::mutex> guard(source_->lock);
  // With a bound of 1000 bytes the 900 byte image is kept. The 5000 byte one fails without
  // reaching StoreImage, which would have added an entry even for a result without data.
  EXPECT_EQ(source_->stored, std::vector<int>{900});
}

TEST_F(TazuImageDownloadsTest, WithoutASourceRequestsFailAtOnce) {
  // Takes out the source that SetUp installed, before the thread is started.
  XOBRA_SetTazuImageSource(nullptr);
  ASSERT_TRUE(StartConnected(images_));
  auto request = std::make_shared<ImageRequest>(Url("/img/a.png"), true);
  Get(request);
  ASSERT_TRUE(PumpUntil([this] { return session_->images.size() == 1; }));
  // The retry flag makes no difference: with no source there is nothing to try again with, so the
  // request fails at once and the server sees no request.
  EXPECT_EQ(session_->imageResults[0], -1);
  EXPECT_EQ(PathCount("/img/a.png"), 0);
}

TEST(TazuImageUrlTest, FetchableAddresses) {
  struct Case {
    const char* url;
    bool fetchable;
  };
  const Case cases[] = {
      {"http://example.org/a.png", true}, {"https://example.org/a.png", true}, {"HTTPS://EXAMPLE.ORG/", true},
      {"http://127.0.0.1:8080/x?y=1", true}, {"http://", false}, {"https:///x", false},
      {"http://?q", false}, {"http://@host/", false}, {"file:///etc/passwd", false},
      {"ftp://example.org/a", false}, {"httpx://example.org/", false}, {"http//example.org/", false},
      {"http://exa mple.org/", false}, {"http://example.org/\t", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(XOBRA_IsFetchableImageUrl(U(c.url)), c.fetchable) << c.url;
}

}  // namespace
