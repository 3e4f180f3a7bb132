// A Tazu connection thread logged in with a stored session against the
// Tazu test server (permit/deny answered, the event stream stalled), a
// session fake that records the reports of finished operations and images,
// and helpers that run calls on the thread and pump the root queue.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ft/file_operation_records.h"
#include "core/model/operation/base_operation_data.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "core/tazu/tazu_connection_thread.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace tazu_test {

// Records the reports of finished requests (root thread only).
class OperationSession : public ITazuSessionEvents {
 public:
  void OnLoginDataChanged(std::shared_ptr<XOBRA_CTazuLogin>) override {}
  void OnQaroError(std::shared_ptr<IMStat::QaroError>) override {}
  void OnConnectionError(std::int32_t code) override { errors.push_back(code); }
  void OnWrongCredentials() override {}
  void OnRateLimited() override {}
  void NotifyStatusChanged() override {}
  void NotifyContactsStatuses() override {}
  void OnPermitDeny(std::shared_ptr<qarotype::PDResultsGet>) override { ++permitDeny; }
  void OnBuddyList(std::shared_ptr<qarotype::BuddyListEvent>) override {}
  void OnPresence(std::shared_ptr<qarotype::BuddyListEvent>) override {}
  void OnMyInfo(std::shared_ptr<qarotype::MyInfoEvent>) override {}
  void OnIM(std::shared_ptr<qarotype::IMEvent>) override {}
  void OnOfflineIM(std::shared_ptr<qarotype::OfflineIMEvent>) override {}
  void OnTyping(std::shared_ptr<qarotype::TypingEvent>) override {}
  void OnUserAddedToBuddyList(std::shared_ptr<qarotype::UserAddedToBuddyListEvent>) override {}
  void OnWebRtcMessage(std::shared_ptr<qarotype::WebRtcMessage>) override {}
  void OnOperationDone(std::shared_ptr<XOBRA_CBaseOperationData> operation) override {
    done.push_back(std::move(operation));
  }
  void OnImageLoaded(std::shared_ptr<XOBRA_CGetFileOperationData> request) override {
    images.push_back(request);
    imageResults.push_back(request ? request->GetErrorCode() : 12345);
  }

  int permitDeny = 0;
  std::vector<std::int32_t> errors;
  std::vector<std::shared_ptr<XOBRA_CBaseOperationData>> done;
  std::vector<std::shared_ptr<XOBRA_CGetFileOperationData>> images;
  std::vector<std::int32_t> imageResults;
};

class ConnectedThreadTest : public ::testing::Test {
 protected:
  using ms = std::chrono::milliseconds;

  void SetUp() override {
    if (!fixture_.TlsReady()) GTEST_SKIP() << "the openssl tool could not make test certificates";
    session_ = std::make_shared<OperationSession>();
    options_.fetchRetryPauseMs = 50;
    options_.endSessionTimeoutMs = 1000;
    server_.SetReply(CQaroGetPermitDeny::kPath,
                     velkin_test::TazuReply::Xml(velkin_test::TazuTestServer::Envelope(
                         200, "<data><pdMode>permitSome</pdMode></data>")));
    server_.SetReply("/aim/fetchEvents", velkin_test::TazuReply::Stall());
  }
  void TearDown() override {
    if (thread_) thread_->Stop();
    server_.Release();
  }

  // Starts the thread with a stored session; true once it is running.
  bool StartConnected(const XOBRA_TazuImageOptions& images = {}) {
    auto login = MakeLogin("user", "pw");
    login->SetToken(U("T1"));
    login->SetSessionKey(U("key"));
    login->SetSession(U(server_.HttpBase() + "/aim/fetchEvents?aimsid=SID&seqNum=1"), U("SID"));
    thread_ = std::make_shared<XOBRA_CTazuIMConnectionThread>(root_.get(), session_, login, U("online"), 0, options_);
    thread_->SetImageOptions(images);
    receiver_ = thread_->CreateThreadReceiver();
    thread_->Start();
    return PumpUntil([this] { return session_->permitDeny > 0; }) && PumpUntil(Requested("/aim/fetchEvents"));
  }

  // Runs `call` on the connection thread and waits for it to end.
  void OnThread(std::function<void(XOBRA_CTazuIMConnectionThread&)> call) {
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> ended = finished->get_future();
    ASSERT_TRUE(receiver_->Post([call, finished](XOBRA_CTazuIMConnectionThread& t) {
      call(t);
      finished->set_value();
    }));
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
  std::size_t Downloads() {
    std::size_t count = 0;
    OnThread([&count](XOBRA_CTazuIMConnectionThread& t) { count = t.DownloadCount(); });
    return count;
  }

  bool PumpUntil(const std::function<bool()>& done, ms limit = ms(20000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      XOBRA_CMessage* message = nullptr;
      if (root_->GetMessage(message, 20)) root_->DispatchMessage(message);
    }
    return done();
  }
  void Pump(ms span) { PumpUntil([] { return false; }, span); }

  int PathCount(const std::string& path) {
    int n = 0;
    for (const auto& r : server_.Requests())
      if (r.path == path) ++n;
    return n;
  }
  std::function<bool()> Requested(const std::string& path, int count = 1) {
    return [this, path, count] { return PathCount(path) >= count; };
  }

  TazuServerFixture fixture_;
  velkin_test::TazuTestServer& server_ = fixture_.Server();
  XOBRA_CMessageExecutor executor_;
  XOBRA_EVENT rootStop_ = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  std::unique_ptr<XOBRA_CSemaphoreMessageQueue> root_ =
      std::make_unique<XOBRA_CSemaphoreMessageQueue>(&executor_, rootStop_);
  std::shared_ptr<OperationSession> session_;
  XOBRA_TazuThreadOptions options_;
  std::shared_ptr<XOBRA_CTazuIMConnectionThread> thread_;
  std::unique_ptr<CTazuIMThreadFunctionReceiver> receiver_;
};

}  // namespace tazu_test
