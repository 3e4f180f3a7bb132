// Durations in clock ticks, and the moment the account model's tests start
// the test clock at.
#pragma once

#include <cstdint>

#include "platform/clock/clock.h"

namespace model_test {

inline constexpr std::int64_t kSecond = platform::Clock::kTicksPerSecond;
inline constexpr std::int64_t kMinute = 60 * kSecond;
inline constexpr std::int64_t kHour = 60 * kMinute;

// 2023-11-14 22:13:20 UTC.
inline constexpr std::int64_t kStart = platform::Clock::UnixSecondsToTicks(1700000000);

}  // namespace model_test
