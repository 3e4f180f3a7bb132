/*
 * Runs the download provider against a file service on the loopback address and checks what
 * reaches the target file, the error code and the requests the server saw. A download first asks
 * /get/<code> for a description and then fetches pieces with Range headers from /dl/<code>,
 * appending them to the target. The fixture holds the server, the stop event and the options; its
 * helpers build a provider, run it to the end and read back the ranges. Replies queued for a path
 * are used up, one per request, before the server's normal answer, so faults must be queued before
 * the download starts. The last test covers the cancellable delay on its own.
 */
#include "core/ft/files_download_provider.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/ft/complete_after.h"
#include "tests/core/ft/fs_test_support.h"
#include "tests/servers/loopback_server.h"
#include "tests/support/require_tool.h"

using fs_test::CodeOf;
using fs_test::N;
using fs_test::U;
using fs_test::WaitFor;
using ft::CFilesZarnetDownloadProvider;
using platform::AsyncStatus;
using velkin_test::FileServiceReply;

namespace {

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service is reached over https, so without the test certificates there is nothing to
    // connect to and the tests are skipped, not failed.
    VELKIN_SKIP_UNLESS_AVAILABLE(fx_.TlsReady(), "openssl could not make the test certificates");
  }
  // Without a target name the file reference stays null: enough for GetFileInfo, while Download
  // then ends with kFsNoFile. A non-empty `existing` makes the target look like an earlier, partly
  // finished download. The options are passed on here, so a test that changes them must do so
  // before this call.
  std::shared_ptr<CFilesZarnetDownloadProvider> Provider(const std::string& code, const std::string& target = "",
                                                         const std::string& existing = "") {
    platform::Ref<platform::storage::StorageFile> file;
    if (!target.empty()) file = fx_.MakeFile(target, existing);
    return std::make_shared<CFilesZarnetDownloadProvider>(stop_, U(code), file, XOBRA_ProxyInfo(), options_);
  }
  // Waits for the end but does not check how it ended, so each caller must look at the code or the
  // status itself. A test that needs the progress reports or cancels midway calls the provider's
  // own Download, because here the operation is already over on return.
  platform::Ref<CFilesZarnetDownloadProvider::Operation> Download(std::shared_ptr<CFilesZarnetDownloadProvider> p) {
    auto op = CFilesZarnetDownloadProvider::Download(std::move(p));
    EXPECT_TRUE(op);
    WaitFor(op);
    return op;
  }
  // The order is the one in which the server recorded the requests. With pieces asked for ahead it
  // need not be the file's order, so tests with more than two pieces sort the list or search in
  // it.
  std::vector<std::string> Ranges(const std::string& code) {
    std::vector<std::string> out;
    for (const auto& r : fx_.Server().RequestsTo("/dl/" + code)) out.push_back(r.http.Header("Range"));
    return out;
  }

  fs_test::ServiceFixture fx_;
  XOBRA_EVENT stop_ = fs_test::NewStop();
  ft::FsProviderOptions options_{10000, 10};
};

// Asking for the description alone needs no target file. The request carries exactly two
// parameters, json=1 and rnd, and the size of 5 is the length of "hello".
TEST_F(DownloadTest, DescriptionOfOneFile) {
  fx_.Server().AddFile("c1", "report.pdf", "hello");
  auto p = Provider("c1");
  auto op = CFilesZarnetDownloadProvider::GetFileInfo(p);
  ASSERT_EQ(WaitFor(op), AsyncStatus::Completed) << CodeOf(op);
  auto list = op->GetResults()->m_list;
  ASSERT_TRUE(list);
  ASSERT_EQ(list->files.size(), 1u);
  EXPECT_EQ(N(list->files[0]->fileName), "report.pdf");
  EXPECT_EQ(list->files[0]->fileSize, 5);
  auto requests = fx_.Server().RequestsTo("/get/c1");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].ParamNames(), (std::vector<std::string>{"json", "rnd"}));
  EXPECT_EQ(requests[0].Param("json"), "1");
}

