// The display's resolution scale: a setting, since a headless program has no
// display of its own to ask. Taken from the test setting, else from
// $VELKIN_DISPLAY_SCALE (a whole percentage, such as 140), else 100 %.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::system {

// The values are the percentage, as the platform numbers them.
enum class ResolutionScale : std::int32_t {
  Invalid = 0,
  Scale100Percent = 100,
  Scale120Percent = 120,
  Scale140Percent = 140,
  Scale150Percent = 150,
  Scale160Percent = 160,
  Scale180Percent = 180,
  Scale225Percent = 225,
};

class DisplayProperties {
 public:
  static ResolutionScale GetResolutionScale();
  // Logical dots per inch: 96 at 100 %.
  static float LogicalDpi();

  // Test control (nothing goes back to the environment's choice).
  static void SetResolutionScaleForTest(std::optional<ResolutionScale> scale);
};

}  // namespace platform::system
