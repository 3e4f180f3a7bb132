// links: GUI_contactlist GUI_Controls GUI_main GUI_app GUI_login platform_xaml
// The contact list's rows:
// - Placing changed contacts: 50 contacts of a 5,000-contact group change
//   status (their sorted places change) and the group's header places their
//   rows in the list (PlaceContactRows), against the same for 50 contacts of
//   a 500-contact group. Counters: both times and `place_ratio` = large /
//   small (goal: at most 12).
// - Collapsing a group: the 1,000 rows of one group taken out of a
//   collection of 5,000 rows with RemoveRange (one ItemRemoved record per
//   row, heard by a subscriber), against 100 rows out of 500 in the same
//   iteration; thread CPU time, the best of the iterations for each.
//   Counters: both times and `ratio` = large / small (goal: at most 50).
//   The goal is not that of a linear cost: every record must find the
//   collection as it is after that row left (a list control checks its
//   count against it), so each removal moves the rows after it in the one
//   vector, and those moves grow with rows x list length (100 times from
//   the small case to the large); beside them the bare erase of the same
//   rows from a std::vector, one at a time (`erase500_us`, `erase5000_us`,
//   no goal), the part no collection of one vector can leave out.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "GUI/contactlist/contacts_collection.h"
#include "GUI/contactlist/group_data_item.h"
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/status.h"

namespace {

using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using SteadyClock = std::chrono::steady_clock;

class BenchRow : public platform::Object, public GUI::ITemplatedListViewDataItem {
 public:
  explicit BenchRow(String key) : key_(std::move(key)) {}
  String GetRuntimeClassName() const override { return u"Bench.ContactRow"; }
  String GetStyleName() override { return u"Row"; }
  String GetKey() override { return key_; }
  Ref<controls::SelectorItem> ViewItem() override { return nullptr; }
  void ViewItem(Ref<controls::SelectorItem>) override {}
  Ref<ColorAnimations> ColorAnimation() override { return nullptr; }
  Ref<xaml::media::animation::Timeline> HeightAnimation() override { return nullptr; }
  xaml::Color DefaultColor() const override { return {}; }
  void DefaultColor(xaml::Color) override {}
  double DefaultHeight() const override { return 0; }
  void DefaultHeight(double) override {}
  bool IsSelectable() const override { return true; }
  bool IsSelected() const override { return false; }
  void IsSelected(bool) override {}

 private:
  String key_;
};

double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// A collection of `total` rows of which the `group` rows in the middle are
// one group's; the thread CPU time RemoveRange of those rows takes.
double Collapse(int total, int group) {
  auto rows = make<GUI::ContactsCollection>();
  std::size_t heard = 0;
  rows->VectorChanged.add([&heard](const Ref<platform::Object>&, const platform::VectorChangedEventArgs&) { ++heard; });
  std::vector<Ref<platform::Object>> members;
  const int first = (total - group) / 2;
  for (int i = 0; i < total; ++i) {
    auto row = make<BenchRow>(String::FromUtf8("contact" + std::to_string(i) + "###velkin"));
    if (i >= first && i < first + group) members.push_back(row);
    rows->Append(row);
  }
  heard = 0;
  const double start = ThreadCpuNs();
  rows->RemoveRange(members.cbegin(), members.cend());
  const double ns = ThreadCpuNs() - start;
  benchmark::DoNotOptimize(heard);
  return ns;
}

// The same rows erased one at a time from a bare vector of handles (the
// rows themselves kept alive elsewhere, as the collection's caller does).
double Erase(int total, int group) {
  std::vector<Ref<platform::Object>> rows;
  for (int i = 0; i < total; ++i) rows.push_back(make<BenchRow>(String::FromUtf8("contact" + std::to_string(i))));
  const auto kept = rows;  // the rows live on, as the group's do
  const std::size_t first = static_cast<std::size_t>((total - group) / 2);
  const double start = ThreadCpuNs();
  for (int i = 0; i < group; ++i) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(first));
  const double ns = ThreadCpuNs() - start;
  benchmark::DoNotOptimize(rows.data());
  return ns;
}