// An answer that arrives but cannot be used, such as two files or an error status, is final: one
// attempt and no pause. Failed connections and unparsable bodies, tested further on, are retried
// instead.
TEST_F(DownloadTest, GiveUpAtOnce) {
  struct Case {
    const char* name;
    FileServiceReply reply;
  } cases[] = {
      {"two files", FileServiceReply::Http(200, R"({"file_count":2,"file_list":[)"
                                                R"({"dlink":"d","filename":"a","filesize":"1","md5":"","mime":"","is_previewable":0},)"
                                                R"({"dlink":"e","filename":"b","filesize":"1","md5":"","mime":"","is_previewable":0}]})")},
      {"status 500", FileServiceReply::Http(500, "")},
      {"status 404", FileServiceReply::Http(404, "")},
  };
  int n = 0;
  for (const auto& c : cases) {
    fx_.Server().Queue("/get/c2", c.reply);
    auto p = Provider("c2", "t2-" + std::to_string(n++));
    auto op = Download(p);
    EXPECT_EQ(CodeOf(op), ft::kFsDescriptionFailed) << c.name;
    EXPECT_EQ(p->GetAttemptCount(), 1) << c.name;
  }
  // An empty link code fails before the first attempt, which is why the count stays 0 and not 1.
  auto empty = Provider("", "t-empty");
  EXPECT_EQ(CodeOf(Download(empty)), ft::kFsDescriptionFailed);
  EXPECT_EQ(empty->GetAttemptCount(), 0);
}

TEST_F(DownloadTest, NoConnectionIsTriedFiveTimesWithGrowingPauses) {
  fx_.Settings().SetText(FsSettingsKeys::kServiceUrl,
                         "https://127.0.0.1:" + std::to_string(velkin_test::LoopbackServer::UnusedPort()) + "/");
  // Attempt n is followed by a pause of n * n units, so five attempts have 1 + 4 + 9 + 16 = 30
  // units between them, here 30 * 20 = 600 ms. Only a lower bound is checked, because a busy
  // machine may take longer.
  options_.retryUnitMs = 20;
  auto p = Provider("c3", "t3");
  const auto start = std::chrono::steady_clock::now();
  auto op = Download(p);
  EXPECT_EQ(CodeOf(op), ft::kFsDescriptionFailed);
  EXPECT_EQ(p->GetAttemptCount(), 5);
  // Pauses of 1, 4, 9 and 16 units.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30 * 20));
}

TEST_F(DownloadTest, UnparsableDescriptionIsRetried) {
  // This body is well-formed JSON, but its entry is marked previewable and has empty static
  // fields; the next one is not JSON at all. Each costs one attempt, and the third gets the
  // server's own description, hence the count of 3.
  const std::string bad = R"({"file_count":1,"file_list":[{"dlink":"d","filename":"a","filesize":"1","md5":"",)"
                          R"("mime":"","is_previewable":1,"static":"","static194":""}]})";
  fx_.Server().Queue("/get/c4", FileServiceReply::Http(200, bad));
  fx_.Server().Queue("/get/c4", FileServiceReply::Http(200, "{oops"));
  fx_.Server().AddFile("c4", "x.bin", "xyz");
  auto p = Provider("c4");
  auto op = CFilesZarnetDownloadProvider::GetFileInfo(p);
  ASSERT_EQ(WaitFor(op), AsyncStatus::Completed) << CodeOf(op);
  EXPECT_EQ(p->GetAttemptCount(), 3);
}

TEST_F(DownloadTest, PiecesOfAtMost51200Bytes) {
  // One byte more than a full piece. Range ends are inclusive, so the second request, 51200-51200,
  // asks for a single byte.
  const std::string bytes = fs_test::Pattern(51201);
  fx_.Server().AddFile("c5", "big.bin", bytes);
  std::vector<double> progress;
  auto op = CFilesZarnetDownloadProvider::Download(Provider("c5", "big.bin"));
  op->Progress([&](const auto&, const double& v) { progress.push_back(v); });
  ASSERT_EQ(WaitFor(op), AsyncStatus::Completed) << CodeOf(op);
  EXPECT_EQ(Ranges("c5"), (std::vector<std::string>{"bytes=0-51199", "bytes=51200-51200"}));
  EXPECT_EQ(fx_.ReadFile("big.bin"), bytes);
  auto result = op->GetResults();
  EXPECT_EQ(N(result->m_fileName), "big.bin");
  EXPECT_EQ(N(result->m_url), fx_.Server().HttpsBase() + "dl/c5");
  // With a target file the bytes go there, and the result's own buffer has nothing left to read.
  EXPECT_EQ(result->m_data->GetUnreadSize(), 0);
  // One report more than there are pieces: three for two pieces here, seven for six pieces in the
  // test of pieces asked for ahead.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_DOUBLE_EQ(progress.back(), 100.0);
}

