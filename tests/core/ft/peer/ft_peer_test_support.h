// Shared pieces of the peer-transfer suites: waiting for an asynchronous
// operation, a poster that runs work at once (provider tests) and files in
// a temporary folder.
//
// The file helpers throw when the file system refuses them (a full disk, a
// folder removed from under the test): the test then fails naming that
// cause, instead of going on with a missing or short file and failing
// later as if the transfer had gone wrong.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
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

[[noreturn]] inline void FileSystemRefused(const char* what, const std::filesystem::path& path) {
  const int error = errno;
  throw std::runtime_error(std::string("the test could not ") + what + " " + path.string() + ": " +
                           (error != 0 ? std::strerror(error) : "stream error"));
}

inline std::string ReadFile(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) FileSystemRefused("open", path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) FileSystemRefused("read", path);
  return bytes;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) FileSystemRefused("create", path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out.fail()) FileSystemRefused("write", path);
}

// Bytes 0..255 repeated.
inline std::string Pattern(std::size_t n, int seed = 0) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
  return out;
}

}  // namespace ft_peer_test
