/*
 * Works out the internet connection from the kernel's routing tables, unless a test setting
 * overrides it. The two tables are read as text, filtered down to usable default routes and turned
 * into an ordered list of interfaces, whose first entry becomes the reported connection. The test
 * setting is shared by the whole process and guarded by one mutex; changing it raises the network
 * status event once the mutex is released.
 */
#include "platform/net/connectivity.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/net/network_information.h"

namespace platform::net {

namespace {

std::mutex g_lock;
// Kept apart from g_test because a test may also set "no profile", which looks the same as a
// default value.
bool g_test_set = false;
InternetConnectivity g_test;

std::string ReadFile(const char* path) {
  std::ifstream in(path);
  // A missing table, for example without IPv6, reads as empty text and so yields no routes.
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

constexpr unsigned kRtfUp = 0x0001;
constexpr unsigned kRtfReject = 0x0200;

struct Route {
  std::string iface;
  unsigned long metric;
};

// Called once per address family, so metrics are compared only within a family. The stable sort
// keeps table order for equal metrics. IPv4 eth0 (100) and wlan0 (600), then IPv6 wlan0 (50) and
// usb0 (1024), give eth0, wlan0, usb0.
void AddUnique(std::vector<std::string>& out, std::vector<Route> routes) {
  std::stable_sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) { return a.metric < b.metric; });
  for (auto& r : routes)
    if (std::find(out.begin(), out.end(), r.iface) == out.end()) out.push_back(r.iface);
}

}  // namespace

std::vector<std::string> ConnectivityProbe::ParseDefaultRoutes(const std::string& ipv4_routes,
                                                               const std::string& ipv6_routes) {
  std::vector<std::string> out;
  {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    std::vector<Route> routes;
    std::istringstream in(ipv4_routes);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string iface, dest, gw, flags, refcnt, use, metric, mask;
      // Lines with too few fields are skipped rather than failing the whole parse.
      if (!(f >> iface >> dest >> gw >> flags >> refcnt >> use >> metric >> mask)) continue;
      unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
      // The mask must be zero too, since a route covering half the address space can also have
      // destination 0. Flags 0003 pass; 0201 has the reject bit and is dropped.
      if (dest != "00000000" || mask != "00000000" || !(fl & kRtfUp) || (fl & kRtfReject) || iface == "lo") continue;
      routes.push_back(Route{iface, std::strtoul(metric.c_str(), nullptr, 10)});
    }
    AddUnique(out, std::move(routes));
  }
  {
    // dest plen src splen nexthop metric refcnt use flags iface (hex numbers)
    std::vector<Route> routes;
    std::istringstream in(ipv6_routes);
    std::string line;
    // Unlike the IPv4 table, this one has no header, so the first line is already a route.
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string dest, plen, src, splen, hop, metric, refcnt, use, flags, iface;
      if (!(f >> dest >> plen >> src >> splen >> hop >> metric >> refcnt >> use >> flags >> iface)) continue;
      unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
      if (dest != std::string(32, '0') || plen != "00" || !(fl & kRtfUp) || (fl & kRtfReject) || iface == "lo")
        continue;
      // The metric is hexadecimal here but decimal in the IPv4 table: 00000400 means 1024.
      routes.push_back(Route{iface, std::strtoul(metric.c_str(), nullptr, 16)});
    }
    AddUnique(out, std::move(routes));
  }
  return out;
}

std::vector<std::string> ConnectivityProbe::DefaultRouteInterfaces() {
  return ParseDefaultRoutes(ReadFile("/proc/net/route"), ReadFile("/proc/net/ipv6_route"));
}

InternetConnectivity ConnectivityProbe::Current() {
  {
    std::lock_guard<std::mutex> g(g_lock);
    // The lock is released before the tables are read, so file access never holds up other
    // callers.
    if (g_test_set) return g_test;
  }
  InternetConnectivity c;
  std::vector<std::string> ifaces = DefaultRouteInterfaces();
  if (ifaces.empty()) return c;
  c.has_profile = true;
  c.level = NetworkConnectivityLevel::InternetAccess;
  c.cost = NetworkCostType::Unrestricted;
  c.interface_name = ifaces.front();
  return c;
}

std::optional<NetworkConnectivityLevel> ConnectivityProbe::InternetConnectivityLevel() {
  InternetConnectivity c = Current();
  // No value means no profile, which differs from a profile whose level is None.
  if (!c.has_profile) return std::nullopt;
  return c.level;
}

void ConnectivityProbe::SetForTest(std::optional<NetworkConnectivityLevel> level, NetworkCostType cost) {
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_test_set = true;
    // Starts from defaults so that nothing of an earlier setting remains when `level` is empty.
    g_test = InternetConnectivity{};
    if (level) {
      g_test.has_profile = true;
      g_test.level = *level;
      g_test.cost = cost;
      g_test.interface_name = "test";
    }
  }
  // Raised outside the lock: a handler that calls Current would otherwise deadlock on the
  // non-recursive mutex.
  NetworkInformation::RaiseNetworkStatusChanged();
}

void ConnectivityProbe::ResetForTest() {
  {
    std::lock_guard<std::mutex> g(g_lock);
    // Without a setting nothing changes, so no event is raised.
    if (!g_test_set) return;
    g_test_set = false;
  }
  NetworkInformation::RaiseNetworkStatusChanged();
}

bool ConnectivityProbe::IsSetForTest() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_test_set;
}

}  // namespace platform::net
