#include "GUI/model/container_key_order.h"

#include <algorithm>

#include "platform/core/box.h"

namespace GUI {

using platform::Ref;

std::vector<CValueContainerEntry> EntriesInKeyOrder(const Ref<CValueContainer>& container) {
  std::vector<CValueContainerEntry> entries;
  if (!container) return entries;
  entries.reserve(container->GetCount());
  for (Ref<CValueContainerPair> pair = container->First(); pair; pair = container->Next()) {
    entries.push_back(CValueContainerEntry{pair->Key(), pair->Value()});
  }
  // char16_t is unsigned: the view comparison is by code units as numbers.
  std::sort(entries.begin(), entries.end(), [](const CValueContainerEntry& a, const CValueContainerEntry& b) {
    return a.key.View() < b.key.View();
  });
  return entries;
}

std::vector<Ref<CValueContainer>> ContainersInKeyOrder(const Ref<CValueContainer>& container) {
  std::vector<Ref<CValueContainer>> out;
  for (CValueContainerEntry& entry : EntriesInKeyOrder(container)) {
    if (Ref<CValueContainer> nested = platform::as<CValueContainer>(entry.value)) out.push_back(std::move(nested));
  }
  return out;
}

Ref<CValueContainer> ContainerAt(const Ref<CValueContainer>& container, const platform::String& key) {
  return container ? platform::as<CValueContainer>(container->GetValue(key)) : nullptr;
}

}  // namespace GUI
