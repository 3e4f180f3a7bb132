/*
 * Sends and receives UDP datagrams through Asio, with the socket's state changed on one strand of
 * the network thread. Binding and opening an output stream post their work to that strand and
 * finish their async operation from there. Received datagrams pass from Receive through Deliver to
 * MessageReceived. A write may go straight from the caller's thread through a descriptor shared
 * under sendLock, and falls back to the strand when that is not possible. Close stops deliveries
 * and direct sends under their locks before it posts the closing of the socket.
 */
#include "platform/net/datagram_socket.h"

#include <sys/socket.h>

#include <array>
#include <asio.hpp>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/net/net_runtime.h"
#include "platform/net/stream_socket_accept.h"

namespace platform::net {

namespace {

using udp = asio::ip::udp;

// UDP's length field is 16 bits wide, so no datagram is longer than this and none is cut short on
// receipt.
constexpr std::size_t kMaxDatagram = 65536;
// Datagrams taken in one turn of the network thread.
constexpr int kReceiveBatch = 64;

String PortText(std::uint16_t port) { return String::FromUtf8(std::to_string(port)); }

// A port from its decimal text; nullopt for anything else. Empty gives 0.
std::optional<std::uint16_t> ParseService(const std::string& text) {
  if (text.empty()) return 0;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Tested after every digit, so a long run of digits cannot overflow: "65536" is refused at its
    // last digit, while "0080" gives 80.
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

void DatagramSocketMessageReceivedEventArgs::MakeTexts() const {
  // Set only by the constructor that takes ready texts. Without this return the formatting below
  // would replace that sender with one made from the zero ipv4_ and port_.
  if (texts_made_) return;
  std::call_once(texts_once_, [this] {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (ipv4_ >> 24) & 0xFFu, (ipv4_ >> 16) & 0xFFu, (ipv4_ >> 8) & 0xFFu,
                  ipv4_ & 0xFFu);
    remote_address_ = make<HostName>(String::FromUtf8(text));
    remote_port_ = PortText(port_);
  });
}

// The socket's state lives on the network thread's strand; handlers hold the
// Impl, so it outlives the DatagramSocket while operations run.
struct DatagramSocket::Impl : std::enable_shared_from_this<DatagramSocket::Impl> {
  // The socket and resolver take the strand as their executor, so it must be declared, and thus
  // constructed, before them.
  explicit Impl(asio::io_context& io) : strand(asio::make_strand(io)), socket(strand), resolver(strand) {}

  asio::strand<asio::io_context::executor_type> strand;
  udp::socket socket;
  udp::resolver resolver;
  bool bound = false;   // on the strand
  bool implicit = false;  // bound by a first send, not by a bind
  bool closed = false;  // on the strand
  std::array<std::uint8_t, kMaxDatagram> inbound{};
  udp::endpoint sender;

  // Delivery of received datagrams to the owner; cleared by Close, which
  // waits for a delivery that is running.
  std::recursive_mutex deliverLock;
  // Weak because the DatagramSocket owns this Impl: a strong reference would form a cycle, and the
  // destructor that calls Close would not run.
  WeakRef<DatagramSocket> owner;
  bool delivering = true;

  // Guards local, which is written on the strand and read from whichever thread asks for the
  // address or port.
  mutable std::mutex infoLock;
  std::optional<udp::endpoint> local;

  // Writes from the writer's own thread: the descriptor while the socket is
  // bound and open (-1 otherwise) and the writes waiting on the strand. A
  // write goes out at once only when none waits there, so datagrams leave
  // in the order of their writes; Close stops it before it returns.
  std::mutex sendLock;
  int sendHandle = -1;
  bool sendClosed = false;
  std::size_t strandWrites = 0;

  // sendClosed wins over a new descriptor: a bind already queued when Close is called still runs
  // on the strand, but cannot open the direct path again.
  void SetSendHandle(int handle) {
    std::lock_guard<std::mutex> g(sendLock);
    sendHandle = sendClosed ? -1 : handle;
  }
  void StopSends() {
    std::lock_guard<std::mutex> g(sendLock);
    sendClosed = true;
    sendHandle = -1;
  }
  // Pairs with the increment in WriteAsync and must run once on each way out of the posted write.
  // A missed call would leave the count above zero and send later writes through the strand for
  // good.
  void StrandWriteEnded() {
    std::lock_guard<std::mutex> g(sendLock);
    --strandWrites;
  }

