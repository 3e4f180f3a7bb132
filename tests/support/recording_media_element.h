// Media elements for tests: each RecordingMediaElement writes what it is
// asked to do into a shared log, one line each: "new <n>", "category <n>
// <value>", "loop <n> <0|1>", "source <n> <file name> <mime>", "play <n>",
// "stop <n>" (n counts the elements of one ScopedRecordingMedia from 1).
// ScopedRecordingMedia installs them as the process's media elements for
// one scope and puts the previous factory back. Single thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/media_element.h"

namespace velkin_test {

struct MediaLog {
  std::vector<std::string> lines;
  int made = 0;
  // The lines that start with `prefix`.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
};

class RecordingMediaElement : public platform::media::MediaElement {
 public:
  RecordingMediaElement(std::shared_ptr<MediaLog> log, int number) : log_(std::move(log)), n_(number) {
    Write("new");
  }
  void AudioCategory(platform::media::AudioCategory category) override {
    MediaElement::AudioCategory(category);
    Write("category", std::to_string(static_cast<int>(category)));
  }
  void IsLooping(bool looping) override {
    MediaElement::IsLooping(looping);
    Write("loop", looping ? "1" : "0");
  }
  void SetSource(const std::filesystem::path& file, const platform::String& mime) override {
    source_ = file;
    Write("source", file.filename().string() + " " + mime.ToUtf8());
    if (AutoPlay()) Play();
  }
  void Play() override {
    State(platform::media::MediaElementState::Playing);
    Write("play");
  }
  void Stop() override {
    State(platform::media::MediaElementState::Stopped);
    Write("stop");
  }
  int Number() const { return n_; }
  const std::filesystem::path& Source() const { return source_; }

 private:
  void Write(const std::string& what, const std::string& more = {}) {
    log_->lines.push_back(what + " " + std::to_string(n_) + (more.empty() ? "" : " " + more));
  }
  std::shared_ptr<MediaLog> log_;
  int n_;
  std::filesystem::path source_;
};

class ScopedRecordingMedia {
 public:
  ScopedRecordingMedia() {
    auto log = log_;
    previous_ = platform::media::SetMediaElementFactory([log]() -> platform::Ref<platform::media::MediaElement> {
      return platform::make<RecordingMediaElement>(log, ++log->made);
    });
  }
  ~ScopedRecordingMedia() { platform::media::SetMediaElementFactory(std::move(previous_)); }
  ScopedRecordingMedia(const ScopedRecordingMedia&) = delete;
  ScopedRecordingMedia& operator=(const ScopedRecordingMedia&) = delete;
  MediaLog& Log() const { return *log_; }

 private:
  std::shared_ptr<MediaLog> log_ = std::make_shared<MediaLog>();
  platform::media::MediaElementFactory previous_;
};

}  // namespace velkin_test
