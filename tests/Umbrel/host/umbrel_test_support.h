// The fixture of the background-task library's suites: a fresh data root,
// the library loaded through the host's TaskLibrary, the loopback Velkin
// presence service (HTTPS) and the Tazu test server, and helpers that store
// logins (through the core's own serializer) and per-account values the way
// the program does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/dispatcher/logins/im_root_logins.h"
#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/logins/velkin_login.h"
#include "core/dispatcher/settings/settings.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "core/tazu/qaro/qaro_settings.h"
#include "core/velkin/velkin_web_options.h"
#include "platform/background/background_task_host.h"
#include "platform/background/task_library.h"
#include "platform/core/box.h"
#include "platform/net/stream_socket.h"
#include "platform/notifications/notifications.h"
#include "tests/servers/http_test_server.h"
#include "tests/servers/tazu_test_server.h"
#include "tests/servers/test_pki.h"
#include "tests/support/require_tool.h"
#include "tests/support/temp_data_root.h"

namespace umbrel_test {

using platform::Ref;
using platform::String;
using platform::background::IBackgroundTask;
using platform::background::TaskLibrary;

inline XOBRA_CString U(const std::string& s) { return XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(s))); }

// The two accounts StoreLogins can write. VelkinKey and TazuKey build their keys from the same
// names, so a stored value belongs to the login a test saved.
inline constexpr const char* kVelkinLogin = "alice@velkin.net";
inline constexpr const char* kTazuLogin = "bob";

class UmbrelFixture : public ::testing::Test {
 protected:
  // The certificates are made once per suite and shared by its tests through the static pki_,
  // since making them runs an external tool.
  static void SetUpTestSuite() { pki_ = std::make_unique<velkin_test::TestPki>(); }
  static void TearDownTestSuite() { pki_.reset(); }

  void SetUp() override {
    // The skip comes before any server or setting exists. GoogleTest still calls TearDown after a
    // skipped SetUp, so TearDown must cope with empty pointers.
    VELKIN_SKIP_UNLESS_AVAILABLE(pki_->Ok(), "the openssl command-line tool could not make the test certificates");
    platform::background::BackgroundTaskHost::ResetForTest();
    platform::notifications::NotificationLog::ResetForTest();
    platform::net::TlsSettings::SetAdditionalCaFile(pki_->CaFile());
    // The handler captures this and reads presenceStatus_ and stall_, so the server must not
    // outlive the fixture; TearDown resets it while both members still exist.
    presence_ = std::make_unique<velkin_test::HttpTestServer>(
        velkin_test::HttpTestServer::Serve([this](const velkin_test::HttpRequestRecord&,
                                                  velkin_test::LoopbackConnection& c) { ServePresence(c); }),
        pki_->ServerCert(), pki_->ServerKey());
    tazu_ = std::make_unique<velkin_test::TazuTestServer>(pki_->ServerCert(), pki_->ServerKey(),
                                                         std::chrono::milliseconds(5000));
    // The addresses can be stored only now, because the ports belong to servers that are already
    // constructed.
    Text(XOBRA_VelkinWebSettingsKeys::kPresenceHost, "127.0.0.1:" + std::to_string(presence_->Port()));
    Text(QaroSettingsKeys::kApiUrl, tazu_->HttpBase());
    Text(QaroSettingsKeys::kApiSecureUrl, tazu_->HttpsBase());
    Text(QaroSettingsKeys::kLoginUrl, tazu_->HttpsBase());
    Text(QaroSettingsKeys::kWebUrl, tazu_->HttpsBase());
    Text(XOBRA_DeviceIdKey, "device-1");
    std::string error;
    // A failed load is fatal here, so the test body does not run with a null library_.
    library_ = TaskLibrary::Load(VELKIN_UMBREL_FILE, &error);
    ASSERT_TRUE(library_) << error;
  }

  void TearDown() override {
    platform::background::BackgroundTaskHost::ResetForTest();
    // Null when SetUp skipped before creating the servers.
    if (tazu_) tazu_->Release();
    // A handler still waiting in ServePresence sees this at its next 10 ms step and leaves the
    // loop, rather than waiting out the whole bound.
    stall_ = false;
    // The library goes before the two servers that its tasks talk to.
    library_.reset();
    tazu_.reset();
    presence_.reset();
    platform::net::TlsSettings::SetAdditionalCaFile("");
  }

