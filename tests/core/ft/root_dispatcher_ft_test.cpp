// The engine as the root dispatcher's file-transfer part: a GUI upload
// request posted to the running root dispatcher reaches the engine on the
// root thread, runs against the loopback file service and is reported to
// the account's session; logout stops it.
#include <gtest/gtest.h>

#include "core/dispatcher/logins/tazu_login.h"
#include "core/ft/file_transfer_engine.h"
#include "tests/core/dispatcher/root/root_test_support.h"
#include "tests/core/ft/ft_test_support.h"
#include "tests/support/require_tool.h"

using ft_test::RecordingSession;
using ft_test::TestGuid;
using State = std::pair<std::int32_t, std::int32_t>;

namespace {

// Runs the engine inside a real root dispatcher with its own thread. Tests post GUI requests to
// that thread and poll the recording session from the test thread, so nothing is pumped here. Make
// supplies the dispatcher's parts, the fixture's service takes the uploaded bytes, and RunOnRoot
// is the way to look at engine state, which belongs to the root thread.
class RootFtTest : public ::testing::Test {
 protected:
  RootFtTest() : store_(std::make_shared<ft_test::HistoryStore>()), slot_(store_) {
    // The URL stays empty when the certificates could not be made. A constructor cannot skip a
    // test, so SetUp does that.
    store_->SetText(FsSettingsKeys::kServiceUrl, fx_.TlsReady() ? fx_.Server().HttpsBase() : "");
    store_->SetText(FsSettingsKeys::kStorageDomain, "127.0.0.1");
    session_ = RecordingSession::Make(u"tazu");
    auto tazu = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(session_->GetLoginData());
    tazu->SetToken(fs_test::U("tok"));
    // Must equal the key the tests give to ExpectSignature, since the service checks the upload's
    // signature with it.
    tazu->SetSessionKey(fs_test::U("session-key"));
    session_->AddBuddy(u"buddy");
  }
  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(fx_.TlsReady(), "openssl could not make the test certificates");
  }
  // Stops the root thread before anything it uses is destroyed. The tests usually have stopped it
  // already, so Stop is called a second time here; this call matters when an assertion ended the
  // test early.
  void TearDown() override {
    if (root_) root_->Stop();
    root_.reset();
    session_->ClearReports();
  }

  // Returns a dispatcher that is not started yet. The engine's post function goes through root_,
  // so the result must be assigned to root_ before any work is posted.
  std::unique_ptr<CRootDispatcher> Make() {
    gui_ = std::make_unique<root_test::RecordingGuiDispatcher>(log_);
    CRootDispatcherParts parts;
    // A local copy lets the factory hold the session itself instead of reaching it through the
    // fixture.
    std::shared_ptr<RecordingSession> session = session_;
    parts.imContainer = [session](XOBRA_CSemaphoreMessageQueue*, IIMRootDispatcher*) {
      return std::unique_ptr<XOBRA_IIMContainer>(std::make_unique<ft_test::OneSessionContainer>(session));
    };
    parts.fileTransferEngine = [this] {
      ft::FileTransferEngineOptions options;
      // The root dispatcher of this test, through its own Post.
      options.post = [this](std::function<void()> f) {
        // Post returns a number; comparing it with zero turns it into the success flag the engine
        // expects.
        return root_->Post([f] {
          f();
          return 0;
        }) != 0;
      };
      options.providerOptions = ft::FsProviderOptions{10000, 10};
      return std::unique_ptr<ft::IFileTransferEngine>(std::make_unique<ft::CFileTransferEngine>(options));
    };
    return std::make_unique<CRootDispatcher>(gui_.get(), std::move(parts));
  }

  void PostRequest(const char16_t* type, const platform::Guid& id, const ft_test::ContainerRef& data) {
    auto request = platform::make<GUI::CValueContainer>();
    request->SetValue(u"gui_request_id", platform::box(id));
    request->SetValue(u"gui_request_type", platform::box(platform::String(type)));
    request->SetValue(u"gui_request_data", data);
    CRootDispatcher* root = root_.get();
    // The assertion checks only that the request was queued. Its outcome comes later, through the
    // session's reports.
    ASSERT_EQ(root->Post([root, request] { return root->OnGuiRequest(request); }), 1);
  }

