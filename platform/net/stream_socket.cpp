/*
 * Runs TCP and TLS stream connections on asio, with buffered reader and writer helpers on top.
 * Public methods create an async operation, hook its cancellation and post the work to the
 * connection's strand, where handlers finish the operation. The connection state sits in a shared
 * Impl that pending handlers keep alive; atomics and infoLock serve the getters that other threads
 * call. A connection must be established before reads, writes or a TLS upgrade, and writes go out
 * one at a time in queue order. DataReader and DataWriter keep their own byte buffers and pass
 * whole blocks to and from the socket.
 */
#include "platform/net/stream_socket.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/core/exception.h"
#include "platform/net/net_runtime.h"
#include "platform/net/stream_socket_accept.h"
#include "platform/net/tls_trust.h"

namespace platform::net {

namespace {

// Guards g_additionalCa; both accessors copy the string under it, so no caller holds a reference
// into shared state.
std::mutex g_tlsLock;
std::string g_additionalCa;

using tcp = asio::ip::tcp;

// First size of a read's buffer; it doubles as bytes arrive.
constexpr std::size_t kFirstReadBlock = 64 * 1024;

// Named errors are matched before the system category, because several of them are system errors
// too and would otherwise get the generic form. That form puts the low 16 bits of the error number
// under 0x80070000: 110 (0x6E) becomes 0x8007006E.
HRESULT HResultFromError(const asio::error_code& ec) {
  if (!ec) return S_OK;
  if (ec == asio::error::operation_aborted) return E_ABORT;
  if (ec == asio::error::connection_refused) return kErrorConnectionRefused;
  if (ec == asio::error::connection_reset || ec == asio::error::broken_pipe) return kErrorConnectionReset;
  if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again ||
      ec == asio::error::no_data)
    return kErrorHostNotFound;
  if (ec == asio::error::not_connected || ec == asio::error::bad_descriptor) return kErrorNotConnected;
  if (ec.category() == asio::system_category())
    return static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(ec.value()) & 0xFFFFu));
  return E_FAIL;
}

// A TLS peer that drops the connection without a closing alert gives stream_truncated, which
// counts as an end here just like a plain eof.
bool IsEndOfStream(const asio::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

// The client context the connections share, made again only when the trust
// store changes. The cached context holds its store, so a store's address
// cannot be reused while it is cached.
std::shared_ptr<asio::ssl::context> ClientContext() {
  static std::mutex lock;
  static X509_STORE* forStore = nullptr;
  static std::shared_ptr<asio::ssl::context> cached;
  // AcquireTrustStore hands over a reference that is released at the end of this function;
  // SSL_CTX_set1_cert_store takes its own for the context.
  X509_STORE* store = AcquireTrustStore();
  std::lock_guard<std::mutex> g(lock);
  if (!cached || forStore != store) {
    auto fresh = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    // With no store the context has no roots, and verify_peer then makes handshakes fail instead
    // of skipping the check.
    if (store) SSL_CTX_set1_cert_store(fresh->native_handle(), store);
    fresh->set_verify_mode(asio::ssl::verify_peer);
    // Replacing the cached context does not disturb running connections: each keeps its own shared
    // pointer in tlsContext.
    cached = std::move(fresh);
    forStore = store;
  }
  if (store) X509_STORE_free(store);
  return cached;
}

}  // namespace

void TlsSettings::SetAdditionalCaFile(const std::string& path) {
  std::lock_guard<std::mutex> g(g_tlsLock);
  g_additionalCa = path;
}

std::string TlsSettings::AdditionalCaFile() {
  std::lock_guard<std::mutex> g(g_tlsLock);
  return g_additionalCa;
}

// The socket's state lives on the network thread's strand; every handler
// holds the Impl, so it outlives the StreamSocket while operations run.
struct StreamSocket::Impl : std::enable_shared_from_this<StreamSocket::Impl> {
  // The resolver and the socket are built on the strand, so their handlers run there by default.
  explicit Impl(asio::io_context& io) : strand(asio::make_strand(io)), resolver(strand), socket(strand) {}

