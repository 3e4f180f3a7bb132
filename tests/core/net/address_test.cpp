// Address texts and cookies: every parser case, as tables.
#include <gtest/gtest.h>

#include <vector>

#include "core/net/address.h"
#include "core/net/cookie.h"

namespace {

// Turns the string into a standard one, so that comparing it with a literal compares the text and
// not a pointer.
std::u16string S(const XOBRA_CString& s) { return std::u16string(s.View()); }

// Host and path are compared in every row, port and dotted only where ok is true, so their values
// in the refused rows are placeholders.
struct HostCase {
  const char16_t* text;
  bool ok;
  const char16_t* host;
  std::uint16_t port;
  bool dotted;
  const char16_t* path;
};

TEST(AddressTest, ParseHostAddressAndPath) {
  // A port list in braces is not a single port, so this parser falls back to 80 for it. An https
  // address without a port also gives 80 here, whereas XOBRA_ParsePortList gives 443.
  const HostCase cases[] = {
      {u"http://example.com:8080/a/b", true, u"example.com", 8080, false, u"/a/b"},
      {u"example.com", true, u"example.com", 80, false, u"/"},
      {u"10.0.0.1:5190", true, u"10.0.0.1", 5190, true, u"/"},
      {u"https://h.example/x?q=1", true, u"h.example", 80, false, u"/x?q=1"},
      {u"host:{2042;443}", true, u"host", 80, false, u"/"},
      {u"host:70000", false, u"host", 0, false, u"/"},  // refused, not cut to 4464
      {u"host:0", false, u"host", 0, false, u"/"},
      {u"host:65535/p", true, u"host", 65535, false, u"/p"},
  };
  for (const auto& c : cases) {
    // Narrowing each unit to a char loses nothing, as the table's texts are plain ASCII.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    XOBRA_CString host;
    std::uint16_t port = 0;
    bool dotted = false;
    ASSERT_EQ(XOBRA_ParseHostAddress(c.text, host, &port, &dotted), c.ok);
    // Checked before looking at ok, because the host is filled in even when the port is refused:
    // "host:70000" fails and still yields "host".
    EXPECT_EQ(S(host), c.host);
    if (c.ok) {
      EXPECT_EQ(port, c.port);
      EXPECT_EQ(dotted, c.dotted);
    }
    XOBRA_CString path;
    // The path is found without regard to the port, so it succeeds for the refused rows too, and a
    // missing path becomes "/".
    ASSERT_TRUE(XOBRA_GetPathFromUrl(c.text, path));
    EXPECT_EQ(S(path), c.path);
  }
  XOBRA_CString out;
  EXPECT_FALSE(XOBRA_GetHostFromUrl(nullptr, out));
  EXPECT_FALSE(XOBRA_GetPathFromUrl(u"", out));
}

TEST(AddressTest, PortFromText) {
  std::uint16_t port = 0;
  EXPECT_TRUE(XOBRA_GetPortFromText(u"http://host:81/x", &port));  // the scheme's colon is passed over
  EXPECT_EQ(port, 81);
  // No default is filled in from the scheme here: without a written port the call fails.
  EXPECT_FALSE(XOBRA_GetPortFromText(u"http://host/x", &port));
  EXPECT_FALSE(XOBRA_GetPortFromText(u"host:99999", &port));
  // A run of 1024 digits has to be refused like any other number above 65535.
  std::u16string many = u"host:" + std::u16string(1024, u'1');
  EXPECT_FALSE(XOBRA_GetPortFromText(many.c_str(), &port));
}

TEST(AddressTest, DottedIPv4) {
  const std::pair<const char16_t*, bool> cases[] = {
      {u"10.0.0.1", true},   {u"1.2.3", false},       {u"1.2.3.4.5", false}, {u"1.2.3.4:80", true},
      {u"1.2.3.", false},    {u"a.b.c.d", false},     {u"1.2", false},       {nullptr, false},
      {u"999.1.1.1", true},  {u"1..2.3.4", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(XOBRA_IsDottedIPv4(text), want) << (text ? "x" : "null");
}

TEST(AddressTest, PortList) {
  using V = std::vector<std::uint16_t>;
  // Without a written port the scheme decides, in either letter case, and with neither the list is
  // empty. Inside braces, a missing closing brace gives an empty list, an empty entry ends it, a
  // word counts as 0, and a number above 65535 is left out while the entries behind it are kept.
  const std::pair<const char16_t*, V> cases[] = {
      {u"host:{2042;443}", V{2042, 443}},
      {u"host:5190", V{5190}},
      {u"http://host", V{80}},
      {u"HTTP://host", V{80}},
      {u"https://host", V{443}},  // mended: HTTPS gets its own default port
      {u"ftp://host", V{21}},
      {u"host:{2042", V{}},
      {u"host:{2042;;443}", V{2042}},
      {u"host:{abc;443}", V{0, 443}},
      {u"host:{70000;443}", V{443}},
      {u"host", V{}},
      {u"host:70000", V{}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(XOBRA_ParsePortList(text), want);
}

TEST(AddressTest, MakeAddressWithPort) {
  // The whole brace list is replaced by the one port. In the next cases the port goes between host
  // and path, replacing an existing one, and the query is kept.
  EXPECT_EQ(S(XOBRA_MakeAddressWithPort(u"host:{2042;443}", 443)), u"host:443");
  EXPECT_EQ(S(XOBRA_MakeAddressWithPort(u"http://host/x", 8080)), u"http://host:8080/x");
  EXPECT_EQ(S(XOBRA_MakeAddressWithPort(u"https://host:1/a?b", 2)), u"https://host:2/a?b");
  EXPECT_EQ(S(XOBRA_MakeAddressWithPort(u"", 2)), u"");
}

TEST(CookieTest, ParseSetCookie) {
  struct Case {
    const char16_t* text;
    bool ok;
    const char16_t* name;
    const char16_t* value;
    std::int64_t expiry;
  };
  // A refused cookie keeps what was read before the fault: without a domain, name, value and
  // expiry are already set. The name ends at the first equals sign, so "a=b=c" gives the value
  // "b=c". Attribute names are case-sensitive, as "Expires" shows, and a date written with dashes
  // is refused. The accepted date is 1623233894 in seconds since 1970.
  const Case cases[] = {
      {u"a=b; expires=Wed, 09 Jun 2021 10:18:14 GMT; path=/; domain=.example.com", true, u"a", u"b", 1623233894},
      {u"a=b; expires=Wed, 09 Jun 2021 10:18:14 GMT; path=/", false, u"a", u"b", 1623233894},
      {u"a=b; Expires=Wed, 09 Jun 2021 10:18:14 GMT; path=/; domain=x", false, u"a", u"b", 0},
      {u"a=b=c; expires=Wed, 09 Jun 2021 10:18:14 GMT; path=/; domain=x", true, u"a", u"b=c", 1623233894},
      {u"a=b; expires=Wed, 09-Jun-2021 10:18:14 GMT; path=/; domain=x", false, u"a", u"b", 0},
      {u"a=b;; path=/; domain=x", false, u"a", u"b", 0},
      {u"; path=/", false, u"", u"", 0},
  };
  for (const auto& c : cases) {
    CCookie cookie;
    EXPECT_EQ(XOBRA_ParseCookie(cookie, c.text), c.ok);
    EXPECT_EQ(S(cookie.m_name), c.name);
    EXPECT_EQ(S(cookie.m_value), c.value);
    EXPECT_EQ(cookie.m_expiry, c.expiry);
  }
  CCookie cookie;
  // Spaces around the attribute's name, its equals sign and its value are dropped.
  ASSERT_TRUE(XOBRA_ParseCookie(cookie, u"sid=1; expires=Wed, 09 Jun 2021 10:18:14 GMT; path = /p ; domain= d "));
  EXPECT_EQ(S(cookie.m_path), u"/p");
  EXPECT_EQ(S(cookie.m_domain), u"d");
  EXPECT_EQ(S(cookie.GetNameValue()), u"sid=1");
  EXPECT_FALSE(XOBRA_ParseCookie(cookie, nullptr));
}

TEST(CookieTest, FromPlatformCookie) {
  platform::net::WebCookie record;
  record.Url = u"https://h/";
  record.Name = u"n";
  record.Value = u"v";
  record.Expiry = 132000000012345678;
  CCookie cookie;
  // Set beforehand to show that the conversion clears the domain; the record's URL ends up in the
  // path field instead.
  cookie.m_domain = u"old";
  cookie.FromPlatformCookie(record);
  EXPECT_EQ(S(cookie.m_path), u"https://h/");
  EXPECT_EQ(S(cookie.m_domain), u"");
  // The expiry is rounded down to a multiple of 10,000,000: the last eight digits 12345678 become
  // 10000000. The unit is not converted, so this number is not comparable with the expiry from
  // XOBRA_ParseCookie.
  EXPECT_EQ(cookie.m_expiry, 132000000010000000);
  EXPECT_EQ(cookie.m_session, 0);
  // An expiry of 0 marks a session cookie; reusing the same object shows that the flag and the
  // expiry are both rewritten.
  record.Expiry = 0;
  cookie.FromPlatformCookie(record);
  EXPECT_EQ(cookie.m_expiry, 0);
  EXPECT_EQ(cookie.m_session, 1);
}

}  // namespace
