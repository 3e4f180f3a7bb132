// The stream socket of the socket emulation: a TCP connection over the
// platform's StreamSocket (after Connect, or made by Accept) or a listener
// over its StreamSocketListener (after Listen). Connect, reads and accepts
// complete on platform threads and become the connect, read, accept and
// close bits of the readiness record; failures are stored and reported by
// the next call. Reads stay in flight: every load of up to 64 KB starts the
// next, so Recv only copies. The peer's orderly end raises the close bit
// with code 0 and stops the loads.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/net/stream_socket.h"
#include "platform/net/stream_socket_listener.h"
#include "vexa/sockets/base_socket.h"

namespace winrt_sockets_emu {

class WinRT_TCPSocket final : public WinRT_BaseSocket {
 public:
  // Connections let in while this many or fewer wait (so 31 at most).
  static constexpr std::size_t kAcceptLimit = 30;
  // Bytes asked for by each load.
  static constexpr std::uint32_t kLoadSize = 65536;
  // Unsent bytes above which Send answers would-block.
  static constexpr std::size_t kMaxUnsent = 4u << 20;

  WinRT_TCPSocket();
  ~WinRT_TCPSocket() override;

  bool Init() override { return true; }
  int Bind(std::uint32_t address, std::uint16_t port) override;
  int GetLocalAddress(std::uint32_t* address, std::uint16_t* port) override;
  void UpdateReadiness() override;
  void OnConnectionReceived(const platform::Ref<platform::net::StreamSocket>& connection);

  // Always -1: 10035 when the connection was started.
  int Connect(std::uint32_t address, std::uint16_t port);
  int Send(const void* bytes, std::uint32_t count);
  // Bytes copied (0: nothing loaded yet) or -1. With the peek flag (2) the
  // loaded count is answered and nothing is consumed.
  int Recv(void* buffer, std::uint32_t size, int flags);
  int Listen();
  // The new socket, or kInvalidSocket (-1).
  SocketHandle Accept(std::uint32_t* address, std::uint16_t* port);
  int GetRemoteAddress(std::uint32_t* address, std::uint16_t* port);

  // How many loads the socket has started (tests).
  std::uint64_t LoadsStartedForTest() const;
  std::size_t AcceptQueueForTest() const;

 private:
  struct ListenerContext;

  bool AttachSocket(const platform::Ref<platform::net::StreamSocket>& socket);
  void StartRead();
  void OnConnectCompleted(const platform::Ref<platform::AsyncAction>& operation, platform::AsyncStatus status);
  void OnLoadCompleted(const platform::Ref<platform::AsyncOperation<std::uint32_t>>& operation,
                       platform::AsyncStatus status);
  // The not-connected rule: -1 with its error, or 0 to go on.
  int CheckConnected();
  // A host name of a host-order address, null for 0; a service, "" for 0.
  static platform::Ref<platform::net::HostName> HostOf(std::uint32_t address);
  static platform::String ServiceOf(std::uint16_t port);

  // Guarded by lock_.
  platform::Ref<platform::net::StreamSocket> socket_;
  std::uint32_t bindAddress_ = 0;
  std::uint16_t bindPort_ = 0;
  HRESULT lastError_ = S_OK;
  platform::Ref<platform::AsyncAction> connectOperation_;
  platform::Ref<platform::net::DataReader> reader_;
  platform::Ref<platform::AsyncOperation<std::uint32_t>> loadOperation_;
  platform::Ref<platform::net::StreamSocketListener> listener_;
  std::shared_ptr<ListenerContext> listenerContext_;
  std::deque<platform::Ref<platform::net::StreamSocket>> accepted_;
  std::size_t unsent_ = 0;
  bool ended_ = false;  // the peer ended its side; no further loads
  std::uint64_t loadsStarted_ = 0;
};

}  // namespace winrt_sockets_emu
