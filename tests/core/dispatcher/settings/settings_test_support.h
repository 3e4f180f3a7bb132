// Shared pieces of the settings suites: a fresh data root per test, a
// statistics collector fake that keeps counters and writes its file only
// when something changed (as the real collector does), and a fixture that
// installs a store of its own in the process-wide slot.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/dispatcher/settings/settings.h"
#include "core/dispatcher/stat/stat_interface.h"
#include "core/runtime/containers/tlv_object.h"
#include "tests/support/temp_data_root.h"

namespace settings_test {

// A fresh data root per test.
using velkin_test::TempDataRoot;

// The statistics collector as far as the store uses it. Counters live in a
// map; Save writes a small record tree through the process's store only
// when something changed since the last save.
class FakeStat : public IMStat::IStat {
 public:
  void IncrementCounter(XOBRA_CIM* session, const XOBRA_CString& name) override {
    Change([&] { ++counters_[Key(session, name)]; Log("IncrementCounter"); });
  }
  void IncrementTotal(XOBRA_CIM* session, const XOBRA_CString& name) override {
    Change([&] { ++totals_[Key(session, name)]; Log("IncrementTotal"); });
  }
  void SetInt(XOBRA_CIM* session, const XOBRA_CString& name, std::int32_t value) override {
    Change([&] { counters_[Key(session, name)] = value; Log("SetInt"); });
  }
  void SetString(XOBRA_CIM*, const XOBRA_CString&, const XOBRA_CString&) override {
    Change([&] { Log("SetString"); });
  }
  void AddTalk(XOBRA_CIM*, const IMStat::TalkSuccess&) override { Change([&] { Log("AddTalk"); }); }
  void AddError(XOBRA_CIM*, const std::shared_ptr<IMStat::QaroError>&) override {
    Change([&] { Log("AddError"); });
  }
  void AddFileSharing(XOBRA_CIM*, const std::shared_ptr<IMStat::FileSharingSuccess>&) override {
    Change([&] { Log("AddFileSharing"); });
  }
  bool UpdateProtocolUid(XOBRA_CIM*) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    Log("UpdateProtocolUid");
    return true;
  }
  void ResetAfterReport() override {
    Change([&] {
      counters_.clear();
      Log("ResetAfterReport");
    });
  }
  void Save() override {
    bool write;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      ++saveCalls_;
      write = changed_;
      changed_ = false;
    }
    if (write) {
      auto root = std::make_shared<CTLV_Object>(28);
      root->WriteUInt32(1, static_cast<std::uint32_t>(saveCalls_));
      // Counts attempts: whether the store could write is the store's tests' concern.
      if (auto settings = XOBRA_GetSettings()) static_cast<void>(settings->SaveTLVFile(XOBRA_CString(u"stat/stat.tlv"), root));
      ++fileWrites_;
    }
    { std::lock_guard<std::mutex> g(waitLock_); }  // a waiter between its check and its wait is not missed
    cv_.notify_all();
  }
  void Load() override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    Log("Load");
  }
  void Send(const XOBRA_EVENT& stopEvent) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    Log("Send");
    lastSendEvent_ = stopEvent;
  }

  // Waits (bounded, as a guard against a hang) until Save ran `count` times.
  bool WaitForSaves(int count) {
    std::unique_lock<std::mutex> g(waitLock_);
    return cv_.wait_for(g, std::chrono::seconds(30), [&] { return saveCalls_.load() >= count; });
  }

  std::int64_t Counter(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return counters_[name];
  }
  std::int64_t Total(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return totals_[name];
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return calls_;
  }
  int SaveCalls() const { return saveCalls_.load(); }
  int FileWrites() const { return fileWrites_.load(); }
  XOBRA_EVENT LastSendEvent() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return lastSendEvent_;
  }
  // Runs inside every changing call, with the collector's lock held.
  std::function<void()> onChange;

 private:
  static std::u16string Key(XOBRA_CIM* session, const XOBRA_CString& name) {
    return (session ? u"session:" : u"") + std::u16string(name.View());
  }
  template <class F>
  void Change(F&& f) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    f();
    changed_ = true;
    if (onChange) onChange();
  }
  void Log(const char* call) { calls_.push_back(call); }

  std::recursive_mutex lock_;
  std::map<std::u16string, std::int64_t> counters_;
  std::map<std::u16string, std::int64_t> totals_;
  std::vector<std::string> calls_;
  bool changed_ = false;
  std::atomic<int> saveCalls_{0};
  std::atomic<int> fileWrites_{0};
  XOBRA_EVENT lastSendEvent_;
  std::mutex waitLock_;
  std::condition_variable cv_;
};

// A fresh data root and a store of the test's own in the process-wide slot.
class SettingsFixture : public ::testing::Test {
 protected:
  explicit SettingsFixture(std::uint32_t flushIntervalMs = XOBRA_CSettings::kFlushIntervalMs)
      : stat_(std::make_shared<FakeStat>()),
        settings_(std::make_shared<XOBRA_CSettings>(stat_, flushIntervalMs)),
        previous_(XOBRA_SetSettings(settings_)) {}
  ~SettingsFixture() override {
    settings_->Stop();
    XOBRA_SetSettings(previous_);
  }

  TempDataRoot root_;
  std::shared_ptr<FakeStat> stat_;
  std::shared_ptr<XOBRA_CSettings> settings_;
  std::shared_ptr<XOBRA_ISettings> previous_;
};

// The inode of a file, 0 when it is missing (a rewrite through a temporary
// file gives the path a new inode).
inline std::uint64_t InodeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_ino);
}

// Writes a file of the given bytes, creating its folder.
inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace settings_test
