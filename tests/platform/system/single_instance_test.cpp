// The single-instance channel: its message bytes, one listener per place,
// delivery to the running instance, and a second start of the velkin
// program reaching the running program's handler.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/system/single_instance.h"
#include "tests/support/hex_bytes.h"
#include "platform/core/sanitizers.h"
#include "tests/support/require_tool.h"
#include "tests/support/temp_folder.h"

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace {

using platform::system::SingleInstanceChannel;

// What the listener received, waited for with a bound.
struct Received {
  // Guards arguments, because the listener's handler may run on another thread than the test. The
  // tests read arguments without it only after WaitFor has confirmed everything they sent.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> arguments;
  void Add(const std::string& a) {
    {
      // The inner scope frees the lock before notifying, so a woken waiter can take it at once.
      std::lock_guard<std::mutex> g(lock);
      arguments.push_back(a);
    }
    changed.notify_all();
  }
  // Gives false after 10 s. The count is checked before the first wait, so arguments that came in
  // earlier are not missed.
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::seconds(10), [&] { return arguments.size() >= count; });
  }
};

// Building the string from a range keeps zero bytes, which a plain text literal would be cut at.
std::string FromHex(std::string_view hex) {
  const auto bytes = velkin_test::Hex(hex);
  return std::string(bytes.begin(), bytes.end());
}

TEST(SingleInstanceTest, MessageBytes) {
  using platform::system::ReadInstanceMessage;
  using platform::system::WriteInstanceMessage;
  // A message is a four-byte length, lowest byte first, followed by the text: "hi" has length 2,
  // so 02 00 00 00, then 68 69.
  EXPECT_EQ(WriteInstanceMessage("hi"), FromHex("02 00 00 00 68 69"));
  EXPECT_EQ(WriteInstanceMessage(""), FromHex("00 00 00 00"));
  EXPECT_EQ(ReadInstanceMessage(FromHex("03 00 00 00 7B 61 7D")), "{a}");
  EXPECT_EQ(ReadInstanceMessage(FromHex("00 00 00 00")), "");
  // Cut, trailing bytes, no whole length, a length above the bound.
  EXPECT_FALSE(ReadInstanceMessage(FromHex("03 00 00 00 7B 61")));
  EXPECT_FALSE(ReadInstanceMessage(FromHex("01 00 00 00 61 62")));
  EXPECT_FALSE(ReadInstanceMessage(FromHex("01 00")));
  // The length bytes 01 00 01 00 mean 65536 + 1 = 65537. The body gets exactly that size, so the
  // length is consistent and only the bound can refuse the message.
  std::string too_long = FromHex("01 00 01 00");
  too_long.resize(too_long.size() + 65537, 'x');
  EXPECT_FALSE(ReadInstanceMessage(too_long));
}

TEST(SingleInstanceTest, SecondStartReachesTheFirst) {
  velkin_test::TempFolder folder;
  const auto path = folder.Path() / "run" / "instance";
  Received received;
  // The handler refers to received, which is declared first and so outlives the channel.
  auto first = SingleInstanceChannel::Listen(path, [&](const std::string& a) { received.Add(a); });
  ASSERT_TRUE(first);
  struct stat info {};
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  // Listen created the "run" folder itself, open to its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Only one listener per place.
  EXPECT_FALSE(SingleInstanceChannel::Listen(path, nullptr));
  EXPECT_TRUE(SingleInstanceChannel::SendToRunning(path, R"({"aimId":"1","type":"message"})"));
  // An empty argument is still a message: the second start is reported even if it has nothing to
  // say.
  EXPECT_TRUE(SingleInstanceChannel::SendToRunning(path, ""));
  ASSERT_TRUE(received.WaitFor(2));
  EXPECT_EQ(received.arguments[0], R"({"aimId":"1","type":"message"})");
  EXPECT_EQ(received.arguments[1], "");

  first.reset();
  // With the listener gone there is no one to take the message, so sending fails.
  EXPECT_FALSE(SingleInstanceChannel::SendToRunning(path, "x", std::chrono::milliseconds(200)));
  // A later program takes the place again.
  auto again = SingleInstanceChannel::Listen(path, nullptr);
  EXPECT_TRUE(again);
}

