// The file-service sessions end to end: GUI request containers handed to
// the engine, the real providers against the loopback file service, and a
// recording network session; the test thread runs the root queue.
#include "core/ft/fs_session.h"

#include <gtest/gtest.h>

#include "core/dispatcher/logins/tazu_login.h"
#include "core/ft/file_operation_records.h"
#include "core/ft/file_transfer_engine.h"
#include "tests/core/ft/ft_test_support.h"
#include "tests/support/require_tool.h"
#include "tests/support/root_queue.h"

using ft::CFileTransferEngine;
using ft_test::RecordingSession;
using ft_test::TestGuid;
using velkin_test::FileServiceReply;
using State = std::pair<std::int32_t, std::int32_t>;

namespace {

// Fetch stores its record under this one id, so a later Fetch in the same test replaces the
// earlier record.
constexpr std::int64_t kImageHistoryId = 5;

// Holds one engine, one recording session and the loopback server for a test. A test calls
// MakeEngine first, because Upload and Fetch use the container, engine and protocol it sets, and
// then pumps the queue to let continuations run on the test thread.
class FsSessionTest : public ::testing::Test {
 protected:
  // fx_ is built first and writes these two settings into its own map. slot_ is then built over
  // store_, so they have to be written again here for the engine to find them.
  FsSessionTest() : store_(std::make_shared<ft_test::HistoryStore>()), slot_(store_) {
    store_->SetText(FsSettingsKeys::kServiceUrl, fx_.TlsReady() ? fx_.Server().HttpsBase() : "");
    store_->SetText(FsSettingsKeys::kStorageDomain, "127.0.0.1");
  }

  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(fx_.TlsReady(), "openssl could not make the test certificates");
  }
  // The engine goes first, while the queue and session still exist. The reports are cleared next
  // because they keep the session alive through their operation records; session_ is null if
  // MakeEngine was not called. Closing the gate comes last, before queue_ is destroyed.
  void TearDown() override {
    engine_.reset();
    if (session_) session_->ClearReports();
    std::lock_guard<std::mutex> g(gate_->lock);
    gate_->queue = nullptr;
  }

  void MakeEngine(const char16_t* protocol) {
    session_ = RecordingSession::Make(protocol);
    // Only a Tazu login takes a token and session key; for another protocol the cast gives null
    // and both are left out. The key has to equal the one the tests pass to ExpectSignature.
    if (auto tazu = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(session_->GetLoginData())) {
      tazu->SetToken(fs_test::U("tok"));
      tazu->SetSessionKey(fs_test::U("session-key"));
    }
    session_->AddBuddy(u"buddy");
    container_ = std::make_unique<ft_test::OneSessionContainer>(session_);
    ft::FileTransferEngineOptions options;
    // Continuations still running on pool threads after the test post
    // nowhere once the gate is closed.
    options.post = [gate = gate_](std::function<void()> f) {
      // The lock is held across the check and the post, so TearDown cannot clear the queue pointer
      // between them.
      std::lock_guard<std::mutex> g(gate->lock);
      if (!gate->queue) return false;
      return gate->queue->PostFunction([f] {
        f();
        return 0;
      });
    };
    options.stopEvent = [this] { return stop_; };
    options.proxy = [] { return XOBRA_ProxyInfo(); };
    options.providerOptions = ft::FsProviderOptions{10000, 10};
    engine_ = std::make_unique<CFileTransferEngine>(options);
    protocol_ = protocol;
  }

  ft_test::ContainerRef Data() { return ft_test::RequestData(protocol_, u"me", u"buddy"); }

