// Addresses of the socket emulation: the text forms of IPv4 addresses and
// ports, inet_addr, gethostbyname over the platform's name resolution, and
// GetAdaptersInfo over the platform's local host names and connection
// profiles. Host-order addresses carry the first dotted part in the most
// significant byte; network-order ones in the lowest-addressed byte.
#pragma once

#include <netdb.h>

#include <cstdint>
#include <vector>

#include "platform/core/string.h"
#include "platform/net/network_information.h"

namespace winrt_sockets_emu {

platform::String FormatIPv4(std::uint32_t address);
platform::String FormatPort(std::uint16_t port);
// True, and `address` written, for four dotted numbers below 256 (text
// after them ignored); the output stays as it was otherwise.
bool ParseIPv4(const platform::String& text, std::uint32_t* address);
bool ParsePort(const platform::String& text, std::uint16_t* port);
// An endpoint as the platform reports it: 0 and both outputs written when
// the host is dotted IPv4 text and the port a port; -1 and nothing written
// otherwise (also when either is missing).
int ParseEndpoint(const platform::Ref<platform::net::HostName>& host, const platform::String& port_text,
                  std::uint32_t* address, std::uint16_t* port);
// inet_addr: network order; all ones for null or bad text (and for
// "255.255.255.255").
std::uint32_t InetAddr(const char* text);

// gethostbyname: the IPv4 addresses of `name`, each once, in one block the
// caller frees with free(); null (last error 11001) when none is found.
// Blocks; never on the user-interface thread.
hostent* GetHostByName(const char* name);

// The record GetAdaptersInfo writes, one per local IPv4 address.
struct IpAddressString {
  IpAddressString* Next;
  char IpAddress[16];
  char IpMask[16];
  std::uint32_t Context;
};

struct AdapterInfo {
  AdapterInfo* Next;
  std::uint32_t ComboIndex;
  char Description[132];
  std::uint32_t Type;
  IpAddressString IpAddressList;
  IpAddressString GatewayList;
};

inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorBufferOverflow = 111;

// Two calls: size 0 answers 111 and the size needed; a buffer of exactly
// that size answers 0 and the linked records. Any other size answers 111
// with the size needed (records that fit are written).
std::uint32_t GetAdaptersInfo(AdapterInfo* buffer, std::uint32_t* size);
// The same over given host names and profiles.
std::uint32_t FillAdaptersInfo(const std::vector<platform::Ref<platform::net::HostName>>& host_names,
                               const std::vector<platform::Ref<platform::net::ConnectionProfile>>& profiles,
                               AdapterInfo* buffer, std::uint32_t* size);

}  // namespace winrt_sockets_emu