  // On the strand: binds and starts receiving.
  asio::error_code BindNow(const udp::endpoint& at) {
    asio::error_code ec;
    // A bind posted before Close returned may still run after the socket was closed, and must not
    // open it again.
    if (closed) return asio::error::bad_descriptor;
    if (bound) return asio::error::already_open;
    socket.open(at.protocol(), ec);
    if (!ec) socket.bind(at, ec);
    if (ec) {
      // Closes the half-opened socket so a later bind can open it afresh. The close has its own
      // error variable, which keeps the bind's error for the caller.
      asio::error_code ignored;
      socket.close(ignored);
      return ec;
    }
    bound = true;
    SetSendHandle(socket.native_handle());
    // Asked of the system because a request for port 0 is bound to a port the system picked.
    const udp::endpoint chosen = socket.local_endpoint(ec);
    {
      std::lock_guard<std::mutex> g(infoLock);
      local = chosen;
    }
    Receive();
    return {};
  }

  void Receive() {
    auto self = shared_from_this();
    socket.async_receive_from(asio::buffer(inbound), sender,
                              asio::bind_executor(strand, [self](const asio::error_code& error, std::size_t n) {
                                // An aborted receive, or one that completed just before the socket
                                // was closed, ends the loop. Other errors deliver nothing but
                                // still arm the next receive, so one failure does not end
                                // reception.
                                if (error == asio::error::operation_aborted || self->closed ||
                                    !self->socket.is_open())
                                  return;
                                if (!error) {
                                  self->Deliver(n);
                                  self->DeliverWaiting();
                                }
                                self->Receive();
                              }));
  }

  // On the strand, after a delivery: datagrams that wait already are taken
  // at once rather than each through another round of the reactor, up to a
  // batch so the network thread's other sockets keep their turn.
  void DeliverWaiting() {
    // Together with the datagram that woke the handler, one turn delivers at most 65.
    for (int i = 0; i < kReceiveBatch; ++i) {
      if (closed || !socket.is_open()) return;
      // recvfrom overwrites the length with the size of the address it stored, so the full
      // capacity is set again each round.
      socklen_t length = static_cast<socklen_t>(sender.capacity());
      const ssize_t n =
          ::recvfrom(socket.native_handle(), inbound.data(), inbound.size(), MSG_DONTWAIT, sender.data(), &length);
      // Zero is a valid result here: an empty datagram is delivered with no bytes.
      if (n < 0) return;  // none waits (or an error the next receive sees)
      sender.resize(length);
      Deliver(static_cast<std::size_t>(n));
    }
  }

  void Deliver(std::size_t n) {
    // Copied because inbound is filled again by the next receive, while a handler may keep its
    // arguments.
    std::vector<std::uint8_t> bytes(inbound.begin(), inbound.begin() + static_cast<std::ptrdiff_t>(n));
    // An IPv4 sender goes as numbers: its texts are made only for a handler
    // that asks for them.
    const asio::ip::address from = sender.address();
    auto args = from.is_v4() ? make<DatagramSocketMessageReceivedEventArgs>(from.to_v4().to_uint(), sender.port(),
                                                                            std::move(bytes))
                             : make<DatagramSocketMessageReceivedEventArgs>(
                                   make<HostName>(String::FromUtf8(from.to_string())), PortText(sender.port()),
                                   std::move(bytes));
    Ref<DatagramSocket> target;  // released after the lock
    std::lock_guard<std::recursive_mutex> g(deliverLock);
    // The lock stays held through the handlers below. That is what lets StopDelivery wait for a
    // running one and be sure that none starts afterwards.
    if (!delivering) return;
    target = owner.Resolve();
    if (target) target->MessageReceived.invoke(target, args);
  }

  void StopDelivery() {
    // Blocks while a handler runs on another thread. A handler that itself calls Close gets
    // through, since the mutex is recursive.
    std::lock_guard<std::recursive_mutex> g(deliverLock);
    delivering = false;
  }
};

namespace {

// A stream with a fixed destination. It shares the Impl, so it may outlive the DatagramSocket; its
// writes then fail with kErrorNotConnected.
class DatagramOutputStream final : public IOutputStream {
 public:
  DatagramOutputStream(std::shared_ptr<DatagramSocket::Impl> impl, udp::endpoint to)
      : impl_(std::move(impl)), to_(to) {}

