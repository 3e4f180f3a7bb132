#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/net/system_proxy.h"

namespace {

using platform::String;
using platform::net::GetProxyConfiguration;
using platform::net::ProxyKind;
using platform::net::ProxyServer;
using platform::net::SystemProxy;

SystemProxy With(std::map<std::string, std::string> vars) {
  return SystemProxy::FromVariables([vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

TEST(SystemProxyTest, ParsesProxyForms) {
  struct Case {
    const char* text;
    bool ok;
    ProxyKind kind;
    const char16_t* host;
    int port;
    const char16_t* user;
    const char16_t* password;
  } cases[] = {
      {"http://proxy.example:3128", true, ProxyKind::Http, u"proxy.example", 3128, u"", u""},
      {"http://proxy.example:3128/", true, ProxyKind::Http, u"proxy.example", 3128, u"", u""},
      {"proxy.example:8080", true, ProxyKind::Http, u"proxy.example", 8080, u"", u""},
      {"  proxy.example  ", true, ProxyKind::Http, u"proxy.example", 80, u"", u""},
      {"HTTPS://Secure.Example", true, ProxyKind::Https, u"Secure.Example", 443, u"", u""},
      {"http://user:p%40ss%3Aw@10.0.0.1:8080", true, ProxyKind::Http, u"10.0.0.1", 8080, u"user", u"p@ss:w"},
      {"http://us%65r@host", true, ProxyKind::Http, u"host", 80, u"user", u""},
      {"http://a:b:c@host:1", true, ProxyKind::Http, u"host", 1, u"a", u"b:c"},
      {"http://u:p@x@host:2", true, ProxyKind::Http, u"host", 2, u"u", u"p@x"},
      {"socks5://127.0.0.1", true, ProxyKind::Socks5, u"127.0.0.1", 1080, u"", u""},
      {"socks5h://h:9050", true, ProxyKind::Socks5h, u"h", 9050, u"", u""},
      {"socks4://h", true, ProxyKind::Socks4, u"h", 1080, u"", u""},
      {"socks4a://h:1", true, ProxyKind::Socks4a, u"h", 1, u"", u""},
      {"http://[::1]:8080", true, ProxyKind::Http, u"::1", 8080, u"", u""},
      {"http://[fe80::1%25eth0]", false, ProxyKind::Http, u"", 0, u"", u""},
      {"", false, ProxyKind::Http, u"", 0, u"", u""},
      {"ftp://host:21", false, ProxyKind::Http, u"", 0, u"", u""},
      {"http://", false, ProxyKind::Http, u"", 0, u"", u""},
      {"http://host:0", false, ProxyKind::Http, u"", 0, u"", u""},
      {"http://host:65536", false, ProxyKind::Http, u"", 0, u"", u""},
      {"http://host:80a", false, ProxyKind::Http, u"", 0, u"", u""},
      {"http://ho st:80", false, ProxyKind::Http, u"", 0, u"", u""},
      {"http://[::1", false, ProxyKind::Http, u"", 0, u"", u""},
      {"http://::1:80", false, ProxyKind::Http, u"", 0, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<ProxyServer> p = SystemProxy::ParseProxy(c.text);
    ASSERT_EQ(p.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p->Kind, c.kind);
    EXPECT_EQ(p->Host, String(c.host));
    EXPECT_EQ(p->Port, c.port);
    EXPECT_EQ(p->UserName, String(c.user));
    EXPECT_EQ(p->Password, String(c.password));
  }
}

TEST(SystemProxyTest, TextFormsNeverCarryCredentials) {
  auto p = SystemProxy::ParseProxy("http://user:secret@proxy:3128");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->HasCredentials());
  EXPECT_EQ(p->HostAndPort(), String(u"proxy:3128"));
  EXPECT_EQ(p->Uri(), String(u"http://proxy:3128"));
  auto v6 = SystemProxy::ParseProxy("socks5://[2001:db8::2]:1080");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->HostAndPort(), String(u"[2001:db8::2]:1080"));
  EXPECT_EQ(v6->Uri(), String(u"socks5://[2001:db8::2]:1080"));
}

TEST(SystemProxyTest, ChoosesTheVariableByScheme) {
  auto sp = With({{"http_proxy", "http://plain:1"}, {"HTTPS_PROXY", "http://secure:2"}, {"ALL_PROXY", "socks5://all:3"}});
  EXPECT_EQ(sp.ProxyFor(u"http://example.com/x")->Host, String(u"plain"));
  EXPECT_EQ(sp.ProxyFor(u"ws://example.com")->Host, String(u"plain"));
  EXPECT_EQ(sp.ProxyFor(u"https://example.com")->Host, String(u"secure"));
  EXPECT_EQ(sp.ProxyFor(u"wss://example.com:444")->Host, String(u"secure"));
  EXPECT_EQ(sp.ProxyFor(u"ftp://example.com")->Host, String(u"all"));
  EXPECT_EQ(sp.ProxyFor(u"example.com")->Host, String(u"plain"));  // no scheme: http
  EXPECT_FALSE(sp.ProxyFor(u"https://"));

  // Lower case wins over upper case; blank counts as unset; all_proxy fills in.
  auto cased = With({{"https_proxy", "lower:1"}, {"HTTPS_PROXY", "upper:2"}, {"http_proxy", "  "},
                     {"HTTP_PROXY", "upper-http:3"}});
  EXPECT_EQ(cased.HttpsProxy()->Host, String(u"lower"));
  EXPECT_EQ(cased.HttpProxy()->Host, String(u"upper-http"));
  auto only_all = With({{"all_proxy", "socks5h://tor:9050"}});
  EXPECT_EQ(only_all.ProxyFor(u"https://x")->Kind, ProxyKind::Socks5h);
  // A value that is not a proxy is ignored.
  auto broken = With({{"https_proxy", "gopher://x"}});
  EXPECT_TRUE(broken.IsEmpty());
  EXPECT_FALSE(broken.ProxyFor(u"https://x"));
  EXPECT_TRUE(With({}).IsEmpty());
}

TEST(SystemProxyTest, NoProxyExclusions) {
  auto sp = With({{"https_proxy", "proxy:1"},
                  {"no_proxy", "localhost, .corp.example ,*.wild.example other.example\t10.0.0.0/8,"
                               "192.168.1.7,::1,[fd00::]/8,fe80::/10 , ported.example:8443, [2001:db8::5]:9000,"
                               "bad/99,  ,"}});
  struct Case {
    const char* host;
    int port;
    bool excluded;
  } cases[] = {
      {"localhost", 443, true},        {"LOCALHOST", 443, true},        {"localhost.", 443, true},
      {"corp.example", 443, true},     {"a.b.corp.example", 443, true}, {"notcorp.example", 443, false},
      {"wild.example", 443, true},     {"x.wild.example", 443, true},   {"other.example", 1, true},
      {"sub.other.example", 1, true},  {"example", 1, false},           {"10.1.2.3", 443, true},
      {"11.1.2.3", 443, false},        {"192.168.1.7", 443, true},      {"192.168.1.8", 443, false},
      {"::1", 443, true},              {"[::1]", 443, true},            {"fd12::1", 443, true},
      {"fe80::abcd", 443, true},       {"fec0::1", 443, false},         {"ported.example", 8443, true},
      {"ported.example", 443, false},  {"2001:db8::5", 9000, true},     {"2001:db8::5", 9001, false},
      {"", 443, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
    EXPECT_EQ(sp.IsExcluded(c.host, static_cast<std::uint16_t>(c.port)), c.excluded);
  }
  EXPECT_FALSE(sp.ProxyFor(u"https://www.corp.example/path"));
  EXPECT_TRUE(sp.ProxyFor(u"https://www.example.com/path"));
  EXPECT_FALSE(sp.ProxyFor(u"https://ported.example:8443/"));
  EXPECT_TRUE(sp.ProxyFor(u"https://ported.example/"));
  EXPECT_FALSE(sp.ProxyFor(u"https://user@[::1]:5/"));

  auto all = With({{"http_proxy", "proxy:1"}, {"NO_PROXY", "*"}});
  EXPECT_TRUE(all.IsExcluded("anything"));
  EXPECT_FALSE(all.ProxyFor(u"http://anything"));
}

TEST(SystemProxyTest, ConfigurationAnswersLikeThePlatformQuery) {
  auto sp = With({{"https_proxy", "http://u:p@proxy:3128"}, {"no_proxy", "direct.example"}});
  auto via = sp.ConfigurationFor(u"https://site.example/");
  EXPECT_FALSE(via.CanConnectDirectly);
  ASSERT_EQ(via.Proxies.size(), 1u);
  EXPECT_EQ(via.Proxies[0].UserName, String(u"u"));
  EXPECT_EQ(via.ProxyUris(), std::vector<String>{String(u"http://proxy:3128")});
  auto direct = sp.ConfigurationFor(u"https://direct.example/");
  EXPECT_TRUE(direct.CanConnectDirectly);
  EXPECT_TRUE(direct.Proxies.empty());
}

// The environment is read once per process until the cache is reset.
TEST(SystemProxyTest, EnvironmentIsReadOnceAndCached) {
  for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                        "no_proxy", "NO_PROXY"}) {
    unsetenv(v);
  }
  setenv("https_proxy", "http://first:1", 1);
  SystemProxy::ResetCacheForTest();
  EXPECT_EQ(GetProxyConfiguration(u"https://x").Proxies.at(0).Host, String(u"first"));
  setenv("https_proxy", "http://second:2", 1);
  EXPECT_EQ(SystemProxy::Current().HttpsProxy()->Host, String(u"first"));
  SystemProxy::ResetCacheForTest();
  EXPECT_EQ(SystemProxy::Current().HttpsProxy()->Host, String(u"second"));
  unsetenv("https_proxy");
  SystemProxy::ResetCacheForTest();
  EXPECT_TRUE(GetProxyConfiguration(u"https://x").CanConnectDirectly);
}

}  // namespace
