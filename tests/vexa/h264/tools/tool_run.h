// Running the codec's reference programs (ffmpeg, x264) from tests: finding
// them on PATH, running one with its output kept in files, a temporary
// folder per test, and the rule for a missing program: the test fails when
// VELKIN_REQUIRE_CODEC_ORACLES=1 or VELKIN_REQUIRE_TOOLS=1 (CI), and is
// skipped elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vexa_test {

// The full path of `program` on PATH, or empty.
std::string FindProgram(const std::string& program);
// True when a missing oracle program must fail the suite.
bool OraclesRequired();

struct ToolResult {
  int exitCode = -1;   // -1 when the program could not be started or did not exit
  std::string out;     // standard output
  std::string err;     // standard error
};
// Runs `args` (args[0] looked up on PATH) to completion, with no input.
ToolResult RunTool(const std::vector<std::string>& args);

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace vexa_test

// Skips the test (or fails it where oracles are required) when `program` is
// not installed.
#define VEXA_REQUIRE_PROGRAM(program)                                                    \
  do {                                                                                    \
    if (::vexa_test::FindProgram(program).empty()) {                                      \
      if (::vexa_test::OraclesRequired()) FAIL() << "oracle program missing: " << program; \
      GTEST_SKIP() << "oracle program missing: " << program;                              \
    }                                                                                     \
  } while (0)
