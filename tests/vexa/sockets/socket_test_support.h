// Helpers of the socket emulation tests: waits with a bound for what a
// socket's readiness record or queue shows, and sockets on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/threading/sync.h"
#include "vexa/sockets/base_socket.h"
#include "vexa/sockets/tcp_socket.h"
#include "vexa/sockets/udp_socket.h"

namespace sockets_test {

inline constexpr std::uint32_t kLoopback = 0x7F000001;

// True once `done` holds, checked at least every millisecond, within 10 s.
inline bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// True once any of `mask` is pending on `socket` (armed with an event).
inline bool WaitForEvents(winrt_sockets_emu::WinRT_BaseSocket* socket, std::int32_t mask) {
  auto event = platform::sync::Event::Create(false, false);
  socket->Arm(event, mask | winrt_sockets_emu::kFdClose);
  return WaitUntil([&] {
    platform::sync::Wait(event, 1);
    return (socket->PendingEvents().lNetworkEvents & mask) != 0;
  });
}

template <class T>
std::unique_ptr<T> Make(int type) {
  return std::unique_ptr<T>(static_cast<T*>(winrt_sockets_emu::CreateSocket(type)));
}

inline std::unique_ptr<winrt_sockets_emu::WinRT_UDPSocket> BoundUdp(std::uint16_t* port) {
  auto socket = Make<winrt_sockets_emu::WinRT_UDPSocket>(winrt_sockets_emu::kSockDgram);
  EXPECT_EQ(socket->Bind(kLoopback, 0), 0);
  std::uint32_t address = 0;
  EXPECT_EQ(socket->GetLocalAddress(&address, port), 0);
  return socket;
}

// A listening stream socket on 127.0.0.1 and its port.
inline std::unique_ptr<winrt_sockets_emu::WinRT_TCPSocket> Listening(std::uint16_t* port) {
  auto socket = Make<winrt_sockets_emu::WinRT_TCPSocket>(winrt_sockets_emu::kSockStream);
  EXPECT_EQ(socket->Bind(kLoopback, 0), 0);
  EXPECT_EQ(socket->Listen(), 0);
  std::uint32_t address = 0;
  EXPECT_EQ(socket->GetLocalAddress(&address, port), 0);
  return socket;
}

}  // namespace sockets_test
