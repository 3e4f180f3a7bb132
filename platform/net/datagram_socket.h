// DatagramSocket: a UDP socket in the shape of the platform's datagram
// socket. BindEndpointAsync binds to a local host (null: every interface)
// and service (empty: a port the system chooses) and starts receiving; each
// datagram is raised through MessageReceived on the network thread (its
// handlers must not block). GetOutputStreamAsync hands out an output stream
// per destination; a socket that sends before any bind is bound to any
// address and a system-chosen port first, and receives from then on.
// GetEndpointPairsAsync resolves a host name to its IPv4 addresses.
#pragma once

#include <cstdint>
#include <memory>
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
        bytes_(std::move(bytes)) {}
  Ref<HostName> RemoteAddress() const { return remote_address_; }
  String RemotePort() const { return remote_port_; }
  // A reader over the datagram's bytes (each call a new reader).
  Ref<DatagramDataReader> GetDataReader() const { return make<DatagramDataReader>(make<ByteBuffer>(bytes_)); }
  String GetRuntimeClassName() const override {
    return String(u"Windows.Networking.Sockets.DatagramSocketMessageReceivedEventArgs");
  }

 private:
  Ref<HostName> remote_address_;
  String remote_port_;
  std::vector<std::uint8_t> bytes_;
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
  // Stops receiving and sending; writes under way end canceled.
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
