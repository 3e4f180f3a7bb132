// The entries of a value container in key order: the keys compared as
// UTF-16 code units (unsigned), so "im10" comes before "im2". The container's
// own walk order is unspecified; every place that walks the core's reports
// "in key order" (its sessions "im0".."imN", groups, contacts) takes this
// one. Walking moves the container's cursor. Null gives an empty list.
// ContainersInKeyOrder keeps only the values that are nested containers
// (values of another kind, null included, are passed by); ContainerAt reads
// one key as a nested container (null when absent or of another kind).
// Nothing throws besides allocation failure.
#pragma once

#include <vector>

#include "core/runtime/containers/value_container.h"

namespace GUI {

std::vector<platform::Ref<CValueContainerPair>> EntriesInKeyOrder(const platform::Ref<CValueContainer>& container);

// The nested containers among the values, in key order.
std::vector<platform::Ref<CValueContainer>> ContainersInKeyOrder(const platform::Ref<CValueContainer>& container);

// The value under `key` when it is a nested container; null otherwise.
platform::Ref<CValueContainer> ContainerAt(const platform::Ref<CValueContainer>& container,
                                           const platform::String& key);
// The same for a key given as text (no string is made of it).
platform::Ref<CValueContainer> ContainerAt(const platform::Ref<CValueContainer>& container, const char16_t* key);

}  // namespace GUI
