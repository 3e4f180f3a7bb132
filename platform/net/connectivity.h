// The connectivity of the device's internet connection, as the connection
// profiles report it, with a probe that tests can set.
//
// Without a test setting, the internet connection is the interface that
// carries the default route (IPv4 first, else IPv6): it has the level
// InternetAccess. There is no internet connection profile when no default
// route exists. (A captive portal or a network without a real way out still
// counts as InternetAccess: no traffic is sent to find out.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

enum class NetworkConnectivityLevel : std::int32_t {
  None = 0,
  LocalAccess = 1,
  ConstrainedInternetAccess = 2,
  InternetAccess = 3,
};

enum class NetworkCostType : std::int32_t { Unknown = 0, Unrestricted = 1, Fixed = 2, Variable = 3 };

// The internet connection as the probe sees it.
struct InternetConnectivity {
  // False when there is no internet connection profile at all.
  bool has_profile = false;
  NetworkConnectivityLevel level = NetworkConnectivityLevel::None;
  NetworkCostType cost = NetworkCostType::Unknown;
  // The interface that carries it ("eth0"); "test" while a test setting holds.
  std::string interface_name;
};

class ConnectivityProbe {
 public:
  // The internet connection now.
  static InternetConnectivity Current();
  // The level of the internet connection profile; nothing when there is no
  // profile.
  static std::optional<NetworkConnectivityLevel> InternetConnectivityLevel();

  // Test control: while set, the internet connection reports `level`, or no
  // profile at all for nothing. Setting and resetting raise
  // NetworkInformation::NetworkStatusChanged.
  static void SetForTest(std::optional<NetworkConnectivityLevel> level,
                         NetworkCostType cost = NetworkCostType::Unrestricted);
  static void ResetForTest();
  static bool IsSetForTest();

  // The interfaces that carry a default route, IPv4 routes first, each by
  // increasing metric (read from /proc/net/route and /proc/net/ipv6_route).
  static std::vector<std::string> DefaultRouteInterfaces();
  // The same, from the text of those two files (for tests).
  static std::vector<std::string> ParseDefaultRoutes(const std::string& ipv4_routes, const std::string& ipv6_routes);
};

// Scoped test setting of the probe.
class ScopedConnectivityForTest {
 public:
  explicit ScopedConnectivityForTest(std::optional<NetworkConnectivityLevel> level,
                                     NetworkCostType cost = NetworkCostType::Unrestricted) {
    ConnectivityProbe::SetForTest(level, cost);
  }
  ~ScopedConnectivityForTest() { ConnectivityProbe::ResetForTest(); }
  ScopedConnectivityForTest(const ScopedConnectivityForTest&) = delete;
  ScopedConnectivityForTest& operator=(const ScopedConnectivityForTest&) = delete;
};

}  // namespace platform::net
