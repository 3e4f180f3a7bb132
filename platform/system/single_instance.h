// The program's single-instance channel: the first start of the program
// listens on a user-private Unix socket; a later start hands its launch
// argument to it and ends, so a second start (or a clicked notification
// that starts the program again) reaches the running program as a launch.
//
// Where: $VELKIN_INSTANCE_SOCKET when set, else "velkin/instance" under
// $XDG_RUNTIME_DIR, else "/tmp/velkin-<uid>/instance"; the folder is made
// 0700 and must belong to the user. The listener holds an exclusive lock on
// "<path>.lock" for its life, so a stale socket of a program that died is
// replaced and two starts never both listen.
// Wire (one message per connection): the argument's length as a 32-bit
// little-endian number, then its UTF-8 bytes (at most kMaxInstanceMessage);
// the listener answers one byte 1 once it has taken the message. Only peers
// of the same user are heard.
// Threading: the handler runs on the channel's own thread (post to the UI
// thread from it); the destructor stops that thread and removes the socket.
// Failures: Listen answers null when another instance listens or the place
// cannot be used; SendToRunning answers false when nobody took the message.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::system {

inline constexpr std::size_t kMaxInstanceMessage = 64 * 1024;

std::filesystem::path DefaultInstanceChannelPath();

// The argument of one whole message, or nothing for a message that is cut,
// too long or has bytes after its end.
std::optional<std::string> ReadInstanceMessage(std::string_view bytes);
std::string WriteInstanceMessage(std::string_view argument);

class SingleInstanceChannel {
 public:
  using Handler = std::function<void(const std::string& argument)>;

  static std::unique_ptr<SingleInstanceChannel> Listen(const std::filesystem::path& path, Handler handler);
  static bool SendToRunning(const std::filesystem::path& path, std::string_view argument,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

  ~SingleInstanceChannel();
  SingleInstanceChannel(const SingleInstanceChannel&) = delete;
  SingleInstanceChannel& operator=(const SingleInstanceChannel&) = delete;

  struct Impl;

 private:
  explicit SingleInstanceChannel(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::system
