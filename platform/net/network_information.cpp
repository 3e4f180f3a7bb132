/*
 * Describes the machine's network as adapters, connection profiles and host names. Interfaces
 * supplies the list behind them, either one set for a test or a fresh read of the system through
 * getifaddrs. ConnectivityProbe adds the default routes and the state of the internet connection.
 * HostName sorts its text into IPv4, IPv6 or domain name and keeps a canonical form for
 * comparison. The test list is shared between threads under one lock, which is released before a
 * status change is raised.
 */
#include "platform/net/network_information.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

namespace platform::net {

namespace {

std::mutex g_interfaces_lock;
// Without a value the system is read; an empty vector is a set list too and means a machine with
// no interfaces.
std::optional<std::vector<NetworkInterfaceInfo>> g_test_interfaces;

// ARPHRD_* values of /sys/class/net/<name>/type.
std::uint32_t IanaTypeOf(const std::string& name) {
  std::string base = "/sys/class/net/" + name;
  std::ifstream in(base + "/type");
  unsigned long arphrd = 0;
  // A type file that is missing or holds no number, as when the interface has just gone, gives the
  // general type.
  if (!(in >> arphrd)) return kIanaOther;
  switch (arphrd) {
    case 1:  // ARPHRD_ETHER: Wi-Fi adapters report it too, and have these
      return (access((base + "/wireless").c_str(), F_OK) == 0 || access((base + "/phy80211").c_str(), F_OK) == 0)
                 ? kIanaWifi
                 : kIanaEthernet;
    case 801:  // ARPHRD_IEEE80211
    case 802:
    case 803: return kIanaWifi;
    case 512: return kIanaPpp;       // ARPHRD_PPP
    case 772: return kIanaSoftwareLoopback;
    case 768:                        // ARPHRD_TUNNEL
    case 769:                        // ARPHRD_TUNNEL6
    case 776:                        // ARPHRD_SIT
    case 778:                        // ARPHRD_IPGRE
    case 65534: return kIanaTunnel;  // ARPHRD_NONE (tun)
    default: return kIanaOther;
  }
}

std::uint8_t PrefixOf(const sockaddr* mask) {
  if (mask == nullptr) return 0;
  const std::uint8_t* b = nullptr;
  std::size_t n = 0;
  if (mask->sa_family == AF_INET) {
    b = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    n = 4;
  } else if (mask->sa_family == AF_INET6) {
    b = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    n = 16;
  }
  // Eight bits are enough, since a full IPv6 mask counts 16 * 8 = 128.
  std::uint8_t bits = 0;
  for (std::size_t i = 0; i < n; ++i) bits += static_cast<std::uint8_t>(__builtin_popcount(b[i]));
  return bits;
}

// Returns a copy, so callers walk the list without the lock; the slower system read is made
// outside it.
std::vector<NetworkInterfaceInfo> Interfaces() {
  {
    std::lock_guard<std::mutex> g(g_interfaces_lock);
    if (g_test_interfaces) return *g_test_interfaces;
  }
  return NetworkInformation::ReadSystemInterfaces();
}

// The id depends on the name alone, so profiles and host names of one interface carry the same
// adapter id.
Ref<NetworkAdapter> AdapterFor(const NetworkInterfaceInfo& i) {
  return make<NetworkAdapter>(NetworkInformation::AdapterIdForName(i.name), i.iana_type, String::FromUtf8(i.name));
}

bool IsIpv4(const std::string& s, std::string* canonical) {
  in_addr a;
  // Accepts four decimal parts only. A short form such as "127.1" fails and is later taken for a
  // domain name.
  if (inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  char buf[INET_ADDRSTRLEN];
  *canonical = inet_ntop(AF_INET, &a, buf, sizeof buf);
  return true;
}

// Works on its own copy, taking off the brackets first and then the zone, which inet_pton does not
// accept. The zone is put back as written: "[FE80::1%eth0]" gives "fe80::1%eth0".
bool IsIpv6(std::string s, std::string* canonical) {
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  std::string zone;
  if (auto pct = s.find('%'); pct != std::string::npos) {
    zone = s.substr(pct);
    s = s.substr(0, pct);
  }
  in6_addr a;
  if (inet_pton(AF_INET6, s.c_str(), &a) != 1) return false;
  char buf[INET6_ADDRSTRLEN];
  *canonical = std::string(inet_ntop(AF_INET6, &a, buf, sizeof buf)) + zone;
  return true;
}

}  // namespace

// ---- HostName ------------------------------------------------------------

HostName::HostName(const String& host_name) : HostName(host_name, nullptr) {}

// Whatever is not a numeric address, even empty text, counts as a domain name. raw_ keeps the
// spelling as given.
HostName::HostName(const String& host_name, Ref<platform::net::IPInformation> info)
    : raw_(host_name), info_(std::move(info)) {
  std::string text = host_name.ToUtf8();
  std::string canonical;
  if (IsIpv4(text, &canonical)) {
    type_ = HostNameType::Ipv4;
  } else if (IsIpv6(text, &canonical)) {
    type_ = HostNameType::Ipv6;
  } else {
    type_ = HostNameType::DomainName;
    canonical = text;
    // Lowers ASCII letters only, so the bytes of other UTF-8 characters stay whole: "Example.COM"
    // becomes "example.com".
    for (char& c : canonical)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  canonical_ = String::FromUtf8(canonical);
}

// Compares canonical forms and ignores the raw text and the adapter information, so "[::1]" equals
// "::1". A null host is equal to none.
bool HostName::IsEqual(const Ref<HostName>& other) const {
  return other && other->type_ == type_ && other->canonical_ == canonical_;
}

// ---- NetworkInformation --------------------------------------------------

Guid NetworkInformation::AdapterIdForName(const std::string& interface_name) {
  // The fixed prefix is part of the hashed text; changing it would change the id of every adapter.
  std::string input = "velkin network adapter:" + interface_name;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  // Name-based (version 5) in the top bits of Data3, which FromBytes reads
  // little-endian from bytes 6 and 7.
  digest[7] = static_cast<unsigned char>((digest[7] & 0x0F) | 0x50);
  // Sets the two top bits to 10, the variant mark of a standard UUID: 0xFF becomes 0xBF.
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  return Guid::FromBytes(digest);
}

// getifaddrs gives an entry per address, so an interface can appear several times; entries are
// merged by name in the order first seen. A failed call gives an empty list.
std::vector<NetworkInterfaceInfo> NetworkInformation::ReadSystemInterfaces() {
  std::vector<NetworkInterfaceInfo> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  std::vector<std::string> default_ifaces = ConnectivityProbe::DefaultRouteInterfaces();
  struct Flags {
    unsigned flags = 0;
  };
  // Runs parallel to out: both grow together, so one index serves both.
  std::vector<Flags> flags;
  auto find = [&](const char* name) -> std::size_t {
    for (std::size_t k = 0; k < out.size(); ++k)
      if (out[k].name == name) return k;
    // One past the end stands for not found, which is also the index the new entry gets when it is
    // appended below.
    return out.size();
  };
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_name == nullptr) continue;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    if (!(a->ifa_flags & IFF_UP)) continue;
    std::size_t k = find(a->ifa_name);
    if (k == out.size()) {
      NetworkInterfaceInfo info;
      info.name = a->ifa_name;
      info.iana_type = IanaTypeOf(info.name);
      out.push_back(std::move(info));
      flags.push_back(Flags{a->ifa_flags});
    }
    // Tested after the interface was added, so one that is up but has no address is still listed,
    // at level None.
    if (a->ifa_addr == nullptr) continue;
    char buf[INET6_ADDRSTRLEN] = {0};
    if (a->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof buf);
      out[k].ipv4.push_back({buf, PrefixOf(a->ifa_netmask)});
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr, buf, sizeof buf);
      out[k].ipv6.push_back({buf, PrefixOf(a->ifa_netmask)});
    }
  }
  freeifaddrs(list);
  for (std::size_t k = 0; k < out.size(); ++k) {
    auto& i = out[k];
    bool running = (flags[k].flags & IFF_RUNNING) != 0;
    // Link-local addresses do not reach past the local link, so an interface with nothing else is
    // not usable. rfind with position 0 tests the start of the text only.
    bool usable = false;
    for (auto& a : i.ipv4)
      if (a.text.rfind("169.254.", 0) != 0) usable = true;
    for (auto& a : i.ipv6)
      if (a.text.rfind("fe80:", 0) != 0) usable = true;
    // A default route does not help an interface that is not running or not usable; among the
    // others it separates internet from local access.
    if (!running || !usable) i.level = NetworkConnectivityLevel::None;
    else if (std::find(default_ifaces.begin(), default_ifaces.end(), i.name) != default_ifaces.end())
      i.level = NetworkConnectivityLevel::InternetAccess;
    else
      i.level = NetworkConnectivityLevel::LocalAccess;
  }
  return out;
}