  // Sends request kind 1, an upload, under `id`. A later cancel must carry the same id and kind to
  // reach this transfer.
  void Upload(const platform::Guid& id, const std::string& name, const std::string& bytes) {
    auto data = Data();
    data->SetValue(u"operation_contact_upload_file", fx_.MakeFile(name, bytes));
    data->SetValue(u"operation_contact_upload_file_size", platform::box(static_cast<std::int64_t>(bytes.size())));
    engine_->HandleGuiRequest(container_.get(), id, data, 1);
  }
  // A download (kind 2) or information (kind 3) request for the stored
  // file `code`.
  void Fetch(std::int32_t kind, const platform::Guid& id, const std::string& code, const std::string& target = "",
             bool cancel = false) {
    auto history = std::make_shared<XOBRA_CHistoryMessageFileDownload>();
    history->m_fileId = fs_test::U(code);
    // The record must be in the store before the request goes out, since the request names it only
    // by its history id.
    store_->Put(kImageHistoryId, history);
    auto data = Data();
    data->SetValue(u"operation_image_history_id", platform::box(kImageHistoryId));
    // The target file is created empty, so bytes found in it later come from the download.
    // Information requests leave `target` empty and carry no file.
    if (!target.empty()) data->SetValue(u"operation_image_file_storage_data", fx_.MakeFile(target, ""));
    if (cancel) data->SetValue(u"gui_request_cancel", platform::box(true));
    engine_->HandleGuiRequest(container_.get(), id, data, kind);
  }

  // Returns false if `done` is still not true after `ms`. Waiting has to pump, because the
  // engine's continuations run on this thread; a plain sleep would hold them back.
  bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
    return velkin_test::PumpUntil(*queue_.Get(), done, std::chrono::milliseconds(ms));
  }
  void PumpFor(int ms) { velkin_test::PumpFor(*queue_.Get(), std::chrono::milliseconds(ms)); }

  // Gives null when there is no such session or it is of another class. The pointer owns nothing
  // and is good only while the engine keeps the session.
  ft::CFsSessionBase* SessionOf(const platform::Guid& id) {
    return dynamic_cast<ft::CFsSessionBase*>(engine_->FindSession(id).get());
  }

  // Shared between the fixture and the engine's post function, so a late continuation can still
  // look at it after the fixture is gone. A null queue means closed, and both sides read or write
  // it under the lock.
  struct PostGate {
    std::mutex lock;
    XOBRA_CSemaphoreMessageQueue* queue = nullptr;
  };

  fs_test::ServiceFixture fx_;
  std::shared_ptr<ft_test::HistoryStore> store_;
  velkin_test::ScopedSettingsSlot slot_;
  velkin_test::RootQueue queue_;
  // The initializer reads queue_, so this member must stay declared after it.
  std::shared_ptr<PostGate> gate_ = [this] {
    auto gate = std::make_shared<PostGate>();
    gate->queue = queue_.Get();
    return gate;
  }();
  XOBRA_EVENT stop_ = fs_test::NewStop();
  std::shared_ptr<RecordingSession> session_;
  std::unique_ptr<ft_test::OneSessionContainer> container_;
  std::unique_ptr<CFileTransferEngine> engine_;
  // Names the account in request data. It must match the protocol of session_, or the container
  // finds no session for the request.
  const char16_t* protocol_ = u"tazu";
};

// The name is fixed as "sid", so Cookie("s3cr3t") matches the "sid=s3cr3t" the server expects. An
// empty value still gives a cookie object, not null.
std::shared_ptr<CCookie> Cookie(const char* value) {
  auto cookie = std::make_shared<CCookie>();
  cookie->m_name = fs_test::U("sid");
  cookie->m_value = fs_test::U(value);
  return cookie;
}

