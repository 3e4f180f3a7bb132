/*
 * Checks the conversions between address text and numbers, the host name lookup and the adapter
 * list that is filled into a buffer of the caller. Results come back through out parameters, a
 * host entry that the caller frees, or a last-error value, which the tests reset before a call so
 * that an old code cannot pass for a new one. The adapter tests either replace the interface list
 * behind GetAdaptersInfo, and must put it back afterwards, or hand names and profiles straight to
 * FillAdaptersInfo.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vexa/sockets/addresses.h"
#include "vexa/sockets/base_socket.h"

using namespace winrt_sockets_emu;
using platform::String;

TEST(AddressTextTest, ParseIPv4) {
  struct Case {
    const char16_t* text;
    bool ok;
    std::uint32_t value;
  } cases[] = {
      {u"10.0.0.1", true, 0x0A000001},
      {u"256.1.1.1", false, 0},
      {u"1.2.3", false, 0},
      {u"1.2.3.4:80", true, 0x01020304},
      {u"::1", false, 0},
  };
  for (const auto& c : cases) {
    // A marker that no case expects as a result; finding it again after a failure proves that the
    // output was left alone.
    std::uint32_t out = 0xDEADBEEF;
    EXPECT_EQ(ParseIPv4(String(c.text), &out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : 0xDEADBEEF);
  }
}

TEST(AddressTextTest, ParsePort) {
  std::uint16_t port = 7;
  EXPECT_TRUE(ParsePort(String(u"65535"), &port));
  EXPECT_EQ(port, 65535);
  // 65536 would wrap to 0 in 16 bits. It has to be refused, and the earlier 65535 must survive
  // both failures.
  EXPECT_FALSE(ParsePort(String(u"65536"), &port));
  EXPECT_FALSE(ParsePort(String(u"x"), &port));
  EXPECT_EQ(port, 65535);
}

TEST(AddressTextTest, InetAddrGivesNetworkOrder) {
  const std::uint32_t one = InetAddr("1.2.3.4");
  std::uint8_t bytes[4];
  // Looks at the bytes as they lie in memory, so the check holds on any host. On a little-endian
  // one the number itself is 0x04030201, unlike the host order that ParseIPv4 gives.
  std::memcpy(bytes, &one, 4);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(InetAddr("1.2.3.400"), 0xFFFFFFFFu);
  EXPECT_EQ(InetAddr(nullptr), 0xFFFFFFFFu);
  // The broadcast address has the same value as a failure, so this result alone cannot tell the
  // two apart.
  EXPECT_EQ(InetAddr("255.255.255.255"), 0xFFFFFFFFu);
}

TEST(AddressTextTest, Format) {
  // Takes host order, the counterpart of ParseIPv4: 0xC0 is 192 and 0xA8 is 168.
  EXPECT_EQ(FormatIPv4(0xC0A80001).ToUtf8(), "192.168.0.1");
  EXPECT_EQ(FormatIPv4(0xFFFFFFFF).ToUtf8(), "255.255.255.255");
  EXPECT_EQ(FormatPort(0).ToUtf8(), "0");
  EXPECT_EQ(FormatPort(65535).ToUtf8(), "65535");
}

TEST(HostByNameTest, LocalhostListsLoopbackOnce) {
  hostent* entry = GetHostByName("localhost");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->h_name, "localhost");
  EXPECT_EQ(entry->h_addrtype, AF_INET);
  EXPECT_EQ(entry->h_length, 4);
  ASSERT_NE(entry->h_aliases, nullptr);
  EXPECT_EQ(entry->h_aliases[0], nullptr);
  int loopbacks = 0;
  int count = 0;
  // The list ends with a null pointer, and its entries are 4 raw bytes in network order, not text.
  for (char** a = entry->h_addr_list; *a; ++a, ++count) {
    const auto* b = reinterpret_cast<const unsigned char*>(*a);
    if (b[0] == 127 && b[1] == 0 && b[2] == 0 && b[3] == 1) ++loopbacks;
    // Compares the entry with those before it, so over the whole loop every pair is checked once
    // and a repeated address is found.
    for (char** c = entry->h_addr_list; c != a; ++c) EXPECT_NE(std::memcmp(*a, *c, 4), 0);
  }
  EXPECT_EQ(loopbacks, 1);
  EXPECT_GE(count, 1);
  // The entry belongs to the caller and is released with free.
  std::free(entry);
}

TEST(HostByNameTest, FailedNameSetsHostNotFound) {
  // Set to 0 before each lookup so that the code checked afterwards comes from that lookup.
  SetLastSocketError(0);
  EXPECT_EQ(GetHostByName(""), nullptr);
  EXPECT_EQ(LastSocketError(), kWsaHostNotFound);
  SetLastSocketError(0);
  EXPECT_EQ(GetHostByName("bad..name"), nullptr);  // refused before any query
  EXPECT_EQ(LastSocketError(), kWsaHostNotFound);
  SetLastSocketError(0);
  EXPECT_EQ(GetHostByName(nullptr), nullptr);
  EXPECT_EQ(LastSocketError(), kWsaHostNotFound);
}

// Gives the tests a fixed list of two interfaces in place of the machine's own. Their order
// matters, as the tests expect Ethernet in record 0 and Wi-Fi in record 1.
class AdaptersInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using platform::net::NetworkInterfaceInfo;
    NetworkInterfaceInfo eth;
    eth.name = "eth7";
    eth.iana_type = platform::net::kIanaEthernet;
    eth.ipv4 = {{"10.1.2.3", 24}};
    // Present to show that an IPv6 address adds no record: the tests expect two records, one for
    // each IPv4 address.
    eth.ipv6 = {{"fe80::1", 64}};
    NetworkInterfaceInfo wifi;
    wifi.name = "wlan3";
    wifi.iana_type = platform::net::kIanaWifi;
    wifi.ipv4 = {{"192.168.5.6", 24}};
    platform::net::NetworkInformation::SetInterfacesForTest({eth, wifi});
  }
  // Runs after a failed assertion too, so the replaced list does not leak into later tests.
  void TearDown() override { platform::net::NetworkInformation::ResetInterfacesForTest(); }
};

TEST_F(AdaptersInfoTest, TwoCallProtocol) {
  AdapterInfo probe{};
  std::uint32_t size = 0;
  // With size 0 the call only reports the bytes needed; the second call passes that size back with
  // a buffer to match.
  EXPECT_EQ(GetAdaptersInfo(&probe, &size), kErrorBufferOverflow);
  EXPECT_EQ(size, 2 * sizeof(AdapterInfo));
  std::vector<AdapterInfo> records(2);
  EXPECT_EQ(GetAdaptersInfo(records.data(), &size), kErrorSuccess);
  EXPECT_EQ(size, 2 * sizeof(AdapterInfo));
  // The links point into the caller's own buffer, so the records cannot be moved or the vector
  // regrown while the list is in use.
  EXPECT_EQ(records[0].Next, &records[1]);
  EXPECT_EQ(records[1].Next, nullptr);
  EXPECT_STREQ(records[0].IpAddressList.IpAddress, "10.1.2.3");
  EXPECT_STREQ(records[0].Description, "eth7");
  EXPECT_EQ(records[0].Type, 6u);
  EXPECT_STREQ(records[1].IpAddressList.IpAddress, "192.168.5.6");
  EXPECT_STREQ(records[1].Description, "wlan3");
  EXPECT_EQ(records[1].Type, 71u);
  EXPECT_EQ(records[1].ComboIndex, 0u);
  // The mask stays empty although the interface was given the prefix length 24.
  EXPECT_STREQ(records[1].IpAddressList.IpMask, "");
  EXPECT_STREQ(records[1].GatewayList.IpAddress, "");
  // A larger buffer than needed also answers overflow with the exact size.
  std::vector<AdapterInfo> larger(3);
  // The size has to match exactly, not just suffice. A caller with room for three records gets the
  // size of two back and must call again with it.
  size = 3 * sizeof(AdapterInfo);
  EXPECT_EQ(GetAdaptersInfo(larger.data(), &size), kErrorBufferOverflow);
  EXPECT_EQ(size, 2 * sizeof(AdapterInfo));
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), kErrorInvalidParameter);
  EXPECT_EQ(GetAdaptersInfo(larger.data(), nullptr), kErrorInvalidParameter);
}

TEST(AdaptersInfoRecordTest, AddressWithoutAdapterHasNoDescription) {
  // The record keeps its fixed field sizes; its pointers are native ones
  // (224 bytes with 4-byte pointers, 248 with 8-byte ones and their padding).
  EXPECT_EQ(sizeof(AdapterInfo), sizeof(void*) == 8 ? 248u : 224u);
  std::vector<platform::Ref<platform::net::HostName>> names = {
      platform::make<platform::net::HostName>(String(u"10.9.8.7"))};
  AdapterInfo record{};
  // Filled with junk, as is Type, so the test passes only if the call overwrites both fields when
  // the host name brings no adapter.
  std::memset(record.Description, 'x', sizeof record.Description);
  record.Type = 5;
  std::uint32_t size = sizeof record;
  EXPECT_EQ(FillAdaptersInfo(names, platform::net::NetworkInformation::GetConnectionProfiles(), &record, &size),
            kErrorSuccess);
  EXPECT_STREQ(record.IpAddressList.IpAddress, "10.9.8.7");
  EXPECT_STREQ(record.Description, "");
  EXPECT_EQ(record.Type, 0u);
}

TEST(AdaptersInfoRecordTest, LongProfileNameIsCutAtACharacterBoundary) {
  auto adapter = platform::make<platform::net::NetworkAdapter>(platform::Guid{}, 6u, String(u"eth0"));
  std::u16string name(140, u'\u00e9');  // two bytes each in UTF-8
  auto profile = platform::make<platform::net::ConnectionProfile>(
      String(name), platform::net::NetworkConnectivityLevel::LocalAccess, platform::net::NetworkCostType::Unrestricted,
      adapter);
  // The host and the profile share one adapter, which is what ties them together. The description
  // then comes from the profile's name, not from "eth0", and the type 6 from the adapter.
  auto host = platform::make<platform::net::HostName>(
      String(u"10.0.0.2"), platform::make<platform::net::IPInformation>(adapter, 24));
  AdapterInfo record{};
  std::uint32_t size = sizeof record;
  EXPECT_EQ(FillAdaptersInfo({host}, {profile}, &record, &size), kErrorSuccess);
  // 130 bytes are 65 whole characters of two bytes. A result of 131 would keep the first half of
  // the 66th and end in broken UTF-8.
  EXPECT_EQ(std::strlen(record.Description), 130u);
  EXPECT_EQ(record.Type, 6u);
}