  // Polls every 2 ms and tests the condition before the deadline, so a condition that already
  // holds succeeds even with a zero timeout.
  bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Runs `call` on the root thread and waits for it.
  void RunOnRoot(const std::function<void()>& call) {
    auto done = XOBRA_CreateEvent(nullptr, true, false, nullptr);
    ASSERT_EQ(root_->Post([call, done] {
      call();
      done->Set();
      return 0;
    }),
              1);
    XOBRA_WaitForSingleObject(done, XOBRA_INFINITE);
  }

  ft_test::ContainerRef Upload(const std::string& name, const std::string& bytes) {
    auto data = ft_test::RequestData(u"tazu", u"me", u"buddy");
    data->SetValue(u"operation_contact_upload_file", fx_.MakeFile(name, bytes));
    data->SetValue(u"operation_contact_upload_file_size", platform::box(static_cast<std::int64_t>(bytes.size())));
    return data;
  }

  fs_test::ServiceFixture fx_;
  std::shared_ptr<ft_test::HistoryStore> store_;
  velkin_test::ScopedSettingsSlot slot_;
  std::shared_ptr<RecordingSession> session_;
  root_test::EventLog log_;
  std::unique_ptr<root_test::RecordingGuiDispatcher> gui_;
  // Declared last and so destroyed first, because the dispatcher holds a plain pointer to gui_.
  std::unique_ptr<CRootDispatcher> root_;
};

TEST_F(RootFtTest, UploadRequestRunsThroughTheRootDispatcher) {
  root_ = Make();
  // Checks before the start that the dispatcher took the engine from the factory, which also
  // justifies the static_cast further down.
  ASSERT_TRUE(dynamic_cast<ft::CFileTransferEngine*>(root_->GetFileTransferEngine()));
  root_->Start();
  fx_.Server().ExpectSignature("session-key");
  PostRequest(u"gui_request_type_upload_file", TestGuid(1), Upload("r.bin", fs_test::Pattern(70000)));
  ASSERT_TRUE(WaitFor([&] { return session_->Finished(); }));
  EXPECT_EQ(session_->States(), (std::vector<State>{{FsReady, 0}, {FsInProgress, 0}, {FsFinished, 11}}));
  EXPECT_EQ(fx_.Server().Uploaded(), fs_test::Pattern(70000));
  // The finished session leaves the engine on a later turn.
  auto* engine = static_cast<ft::CFileTransferEngine*>(root_->GetFileTransferEngine());
  bool empty = false;
  ASSERT_TRUE(WaitFor([&] {
    // The session list is read on the root thread, where the engine changes it, and the blocking
    // call makes the result visible here.
    RunOnRoot([&] { empty = engine->GetSessions().empty(); });
    return empty;
  }));
  root_->Stop();
}

TEST_F(RootFtTest, LogoutStopsARunningUpload) {
  root_ = Make();
  root_->Start();
  fx_.Server().ExpectSignature("session-key");
  // The service holds back its reply, so the upload cannot complete and is still running when the
  // logout arrives.
  fx_.Server().Queue("/upload/store", velkin_test::FileServiceReply::Stall());
  PostRequest(u"gui_request_type_upload_file", TestGuid(2), Upload("s.bin", "stalled"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stalled piece in flight
  CRootDispatcher* root = root_.get();
  ASSERT_EQ(root->Post([root] { return root->Logout(platform::make<GUI::CValueContainer>()); }), 1);
  ASSERT_TRUE(WaitFor([&] { return session_->Finished(); }));
  EXPECT_EQ(session_->States().back(), (State{FsFinished, 7}));
  // The count is taken after the final report. Releasing the stalled reply then lets a late answer
  // come in, which must not add another report.
  const std::size_t reports = session_->Reports().size();
  fx_.Server().Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(session_->Reports().size(), reports);
  root_->Stop();
}

}  // namespace
