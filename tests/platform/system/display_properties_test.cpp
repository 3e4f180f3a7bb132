/*
 * Checks where the resolution scale comes from: a test override, the VELKIN_DISPLAY_SCALE
 * variable, or 100 percent by default. The steps build on each other in one test, and both
 * settings are cleared at the start and the end.
 */
#include "platform/system/display_properties.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform::system;

TEST(DisplayPropertiesTest, SettingEnvironmentAndDefault) {
  DisplayProperties::SetResolutionScaleForTest(std::nullopt);
  ::unsetenv("VELKIN_DISPLAY_SCALE");
  EXPECT_EQ(DisplayProperties::GetResolutionScale(), ResolutionScale::Scale100Percent);
  EXPECT_FLOAT_EQ(DisplayProperties::LogicalDpi(), 96.0f);

  ::setenv("VELKIN_DISPLAY_SCALE", "140", 1);
  EXPECT_EQ(DisplayProperties::GetResolutionScale(), ResolutionScale::Scale140Percent);
  ::setenv("VELKIN_DISPLAY_SCALE", "120", 1);
  EXPECT_EQ(static_cast<int>(DisplayProperties::GetResolutionScale()), 120);
  // The variable held 120 before this loop, so a bad text gives the default and not the last good
  // value.
  for (const char* bad : {"abc", "140%", "-5", "0", ""}) {
    ::setenv("VELKIN_DISPLAY_SCALE", bad, 1);
    EXPECT_EQ(DisplayProperties::GetResolutionScale(), ResolutionScale::Scale100Percent) << bad;
  }

  DisplayProperties::SetResolutionScaleForTest(ResolutionScale::Invalid);
  EXPECT_EQ(DisplayProperties::GetResolutionScale(), ResolutionScale::Invalid);
  DisplayProperties::SetResolutionScaleForTest(ResolutionScale::Scale180Percent);
  EXPECT_EQ(DisplayProperties::GetResolutionScale(), ResolutionScale::Scale180Percent);
  // 96 dpi times 1.8 is 172.8.
  EXPECT_FLOAT_EQ(DisplayProperties::LogicalDpi(), 172.8f);
  DisplayProperties::SetResolutionScaleForTest(std::nullopt);
  ::unsetenv("VELKIN_DISPLAY_SCALE");
}
