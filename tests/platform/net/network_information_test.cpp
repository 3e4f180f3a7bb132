/*
 * Feeds NetworkInformation a fixed list of interfaces and checks the profiles, host names and
 * adapter ids derived from it. The list is static state: the fixture installs it before a test and
 * resets it afterwards, so the final test can look at the real system. Adapter ids tie the two
 * views together, since a host name and a profile belong to the same interface when their ids
 * match. HostName parsing and the form of the ids are checked without the fixture.
 */
#include "platform/net/network_information.h"

#include <gtest/gtest.h>

using platform::Ref;
using platform::String;
using namespace platform::net;

namespace {

class NetworkInformationTest : public ::testing::Test {
 protected:
  // The three interfaces differ on purpose: one with internet access and both address families,
  // one with local access and two IPv4 addresses, and one that is down and has no address.
  void SetUp() override {
    NetworkInterfaceInfo wifi;
    wifi.name = "wlan0";
    wifi.iana_type = kIanaWifi;
    wifi.level = NetworkConnectivityLevel::InternetAccess;
    wifi.ipv4 = {{"192.168.1.20", 24}};
    wifi.ipv6 = {{"fe80::1", 64}};
    NetworkInterfaceInfo wired;
    wired.name = "eth0";
    wired.iana_type = kIanaEthernet;
    wired.level = NetworkConnectivityLevel::LocalAccess;
    wired.ipv4 = {{"10.0.0.5", 8}, {"10.1.0.5", 16}};
    NetworkInterfaceInfo down;
    down.name = "eth1";
    down.iana_type = kIanaEthernet;
    down.level = NetworkConnectivityLevel::None;
    NetworkInformation::SetInterfacesForTest({wifi, wired, down});
  }
  void TearDown() override { NetworkInformation::ResetInterfacesForTest(); }
};

}  // namespace

// Profiles keep the order of the installed list, and the interface that is down still gets one.
// The internet profile is wlan0 because no other interface here has the level InternetAccess.
TEST_F(NetworkInformationTest, ProfilesFollowTheInterfaces) {
  auto profiles = NetworkInformation::GetConnectionProfiles();
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_EQ(profiles[0]->ProfileName().ToUtf8(), "wlan0");
  EXPECT_EQ(profiles[0]->GetNetworkConnectivityLevel(), NetworkConnectivityLevel::InternetAccess);
  EXPECT_EQ(profiles[0]->NetworkAdapter()->IanaInterfaceType(), 71u);
  EXPECT_EQ(profiles[1]->ProfileName().ToUtf8(), "eth0");
  EXPECT_EQ(profiles[1]->GetNetworkConnectivityLevel(), NetworkConnectivityLevel::LocalAccess);
  EXPECT_EQ(profiles[1]->NetworkAdapter()->IanaInterfaceType(), 6u);
  EXPECT_EQ(profiles[2]->GetNetworkConnectivityLevel(), NetworkConnectivityLevel::None);
  EXPECT_EQ(profiles[1]->NetworkAdapter()->InterfaceName().ToUtf8(), "eth0");
  auto internet = NetworkInformation::GetInternetConnectionProfile();
  ASSERT_TRUE(internet);
  EXPECT_EQ(internet->ProfileName().ToUtf8(), "wlan0");
}

// The match the local-address list makes: host name adapter id == profile
// adapter id.
TEST_F(NetworkInformationTest, HostNamesCarryTheirAdapter) {
  auto names = NetworkInformation::GetHostNames();
  ASSERT_GE(names.size(), 1u);
  EXPECT_EQ(names[0]->Type(), HostNameType::DomainName);
  // The leading entry is a domain name that belongs to no adapter, so it has no IP information.
  // Code walking the list must check for null before using it.
  EXPECT_FALSE(names[0]->IPInformation());
  std::vector<std::string> addresses;
  for (std::size_t i = 1; i < names.size(); ++i) addresses.push_back(names[i]->RawName().ToUtf8());
  EXPECT_EQ(addresses, (std::vector<std::string>{"192.168.1.20", "fe80::1", "10.0.0.5", "10.1.0.5"}));

  auto profiles = NetworkInformation::GetConnectionProfiles();
  EXPECT_EQ(names[1]->Type(), HostNameType::Ipv4);
  EXPECT_EQ(names[2]->Type(), HostNameType::Ipv6);
  EXPECT_EQ(names[1]->IPInformation()->PrefixLength(), 24);
  EXPECT_EQ(names[1]->IPInformation()->NetworkAdapter()->NetworkAdapterId(),
            profiles[0]->NetworkAdapter()->NetworkAdapterId());
  EXPECT_EQ(names[3]->IPInformation()->NetworkAdapter()->NetworkAdapterId(),
            profiles[1]->NetworkAdapter()->NetworkAdapterId());
  EXPECT_NE(profiles[0]->NetworkAdapter()->NetworkAdapterId(), profiles[1]->NetworkAdapter()->NetworkAdapterId());
}

