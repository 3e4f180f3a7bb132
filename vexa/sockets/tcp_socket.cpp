/*
 * Turns the platform's asynchronous stream sockets into Winsock-style calls that answer without
 * waiting, except Listen, which waits for its bind. A connection, started by Connect or handed
 * over by Accept, gets a DataReader and a chain of loads in which one completion starts the next.
 * Completions and callers share their state under lock_, and UpdateReadiness derives the read and
 * accept bits from it. Connects, loads and writes each hold a count from EnterCallback that
 * LeaveCallback gives back, and the destructor cancels and stops them before it releases the
 * members.
 */
#include "vexa/sockets/tcp_socket.h"

#include <vector>

#include "platform/net/endpoint_pair.h"
#include "vexa/sockets/addresses.h"

namespace winrt_sockets_emu {

using platform::AsyncStatus;
using platform::Ref;
using platform::net::StreamSocket;

// The listener's handler holds this context instead of the socket itself, so the destructor can
// detach the socket while the platform still has the handler.
struct WinRT_TCPSocket::ListenerContext : SocketContextOf<WinRT_TCPSocket> {
  using SocketContextOf::SocketContextOf;
};

WinRT_TCPSocket::WinRT_TCPSocket() : WinRT_BaseSocket(1) {}

WinRT_TCPSocket::~WinRT_TCPSocket() {
  Ref<platform::AsyncAction> connect;
  Ref<platform::AsyncOperation<std::uint32_t>> load;
  {
    // Only the references are copied under the lock. Cancel runs after its release, so a
    // completion on another thread that needs lock_ is not held up here.
    std::lock_guard<std::recursive_mutex> g(lock_);
    connect = connectOperation_;
    load = loadOperation_;
  }
  // Cancelling reports at once, so the completions give their counts back.
  if (connect) connect->Cancel();
  if (load) load->Cancel();
  if (listenerContext_) listenerContext_->Detach();
  StopCallbacks();
  std::lock_guard<std::recursive_mutex> g(lock_);
  connectOperation_ = nullptr;
  reader_ = nullptr;
  loadOperation_ = nullptr;
  if (socket_) socket_->Close();
  socket_ = nullptr;
  if (listener_) listener_->Close();
  listener_ = nullptr;
  listenerContext_ = nullptr;
  accepted_.clear();  // closes the connections never accepted
}

Ref<platform::net::HostName> WinRT_TCPSocket::HostOf(std::uint32_t address) {
  if (address == 0) return nullptr;
  return platform::make<platform::net::HostName>(FormatIPv4(address));
}

platform::String WinRT_TCPSocket::ServiceOf(std::uint16_t port) {
  return port != 0 ? FormatPort(port) : platform::String();
}

// Only stores the endpoint. Connect and Listen pass it to the platform, so an unusable address
// shows there and not here.
int WinRT_TCPSocket::Bind(std::uint32_t address, std::uint16_t port) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  bindAddress_ = address;
  bindPort_ = port;
  return 0;
}

int WinRT_TCPSocket::Connect(std::uint32_t address, std::uint16_t port) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // A socket has one role: once it connects or listens, neither can be started on it again.
  if (listener_ || socket_) {
    SetLastSocketError(kWsaEInval);
    return -1;
  }
  // This count belongs to the connect. OnConnectCompleted gives it back, or the catch block does
  // when the start throws.
  if (!EnterCallback()) return -1;
  try {
    socket_ = platform::make<StreamSocket>();
    auto pair = platform::make<platform::net::EndpointPair>(HostOf(bindAddress_), ServiceOf(bindPort_),
                                                            platform::make<platform::net::HostName>(FormatIPv4(address)),
                                                            FormatPort(port));
    connectOperation_ = socket_->ConnectAsync(pair, platform::net::SocketProtectionLevel::PlainSocket);
    connectOperation_->Completed(
        [this](const Ref<platform::AsyncAction>& op, AsyncStatus status) { OnConnectCompleted(op, status); });
  } catch (const platform::Exception&) {
    LeaveCallback();
    SetLastSocketError(kWsaEFault);
    return -1;
  }
  SetLastSocketError(kWsaEWouldBlock);
  return -1;
}

// Records the outcome as a connect event, and on success makes the reader and starts the first
// load. The connect's count is given back last, outside the lock, and nothing of the object is
// touched after it.
void WinRT_TCPSocket::OnConnectCompleted(const Ref<platform::AsyncAction>& operation, AsyncStatus status) {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    int code = 0;
    if (status == AsyncStatus::Error) {
      lastError_ = operation->ErrorCode();
      code = ErrorFromHResult(lastError_);
    } else if (status == AsyncStatus::Canceled) {
      code = kWsaECancelled;
    }
    pendingEvents_.Set(kFdConnectBit, code);
    // CheckConnected takes a null operation to mean that connecting is over, so it is cleared
    // before the readiness is signalled.
    connectOperation_ = nullptr;
    // A canceled connect (only the destructor cancels) reads nothing.
    if (status == AsyncStatus::Completed && lastError_ >= 0) {
      reader_ = platform::make<platform::net::DataReader>(socket_);
      // With Partial a load completes as soon as some bytes have come. Without it a short message
      // would wait until all 65536 bytes had arrived.
      reader_->SetInputStreamOptions(platform::net::InputStreamOptions::Partial);
      StartRead();
    }
    UpdateReadiness();
  }
  LeaveCallback();
}