  asio::strand<asio::io_context::executor_type> strand;
  tcp::resolver resolver;
  tcp::socket socket;
  std::shared_ptr<asio::ssl::context> tlsContext;
  // Refers to socket by reference, so it must stay declared after it: members are destroyed in
  // reverse order, which ends the TLS stream first.
  std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;
  std::string connectHost;
  // Atomic because IsConnected, IsTls and LocalPort read these from any thread without going
  // through the strand.
  std::atomic<bool> connected{false};
  std::atomic<bool> isTls{false};
  std::atomic<std::uint16_t> localPort{0};
  // The endpoints of the connection, for the socket's information.
  mutable std::mutex infoLock;
  std::optional<tcp::endpoint> localEndpoint;
  std::optional<tcp::endpoint> remoteEndpoint;
  // The peer ended the stream: later reads complete empty at once (the
  // reactor sends no second edge for an end it has reported).
  bool endOfStream = false;

  struct PendingWrite {
    std::vector<std::uint8_t> bytes;
    Ref<AsyncOperation<std::uint32_t>> op;
  };
  // The wire write points into the front entry's bytes, so that entry stays in place until its
  // handler runs. A deque fits, since push_back does not move existing elements.
  std::deque<PendingWrite> writes;  // the front one is on the wire

  // Called on the strand: aborts what runs on the socket.
  void CancelIo() {
    asio::error_code ignored;
    resolver.cancel();
    socket.cancel(ignored);
  }
  void CloseNow() {
    asio::error_code ignored;
    resolver.cancel();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    // Cleared again although Close has cleared it, because a connect finishing on the strand in
    // between may have set it to true.
    connected = false;
  }

  // Cancelling an operation aborts the socket's work on the strand.
  void HookCancel(AsyncInfo* op) {
    std::weak_ptr<Impl> weak = weak_from_this();
    op->OnCancel([weak] {
      if (auto self = weak.lock()) asio::post(self->strand, [self] { self->CancelIo(); });
    });
  }

  // Reads into the space after offset, through TLS once it is set up. The vector must have room
  // there and must be neither freed nor resized until the handler runs; ReadAsync ensures this by
  // sharing it with the handler.
  template <class Handler>
  void ReadSome(std::vector<std::uint8_t>& into, std::size_t offset, Handler&& handler) {
    auto buffer = asio::buffer(into.data() + offset, into.size() - offset);
    if (tls)
      tls->async_read_some(buffer, asio::bind_executor(strand, std::forward<Handler>(handler)));
    else
      socket.async_read_some(buffer, asio::bind_executor(strand, std::forward<Handler>(handler)));
  }

