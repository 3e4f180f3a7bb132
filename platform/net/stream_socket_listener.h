// StreamSocketListener: a TCP listener in the shape of the platform's
// stream-socket listener. BindEndpointAsync binds to a local host name and
// a service name (the port as decimal text; empty lets the system choose)
// and starts accepting; every accepted connection is raised through
// ConnectionReceived as a connected StreamSocket.
//
// Failures never throw at the call: a host that is not a local address, a
// port in use or one that needs privileges (443 for an ordinary user) fail
// the bind operation with the socket layer's code. ConnectionReceived runs
// on the network thread: its handlers must not block (post the work
// elsewhere). Close stops accepting at once; connections already raised
// are not touched. The destructor closes.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/event.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/net/network_information.h"
#include "platform/net/stream_socket.h"
#include "platform/threading/async_operation.h"

namespace platform::net {

class StreamSocketListener final : public Object {
 public:
  StreamSocketListener();
  ~StreamSocketListener() override;

  // Binds and listens (see above). A second bind fails with
  // E_ILLEGAL_METHOD_CALL; a bind after Close fails too.
  Ref<AsyncAction> BindServiceNameAsync(const String& service);
  Ref<AsyncAction> BindEndpointAsync(const Ref<HostName>& local, const String& service);
  // The bound port; 0 before the bind has completed.
  std::uint16_t LocalPort() const;
  // The bound port as decimal text (the listener's information); empty
  // before the bind has completed.
  String LocalPortText() const;
  // Stops accepting; a bind in progress ends canceled.
  void Close();

  Event<Ref<StreamSocketListener>, Ref<StreamSocket>> ConnectionReceived;

  String GetRuntimeClassName() const override {
    return String(u"Windows.Networking.Sockets.StreamSocketListener");
  }

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::net
