// The entries of a value container in key order: the keys compared as
// UTF-16 code units (unsigned), so "im10" comes before "im2". The container's
// own walk order is unspecified; every place that walks the core's reports
// "in key order" (its sessions "im0".."imN", groups, contacts) takes this
// one. Walking moves the container's cursor. Null gives an empty list.
#pragma once

#include <vector>

#include "core/runtime/containers/value_container.h"

namespace GUI {

std::vector<platform::Ref<CValueContainerPair>> EntriesInKeyOrder(const platform::Ref<CValueContainer>& container);

}  // namespace GUI
