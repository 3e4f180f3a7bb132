// links: GUI_search GUI_contactlist GUI_Controls GUI_main GUI_app GUI_login platform_xaml
// Adding members to a group chat: the add page lists one tile per candidate
// of the chat's account, walking every group and keeping a contact that
// lies in two groups once. 10,000 contacts in 50 groups (30 % of them in a
// second group too) against 1,000 in the same proportions, in the same
// iteration. Counters: both times and `ratio` = large / small (goal: at
// most 12, about linear in the contacts).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "GUI/search/multichat_add_contact_page.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace {

using platform::make;
using platform::Ref;
using platform::String;
using SteadyClock = std::chrono::steady_clock;

constexpr int kGroups = 50;

struct Account {
  Ref<GUI::CBaseIM> im;
  Ref<GUI::CContact> chat;
};

// `contacts` contacts spread over the groups; every tenth of three also in
// the next group.
Account Make(int contacts) {
  auto login = make<GUI::CVelkinLoginData>();
  login->Login(u"me@velkin.net");
  Account a{login->CreateIM(), nullptr};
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

double Fill(const Account& a, std::uint32_t expected) {
  const auto start = SteadyClock::now();
  auto tiles = GUI::MultichatAddContactPage::Candidates(a.chat);
  const double ns = std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
  if (tiles->Size() != expected) std::abort();
  return ns;
}

void BM_AddPageCandidates(benchmark::State& state) {
  platform::xaml::testing::XamlTestDriver driver;
  const auto small = Make(1000);
  const auto large = Make(10000);
  double small_ns = 0, large_ns = 0;
  int turn = 0;
  for (auto _ : state) {
    // Alternate the order, so that neither always finds the heap warm.
    if (turn++ % 2 == 0) {
      small_ns += Fill(small, 1000);
      large_ns += Fill(large, 10000);
    } else {
      large_ns += Fill(large, 10000);
      small_ns += Fill(small, 1000);
    }
    driver.RunIdle();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["contacts1000_us"] = small_ns / n / 1e3;
  state.counters["contacts10000_us"] = large_ns / n / 1e3;
  state.counters["ratio"] = small_ns > 0 ? large_ns / small_ns : 0;
  state.counters["goal_max_ratio"] = 12;
}
BENCHMARK(BM_AddPageCandidates)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
