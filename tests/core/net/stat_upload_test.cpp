// The statistics upload (report key, cipher, escape, POST, reset on "200")
// and the bug-report sender against a recording loopback server.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <map>
#include <mutex>
#include <string>

#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/logins/velkin_login.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "core/dispatcher/stat/stat.h"
#include "core/dispatcher/stat/stat_report.h"
#include "core/net/bug_report_request.h"
#include "core/net/http_data_loader.h"
#include "core/net/net_settings.h"
#include "core/net/stat_uploader.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "platform/core/box.h"
#include "platform/data/xml_dom.h"
#include "tests/servers/http_test_server.h"
#include "tests/support/null_settings.h"
#include "tests/support/scoped_settings.h"

namespace {

using velkin_test::HttpRequestRecord;
using velkin_test::HttpTestServer;

// At 40 characters the identifier is shorter than the 56-character report key, so the key wraps
// round: the whole identifier, then its first 16 characters.
const std::string kDeviceId = "0123456789abcdef0123456789abcdef01234567";  // 40 characters

// A store with a few values, the proxy settings (none) and a reset that
// reaches the collector under test.
class FakeSettings : public velkin_test::NullSettings, public XOBRA_ILoginSettings {
 public:
  // Setting name to UTF-8 value. No lock guards it, so fill it before a send or after the upload
  // has ended.
  std::map<std::u16string, std::string> values;
  // Borrowed from the fixture, which owns the collector. It stays null in the bug-report tests,
  // where a reset would just be counted.
  IMStat::Stat* stat = nullptr;
  std::atomic<int> resets{0};

