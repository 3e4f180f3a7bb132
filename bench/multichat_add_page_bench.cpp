// links: GUI_search GUI_contactlist GUI_Controls GUI_main GUI_app GUI_login platform_xaml
// Adding members to a group chat: filling the add page, as its navigation
// does, lists one tile per candidate of the chat's account (walking every
// group, a contact that lies in two groups once) and hands the list to the
// page's member grid, which makes a container for every tile. The page is
// the real one (its view, row styles and grid), shown in a laid-out window.
// 10,000 contacts in 50 groups (30 % of them in a second group too) against
// 1,000 in the same proportions, in the same iteration. Counters: both fill
// times and `ratio` = large / small (goal: at most 12, about linear in the
// contacts); without goals, the part of each fill spent listing the
// candidates (`candidates1000_us`, `candidates10000_us`) and, apart from
// the fill, the layout pass that follows it (`layout1000_us`,
// `layout10000_us`).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "GUI/search/multichat_add_contact_page.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/fake_gui_dispatcher.h"

namespace {

using platform::make;
using platform::Ref;
using platform::String;
using SteadyClock = std::chrono::steady_clock;

constexpr int kGroups = 50;

struct Account {
  Ref<GUI::CBaseIM> im;
  Ref<GUI::CContact> chat;
  std::uint32_t contacts = 0;
};

// `contacts` contacts spread over the groups; three of every ten also in
// the next group.
Account Make(int contacts) {
  auto login = make<GUI::CVelkinLoginData>();
  login->Login(u"me@velkin.net");
  Account a{login->CreateIM(), nullptr, static_cast<std::uint32_t>(contacts)};
  a.im->Status(a.im->CreateStatus(GUI::kStatusOnline, 1));
  auto tree = a.im->GetContacts();
  std::vector<Ref<GUI::CGroup>> groups;
  for (int g = 0; g < kGroups; ++g) {
    auto group = make<GUI::CGroup>(String::FromUtf8("group" + std::to_string(g)));
    group->IM(a.im);
    tree->AddGroup(group);
    groups.push_back(group);
  }
  for (int i = 0; i < contacts; ++i) {
    auto c = a.im->CreateContact();
    c->Login(String::FromUtf8("c" + std::to_string(i) + "@velkin.net"));
    c->Service(GUI::ContactServiceType::cstVelkin);
    c->Status(a.im->CreateStatus(GUI::kStatusOnline, 1));
    const auto g = static_cast<std::size_t>(i % kGroups);
    tree->SetContact(groups[g]->Login(), c);
    if (i % 10 < 3) groups[(g + 1) % kGroups]->AddContact(c);
  }
  a.chat = a.im->CreateContact();
  a.chat->IsMultichat(true);
  a.chat->Login(u"chat@conference");
  return a;
}

struct Times {
  double fill_ns = 0;
  double candidates_ns = 0;
  double layout_ns = 0;
};

// One fill of the page's grid from `a`, timed, then its layout pass, timed
// apart. The grid starts empty (emptying it is not timed).
void Fill(platform::xaml::testing::XamlTestDriver& driver, const Ref<GUI::MultichatAddContactPage>& page,
          const Account& a, Times& t) {
  const auto& grid = page->mpContactsGrid;
  grid->ItemsSource(nullptr);
  driver.RunIdle();
  const auto start = SteadyClock::now();
  auto tiles = GUI::MultichatAddContactPage::Candidates(a.chat);
  const auto listed = SteadyClock::now();
  grid->ItemsSource(tiles);
  const auto filled = SteadyClock::now();
  driver.RunIdle();
  const auto laid_out = SteadyClock::now();
  t.fill_ns += std::chrono::duration<double, std::nano>(filled - start).count();
  t.candidates_ns += std::chrono::duration<double, std::nano>(listed - start).count();
  t.layout_ns += std::chrono::duration<double, std::nano>(laid_out - filled).count();
  // Every contact is a candidate, and every tile has its container.
  if (tiles->Size() != a.contacts || !grid->ContainerFromIndex(static_cast<std::int32_t>(a.contacts) - 1)) {
    std::abort();
  }
}

void BM_AddPageFill(benchmark::State& state) {
  platform::xaml::testing::XamlTestDriver driver;
  velkin_test::ScopedGuiDispatcher gui;
  auto app = make<GUI::App>(nullptr);  // the program's type table, for the page's view
  driver.SetWindowSize(1366, 768);
  auto page = make<GUI::MultichatAddContactPage>();
  if (!page->mpContactsGrid) std::abort();
  driver.SetContent(page);
  driver.RunIdle();
  const auto small = Make(1000);
  const auto large = Make(10000);
  Times small_t, large_t;
  int turn = 0;
  for (auto _ : state) {
    // Alternate the order, so that neither always finds the heap warm.
    if (turn++ % 2 == 0) {
      Fill(driver, page, small, small_t);
      Fill(driver, page, large, large_t);
    } else {
      Fill(driver, page, large, large_t);
      Fill(driver, page, small, small_t);
    }
  }
  page->mpContactsGrid->ItemsSource(nullptr);
  driver.SetContent(nullptr);
  driver.RunIdle();
  const double n = static_cast<double>(state.iterations());
  state.counters["contacts1000_us"] = small_t.fill_ns / n / 1e3;
  state.counters["contacts10000_us"] = large_t.fill_ns / n / 1e3;
  state.counters["ratio"] = small_t.fill_ns > 0 ? large_t.fill_ns / small_t.fill_ns : 0;
  state.counters["goal_max_ratio"] = 12;
  state.counters["candidates1000_us"] = small_t.candidates_ns / n / 1e3;
  state.counters["candidates10000_us"] = large_t.candidates_ns / n / 1e3;
  state.counters["layout1000_us"] = small_t.layout_ns / n / 1e3;
  state.counters["layout10000_us"] = large_t.layout_ns / n / 1e3;
}
BENCHMARK(BM_AddPageFill)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
