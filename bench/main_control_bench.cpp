// links: GUI_main GUI_contactlist GUI_Controls GUI_app GUI_login platform_xaml
// The main screen switching its open contact: one account of 1,000
// contacts, each opened in turn as a selection of the full-screen list does
// (tabs rebuilt with the contact's own chat and call blocks, the recent
// calls, the saved state). The blocks are the light stand-ins of the chat
// and call screens, so what is measured is the main control's own work.
// Counters: the mean time of one switch over the first 100 and over the
// last 100 contacts, and `ratio` = last / first (goal: at most 1.5: a
// switch costs no more after many contacts were opened).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/gui_dispatcher.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/im_container.h"
#include "GUI/model/status.h"
#include "GUI/search/select_item_event_args.h"
#include "bench/bench_check.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/signed_in_accounts.h"

namespace {

using platform::make;
using platform::Ref;
using platform::String;
using SteadyClock = std::chrono::steady_clock;

void BM_MainControlSwitch(benchmark::State& state) {
  const int contacts = velkin_bench::CheckRun() ? 300 : 1000;
  platform::xaml::testing::XamlTestDriver driver;
  auto app = make<GUI::App>(nullptr);
  GUI::CGUIDispatcher::Parts parts;
  parts.rootDispatcher = [] { return static_cast<IGuiRootDispatcher*>(nullptr); };
  auto gui = std::make_shared<GUI::CGUIDispatcher>(nullptr, driver.Dispatcher(), parts);
  GUI::SetGUIDispatcher(gui);
  driver.SetWindowSize(1366, 768);
  velkin_test::SignInAccounts(*gui->GetIMContainer(), {{u"ann", u"velkin"}});
  auto account = gui->GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
  auto tree = account->GetContacts();
  auto group = make<GUI::CGroup>(u"g");
  group->IM(account);
  tree->AddGroup(group);
  std::vector<Ref<GUI::CContact>> all;
  for (int i = 0; i < contacts; ++i) {
    auto c = account->CreateContact();
    c->Login(String::FromUtf8("c" + std::to_string(100000 + i)));
    c->Status(account->CreateStatus(GUI::kStatusOnline, 1));
    tree->SetContact(u"g", c);
    all.push_back(c);
  }
  auto main = gui->GetMainControl();
  gui->GetActivePages()->GetRootFrame()->Content(main);
  driver.RunIdle();
  main->mpViewGrid->ActualWidth(1041);
  main->mpViewGrid->ActualHeight(700);

  double first_ns = 0, last_ns = 0;
  for (auto _ : state) {
    main->CloseActiveView();
    for (int i = 0; i < contacts; ++i) {
      auto e = make<GUI::CSelectItemEventArgs>();
      e->Contact(all[static_cast<std::size_t>(i)]);
      const auto start = SteadyClock::now();
      main->OnContactSelected(nullptr, e);
      const double ns = std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
      if (i < 100) first_ns += ns;
      if (i >= contacts - 100) last_ns += ns;
    }
    driver.RunIdle();
  }
  const double n = static_cast<double>(state.iterations()) * 100;
  state.counters["first100_us"] = first_ns / n / 1e3;
  state.counters["last100_us"] = last_ns / n / 1e3;
  state.counters["ratio"] = first_ns > 0 ? last_ns / first_ns : 0;
  state.counters["goal_max_ratio"] = 1.5;
  main->DetachEvents();
  main = nullptr;
  GUI::SetGUIDispatcher(nullptr);
}
BENCHMARK(BM_MainControlSwitch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
