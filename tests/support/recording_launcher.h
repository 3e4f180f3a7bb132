// A launcher backend that records the links it is asked to open instead of
// starting a program. ScopedRecordingLauncher installs one for a scope and
// restores the desktop opener afterwards.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/system/launcher.h"

namespace velkin_test {

class RecordingLauncher final : public platform::system::ILauncherBackend {
 public:
  bool Launch(const platform::Uri& uri) override {
    std::lock_guard<std::mutex> lock(mutex_);
    links_.push_back(uri.AbsoluteUri());
    return result_;
  }
  bool LaunchFile(const std::filesystem::path& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.push_back(path);
    return result_;
  }
  // The files it was asked to open (only those the launcher accepted).
  std::vector<std::filesystem::path> Files() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_;
  }
  std::vector<platform::String> Links() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return links_;
  }
  void Result(bool started) {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = started;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<platform::String> links_;
  std::vector<std::filesystem::path> files_;
  bool result_ = true;
};

class ScopedRecordingLauncher {
 public:
  ScopedRecordingLauncher() : launcher_(std::make_shared<RecordingLauncher>()) {
    platform::system::Launcher::SetBackend(launcher_);
  }
  ~ScopedRecordingLauncher() { platform::system::Launcher::SetBackend(nullptr); }
  ScopedRecordingLauncher(const ScopedRecordingLauncher&) = delete;
  ScopedRecordingLauncher& operator=(const ScopedRecordingLauncher&) = delete;
  RecordingLauncher* operator->() const { return launcher_.get(); }

 private:
  std::shared_ptr<RecordingLauncher> launcher_;
};

}  // namespace velkin_test
