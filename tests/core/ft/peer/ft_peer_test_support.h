// Shared pieces of the peer-transfer suites: waiting for an asynchronous
// operation, a poster that runs work at once (provider tests) and files in
// a temporary folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/threading/async_operation.h"
#include "platform/threading/sync.h"

namespace ft_peer_test {

template <class Op>
platform::AsyncStatus Wait(const platform::Ref<Op>& op, std::uint32_t ms = 10000) {
  if (!op) return platform::AsyncStatus::Error;
  auto done = platform::sync::Event::Create(true, false);
  op->Completed([done](const auto&, platform::AsyncStatus) { done->Set(); });
  platform::sync::Wait(done, ms);
  return op->Status();
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes 0..255 repeated.
inline std::string Pattern(std::size_t n, int seed = 0) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
  return out;
}

}  // namespace ft_peer_test