std::vector<Ref<ConnectionProfile>> NetworkInformation::GetConnectionProfiles() {
  std::vector<Ref<ConnectionProfile>> out;
  for (const auto& i : Interfaces()) {
    NetworkCostType cost = i.level == NetworkConnectivityLevel::None ? NetworkCostType::Unknown
                                                                     : NetworkCostType::Unrestricted;
    out.push_back(make<ConnectionProfile>(String::FromUtf8(i.name), i.level, cost, AdapterFor(i)));
  }
  return out;
}

// A state set on the probe for a test comes first, then a test interface list, then the real
// system. Null means that there is no internet connection to report.
Ref<ConnectionProfile> NetworkInformation::GetInternetConnectionProfile() {
  InternetConnectivity c;
  bool test_interfaces;
  {
    std::lock_guard<std::mutex> g(g_interfaces_lock);
    test_interfaces = g_test_interfaces.has_value();
  }
  if (ConnectivityProbe::IsSetForTest()) {
    c = ConnectivityProbe::Current();
    if (!c.has_profile) return nullptr;
    NetworkInterfaceInfo test;
    test.name = c.interface_name;
    test.iana_type = kIanaEthernet;
    return make<ConnectionProfile>(String(u"test"), c.level, c.cost, AdapterFor(test));
  }
  std::vector<NetworkInterfaceInfo> list = Interfaces();
  if (test_interfaces) {
    // A test list: the first interface with internet access carries it.
    for (const auto& i : list)
      if (i.level == NetworkConnectivityLevel::InternetAccess)
        return make<ConnectionProfile>(String::FromUtf8(i.name), i.level, NetworkCostType::Unrestricted, AdapterFor(i));
    return nullptr;
  }
  // On the real system the probe decides level and cost; the list only supplies the adapter, and
  // its own level is not used.
  c = ConnectivityProbe::Current();
  if (!c.has_profile) return nullptr;
  for (const auto& i : list)
    if (i.name == c.interface_name)
      return make<ConnectionProfile>(String::FromUtf8(i.name), c.level, c.cost, AdapterFor(i));
  // A default route over an interface getifaddrs does not list (rare).
  NetworkInterfaceInfo bare;
  bare.name = c.interface_name;
  bare.iana_type = IanaTypeOf(bare.name);
  return make<ConnectionProfile>(String::FromUtf8(bare.name), c.level, c.cost, AdapterFor(bare));
}