  // An absent key answers null, while a key stored as "" answers a boxed empty string. The
  // missing-identifier check below uses the second case.
  platform::Ref<platform::Object> GetValue(const platform::String& key) override {
    auto it = values.find(std::u16string(key.View()));
    if (it == values.end()) return nullptr;
    return platform::box(platform::String::FromUtf8(it->second));
  }
  void ResetStatistics() override {
    ++resets;
    if (stat) stat->ResetAfterReport();
  }
  XOBRA_CIMRootLoginsPtr LoadRootLogins() override { return nullptr; }
  void SaveRootLogins(const XOBRA_CIMRootLoginsPtr&) override {}
  XOBRA_ProxyInfo GetProxySettings() override { return XOBRA_ProxyInfo(); }
  // The two language getters differ on purpose: the statistics report is expected to carry "de",
  // the bug report "de-DE".
  XOBRA_CString GetActiveLanguage() override { return XOBRA_CString(u"de"); }
  XOBRA_CString GetActiveLanguageTag() override { return XOBRA_CString(u"de-DE"); }
};

// Turns %XX back into raw bytes, which may be any value and not just text. In "A%2D" the '%' at
// index 1 passes the bound (1 + 2 < 4), gives 0x2D, and i ends on the 'D' before the loop steps
// on. A '+' is copied as it is, and non-hex digits make std::stoi throw.
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' with fewer than two characters after it is copied literally, so substr never yields a
    // short number.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Splits a form body into names and values without decoding them, so callers compare encoded text
// or run PercentDecode themselves. A repeated name keeps its last value.
std::map<std::string, std::string> Form(const std::string& body) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  // The bound includes body.size() so that a trailing '&' still yields an empty last field; substr
  // at exactly the end is valid and returns "".
  while (start <= body.size()) {
    std::size_t amp = body.find('&', start);
    std::string field = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    std::size_t eq = field.find('=');
    // Without '=', eq is npos and the whole field becomes the name with an empty value. With
    // several, the first one splits and the rest stay in the value.
    out[field.substr(0, eq)] = eq == std::string::npos ? "" : field.substr(eq + 1);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

// Blowfish ECB from OpenSSL, an implementation of its own.
std::string BlowfishEcb(const std::string& key, const std::string& data, int direction) {
  BF_KEY bf;
  BF_set_key(&bf, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
  std::string out(data.size(), '\0');
  // ECB handles every 8-byte block by itself, with no chaining. Bytes after the last whole block
  // are not processed and stay zero in the output, so callers should pass a multiple of 8.
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8)
    BF_ecb_encrypt(reinterpret_cast<const unsigned char*>(data.data() + i), reinterpret_cast<unsigned char*>(&out[i]),
                   &bf, direction);
  return out;
}

TEST(StatReportTest, KeyCipherAndEscape) {
  // 40 + 16 = 56 characters, the longest key Blowfish takes (448 bits).
  EXPECT_EQ(platform::Utf16ToUtf8(IMStat::MakeReportKey(XOBRA_CString(kDeviceId.c_str())).View()),
            kDeviceId + kDeviceId.substr(0, 16));
  // A short identifier repeats until 56 characters are filled: ten digits five times, then the
  // first six.
  EXPECT_EQ(platform::Utf16ToUtf8(IMStat::MakeReportKey(XOBRA_CString("0123456789")).View()),
            "01234567890123456789012345678901234567890123456789012345");
  // An empty identifier ends at once with no key.
  EXPECT_TRUE(IMStat::MakeReportKey(XOBRA_CString()).IsEmpty());
  EXPECT_TRUE(IMStat::EncipherReport(XOBRA_CString(), XOBRA_CString(u"x")).empty());

  const XOBRA_CString key = IMStat::MakeReportKey(XOBRA_CString(kDeviceId.c_str()));
  // Spelled out by hand instead of taken from MakeReportKey, so that the decryption below checks
  // the key and the cipher independently.
  const std::string keyBytes = kDeviceId + kDeviceId.substr(0, 16);
  // Padding adds 8 - (n % 8) spaces, so text that already fills its blocks still grows by a whole
  // one.
  EXPECT_EQ(IMStat::EncipherReport(key, XOBRA_CString(u"12345678")).size(), 16u);  // 8 more spaces
  EXPECT_EQ(IMStat::EncipherReport(key, XOBRA_CString(u"123456789")).size(), 16u);  // 7 spaces
  // The accented letter is one UTF-16 unit but two UTF-8 bytes. Padding has to count bytes: 7 + 2
  // + 8 = 17, which needs 7 spaces to reach 24, whereas counting 16 units would add 8 and break
  // the block size.
  auto cipher = IMStat::EncipherReport(key, XOBRA_CString(u"<stats>\u00e9</stats>"));
  std::string plain = BlowfishEcb(keyBytes, std::string(cipher.begin(), cipher.end()), BF_DECRYPT);
  EXPECT_EQ(plain, "<stats>\xC3\xA9</stats>       ");  // 17 bytes + 7 spaces

  // Letters and digits pass unchanged; '-', '~' and '.' are escaped too, although URL rules would
  // allow them bare. Hex digits are upper case.
  EXPECT_EQ(IMStat::PercentEncodeBytes({0x41, 0x2D, 0x0A, 0xFF}), "A%2D%0A%FF");
  EXPECT_EQ(IMStat::PercentEncodeBytes({'z', '0', '~', '.'}), "z0%7E%2E");
}

// Looks in a copy of the collector's values. -1 means the name is absent, which keeps it apart
// from a counter that was reset to 0.
int IntValue(const IMStat::Stat& stat, const char16_t* name) {
  IMStat::StatValues values = stat.CopyValues();
  auto it = values.IntValues.find(XOBRA_CString(name));
  return it == values.IntValues.end() ? -1 : it->second->Value;
}

class StatUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IMStat::StatFileAccess none;
    stat_ = std::make_unique<IMStat::Stat>(none);
    settings_ = std::make_shared<FakeSettings>();
    // A raw pointer is enough because stat_ is declared before settings_ and is therefore
    // destroyed after it.
    settings_->stat = stat_.get();
    settings_->values[u"system_unique_device_id"] = kDeviceId;
    slot_ = std::make_unique<velkin_test::ScopedSettingsSlot>(settings_);
  }
  void TearDown() override {
    slot_.reset();
    // The default reporter is global and would otherwise carry over into the next test.
    IMStat::SetDefaultReporter(nullptr);
  }
  // Sends through the collector and waits for the upload to end.
  void SendAndWait() {
    // Must be installed before Send, which reaches the uploader through the default reporter.
    IMStat::SetDefaultReporter(std::make_shared<IMStat::StatUploader>());
    stat_->Send(platform::sync::Event::Create(true, false));
    auto upload = IMStat::StatUploader::LastUploadForTest();
    ASSERT_TRUE(upload);
    // Waits at most 500 x 10 ms = 5 seconds. Running out of time does not fail here; the caller's
    // own expectations have to show it.
    for (int i = 0; i < 500 && upload->Status() == platform::AsyncStatus::Started; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::unique_ptr<IMStat::Stat> stat_;
  std::shared_ptr<FakeSettings> settings_;
  std::unique_ptr<velkin_test::ScopedSettingsSlot> slot_;
};

TEST_F(StatUploadTest, ServerDeciphersTheReportAndTheAnswer200Resets) {
  std::mutex lock;
  std::string report;
  // The handler undoes the client's steps in reverse: split the form, percent-decode, then
  // decipher. The result goes out under the lock because the test body reads it outside the
  // handler.
  HttpTestServer server([&](const HttpRequestRecord& r) {
    auto form = Form(r.body);
    std::string data = PercentDecode(form["data"]);
    std::string plain = BlowfishEcb(kDeviceId + kDeviceId.substr(0, 16), data, BF_DECRYPT);
    std::lock_guard<std::mutex> g(lock);
    report = plain;
    // A wrong path or login gets 400, so the reset expected below also proves that both were
    // right.
    return HttpTestServer::Answer(r.target == "/imstat" && form["login"] == kDeviceId ? 200 : 400, "");
  });
  // The setting holds just the base address; the uploader itself adds "/imstat".
  settings_->values[u"stat_server_url"] = server.Base();
  // One value of either kind, since the reset treats them differently: a counter returns to 0, a
  // total keeps its sum.
  stat_->IncrementCounter(nullptr, XOBRA_CString(u"LaunchCount"));
  stat_->IncrementTotal(nullptr, XOBRA_CString(u"LaunchCountIncremental"));
  SendAndWait();
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "POST");
  // rfind with position 0 is a starts-with test; it also fixes the order, login before data.
  EXPECT_EQ(server.Requests()[0].body.rfind("login=" + kDeviceId + "&data=", 0), 0u);
  EXPECT_EQ(settings_->resets.load(), 1);
  std::string text;
  {
    std::lock_guard<std::mutex> g(lock);
    text = report;
  }
  ASSERT_FALSE(text.empty());
  // Deciphering keeps the length, so this shows that the server received whole 8-byte blocks.
  ASSERT_EQ(text.size() % 8, 0u);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  platform::Ref<platform::data::XmlDocument> doc;
  ASSERT_TRUE(platform::data::XmlDocument::TryParse(platform::String::FromUtf8(text), &doc)) << text;
  auto root = doc->DocumentElement();
  EXPECT_EQ(root->NodeName(), platform::String(u"stats"));
  auto useragent = platform::as<platform::data::XmlElement>(root->FirstChild());
  ASSERT_TRUE(useragent);
  EXPECT_EQ(useragent->NodeName(), platform::String(u"useragent"));
  EXPECT_EQ(useragent->GetAttribute(platform::String(u"platform")), platform::String(u"Win8"));
  EXPECT_EQ(useragent->GetAttribute(platform::String(u"lang")), platform::String(u"de"));
  // Just the prefix is compared, as the version after it depends on the build.
  EXPECT_EQ(useragent->GetAttribute(platform::String(u"name")).ToUtf8().rfind("VelkinWin8 v", 0), 0u);
  EXPECT_NE(text.find(kDeviceId), std::string::npos);  // "44"
  // Counters back to 0, totals kept.
  EXPECT_EQ(IntValue(*stat_, u"LaunchCount"), 0);
  EXPECT_EQ(IntValue(*stat_, u"LaunchCountIncremental"), 1);
}

TEST_F(StatUploadTest, AnyOtherAnswerOrNoServerKeepsTheStatistics) {
  HttpTestServer server([&](const HttpRequestRecord&) { return HttpTestServer::Answer(500, "no"); });
  settings_->values[u"stat_server_url"] = server.Base();
  // Incremented once for both sends that follow, so the value 1 after the refused upload shows
  // that nothing was cleared.
  stat_->IncrementCounter(nullptr, XOBRA_CString(u"LaunchCount"));
  SendAndWait();
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(settings_->resets.load(), 0);
  EXPECT_EQ(IntValue(*stat_, u"LaunchCount"), 1);
  // Nothing listens on this port, so the second send fails at connecting instead of on a status
  // code.
  settings_->values[u"stat_server_url"] = "http://127.0.0.1:" + std::to_string(velkin_test::LoopbackServer::UnusedPort());
  SendAndWait();
  EXPECT_EQ(settings_->resets.load(), 0);
  // No device identifier: nothing is sent at all.
  settings_->values[u"system_unique_device_id"] = "";
  EXPECT_FALSE(IMStat::StatUploader::UploadReport(XOBRA_CString(u"<stats/>"), platform::sync::Event::Create(true, false)));
}

TEST(StatDefaultsTest, ServiceAddressesDefaultToHttps) {
  velkin_test::ScopedSettingsSlot slot(nullptr);
  EXPECT_EQ(XOBRA_GetNetSetting(XOBRA_NetSettingsKeys::kStatServerUrl, XOBRA_NetSettingsKeys::kStatServerUrlDefault)
                .Left(8),
            XOBRA_CString(u"https://"));
  EXPECT_EQ(XOBRA_GetNetSetting(XOBRA_NetSettingsKeys::kSupportServerUrl, XOBRA_NetSettingsKeys::kSupportServerUrlDefault)
                .Left(8),
            XOBRA_CString(u"https://"));
}

// ---- bug report ----

class BugReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = std::make_shared<FakeSettings>();
    slot_ = std::make_unique<velkin_test::ScopedSettingsSlot>(settings_);
  }
  std::shared_ptr<FakeSettings> settings_;
  std::unique_ptr<velkin_test::ScopedSettingsSlot> slot_;
};