TEST_F(NetworkInformationTest, NoInternetWithoutAnInterfaceThatHasIt) {
  NetworkInterfaceInfo lan;
  lan.name = "eth0";
  lan.level = NetworkConnectivityLevel::LocalAccess;
  // Replaces the fixture's list. Local access alone is not enough to give an internet profile.
  NetworkInformation::SetInterfacesForTest({lan});
  EXPECT_FALSE(NetworkInformation::GetInternetConnectionProfile());
}

TEST(NetworkAdapterTest, IdsAreStableNameBasedGuids) {
  // The id depends on the name alone, so it stays the same from call to call and needs no stored
  // table.
  auto a = NetworkInformation::AdapterIdForName("eth0");
  EXPECT_EQ(a, NetworkInformation::AdapterIdForName("eth0"));
  EXPECT_NE(a, NetworkInformation::AdapterIdForName("eth1"));
  auto bytes = a.ToBytes();
  EXPECT_FALSE(a.IsEmpty());
  // The version is the top four bits of Data3, so a value such as 0x5ABC gives 5.
  EXPECT_EQ(a.Data3 >> 12, 5);  // version 5
  // The top two bits of byte 8 must be 10, the standard GUID variant; the mask 0xC0 drops the
  // other six bits.
  EXPECT_EQ(bytes[8] & 0xC0, 0x80);
}

TEST(HostNameTest, TypeAndCanonicalForm) {
  struct Case {
    const char16_t* raw;
    HostNameType type;
    const char* canonical;
  } cases[] = {
      {u"192.168.1.1", HostNameType::Ipv4, "192.168.1.1"},
      {u"::1", HostNameType::Ipv6, "::1"},
      {u"[FE80::0:1]", HostNameType::Ipv6, "fe80::1"},
      {u"fe80::1%eth0", HostNameType::Ipv6, "fe80::1%eth0"},
      {u"Example.COM", HostNameType::DomainName, "example.com"},
      {u"1.2.3", HostNameType::DomainName, "1.2.3"},
      {u"256.1.1.1", HostNameType::DomainName, "256.1.1.1"},
  };
  // Text that is not a full, valid address falls back to a domain name: 1.2.3 has three parts, and
  // 256 exceeds an octet. For IPv6 the canonical form drops brackets, lowers case and shortens
  // zeros but keeps the zone, so [FE80::0:1] becomes fe80::1. The raw name stays exactly as given.
  for (const auto& c : cases) {
    auto h = platform::make<HostName>(String(c.raw));
    EXPECT_EQ(h->Type(), c.type) << String(c.raw).ToUtf8();
    EXPECT_EQ(h->CanonicalName().ToUtf8(), c.canonical);
    EXPECT_EQ(h->RawName().Str(), std::u16string(c.raw));
    EXPECT_FALSE(h->IPInformation());
  }
  // Equality ignores case, but the IPv4 and IPv6 loopback addresses remain different hosts.
  EXPECT_TRUE(platform::make<HostName>(u"EXAMPLE.com")->IsEqual(platform::make<HostName>(u"example.COM")));
  EXPECT_FALSE(platform::make<HostName>(u"::1")->IsEqual(platform::make<HostName>(u"127.0.0.1")));
}

TEST(NetworkInformationSystemTest, SystemInterfacesLeaveOutLoopback) {
  auto list = NetworkInformation::ReadSystemInterfaces();
  auto routes = ConnectivityProbe::DefaultRouteInterfaces();
  for (const auto& i : list) {
    EXPECT_NE(i.name, "lo");
    EXPECT_NE(i.iana_type, kIanaSoftwareLoopback);
    // rfind with position 0 can match just at the start, so this asks whether the text begins with
    // "127.".
    for (const auto& a : i.ipv4) EXPECT_NE(a.text.rfind("127.", 0), 0u);
    bool has_route = std::find(routes.begin(), routes.end(), i.name) != routes.end();
    // The check goes one way: internet access requires a default route, while an interface with a
    // route may still have a lower level.
    if (i.level == NetworkConnectivityLevel::InternetAccess) {
      EXPECT_TRUE(has_route);
    }
  }
  // Every IPv4 host name of the system belongs to one of the profiles.
  auto profiles = NetworkInformation::GetConnectionProfiles();
  for (const auto& h : NetworkInformation::GetHostNames()) {
    // This also skips the domain name entry, whose IP information is null and would be
    // dereferenced below.
    if (h->Type() != HostNameType::Ipv4) continue;
    bool matched = false;
    for (const auto& p : profiles)
      matched |= p->NetworkAdapter()->NetworkAdapterId() == h->IPInformation()->NetworkAdapter()->NetworkAdapterId();
    EXPECT_TRUE(matched) << h->RawName().ToUtf8();
  }
}
