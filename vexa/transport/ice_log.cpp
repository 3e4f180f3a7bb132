/*
 * Sends the substrate's log to up to three files, each behind its own sink with its own lowest
 * severity. The constructor makes the folder, opens the files and registers the sinks; from then
 * on each message is masked and written by the sink that receives it.
 */
#include "vexa/transport/ice_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "rtc_base/logging.h"

namespace vexa::transport {

struct LogFiles::Sink final : public rtc::LogSink {
  Sink(int fd, std::shared_ptr<SecretMask> mask) : fd(fd), secrets(std::move(mask)) {}
  ~Sink() override { ::close(fd); }
  void OnLogMessage(const std::string& message) override {
    // Masking runs before the lock is taken; the lock covers the write loop, so the partial writes
    // of two messages cannot interleave.
    const std::string line = SecretMask::ApplyAll(secrets->Apply(message));
    std::lock_guard<std::mutex> hold(lock);
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
      // A write interrupted by a signal is repeated; after another failure the rest of the line is
      // dropped.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  int fd;
  std::shared_ptr<SecretMask> secrets;
  std::mutex lock;
};

namespace {

// Each missing folder of `folder` is made 0700.
bool MakePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  if (folder.has_parent_path() && folder.parent_path() != folder && !MakePrivateFolder(folder.parent_path())) {
    return false;
  }
  // EEXIST is accepted because another process may make the folder after the check above; the last
  // check still refuses a plain file of that name.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace

LogFiles::LogFiles(const std::string& logPath, const std::string& logPref, std::shared_ptr<SecretMask> secrets) {
  static constexpr const char* kSuffix[3] = {"_audio.log", "_video.log", "_capture.log"};
  static constexpr rtc::LoggingSeverity kLevel[3] = {rtc::LS_INFO, rtc::LS_WARNING, rtc::LS_ERROR};
  if (!MakePrivateFolder(logPath)) return;
  for (int i = 0; i < 3; ++i) {
    const std::string file = logPath + "/" + logPref + kSuffix[i];
    // An earlier log is emptied, and a symbolic link as the file itself is refused. The mode here
    // counts only for a new file, so fchmod also sets it on an existing one.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    ::fchmod(fd, 0600);
    sinks_[i] = std::make_unique<Sink>(fd, secrets);
    rtc::LogMessage::AddLogToStream(sinks_[i].get(), kLevel[i]);
  }
}

LogFiles::~LogFiles() {
  for (auto& sink : sinks_) {
    // Unregistered before the array frees the sinks, or the logger would call a destroyed one.
    if (sink) rtc::LogMessage::RemoveLogToStream(sink.get());
  }
}

bool LogFiles::IsAttached(int index) const { return index >= 0 && index < 3 && sinks_[index] != nullptr; }

}  // namespace vexa::transport
