// Secrets that never reach a log line: passwords of candidates, relays, the
// phone path and the proxy. A line is written only after each secret in it
// has been replaced by "***".
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vexa::transport {

// The percent-encoded form of a secret (letters, digits and "-._~" stay).
std::string PercentEncode(const std::string& text);

// Every live transport registers its mask, since the substrate's log is one
// per process: a line written to any transport's log file is masked with the
// secrets of all of them.
class SecretMask {
 public:
  SecretMask();
  ~SecretMask();
  SecretMask(const SecretMask&) = delete;
  SecretMask& operator=(const SecretMask&) = delete;
  // Empty texts are ignored.
  void Add(const std::string& secret);
  std::string Apply(std::string line) const;
  // `line` with the secrets of every live mask replaced.
  static std::string ApplyAll(std::string line);

 private:
  mutable std::mutex lock_;
  std::vector<std::string> secrets_;
};

}  // namespace vexa::transport
