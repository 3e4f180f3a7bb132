// Compiled into every target that uses the media-engine substrate
// (vexa_use_substrate, cmake/vexa_substrate.cmake). The substrate's archive
// is built with its debug checks on, and several of its classes have members
// only in that case: a source compiled with the checks off disagrees with the
// archive about those objects' size and corrupts the heap.
#include "rtc_base/checks.h"

static_assert(RTC_DCHECK_IS_ON,
              "the media-engine substrate is built with its checks on: compile with DCHECK_ALWAYS_ON");
