// Network information: the device's network adapters, its connection
// profiles (one per network interface that is up, loopback excepted, named
// after the interface), its local host names (addresses) and the internet
// connection profile. Read from getifaddrs(3), /sys/class/net and the routing
// tables on each call; tests can replace the interface list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/net/connectivity.h"

namespace platform::net {

// IANA interface types (ifType) reported by adapters.
constexpr std::uint32_t kIanaOther = 1;
constexpr std::uint32_t kIanaEthernet = 6;
constexpr std::uint32_t kIanaPpp = 23;
constexpr std::uint32_t kIanaSoftwareLoopback = 24;
constexpr std::uint32_t kIanaWifi = 71;
constexpr std::uint32_t kIanaTunnel = 131;

enum class HostNameType : std::int32_t { DomainName = 0, Ipv4 = 1, Ipv6 = 2, Bluetooth = 3 };

class NetworkAdapter final : public Object {
 public:
  NetworkAdapter(Guid id, std::uint32_t iana_type, String interface_name)
      : id_(id), iana_type_(iana_type), name_(std::move(interface_name)) {}
  // Stable for an interface name on every call and in every process.
  Guid NetworkAdapterId() const { return id_; }
  std::uint32_t IanaInterfaceType() const { return iana_type_; }
  // The system's name of the interface ("eth0").
  String InterfaceName() const { return name_; }
  String GetRuntimeClassName() const override { return String(u"Windows.Networking.Connectivity.NetworkAdapter"); }

 private:
  Guid id_;
  std::uint32_t iana_type_;
  String name_;
};

class IPInformation final : public Object {
 public:
  IPInformation(Ref<platform::net::NetworkAdapter> adapter, std::uint8_t prefix_length)
      : adapter_(std::move(adapter)), prefix_(prefix_length) {}
  Ref<platform::net::NetworkAdapter> NetworkAdapter() const { return adapter_; }
  std::uint8_t PrefixLength() const { return prefix_; }
  String GetRuntimeClassName() const override { return String(u"Windows.Networking.Connectivity.IPInformation"); }

 private:
  Ref<platform::net::NetworkAdapter> adapter_;
  std::uint8_t prefix_;
};

// A host name or address. The type is taken from the text: a dotted-decimal
// IPv4 address, an IPv6 address (brackets allowed), else a domain name.
class HostName final : public Object {
 public:
  explicit HostName(const String& host_name);
  HostName(const String& host_name, Ref<platform::net::IPInformation> info);

  String RawName() const { return raw_; }
  // The normalised form: the address as inet_ntop writes it, or the domain
  // name in lower case.
  String CanonicalName() const { return canonical_; }
  String DisplayName() const { return raw_; }
  HostNameType Type() const { return type_; }
  // Adapter and prefix of a local address; null otherwise.
  Ref<platform::net::IPInformation> IPInformation() const { return info_; }
  bool IsEqual(const Ref<HostName>& other) const;
  String ToString() const override { return raw_; }
  String GetRuntimeClassName() const override { return String(u"Windows.Networking.HostName"); }

 private:
  String raw_;
  String canonical_;
  HostNameType type_ = HostNameType::DomainName;
  Ref<platform::net::IPInformation> info_;
};

class ConnectionProfile final : public Object {
 public:
  ConnectionProfile(String name, NetworkConnectivityLevel level, NetworkCostType cost,
                    Ref<platform::net::NetworkAdapter> adapter)
      : name_(std::move(name)), level_(level), cost_(cost), adapter_(std::move(adapter)) {}
  String ProfileName() const { return name_; }
  NetworkConnectivityLevel GetNetworkConnectivityLevel() const { return level_; }
  NetworkCostType GetConnectionCost() const { return cost_; }
  Ref<platform::net::NetworkAdapter> NetworkAdapter() const { return adapter_; }
  String GetRuntimeClassName() const override {
    return String(u"Windows.Networking.Connectivity.ConnectionProfile");
  }

 private:
  String name_;
  NetworkConnectivityLevel level_;
  NetworkCostType cost_;
  Ref<platform::net::NetworkAdapter> adapter_;
};

// One network interface as the system reports it (or as a test sets it).
struct NetworkInterfaceInfo {
  struct Address {
    std::string text;  // "192.168.1.5", "fe80::1"
    std::uint8_t prefix_length = 0;
  };
  std::string name;                      // "eth0"
  std::uint32_t iana_type = kIanaOther;  // kIanaEthernet, kIanaWifi, ...
  NetworkConnectivityLevel level = NetworkConnectivityLevel::None;
  std::vector<Address> ipv4;
  std::vector<Address> ipv6;
};

struct NetworkStatusChangedEventArgs {};

class NetworkInformation {
 public:
  // One profile per interface, in the system's interface order.
  static std::vector<Ref<ConnectionProfile>> GetConnectionProfiles();
  // The profile of the internet connection (see connectivity.h), or null.
  // While the probe's test setting holds, a profile named "test" with the
  // set level and cost.
  static Ref<ConnectionProfile> GetInternetConnectionProfile();
  // The local addresses of the interfaces (IPv4 then IPv6 per interface, in
  // interface order), each with its IPInformation, after the device's own
  // name (a DomainName without IPInformation).
  static std::vector<Ref<HostName>> GetHostNames();

  // Raised when the connectivity changes; the test controls of the probe and
  // of the interface list raise it.
  static inline Event<Ref<Object>, NetworkStatusChangedEventArgs> NetworkStatusChanged;
  static void RaiseNetworkStatusChanged();

  // The system's interfaces now (loopback and interfaces that are down left
  // out). Level: InternetAccess for an interface with a default route,
  // LocalAccess for one that is running and has an address that is not
  // link-local, None otherwise.
  static std::vector<NetworkInterfaceInfo> ReadSystemInterfaces();
  // The adapter id of an interface name (a name-based GUID).
  static Guid AdapterIdForName(const std::string& interface_name);

  // Test control: replace the system's interfaces by a fixed list (raises
  // NetworkStatusChanged); Reset goes back to the system's.
  static void SetInterfacesForTest(std::vector<NetworkInterfaceInfo> interfaces);
  static void ResetInterfacesForTest();
};

}  // namespace platform::net
