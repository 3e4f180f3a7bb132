/*
 * Converts IPv4 addresses and ports between text and integers, and builds C-style host and adapter
 * records from what the platform reports. The address parsers share ScanDotted, and the parsers
 * with output pointers write them only on success. A name lookup passes its results through
 * ParseIPv4, drops duplicates and packs the rest into one heap block. The adapter listing fills
 * the caller's array and keeps no state between calls, so a caller can repeat it with the size it
 * was told.
 */
#include "vexa/sockets/addresses.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/net/datagram_socket.h"
#include "vexa/sockets/base_socket.h"

namespace winrt_sockets_emu {

namespace {

// Four numbers below 256 from "%u.%u.%u.%u"; false otherwise.
bool ScanDotted(const char* text, unsigned parts[4]) {
  if (!text) return false;
  // "1.2.3" yields three numbers and fails. Some of the parts may be written by then, so callers
  // read them only after true.
  if (std::sscanf(text, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (parts[i] > 255) return false;
  return true;
}

// Copies UTF-8 `text` into `out` of `size` bytes with its terminator, cut at
// a character boundary when it does not fit.
void CopyText(const std::string& text, char* out, std::size_t size) {
  // Keeps one byte for the terminator; `size` must be at least 1, or size - 1 would wrap.
  std::size_t n = text.size() < size ? text.size() : size - 1;
  // Steps back while the first byte left out is a UTF-8 continuation byte (10xxxxxx). An "a"
  // followed by a two-byte letter, cut for size 3, starts at n = 2, moves to 1 and leaves "a".
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

}  // namespace

platform::String FormatIPv4(std::uint32_t address) {
  // The longest address has 15 characters, 16 with the terminator.
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  return platform::String::FromUtf8(text);
}

platform::String FormatPort(std::uint16_t port) {
  char text[20];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(port));
  return platform::String::FromUtf8(text);
}

bool ParseIPv4(const platform::String& text, std::uint32_t* address) {
  unsigned parts[4];
  const std::string utf8 = text.ToUtf8();
  if (!ScanDotted(utf8.c_str(), parts)) return false;
  if (address) *address = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
  return true;
}

bool ParsePort(const platform::String& text, std::uint16_t* port) {
  unsigned value = 0;
  const std::string utf8 = text.ToUtf8();
  // 65535 passes and 65536 is refused, before the cast could cut it to 0.
  if (std::sscanf(utf8.c_str(), "%u", &value) != 1 || value >= 0x10000u) return false;
  if (port) *port = static_cast<std::uint16_t>(value);
  return true;
}

int ParseEndpoint(const platform::Ref<platform::net::HostName>& host, const platform::String& port_text,
                  std::uint32_t* address, std::uint16_t* port) {
  // Parsed into locals first, so a good host with a bad port leaves both outputs alone.
  std::uint32_t a = 0;
  std::uint16_t p = 0;
  if (!host || port_text.IsEmpty() || !ParseIPv4(host->CanonicalName(), &a) || !ParsePort(port_text, &p)) return -1;
  if (address) *address = a;
  if (port) *port = p;
  return 0;
}

std::uint32_t InetAddr(const char* text) {
  unsigned parts[4];
  if (!ScanDotted(text, parts)) return 0xFFFFFFFFu;
  return parts[0] | (parts[1] << 8) | (parts[2] << 16) | (parts[3] << 24);
}

hostent* GetHostByName(const char* name) {
  if (!name || !*name) {
    SetLastSocketError(kWsaHostNotFound);
    return nullptr;
  }
  // Names are cut at 259 characters, as the platform's name buffer holds.
  std::string text(name);
  if (text.size() > 259) text.resize(259);
  HRESULT hr = S_OK;
  auto pairs = WaitForResult(platform::net::DatagramSocket::GetEndpointPairsAsync(
                                 platform::make<platform::net::HostName>(platform::String::FromUtf8(text)),
                                 platform::String(u"0"), 0),
                             &hr);
  std::vector<std::uint32_t> addresses;
  if (hr >= 0) {
    for (const auto& pair : pairs) {
      auto remote = pair ? pair->RemoteHostName() : nullptr;
      std::uint32_t address = 0;
      // IPv6 results fail the dotted parse and are skipped here.
      if (!remote || !ParseIPv4(remote->CanonicalName(), &address)) continue;
      bool seen = false;
      // The lookup answers pairs of local and remote ends, so one remote address can recur; the
      // first one keeps its place.
      for (auto a : addresses) seen = seen || a == address;
      if (!seen) addresses.push_back(address);
    }
  }
  if (addresses.empty()) {
    SetLastSocketError(kWsaHostNotFound);
    return nullptr;
  }
  // One block: record, alias list, address pointers, addresses, name.
  const std::size_t n = addresses.size();
  // The pointers come before the byte data, so they stay aligned without padding. With 8-byte
  // pointers, a 32-byte hostent, two addresses and the name "host", that is 32 + 8 + 24 + 8 + 5 =
  // 77 bytes.
  const std::size_t size = sizeof(hostent) + sizeof(char*) + (n + 1) * sizeof(char*) + n * 4 + text.size() + 1;
  // The zero fill supplies the null pointers that end the alias list and the address list.
  auto* block = static_cast<unsigned char*>(std::calloc(1, size));
  if (!block) {
    SetLastSocketError(kWsaHostNotFound);
    return nullptr;
  }
  auto* entry = reinterpret_cast<hostent*>(block);
  auto** aliases = reinterpret_cast<char**>(block + sizeof(hostent));
  auto** list = aliases + 1;
  auto* bytes = reinterpret_cast<unsigned char*>(list + n + 1);
  char* copy = reinterpret_cast<char*>(bytes + n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char* at = bytes + i * 4;
    // Most significant byte first, which is network order on any machine.
    at[0] = static_cast<unsigned char>(addresses[i] >> 24);
    at[1] = static_cast<unsigned char>(addresses[i] >> 16);
    at[2] = static_cast<unsigned char>(addresses[i] >> 8);
    at[3] = static_cast<unsigned char>(addresses[i]);
    list[i] = reinterpret_cast<char*>(at);
  }
  std::memcpy(copy, text.c_str(), text.size() + 1);
  entry->h_name = copy;
  entry->h_aliases = aliases;
  entry->h_addrtype = AF_INET;
  entry->h_length = 4;
  entry->h_addr_list = list;
  return entry;
}

std::uint32_t FillAdaptersInfo(const std::vector<platform::Ref<platform::net::HostName>>& host_names,
                               const std::vector<platform::Ref<platform::net::ConnectionProfile>>& profiles,
                               AdapterInfo* buffer, std::uint32_t* size) {
  if (!buffer || !size) return kErrorInvalidParameter;
  // Rounds down: bytes that do not make up a whole record are not used.
  const std::uint32_t capacity = *size / sizeof(AdapterInfo);
  std::uint32_t count = 0;
  AdapterInfo* previous = nullptr;
  for (const auto& host : host_names) {
    if (!host || host->Type() != platform::net::HostNameType::Ipv4) continue;
    ++count;
    // Goes on counting without writing, so the size needed is known at the end.
    if (count > capacity) continue;
    AdapterInfo* record = buffer + (count - 1);
    std::memset(record, 0, sizeof *record);
    // Linked only once the next record exists, so the last one keeps the null Next from the
    // memset.
    if (previous) previous->Next = record;
    previous = record;
    char address[20];
    CopyText(host->RawName().ToUtf8(), address, sizeof address);
    std::memcpy(record->IpAddressList.IpAddress, address, sizeof record->IpAddressList.IpAddress - 1);
    auto info = host->IPInformation();
    auto adapter = info ? info->NetworkAdapter() : nullptr;
    if (!adapter) continue;
    for (const auto& profile : profiles) {
      auto profileAdapter = profile ? profile->NetworkAdapter() : nullptr;
      // The loop does not stop at a match, so the last profile on the same adapter sets the
      // description and type.
      if (!profileAdapter || !(profileAdapter->NetworkAdapterId() == adapter->NetworkAdapterId())) continue;
      CopyText(profile->ProfileName().ToUtf8(), record->Description, sizeof record->Description);
      record->Type = profileAdapter->IanaInterfaceType();
    }
  }
  *size = static_cast<std::uint32_t>(count * sizeof(AdapterInfo));
  // Room for three records with two addresses answers the overflow code and the size for two. With
  // no IPv4 address and size 0, the counts agree and the answer is success.
  return count == capacity ? kErrorSuccess : kErrorBufferOverflow;
}

std::uint32_t GetAdaptersInfo(AdapterInfo* buffer, std::uint32_t* size) {
  if (!buffer || !size) return kErrorInvalidParameter;
  return FillAdaptersInfo(platform::net::NetworkInformation::GetHostNames(),
                          platform::net::NetworkInformation::GetConnectionProfiles(), buffer, size);
}

}  // namespace winrt_sockets_emu