std::vector<Ref<HostName>> NetworkInformation::GetHostNames() {
  std::vector<Ref<HostName>> out;
  char host[256] = {0};
  // One byte less than the zeroed buffer is offered, so the name stays terminated even if it is
  // cut. The machine's name comes first and has no adapter information.
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != 0) out.push_back(make<HostName>(String::FromUtf8(host)));
  for (const auto& i : Interfaces()) {
    Ref<NetworkAdapter> adapter = AdapterFor(i);
    for (const auto& a : i.ipv4)
      out.push_back(make<HostName>(String::FromUtf8(a.text), make<IPInformation>(adapter, a.prefix_length)));
    for (const auto& a : i.ipv6)
      out.push_back(make<HostName>(String::FromUtf8(a.text), make<IPInformation>(adapter, a.prefix_length)));
  }
  return out;
}

void NetworkInformation::RaiseNetworkStatusChanged() { NetworkStatusChanged.invoke(nullptr, {}); }

void NetworkInformation::SetInterfacesForTest(std::vector<NetworkInterfaceInfo> interfaces) {
  {
    std::lock_guard<std::mutex> g(g_interfaces_lock);
    g_test_interfaces = std::move(interfaces);
  }
  // Raised after the lock is released: a handler that asks for the profiles takes the same lock,
  // which is not recursive.
  RaiseNetworkStatusChanged();
}

void NetworkInformation::ResetInterfacesForTest() {
  {
    std::lock_guard<std::mutex> g(g_interfaces_lock);
    // Nothing was replaced, so no change is raised.
    if (!g_test_interfaces) return;
    g_test_interfaces.reset();
  }
  RaiseNetworkStatusChanged();
}

}  // namespace platform::net