TEST_F(FsSessionTest, TazuUploadReportsEveryStepAndTheLink) {
  MakeEngine(u"tazu");
  fx_.Server().ExpectSignature("session-key");
  const std::string bytes = fs_test::Pattern(120000);
  Upload(TestGuid(1), "photo one.jpg", bytes);
  // Checked without pumping: both states are reported before HandleGuiRequest returns.
  EXPECT_EQ(session_->States(), (std::vector<State>{{FsReady, 0}, {FsInProgress, 0}}));
  ASSERT_TRUE(PumpUntil([&] { return session_->Finished(); }));
  // With FsFinished, these tests expect reason 11 for a completed transfer, 7 for one that failed
  // or was stopped by Clear, and 1 for a cancel by the user.
  EXPECT_EQ(session_->States(), (std::vector<State>{{FsReady, 0}, {FsInProgress, 0}, {FsFinished, 11}}));
  const auto reports = session_->Reports();
  const FsStateRecord& last = reports.back().record;
  EXPECT_TRUE(last.outgoing);
  EXPECT_EQ(last.sessionId, TestGuid(1));
  EXPECT_EQ(fs_test::N(last.fileCode), "XyZ");
  EXPECT_EQ(fs_test::N(last.serviceAddress), fx_.Server().HttpsBase());
  // The link is the service address, "get/", the code and the percent-encoded name, so the space
  // in "photo one.jpg" becomes %20.
  EXPECT_EQ(fs_test::N(last.link), fx_.Server().HttpsBase() + "get/XyZ/photo%20one.jpg");
  ASSERT_EQ(last.files.size(), 1u);
  EXPECT_EQ(fs_test::N(last.files[0].name), "photo one.jpg");
  EXPECT_EQ(last.files[0].size, 120000u);
  EXPECT_TRUE(std::dynamic_pointer_cast<XOBRA_CUploadFileOperation>(last.operationData));
  EXPECT_EQ(fx_.Server().Uploaded(), bytes);
  const std::vector<double> progress = session_->Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back(), 100.0);
  // The finished session leaves the list on a later turn of the queue.
  PumpFor(20);
  EXPECT_TRUE(engine_->GetSessions().empty());
}

TEST_F(FsSessionTest, UploadWithoutALinkFails) {
  MakeEngine(u"tazu");
  fx_.Server().ExpectSignature("session-key");
  // "stored" holds no ulinkcode pair, so there is no code to build a link from and the upload
  // counts as failed.
  fx_.Server().SetFinalAnswer("stored");
  Upload(TestGuid(1), "a.bin", "abc");
  ASSERT_TRUE(PumpUntil([&] { return session_->Finished(); }));
  EXPECT_EQ(session_->States().back(), (State{FsFinished, 7}));
  EXPECT_TRUE(session_->Reports().back().record.link.IsEmpty());
}

TEST_F(FsSessionTest, VelkinUploadWaitsForTheCookie) {
  MakeEngine(u"velkin");
  fx_.Server().ExpectCookie("sid=s3cr3t");
  auto event = std::make_shared<platform::task_completion_event<std::shared_ptr<CCookie>>>();
  // Must come before Upload, because the session looks for a deferred event at the moment the
  // cookie is requested.
  session_->DeferCookie(event);
  Upload(TestGuid(2), "v.bin", "velkin bytes");
  // Gives the upload time to go wrong: with the cookie pending, the service must have been asked
  // for nothing.
  PumpFor(50);
  EXPECT_EQ(session_->States(), (std::vector<State>{{FsReady, 0}, {FsInProgress, 0}}));
  EXPECT_TRUE(fx_.Server().Requests().empty());
  EXPECT_EQ(session_->CookieSites(), (std::vector<std::string>{fx_.Server().HttpsBase()}));
  event->set(Cookie("s3cr3t"));
  ASSERT_TRUE(PumpUntil([&] { return session_->Finished(); }));
  EXPECT_EQ(session_->States().back(), (State{FsFinished, 11}));
  EXPECT_EQ(fx_.Server().Uploaded(), "velkin bytes");
}

TEST_F(FsSessionTest, EmptyCookieGivesReasonSevenAndNoUpload) {
  MakeEngine(u"velkin");
  // Two rounds with separate ids: no cookie at all under id 3, then a cookie with an empty value
  // under id 4.
  for (std::shared_ptr<CCookie> cookie : {std::shared_ptr<CCookie>(), Cookie("")}) {
    session_->SetCookie(cookie);
    const platform::Guid id = TestGuid(cookie ? 4 : 3);
    Upload(id, "v.bin", "x");
    // Finished() looks only at the last report. Upload adds new reports before it returns, so the
    // end of the first round does not satisfy the wait of the second.
    ASSERT_TRUE(PumpUntil([&] { return session_->Finished(); }));
    EXPECT_EQ(session_->States().back(), (State{FsFinished, 7}));
  }
  EXPECT_TRUE(fx_.Server().Requests().empty());
}

