// The display's resolution scale: a setting, since a headless program has no
// display of its own to ask. Taken from the test setting, else from
// $VELKIN_DISPLAY_SCALE (a whole percentage, such as 140), else 100 %.
#pragma once

#include <cstdint>
#include <functional>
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

// The display's orientations, as flags.
enum class DisplayOrientations : std::int32_t {
  None = 0,
  Landscape = 1,
  Portrait = 2,
  LandscapeFlipped = 4,
  PortraitFlipped = 8,
};

class DisplayProperties {
 public:
  // A desktop does not turn: both are Landscape unless a test set them.
  static DisplayOrientations NativeOrientation();
  static DisplayOrientations CurrentOrientation();
  // Handlers run on the thread that changed the orientation; the token
  // removes one (0 is never a token).
  static std::int64_t AddOrientationChanged(std::function<void()> handler);
  static void RemoveOrientationChanged(std::int64_t token);
  // Test control: sets both values and raises OrientationChanged.
  static void SetOrientationsForTest(DisplayOrientations native, DisplayOrientations current);

  static ResolutionScale GetResolutionScale();
  // Logical dots per inch: 96 at 100 %.
  static float LogicalDpi();

  // Test control (nothing goes back to the environment's choice).
  static void SetResolutionScaleForTest(std::optional<ResolutionScale> scale);
};

}  // namespace platform::system
