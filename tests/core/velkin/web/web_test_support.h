// Shared fixture of the Velkin web-session suites: a settings store in
// memory, a root dispatcher that records its reports, and a session logged
// in to the loopback Velkin server, which answers the web-session key
// request as the test says; beside it loopback HTTPS servers for the
// web-login service (sets the "Fenwo" cookie), the push hub and the
// presence service. The test thread is the root thread: it runs the root
// queue while it waits.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/dispatcher/logins/velkin_login.h"
#include "core/dwex/dwex_message.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "core/velkin/velkin_im.h"
#include "core/velkin/velkin_web_options.h"
#include "platform/core/box.h"
#include "platform/net/stream_socket.h"
#include "platform/system/package.h"
#include "platform/threading/async_operation.h"
#include "platform/threading/task.h"
#include "tests/servers/http_test_server.h"
#include "tests/servers/test_pki.h"
#include "tests/servers/velkin_test_server.h"
#include "tests/support/null_root_dispatcher.h"
#include "tests/support/require_tool.h"
#include "tests/support/root_queue.h"
#include "tests/support/null_settings.h"

namespace velkin_web_test {

using namespace std::chrono_literals;
using Container = IIMRootDispatcher::Container;

// Settings values kept in memory (any thread).
class MapSettings : public velkin_test::NullSettings {
 public:
  void SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (value) {
      values_[std::u16string(key.View())] = value;
    } else {
      // Storing null removes the key, so a later GetValue() gives null just as for a key never
      // set.
      values_.erase(std::u16string(key.View()));
    }
  }
  platform::Ref<platform::Object> GetValue(const platform::String& key) override {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = values_.find(std::u16string(key.View()));
    return it == values_.end() ? nullptr : it->second;
  }
  // Counts and sends go into one list in the order of the calls, so a test can check that order,
  // for example count:51 before send:forced.
  void IncrementStatCounter(XOBRA_CIM*, const XOBRA_CString& name) override {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back("count:" + platform::Utf16ToUtf8(name.View()));
  }
  void SendStatistics(const XOBRA_EVENT&, bool force) override {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(force ? "send:forced" : "send");
  }
  std::vector<std::string> StatEvents() {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }

 private:
  std::mutex lock_;
  std::map<std::u16string, platform::Ref<platform::Object>> values_;
  std::vector<std::string> events_;
};

// The root dispatcher's reports (root thread only).
class RecordingDispatcher : public velkin_test::NullRootDispatcher {
 public:
  std::int32_t OnRequestResult(XOBRA_CIM*, const Container& c) override {
    results.push_back(c);
    return 0;
  }
  std::int32_t OnSelfInfo(XOBRA_CIM*, const Container& c) override {
    selfInfo.push_back(c);
    return 0;
  }
  std::int32_t OnNewMail(const Container& c) override {
    newMail.push_back(c);
    return 0;
  }
  std::vector<Container> results;
  std::vector<Container> selfInfo;
  std::vector<Container> newMail;
};

inline std::string Utf8(const XOBRA_CString& s) { return platform::Utf16ToUtf8(s.View()); }
inline std::optional<std::string> TextValue(const Container& c, const char16_t* key) {
  auto value = platform::try_unbox<platform::String>(c->GetValue(platform::String(key)));
  if (!value) return std::nullopt;
  return platform::Utf16ToUtf8(value->View());
}
inline std::optional<std::int64_t> NumberValue(const Container& c, const char16_t* key) {
  const auto o = c->GetValue(platform::String(key));
  // Unboxing works only for the type that was stored, so three integer types are tried in turn.
  // The result is widened to 64 bits, which also keeps large unsigned values positive.
  if (auto v = platform::try_unbox<std::int32_t>(o)) return *v;
  if (auto v = platform::try_unbox<std::uint32_t>(o)) return *v;
  if (auto v = platform::try_unbox<std::int64_t>(o)) return *v;
  return std::nullopt;
}

