// links: core_dispatcher
// Root-queue throughput: 4 threads post a batch of function objects to a
// running CRootDispatcher as fast as they can; the time until the root
// thread has run the last one. Baseline, in the same process: the same
// batch through a std::mutex + std::condition_variable queue of
// std::function served by one std::thread.
// Counters: ns per message for both, and `ratio` = root queue / baseline
// (goal: at most 2, goal_max_ratio).
#include <benchmark/benchmark.h>

#include "bench/baseline_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/dispatcher/root_dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPosters = 4;

// The GUI side is not exercised: events are dropped.
class NullGui : public IGuiDispatcher {
 public:
#define NULL_GUI_OP(Name) \
  std::int32_t Name(const Container&) override { return 0; }
  std::int32_t OnCoreStarted() override { return 0; }
  NULL_GUI_OP(OnLoginRequest) NULL_GUI_OP(OnContainerLogins) NULL_GUI_OP(OnIMCreated)
  NULL_GUI_OP(OnContactListReceived) NULL_GUI_OP(OnContactUpdateQueued) NULL_GUI_OP(OnContactsStatuses)
  NULL_GUI_OP(OnSelfInfo) NULL_GUI_OP(OnSelfStatus) NULL_GUI_OP(OnSelfMicroblog) NULL_GUI_OP(Reserved10)
  NULL_GUI_OP(OnIncomingMessage) NULL_GUI_OP(OnIncomingFileSharing) NULL_GUI_OP(OnFileTransfer)
  NULL_GUI_OP(OnAuthorizationRequest) NULL_GUI_OP(OnNewMail) NULL_GUI_OP(OnTyping)
  NULL_GUI_OP(OnContactHistoryLoaded) NULL_GUI_OP(OnRequestResult) NULL_GUI_OP(OnSettingsLoaded)
  NULL_GUI_OP(OnLoggedOut) NULL_GUI_OP(OnLogoutComplete) NULL_GUI_OP(OnOperation) NULL_GUI_OP(OnRecentCalls)
  NULL_GUI_OP(OnCallControl) NULL_GUI_OP(OnCallState) NULL_GUI_OP(OnVideoState) NULL_GUI_OP(OnCallAux)
  NULL_GUI_OP(OnIncomingCall) NULL_GUI_OP(OnUpdateNotice) NULL_GUI_OP(OnMultichatContacts)
  NULL_GUI_OP(OnMultichatSystemMessage) NULL_GUI_OP(OnOperationSilent)
#undef NULL_GUI_OP
  void Execute(XOBRA_GuiCall) override {}
};

// Posts kPosters x perPoster messages through `post` and waits until the
// consumer ran them all; answers the nanoseconds taken.
template <class Post>
double RunBatch(int perPoster, Post post) {
  std::atomic<int> remaining{kPosters * perPoster};
  std::mutex doneLock;
  std::condition_variable doneCv;
  bool done = false;
  auto body = [&]() -> std::int32_t {
    if (remaining.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> g(doneLock);
      done = true;
      doneCv.notify_one();
    }
    return 0;
  };
  const auto start = Clock::now();
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&] {
      for (int i = 0; i < perPoster; ++i) post(body);
    });
  }
  for (auto& t : posters) t.join();
  {
    std::unique_lock<std::mutex> g(doneLock);
    doneCv.wait(g, [&] { return done; });
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void BM_RootQueueThroughput(benchmark::State& state) {
  const int perPoster = static_cast<int>(state.range(0));
  NullGui gui;
  CRootDispatcher root(&gui, CRootDispatcherParts());
  root.Start();
  BaselineQueue baseline;
  double rootNs = 0;
  double baseNs = 0;
  for (auto _ : state) {
    rootNs += RunBatch(perPoster, [&](const std::function<std::int32_t()>& f) { root.Post(f); });
    baseNs += RunBatch(perPoster, [&](const std::function<std::int32_t()>& f) { baseline.Post(f); });
  }
  root.Stop();
  const double messages = static_cast<double>(state.iterations()) * kPosters * perPoster;
  state.counters["root_ns_per_msg"] = rootNs / messages;
  state.counters["baseline_ns_per_msg"] = baseNs / messages;
  state.counters["ratio"] = baseNs > 0 ? rootNs / baseNs : 0;
  state.counters["goal_max_ratio"] = 2;
  state.SetItemsProcessed(static_cast<std::int64_t>(messages));
}
BENCHMARK(BM_RootQueueThroughput)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