TEST_F(DownloadTest, ResumeMakesOneRequest) {
  const std::string bytes = fs_test::Pattern(51201);
  fx_.Server().AddFile("c6", "r.bin", bytes);
  // The target already holds the first 51200 bytes, so the download goes on from its length and
  // asks only for the last byte. The bytes already there are not fetched again.
  auto op = Download(Provider("c6", "r.bin", bytes.substr(0, 51200)));
  ASSERT_EQ(op->Status(), AsyncStatus::Completed) << CodeOf(op);
  EXPECT_EQ(Ranges("c6"), (std::vector<std::string>{"bytes=51200-51200"}));
  EXPECT_EQ(fx_.ReadFile("r.bin"), bytes);
}

// After the first piece, each piece is asked for while the one before it is
// fetched and written; the bytes still reach the file in order.
TEST_F(DownloadTest, PiecesAskedForAheadReachTheFileInOrder) {
  // 5 * 51200 + 7 = 256007 bytes make six pieces, the last one, 256000-256006, only 7 bytes long.
  const std::string bytes = fs_test::Pattern(5 * 51200 + 7);
  fx_.Server().AddFile("a1", "a.bin", bytes);
  std::vector<double> progress;
  auto op = CFilesZarnetDownloadProvider::Download(Provider("a1", "a.bin"));
  op->Progress([&](const auto&, const double& v) { progress.push_back(v); });
  ASSERT_EQ(WaitFor(op), AsyncStatus::Completed) << CodeOf(op);
  EXPECT_EQ(fx_.ReadFile("a.bin"), bytes);
  auto ranges = Ranges("a1");
  // Requests in flight together may reach the server in any order. Both lists are sorted as text,
  // so only the set of ranges is compared.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::string> expected = {"bytes=0-51199",       "bytes=51200-102399",  "bytes=102400-153599",
                                       "bytes=153600-204799", "bytes=204800-255999", "bytes=256000-256006"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ranges, expected);
  ASSERT_EQ(progress.size(), 7u);
  // Progress must never step back, even when a later piece arrives before an earlier one.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_DOUBLE_EQ(progress.back(), 100.0);
}

// A shorter answer moves where the file ends: the piece asked for ahead of
// it no longer starts there and is dropped, and the next piece is asked for
// from the new end. (The 1001 bytes keep a misplaced piece from matching the
// pattern's period.)
TEST_F(DownloadTest, AShortPieceDropsThePieceAheadOfIt) {
  const std::string bytes = fs_test::Pattern(6 * 51200);
  fx_.Server().AddFile("a2", "s.bin", bytes);
  // The first piece passes; the second one and those asked for with it
  // (whichever reaches the server first) are short.
  fx_.Server().Queue("/dl/a2", FileServiceReply::Short(51200));
  // One short reply for the second piece and one for each piece asked for along with it, so the
  // second piece is short whichever request arrives first.
  for (std::size_t i = 0; i <= ft::kFsPiecesAhead; ++i) fx_.Server().Queue("/dl/a2", FileServiceReply::Short(1001));
  auto op = Download(Provider("a2", "s.bin"));
  ASSERT_EQ(op->Status(), AsyncStatus::Completed) << CodeOf(op);
  EXPECT_EQ(fx_.ReadFile("s.bin"), bytes);
  const auto ranges = Ranges("a2");
  // The second piece starts at 51200 and brings 1001 bytes, so the file now ends at 52201. The
  // next full piece is then 52201 to 52201 + 51200 - 1 = 103400, a range that appears only if the
  // new end was used.
  EXPECT_NE(std::find(ranges.begin(), ranges.end(), "bytes=52201-103400"), ranges.end());
}

// A piece that fails while the one after it is in flight ends the download
// with its code; the file holds the pieces before it and nothing after.
TEST_F(DownloadTest, AFailedPieceEndsTheDownloadWithThePiecesBeforeIt) {
  const std::string bytes = fs_test::Pattern(6 * 51200);
  fx_.Server().AddFile("a3", "f.bin", bytes);
  fx_.Server().Queue("/dl/a3", FileServiceReply::Short(51200));
  // Every request that can be in flight with the second piece gets the same status, so the
  // expected code does not depend on which one the server sees first.
  for (std::size_t i = 0; i <= ft::kFsPiecesAhead; ++i) fx_.Server().Queue("/dl/a3", FileServiceReply::Http(500, ""));
  auto op = Download(Provider("a3", "f.bin"));
  EXPECT_EQ(CodeOf(op), ft::kFsWrongHttpCode);
  EXPECT_EQ(fx_.ReadFile("f.bin"), bytes.substr(0, 51200));
}