  // Tries a direct, non-blocking send first. If the socket has no usable descriptor, earlier
  // writes still wait, or the system would block, the bytes are copied and queued on the strand.
  Ref<AsyncOperation<std::uint32_t>> WriteAsync(const Ref<IBuffer>& buffer) override {
    auto op = AsyncOperation<std::uint32_t>::Create();
    // An empty buffer is accepted and goes out as an empty datagram; only a missing buffer, or a
    // length without bytes, is refused.
    if (!buffer || (buffer->Length() > 0 && !buffer->Bytes())) {
      op->Fail(E_INVALIDARG);
      return op;
    }
    const std::uint8_t* data = buffer->Bytes();
    const std::size_t length = buffer->Length();
    auto impl = impl_;
    {
      // Held across sendto: the descriptor is withdrawn under this lock before the socket is
      // closed, so its number cannot be closed and reused for another file during the call.
      std::unique_lock<std::mutex> g(impl->sendLock);
      if (impl->sendHandle >= 0 && impl->strandWrites == 0) {
        // The datagram goes out from this thread when the system takes it
        // at once; a full send buffer leaves it to the strand below.
        const ssize_t n = ::sendto(impl->sendHandle, data, length, MSG_DONTWAIT | MSG_NOSIGNAL, to_.data(),
                                   static_cast<socklen_t>(to_.size()));
        // Read at once, before another call can change errno.
        const int error = n < 0 ? errno : 0;
        if (n >= 0 || (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)) {
          // Released before the operation completes, so code run by the completion can write again
          // without locking a mutex this thread already holds.
          g.unlock();
          if (n >= 0)
            op->Complete(static_cast<std::uint32_t>(n));
          else
            op->Fail(detail::HResultOf(asio::error_code(error, asio::system_category())));
          return op;
        }
      }
      // Counted under the same lock that ruled out the direct send, so a write that follows sees
      // this one waiting and queues behind it.
      ++impl->strandWrites;
    }
    // The caller may reuse its buffer once this returns. The copy is shared with the completion
    // handler, which keeps it alive until the send has ended.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(data, data + length);
    const udp::endpoint to = to_;
    asio::post(impl->strand, [impl, op, bytes, to] {
      // Canceled while it waited: the datagram is not sent, but the write must still be counted
      // off.
      if (op->Status() != AsyncStatus::Started) {
        impl->StrandWriteEnded();
        return;
      }
      if (impl->closed || !impl->socket.is_open()) {
        impl->StrandWriteEnded();
        op->Fail(kErrorNotConnected);
        return;
      }
      impl->socket.async_send_to(asio::buffer(*bytes), to,
                                 asio::bind_executor(impl->strand, [impl, op, bytes](const asio::error_code& error,
                                                                                     std::size_t n) {
                                   // Counted off before the operation completes, so a write made
                                   // in response can go out directly again.
                                   impl->StrandWriteEnded();
                                   if (!error)
                                     op->Complete(static_cast<std::uint32_t>(n));
                                   else if (error == asio::error::operation_aborted)
                                     op->ReportCanceled();
                                   else
                                     op->Fail(detail::HResultOf(error));
                                 }));
    });
    return op;
  }
  String GetRuntimeClassName() const override { return String(u"Windows.Storage.Streams.IOutputStream"); }

