// links: GUI_contactlist GUI_Controls GUI_main GUI_app GUI_login platform_xaml
// The contact list's full rebuild: one account of 5,000 contacts in 50
// groups rebuilt into the list (sections, rows, listed contacts, the one
// reset of the shown rows), against one of 500 contacts in 50 groups, each
// in its own GUI dispatcher, alternating. Counters: both times, `ratio` =
// large / small (goal: at most 12, about linear in the contacts) and the
// peak heap bytes taken by one large rebuild above what was held before it.
// Beside it: a batch of 50 changed contacts (statuses) applied to the
// 5,000-contact list section by section against a full rebuild of the same
// list (goal: at most 1/10), and one search keystroke over 5,000 listed
// contacts against 500 (goal: at most 12).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "GUI/app/app.h"
#include "GUI/app/gui_dispatcher.h"
#include "GUI/contactlist/contacts_list.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/im_container.h"
#include "GUI/model/status.h"
#include "bench/heap_accounting.h"
#include "platform/core/box.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window.h"

namespace {

using platform::make;
using platform::Ref;
using platform::String;
using SteadyClock = std::chrono::steady_clock;

constexpr int kGroups = 50;

// A GUI dispatcher with one account of `contacts` contacts spread over 50
// groups, and a contact list over it.
class ListRig {
 public:
  ListRig(const Ref<platform::ui::CoreDispatcher>& ui, int contacts) {
    GUI::CGUIDispatcher::Parts parts;
    parts.rootDispatcher = [] { return static_cast<IGuiRootDispatcher*>(nullptr); };
    gui_ = std::make_shared<GUI::CGUIDispatcher>(nullptr, ui, parts);
    Use();
    auto sessions = make<GUI::CValueContainer>();
    auto session = make<GUI::CValueContainer>();
    auto login = make<GUI::CValueContainer>();
    login->SetValue(u"login", platform::box(String(u"ann")));
    login->SetValue(u"protocol", platform::box(String(u"velkin")));
    session->SetValue(u"im_login_data", login);
    sessions->SetValue(u"im1", session);
    gui_->GetIMContainer()->AddIM(sessions);
    auto account = gui_->GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    auto tree = account->GetContacts();
    for (int g = 0; g < kGroups; ++g) {
      auto group = make<GUI::CGroup>(String::FromUtf8("group" + std::to_string(100 + g)));
      group->IM(account);
      tree->AddGroup(group);
    }
    for (int i = 0; i < contacts; ++i) {
      auto c = account->CreateContact();
      c->Login(String::FromUtf8("c" + std::to_string(100000 + i)));
      c->Status(account->CreateStatus(i % 3 == 0 ? GUI::kStatusOffline : GUI::kStatusOnline, 1));
      tree->SetContact(String::FromUtf8("group" + std::to_string(100 + i % kGroups)), c);
    }
    list_ = make<GUI::ContactsList>();
  }
  ~ListRig() {
    Use();
    if (auto window = platform::xaml::Window::Current(); window && window->Content() == Ref<platform::xaml::UIElement>(list_)) {
      window->Content(nullptr);
    }
    list_->Clear();
    list_ = nullptr;
    GUI::SetGUIDispatcher(nullptr);
  }
  void Use() { GUI::SetGUIDispatcher(gui_); }
  double Rebuild() {
    Use();
    const auto start = SteadyClock::now();
    list_->Rebuild();
    return std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
  }
  std::size_t Rows() const { return list_->ShownRows() ? list_->ShownRows()->Size() : 0; }
  // Shows the list as the window's content (its panel realised, as on the
  // main screen).
  void Show(platform::xaml::testing::XamlTestDriver& driver) {
    Use();
    platform::xaml::Window::Current()->Content(list_);
    driver.RunIdle();
  }
  // Flips the status of 50 contacts spread over the groups and applies the
  // batch as the hub would deliver it.
  double ApplyBatch() {
    Use();
    auto account = gui_->GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    auto contacts = account->GetContacts()->GetContacts();
    auto args = make<GUI::CContactListUpdateArgs>();
    args->UpdateType(static_cast<std::int32_t>(GUI::ContactListUpdateType::ContactsChanged));
    args->Contacts = make<GUI::ContactVector>();
    const std::size_t step = contacts.size() / 50;
    for (std::size_t i = 0; i < 50 && i * step < contacts.size(); ++i) {
      auto c = contacts[i * step + flip_ % step];
      const bool offline = c->Status() && c->Status()->Id() == GUI::kStatusOffline;
      c->Status(account->CreateStatus(offline ? GUI::kStatusOnline : GUI::kStatusOffline, 1));
      args->Contacts->Append(c);
    }
    ++flip_;
    const auto start = SteadyClock::now();
    list_->ApplyUpdate(args);
    return std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
  }
  double Search(const char16_t* text) {
    Use();
    auto args = make<GUI::CSearchQueryChangedArgs>();
    args->QueryText(text);
    const auto start = SteadyClock::now();
    list_->ApplySearch(args);
    return std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
  }

