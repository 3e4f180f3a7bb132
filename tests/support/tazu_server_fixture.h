// The Tazu test server with TLS and an in-memory settings store, installed
// while the fixture lives, that points every host of the web API at it (the
// test CA trusted); text helpers and a login. Shared by the Tazu suites and
// the Tazu benchmarks (no test framework here).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/dispatcher/logins/tazu_login.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "core/tazu/qaro/qaro_settings.h"
#include "platform/net/stream_socket.h"
#include "platform/threading/sync.h"
#include "tests/servers/tazu_test_server.h"
#include "tests/servers/test_pki.h"
#include "tests/support/map_settings.h"
#include "tests/support/scoped_settings.h"

namespace tazu_test {

inline XOBRA_CString U(const std::string& s) { return XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(s))); }
inline std::string N(const XOBRA_CString& s) { return platform::Utf16ToUtf8(s.View()); }

using MapSettings = velkin_test::MapSettings;

// One set of test certificates for the whole program.
inline velkin_test::TestPki& SharedPki() {
  static velkin_test::TestPki pki;
  return pki;
}

// A Tazu test server with TLS, the settings (a `S`, installed for the test)
// pointing every host at it and the test CA trusted.
template <class S>
class BasicTazuServerFixture {
 public:
  BasicTazuServerFixture()
      : settings_(std::make_shared<S>()),
        slot_(settings_),
        server_(Pki().Ok() ? Pki().ServerCert() : "", Pki().Ok() ? Pki().ServerKey() : "",
                std::chrono::milliseconds(5000)) {
    if (Pki().Ok()) platform::net::TlsSettings::SetAdditionalCaFile(Pki().CaFile());
    settings_->SetText(QaroSettingsKeys::kApiUrl, server_.HttpBase());
    settings_->SetText(QaroSettingsKeys::kApiSecureUrl, server_.HttpsBase());
    settings_->SetText(QaroSettingsKeys::kLoginUrl, server_.HttpsBase());
    settings_->SetText(QaroSettingsKeys::kWebUrl, server_.HttpsBase());
    settings_->SetText(XOBRA_DeviceIdKey, "device-1");
  }
  ~BasicTazuServerFixture() { platform::net::TlsSettings::SetAdditionalCaFile(""); }

  bool TlsReady() const { return Pki().Ok(); }
  static velkin_test::TestPki& Pki() { return SharedPki(); }
  velkin_test::TazuTestServer& Server() { return server_; }
  S& Settings() { return *settings_; }
  const std::shared_ptr<S>& SharedSettings() const { return settings_; }

 private:
  std::shared_ptr<S> settings_;
  velkin_test::ScopedSettingsSlot slot_;
  velkin_test::TazuTestServer server_;
};

using TazuServerFixture = BasicTazuServerFixture<MapSettings>;

inline XOBRA_EVENT NewStop() { return platform::sync::Event::Create(true, false); }

// An answer envelope with status 200 around `<data>inner</data>`.
inline std::string Data(const std::string& inner = "") {
  return velkin_test::TazuTestServer::Envelope(200, "<data>" + inner + "</data>");
}

inline std::shared_ptr<XOBRA_CTazuLogin> MakeLogin(const std::string& login, const std::string& password) {
  auto record = std::make_shared<XOBRA_CTazuLogin>();
  record->SetLogin(U(login));
  record->SetPassword(U(password));
  return record;
}

}  // namespace tazu_test