 private:
  std::shared_ptr<DatagramSocket::Impl> impl_;
  udp::endpoint to_;
};

}  // namespace

DatagramSocket::DatagramSocket() : impl_(std::make_shared<Impl>(NetRuntime::IoContext())) {
  impl_->owner = WeakRef<DatagramSocket>(this);
}

// The closing that Close posts holds the Impl itself, so it still runs after this object is gone.
DatagramSocket::~DatagramSocket() { Close(); }

Ref<AsyncAction> DatagramSocket::BindEndpointAsync(const Ref<HostName>& local, const String& service) {
  auto op = AsyncAction::Create();
  const auto port = ParseService(service.ToUtf8());
  asio::error_code ec;
  asio::ip::address address = asio::ip::address_v4::any();
  // Takes numeric addresses only; a domain name sets ec and ends in E_INVALIDARG. With no local
  // host the address stays the IPv4 wildcard.
  if (local) address = asio::ip::make_address(local->CanonicalName().ToUtf8(), ec);
  if (!port || ec) {
    op->Fail(E_INVALIDARG);
    return op;
  }
  auto impl = impl_;
  const udp::endpoint at(address, *port);
  asio::post(impl->strand, [impl, op, at] {
    if (impl->bound && impl->implicit) {
      // Bound only for an earlier send: the explicit bind takes its place.
      asio::error_code ignored;
      // Withdrawn before the close, so no writer uses the old descriptor. Writes made meanwhile
      // queue behind this handler, and streams handed out earlier stay usable because they refer
      // to the Impl, not the descriptor.
      impl->SetSendHandle(-1);
      impl->socket.close(ignored);
      impl->bound = false;
    }
    if (impl->bound) {
      op->Fail(E_ILLEGAL_METHOD_CALL);
      return;
    }
    impl->implicit = false;
    const asio::error_code error = impl->BindNow(at);
    if (error)
      op->Fail(detail::HResultOf(error));
    else
      op->Complete();
  });
  return op;
}

Ref<AsyncOperation<Ref<IOutputStream>>> DatagramSocket::GetOutputStreamAsync(const Ref<HostName>& host,
                                                                             const String& service) {
  using Op = AsyncOperation<Ref<IOutputStream>>;
  auto op = Op::Create();
  if (!host) {
    op->Fail(E_INVALIDARG);
    return op;
  }
  auto impl = impl_;
  const std::string name = host->CanonicalName().ToUtf8();
  const std::string port = service.ToUtf8();
  // Runs on the strand after the lookup and tests bound only then, because an explicit bind may
  // have finished in the meantime. The wildcard address is of the destination's family, as the
  // socket could not send to the other one.
  auto finish = [impl, op](const udp::endpoint& to) {
    if (!impl->bound) {
      const asio::error_code error =
          impl->BindNow(udp::endpoint(to.address().is_v4() ? asio::ip::address(asio::ip::address_v4::any())
                                                           : asio::ip::address(asio::ip::address_v6::any()),
                                      0));
      if (error) {
        op->Fail(detail::HResultOf(error));
        return;
      }
      impl->implicit = true;
    }
    op->Complete(make<DatagramOutputStream>(impl, to));
  };
  asio::post(impl->strand, [impl, op, name, port, finish] {
    if (impl->closed) {
      op->Fail(kErrorNotConnected);
      return;
    }
    impl->resolver.async_resolve(
        name, port, udp::resolver::numeric_service,
        asio::bind_executor(impl->strand, [op, finish](const asio::error_code& error, udp::resolver::results_type r) {
          if (error || r.empty()) {
            op->Fail(error ? detail::HResultOf(error) : kErrorHostNotFound);
            return;
          }
          // Takes the first IPv4 address, or the first result when there is none: an IPv6 entry
          // followed by an IPv4 one gives the IPv4 one.
          udp::endpoint to = r.begin()->endpoint();
          for (const auto& entry : r)
            if (entry.endpoint().address().is_v4()) {
              to = entry.endpoint();
              break;
            }
          finish(to);
        }));
  });
  return op;
}

Ref<HostName> DatagramSocket::LocalAddress() const {
  std::lock_guard<std::mutex> g(impl_->infoLock);
  // Empty until the first successful bind; Close does not clear it.
  if (!impl_->local) return nullptr;
  return make<HostName>(String::FromUtf8(impl_->local->address().to_string()));
}

String DatagramSocket::LocalPort() const {
  std::lock_guard<std::mutex> g(impl_->infoLock);
  if (!impl_->local) return String();
  return PortText(impl_->local->port());
}

// The first two calls take effect before this returns; the socket itself closes later on the
// strand. Calling it again only repeats the same settings.
void DatagramSocket::Close() {
  impl_->StopDelivery();
  impl_->StopSends();
  auto impl = impl_;
  asio::post(impl->strand, [impl] {
    impl->closed = true;
    asio::error_code ignored;
    // Ends a pending lookup with an error, so the operation waiting for its stream fails instead
    // of finishing on a closed socket.
    impl->resolver.cancel();
    impl->socket.close(ignored);
  });
}

Ref<AsyncOperation<std::vector<Ref<EndpointPair>>>> DatagramSocket::GetEndpointPairsAsync(const Ref<HostName>& host,
                                                                                          const String& service,
                                                                                          std::uint32_t) {
  using Op = AsyncOperation<std::vector<Ref<EndpointPair>>>;
  auto op = Op::Create();
  if (!host) {
    op->Fail(E_INVALIDARG);
    return op;
  }
  // There is no socket here to own a resolver, so the handler's capture keeps this one alive until
  // the lookup ends.
  auto resolver = std::make_shared<udp::resolver>(NetRuntime::IoContext());
  const String serviceName = service;
  resolver->async_resolve(
      udp::v4(), host->RawName().ToUtf8(), service.ToUtf8(), udp::resolver::numeric_service,
      [resolver, op, serviceName](const asio::error_code& error, udp::resolver::results_type results) {
        if (error) {
          op->Fail(detail::HResultOf(error));
          return;
        }
        // Only the remote half is known: the local host is null and its service empty.
        std::vector<Ref<EndpointPair>> pairs;
        for (const auto& entry : results)
          pairs.push_back(make<EndpointPair>(nullptr, String(),
                                             make<HostName>(String::FromUtf8(entry.endpoint().address().to_string())),
                                             serviceName));
        op->Complete(std::move(pairs));
      });
  return op;
}

}  // namespace platform::net
