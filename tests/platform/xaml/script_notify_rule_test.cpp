// Which pages may raise a web view's ScriptNotify: the allowed-address rules
// with exact origins and "*." subdomain entries.
#include <gtest/gtest.h>

#include <string>

#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/script_notify_rule.h"

namespace platform::xaml::controls {
namespace {

struct RuleCase {
  const char* rule;
  const char* page;
  bool allowed;
};

class ScriptNotifyRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ScriptNotifyRuleTest, Matches) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(ScriptNotifyRuleMatches(c.rule, c.page), c.allowed) << c.rule << " vs " << c.page;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptNotifyRuleTest,
    ::testing::Values(
        // Exact origins: path, query and case do not matter; port by scheme.
        RuleCase{"https://chat.example.com/start", "https://chat.example.com/other?x=1#f", true},
        RuleCase{"https://chat.example.com", "HTTPS://Chat.Example.COM/", true},
        RuleCase{"https://chat.example.com", "https://chat.example.com:443/", true},
        RuleCase{"https://chat.example.com:443", "https://chat.example.com/", true},
        RuleCase{"http://chat.example.com", "http://chat.example.com:80/x", true},
        RuleCase{"http://chat.example.com", "http://chat.example.com:8080/", false},
        RuleCase{"https://chat.example.com", "http://chat.example.com/", false},
        RuleCase{"http://chat.example.com", "https://chat.example.com:80/", false},
        RuleCase{"https://chat.example.com", "https://a.chat.example.com/", false},
        RuleCase{"http://127.0.0.1:8080/", "http://127.0.0.1:8080/page", true},
        RuleCase{"http://[::1]:8080/", "http://[::1]:8080/page", true},
        RuleCase{"http://[::1]:8080/", "http://[::2]:8080/page", false},
        // Wildcard subdomains.
        RuleCase{"https://*.example.com", "https://a.example.com/", true},
        RuleCase{"https://*.example.com", "https://a.b.example.com/p", true},
        RuleCase{"https://*.Example.com", "https://A.EXAMPLE.com:443/", true},
        RuleCase{"https://*.example.com", "https://example.com/", false},
        RuleCase{"https://*.example.com", "https://evilexample.com/", false},
        RuleCase{"https://*.example.com", "https://a.evilexample.com/", false},
        RuleCase{"https://*.example.com", "https://a.example.com.evil.net/", false},
        RuleCase{"https://*.example.com", "https://.example.com/", false},
        RuleCase{"https://*.example.com", "http://a.example.com/", false},
        RuleCase{"https://*.example.com", "https://a.example.com:8443/", false},
        RuleCase{"https://*.example.com:8443", "https://a.example.com:8443/", true},
        // User information and other tricks are refused.
        RuleCase{"https://*.example.com", "https://user@a.example.com/", false},
        RuleCase{"https://*.example.com", "https://a.example.com@evil.net/", false},
        RuleCase{"http://127.0.0.1:8080", "http://127.0.0.1:8080@evil.net/", false},
        RuleCase{"http://127.0.0.1:8080", "http://127.0.0.1:8080.evil.example/", false},
        RuleCase{"https://*.example.com", "https://evil.net\\.example.com/", false},
        RuleCase{"https://*.example.com", "https://a%2eexample.com/", false},
        RuleCase{"https://*.example.com", "https://a..example.com/", false},
        RuleCase{"https://*.example.com", "https://a.example.com:99999/", false},
        RuleCase{"https://*.example.com", "https://a.example.com:-1/", false},
        RuleCase{"https://*.example.com", "https://a.example.com:/", false},
        RuleCase{"https://*.example.com", "https://a.example.com:0443/", false},
        RuleCase{"https://*.example.com", "https://a.example.com./", false},
        RuleCase{"https://*.example.com", "about:blank", false},
        RuleCase{"https://*.example.com", "", false},
        // Entries that break the rules allow nothing.
        RuleCase{"https://user@chat.example.com", "https://chat.example.com/", false},
        RuleCase{"https://*", "https://a/", false},
        RuleCase{"https://a.*.example.com", "https://a.b.example.com/", false},
        RuleCase{"*.example.com", "https://a.example.com/", false},
        RuleCase{"https://*example.com", "https://evilexample.com/", false},
        RuleCase{"http://*.[::1]", "http://a.[::1]/", false}));

TEST(WebViewScriptNotifyTest, AnyAllowedEntryLetsThePageNotify) {
  auto web = make<WebView>();
  web->AllowedScriptNotifyUris().push_back(u"http://127.0.0.1:8080/start");
  web->AllowedScriptNotifyUris().push_back(u"https://*.example.com");
  int raised = 0;
  web->ScriptNotify.add([&](auto, auto) { ++raised; });
  EXPECT_TRUE(web->RaiseScriptNotify(u"a", u"https://news.example.com/feed"));
  EXPECT_TRUE(web->RaiseScriptNotify(u"b", u"http://127.0.0.1:8080/x"));
  EXPECT_TRUE(web->RaiseScriptNotify(u"c", u""));  // its own string content
  EXPECT_FALSE(web->RaiseScriptNotify(u"d", u"https://evilexample.com/"));
  EXPECT_FALSE(web->RaiseScriptNotify(u"e", u"http://user@127.0.0.1:8080/"));
  EXPECT_EQ(raised, 3);
}

TEST(WebViewNavigate, RefusedAddressesThrowAndAreNotRecorded) {
  auto view = make<WebView>();
  for (const char16_t* bad : {u"", u"www.tazu.net", u"ftp://host/x", u"javascript:alert(1)", u"file:///etc/passwd",
                              u"https:///path", u"https://host/a b", u"about:"}) {
    EXPECT_THROW(view->Navigate(bad), InvalidArgumentException) << String(bad).ToUtf8();
  }
  EXPECT_TRUE(view->NavigatedUris().empty());
  for (const char16_t* good : {u"https://www.tazu.net/join", u"HTTP://127.0.0.1:8080/", u"about:blank"}) {
    view->Navigate(good);
  }
  EXPECT_EQ(view->NavigatedUris().size(), 3u);
  EXPECT_EQ(view->Source(), u"about:blank");
}

TEST(WebViewNavigate, ErrorStatusNames) {
  EXPECT_EQ(WebErrorStatusName(WebErrorStatus::HostNameNotResolved), u"HostNameNotResolved");
  EXPECT_EQ(WebErrorStatusName(WebErrorStatus::Timeout), u"Timeout");
  EXPECT_EQ(WebErrorStatusName(WebErrorStatus::NotFound), u"NotFound");
  EXPECT_EQ(WebErrorStatusName(WebErrorStatus::Unknown), u"Unknown");
  EXPECT_EQ(WebErrorStatusName(static_cast<WebErrorStatus>(-7)), u"Windows.Web.WebErrorStatus");
}

}  // namespace
}  // namespace platform::xaml::controls