TEST_F(FsSessionTest, StartOnTheWrongNetworkEndsSeven) {
  // A Tazu session over an account of the own network: no Tazu login record
  // to sign with, so the upload cannot start, and the GUI's request is
  // answered.
  MakeEngine(u"velkin");
  auto data = Data();
  data->SetValue(u"operation_contact_upload_file", fx_.MakeFile("w.bin", "w"));
  std::shared_ptr<XOBRA_CCLContact> buddy = session_->FindContact(XOBRA_CString(u"buddy"));
  auto record = std::make_shared<XOBRA_CUploadFileOperation>(TestGuid(5), session_);
  record->ReadControl(data);
  // The Tazu kind is passed to CreateSession directly, which puts it over a velkin account. All
  // three reports arrive within the call, so there is nothing to pump for.
  EXPECT_FALSE(engine_->CreateSession(buddy, ft::tkFilesTazu, TestGuid(5), record, true));
  EXPECT_EQ(session_->States(), (std::vector<State>{{FsReady, 0}, {FsInProgress, 0}, {FsFinished, 7}}));
}

TEST_F(FsSessionTest, CancelByUserMidUploadEndsAtOnce) {
  MakeEngine(u"tazu");
  fx_.Server().ExpectSignature("session-key");
  fx_.Server().Queue("/upload/store", FileServiceReply::Stall());
  Upload(TestGuid(6), "c.bin", fs_test::Pattern(1000));
  // The server records a request once it has answered it: give the stalled
  // piece time to be in flight.
  PumpFor(300);
  auto cancel = Data();
  cancel->SetValue(u"gui_request_cancel", platform::box(true));
  engine_->HandleGuiRequest(container_.get(), TestGuid(6), cancel, 1);
  // No pumping since the cancel: the end must be reported within the request itself, while the
  // server still holds its answer.
  EXPECT_EQ(session_->States().back(), (State{FsFinished, 1}));
  // The counts are taken before the stalled answer is let go. Equal counts afterwards show that a
  // late answer adds no report and no progress to a cancelled upload.
  const std::size_t reports = session_->Reports().size();
  const std::size_t progress = session_->Progress().size();
  fx_.Server().Release();
  PumpFor(300);
  EXPECT_EQ(session_->Reports().size(), reports);
  EXPECT_EQ(session_->Progress().size(), progress);
  EXPECT_TRUE(engine_->GetSessions().empty());
}

TEST_F(FsSessionTest, DownloadWritesTheServedBytes) {
  MakeEngine(u"velkin");
  const std::string bytes = fs_test::Pattern(130000);
  fx_.Server().AddFile("dl1", "film.bin", bytes);
  Fetch(2, TestGuid(7), "dl1", "film.bin");
  ASSERT_TRUE(PumpUntil([&] { return session_->Finished(); }));
  EXPECT_EQ(session_->States(), (std::vector<State>{{FsReady, 0}, {FsInProgress, 0}, {FsFinished, 11}}));
  EXPECT_EQ(fx_.ReadFile("film.bin"), bytes);
  EXPECT_FALSE(session_->Progress().empty());
  EXPECT_FALSE(session_->Reports().back().record.outgoing);
}

TEST_F(FsSessionTest, FileInformationIsAnsweredEachTimeItIsAsked) {
  MakeEngine(u"velkin");
  fx_.Server().AddFile("inf", "pic.png", "png bytes");
  Fetch(3, TestGuid(8), "inf");
  // Idle reports nothing; the answer moves it to Ready with reason 11.
  EXPECT_TRUE(session_->States().empty());
  // Finished() would not serve here, since an answered information request moves to Ready and not
  // to Finished.
  ASSERT_TRUE(PumpUntil([&] { return !session_->States().empty(); }));
  EXPECT_EQ(session_->States(), (std::vector<State>{{FsReady, 11}}));
  auto info = std::dynamic_pointer_cast<XOBRA_CGetFileInfoData>(session_->Reports()[0].record.operationData);
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->GetDownloadHistory());
  EXPECT_EQ(fs_test::N(info->GetDownloadHistory()->m_downloadFileName), "pic.png");
  // Asked again: answered again, not turned into a download.
  Fetch(3, TestGuid(8), "inf");
  ASSERT_TRUE(PumpUntil([&] { return session_->States().size() == 2; }));
  EXPECT_EQ(session_->States(), (std::vector<State>{{FsReady, 11}, {FsReady, 11}}));
  // The name came from the file's description; the content itself was not requested. The second
  // request reused the session with the same id, so one session remains.
  EXPECT_TRUE(fx_.Server().RequestsTo("/dl/inf").empty());
  EXPECT_EQ(engine_->GetSessions().size(), 1u);
}

