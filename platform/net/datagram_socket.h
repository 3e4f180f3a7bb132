// DatagramSocket: a UDP socket in the shape of the platform's datagram
// socket. BindEndpointAsync binds to a local host (null: every interface)
// and service (empty: a port the system chooses) and starts receiving; each
// datagram is raised through MessageReceived on the network thread (its
// handlers must not block). GetOutputStreamAsync hands out an output stream
// per destination; a socket that sends before any bind is bound to any
// address and a system-chosen port first, and receives from then on. A
// write the system takes at once goes out on the writer's thread and has
// ended when WriteAsync returns; otherwise it waits its turn on the network
// thread (datagrams leave in the order of their writes).
// GetEndpointPairsAsync resolves a host name to its IPv4 addresses.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/net/buffer.h"
#include "platform/net/endpoint_pair.h"
#include "platform/net/network_information.h"
#include "platform/threading/async_operation.h"

namespace platform::net {

// The bytes of one received datagram.
class DatagramDataReader final : public Object {
 public:
  explicit DatagramDataReader(Ref<IBuffer> buffer) : buffer_(std::move(buffer)) {}
  std::uint32_t UnconsumedBufferLength() const { return buffer_ ? buffer_->Length() : 0; }
  // Hands the buffer over; null when detached before.
  Ref<IBuffer> DetachBuffer() { return std::exchange(buffer_, nullptr); }
  String GetRuntimeClassName() const override { return String(u"Windows.Storage.Streams.DataReader"); }

 private:
  Ref<IBuffer> buffer_;
};

class DatagramSocketMessageReceivedEventArgs final : public Object {
 public:
  DatagramSocketMessageReceivedEventArgs(Ref<HostName> remote_address, String remote_port,
                                         std::vector<std::uint8_t> bytes)
      : remote_address_(std::move(remote_address)),
        remote_port_(std::move(remote_port)),
        bytes_(std::move(bytes)),
        texts_made_(true) {}
  // A datagram from an IPv4 sender given as numbers (`address` in host
  // order); the host name and port text are made when first asked for.
  DatagramSocketMessageReceivedEventArgs(std::uint32_t ipv4_address, std::uint16_t port,
                                         std::vector<std::uint8_t> bytes)
      : bytes_(std::move(bytes)), ipv4_(ipv4_address), port_(port), numbers_(true) {}

  Ref<HostName> RemoteAddress() const {
    MakeTexts();
    return remote_address_;
  }
  String RemotePort() const {
    MakeTexts();
    return remote_port_;
  }
  // The IPv4 sender as numbers, without text; false when these arguments
  // were made from a host name and port text (read those instead).
  bool RemoteIPv4(std::uint32_t* address, std::uint16_t* port) const {
    if (!numbers_) return false;
    *address = ipv4_;
    *port = port_;
    return true;
  }
  // A reader over the datagram's bytes (each call a new reader).
  Ref<DatagramDataReader> GetDataReader() const { return make<DatagramDataReader>(make<ByteBuffer>(bytes_)); }
  // The datagram's bytes as received, without a reader or a copy.
  const std::vector<std::uint8_t>& Data() const { return bytes_; }
  String GetRuntimeClassName() const override {
    return String(u"Windows.Networking.Sockets.DatagramSocketMessageReceivedEventArgs");
  }

 private:
  void MakeTexts() const;

  mutable std::once_flag texts_once_;
  mutable Ref<HostName> remote_address_;
  mutable String remote_port_;
  std::vector<std::uint8_t> bytes_;
  std::uint32_t ipv4_ = 0;
  std::uint16_t port_ = 0;
  bool numbers_ = false;
  bool texts_made_ = false;
};

// Writes buffers somewhere (IOutputStream); the result is the count written.
class IOutputStream : public Object {
 public:
  virtual Ref<AsyncOperation<std::uint32_t>> WriteAsync(const Ref<IBuffer>& buffer) = 0;
};

class DatagramSocket final : public Object {
 public:
  DatagramSocket();
  // Closes the socket.
  ~DatagramSocket() override;

  // Binds (see above). A second bind fails with E_ILLEGAL_METHOD_CALL; a
  // bind after sends that bound the socket on their own rebinds it.
  Ref<AsyncAction> BindEndpointAsync(const Ref<HostName>& local, const String& service);
  // A stream whose writes go as one datagram each to `host`:`service`
  // (a numeric address, or a name resolved once here).
  Ref<AsyncOperation<Ref<IOutputStream>>> GetOutputStreamAsync(const Ref<HostName>& host, const String& service);
  // The socket's information: the bound address (null before a bind) and
  // port as decimal text (empty before).
  Ref<HostName> LocalAddress() const;
  String LocalPort() const;
  // Stops receiving and sending: later writes fail, writes under way end
  // canceled.
  void Close();

  Event<Ref<DatagramSocket>, Ref<DatagramSocketMessageReceivedEventArgs>> MessageReceived;

  // The IPv4 addresses of `host` as pairs with that remote host name and
  // `service`, in the resolver's order. Sort options are not used.
  static Ref<AsyncOperation<std::vector<Ref<EndpointPair>>>> GetEndpointPairsAsync(const Ref<HostName>& host,
                                                                                    const String& service,
                                                                                    std::uint32_t sort_options);

  String GetRuntimeClassName() const override { return String(u"Windows.Networking.Sockets.DatagramSocket"); }

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::net
