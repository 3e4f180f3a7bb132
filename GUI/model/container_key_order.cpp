#include "GUI/model/container_key_order.h"

#include <algorithm>
#include <string_view>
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
  if (!container) return out;
  // The nested containers are picked out in one walk that makes no pair and
  // copies no key. The core writes its records in key order, so the walk
  // checks the order as it goes and sorts only when it finds it broken;
  // ordering the subset gives the order the whole would have.
  out.reserve(container->GetCount());
  bool ordered = true;
  std::u16string_view previous;
  container->Walk([&](const platform::String& key, const platform::Ref<platform::Object>& value) {
    if (auto nested = platform::as<CValueContainer>(value)) {
      if (!out.empty() && key.View() < previous) ordered = false;  // unsigned code units
      previous = key.View();  // points into the container's key, which stays as it is
      out.push_back(std::move(nested));
    }
  });
  if (ordered) return out;
  std::vector<std::pair<std::u16string_view, platform::Ref<CValueContainer>>> keyed;
  keyed.reserve(out.size());
  out.clear();
  container->Walk([&](const platform::String& key, const platform::Ref<platform::Object>& value) {
    if (auto nested = platform::as<CValueContainer>(value)) keyed.emplace_back(key.View(), std::move(nested));
  });
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& entry : keyed) out.push_back(std::move(entry.second));
  return out;
}

platform::Ref<CValueContainer> ContainerAt(const platform::Ref<CValueContainer>& container,
                                           const platform::String& key) {
  return container ? platform::as<CValueContainer>(container->GetValue(key)) : nullptr;
}

platform::Ref<CValueContainer> ContainerAt(const platform::Ref<CValueContainer>& container, const char16_t* key) {
  return container ? platform::as<CValueContainer>(container->GetValue(key)) : nullptr;
}

}  // namespace GUI