  // Must run on the strand with the TCP connection up. The operation passed in completes only when
  // the handshake does, so a connect with TLS reports a single result.
  void StartTls(const Ref<AsyncAction>& op, const std::string& host) {
    std::shared_ptr<asio::ssl::context> ctx = ClientContext();
    auto stream = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket, *ctx);
    SSL* ssl = stream->native_handle();
    if (!host.empty()) {
      asio::error_code addrEc;
      // Parsing decides which check applies. A DNS name is sent as SNI and matched against the
      // certificate's names; an IP address is matched against its IP entries and not sent, as SNI
      // does not allow address literals.
      asio::ip::make_address(host, addrEc);
      if (addrEc) {
        SSL_set_tlsext_host_name(ssl, host.c_str());
        SSL_set1_host(ssl, host.c_str());
      } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
      }
    }
    // Stored before the handshake starts, because the context and the stream must outlive it.
    tlsContext = std::move(ctx);
    tls = std::move(stream);
    auto self = shared_from_this();
    tls->async_handshake(asio::ssl::stream_base::client,
                         asio::bind_executor(strand, [self, op](const asio::error_code& error) {
                           if (!error) {
                             self->isTls = true;
                             op->Complete();
                             return;
                           }
                           if (error == asio::error::operation_aborted) {
                             op->ReportCanceled();
                             return;
                           }
                           HRESULT hr = E_FAIL;
                           // A rejected certificate surfaces as a general TLS error that
                           // HResultFromError would turn into E_FAIL, so the verify result is
                           // asked first. The mapped error is used only when verification found
                           // nothing wrong.
                           long verify = SSL_get_verify_result(self->tls->native_handle());
                           if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
                             hr = kErrorCertNameMismatch;
                           else if (verify != X509_V_OK)
                             hr = kErrorCertUntrusted;
                           else
                             hr = HResultFromError(error);
                           op->Fail(hr);
                         }));
  }

  // On the strand: the end of a connect.
  void OnConnectDone(const Ref<AsyncAction>& op, const asio::error_code& error, SocketProtectionLevel level,
                     const std::string& name) {
    if (error) {
      if (error == asio::error::operation_aborted)
        op->ReportCanceled();
      else
        op->Fail(HResultFromError(error));
      return;
    }
    OnConnected();
    asio::error_code nodelay;
    socket.set_option(tcp::no_delay(true), nodelay);
    if (level == SocketProtectionLevel::Ssl)
      StartTls(op, name);
    else
      op->Complete();
  }

  // On the strand, once connected.
  void OnConnected() {
    connected = true;
    asio::error_code ec;
    const tcp::endpoint local = socket.local_endpoint(ec);
    localPort = local.port();
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    // The lock covers just the two endpoints, which the address getters read from other threads.
    std::lock_guard<std::mutex> g(infoLock);
    localEndpoint = local;
    if (!ec) remoteEndpoint = remote;
  }

  // Starts the front write, if there is one. It must be called only when no write is running:
  // WriteAsync calls it for the first entry, and the handler calls it after removing the finished
  // one. Overlapping writes on one stream could mix their bytes.
  void WriteNext() {
    if (writes.empty()) return;
    auto self = shared_from_this();
    auto handler = [self](const asio::error_code& error, std::size_t written) {
      // Moved out before the operation is finished, so its bytes and operation stay valid while
      // the queue already shows the next entry.
      PendingWrite done = std::move(self->writes.front());
      self->writes.pop_front();
      if (!error)
        done.op->Complete(static_cast<std::uint32_t>(written));
      else if (error == asio::error::operation_aborted)
        done.op->ReportCanceled();
      else
        done.op->Fail(HResultFromError(error));
      // Runs after errors too, so each operation still queued gets a result of its own.
      self->WriteNext();
    };
    auto buffer = asio::buffer(writes.front().bytes);
    if (tls)
      asio::async_write(*tls, buffer, asio::bind_executor(strand, handler));
    else
      asio::async_write(socket, buffer, asio::bind_executor(strand, handler));
  }
};

StreamSocket::StreamSocket() : impl_(std::make_shared<Impl>(NetRuntime::IoContext())) {}

// Close only posts the shutdown; the posted job holds the Impl, so the destructor need not wait
// for the network thread.
StreamSocket::~StreamSocket() { Close(); }

// Resolves the host, tries its addresses in turn and, for Ssl, also does the handshake before
// completing. A null host fails at once with E_INVALIDARG; later errors arrive through the
// operation.
Ref<AsyncAction> StreamSocket::ConnectAsync(const Ref<HostName>& host, const String& service,
                                            SocketProtectionLevel level) {
  auto op = AsyncAction::Create();
  if (!host) {
    op->Fail(E_INVALIDARG);
    return op;
  }
  impl_->HookCancel(op.get());
  std::string name = host->RawName().ToUtf8();
  // The resolver wants an IPv6 address without brackets: "[::1]" becomes "::1".
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  std::string port = service.ToUtf8();
  auto impl = impl_;
  asio::post(impl->strand, [impl, op, name, port, level] {
    // The operation may have been cancelled while this job waited for the strand; no connection is
    // started then.
    if (op->Status() != AsyncStatus::Started) return;
    asio::error_code ignored;
    // A socket can be connected again: the old connection is closed and its TLS stream, end mark
    // and flags are cleared, so nothing of it leaks into the new one.
    impl->socket.close(ignored);
    impl->tls.reset();
    impl->endOfStream = false;
    impl->isTls = false;
    impl->connected = false;
    impl->connectHost = name;
    // numeric_service means the service must be a number such as "443"; a name such as "https" is
    // not looked up and fails the resolve.
    impl->resolver.async_resolve(
        name, port, tcp::resolver::numeric_service,
        asio::bind_executor(impl->strand, [impl, op, name, level](const asio::error_code& error,
                                                                   tcp::resolver::results_type results) {
          if (error) {
            if (error == asio::error::operation_aborted)
              op->ReportCanceled();
            else
              op->Fail(HResultFromError(error));
            return;
          }
          // Checked again, since a cancel that comes after the resolver has finished can no longer
          // abort it, and the connect would otherwise go ahead.
          if (op->Status() != AsyncStatus::Started) return;
          // IPv4 addresses first.
          std::vector<tcp::endpoint> endpoints;
          // Two passes put IPv4 first and keep the resolver's order within each family.
          // async_connect then tries them one by one until one succeeds.
          for (const auto& entry : results)
            if (entry.endpoint().address().is_v4()) endpoints.push_back(entry.endpoint());
          for (const auto& entry : results)
            if (!entry.endpoint().address().is_v4()) endpoints.push_back(entry.endpoint());
          asio::async_connect(
              impl->socket, endpoints,
              asio::bind_executor(impl->strand, [impl, op, name, level](const asio::error_code& e, const tcp::endpoint&) {
                impl->OnConnectDone(op, e, level, name);
              }));
        }));
  });
  return op;
}

