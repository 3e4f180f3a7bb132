/*
 * Reads a JSON settings file into one process-wide value and answers lookups from it.
 * ReadDebugSettings opens and checks the file, parses it and replaces the value only on success.
 * GetDebugString and GetDebugInt then look up members of the root object and fall back to the
 * caller's default. One mutex guards the value and the file's text. The folder helpers at the end
 * use neither.
 */
#include "vexa/api/debug_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <json/json.h>

#include "platform/storage/data_root.h"

namespace voip {

namespace {

// A developer's file of a few keys; anything larger is refused.
constexpr off_t kMaxFileBytes = 1 << 20;

// Guards both g_value and g_fileText.
std::mutex g_lock;
Json::Value g_value;     // null at start
std::string g_fileText;  // the last text read

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// -1 absent (or not the user's own), 0 unreadable, 1 read.
int ReadOwnFile(const std::filesystem::path& path, std::string* text) {
  // O_NOFOLLOW refuses a symbolic link as the last path part, and O_NONBLOCK keeps the open from
  // hanging on a pipe. The checks below use the open descriptor, so they describe the very file
  // that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  FileCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  // Mode 0644 passes; 0664 is refused for its group write bit.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return -1;
  if (st.st_size <= 0 || st.st_size > kMaxFileBytes) return 0;
  std::string buffer(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  // A read may return less than asked, so it repeats until the buffer is full. A file that ends
  // early counts as unreadable.
  while (got < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    got += static_cast<std::size_t>(n);
  }
  // The text ends at its first zero byte.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  *text = std::move(buffer);
  return 1;
}

// The caller must hold g_lock for as long as it uses the result, which points into g_value.
const Json::Value* Member(const char* key) {
  if (key == nullptr || g_value.isNull() || !g_value.isObject() || g_value.empty()) return nullptr;
  return g_value.find(key, key + std::char_traits<char>::length(key));
}

}  // namespace

std::filesystem::path DebugSettingsPath() {
  if (const char* path = std::getenv("VELKIN_VOIP_DEBUG_FILE"); path != nullptr && *path != '\0') return path;
  return platform::storage::DataRoot() / "vexa" / "voip.zarnet.txt";
}

int ReadDebugSettings() {
  std::string text;
  // The file is read before the lock is taken, so lookups do not wait for the disk.
  const int read = ReadOwnFile(DebugSettingsPath(), &text);
  if (read < 0) return 1;
  std::lock_guard<std::mutex> guard(g_lock);
  g_fileText.clear();
  if (read == 0 || text.empty()) return 0;
  g_fileText = std::move(text);
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["strictRoot"] = false;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  // A text that does not parse leaves the earlier g_value in force.
  if (!reader->parse(g_fileText.data(), g_fileText.data() + g_fileText.size(), &parsed, &errors)) return 0;
  g_value = std::move(parsed);
  return 1;
}

std::string GetDebugString(const char* key, const std::string& def) {
  std::lock_guard<std::mutex> guard(g_lock);
  const Json::Value* member = Member(key);
  return member != nullptr && member->isString() ? member->asString() : def;
}

std::int32_t GetDebugInt(const char* key, std::int32_t def) {
  std::lock_guard<std::mutex> guard(g_lock);
  const Json::Value* member = Member(key);
  // 2.0 counts as 2, while 2.5 and true give the default.
  if (member == nullptr || member->isBool() || !member->isInt()) return def;
  return member->asInt();
}

// The setting lasts until the next successful ReadDebugSettings, which replaces the whole value.
void SetRtpDumpWrite() {
  std::lock_guard<std::mutex> guard(g_lock);
  // On a root that is not an object, the object replaces it.
  if (!g_value.isObject()) g_value = Json::Value(Json::objectValue);
  g_value["rtpDumpMode"] = 1;
}

void MakeDefaultLogFolder(std::string& folder) { folder = platform::storage::TemporaryFolderPath().string(); }

bool MakeDebugFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::filesystem::path built;
  // "/a/b" is built up as "/", "/a" and "/a/b", with the root skipped. An existing name is
  // accepted at each step even if it is a plain file, so the last line checks that a folder really
  // resulted.
  for (const auto& part : std::filesystem::path(folder)) {
    built /= part;
    if (part == built.root_path() || part.empty()) continue;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec);
}

void ResetDebugSettingsForTest() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_value = Json::Value();
  g_fileText.clear();
}

}  // namespace voip
