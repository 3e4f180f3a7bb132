/*
 * Keeps one access decision in a small JSON file and answers requests for it, directly or through
 * an asynchronous operation. A request reads the file first and uses the configured in-memory
 * answer only when no valid status is stored; that answer is then written, so later requests read
 * it back. The asynchronous path wraps the same request in a closure that goes to the thread pool
 * or waits in a shared list until a test starts it. A file lock covers changes to the file, and a
 * mutex covers the list.
 */
#include "platform/background/background_execution_manager.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/background/registration_store.h"
#include "platform/core/exception.h"
#include "platform/threading/thread_pool.h"

namespace platform::background {

namespace {

std::atomic<BackgroundAccessStatus> g_answer{BackgroundAccessStatus::AllowedMayUseActiveRealTimeConnectivity};
std::atomic<HRESULT> g_failure{S_OK};

// Requests kept while tests hold them.
struct HeldRequests {
  std::mutex lock;
  bool hold = false;
  std::vector<std::function<void()>> runs;
  std::vector<Ref<AsyncAction>> started;
};
HeldRequests& Held() {
  static HeldRequests held;
  return held;
}

std::filesystem::path AccessFile() { return detail::BackgroundFolder() / "access.json"; }

void ThrowIfFailing() {
  HRESULT hr = g_failure.load();
  if (FAILED(hr)) ThrowHResult(hr);
}

bool IsStatus(std::int64_t v) { return v >= 0 && v <= 3; }

// The stored status; Unspecified when there is none or it is unreadable.
BackgroundAccessStatus ReadStatus() {
  std::optional<std::string> text = detail::ReadSmallFile(AccessFile(), 4096);
  if (!text) return BackgroundAccessStatus::Unspecified;
  // The last argument turns parse exceptions off, so malformed text gives a discarded value
  // instead of a throw.
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return BackgroundAccessStatus::Unspecified;
  auto it = doc.find("status");
  // The integer test must come before get, and the range test keeps unknown numbers out of the
  // enum: a stored 7 reads as Unspecified, so the next request decides again.
  if (it == doc.end() || !it->is_number_integer() || !IsStatus(it->get<std::int64_t>())) {
    return BackgroundAccessStatus::Unspecified;
  }
  return static_cast<BackgroundAccessStatus>(it->get<std::int64_t>());
}

void WriteStatus(BackgroundAccessStatus status) {
  nlohmann::json doc = {{"status", static_cast<std::int32_t>(status)}};
  detail::WriteFileAtomically(AccessFile(), doc.dump() + "\n");
}

}  // namespace

BackgroundAccessStatus BackgroundExecutionManager::RequestAccess() {
  ThrowIfFailing();
  // Held from the read to the write, so of two first requests the second finds the status that the
  // first one stored.
  detail::FileLock lock;
  BackgroundAccessStatus status = ReadStatus();
  if (status == BackgroundAccessStatus::Unspecified) {
    status = g_answer.load();
    // An Unspecified answer is returned but not stored, which leaves the decision open for a later
    // request.
    if (status != BackgroundAccessStatus::Unspecified) WriteStatus(status);
  }
  return status;
}

Ref<AsyncOperation<BackgroundAccessStatus>> BackgroundExecutionManager::RequestAccessAsync() {
  auto op = AsyncOperation<BackgroundAccessStatus>::Create();
  std::function<void()> run = [op] {
    try {
      op->Complete(RequestAccess());
    } catch (const Exception& e) {
      op->Fail(e.HResult());
    } catch (const std::bad_alloc&) {
      // bad_alloc derives from std::exception, so this handler has to stand before the general one
      // to be reached.
      op->Fail(E_OUTOFMEMORY);
    } catch (const std::exception&) {
      op->Fail(E_FAIL);
    }
  };
  {
    // The test of hold and the push share one lock, so a request cannot slip between a change of
    // hold and the list.
    std::lock_guard<std::mutex> g(Held().lock);
    if (Held().hold) {
      Held().runs.push_back(std::move(run));
      return op;
    }
  }
  threading::ThreadPool::RunAsync(std::move(run));
  return op;
}

void BackgroundExecutionManager::HoldRequestsForTest(bool hold) {
  std::lock_guard<std::mutex> g(Held().lock);
  Held().hold = hold;
}

std::size_t BackgroundExecutionManager::HeldRequestCountForTest() {
  std::lock_guard<std::mutex> g(Held().lock);
  return Held().runs.size();
}

std::size_t BackgroundExecutionManager::CompleteHeldRequestsForTest() {
  std::vector<std::function<void()>> runs;
  {
    std::lock_guard<std::mutex> g(Held().lock);
    runs.swap(Held().runs);
  }
  std::vector<Ref<AsyncAction>> started;
  for (auto& run : runs) started.push_back(threading::ThreadPool::RunAsync(std::move(run)));
  std::lock_guard<std::mutex> g(Held().lock);
  Held().started.insert(Held().started.end(), started.begin(), started.end());
  // The closures were moved from, but the vector keeps its elements, so its size is still the
  // number started.
  return runs.size();
}

bool BackgroundExecutionManager::WaitForCompletedRequestsForTest(int timeout_ms) {
  std::vector<Ref<AsyncAction>> started;
  {
    std::lock_guard<std::mutex> g(Held().lock);
    started.swap(Held().started);
  }
  // One deadline serves the whole list: with 100 ms and three actions the total wait is about 100
  // ms, not 300.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (const auto& action : started) {
    while (action->Status() == AsyncStatus::Started) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

BackgroundAccessStatus BackgroundExecutionManager::GetAccessStatus() {
  ThrowIfFailing();
  return ReadStatus();
}

void BackgroundExecutionManager::RemoveAccess() {
  detail::FileLock lock;
  std::error_code ec;
  std::filesystem::remove(AccessFile(), ec);
}

void BackgroundExecutionManager::SetAccessStatus(BackgroundAccessStatus status) {
  if (!IsStatus(static_cast<std::int64_t>(status))) throw InvalidArgumentException("unknown access status");
  detail::FileLock lock;
  if (status == BackgroundAccessStatus::Unspecified) {
    std::error_code ec;
    std::filesystem::remove(AccessFile(), ec);
    return;
  }
  WriteStatus(status);
}

void BackgroundExecutionManager::SetRequestAnswer(BackgroundAccessStatus status) {
  if (!IsStatus(static_cast<std::int64_t>(status))) throw InvalidArgumentException("unknown access status");
  g_answer.store(status);
}

void BackgroundExecutionManager::FailAccessStatusForTest(HRESULT hr) { g_failure.store(hr); }

}  // namespace platform::background
