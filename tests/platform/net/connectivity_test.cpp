/*
 * Checks how default routes become the machine's connectivity answer. Fixed route tables go
 * through ParseDefaultRoutes, a scoped override drives the probe and the profile that
 * NetworkInformation builds from it, and the last test compares the live answer with the live
 * routes. The override and the status event are process-wide, so a test has to undo what it sets
 * before the next one runs.
 */
#include "platform/net/connectivity.h"

#include <gtest/gtest.h>

#include "platform/net/network_information.h"

using namespace platform::net;

namespace {

// /proc/net/route and /proc/net/ipv6_route as the kernel writes them.
const char kIpv4Routes[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
    "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "eth0\t000200C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
    "tun0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n"   // a reject route
    "ppp0\t00000000\t00000000\t0000\t0\t0\t0\t00000000\t0\t0\t0\n";  // not up
// The first row is a default route with metric 0x400, which is 1024. The lo row also has an
// all-zero destination, but its flags contain the reject bit 0x200. The eth0 row has prefix length
// 0x40, so it covers fe80::/64 and is no default route.
const char kIpv6Routes[] =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 wwan0\n"
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n"
    "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 00000100 00000001 00000000 00000001 eth0\n";

}  // namespace

TEST(ConnectivityProbeTest, DefaultRoutesFromTheKernelTables) {
  // eth0 (metric 100) comes before wlan0 (metric 600) although the table lists it second, and its
  // subnet row adds no second entry. tun0 has metric 0 and would lead the list if reject routes
  // were kept.
  EXPECT_EQ(ConnectivityProbe::ParseDefaultRoutes(kIpv4Routes, kIpv6Routes),
            (std::vector<std::string>{"eth0", "wlan0", "wwan0"}));
  EXPECT_TRUE(ConnectivityProbe::ParseDefaultRoutes("", "").empty());
  EXPECT_TRUE(ConnectivityProbe::ParseDefaultRoutes("garbage\nmore garbage", "x y z").empty());
}

TEST(ConnectivityProbeTest, TestSettingDecidesTheInternetProfile) {
  int changes = 0;
  auto token = NetworkInformation::NetworkStatusChanged.add([&](auto, auto) { ++changes; });
  {
    ScopedConnectivityForTest none(std::nullopt);
    // An override of nullopt still counts as set. It means "no internet profile", which differs
    // from having no override at all.
    EXPECT_TRUE(ConnectivityProbe::IsSetForTest());
    EXPECT_FALSE(ConnectivityProbe::InternetConnectivityLevel().has_value());
    EXPECT_FALSE(NetworkInformation::GetInternetConnectionProfile());
  }
  // Entering and leaving the scope raise two changes between them, so listeners also hear about
  // the return to the system's answer.
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(ConnectivityProbe::IsSetForTest());
  const NetworkConnectivityLevel levels[] = {NetworkConnectivityLevel::None, NetworkConnectivityLevel::LocalAccess,
                                             NetworkConnectivityLevel::ConstrainedInternetAccess,
                                             NetworkConnectivityLevel::InternetAccess};
  // Even the level None yields a profile here; only the nullopt override above takes the profile
  // away.
  for (auto level : levels) {
    ScopedConnectivityForTest set(level, NetworkCostType::Variable);
    EXPECT_EQ(ConnectivityProbe::InternetConnectivityLevel(), level);
    auto profile = NetworkInformation::GetInternetConnectionProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->GetNetworkConnectivityLevel(), level);
    EXPECT_EQ(profile->GetConnectionCost(), NetworkCostType::Variable);
    EXPECT_EQ(profile->ProfileName().ToUtf8(), "test");
    ASSERT_TRUE(profile->NetworkAdapter());
  }
  EXPECT_EQ(static_cast<int>(NetworkConnectivityLevel::InternetAccess), 3);
  // The handler holds a reference to the local counter while the event is static, so it must not
  // stay registered after this function.
  NetworkInformation::NetworkStatusChanged.remove(token);
}

TEST(ConnectivityProbeTest, SystemAnswerAgreesWithTheRoutes) {
  auto routes = ConnectivityProbe::DefaultRouteInterfaces();
  auto c = ConnectivityProbe::Current();
  // Nothing is assumed about the machine: with no default route the else branch runs and expects
  // no profile. The first route in the list names the profile.
  EXPECT_EQ(c.has_profile, !routes.empty());
  if (c.has_profile) {
    EXPECT_EQ(c.level, NetworkConnectivityLevel::InternetAccess);
    EXPECT_EQ(c.interface_name, routes.front());
    auto profile = NetworkInformation::GetInternetConnectionProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->ProfileName().ToUtf8(), routes.front());
  } else {
    EXPECT_FALSE(NetworkInformation::GetInternetConnectionProfile());
  }
}
