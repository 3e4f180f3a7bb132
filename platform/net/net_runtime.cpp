#include "platform/net/net_runtime.h"

#include <asio.hpp>
#include <thread>

namespace platform::net {

asio::io_context& NetRuntime::IoContext() {
  // Deliberately leaked: the thread runs until the process ends.
  static asio::io_context* context = [] {
    auto* io = new asio::io_context(1);
    // Held in a static so the leak checker sees it reachable for the
    // process's life.
    static auto* guard = new asio::executor_work_guard<asio::io_context::executor_type>(io->get_executor());
    (void)guard;
    std::thread([io] {
      for (;;) {
        try {
          io->run();
          return;
        } catch (...) {
          // A handler must not throw; keep the thread serving the others.
        }
      }
    }).detach();
    return io;
  }();
  return *context;
}

}  // namespace platform::net
