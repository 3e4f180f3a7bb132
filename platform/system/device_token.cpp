#include "platform/system/device_token.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/core/exception.h"
#include "platform/storage/data_root.h"
#include "platform/storage/storage_error.h"

namespace platform::system {

namespace {

constexpr std::size_t kSaltSize = 32;
constexpr const char* kSaltName = "installation_salt";

std::mutex g_lock;
std::optional<std::filesystem::path> g_machine_id_path;

// The machine id: 32 hex digits on the first line, else empty.
std::string ReadMachineId(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  if (line.size() != 32) return {};
  for (char& c : line) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  }
  return line;
}

std::string MachineId() {
  std::optional<std::filesystem::path> test;
  {
    std::lock_guard<std::mutex> g(g_lock);
    test = g_machine_id_path;
  }
  if (test) return ReadMachineId(*test);
  std::string id = ReadMachineId("/etc/machine-id");
  if (id.empty()) id = ReadMachineId("/var/lib/dbus/machine-id");
  return id;
}

bool ReadSalt(const std::filesystem::path& path, std::vector<std::uint8_t>* salt) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::uint8_t> buf(kSaltSize + 1);
  std::size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != kSaltSize) return false;
  buf.resize(kSaltSize);
  *salt = std::move(buf);
  return true;
}

// The installation's salt, made on first use. Two processes that make it at
// once agree on one: each writes its own temporary file and links it into
// place; the loser reads the winner's.
std::vector<std::uint8_t> Salt() {
  static std::mutex salt_lock;  // one maker per process; the link settles it between processes
  std::lock_guard<std::mutex> g(salt_lock);
  std::filesystem::path dir = storage::SystemFolderPath();
  std::filesystem::path path = dir / kSaltName;
  std::vector<std::uint8_t> salt;
  if (ReadSalt(path, &salt)) return salt;

  salt.resize(kSaltSize);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) throw FailureException();
  std::filesystem::path temp = dir / (std::string(".~vk-salt-") + std::to_string(::getpid()));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) storage::ThrowErrno(errno);
  bool ok = ::write(fd, salt.data(), salt.size()) == static_cast<ssize_t>(salt.size()) && ::fsync(fd) == 0;
  int err = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(temp.c_str());
    storage::ThrowErrno(err);
  }
  if (::link(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    std::vector<std::uint8_t> existing;
    if (err == EEXIST && ReadSalt(path, &existing)) {
      ::unlink(temp.c_str());
      return existing;
    }
    // A damaged salt file (wrong size): replace it.
    if (err == EEXIST && ::rename(temp.c_str(), path.c_str()) == 0) return salt;
    ::unlink(temp.c_str());
    storage::ThrowErrno(err);
  }
  ::unlink(temp.c_str());
  return salt;
}

}  // namespace

std::vector<std::uint8_t> GetDeviceToken() {
  std::vector<std::uint8_t> salt = Salt();
  std::string id = MachineId();
  static const char kDomain[] = "velkin device token";
  // domain (with its 0x00), machine id, 0x00, salt: one block of the final
  // size, filled in place.
  std::vector<std::uint8_t> input(sizeof kDomain + id.size() + 1 + salt.size());
  auto at = std::copy(kDomain, kDomain + sizeof kDomain, input.begin());
  at = std::copy(id.begin(), id.end(), at);
  *at++ = 0;
  std::copy(salt.begin(), salt.end(), at);
  std::vector<std::uint8_t> digest(32);
  unsigned int len = 0;
  if (EVP_Digest(input.data(), input.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1 || len != 32)
    throw FailureException();
  return digest;
}

void SetMachineIdPathForTest(std::optional<std::filesystem::path> path) {
  std::lock_guard<std::mutex> g(g_lock);
  g_machine_id_path = std::move(path);
}

}  // namespace platform::system