// Does for an accepted connection what OnConnectCompleted does for a started one.
// connectOperation_ stays null, so CheckConnected passes at once. A null socket is ignored and
// still answers true.
bool WinRT_TCPSocket::AttachSocket(const Ref<StreamSocket>& socket) {
  if (!socket) return true;
  std::lock_guard<std::recursive_mutex> g(lock_);
  socket_ = socket;
  reader_ = platform::make<platform::net::DataReader>(socket_);
  reader_->SetInputStreamOptions(platform::net::InputStreamOptions::Partial);
  StartRead();
  UpdateReadiness();
  return true;
}

void WinRT_TCPSocket::StartRead() {
  // The load needs its own count even when called from a completion, which still holds the
  // previous one. OnLoadCompleted gives it back, or the early exits below do.
  if (!EnterCallback()) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!reader_ || ended_) {
    LeaveCallback();
    return;
  }
  try {
    loadOperation_ = reader_->LoadAsync(kLoadSize);
    // Counted after LoadAsync returns, so a load that could not be started is not included.
    ++loadsStarted_;
    loadOperation_->Completed([this](const Ref<platform::AsyncOperation<std::uint32_t>>& op, AsyncStatus status) {
      OnLoadCompleted(op, status);
    });
  } catch (const platform::Exception&) {
    loadOperation_ = nullptr;
    LeaveCallback();
  }
}

void WinRT_TCPSocket::OnLoadCompleted(const Ref<platform::AsyncOperation<std::uint32_t>>& operation,
                                      AsyncStatus status) {
  // When the socket is going away the result is ignored, no further load is started, and only the
  // count is given back.
  if (alive_.load(std::memory_order_acquire)) {
    if (status == AsyncStatus::Completed) {
      std::uint32_t loaded = 0;
      try {
        loaded = operation->GetResults();
      } catch (const platform::Exception&) {
      }
      if (loaded == 0) {
        // The peer ended its side: report the close once, load no more.
        std::lock_guard<std::recursive_mutex> g(lock_);
        ended_ = true;
        pendingEvents_.Set(kFdCloseBit, 0);
        UpdateReadiness();
      } else {
        StartRead();
        UpdateReadiness();
      }
    } else if (status == AsyncStatus::Error) {
      // The stored error makes the next Send or Recv fail in CheckConnected. No new load is
      // started, so the chain ends here.
      std::lock_guard<std::recursive_mutex> g(lock_);
      lastError_ = operation->ErrorCode();
      pendingEvents_.Set(kFdCloseBit, ErrorFromHResult(lastError_));
      UpdateReadiness();
    }
  }
  LeaveCallback();
}

// Recomputes the accept and read bits from the queue and the reader's buffer, so it must run after
// either changes. The connect and close bits belong to the completions and are left alone.
void WinRT_TCPSocket::UpdateReadiness() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const int code = ErrorFromHResult(lastError_);
  if (!accepted_.empty())
    pendingEvents_.Set(kFdAcceptBit, code);
  else
    pendingEvents_.Clear(kFdAcceptBit);
  if (reader_ && reader_->UnconsumedBufferLength() > 0)
    pendingEvents_.Set(kFdReadBit, code);
  else
    pendingEvents_.Clear(kFdReadBit);
  SignalIfRequested();
}

// Must be called with lock_ held. A socket still connecting counts as not connected and answers
// kWsaEFault, unless an earlier failure is stored, which is then reported instead.
int WinRT_TCPSocket::CheckConnected() {
  if (!socket_ || connectOperation_) {
    SetLastSocketError(lastError_ == 0 ? kWsaEFault : ErrorFromHResult(lastError_));
    return -1;
  }
  if (lastError_ != 0) {
    SetLastSocketError(ErrorFromHResult(lastError_));
    return -1;
  }
  return 0;
}

int WinRT_TCPSocket::Send(const void* bytes, std::uint32_t count) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (CheckConnected() < 0) return -1;
  // The limit is tested before count is added, so one send may pass it: with 4194303 bytes unsent,
  // a send of 1000 is taken and makes 4195303, and the next one is refused until writes finish.
  if (unsent_ >= kMaxUnsent) {
    SetLastSocketError(kWsaEWouldBlock);
    return -1;
  }
  if (!EnterCallback()) return -1;
  auto buffer = NativeBufferWrapper::Create(bytes, count);
  if (!buffer) {
    LeaveCallback();
    SetLastSocketError(ErrorFromHResult(E_OUTOFMEMORY));
    return -1;
  }
  // The write outlives this call, so it gets its own copy and the caller may reuse its memory at
  // once.
  std::vector<std::uint8_t> copy(buffer->Bytes(), buffer->Bytes() + count);
  // Added before the write starts, because its completion subtracts the same count.
  unsent_ += count;
  auto write = socket_->WriteAsync(std::move(copy));
  // Write failures are dropped: a broken connection shows on the next read.
  write->Completed([this, count](const auto&, AsyncStatus) {
    {
      std::lock_guard<std::recursive_mutex> g2(lock_);
      unsent_ -= count;
    }
    LeaveCallback();
  });
  return static_cast<int>(count);
}