// The decoded value of an url-encoded form field; nullopt when absent.
inline std::optional<std::string> FormField(const std::string& body, const std::string& name) {
  std::size_t start = 0;
  // Takes one pair between ampersands per turn. With body a=1&b=%2F and name b, the first pair
  // ends at 3, start moves to 4, and the pair b=%2F gives "/". After the last pair start passes
  // the size, which ends the loop.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    // A pair without an equals sign is compared whole and has an empty value. The first match is
    // returned; later ones with the same name are not looked at.
    if (pair.substr(0, eq) == name) {
      std::string raw = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
      std::string out;
      for (std::size_t i = 0; i < raw.size(); ++i) {
        // Needs two more characters after the percent sign; a shorter tail such as %2 is copied as
        // it stands. A plus is not turned into a space.
        if (raw[i] == '%' && i + 2 < raw.size()) {
          out.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
          i += 2;
        } else {
          out.push_back(raw[i]);
        }
      }
      return out;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// The final status of an action (waits at most `timeout`).
struct ActionEnd {
  platform::AsyncStatus status = platform::AsyncStatus::Started;
  platform::HRESULT error = 0;
};
inline ActionEnd WaitAction(const platform::Ref<platform::AsyncAction>& action,
                            std::chrono::milliseconds timeout = 30000ms) {
  // Sleeps between looks and does not run the root queue, so an action that needs the root thread
  // has to be waited for with the fixture's PumpAction(). After a timeout the returned status is
  // still Started.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (action->Status() == platform::AsyncStatus::Started && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(5ms);
  }
  return {action->Status(), action->ErrorCode()};
}

// LPS with 8-bit text: u32 length, bytes.
inline std::string Lps(const std::string& text) {
  std::string out(4, '\0');
  const auto n = static_cast<std::uint32_t>(text.size());
  // The length counts bytes and goes low byte first: "KEY" becomes 03 00 00 00 and then the three
  // letters. An empty text is just four zero bytes.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return out + text;
}
inline std::string U32(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// The usual order is to set keyMode_ and afterLogin_, call Login(), then pump until the answer is
// there. The server callbacks use members of the fixture, so the mode and the login counter are
// atomic and the hub's lists are behind hubLock_.
class WebSessionFixture : public ::testing::Test {
 public:
  // kIssue sends 1 and a key, kRefuse sends 0 and still a text, and kSilent sends nothing, which
  // leaves the request to run into its timeout.
  enum class KeyMode { kIssue, kRefuse, kSilent };

 protected:
  // The certificates are made once for the whole suite and shared by its tests, as making them
  // runs an outside tool.
  static void SetUpTestSuite() { pki_ = std::make_unique<velkin_test::TestPki>(); }
  static void TearDownTestSuite() { pki_.reset(); }

  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(pki_->Ok(), "the openssl command-line tool could not make the test certificates");
    // Must be in place before the first connection, or the certificates of the loopback servers
    // would not be accepted. It outlives the fixture, so TearDown() clears it again.
    platform::net::TlsSettings::SetAdditionalCaFile(pki_->CaFile());
    platform::system::Package::SetVersionForTest(platform::system::ParsePackageVersion("4.3.2.1"));
    previous_ = XOBRA_SetSettings(settings_);
    settings_->SetValue(platform::String(XOBRA_DeviceIdKey), platform::box(platform::String(u"dev-42")));

    velkin_ = std::make_unique<velkin_test::VelkinTestServer>(pki_->ServerCert(), pki_->ServerKey());
    webLogin_ = std::make_unique<velkin_test::HttpTestServer>(
        [this](const velkin_test::HttpRequestRecord&) {
          // Each login gets a new cookie value, c1, c2 and so on, so a test can tell a cached
          // cookie from a freshly fetched one.
          const int n = ++webLogins_;
          return velkin_test::HttpTestServer::Answer(
              200, "<html>ok</html>", "Set-Cookie: Fenwo=c" + std::to_string(n) + "; path=/\r\n");
        },
        pki_->ServerCert(), pki_->ServerKey());
    hub_ = std::make_unique<velkin_test::HttpTestServer>(
        [this](const velkin_test::HttpRequestRecord& r) -> std::string {
          // One lock covers both noting the request and choosing its answer, so the order of
          // hubRequests_ matches the order in which queued answers are used up. With none queued,
          // the hub answers success.
          std::lock_guard<std::mutex> guard(hubLock_);
          hubRequests_.push_back(r);
          if (hubAnswers_.empty()) return velkin_test::HttpTestServer::Answer(200, "{\"success\":1}");
          std::string answer = hubAnswers_.front();
          hubAnswers_.pop_front();
          return answer;
        },
        pki_->ServerCert(), pki_->ServerKey());

    options_.balancerAddress = XOBRA_CString(platform::Utf8ToUtf16(velkin_->BalancerAddress()));
    options_.reconnectDelayMs = 300;
    options_.connectTimeoutMs = 2000;
    options_.balancerLineTimeoutMs = 2000;
    options_.loginTimeoutMs = 5000;
    options_.sweepPeriodMs = 20;
    options_.pingTickMs = 50;
    // A tick is 100 ns here: 20000000 x 100 ns makes the 2 s. A server that stays silent costs a
    // test that long.
    options_.answerTimeoutTicks = 20000000;  // 2 s: long enough for a loaded machine
    web_.webLoginUrl = Text(webLogin_->Base());
    web_.redirectUrl = u"https://r.example";
    web_.profileHost = u"my.example";
    web_.mailHost = u"e.example";
    web_.pushHubUrl = Text(hub_->Base() + "/hub/");
    web_.presenceHost = u"presence.example";
    web_.applicationId = u"velkin-test";
  }

  void TearDown() override {
    if (session_) {
      // The session's timer posts to queue_, which goes with the fixture:
      // work still holding the session (a continuation on a pool thread) is
      // waited for, so the session never outlives the queue it posts to.
      std::weak_ptr<XOBRA_CVelkinIM> gone = session_;
      session_->Disconnect();
      // After this only unfinished work can still own the session. The weak pointer shows when the
      // last owner is gone, and pumping lets owners waiting in the root queue finish.
      session_.reset();
      EXPECT_TRUE(PumpUntil([&] { return gone.expired(); }, 10000ms))
          << "the session outlived its test";
    }
    PumpFor(0ms);
    // The servers go while the members their callbacks use are still alive. Left to the destructor
    // they would go later than hubLock_ and the hub lists, which are declared after them.
    velkin_.reset();
    webLogin_.reset();
    hub_.reset();
    XOBRA_SetSettings(previous_);
    platform::system::Package::ResetForTest();
    platform::net::TlsSettings::SetAdditionalCaFile("");
  }

  static XOBRA_CString Text(const std::string& s) { return XOBRA_CString(platform::Utf8ToUtf16(s)); }

  // The Velkin server's script: the login, then answers to the key requests
  // and the frames the test queued.
  void StartServer() {
    velkin_test::VelkinServerScript script;
    script.afterLogin = [this](velkin_test::VelkinServerConnection& c) {
      // The queued frames go out before any request is read, in the order the test gave.
      for (const std::string& frame : afterLogin_) c.WriteRaw(frame);
      while (std::optional<velkin_test::VelkinPacket> p = c.Read()) {
        if (p->header.msg != DwexCode::kGetFENWOSession) continue;
        switch (keyMode_.load()) {
          case KeyMode::kIssue:
            // The reply repeats the request's sequence number, which ties it to that request. The
            // plus and the ampersand in the key would spoil a link that did not escape them.
            c.Write(DwexCode::kGetFENWOSessionAck, p->header.seq, U32(1) + Lps("KEY+1&x"));
            break;
          case KeyMode::kRefuse:
            // The 0 alone marks the refusal; the key text beside it must be ignored.
            c.Write(DwexCode::kGetFENWOSessionAck, p->header.seq, U32(0) + Lps("KEY"));
            break;
          case KeyMode::kSilent:
            break;
        }
      }
    };
    velkin_->SetScript(script);
  }

  // The plus in the default login makes missing escaping visible in the links. Nothing is
  // connected yet, and TearDown() waits only for a session that the caller stores in session_.
  std::shared_ptr<XOBRA_CVelkinIM> MakeSession(const char16_t* loginText = u"alice+mail@velkin.net",
                                               bool withQueue = true) {
    auto login = std::make_shared<XOBRA_CVelkinLogin>();
    login->SetLogin(loginText);
    login->SetPassword(u"secret");
    auto session = std::make_shared<XOBRA_CVelkinIM>(login, &dispatcher_, withQueue ? queue_.get() : nullptr, options_);
    session->SetWebOptions(web_);
    return session;
  }

  // A logged-in session.
  void Login() {
    // The script must be set before Connect() reaches the server.
    StartServer();
    session_ = MakeSession();
    auto online = std::make_shared<XOBRA_CIMUserStatus>(XOBRA_CIMUserStatus::kOnline, XOBRA_CString(), XOBRA_CString());
    session_->SetRequestedStatus(online);
    session_->Connect(std::make_shared<XOBRA_CIMUserStatus>(*online));
    ASSERT_TRUE(PumpUntil([&] {
      return session_->GetCurrentStatus() && session_->GetCurrentStatus()->GetCode() == XOBRA_CIMUserStatus::kOnline;
    }));
  }

  template <typename Pred>
  bool PumpUntil(Pred done, std::chrono::milliseconds timeout = 30000ms) {
    return velkin_test::PumpUntil(*queue_, done, timeout, std::chrono::milliseconds(5));
  }
  void PumpFor(std::chrono::milliseconds time) { velkin_test::PumpFor(*queue_, time); }
  ActionEnd PumpAction(const platform::Ref<platform::AsyncAction>& action) {
    PumpUntil([&] { return action->Status() != platform::AsyncStatus::Started; });
    return {action->Status(), action->ErrorCode()};
  }

  std::vector<velkin_test::HttpRequestRecord> HubRequests() {
    std::lock_guard<std::mutex> guard(hubLock_);
    return hubRequests_;
  }
  void QueueHubAnswer(const std::string& answer) {
    std::lock_guard<std::mutex> guard(hubLock_);
    hubAnswers_.push_back(answer);
  }
  std::string HubBase() const { return hub_->Base() + "/hub/"; }

  static inline std::unique_ptr<velkin_test::TestPki> pki_;
  std::shared_ptr<MapSettings> settings_ = std::make_shared<MapSettings>();
  std::shared_ptr<XOBRA_ISettings> previous_;
  std::unique_ptr<velkin_test::VelkinTestServer> velkin_;
  std::unique_ptr<velkin_test::HttpTestServer> webLogin_;
  std::unique_ptr<velkin_test::HttpTestServer> hub_;
  std::atomic<int> webLogins_{0};
  std::atomic<KeyMode> keyMode_{KeyMode::kIssue};
  // The server script reads this without a lock, so fill it before Login().
  std::vector<std::string> afterLogin_;
  std::mutex hubLock_;
  std::vector<velkin_test::HttpRequestRecord> hubRequests_;
  std::deque<std::string> hubAnswers_;
  XOBRA_VelkinOptions options_;
  XOBRA_VelkinWebOptions web_;
  XOBRA_CMessageExecutor executor_;
  XOBRA_EVENT stop_ = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  // Built from executor_ and stop_, so it has to be declared after both.
  std::unique_ptr<XOBRA_CSemaphoreMessageQueue> queue_ = std::make_unique<XOBRA_CSemaphoreMessageQueue>(&executor_, stop_);
  RecordingDispatcher dispatcher_;
  // Declared last so that it is destroyed first: the session is given plain pointers to queue_ and
  // dispatcher_.
  std::shared_ptr<XOBRA_CVelkinIM> session_;
};

}  // namespace velkin_web_test
