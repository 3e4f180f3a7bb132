// links: GUI_contact GUI_main GUI_contactlist GUI_Controls GUI_app GUI_login platform_xaml
// The ignore-list block following its account's ignore group: one contact
// taken off the group and put back, each followed by Refresh (as on two
// contact-list updates), for an account that ignores 2,000 contacts against
// one that ignores 200, in the same iteration. Counters: both times and
// `ratio` = large / small (goal: at most 15, about linear in the contacts).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "GUI/app/app.h"
#include "GUI/app/gui_dispatcher.h"
#include "GUI/contact/ignore_list_block.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "bench/bench_check.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/signed_in_accounts.h"

namespace {

using platform::make;
using platform::Ref;
using platform::String;
using SteadyClock = std::chrono::steady_clock;

// An account ignoring `size` contacts, and the block that shows them.
struct IgnoringAccount {
  IgnoringAccount(const Ref<GUI::CBaseIM>& im, int size) : account(im) {
    auto tree = account->GetIgnoreContacts();
    auto group = make<GUI::CGroup>(String(GUI::kIgnoreGroupId));
    group->IM(account);
    tree->AddGroup(group);
    for (int i = 0; i < size; ++i) {
      auto c = account->CreateContact();
      c->Login(String::FromUtf8("c" + std::to_string(100000 + i)));
      c->IsIgnored(true);
      tree->SetContact(GUI::kIgnoreGroupId, c);
      last = c;
    }
    block->IM(account);
  }
  // The time of the two refreshes around one change of the group.
  double Toggle() {
    auto group = account->GetIgnoreGroup();
    group->RemoveContactByLogin(last->Login());
    auto start = SteadyClock::now();
    block->Refresh();
    double ns = std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
    account->GetIgnoreContacts()->SetContact(GUI::kIgnoreGroupId, last);
    start = SteadyClock::now();
    block->Refresh();
    ns += std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
    return ns;
  }
  Ref<GUI::CBaseIM> account;
  Ref<GUI::CContact> last;
  Ref<GUI::IgnoreListBlock> block = make<GUI::IgnoreListBlock>();
};

void BM_IgnoreListRefresh(benchmark::State& state) {
  platform::xaml::testing::XamlTestDriver driver;
  auto app = make<GUI::App>(nullptr);
  GUI::CGUIDispatcher::Parts parts;
  parts.rootDispatcher = [] { return static_cast<IGuiRootDispatcher*>(nullptr); };
  auto gui = std::make_shared<GUI::CGUIDispatcher>(nullptr, driver.Dispatcher(), parts);
  GUI::SetGUIDispatcher(gui);
  velkin_test::SignInAccounts(*gui->GetIMContainer(), {{u"ann", u"velkin"}, {u"bea", u"velkin"}});
  {
    IgnoringAccount small(gui->GetIMContainer()->FindIMByLogin(u"ann", u"velkin"), 200);
    IgnoringAccount large(gui->GetIMContainer()->FindIMByLogin(u"bea", u"velkin"), 2000);
    double small_ns = 0, large_ns = 0;
    int turn = 0;
    for (auto _ : state) {
      // Alternate the order, so that neither always finds the heap warm.
      if (turn++ % 2 == 0) {
        small_ns += small.Toggle();
        large_ns += large.Toggle();
      } else {
        large_ns += large.Toggle();
        small_ns += small.Toggle();
      }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["contacts200_us"] = small_ns / n / 1e3;
    state.counters["contacts2000_us"] = large_ns / n / 1e3;
    state.counters["ratio"] = small_ns > 0 ? large_ns / small_ns : 0;
    state.counters["goal_max_ratio"] = 15;
  }
  GUI::SetGUIDispatcher(nullptr);
  driver.RunIdle();
}
BENCHMARK(BM_IgnoreListRefresh)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
