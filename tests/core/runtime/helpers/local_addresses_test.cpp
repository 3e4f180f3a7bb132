// Waits for core_runtime to link platform_net (core/runtime/CMakeLists.txt); then
// rename this file to local_addresses_test.cpp so that it joins the suite.
// The device's IPv4 addresses, each with the connection it belongs to, from
// a fixed list of network interfaces.
#include <gtest/gtest.h>

#include "core/runtime/helpers/platform_helpers.h"
#include "platform/net/network_information.h"

namespace {

using platform::net::NetworkConnectivityLevel;
using platform::net::NetworkInformation;
using platform::net::NetworkInterfaceInfo;

// Builds one entry of the fixed list. The numbers 24 and 64 stored beside the addresses are the
// same for each interface, and no test here looks at them.
NetworkInterfaceInfo Interface(const char* name, std::uint32_t type, NetworkConnectivityLevel level,
                               std::vector<const char*> ipv4, std::vector<const char*> ipv6 = {}) {
  NetworkInterfaceInfo info;
  info.name = name;
  info.iana_type = type;
  info.level = level;
  for (auto a : ipv4) info.ipv4.push_back({a, 24});
  for (auto a : ipv6) info.ipv6.push_back({a, 64});
  return info;
}

class LocalAddressesTest : public ::testing::Test {
 protected:
  // The interface list is shared by the whole process, so it is reset after each test, even one
  // that an ASSERT ended early.
  ~LocalAddressesTest() override { NetworkInformation::ResetInterfacesForTest(); }
};

// Four entries remain: tun0 drops out because its level is None, and the IPv6 address of eth0 is
// not listed. An interface with two addresses, such as wlan0, gives two entries. Limited levels
// such as LocalAccess still count as connected.
TEST_F(LocalAddressesTest, IPv4AddressesOfConnectedInterfacesInOrder) {
  NetworkInformation::SetInterfacesForTest({
      Interface("eth0", platform::net::kIanaEthernet, NetworkConnectivityLevel::InternetAccess, {"192.168.1.5"},
                {"2001:db8::5"}),
      Interface("tun0", platform::net::kIanaTunnel, NetworkConnectivityLevel::None, {"172.16.0.1"}),
      Interface("wlan0", platform::net::kIanaWifi, NetworkConnectivityLevel::LocalAccess, {"10.0.0.7", "10.0.0.8"}),
      Interface("ppp0", platform::net::kIanaPpp, NetworkConnectivityLevel::ConstrainedInternetAccess, {"100.64.0.2"}),
  });
  const auto addresses = XOBRA_GetLocalAddresses();
  // Must stop the test on a mismatch, since the loop indexes two arrays of four elements by this
  // size.
  ASSERT_EQ(addresses.size(), 4u);
  const std::pair<const char*, const char*> expected[] = {
      {"eth0", "192.168.1.5"}, {"wlan0", "10.0.0.7"}, {"wlan0", "10.0.0.8"}, {"ppp0", "100.64.0.2"}};
  const std::uint32_t types[] = {6, 71, 71, 23};
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    EXPECT_EQ(addresses[i].profileName.ToUtf8(), expected[i].first);
    EXPECT_EQ(addresses[i].address.ToUtf8(), expected[i].second);
    EXPECT_EQ(addresses[i].interfaceType, types[i]);
    // Checked with ASSERT because the next line dereferences it.
    ASSERT_TRUE(addresses[i].profile);
    EXPECT_EQ(addresses[i].profile->ProfileName().ToUtf8(), expected[i].first);
  }
}

TEST_F(LocalAddressesTest, NothingWithoutConnectedInterfaces) {
  NetworkInformation::SetInterfacesForTest({});
  EXPECT_TRUE(XOBRA_GetLocalAddresses().empty());
  // An address alone is not enough: with level None the interface is skipped.
  NetworkInformation::SetInterfacesForTest(
      {Interface("eth0", platform::net::kIanaEthernet, NetworkConnectivityLevel::None, {"192.168.1.5"})});
  EXPECT_TRUE(XOBRA_GetLocalAddresses().empty());
}

}  // namespace
