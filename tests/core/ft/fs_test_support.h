// Shared pieces of the file-service suites: a settings store that keeps
// values in a map, the loopback file service with TLS and the settings
// pointing at it (the test CA trusted, the storage domain 127.0.0.1), files
// in a temporary folder, and waiting for operations.
#pragma once

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/ft/fs_errors.h"
#include "core/ft/fs_settings.h"
#include "platform/core/box.h"
#include "platform/net/stream_socket.h"
#include "platform/storage/storage_file.h"
#include "platform/threading/async_operation.h"
#include "platform/threading/sync.h"
#include "tests/servers/file_service_test_server.h"
#include "tests/servers/test_pki.h"
#include "tests/support/null_settings.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/temp_folder.h"

namespace fs_test {

inline XOBRA_CString U(const std::string& s) { return XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(s))); }
inline std::string N(const XOBRA_CString& s) { return platform::Utf16ToUtf8(s.View()); }

class MapSettings : public velkin_test::NullSettings {
 public:
  void SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) override {
    std::lock_guard<std::mutex> g(lock_);
    values_[std::u16string(key.View())] = value;
  }
  platform::Ref<platform::Object> GetValue(const platform::String& key) override {
    std::lock_guard<std::mutex> g(lock_);
    auto it = values_.find(std::u16string(key.View()));
    return it == values_.end() ? nullptr : it->second;
  }
  void SetText(const char16_t* key, const std::string& value) {
    SetValue(platform::String(key), platform::box(platform::String(platform::Utf8ToUtf16(value))));
  }

 private:
  std::mutex lock_;
  std::map<std::u16string, platform::Ref<platform::Object>> values_;
};

inline velkin_test::TestPki& Pki() {
  static velkin_test::TestPki pki;
  return pki;
}

class ServiceFixture {
 public:
  ServiceFixture()
      : settings_(std::make_shared<MapSettings>()),
        slot_(settings_),
        server_(Pki().Ok() ? Pki().ServerCert() : "", Pki().Ok() ? Pki().ServerKey() : "",
                std::chrono::milliseconds(5000)) {
    if (Pki().Ok()) platform::net::TlsSettings::SetAdditionalCaFile(Pki().CaFile());
    settings_->SetText(FsSettingsKeys::kServiceUrl, Pki().Ok() ? server_.HttpsBase() : server_.HttpBase());
    settings_->SetText(FsSettingsKeys::kStorageDomain, "127.0.0.1");
  }
  ~ServiceFixture() { platform::net::TlsSettings::SetAdditionalCaFile(""); }

  bool TlsReady() const { return Pki().Ok(); }
  velkin_test::FileServiceTestServer& Server() { return server_; }
  MapSettings& Settings() { return *settings_; }

  // A file of `bytes` in the test's folder.
  platform::Ref<platform::storage::StorageFile> MakeFile(const std::string& name, const std::string& bytes) {
    const auto path = folder_.Path() / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return platform::storage::StorageFile::GetFileFromFsPath(path);
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(folder_.Path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::shared_ptr<MapSettings> settings_;
  velkin_test::ScopedSettingsSlot slot_;
  velkin_test::FileServiceTestServer server_;
  velkin_test::TempFolder folder_;
};

inline XOBRA_EVENT NewStop() { return platform::sync::Event::Create(true, false); }

// Bytes 0, 1, ... 250, 0, 1 ... (a prime period, so a misplaced piece shows).
inline std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// Waits (bounded) until the operation has ended; its status.
inline platform::AsyncStatus WaitFor(const platform::Ref<platform::AsyncInfo>& op, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (op->Status() == platform::AsyncStatus::Started && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return op->Status();
}

// Cancels the operation and waits (at most 4 s) until `alive` has expired,
// that is until the operation's work has returned and let go of what it
// held; the time that took from the cancel (4 s or more when it never did).
template <class T>
std::chrono::steady_clock::duration CancelUntilReleased(const platform::Ref<platform::AsyncInfo>& op,
                                                        const std::weak_ptr<T>& alive) {
  const auto start = std::chrono::steady_clock::now();
  op->Cancel();
  while (!alive.expired() && std::chrono::steady_clock::now() - start < std::chrono::seconds(4))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return std::chrono::steady_clock::now() - start;
}

// The file-service code of a failed operation (0 when it did not fail).
inline int CodeOf(const platform::Ref<platform::AsyncInfo>& op) {
  return op->Status() == platform::AsyncStatus::Error ? ft::FsErrorCode(op->ErrorCode()) : 0;
}

}  // namespace fs_test
