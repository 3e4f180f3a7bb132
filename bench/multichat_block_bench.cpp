// links: GUI_search GUI_contactlist GUI_Controls GUI_main GUI_app GUI_login platform_xaml
// Group-chat members block: showing a chat builds its rows of three small
// avatars from the member list. A 600-member chat against a 60-member one
// in the same iteration. Counters: both times and `ratio` = large / small
// (goal: at most 12, about linear in the members).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "GUI/model/contact.h"
#include "GUI/model/group.h"
#include "GUI/search/multichat_contacts_block.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace {

using platform::make;
using platform::Ref;
using platform::String;
using SteadyClock = std::chrono::steady_clock;

Ref<GUI::CContact> Chat(int members) {
  auto chat = make<GUI::CVelkinContact>();
  chat->Login(u"chat@conference");
  auto list = make<platform::Vector<Ref<GUI::CContact>>>();
  for (int i = 0; i < members; ++i) {
    auto m = make<GUI::CVelkinContact>();
    m->Login(String::FromUtf8("member" + std::to_string(i) + "@velkin.net"));
    list->Append(m);
  }
  chat->MultichatContacts()->AddContacts(list);
  return chat;
}

// The time to show a chat whose members are known: all rows built.
double Show(const Ref<GUI::CContact>& chat) {
  auto block = make<GUI::MultichatContactsBlock>();
  const auto start = SteadyClock::now();
  block->Contact(chat);
  const double ns = std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
  if (block->VerticalPanel->Children()->Size() == 0) std::abort();
  return ns;
}

void BM_MembersBlockRows(benchmark::State& state) {
  platform::xaml::testing::XamlTestDriver driver;
  auto small = Chat(60);
  auto large = Chat(600);
  double small_ns = 0, large_ns = 0;
  int turn = 0;
  for (auto _ : state) {
    // Alternate the order, so that neither always finds the heap warm.
    if (turn++ % 2 == 0) {
      small_ns += Show(small);
      large_ns += Show(large);
    } else {
      large_ns += Show(large);
      small_ns += Show(small);
    }
    driver.RunIdle();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["members60_us"] = small_ns / n / 1e3;
  state.counters["members600_us"] = large_ns / n / 1e3;
  state.counters["ratio"] = small_ns > 0 ? large_ns / small_ns : 0;
  state.counters["goal_max_ratio"] = 12;
}
BENCHMARK(BM_MembersBlockRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
