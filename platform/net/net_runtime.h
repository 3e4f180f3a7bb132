// The network thread of the process: one Asio I/O context run by one thread,
// started on first use and kept for the life of the process. At exit it is
// stopped and joined before OpenSSL's exit-time cleanup (handlers still
// queued are dropped, never run), so no socket is freed on it while the TLS
// library is torn down. Only the socket implementation files use it.
#pragma once

namespace asio {
class io_context;
}

namespace platform::net {

class NetRuntime {
 public:
  static asio::io_context& IoContext();
};

}  // namespace platform::net