TEST_F(FsSessionTest, ProgressBelowZeroIsDropped) {
  MakeEngine(u"tazu");
  fx_.Server().ExpectSignature("session-key");
  fx_.Server().Queue("/upload/store", FileServiceReply::Stall());
  Upload(TestGuid(9), "p.bin", "p");
  ft::CFsSessionBase* session = SessionOf(TestGuid(9));
  ASSERT_NE(session, nullptr);
  // The upload may already have reported progress, so the check is on the difference: of the two
  // calls below, -1 is dropped and 0 gets through, which adds exactly one. The stalled answer
  // keeps the session alive meanwhile.
  const std::size_t before = session_->Progress().size();
  session->OnProgressFromProvider(XOBRA_CString(), -1);
  session->OnProgressFromProvider(XOBRA_CString(), 0);
  const std::vector<double> progress = session_->Progress();
  ASSERT_EQ(progress.size(), before + 1);
  EXPECT_EQ(progress.back(), 0.0);
  fx_.Server().Release();
}

TEST_F(FsSessionTest, LogoutStopsUploadAndDownload) {
  MakeEngine(u"tazu");
  fx_.Server().ExpectSignature("session-key");
  fx_.Server().Queue("/upload/store", FileServiceReply::Stall());
  fx_.Server().Queue("/dl/lo", FileServiceReply::Stall());
  fx_.Server().AddFile("lo", "lo.bin", fs_test::Pattern(100));
  Upload(TestGuid(10), "u.bin", fs_test::Pattern(100));
  Fetch(2, TestGuid(11), "lo", "lo.bin");
  PumpFor(300);  // both stalled requests in flight
  engine_->Clear();
  EXPECT_TRUE(engine_->GetSessions().empty());
  // Both transfers report to the same network session, so two endings mean one for each and none
  // reported twice.
  int ended = 0;
  for (const auto& r : session_->Reports()) {
    if (r.state == FsFinished) {
      EXPECT_EQ(r.reason, 7);
      ++ended;
    }
  }
  EXPECT_EQ(ended, 2);
  // The sessions are gone, so their requests were cancelled: releasing the
  // stalled answers changes nothing.
  const std::size_t reports = session_->Reports().size();
  fx_.Server().Release();
  PumpFor(300);
  EXPECT_EQ(session_->Reports().size(), reports);
  // Compared for inequality only: the target was created empty, and what matters is that the full
  // content did not arrive after Clear.
  EXPECT_NE(fx_.ReadFile("lo.bin"), fs_test::Pattern(100));
}

TEST_F(FsSessionTest, CancelOfAnUploadThatIsNotRunningIsAnswered) {
  MakeEngine(u"tazu");
  auto cancel = Data();
  cancel->SetValue(u"gui_request_cancel", platform::box(true));
  engine_->HandleGuiRequest(container_.get(), TestGuid(12), cancel, 1);
  // No upload runs under this id, yet the GUI gets an answer: Ready and then Finished with 7, with
  // no InProgress between them and no request to the service.
  EXPECT_EQ(session_->States(), (std::vector<State>{{FsReady, 0}, {FsFinished, 7}}));
  EXPECT_TRUE(fx_.Server().Requests().empty());
  PumpFor(20);
  EXPECT_TRUE(engine_->GetSessions().empty());
}

}  // namespace
