// The network thread of the process: one Asio I/O context run by one thread,
// started on first use and kept for the life of the process (never joined,
// so no socket handler can run during static destruction). Only the socket
// implementation files use it.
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
