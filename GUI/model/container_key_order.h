// Walking a GUI::CValueContainer in key order. The container itself hands
// out its entries in no particular order; where the model walks the core's
// records "in key order" (the sessions "im0", "im1", ..., the groups of a
// contact list, the contacts of a group) it takes them from here: every
// entry, sorted by its key as UTF-16 code units compared as unsigned
// numbers ("im10" comes before "im2"; a key that is a prefix of another
// comes first). Keys of a container are unique, so the order is total.
//
// The walk uses the container's one cursor (First/Next), so no other walk of
// the same container may be under way. A null container gives no entries.
// The values are the stored objects themselves (null values included).
// Nothing throws besides allocation failure. Any thread that owns the
// container.
#pragma once

#include <vector>

#include "core/runtime/containers/value_container.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace GUI {

struct CValueContainerEntry {
  platform::String key;
  platform::Ref<platform::Object> value;
};

// Every entry of `container`, sorted by key (UTF-16 code units, unsigned).
std::vector<CValueContainerEntry> EntriesInKeyOrder(const platform::Ref<CValueContainer>& container);

// The values of the entries of `container` that are nested containers, in
// key order; values of any other kind (and null values) are passed by.
std::vector<platform::Ref<CValueContainer>> ContainersInKeyOrder(const platform::Ref<CValueContainer>& container);

// The value under `key` when it is a nested container; null when the key is
// absent or holds another kind of value.
platform::Ref<CValueContainer> ContainerAt(const platform::Ref<CValueContainer>& container,
                                           const platform::String& key);

}  // namespace GUI