TEST_F(BugReportTest, FieldsEncodingsAndAnswers) {
  HttpTestServer server([](const HttpRequestRecord&) { return HttpTestServer::Answer(200, "thanks"); });
  settings_->values[u"support_server_url"] = server.Base();
  // Sent as the address when the user's own is empty once its line breaks are dealt with, as in
  // the second request.
  settings_->values[u"support_placeholder_mail"] = "nobody@example.test";
  auto velkin = std::make_shared<XOBRA_CVelkinLogin>();
  velkin->SetLogin(XOBRA_CString(u"user@velkin"));
  auto stop = platform::sync::Event::Create(true, false);
  {
    CSendBugReportRequest request(velkin, stop, XOBRA_CString(u"\u043f\u0440\u0438 a&b"), XOBRA_CString(u"a\r\nb@c.d"));
    EXPECT_EQ(request.Send(), 0);
  }
  {
    auto tazu = std::make_shared<XOBRA_CTazuLogin>();
    tazu->SetLogin(XOBRA_CString(u"visible"));
    // The report must name the internal login, not the visible one; the last expectation looks for
    // "inner42".
    tazu->SetInternalLogin(XOBRA_CString(u"inner42"));
    CSendBugReportRequest request(tazu, stop, XOBRA_CString(), XOBRA_CString(u"\r\n\n"));
    EXPECT_EQ(request.Send(), 0);
  }
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/mobilevelkin-support/all");
  const std::string arch = XOBRA_GetProcessorArchitectureText().ToUtf8();
  const std::string version = XOBRA_GetPackageVersionText().ToUtf8();
  const std::string scale = XOBRA_GetDisplayScaleText().ToUtf8();
  // This is the production encoder, used for values that vary by machine. The encoding itself is
  // checked by the literal fields in the expected body.
  auto encode = [](const std::string& s) { return XOBRA_PercentEncode(XOBRA_CString(platform::String::FromUtf8(s).View())); };
  EXPECT_EQ(requests[0].body,
            "fb.communication_email=a%20b%40c.d"
            "&fb.message=%D0%BF%D1%80%D0%B8%20a%26b"
            "&fb.referrer=VelkinMetro"
            "&Lang=de-DE"
            "&fb.question.154=000000000"
            "&fb.question.152=" +
                encode("OS: Windows 8; Device: " + arch + "; Application: VelkinMetro " + version +
                       "; Accounts: velkin:user@velkin") +
                "&fb.screen_resolution=" + encode(scale));
  EXPECT_EQ(requests[0].Header("User-Agent"),
            "Mozilla/4.0 (compatible: VelkinMetro " + version + "; Windows 8; " + arch + ")");
  // Form leaves values encoded, hence "%40" in the expected placeholder address.
  auto form = Form(requests[1].body);
  EXPECT_EQ(form["fb.communication_email"], "nobody%40example.test");
  EXPECT_EQ(form["fb.message"], "");
  EXPECT_NE(form["fb.question.152"].find("Accounts%3A%20tazu%3Ainner42"), std::string::npos);
}

