// The application package: its version and processor architecture, from the
// build (the project version, and the architecture the code was compiled for).
#pragma once

#include <cstdint>

#include "platform/core/string.h"

namespace platform::system {

struct PackageVersion {
  std::uint16_t Major = 0;
  std::uint16_t Minor = 0;
  std::uint16_t Build = 0;
  std::uint16_t Revision = 0;
  bool operator==(const PackageVersion&) const = default;
};

// Numbered as the platform numbers them.
enum class ProcessorArchitecture : std::int32_t {
  X86 = 0,
  Arm = 5,
  X64 = 9,
  Neutral = 11,
  Arm64 = 12,
  X86OnArm64 = 14,
  Unknown = 65535,
};

// The enumeration's name ("X64", "Arm64", ...); the number as text for a
// value without one.
String ToString(ProcessorArchitecture architecture);

// Parses "a.b.c.d" (missing parts are 0; parts above 65535 or that are not
// numbers give 0.0.0.0).
PackageVersion ParsePackageVersion(const char* text);

class Package {
 public:
  // The version of this build (VELKIN_VERSION, "major.minor.build[.revision]").
  static PackageVersion Version();
  static ProcessorArchitecture Architecture();

  // Test control of the version.
  static void SetVersionForTest(const PackageVersion& version);
  static void ResetForTest();
};

}  // namespace platform::system