// Cancelling while pieces wait for a server that does not answer ends them
// all at once: the download's work returns (and lets the provider go) long
// before the server's 5 s stall would. The first piece and every piece
// asked for with the second one pass, so the download waits on a piece that
// was asked for ahead when it is cancelled.
TEST_F(DownloadTest, CancelEndsThePiecesInFlightAtOnce) {
  // If kFsPiecesAhead were 2, four pieces would pass (the first, the second and two ahead), three
  // would stall, and the file would have eight. The extra piece keeps the file unfinished even
  // beyond the stalled ones.
  const std::size_t passing = ft::kFsPiecesAhead + 2;
  const std::size_t stalled = ft::kFsPiecesAhead + 1;
  const std::size_t pieces = passing + stalled + 1;
  const std::string bytes = fs_test::Pattern(pieces * 51200);
  fx_.Server().AddFile("a4", "c.bin", bytes);
  for (std::size_t i = 0; i < passing; ++i) fx_.Server().Queue("/dl/a4", FileServiceReply::Short(51200));
  for (std::size_t i = 0; i < stalled; ++i) fx_.Server().Queue("/dl/a4", FileServiceReply::Stall());
  auto provider = Provider("a4", "c.bin");
  // The provider is moved into Download, so the test keeps no owner of its own. The weak pointer
  // then shows when the download's work has let go of it.
  std::weak_ptr<CFilesZarnetDownloadProvider> alive = provider;
  std::atomic<bool> twoPieces{false};
  auto op = CFilesZarnetDownloadProvider::Download(std::move(provider));
  op->Progress([&](const auto&, const double& v) {
    // Two pieces' share in percent: with eight pieces 200 / 8 = 25. The 0.01 allows for rounding
    // in the reported value.
    if (v >= 200.0 / static_cast<double>(pieces) - 0.01) twoPieces = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The wait is bounded, so a download that never gets two pieces fails the assertion below
  // instead of hanging the run.
  while (!twoPieces && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(twoPieces);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the pieces in flight reach the stall
  EXPECT_LT(fs_test::CancelUntilReleased(op, alive), std::chrono::seconds(2));
  EXPECT_EQ(op->Status(), AsyncStatus::Canceled);
  const std::string written = fx_.ReadFile("c.bin");
  // At least the two reported pieces are in the file, and at most those the server let pass. The
  // length must be a multiple of 51200 and the content a prefix of the file, so no part of a
  // cancelled piece was written.
  EXPECT_GE(written.size(), 2u * 51200);
  EXPECT_LE(written.size(), passing * 51200);
  EXPECT_EQ(written.size() % 51200, 0u);
  EXPECT_EQ(written, bytes.substr(0, written.size()));
}

TEST_F(DownloadTest, ATargetThatWasAProgramIsWrittenAsAPlainFile) {
  const std::string script = "#!/bin/sh\necho hi\n";
  fx_.Server().AddFile("c9", "tool", script);
  auto target = fx_.MakeFile("tool", "");
  ASSERT_EQ(::chmod(target->FsPath().c_str(), 0755), 0);
  // Built without the Provider helper because the test needs the target itself, to set its mode
  // before the download and read it afterwards.
  auto op = Download(std::make_shared<CFilesZarnetDownloadProvider>(stop_, U("c9"), target, XOBRA_ProxyInfo(), options_));
  ASSERT_EQ(op->Status(), AsyncStatus::Completed) << CodeOf(op);
  EXPECT_EQ(fx_.ReadFile("tool"), script);
  struct stat st{};
  ASSERT_EQ(::stat(target->FsPath().c_str(), &st), 0);
  // The mode goes from 0755 to 0644: the execute bits the target had are gone, although the
  // content is a script.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(DownloadTest, LinkCodeCannotChangePathOrQuery) {
  auto op = Download(Provider("a/../b?x=1#f", "t7"));
  EXPECT_EQ(CodeOf(op), ft::kFsDescriptionFailed);
  auto requests = fx_.Server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The whole code is escaped into one path segment: / becomes %2F, ? becomes %3F, = becomes %3D
  // and # becomes %23, while the dots stay. So x=1 never turns into a parameter, and the query
  // still has only json and rnd.
  EXPECT_EQ(requests[0].path, "/get/a%2F..%2Fb%3Fx%3D1%23f");
  EXPECT_EQ(requests[0].ParamNames(), (std::vector<std::string>{"json", "rnd"}));
}

TEST_F(DownloadTest, NoTargetAndNoEntry) {
  EXPECT_EQ(CodeOf(Download(Provider("c8"))), ft::kFsNoFile);
  auto p = Provider("c8", "t8");
  // A list set beforehand takes the place of the description request. This one is empty, so there
  // is no entry to download, and neither case sends anything to the server.
  p->SetFileList(std::make_shared<ft::FsFileInfoList>());
  EXPECT_EQ(CodeOf(Download(p)), ft::kFsNoEntry);
  EXPECT_TRUE(fx_.Server().Requests().empty());
}

TEST_F(DownloadTest, HostileServers) {
  const std::string bytes = fs_test::Pattern(51201);
  fx_.Server().AddFile("h", "h.bin", bytes);
  const std::string dlink = fx_.Server().HttpsBase() + "dl/h";
  // Each row gives the target's earlier bytes, the server's answers, and the code and target size
  // expected afterwards. The file is 51201 bytes: a target holding 51200 asks for one byte, and a
  // reply with the whole file is then far too long, so the target keeps its 51200. The same reply
  // to a download starting at offset 0 is accepted. A target of 51206 bytes, already past the end,
  // fails and is left as it was.
  struct Case {
    const char* name;
    std::string existing;     // bytes already in the target
    std::string description;  // empty: the generated one
    std::vector<FileServiceReply> faults;
    int code;                 // 0: success
    std::size_t size_after;
  } cases[] = {
      {"negative filesize", "",
       R"({"file_count":1,"file_list":[{"dlink":")" + dlink +
           R"(","filename":"h.bin","filesize":"-5","md5":"","mime":"","is_previewable":0}]})",
       {}, ft::kFsDescriptionFailed, 0},
      {"target longer than the file", bytes + "extra", "", {}, ft::kFsPieceFailed, bytes.size() + 5},
      // Longer than the piece asked for: refused while it arrives.
      {"200 ignoring Range at an offset", bytes.substr(0, 51200), "", {FileServiceReply::WholeFile()},
       ft::kFsConnectionFailed, 51200},
      {"200 whole file from offset 0", "", "", {FileServiceReply::WholeFile()}, 0, bytes.size()},
      {"oversized 206", bytes.substr(0, 51200), "", {FileServiceReply::Oversize()}, ft::kFsConnectionFailed, 51200},
      {"empty 206", "", "", {FileServiceReply::Http(206, "")}, ft::kFsPieceFailed, 0},
      {"piece status 500", "", "", {FileServiceReply::Http(500, "")}, ft::kFsWrongHttpCode, 0},
  };
  int n = 0;
  for (auto& c : cases) {
    const std::string target = "target" + std::to_string(n++);
    // Set anew for each row, so that the description with the negative size does not carry over to
    // the rows after it.
    fx_.Server().SetDescription("h", c.description.empty()
                                         ? velkin_test::FileServiceTestServer::DescriptionJson(dlink, "h.bin", bytes.size())
                                         : c.description);
    for (const auto& f : c.faults) fx_.Server().Queue("/dl/h", f);
    auto op = Download(Provider("h", target, c.existing));
    EXPECT_EQ(CodeOf(op), c.code) << c.name;
    EXPECT_EQ(fx_.ReadFile(target).size(), c.size_after) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(fx_.ReadFile(target), bytes) << c.name;
    }
  }
}

