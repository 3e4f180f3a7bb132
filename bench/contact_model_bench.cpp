// Memory of the GUI's contact objects: 20,000 contacts filled from the core's
// contact records (XOBRA_CCLContact::WriteToContainer, no phones), measured
// in bytes held per contact first with the members made on first use
// untouched (profile, phone list, UI-block holder), then after each was read
// once. Both are measured in the same run; the goal is that an untouched
// contact costs at most half of a touched one (counter
// goal_max_untouched_to_touched = 0.5 beside untouched_to_touched).
// links: GUI_app GUI_login core_dispatcher
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "GUI/input/phone_list_collection.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contact_info.h"
#include "bench/heap_accounting.h"
#include "core/model/cl_contact.h"

namespace {

constexpr int kContacts = 20000;

XOBRA_CString Text(const std::string& s) { return XOBRA_CString(std::u16string_view(std::u16string(s.begin(), s.end()))); }

// The core's records, made before any measurement.
std::vector<platform::Ref<GUI::CValueContainer>> Records() {
  std::vector<platform::Ref<GUI::CValueContainer>> records;
  records.reserve(kContacts);
  for (int i = 0; i < kContacts; ++i) {
    XOBRA_CCLContact core(nullptr);
    core.SetLogin(Text("contact" + std::to_string(i) + "@velkin.net"));
    core.SetNick(Text("Contact number " + std::to_string(i)));
    core.SetAvatarUrl(Text("http://avatars.velkin.net/" + std::to_string(i) + "/small"));
    core.SetService(XOBRA_CCLContact::kServiceVelkin);
    core.SetUnreadCounter(i % 3);
    auto outer = platform::make<GUI::CValueContainer>();
    core.WriteToContainer(outer);
    records.push_back(platform::as<GUI::CValueContainer>(outer->GetValue(u"contact")));
  }
  return records;
}

void ContactMemory(benchmark::State& state) {
  const auto records = Records();
  double untouched = 0;
  double touched = 0;
  for (auto _ : state) {
    std::vector<platform::Ref<GUI::CContact>> contacts;
    contacts.reserve(kContacts);
    const long long before = bench_heap::Current();
    for (const auto& record : records) {
      auto contact = platform::make<GUI::CVelkinContact>();
      contact->UpdateFromContainer(record);
      contacts.emplace_back(contact);
    }
    const long long filled = bench_heap::Current();
    for (const auto& contact : contacts) {
      benchmark::DoNotOptimize(contact->Info());
      benchmark::DoNotOptimize(contact->PhoneList());
      benchmark::DoNotOptimize(contact->ActiveControls());
    }
    const long long read = bench_heap::Current();
    untouched = static_cast<double>(filled - before) / kContacts;
    touched = static_cast<double>(read - before) / kContacts;
  }
  state.counters["bytes_per_contact_untouched"] = untouched;
  state.counters["bytes_per_contact_touched"] = touched;
  state.counters["untouched_to_touched"] = touched > 0 ? untouched / touched : 0;
  state.counters["goal_max_untouched_to_touched"] = 0.5;
}
BENCHMARK(ContactMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
