// Small numeric thread identities (the platform's 32-bit thread ids).
#pragma once

#include <cstdint>

namespace platform::threading {

// A nonzero id of the calling thread, unique among the threads this process
// has run (ids are not reused).
std::uint32_t CurrentThreadId() noexcept;

}  // namespace platform::threading
