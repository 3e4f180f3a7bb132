// Bounded reading of tag-length-value bytes taken out of a CTLV_Object, for
// the contact-list caches and the pending operations: the runtime's one TLV
// walker (core/runtime/containers/tlv_reader.h) under the names these files
// use. A record whose length runs past its enclosing value is reported as
// damaged, never read beyond.
#pragma once

#include "core/runtime/containers/tlv_reader.h"

namespace xobra_tlv {

using SpanReader = Reader;

}  // namespace xobra_tlv