// Takes bytes the loads have already brought in and never waits. With 100 bytes loaded and a size
// of 40 it returns 40 and the read bit stays set; a second call with size 100 returns the other
// 60, and the bit is cleared unless more has been loaded.
int WinRT_TCPSocket::Recv(void* buffer, std::uint32_t size, int flags) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (CheckConnected() < 0) return -1;
  if (!reader_) {
    SetLastSocketError(kWsaENotConn);
    return -1;
  }
  const std::uint32_t loaded = reader_->UnconsumedBufferLength();
  const std::uint32_t count = loaded < size ? loaded : size;
  if ((flags & 2) != 0) return static_cast<int>(count);
  if (count > 0) {
    try {
      reader_->ReadBytes(static_cast<std::uint8_t*>(buffer), count);
    } catch (const platform::Exception& e) {
      SetLastSocketError(ErrorFromHResult(e.HResult()));
      return -1;
    }
  }
  UpdateReadiness();
  return static_cast<int>(count);
}

int WinRT_TCPSocket::Listen() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (listener_ || socket_) {
    SetLastSocketError(kWsaEInval);
    return -1;
  }
  if (lastError_ < 0) {
    SetLastSocketError(ErrorFromHResult(lastError_));
    return -1;
  }
  listener_ = platform::make<platform::net::StreamSocketListener>();
  listenerContext_ = std::make_shared<ListenerContext>(this);
  // The handler is added before the bind, since connections may arrive as soon as the port is
  // open.
  listener_->ConnectionReceived.add(
      [context = listenerContext_](Ref<platform::net::StreamSocketListener>, Ref<StreamSocket> connection) {
        context->Forward([&](WinRT_TCPSocket& owner) { owner.OnConnectionReceived(connection); });
      });
  // A null host and an empty service leave the choice of address and port to the system. The call
  // waits for the result, so a failed bind is reported by Listen itself.
  lastError_ = WaitForAction(listener_->BindEndpointAsync(HostOf(bindAddress_), ServiceOf(bindPort_)));
  SetLastSocketError(ErrorFromHResult(lastError_));
  return lastError_ >= 0 ? 0 : -1;
}

void WinRT_TCPSocket::OnConnectionReceived(const Ref<StreamSocket>& connection) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (accepted_.size() <= kAcceptLimit)
    accepted_.push_back(connection);
  else
    connection->Close();  // dropped
  UpdateReadiness();
}

// Takes the oldest waiting connection under the lock, then builds its socket outside it, so new
// arrivals can be queued meanwhile.
SocketHandle WinRT_TCPSocket::Accept(std::uint32_t* address, std::uint16_t* port) {
  Ref<StreamSocket> connection;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (lastError_ < 0) {
      SetLastSocketError(ErrorFromHResult(lastError_));
      return kInvalidSocket;
    }
    if (!accepted_.empty()) {
      connection = std::move(accepted_.front());
      accepted_.pop_front();
    }
    // Run after the removal, so the accept bit goes out when the last waiting connection is taken.
    UpdateReadiness();
  }
  if (!connection) return kInvalidSocket;
  // Ownership passes to the caller through the returned handle.
  auto* socket = new WinRT_TCPSocket();
  socket->AttachSocket(connection);
  socket->GetRemoteAddress(address, port);
  // Clears any error left by GetRemoteAddress, since the accept itself succeeded.
  SetLastSocketError(0);
  return socket;
}

int WinRT_TCPSocket::GetRemoteAddress(std::uint32_t* address, std::uint16_t* port) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (CheckConnected() < 0) return -1;
  return ParseEndpoint(socket_->RemoteAddress(), socket_->RemotePort(), address, port);
}

int WinRT_TCPSocket::GetLocalAddress(std::uint32_t* address, std::uint16_t* port) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (lastError_ < 0) {
    SetLastSocketError(ErrorFromHResult(lastError_));
    return -1;
  }
  if (!socket_) {
    std::uint16_t p = bindPort_;
    // After a bind to port 0 only the listener knows the port the system picked. The address is
    // still answered as it was given to Bind, so 0 stays 0.
    if (listener_) ParsePort(listener_->LocalPortText(), &p);
    if (address) *address = bindAddress_;
    if (port) *port = p;
    return 0;
  }
  return ParseEndpoint(socket_->LocalAddress(), socket_->LocalPortText(), address, port);
}

std::uint64_t WinRT_TCPSocket::LoadsStartedForTest() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return loadsStarted_;
}

std::size_t WinRT_TCPSocket::AcceptQueueForTest() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return accepted_.size();
}

}  // namespace winrt_sockets_emu
