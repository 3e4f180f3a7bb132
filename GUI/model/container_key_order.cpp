#include "GUI/model/container_key_order.h"

#include <algorithm>

namespace GUI {

std::vector<platform::Ref<CValueContainerPair>> EntriesInKeyOrder(const platform::Ref<CValueContainer>& container) {
  std::vector<platform::Ref<CValueContainerPair>> entries;
  if (!container) return entries;
  entries.reserve(container->GetCount());
  for (auto pair = container->First(); pair; pair = container->Next()) entries.push_back(pair);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a->Key().View() < b->Key().View();  // char16_t compares as unsigned code units
  });
  return entries;
}

}  // namespace GUI