TEST_F(DownloadTest, CancelDuringThePauses) {
  fx_.Settings().SetText(FsSettingsKeys::kServiceUrl,
                         "https://127.0.0.1:" + std::to_string(velkin_test::LoopbackServer::UnusedPort()) + "/");
  // The first pause lasts one unit, 5 s. The 200 ms below let the first attempt fail, so the
  // cancel falls inside that pause, and finishing within 1 s shows that the pause was cut short.
  options_.retryUnitMs = 5000;
  auto op = CFilesZarnetDownloadProvider::Download(Provider("c9", "t9"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  op->Cancel();
  // Read with no wait in between: the status must already be Canceled when Cancel returns.
  EXPECT_EQ(op->Status(), AsyncStatus::Canceled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST(CompleteAfterTest, CompletesAfterTheDelayOrCancelledAtOnce) {
  auto start = std::chrono::steady_clock::now();
  ft::CompleteAfter(50).get();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

  // A delay of 60 s against a limit of 2 s: the wait can return in time only if the cancel itself
  // ends the task.
  platform::cancellation_token_source cts;
  auto t = ft::CompleteAfter(60000, cts.get_token());
  start = std::chrono::steady_clock::now();
  cts.cancel();
  EXPECT_EQ(t.wait(), platform::task_status::canceled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));

  // The token is already cancelled when the delay is asked for, so no later cancel will come to
  // end it; the task must still end as canceled.
  platform::cancellation_token_source early;
  early.cancel();
  EXPECT_EQ(ft::CompleteAfter(60000, early.get_token()).wait(), platform::task_status::canceled);
}

}  // namespace
