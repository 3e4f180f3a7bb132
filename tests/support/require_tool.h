// Skips for what a machine may lack: a tool (openssl, tinyproxy, dante,
// Xvfb, pandoc, a session bus), a locale, an OpenSSL provider, root's
// privilege, the program built beside the tests.
//
//   VELKIN_SKIP_UNLESS_AVAILABLE(ok, why);
//
// skips the test with `why` when `ok` is false, like GTEST_SKIP, except when
// the environment sets VELKIN_REQUIRE_TOOLS (to anything but "" or "0"): then
// the test fails with "missing tool: <suite>.<test>: <why>". CI sets it,
// because CI installs every one of those tools (scripts/packages.txt), so a
// skip there means a broken install step or fixture, not a machine without
// the tool. Skips that are part of a test's design (a test run only as a
// child process, a meter off under a sanitizer) use GTEST_SKIP directly.
// Like GTEST_SKIP, it returns from the current function: use it in SetUp or
// the test body, as a statement of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace velkin_test {

// True when skips for missing tools are failures (VELKIN_REQUIRE_TOOLS).
inline bool ToolsRequired() {
  const char* v = std::getenv("VELKIN_REQUIRE_TOOLS");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

// "<suite>.<test>" of the running test ("" outside one).
inline std::string RunningTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return "";
  return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace velkin_test

#define VELKIN_SKIP_UNLESS_AVAILABLE(ok, why)                                                     \
  switch (0)                                                                                      \
  case 0:                                                                                         \
  default:                                                                                        \
    if (ok) {                                                                                     \
    } else if (::velkin_test::ToolsRequired())                                                    \
      GTEST_FAIL() << "missing tool: " << ::velkin_test::RunningTestName() << ": " << (why)       \
                   << " (VELKIN_REQUIRE_TOOLS is set: a skip for a missing tool is a failure)";   \
    else                                                                                          \
      GTEST_SKIP() << (why)