// Connects to a literal address, optionally from a given local address and port. No name is
// resolved: a remote host that is not an IP address sets ec and is refused with E_INVALIDARG, as
// is any level but PlainSocket.
Ref<AsyncAction> StreamSocket::ConnectAsync(const Ref<EndpointPair>& endpoints, SocketProtectionLevel level) {
  auto op = AsyncAction::Create();
  asio::error_code ec;
  const auto remote = endpoints && endpoints->RemoteHostName()
                          ? asio::ip::make_address(endpoints->RemoteHostName()->CanonicalName().ToUtf8(), ec)
                          : asio::ip::address();
  // strtoul gives 0 for text without a leading number, which the check below refuses for the
  // remote port. A local port of 0 lets the system choose.
  unsigned long remotePort = 0, localPort = 0;
  std::string localHost, localService;
  if (endpoints) {
    remotePort = std::strtoul(endpoints->RemoteServiceName().ToUtf8().c_str(), nullptr, 10);
    if (endpoints->LocalHostName()) localHost = endpoints->LocalHostName()->CanonicalName().ToUtf8();
    localService = endpoints->LocalServiceName().ToUtf8();
    if (!localService.empty()) localPort = std::strtoul(localService.c_str(), nullptr, 10);
  }
  if (!endpoints || ec || remote.is_unspecified() || remotePort == 0 || remotePort > 0xFFFF || localPort > 0xFFFF ||
      level != SocketProtectionLevel::PlainSocket) {
    op->Fail(E_INVALIDARG);
    return op;
  }
  // The wildcard address must be of the remote's family, or the bind to a given local port would
  // fail.
  asio::ip::address local = remote.is_v4() ? asio::ip::address(asio::ip::address_v4::any())
                                           : asio::ip::address(asio::ip::address_v6::any());
  if (!localHost.empty()) {
    local = asio::ip::make_address(localHost, ec);
    if (ec) {
      op->Fail(E_INVALIDARG);
      return op;
    }
  }
  impl_->HookCancel(op.get());
  auto impl = impl_;
  const tcp::endpoint to(remote, static_cast<std::uint16_t>(remotePort));
  const tcp::endpoint from(local, static_cast<std::uint16_t>(localPort));
  asio::post(impl->strand, [impl, op, to, from] {
    if (op->Status() != AsyncStatus::Started) return;
    asio::error_code e;
    impl->socket.close(e);
    // Opened by hand because a bind has to come between open and connect. The bind is left out
    // when neither a local address nor a port was given.
    impl->socket.open(to.protocol(), e);
    if (!e && (from.port() != 0 || !from.address().is_unspecified())) impl->socket.bind(from, e);
    if (e) {
      op->Fail(HResultFromError(e));
      return;
    }
    // Kept for a later UpgradeToSslAsync without a validation host, which then checks the
    // certificate against this address.
    impl->connectHost = to.address().to_string();
    impl->socket.async_connect(to, asio::bind_executor(impl->strand, [impl, op](const asio::error_code& error) {
      impl->OnConnectDone(op, error, SocketProtectionLevel::PlainSocket, std::string());
    }));
  });
  return op;
}

