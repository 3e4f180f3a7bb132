// What the Velkin session benchmarks share: a root queue pumped on the bench
// thread, a feeder that hands byte bursts to the loopback server's
// connection, and a session logged in to that server (plain login: no
// certificates in a benchmark). Everything runs in the bench's own process;
// the server writes what the feeder gives it until the feeder is closed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/dispatcher/logins/velkin_login.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/velkin/velkin_im.h"
#include "platform/core/string.h"
#include "tests/servers/velkin_test_server.h"

namespace velkin_bench {

using Clock = std::chrono::steady_clock;

// Byte bursts handed from the bench thread to the server's connection.
class Feeder {
 public:
  void Push(std::string bytes) {
    {
      std::lock_guard<std::mutex> g(lock_);
      bursts_.push_back(std::move(bytes));
    }
    cv_.notify_all();
  }
  void Close() {
    {
      std::lock_guard<std::mutex> g(lock_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // The next burst; false once the feeder is closed and drained.
  bool Pop(std::string& out) {
    std::unique_lock<std::mutex> g(lock_);
    cv_.wait(g, [&] { return closed_ || !bursts_.empty(); });
    if (bursts_.empty()) return false;
    out = std::move(bursts_.front());
    bursts_.erase(bursts_.begin());
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<std::string> bursts_;
  bool closed_ = false;
};

// A blocking socket connected to 127.0.0.1:`port` (Nagle off); -1 on failure.
inline int ConnectLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  return fd;
}

// The session's root queue, pumped by the bench thread.
struct RootQueue {
  RootQueue() : stop(XOBRA_CreateEvent(nullptr, true, false, nullptr)) {
    queue = std::make_unique<XOBRA_CSemaphoreMessageQueue>(&executor, stop);
  }
  // Runs at most one queued message, waiting up to 10 ms for it.
  void Pump() {
    XOBRA_CMessage* message = nullptr;
    if (queue->GetMessage(message, 10)) queue->DispatchMessage(message);
  }
  XOBRA_CMessageExecutor executor;
  XOBRA_EVENT stop;
  std::unique_ptr<XOBRA_CSemaphoreMessageQueue> queue;
};

// A loopback Velkin server that, after the login, writes every burst of
// `feeder` to the connection and reads what the session writes until it
// closes.
inline std::unique_ptr<velkin_test::VelkinTestServer> FeedingServer(Feeder& feeder) {
  auto server = std::make_unique<velkin_test::VelkinTestServer>("", "", 60000);
  velkin_test::VelkinServerScript script;
  script.tls = velkin_test::VelkinServerScript::Tls::kFailure;
  script.afterLogin = [&feeder](velkin_test::VelkinServerConnection& c) {
    // What the session writes (the receipts of the messages) is read all
    // along: a server that stops reading would stall the session's writes
    // and end the connection after the write time-out.
    std::thread drain([&c] { c.ReadToEnd(); });
    std::string burst;
    while (feeder.Pop(burst)) c.WriteRaw(burst);
    drain.join();
  };
  server->SetScript(script);
  return server;
}

// Session options that reach `server` with a plain login.
inline XOBRA_VelkinOptions OptionsFor(const velkin_test::VelkinTestServer& server) {
  XOBRA_VelkinOptions options;
  options.balancerAddress = XOBRA_CString(platform::Utf8ToUtf16(server.BalancerAddress()));
  options.allowPlainLogin = true;
  return options;
}

inline std::shared_ptr<XOBRA_CVelkinLogin> BenchLogin() {
  auto login = std::make_shared<XOBRA_CVelkinLogin>();
  login->SetLogin(u"bench@velkin.net");
  login->SetPassword(u"bench");
  return login;
}

inline bool IsOnline(XOBRA_CVelkinIM& session) {
  return session.GetCurrentStatus()->GetCode() == XOBRA_CIMUserStatus::kOnline;
}

// Connects `session` as online and pumps `root` until it is (at most 10 s).
inline bool GoOnline(XOBRA_CVelkinIM& session, RootQueue& root) {
  auto online = std::make_shared<XOBRA_CIMUserStatus>(XOBRA_CIMUserStatus::kOnline, XOBRA_CString(), XOBRA_CString());
  session.SetRequestedStatus(online);
  session.Connect(std::make_shared<XOBRA_CIMUserStatus>(*online));
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!IsOnline(session) && Clock::now() < end) root.Pump();
  return IsOnline(session);
}

}  // namespace velkin_bench
