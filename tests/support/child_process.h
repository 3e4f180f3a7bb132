// Runs this test program again as a second process, limited to one test, with
// extra environment variables (and without the inherited ones that start
// with one of `drop`). The child test reads its orders from the environment
// and skips itself when started by the test runner.
#pragma once

#include <spawn.h>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace velkin_test {

// Starts the child; returns its pid (or -1).
inline pid_t StartChild(const std::string& gtest_filter, const std::vector<std::pair<std::string, std::string>>& env,
                        const std::vector<std::string>& drop = {}) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    bool dropped = false;
    for (const std::string& prefix : drop) dropped = dropped || entry.rfind(prefix, 0) == 0;
    if (!dropped) env_text.push_back(std::move(entry));
  }
  for (auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + gtest_filter;
  std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// Waits for the child; its exit code, or -1 when it did not exit normally.
inline int WaitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunChild(const std::string& gtest_filter, const std::vector<std::pair<std::string, std::string>>& env,
                    const std::vector<std::string>& drop = {}) {
  pid_t pid = StartChild(gtest_filter, env, drop);
  return pid < 0 ? -1 : WaitChild(pid);
}

}  // namespace velkin_test