// Starts TLS on a connection that is already up, for protocols that begin in plain text. Without a
// validation host the certificate is checked against the host used to connect.
Ref<AsyncAction> StreamSocket::UpgradeToSslAsync(SocketProtectionLevel level, const Ref<HostName>& validation_host) {
  auto op = AsyncAction::Create();
  if (level != SocketProtectionLevel::Ssl) {
    op->Fail(E_INVALIDARG);
    return op;
  }
  impl_->HookCancel(op.get());
  std::string name = validation_host ? validation_host->RawName().ToUtf8() : std::string();
  auto impl = impl_;
  asio::post(impl->strand, [impl, op, name] {
    if (op->Status() != AsyncStatus::Started) return;
    // A TLS stream can be started once per connection. The stream stays set after a failed
    // handshake, so a second try gets E_ILLEGAL_METHOD_CALL.
    if (!impl->connected || impl->tls) {
      op->Fail(impl->tls ? E_ILLEGAL_METHOD_CALL : kErrorNotConnected);
      return;
    }
    impl->StartTls(op, name.empty() ? impl->connectHost : name);
  });
  return op;
}

// With Partial, completes after the first bytes arrive; otherwise it gathers until count is
// reached. An end of stream is no failure: the result is then shorter than count, possibly empty.
// A count of 0 completes at once, without looking at the connection.
Ref<AsyncOperation<std::vector<std::uint8_t>>> StreamSocket::ReadAsync(std::uint32_t count,
                                                                      InputStreamOptions options) {
  using Op = AsyncOperation<std::vector<std::uint8_t>>;
  auto op = Op::Create();
  if (count == 0) {
    op->Complete({});
    return op;
  }
  impl_->HookCancel(op.get());
  auto impl = impl_;
  const bool partial = options == InputStreamOptions::Partial;
  asio::post(impl->strand, [impl, op, count, partial] {
    if (op->Status() != AsyncStatus::Started) return;
    if (!impl->connected) {
      op->Fail(kErrorNotConnected);
      return;
    }
    if (impl->endOfStream) {
      op->Complete({});
      return;
    }
    // The buffer grows with the bytes that arrive (doubling, up to the
    // count): a peer that announces a large block and sends little costs
    // little.
    auto data = std::make_shared<std::vector<std::uint8_t>>(std::min<std::size_t>(count, kFirstReadBlock));
    auto got = std::make_shared<std::size_t>(0);
    // The function holds itself through the captured pointer, which keeps it alive between reads.
    // Each finishing path must therefore set it to null, or the cycle would keep the buffer, the
    // operation and the Impl forever.
    auto step = std::make_shared<std::function<void()>>();
    *step = [impl, op, data, got, count, partial, step]() {
      // Grows only when full. For a count of 200000 the sizes are 65536, 131072 and then 200000,
      // where doubling is capped by the count.
      if (*got == data->size()) data->resize(std::min<std::size_t>(count, data->size() * 2));
      impl->ReadSome(*data, *got, [impl, op, data, got, count, partial, step](const asio::error_code& error, std::size_t n) {
        *got += n;
        if (error && !IsEndOfStream(error)) {
          *step = nullptr;
          if (error == asio::error::operation_aborted)
            op->ReportCanceled();
          else
            op->Fail(HResultFromError(error));
          return;
        }
        if (error) impl->endOfStream = true;
        if (error || partial || *got == count || op->Status() != AsyncStatus::Started) {
          // Cuts off the unused tail, so the result's size is the number of bytes received.
          data->resize(*got);
          *step = nullptr;
          op->Complete(std::move(*data));
          return;
        }
        (*step)();
      });
    };
    (*step)();
  });
  return op;
}

