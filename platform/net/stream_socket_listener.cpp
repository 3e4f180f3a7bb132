/*
 * Runs a TCP accept loop and raises an event for each connection it takes. A bind checks the port
 * text in the caller's thread, then posts the opening of the acceptor to the strand and starts the
 * loop there; each finished accept starts the next until the acceptor is closed. The closed flag
 * and the port are atomic because callers touch them from outside the strand, while bindStarted is
 * used on the strand only.
 */
#include "platform/net/stream_socket_listener.h"

#include <asio.hpp>
#include <atomic>
#include <string>

#include "platform/net/net_runtime.h"
#include "platform/net/stream_socket_accept.h"

namespace platform::net {

using tcp = asio::ip::tcp;

// The acceptor lives on its own strand of the network thread; handlers hold
// the Impl and reach the listener object only weakly (through `owner`).
struct StreamSocketListener::Impl : std::enable_shared_from_this<StreamSocketListener::Impl> {
  explicit Impl(asio::io_context& io) : strand(asio::make_strand(io)), acceptor(strand) {}

  // Must stay declared before the acceptor, which is constructed from it.
  asio::strand<asio::io_context::executor_type> strand;
  tcp::acceptor acceptor;
  std::atomic<std::uint16_t> port{0};
  std::atomic<bool> closed{false};
  bool bindStarted = false;
  WeakRef<StreamSocketListener> owner;

  // The captured self keeps the Impl alive while an accept is pending, even when the listener
  // object is already gone.
  void AcceptNext() {
    auto self = shared_from_this();
    detail::AsyncAccept(acceptor, [self](HRESULT hr, Ref<StreamSocket> socket) {
      asio::post(self->strand, [self, hr, socket] {
        // A connection can arrive just as the listener closes; it is closed here instead of being
        // raised, and the loop ends.
        if (self->closed || !self->acceptor.is_open()) {
          if (socket) socket->Close();
          return;
        }
        if (hr == S_OK && socket) {
          if (auto listener = self->owner.Resolve()) {
            listener->ConnectionReceived.invoke(listener, socket);
          } else {
            socket->Close();
          }
        }
        self->AcceptNext();
      });
    });
  }
};

StreamSocketListener::StreamSocketListener() : impl_(std::make_shared<Impl>(NetRuntime::IoContext())) {
  impl_->owner = WeakRef<StreamSocketListener>(this);
}

StreamSocketListener::~StreamSocketListener() { Close(); }

Ref<AsyncAction> StreamSocketListener::BindServiceNameAsync(const String& service) {
  return BindEndpointAsync(nullptr, service);
}

Ref<AsyncAction> StreamSocketListener::BindEndpointAsync(const Ref<HostName>& local, const String& service) {
  auto op = AsyncAction::Create();
  std::string host = local ? local->RawName().ToUtf8() : std::string();
  // "[::1]" becomes "::1", the form make_address takes.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string portText = service.ToUtf8();
  unsigned long portValue = 0;
  if (!portText.empty()) {
    std::size_t used = 0;
    try {
      portValue = std::stoul(portText, &used);
    } catch (...) {
      used = 0;
    }
    // "80x" stops the conversion after two characters and "70000" exceeds a port's range, so both
    // are refused.
    if (used != portText.size() || portValue > 65535) {
      op->Fail(E_INVALIDARG);
      return op;
    }
  }
  auto impl = impl_;
  op->OnCancel([impl] {
    asio::post(impl->strand, [impl] {
      asio::error_code ignored;
      impl->acceptor.close(ignored);
    });
  });
  asio::post(impl->strand, [impl, op, host, portValue] {
    // The operation may have been canceled before the strand got to it.
    if (op->Status() != AsyncStatus::Started) return;
    if (impl->closed || impl->bindStarted) {
      op->Fail(E_ILLEGAL_METHOD_CALL);
      return;
    }
    // Stays set when a later step fails, so a listener gets one attempt to bind.
    impl->bindStarted = true;
    asio::error_code ec;
    asio::ip::address address = host.empty() ? asio::ip::address(asio::ip::address_v4::any())
                                              : asio::ip::make_address(host, ec);
    if (ec) {
      op->Fail(kErrorHostNotFound);
      return;
    }
    tcp::endpoint endpoint(address, static_cast<std::uint16_t>(portValue));
    impl->acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the one before succeeded, so ec keeps the first failure. The option
    // has to be set before bind to have effect.
    if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      asio::error_code ignored;
      impl->acceptor.close(ignored);
      op->Fail(detail::HResultOf(ec));
      return;
    }
    // Read back from the socket because port 0 lets the system choose, and stored before Complete
    // so that whoever waits for the bind sees it.
    impl->port = impl->acceptor.local_endpoint(ec).port();
    impl->AcceptNext();
    op->Complete();
  });
  return op;
}

std::uint16_t StreamSocketListener::LocalPort() const { return impl_->port; }

String StreamSocketListener::LocalPortText() const {
  const std::uint16_t port = impl_->port;
  return port == 0 ? String() : String::FromUtf8(std::to_string(port));
}

void StreamSocketListener::Close() {
  auto impl = impl_;
  // Set at once, ahead of the posted close, so work already queued on the strand sees it.
  impl->closed = true;
  asio::post(impl->strand, [impl] {
    asio::error_code ignored;
    impl->acceptor.close(ignored);
  });
}

}  // namespace platform::net
