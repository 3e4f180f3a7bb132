// Linked into every test program: when the environment names a file in
// VELKIN_SKIP_LOG, each skipped test appends one line to it,
// "<program>\t<suite>.<test>\t<reason>", so CI's summary can count the
// skips of a whole run and show each reason (CTest shows the output of
// failed tests only). Lines are written with one append each, so the test
// processes CTest runs side by side do not mix them.
#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velkin_test {
namespace {

class SkipLogListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const ::testing::TestResult* result = info.result();
    if (result == nullptr || !result->Skipped()) return;
    const char* path = std::getenv("VELKIN_SKIP_LOG");
    if (path == nullptr || *path == '\0') return;
    std::string reason;
    for (int i = 0; i < result->total_part_count(); ++i) {
      const ::testing::TestPartResult& part = result->GetTestPartResult(i);
      if (!part.skipped()) continue;
      reason = part.message();
      break;
    }
    // GoogleTest puts "Skipped" and a line break before the reason.
    if (reason.rfind("Skipped\n", 0) == 0) reason.erase(0, 8);
    for (char& c : reason) {
      if (c == '\n' || c == '\t') c = ' ';
    }
    if (reason.empty()) reason = "(no reason given)";
    std::string line = program_ + "\t" + info.test_suite_name() + "." + info.name() + "\t" + reason + "\n";
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    static_cast<void>(written);
    ::close(fd);
  }

 private:
  std::string program_ = program_invocation_short_name;
};

// Registered before main: GoogleTest keeps the listener list from the start.
[[maybe_unused]] const bool g_skip_log_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SkipLogListener);
  return true;
}();

}  // namespace
}  // namespace velkin_test
