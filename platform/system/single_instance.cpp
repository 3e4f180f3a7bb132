/*
 * Passes one launch argument between two processes over a Unix stream socket, with a file lock
 * deciding which of them listens. Listen takes the lock, replaces the socket file and starts a
 * thread that runs Serve. SendToRunning connects, writes a length-prefixed message and waits for
 * the one-byte answer that ServePeer sends before it calls the handler. The descriptors are set up
 * before the thread starts and closed after it is joined, so they need no mutex; a pipe carries
 * the request to stop.
 */
#include "platform/system/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/core/byte_order.h"

namespace platform::system {

namespace {

// How long one peer may take to send its message.
constexpr int kPeerTimeoutMs = 2000;

// The error of create_directories is ignored because lstat then judges what is really there. lstat
// does not follow links, so a symbolic link in the folder's place is refused.
bool MakePrivateFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
  // An existing folder is tightened too: 0755 & 0077 leaves 0055, so it is set to 0700.
  if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // A path as long as sun_path is refused as well, which keeps at least one zero byte after the
  // text from the memset.
  if (text.empty() || text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.data(), text.size());
  return true;
}

// Waits until `fd` can be read or written; false on time-out or error.
bool WaitFor(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  // An error or hang-up reported without the wanted event counts as failure.
  return r > 0 && (p.revents & events) != 0;
}

// send may take only part of the bytes, so `done` moves on until all are out. The time-out bounds
// each wait, not the whole transfer.
bool WriteAll(int fd, const std::string& bytes, int timeout_ms) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (!WaitFor(fd, POLLOUT, timeout_ms)) return false;
    // MSG_NOSIGNAL turns a peer that has closed into an error return; otherwise SIGPIPE could end
    // the process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes; false on end, error or time-out.
bool ReadExactly(int fd, std::string& out, std::size_t size, int timeout_ms) {
  // New bytes go after what `out` already holds; ServePeer relies on this to build header and body
  // in one string.
  const std::size_t start = out.size();
  out.resize(start + size);
  std::size_t done = 0;
  while (done < size) {
    if (!WaitFor(fd, POLLIN, timeout_ms)) return false;
    const ssize_t n = ::recv(fd, out.data() + start + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// An empty variable counts as unset. Nothing is created here; Listen makes the folder.
std::filesystem::path DefaultInstanceChannelPath() {
  if (const char* explicit_path = std::getenv("VELKIN_INSTANCE_SOCKET"); explicit_path && *explicit_path) {
    return explicit_path;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::filesystem::path(runtime) / "velkin" / "instance";
  }
  return std::filesystem::path("/tmp") / ("velkin-" + std::to_string(::getuid())) / "instance";
}

std::optional<std::string> ReadInstanceMessage(std::string_view bytes) {
  platform::bytes::ByteReader reader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::uint32_t length = 0;
  if (!reader.ReadLE32(length) || length > kMaxInstanceMessage) return std::nullopt;
  // The subtraction cannot wrap, as the four length bytes have been read by now.
  if (bytes.size() - 4 != length) return std::nullopt;
  return std::string(bytes.substr(4));
}

// "abc" becomes 03 00 00 00 61 62 63: seven bytes, and 7 - 4 matches the length when read back.
// The size must fit 32 bits; SendToRunning checks the limit first.
std::string WriteInstanceMessage(std::string_view argument) {
  std::vector<std::uint8_t> header;
  platform::bytes::AppendLE32(header, static_cast<std::uint32_t>(argument.size()));
  std::string out(header.begin(), header.end());
  out.append(argument);
  return out;
}

struct SingleInstanceChannel::Impl {
  std::filesystem::path path;
  Handler handler;
  int lock_fd = -1;
  int listen_fd = -1;
  int stop_pipe[2] = {-1, -1};
  std::thread thread;

  // The order matters: the thread must end before its descriptors close, and the socket file must
  // go while the lock is still held, or a new listener's socket could be removed instead. The
  // handler must not destroy the channel, since the thread would then join itself.
  ~Impl() {
    if (stop_pipe[1] >= 0) {
      const char byte = 1;
      [[maybe_unused]] ssize_t n = ::write(stop_pipe[1], &byte, 1);
    }
    if (thread.joinable()) thread.join();
    if (listen_fd >= 0) {
      ::close(listen_fd);
      std::error_code error;
      std::filesystem::remove(path, error);
    }
    for (int fd : stop_pipe) {
      if (fd >= 0) ::close(fd);
    }
    if (lock_fd >= 0) ::close(lock_fd);  // drops the lock
  }

  void Serve() {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      const int r = ::poll(fds, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      // Stop is looked at before the listener, so a connection still waiting is not accepted
      // during shutdown.
      if (r < 0 || (fds[1].revents & POLLIN) != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int peer = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      ServePeer(peer);
      ::close(peer);
    }
  }

  // Peers are served one after another on this thread, so a slow handler delays the next one.
  void ServePeer(int peer) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.uid != ::getuid()) {
      return;  // another user's process is not heard
    }
    std::string bytes;
    if (!ReadExactly(peer, bytes, 4, kPeerTimeoutMs)) return;
    const std::uint32_t length = platform::bytes::LoadLE32(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    // Checked before the body is read, because ReadExactly allocates the full length up front.
    if (length > kMaxInstanceMessage) return;
    if (!ReadExactly(peer, bytes, length, kPeerTimeoutMs)) return;
    auto argument = ReadInstanceMessage(bytes);
    if (!argument) return;
    // Answered before the handler runs, so the sender does not wait for the launch to be handled.
    WriteAll(peer, std::string(1, '\1'), kPeerTimeoutMs);
    if (handler) handler(*argument);
  }
};

SingleInstanceChannel::SingleInstanceChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstanceChannel::~SingleInstanceChannel() = default;

std::unique_ptr<SingleInstanceChannel> SingleInstanceChannel::Listen(const std::filesystem::path& path,
                                                                     Handler handler) {
  sockaddr_un address{};
  if (!FillAddress(path, address) || !MakePrivateFolder(path.parent_path())) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->handler = std::move(handler);
  const std::string lock_path = path.string() + ".lock";
  impl->lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // LOCK_NB makes a second listener fail at once. The lock file itself stays on disk; what counts
  // is the lock on the open descriptor.
  if (impl->lock_fd < 0 || ::flock(impl->lock_fd, LOCK_EX | LOCK_NB) != 0) return nullptr;
  // We hold the lock: a socket left here belongs to a program that ended.
  std::error_code error;
  std::filesystem::remove(path, error);
  impl->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl->listen_fd < 0) return nullptr;
  // The mask strips group and other rights from the socket file as bind creates it. It applies to
  // the whole process, so it is put back right after.
  const mode_t old_mask = ::umask(0077);
  const int bound = ::bind(impl->listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(old_mask);
  if (bound != 0 || ::listen(impl->listen_fd, 8) != 0) {
    ::close(impl->listen_fd);
    // Keeps ~Impl from closing the descriptor a second time.
    impl->listen_fd = -1;
    return nullptr;
  }
  if (::pipe2(impl->stop_pipe, O_CLOEXEC) != 0) return nullptr;
  // The thread may use a plain pointer because ~Impl joins it before the members go away.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->Serve(); });
  return std::unique_ptr<SingleInstanceChannel>(new SingleInstanceChannel(std::move(impl)));
}

bool SingleInstanceChannel::SendToRunning(const std::filesystem::path& path, std::string_view argument,
                                          std::chrono::milliseconds timeout) {
  if (argument.size() > kMaxInstanceMessage) return false;
  sockaddr_un address{};
  if (!FillAddress(path, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int timeout_ms = static_cast<int>(timeout.count());
  bool taken = false;
  // With nobody listening, connect fails and the answer is false.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      WriteAll(fd, WriteInstanceMessage(argument), timeout_ms)) {
    std::string answer;
    taken = ReadExactly(fd, answer, 1, timeout_ms) && answer[0] == '\1';
  }
  ::close(fd);
  return taken;
}

}  // namespace platform::system