TEST_F(BugReportTest, StopNoLoginAndFailedRedirectAreFailures) {
  std::atomic<int> hops{0};
  std::unique_ptr<HttpTestServer> server;
  // The handler needs the server's own address, known only after construction, so it captures the
  // pointer by reference. No request is sent until the assignment is done.
  server = std::make_unique<HttpTestServer>([&](const HttpRequestRecord&) {
    ++hops;
    return HttpTestServer::Answer(302, "", "Location: " + server->Base() + "/again\r\n");
  });
  settings_->values[u"support_server_url"] = server->Base();
  auto login = std::make_shared<XOBRA_CVelkinLogin>();
  login->SetLogin(XOBRA_CString(u"u"));
  auto stop = platform::sync::Event::Create(true, false);
  {
    CSendBugReportRequest request(nullptr, stop, XOBRA_CString(u"m"), XOBRA_CString());
    EXPECT_EQ(request.Send(), -1);
  }
  {
    // Created already signalled, so Send has to give up before connecting; zero hops confirms
    // that, and covers the null login above as well.
    auto set = platform::sync::Event::Create(true, true);
    CSendBugReportRequest request(login, set, XOBRA_CString(u"m"), XOBRA_CString());
    EXPECT_EQ(request.Send(), -1);
    EXPECT_EQ(hops.load(), 0);
  }
  {
    // The platform gives up on the redirect loop with 0x800C0014: a failure.
    CSendBugReportRequest request(login, stop, XOBRA_CString(u"m"), XOBRA_CString());
    // Send reports just -1, so the loader is run directly to read the error code behind it.
    auto loader = request.BuildLoader();
    EXPECT_EQ(loader->Execute(stop), -1);
    EXPECT_EQ(static_cast<std::uint32_t>(loader->GetErrorCode()), 0x800C0014u);
    EXPECT_EQ(request.Send(), -1);
  }
}

}  // namespace
