/*
 * Checks version parsing, the package version with its test override, and the architecture names.
 * The override is static state, so the test that sets it also resets it.
 */
#include "platform/system/package.h"

#include <gtest/gtest.h>

using namespace platform::system;

// Missing parts become 0, so "2" reads as 2.0.0.0. Each part may go up to 65535; 65536, an empty
// part, a fifth part, a letter or a null text gives a default PackageVersion for the whole text,
// with no part of it kept.
TEST(PackageTest, ParsesVersions) {
  struct Case {
    const char* text;
    PackageVersion v;
  } cases[] = {
      {"3.1.7.5", {3, 1, 7, 5}}, {"0.1.0", {0, 1, 0, 0}}, {"2", {2, 0, 0, 0}},  {"65535.0.0.1", {65535, 0, 0, 1}},
      {"65536.0", {}},           {"1..2", {}},           {"1.2.3.4.5", {}},      {"v1.2", {}},
      {"", {}},                  {"1.2.", {}},           {nullptr, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePackageVersion(c.text), c.v) << (c.text ? c.text : "null");
}

TEST(PackageTest, VersionComesFromTheBuild) {
  EXPECT_EQ(Package::Version(), ParsePackageVersion(VELKIN_VERSION));
  Package::SetVersionForTest({3, 1, 7, 5});
  EXPECT_EQ(Package::Version(), (PackageVersion{3, 1, 7, 5}));
  Package::ResetForTest();
  EXPECT_EQ(Package::Version(), ParsePackageVersion(VELKIN_VERSION));
}

TEST(PackageTest, Architecture) {
#if defined(__x86_64__)
  EXPECT_EQ(Package::Architecture(), ProcessorArchitecture::X64);
#elif defined(__aarch64__)
  EXPECT_EQ(Package::Architecture(), ProcessorArchitecture::Arm64);
#endif
  // The number itself is pinned here, not only the name.
  EXPECT_EQ(static_cast<int>(ProcessorArchitecture::Arm), 5);
  EXPECT_EQ(ToString(ProcessorArchitecture::X64).ToUtf8(), "X64");
  EXPECT_EQ(ToString(ProcessorArchitecture::Arm).ToUtf8(), "Arm");
  EXPECT_EQ(ToString(ProcessorArchitecture::X86).ToUtf8(), "X86");
  EXPECT_EQ(ToString(ProcessorArchitecture::Arm64).ToUtf8(), "Arm64");
  EXPECT_EQ(ToString(ProcessorArchitecture::Neutral).ToUtf8(), "Neutral");
  EXPECT_EQ(ToString(ProcessorArchitecture::Unknown).ToUtf8(), "Unknown");
  // A value without a name is written as its decimal number.
  EXPECT_EQ(ToString(static_cast<ProcessorArchitecture>(77)).ToUtf8(), "77");
}
