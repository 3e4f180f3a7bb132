// The GUI dispatcher's road from the core to an account: 100,000 status
// notices, each bound by the core's way (the operation, the dispatcher and
// the notice's container in one function object) and handed to Execute,
// run by pumping the UI dispatcher until every one has reached its account
// through the account container. The baseline is the same number of empty
// calls posted through the same UI queue and CoreDispatcher.
// GuiDispatcherStatusRatio reports both times (best of several rounds) and
// their ratio (goal at most 3, counter goal_max_ratio).
// links: GUI_app
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "GUI/app/gui_dispatcher.h"
#include "GUI/login/login_data.h"
#include "GUI/login/root_logins.h"
#include "GUI/model/base_im.h"
#include "GUI/model/im_container.h"
#include "platform/core/box.h"
#include "platform/ui/core_dispatcher.h"

namespace {

constexpr int kNotices = 100000;

// An account that counts the status notices that reach it.
class CountingIM : public GUI::CVelkinIM {
 public:
  CountingIM(platform::Ref<GUI::CLoginData> login, std::int64_t* count) : CVelkinIM(std::move(login)), count_(count) {}
  void OnContactsStatuses(const Container&) override { ++*count_; }

 private:
  std::int64_t* count_;
};

class CountingLogin : public GUI::CVelkinLoginData {
 public:
  explicit CountingLogin(std::int64_t* count) : count_(count) {}
  platform::Ref<GUI::CBaseIM> CreateIM() override {
    return platform::make<CountingIM>(platform::Ref<GUI::CLoginData>(this), count_);
  }

 private:
  std::int64_t* count_;
};

struct Rig {
  Rig() {
    ui = platform::ui::CoreDispatcher::GetForCurrentThread() ? platform::ui::CoreDispatcher::GetForCurrentThread()
                                                              : platform::ui::CoreDispatcher::Create();
    GUI::CGUIDispatcher::Parts parts;
    parts.rootDispatcher = [] { return static_cast<IGuiRootDispatcher*>(nullptr); };
    gui = std::make_shared<GUI::CGUIDispatcher>(nullptr, ui, parts);
    auto login = platform::make<CountingLogin>(&reached);
    login->Login(u"ann");
    gui->GetIMContainer()->RootLogins()->Logins()->Append(login);
    auto sessions = platform::make<GUI::CValueContainer>();
    auto session = platform::make<GUI::CValueContainer>();
    auto login_data = platform::make<GUI::CValueContainer>();
    login_data->SetValue(u"login", platform::box(platform::String(u"ann")));
    login_data->SetValue(u"protocol", platform::box(platform::String(u"velkin")));
    session->SetValue(u"im_login_data", login_data);
    sessions->SetValue(u"im0", session);
    gui->GetIMContainer()->AddIM(sessions);
    // The notices, as the core writes them: the account and one status.
    for (int i = 0; i < kNotices; ++i) {
      auto notice = platform::make<GUI::CValueContainer>();
      notice->SetValue(u"im_login_data", login_data);
      notice->SetValue(u"status_id", platform::box(std::int32_t{i % 2 == 0 ? 6 : 3}));
      notices.push_back(notice);
    }
  }

  // Seconds to post and run every notice; false when one went astray.
  double Notices(bool* ok) {
    reached = 0;
    IGuiDispatcher* core_side = gui.get();
    const auto start = std::chrono::steady_clock::now();
    for (const auto& notice : notices) {
      XOBRA_GuiOperation op = &IGuiDispatcher::OnContactsStatuses;
      core_side->Execute([core_side, op, notice] { (core_side->*op)(notice); });
    }
    ui->RunUntilIdle();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *ok = reached == kNotices;
    return s;
  }

  // Seconds to post and run as many empty calls through the same queue.
  double Empty() {
    std::int64_t ran = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kNotices; ++i) gui->Execute([&ran] { ++ran; });
    ui->RunUntilIdle();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(ran);
    return s;
  }

  platform::Ref<platform::ui::CoreDispatcher> ui;
  std::shared_ptr<GUI::CGUIDispatcher> gui;
  std::vector<platform::Ref<GUI::CValueContainer>> notices;
  std::int64_t reached = 0;
};

void GuiDispatcherStatusNotices(benchmark::State& state) {
  Rig rig;
  bool ok = true;
  for (auto _ : state) {
    rig.Notices(&ok);
    if (!ok) state.SkipWithError("a notice did not reach its account");
  }
  state.SetItemsProcessed(state.iterations() * kNotices);
}
BENCHMARK(GuiDispatcherStatusNotices)->Unit(benchmark::kMillisecond);

void GuiDispatcherEmptyCalls(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) rig.Empty();
  state.SetItemsProcessed(state.iterations() * kNotices);
}
BENCHMARK(GuiDispatcherEmptyCalls)->Unit(benchmark::kMillisecond);

void GuiDispatcherStatusRatio(benchmark::State& state) {
  Rig rig;
  double notices_s = 0, empty_s = 0;
  bool ok = true;
  for (auto _ : state) {
    // The two take turns, so a slow moment of the machine skews neither.
    for (int round = 0; round < 5; ++round) {
      const double e = rig.Empty();
      const double n = rig.Notices(&ok);
      if (round == 0 || e < empty_s) empty_s = e;
      if (round == 0 || n < notices_s) notices_s = n;
    }
  }
  if (!ok) state.SkipWithError("a notice did not reach its account");
  state.counters["notices_ms"] = notices_s * 1e3;
  state.counters["empty_calls_ms"] = empty_s * 1e3;
  state.counters["ratio"] = notices_s / empty_s;
  state.counters["goal_max_ratio"] = 3;
}
BENCHMARK(GuiDispatcherStatusRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