 private:
  std::size_t flip_ = 0;
  std::shared_ptr<GUI::CGUIDispatcher> gui_;
  Ref<GUI::ContactsList> list_;
};

void BM_ContactsListRebuild(benchmark::State& state) {
  platform::xaml::testing::XamlTestDriver driver;
  auto app = make<GUI::App>(nullptr);
  ListRig small(driver.Dispatcher(), 500);
  ListRig large(driver.Dispatcher(), 5000);
  double small_ns = 0, large_ns = 0;
  int turn = 0;
  for (auto _ : state) {
    if (turn++ % 2 == 0) {
      small_ns += small.Rebuild();
      large_ns += large.Rebuild();
    } else {
      large_ns += large.Rebuild();
      small_ns += small.Rebuild();
    }
    driver.RunIdle();
  }
  bench_heap::ResetPeak();
  const long long before = bench_heap::Current();
  large.Rebuild();
  const long long peak = bench_heap::Peak() - before;
  const double n = static_cast<double>(state.iterations());
  state.counters["contacts500_us"] = small_ns / n / 1e3;
  state.counters["contacts5000_us"] = large_ns / n / 1e3;
  state.counters["ratio"] = small_ns > 0 ? large_ns / small_ns : 0;
  state.counters["goal_max_ratio"] = 12;
  state.counters["peak_bytes_5000"] = static_cast<double>(peak);
  state.counters["rows_5000"] = static_cast<double>(large.Rows());
}
BENCHMARK(BM_ContactsListRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ContactsListBatchUpdate(benchmark::State& state) {
  platform::xaml::testing::XamlTestDriver driver;
  auto app = make<GUI::App>(nullptr);
  driver.SetWindowSize(400, 700);
  ListRig large(driver.Dispatcher(), 5000);
  large.Show(driver);
  large.Rebuild();
  driver.RunIdle();
  double batch_ns = 0, rebuild_ns = 0;
  for (auto _ : state) {
    batch_ns += large.ApplyBatch();
    rebuild_ns += large.Rebuild();
    driver.RunIdle();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["batch50_us"] = batch_ns / n / 1e3;
  state.counters["rebuild_us"] = rebuild_ns / n / 1e3;
  state.counters["ratio"] = rebuild_ns > 0 ? batch_ns / rebuild_ns : 0;
  state.counters["goal_max_ratio"] = 0.1;
}
BENCHMARK(BM_ContactsListBatchUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ContactsListSearchKeystroke(benchmark::State& state) {
  platform::xaml::testing::XamlTestDriver driver;
  auto app = make<GUI::App>(nullptr);
  ListRig small(driver.Dispatcher(), 500);
  ListRig large(driver.Dispatcher(), 5000);
  small.Rebuild();
  large.Rebuild();
  double small_ns = 0, large_ns = 0;
  int turn = 0;
  for (auto _ : state) {
    // A keystroke that keeps about a tenth of the contacts.
    const char16_t* text = turn++ % 2 == 0 ? u"c1000" : u"C1000";
    small_ns += small.Search(text);
    large_ns += large.Search(text);
    driver.RunIdle();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["contacts500_us"] = small_ns / n / 1e3;
  state.counters["contacts5000_us"] = large_ns / n / 1e3;
  state.counters["ratio"] = small_ns > 0 ? large_ns / small_ns : 0;
  state.counters["goal_max_ratio"] = 12;
}
BENCHMARK(BM_ContactsListSearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