void BM_CollapseGroup(benchmark::State& state) {
  double small_ns = 0, large_ns = 0, erase_small_ns = 0, erase_large_ns = 0;
  const auto best = [](double& kept, double ns) { kept = kept == 0 ? ns : std::min(kept, ns); };
  int turn = 0;
  for (auto _ : state) {
    // Alternate the order, so that neither always finds the heap warm.
    if (turn++ % 2 == 0) {
      best(small_ns, Collapse(500, 100));
      best(large_ns, Collapse(5000, 1000));
    } else {
      best(large_ns, Collapse(5000, 1000));
      best(small_ns, Collapse(500, 100));
    }
    best(erase_small_ns, Erase(500, 100));
    best(erase_large_ns, Erase(5000, 1000));
  }
  state.counters["rows500_us"] = small_ns / 1e3;
  state.counters["rows5000_us"] = large_ns / 1e3;
  state.counters["erase500_us"] = erase_small_ns / 1e3;
  state.counters["erase5000_us"] = erase_large_ns / 1e3;
  state.counters["ratio"] = small_ns > 0 ? large_ns / small_ns : 0;
  state.counters["goal_max_ratio"] = 50;
}
BENCHMARK(BM_CollapseGroup)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One account with a group of `size` online contacts and a second group
// after it, shown in a row collection.
struct ShownGroup {
  explicit ShownGroup(int size) {
    auto login = make<GUI::CVelkinLoginData>();
    login->Login(u"bench@velkin.net");
    account = login->CreateIM();
    auto tree = account->GetContacts();
    for (const char16_t* name : {u"big", u"zz-next"}) {
      auto group = make<GUI::CGroup>(name);
      group->IM(account);
      tree->AddGroup(group);
    }
    for (int i = 0; i < size; ++i) {
      auto c = account->CreateContact();
      c->Login(String::FromUtf8("c" + std::to_string(100000 + i)));
      c->Status(account->CreateStatus(GUI::kStatusOnline, 1));
      tree->SetContact(u"big", c);
      if (i % (size / 50) == 0 && changed.size() < 50) changed.push_back(c);
    }
    header->Group(tree->FindGroup(u"big"));
    next->Group(tree->FindGroup(u"zz-next"));
    header->AddRows(rows, false);
    next->AddRows(rows, false);
  }
  // The changed contacts go up (connecting sorts first) or back; the time
  // of placing their rows.
  double Place(bool up) {
    for (const auto& c : changed) c->Status(account->CreateStatus(up ? GUI::kStatusConnecting : GUI::kStatusOnline, 1));
    const auto start = SteadyClock::now();
    header->PlaceContactRows(rows, &changed);
    return std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
  }
  Ref<GUI::CBaseIM> account;
  Ref<GUI::CGroupDataItem> header = make<GUI::CGroupDataItem>();
  Ref<GUI::CGroupDataItem> next = make<GUI::CGroupDataItem>();
  Ref<GUI::ContactsCollection> rows = make<GUI::ContactsCollection>();
  std::vector<Ref<GUI::CContact>> changed;
};

void BM_PlaceContactRows(benchmark::State& state) {
  ShownGroup small(500), large(5000);
  double small_ns = 0, large_ns = 0;
  bool up = true;
  for (auto _ : state) {
    small_ns += small.Place(up);
    large_ns += large.Place(up);
    up = !up;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["group500_us"] = small_ns / n / 1e3;
  state.counters["group5000_us"] = large_ns / n / 1e3;
  state.counters["place_ratio"] = small_ns > 0 ? large_ns / small_ns : 0;
  state.counters["goal_max_place_ratio"] = 12;
}
BENCHMARK(BM_PlaceContactRows)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
