#include "platform/net/net_runtime.h"

#include <openssl/ssl.h>

#include <unistd.h>

#include <asio.hpp>
#include <thread>

namespace platform::net {

namespace {

// Stops the network thread when the process ends, before OpenSSL's own
// exit-time cleanup: a handler still queued then (a cancelled read whose
// socket it holds last) would otherwise free a TLS context on the network
// thread after OpenSSL has torn its locks down. Handlers left queued are
// never run; the context stays allocated, reachable from its static.
// Not in a child made by fork() (the thread is not in that process), nor
// when the network thread itself ends the process.
struct ExitStop {
  asio::io_context* io;
  std::thread* thread;
  pid_t owner;
  ~ExitStop() {
    if (::getpid() != owner) return;
    io->stop();
    if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
  }
};

}  // namespace

asio::io_context& NetRuntime::IoContext() {
  static asio::io_context* context = [] {
    // OpenSSL registers its exit-time cleanup when it initialises: do that
    // first, so the stop below (registered later) runs before it.
    OPENSSL_init_ssl(0, nullptr);
    auto* io = new asio::io_context(1);
    // Held in statics so the leak checker sees them reachable for the
    // process's life.
    static auto* guard = new asio::executor_work_guard<asio::io_context::executor_type>(io->get_executor());
    (void)guard;
    static auto* thread = new std::thread([io] {
      for (;;) {
        try {
          io->run();
          return;
        } catch (...) {
          // A handler must not throw; keep the thread serving the others.
        }
      }
    });
    static ExitStop stop{io, thread, ::getpid()};
    (void)stop;
    return io;
  }();
  return *context;
}

}  // namespace platform::net
