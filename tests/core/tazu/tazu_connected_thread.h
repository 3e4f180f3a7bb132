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
#include "tests/core/tazu/tazu_session_harness.h"

namespace tazu_test {

// Records the reports of finished requests (root thread only).
class OperationSession : public NullTazuSessionEvents {
 public:
  void OnConnectionError(std::int32_t code) override { errors.push_back(code); }
  void OnPermitDeny(std::shared_ptr<qarotype::PDResultsGet>) override { ++permitDeny; }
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

class ConnectedThreadTest : public TazuThreadHarness<OperationSession> {
 protected:
  void SetUp() override {
    TazuThreadHarness::SetUp();
    if (IsSkipped()) return;
    options_.fetchRetryPauseMs = 50;
    options_.endSessionTimeoutMs = 1000;
  }

  // Starts the thread with a stored session; true once it is running.
  bool StartConnected(const XOBRA_TazuImageOptions& images = {}) {
    StartThread(session_, TokenLogin("user", "pw", "SID"), 0, [&](XOBRA_CTazuIMConnectionThread& thread) {
      thread.SetImageOptions(images);
      receiver_ = thread.CreateThreadReceiver();
    });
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

  std::unique_ptr<CTazuIMThreadFunctionReceiver> receiver_;
};

}  // namespace tazu_test
