/*
 * Runs installed proxy programs as child processes for tests. Each proxy constructor checks its
 * requirements, picks a port, writes configuration into its temporary folder, starts a
 * ChildProcess and waits until the port accepts a connection. A missing requirement ends the
 * constructor early with a reason in why_ and no process. The destructors stop the process first,
 * while its files still exist.
 */
#include "tests/servers/real_proxies.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/servers/loopback_server.h"

namespace velkin_test {

namespace {

bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace

// When fork fails, pid_ is -1: Running is then false and the destructor does nothing.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& output_file) {
  pid_ = ::fork();
  if (pid_ == 0) {
    int fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::setpgid(0, 0);
    // execv wants a null-terminated pointer array and does not search PATH, so the first argument
    // must be a path. If it fails, _exit ends the child without running the parent's exit handlers
    // or flushing its copied buffers.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  // This guard matters: with pid_ at -1 the second kill would signal every process it may reach.
  // Below, the negative pid addresses the child's whole group, and the plain pid covers a child
  // that has not yet called setpgid.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  ::kill(pid_, SIGTERM);
  // Allows 200 rounds of 10 ms, about 2 s, for a normal exit; after that SIGKILL and a blocking
  // wait make sure the child is reaped.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool ChildProcess::Running() const {
  if (pid_ <= 0) return false;
  int status = 0;
  // 0 means still alive. A child that has ended is reaped by this call, and later calls get -1,
  // which also reads as not running.
  return ::waitpid(pid_, &status, WNOHANG) == 0;
}

bool WaitForListening(std::uint16_t port, int timeout_ms) {
  // The steady clock keeps the bound right when the system time changes. A time-out of 0 makes no
  // attempt and gives false.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    // A refused connection on loopback returns at once, so without the pause this loop would spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

RealTinyproxy::RealTinyproxy(const std::string& user, const std::string& password, const std::string& upstream) {
  const std::string program = "/usr/bin/tinyproxy";
  if (!Executable(program)) {
    why_ = "tinyproxy is not installed";
    return;
  }
  port_ = LoopbackServer::UnusedPort();
  const std::string d = folder_.Path().string();
  {
    // The stream's scope ends before the process starts, so the file is complete when the proxy
    // reads it.
    std::ofstream conf(d + "/tinyproxy.conf");
    conf << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
         << "LogLevel Info\nLogFile \"" << d << "/tinyproxy.log\"\nPidFile \"" << d << "/tinyproxy.pid\"\n"
         << "DisableViaHeader Yes\n";
    // Without a user or an upstream the directive is left out altogether.
    if (!user.empty()) conf << "BasicAuth " << user << " " << password << "\n";
    if (!upstream.empty()) conf << "Upstream http " << upstream << "\n";
  }
  // -d keeps tinyproxy in the foreground, so the child's pid is the proxy's own.
  process_ = new ChildProcess({program, "-d", "-c", d + "/tinyproxy.conf"}, d + "/tinyproxy.out");
  ok_ = WaitForListening(port_);
  if (!ok_) why_ = "tinyproxy did not start";
}

// Runs before folder_ is destroyed; process_ is null after an early return, which delete accepts.
RealTinyproxy::~RealTinyproxy() { delete process_; }

RealDante::RealDante(const std::string& user, const std::string& password) {
  const std::string program = "/usr/sbin/danted";
  if (!Executable(program)) {
    why_ = "dante-server is not installed";
    return;
  }
  if (::geteuid() != 0) {
    why_ = "the SOCKS5 password check needs a PAM service file, which only root can install";
    return;
  }
  if (!Executable("/usr/bin/python3")) {
    why_ = "python3 is needed to write the PAM user file";
    return;
  }
  port_ = LoopbackServer::UnusedPort();
  const std::string d = folder_.Path().string();
  // The PAM service: pam_userdb over a Berkeley DB user file of this test
  // (written through Python's ndbm, which is Berkeley DB on Debian).
  const std::string service = "velkintest" + std::to_string(::getpid()) + "x" + std::to_string(port_);
  // The script gets the database path, user and password as arguments 1 to 3; the PAM line below
  // names the same path.
  const std::string make_db = "/usr/bin/python3 -c \"import dbm.ndbm,sys; d=dbm.ndbm.open(sys.argv[1],'c'); "
                              "d[sys.argv[2].encode()]=sys.argv[3].encode(); d.close()\" '" +
                              d + "/users' '" + user + "' '" + password + "'";
  if (std::system(make_db.c_str()) != 0) {
    why_ = "could not write the PAM user file";
    return;
  }
  // Set only now, so after an earlier return the destructor has nothing to remove. PAM finds a
  // service by its file name in this folder, so it cannot live in the temporary one.
  pam_service_file_ = "/etc/pam.d/" + service;
  {
    std::ofstream pam(pam_service_file_);
    pam << "auth required pam_userdb.so db=" << d << "/users crypt=none\naccount required pam_permit.so\n";
  }
  {
    std::ofstream conf(d + "/danted.conf");
    // pam.servicename has to equal the file name created above, and the port has to be the one
    // WaitForListening tries.
    conf << "logoutput: " << d << "/danted.log\n"
         << "internal: 127.0.0.1 port = " << port_ << "\nexternal: 127.0.0.1\n"
         << "clientmethod: none\nsocksmethod: pam.username none\n"
         << "user.privileged: root\nuser.unprivileged: root\n"
         << "client pass {\n  from: 127.0.0.1/32 to: 0.0.0.0/0\n}\n"
         << "socks pass {\n  from: 127.0.0.1/32 to: 0.0.0.0/0\n  command: connect\n  socksmethod: pam.username\n"
         << "  pam.servicename: " << service << "\n}\n"
         << "socks pass {\n  from: 127.0.0.1/32 to: 0.0.0.0/0\n  command: connect\n  socksmethod: none\n"
         << "}\n";
  }
  process_ = new ChildProcess({program, "-f", d + "/danted.conf", "-p", d + "/danted.pid", "-N", "1"},
                              d + "/danted.out");
  ok_ = WaitForListening(port_);
  if (!ok_) why_ = "danted did not start";
}

RealDante::~RealDante() {
  // danted is stopped before the service file it checks passwords with is removed.
  delete process_;
  if (!pam_service_file_.empty()) std::remove(pam_service_file_.c_str());
}

}  // namespace velkin_test