// Takes over the bytes and completes with the number written once the block has been passed to the
// stream. An empty block completes with 0 and never enters the queue.
Ref<AsyncOperation<std::uint32_t>> StreamSocket::WriteAsync(std::vector<std::uint8_t> bytes) {
  auto op = AsyncOperation<std::uint32_t>::Create();
  if (bytes.empty()) {
    op->Complete(0);
    return op;
  }
  impl_->HookCancel(op.get());
  auto impl = impl_;
  asio::post(impl->strand, [impl, op, bytes = std::move(bytes)]() mutable {
    if (op->Status() != AsyncStatus::Started) return;
    if (!impl->connected) {
      op->Fail(kErrorNotConnected);
      return;
    }
    impl->writes.push_back({std::move(bytes), op});
    // A size of 1 means nothing was being written. Otherwise the running write's handler reaches
    // this entry in its turn.
    if (impl->writes.size() == 1) impl->WriteNext();
  });
  return op;
}

void StreamSocket::Close() {
  auto impl = impl_;
  // Cleared here as well as on the strand, so IsConnected turns false as soon as the caller
  // returns from Close.
  impl->connected = false;
  asio::post(impl->strand, [impl] { impl->CloseNow(); });
}

bool StreamSocket::IsConnected() const { return impl_->connected; }
bool StreamSocket::IsTls() const { return impl_->isTls; }
std::uint16_t StreamSocket::LocalPort() const { return impl_->localPort; }

namespace {

// Null until a connection has been made. Callers hold infoLock, since the endpoint is passed by
// reference.
Ref<HostName> AddressName(const std::optional<tcp::endpoint>& endpoint) {
  if (!endpoint) return nullptr;
  return make<HostName>(String::FromUtf8(endpoint->address().to_string()));
}

String PortText(const std::optional<tcp::endpoint>& endpoint) {
  if (!endpoint) return String();
  return String::FromUtf8(std::to_string(endpoint->port()));
}

}  // namespace

// The endpoints are not cleared on close, so the address getters still answer afterwards.
Ref<HostName> StreamSocket::LocalAddress() const {
  std::lock_guard<std::mutex> g(impl_->infoLock);
  return AddressName(impl_->localEndpoint);
}

String StreamSocket::LocalPortText() const {
  std::lock_guard<std::mutex> g(impl_->infoLock);
  return PortText(impl_->localEndpoint);
}

Ref<HostName> StreamSocket::RemoteAddress() const {
  std::lock_guard<std::mutex> g(impl_->infoLock);
  return AddressName(impl_->remoteEndpoint);
}

String StreamSocket::RemotePort() const {
  std::lock_guard<std::mutex> g(impl_->infoLock);
  return PortText(impl_->remoteEndpoint);
}

namespace detail {

// Accepts one connection and reports it to the handler with S_OK, or an error code with a null
// socket. The Impl exists before the peer does, because asio accepts into a ready socket.
void AsyncAccept(asio::ip::tcp::acceptor& acceptor, AcceptHandler handler) {
  auto impl = std::make_shared<StreamSocket::Impl>(NetRuntime::IoContext());
  acceptor.async_accept(impl->socket, [impl, handler = std::move(handler)](const asio::error_code& error) {
    if (error) {
      handler(error == asio::error::operation_aborted ? E_ABORT : HResultFromError(error), nullptr);
      return;
    }
    // Called outside the strand, which works here because no StreamSocket has been given this Impl
    // yet and nothing else can touch it.
    impl->OnConnected();
    asio::error_code ignored;
    impl->socket.set_option(tcp::no_delay(true), ignored);
    handler(S_OK, make<StreamSocket>(impl));
  });
}

HRESULT HResultOf(const asio::error_code& error) { return HResultFromError(error); }

}  // namespace detail

// ---- DataReader ----

struct DataReader::Buffer {
  std::mutex lock;
  std::vector<std::uint8_t> bytes;
  // Bytes before this index have been handed out. It never exceeds bytes.size(), which the length
  // subtractions below rely on.
  std::size_t consumed = 0;
};

DataReader::DataReader(Ref<StreamSocket> socket) : socket_(std::move(socket)), buffer_(std::make_shared<Buffer>()) {}

