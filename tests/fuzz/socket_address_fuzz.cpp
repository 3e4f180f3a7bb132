// libFuzzer target: the socket emulation's address texts (dotted IPv4,
// ports, inet_addr) and the record of a received datagram's sender, from
// arbitrary text.
// links: vexa_sockets platform_net platform_threading platform_ui platform_core
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vexa/sockets/addresses.h"
#include "vexa/sockets/udp_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const platform::String wide = platform::String::FromUtf8(text);
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  winrt_sockets_emu::ParseIPv4(wide, &address);
  winrt_sockets_emu::ParsePort(wide, &port);
  winrt_sockets_emu::InetAddr(text.c_str());
  // A datagram whose sender texts are the input.
  static winrt_sockets_emu::WinRT_UDPSocket* socket = [] {
    auto* s = new winrt_sockets_emu::WinRT_UDPSocket();
    s->Init();
    return s;
  }();
  socket->OnMessageReceived(platform::make<platform::net::DatagramSocketMessageReceivedEventArgs>(
      platform::make<platform::net::HostName>(wide), wide, std::vector<std::uint8_t>(data, data + size)));
  std::uint8_t buffer[64];
  socket->RecvFrom(buffer, sizeof buffer, &address, &port);
  return 0;
}
