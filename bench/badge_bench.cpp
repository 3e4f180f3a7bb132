// The badge recount of one chat activation (reason 12, raised on the hub and
// handled by the tile object) over every contact of two accounts:
// 2 x 5,000 contacts against 2 x 500. BadgeRecountRatio reports the best
// event time of each size measured in the same run and their ratio (goal:
// at most 12, counter goal_max_ratio), and the allocations of one event at
// each size: their difference per added contact must stay 0 (counter
// allocs_per_contact, goal_max_allocs_per_contact 0.01), the recount itself
// allocating nothing per contact.
// links: GUI_app
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "GUI/app/notification_manager.h"
#include "GUI/app/tiles.h"
#include "platform/notifications/notifications.h"
#include "tests/GUI/app/toast_test_support.h"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

__attribute__((noinline)) void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
#include "bench/replaced_new_forms.h"

namespace {

// Two accounts with `per_account` listed contacts each; every tenth has one
// unread message.
class Rig {
 public:
  explicit Rig(int per_account) {
    GUI::SetGUIDispatcher(gui_);
    tiles_ = platform::make<GUI::CTiles>(gui_->GetNotificationManager());
    accounts_ = toast_test::AddAccounts(*gui_->GetIMContainer(), {{u"velkin", u"me@velkin.net"}, {u"tazu", u"100200"}});
    for (const auto& account : accounts_) {
      for (int i = 0; i < per_account; ++i) {
        auto login = platform::String::FromUtf8("c" + std::to_string(i));
        auto c = toast_test::AddListedContact(account, login.Str().c_str());
        if (i % 10 == 0) c->UnreadMessageCount(1);
      }
    }
    args_ = platform::make<GUI::CContactChatActivationArgs>();
    args_->Reason = 12;
  }
  ~Rig() { GUI::SetGUIDispatcher(nullptr); }

  void Event() {
    auto hub = gui_->GetNotificationManager();
    hub->Raise(hub->ContactChatActivation, args_);
  }

  // Best time of one event over `rounds` events, in seconds.
  double BestSeconds(int rounds) {
    GUI::SetGUIDispatcher(gui_);  // the tile object reads the slot's container
    double best = 0;
    for (int i = 0; i < rounds; ++i) {
      auto start = std::chrono::steady_clock::now();
      Event();
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (i == 0 || s < best) best = s;
    }
    return best;
  }

  std::size_t AllocationsOfOneEvent() {
    GUI::SetGUIDispatcher(gui_);
    const auto before = g_allocations.load();
    Event();
    return g_allocations.load() - before;
  }

 private:
  std::shared_ptr<toast_test::ToastDispatcher> gui_ = std::make_shared<toast_test::ToastDispatcher>();
  platform::Ref<GUI::CTiles> tiles_;
  std::vector<platform::Ref<GUI::CBaseIM>> accounts_;
  platform::Ref<GUI::CContactChatActivationArgs> args_;
};

void BadgeRecount(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)));
  for (auto _ : state) rig.Event();
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}
BENCHMARK(BadgeRecount)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BadgeRecountRatio(benchmark::State& state) {
  double small_s = 0, large_s = 0;
  std::size_t small_allocs = 0, large_allocs = 0;
  for (auto _ : state) {
    Rig small(500);
    small_allocs = small.AllocationsOfOneEvent();
    double s_best = small.BestSeconds(50);
    Rig large(5000);
    large_allocs = large.AllocationsOfOneEvent();
    // The sizes take turns, so a slow moment of the machine skews neither.
    for (int round = 0; round < 5; ++round) {
      double s = small.BestSeconds(20);
      double l = large.BestSeconds(10);
      if (round == 0 || s < s_best) s_best = s;
      if (round == 0 || l < large_s) large_s = l;
    }
    small_s = s_best;
  }
  state.counters["event_2x500_us"] = small_s * 1e6;
  state.counters["event_2x5000_us"] = large_s * 1e6;
  state.counters["ratio"] = large_s / small_s;
  state.counters["goal_max_ratio"] = 12;
  state.counters["allocs_2x500"] = static_cast<double>(small_allocs);
  state.counters["allocs_2x5000"] = static_cast<double>(large_allocs);
  state.counters["allocs_per_contact"] =
      (static_cast<double>(large_allocs) - static_cast<double>(small_allocs)) / (2.0 * (5000 - 500));
  state.counters["goal_max_allocs_per_contact"] = 0.01;
}
BENCHMARK(BadgeRecountRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