TEST(SingleInstanceTest, ArgumentAboveTheBoundIsNotSent) {
  velkin_test::TempFolder folder;
  const auto path = folder.Path() / "instance";
  Received received;
  auto first = SingleInstanceChannel::Listen(path, [&](const std::string& a) { received.Add(a); });
  ASSERT_TRUE(first);
  EXPECT_FALSE(SingleInstanceChannel::SendToRunning(path, std::string(platform::system::kMaxInstanceMessage + 1, 'x')));
  EXPECT_TRUE(SingleInstanceChannel::SendToRunning(path, "after"));
  ASSERT_TRUE(received.WaitFor(1));
  // "after" is the first argument received: the long one never arrived, and refusing it did not
  // disturb the listener.
  EXPECT_EQ(received.arguments[0], "after");
}

// The velkin program of this build: beside the test programs' folder.
std::filesystem::path VelkinProgram() {
  std::error_code error;
  // Linux gives the running test's own path here. On an error the path is empty, the loop is
  // skipped and the result is empty.
  auto dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  // Tries the test's own folder and three above it. The count is needed to end the walk, since the
  // parent of "/" is "/" again.
  for (int up = 0; up < 4 && !dir.empty(); ++up, dir = dir.parent_path()) {
    if (std::filesystem::is_regular_file(dir / "velkin", error)) return dir / "velkin";
  }
  return {};
}

TEST(SingleInstanceTest, SecondVelkinStartHandsItsArgumentToTheRunningProgram) {
#if VELKIN_TSAN
  // The ThreadSanitizer tree builds the threaded suites only, not the program.
  GTEST_SKIP() << "the program is started by the AddressSanitizer build's run of this suite";
#endif
  const auto program = VelkinProgram();
  VELKIN_SKIP_UNLESS_AVAILABLE(!program.empty(), "the velkin program is not built in this tree");
  velkin_test::TempFolder folder;
  const auto path = folder.Path() / "instance";
  Received received;
  auto running = SingleInstanceChannel::Listen(path, [&](const std::string& a) { received.Add(a); });
  ASSERT_TRUE(running);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited socket setting is left out, so the entry added below is the only one and the
    // child finds this test's listener.
    if (std::string(*e).rfind("VELKIN_INSTANCE_SOCKET=", 0) != 0) env_text.emplace_back(*e);
  }
  env_text.push_back("VELKIN_INSTANCE_SOCKET=" + path.string());
  env_text.push_back("DISPLAY=");
  env_text.push_back("WAYLAND_DISPLAY=");
  std::vector<char*> envp;
  // envp points into the strings of env_text, so nothing may be added to env_text from here on.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program_text = program.string();
  std::string argument = R"({"aimId":"77","type":"calls","imLogin":"me","imProtocol":"velkin"})";
  char* argv[] = {program_text.data(), argument.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself, and 0 means the child was started.
  ASSERT_EQ(::posix_spawn(&pid, program_text.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  // On Linux, -1 reads as neither exited nor signalled, so after the loop it still tells that the
  // child has not ended.
  int status = -1;
  // Polls for up to 1000 times 10 ms, or 10 s, because a plain waitpid would hang with a child
  // that does not end.
  for (int i = 0; i < 1000; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
    ::kill(pid, SIGKILL);  // the child this test started
    ::waitpid(pid, &status, 0);
    FAIL() << "velkin did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // it handed over and ended (no display needed)
  ASSERT_TRUE(received.WaitFor(1));
  EXPECT_EQ(received.arguments[0], argument);
}

}  // namespace