  // The presence service answers `presenceStatus_`, or holds the connection
  // while `stall_` is set (bounded).
  void ServePresence(velkin_test::LoopbackConnection& c) {
    // At most 500 steps of 10 ms, so about five seconds. With stall_ clear the loop ends at once
    // and the answer follows without delay.
    for (int i = 0; i < 500 && stall_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Still stalled at the bound: the handler returns without writing an answer.
    if (stall_.load()) return;
    c.Write(velkin_test::HttpTestServer::Answer(presenceStatus_.load(), "{}"));
  }

  static std::shared_ptr<XOBRA_CSettings> Store() { return XOBRA_CSettings::Global(); }
  static void Text(const char16_t* key, const std::string& value) {
    Store()->SetValue(String(key), platform::box(String::FromUtf8(value)));
  }
  static void Value(const std::string& key, Ref<platform::Object> value) {
    Store()->SetValue(String::FromUtf8(key), std::move(value));
  }
  static std::string Prefix(const char* login, const char16_t* protocol) {
    return std::string(login) + "###" + platform::Utf16ToUtf8(protocol);
  }
  static std::string VelkinKey(const char* name) { return Prefix(kVelkinLogin, XOBRA_CIMLoginData::kVelkinProtocol) + name; }
  static std::string TazuKey(const char* name) { return Prefix(kTazuLogin, XOBRA_CIMLoginData::kTazuProtocol) + name; }
  static std::optional<int> Number(const std::string& key) {
    return platform::try_unbox<std::int32_t>(Store()->GetValue(String::FromUtf8(key)));
  }
  // An empty optional becomes a null reference, which lets a test tell "no status" from a status
  // of 0.
  static Ref<platform::Object> Int(std::optional<int> v) { return v ? platform::box<std::int32_t>(*v) : nullptr; }

  // Stores the root logins (Velkin and/or Tazu, in this order) with their
  // active flags, through the core's serializer.
  struct Stored {
    // With these defaults a designated initializer names just what a test wants. An active flag
    // has no effect unless its account is stored too.
    bool velkin = false;
    bool velkinActive = false;
    bool tazu = false;
    bool tazuActive = false;
  };
  // The Tazu session address is built from the running server, so this can be called only after
  // SetUp has created tazu_. With neither account chosen, an empty list is still saved.
  void StoreLogins(const Stored& s) {
    auto logins = std::make_shared<XOBRA_CIMRootLogins>();
    if (s.velkin) {
      auto v = std::make_shared<XOBRA_CVelkinLogin>();
      v->SetLogin(U(kVelkinLogin));
      v->SetActive(s.velkinActive);
      logins->Add(v);
    }
    if (s.tazu) {
      auto t = std::make_shared<XOBRA_CTazuLogin>();
      t->SetLogin(U(kTazuLogin));
      t->SetPassword(U("pw"));
      t->SetToken(U("T1"));
      t->SetSessionKey(U("key"));
      // The session id appears both inside the fetch address and as the second argument; the two
      // must stay the same.
      t->SetSession(U(tazu_->HttpBase() + "/aim/fetchEvents?aimsid=SID-1"), U("SID-1"));
      t->SetActive(s.tazuActive);
      logins->Add(t);
    }
    XOBRA_GetLoginSettings()->SaveRootLogins(logins);
  }
  // The active Velkin account with a push token.
  void VelkinAccount(std::optional<int> requested = std::nullopt, std::optional<int> bg = std::nullopt,
                     bool token = true) {
    StoreLogins({.velkin = true, .velkinActive = true});
    Value(VelkinKey("background_push_notification_token"), token ? platform::box(String(u"tok/1")) : nullptr);
    // With the default arguments both statuses are written as null references, not skipped.
    Value(VelkinKey("last_requested_status"), Int(requested));
    Value(VelkinKey("last_background_task_status"), Int(bg));
  }

  // The show= values the presence service received, in order.
  std::vector<std::string> Shows() const {
    std::vector<std::string> shows;
    for (const auto& r : presence_->Requests()) {
      const std::size_t at = r.target.find("?show=");
      // The marker is six characters long, so the value starts at at + 6: for "/x?show=3" at is 2
      // and the rest from index 8 is "3". A target without the marker is kept whole, so an
      // unexpected request shows up in the comparison.
      shows.push_back(at == std::string::npos ? r.target : r.target.substr(at + 6));
    }
    return shows;
  }
  std::vector<std::string> TazuPaths() const {
    std::vector<std::string> paths;
    for (const auto& r : tazu_->Requests()) paths.push_back(r.path);
    return paths;
  }
  // Counts accepted connections, not requests, so a connection that never sent a request is
  // included.
  int Connections() const { return presence_->AcceptedCount() + tazu_->AcceptedCount(); }

  Ref<IBackgroundTask> Make(const char16_t* name) { return library_->ActivateInstance(name); }
  // Runs a new task of `name` on this thread; the platform failure's code,
  // or S_OK.
  platform::HRESULT Run(const char16_t* name) { return Run(Make(name)); }
  // The task gets a null instance. A platform::Exception becomes its code; an exception of another
  // type passes through to the test.
  static platform::HRESULT Run(const Ref<IBackgroundTask>& task) {
    try {
      task->Run(nullptr);
      return platform::S_OK;
    } catch (const platform::Exception& e) {
      return e.HResult();
    }
  }

  static inline std::unique_ptr<velkin_test::TestPki> pki_;
  // Declared ahead of the servers and the library, so the data root is destroyed after them.
  velkin_test::TempDataRoot root_;
  std::unique_ptr<velkin_test::HttpTestServer> presence_;
  std::unique_ptr<velkin_test::TazuTestServer> tazu_;
  std::unique_ptr<TaskLibrary> library_;
  // Atomic, as is stall_, so a test can change it while a handler of the presence server reads it.
  std::atomic<int> presenceStatus_{200};
  std::atomic<bool> stall_{false};
};

}  // namespace umbrel_test
