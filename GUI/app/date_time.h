// GUI::DateTime: a point in time as the GUI keeps it (Windows.Foundation's
// DateTime): 100-ns ticks since 1601-01-01 UTC. CurrentDateTime reads
// platform::Clock, as every reading of now does.
#pragma once

#include <compare>
#include <cstdint>

#include "platform/clock/clock.h"
#include "platform/core/box.h"

namespace GUI {

struct DateTime {
  std::int64_t UniversalTime = 0;
  auto operator<=>(const DateTime&) const = default;
};

inline DateTime CurrentDateTime() { return DateTime{platform::Clock::NowTicks()}; }

}  // namespace GUI

template <>
struct platform::BoxTraits<GUI::DateTime> {
  static constexpr PropertyType kind = PropertyType::OtherType;
  static constexpr const char16_t* name = u"Windows.Foundation.DateTime";
};