// Reads from the socket and appends to the buffer, completing with the number of bytes added. A
// number below count can mean a Partial read or the end of the stream.
Ref<AsyncOperation<std::uint32_t>> DataReader::LoadAsync(std::uint32_t count) {
  auto op = AsyncOperation<std::uint32_t>::Create();
  if (!socket_) {
    op->Fail(E_ILLEGAL_METHOD_CALL);
    return op;
  }
  auto read = socket_->ReadAsync(count, options_);
  // Held weakly, so a reader dropped during a load is not kept alive by it; the bytes are then
  // discarded and the count is still reported.
  std::weak_ptr<Buffer> weakBuffer = buffer_;
  op->OnCancel([read] { read->Cancel(); });
  read->Completed([op, weakBuffer](const Ref<AsyncOperation<std::vector<std::uint8_t>>>& r, AsyncStatus status) {
    if (status == AsyncStatus::Completed) {
      std::vector<std::uint8_t> bytes = r->GetResults();
      if (auto buffer = weakBuffer.lock()) {
        std::lock_guard<std::mutex> g(buffer->lock);
        // Drops what was already read before appending, so the buffer does not grow over many
        // loads. With 10 bytes held, 4 consumed and 6 arriving, it ends with 12 bytes and consumed
        // at 0.
        if (buffer->consumed > 0) {
          buffer->bytes.erase(buffer->bytes.begin(), buffer->bytes.begin() + static_cast<std::ptrdiff_t>(buffer->consumed));
          buffer->consumed = 0;
        }
        buffer->bytes.insert(buffer->bytes.end(), bytes.begin(), bytes.end());
      }
      op->Complete(static_cast<std::uint32_t>(bytes.size()));
    } else if (status == AsyncStatus::Canceled) {
      op->ReportCanceled();
    } else {
      op->Fail(r->ErrorCode());
    }
  });
  return op;
}

std::uint32_t DataReader::UnconsumedBufferLength() const {
  std::lock_guard<std::mutex> g(buffer_->lock);
  return static_cast<std::uint32_t>(buffer_->bytes.size() - buffer_->consumed);
}

// All or nothing: asking for more than is buffered throws E_BOUNDS and consumes nothing. It never
// waits for the network, so LoadAsync must have completed first.
void DataReader::ReadBytes(std::uint8_t* out, std::uint32_t count) {
  std::lock_guard<std::mutex> g(buffer_->lock);
  if (count > buffer_->bytes.size() - buffer_->consumed) throw Exception(E_BOUNDS);
  if (count > 0) std::memcpy(out, buffer_->bytes.data() + buffer_->consumed, count);
  buffer_->consumed += count;
}

std::vector<std::uint8_t> DataReader::ReadBytes(std::uint32_t count) {
  std::vector<std::uint8_t> out(count);
  ReadBytes(out.data(), count);
  return out;
}

// Gives up the reader's reference, so destroying the reader no longer closes the socket. Buffered
// bytes stay readable, but LoadAsync fails from then on.
Ref<StreamSocket> DataReader::DetachStream() { return std::exchange(socket_, nullptr); }

// ---- DataWriter ----

DataWriter::DataWriter(Ref<StreamSocket> socket) : socket_(std::move(socket)) {}

// Only gathers bytes in memory; nothing is sent until StoreAsync. A null pointer is accepted with
// a count of 0.
void DataWriter::WriteBytes(const std::uint8_t* data, std::size_t count) {
  if (count > 0) pending_.insert(pending_.end(), data, data + count);
}

// Hands all gathered bytes to the socket and leaves the buffer empty for the next block, whatever
// the write's outcome. Without a socket the bytes stay pending and the operation fails.
Ref<AsyncOperation<std::uint32_t>> DataWriter::StoreAsync() {
  if (!socket_) return AsyncOperation<std::uint32_t>::FromError(E_ILLEGAL_METHOD_CALL);
  return socket_->WriteAsync(std::exchange(pending_, {}));
}

// Bytes not yet stored stay in the writer and are not sent, so StoreAsync belongs before this
// call.
Ref<StreamSocket> DataWriter::DetachStream() { return std::exchange(socket_, nullptr); }

}  // namespace platform::net
