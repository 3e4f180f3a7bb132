// Inside the socket layer only: accepting a connection into a new
// StreamSocket (the socket's implementation is private to
// stream_socket.cpp). The handler runs on the network thread with S_OK and
// the socket, or with a failure code (E_ABORT when the acceptor closed) and
// null.
#pragma once

#include <asio/ip/tcp.hpp>
#include <functional>

#include "platform/core/hresult.h"
#include "platform/net/stream_socket.h"

namespace platform::net::detail {

using AcceptHandler = std::function<void(HRESULT, Ref<StreamSocket>)>;
void AsyncAccept(asio::ip::tcp::acceptor& acceptor, AcceptHandler handler);
// The socket layer's failure code of an Asio error.
HRESULT HResultOf(const asio::error_code& error);

}  // namespace platform::net::detail
