// The datagram socket of the socket emulation, over the platform's
// DatagramSocket. Received datagrams wait in a queue of at most 201 until
// RecvFrom takes them; sends copy the bytes and write them through an
// output stream per destination without waiting (the last destination's
// stream is kept). Only a failed Bind sets the thread's last error.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "platform/net/datagram_socket.h"
#include "vexa/sockets/base_socket.h"

namespace winrt_sockets_emu {

class WinRT_UDPSocket final : public WinRT_BaseSocket {
 public:
  // Datagrams let in while this many or fewer wait (so 201 at most).
  static constexpr std::size_t kQueueLimit = 200;

  WinRT_UDPSocket();
  ~WinRT_UDPSocket() override;

  bool Init() override;
  int Bind(std::uint32_t address, std::uint16_t port) override;
  int GetLocalAddress(std::uint32_t* address, std::uint16_t* port) override;
  void UpdateReadiness() override;

  // The count, or -1 once the socket is being destroyed. Fire and forget.
  int SendTo(std::uint32_t address, std::uint16_t port, const void* bytes, std::uint32_t count);
  // The datagram's length, or -1 when none waits or when it was longer than
  // `size` (the first `size` bytes are copied and the rest is lost).
  int RecvFrom(void* buffer, std::uint32_t size, std::uint32_t* address, std::uint16_t* port);

  // The platform's notification of one datagram (context handler's work).
  void OnMessageReceived(const platform::Ref<platform::net::DatagramSocketMessageReceivedEventArgs>& args);

  std::size_t QueuedCountForTest() const;
  // Called at the start of every received datagram's handling (tests).
  static void SetReceiveHookForTest(std::function<void()> hook);
  // How many output-stream lookups sockets have asked the platform for.
  static std::uint64_t StreamLookupsForTest();

 private:
  struct SocketContext;
  struct Lookup;

  platform::Ref<platform::net::IOutputStream> GetOutputStream(std::uint32_t address, std::uint16_t port);

  platform::Ref<platform::net::DatagramSocket> socket_;
  std::shared_ptr<SocketContext> context_;
  // Guarded by lock_.
  std::uint32_t cachedAddress_ = 0;
  std::uint16_t cachedPort_ = 0;
  platform::Ref<platform::net::IOutputStream> cachedStream_;
  std::shared_ptr<Lookup> lookup_;  // the lookup under way, if any
  std::uint64_t bindGeneration_ = 0;
  std::deque<platform::Ref<platform::net::DatagramSocketMessageReceivedEventArgs>> received_;
};

}  // namespace winrt_sockets_emu
