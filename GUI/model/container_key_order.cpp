#include "GUI/model/container_key_order.h"

#include <algorithm>
#include <utility>

#include "platform/core/box.h"

namespace GUI {

std::vector<platform::Ref<CValueContainerPair>> EntriesInKeyOrder(const platform::Ref<CValueContainer>& container) {
  std::vector<platform::Ref<CValueContainerPair>> entries;
  if (!container) return entries;
  // Each key is taken once: a pair hands out a copy of its key, and copies
  // made in the comparisons cost two reference counts each, n log n times.
  std::vector<std::pair<platform::String, platform::Ref<CValueContainerPair>>> keyed;
  keyed.reserve(container->GetCount());
  for (auto pair = container->First(); pair; pair = container->Next()) keyed.emplace_back(pair->Key(), pair);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first.View() < b.first.View();  // char16_t compares as unsigned code units
  });
  entries.reserve(keyed.size());
  for (auto& entry : keyed) entries.push_back(std::move(entry.second));
  return entries;
}

std::vector<platform::Ref<CValueContainer>> ContainersInKeyOrder(const platform::Ref<CValueContainer>& container) {
  std::vector<platform::Ref<CValueContainer>> out;
  for (const auto& entry : EntriesInKeyOrder(container)) {
    if (auto nested = platform::as<CValueContainer>(entry->Value())) out.push_back(std::move(nested));
  }
  return out;
}

platform::Ref<CValueContainer> ContainerAt(const platform::Ref<CValueContainer>& container,
                                           const platform::String& key) {
  return container ? platform::as<CValueContainer>(container->GetValue(key)) : nullptr;
}

}  // namespace GUI
