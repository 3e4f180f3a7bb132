/*
 * Holds the state that datagram and stream sockets share: the record of pending events, the event
 * that wakes the waiting loop, and the count of running callbacks. Arm and EnumNetworkEvents
 * change the record or the request under the socket's lock, then let the concrete socket's
 * UpdateReadiness work out what is still pending. The waits turn an asynchronous platform
 * operation into a blocking call, through a completion handler that sets an event.
 */
#include "vexa/sockets/base_socket.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "platform/threading/sync.h"
#include "platform/ui/core_dispatcher.h"
#include "vexa/sockets/tcp_socket.h"
#include "vexa/sockets/udp_socket.h"

namespace winrt_sockets_emu {

namespace {

// One value per thread, so a failure on one thread does not replace the code another is about to
// read.
thread_local int t_lastError = 0;

// RPC_E_WRONG_THREAD: a wait asked for on the user-interface thread.
constexpr HRESULT kErrorWrongThread = static_cast<HRESULT>(0x8001010Eu);

}  // namespace

bool IsWouldBlock(int error) { return error == kWsaEWouldBlock || error == kWsaEInProgress || error == 11; }

void SetLastSocketError(int error) { t_lastError = error; }
int LastSocketError() { return t_lastError; }

int ErrorFromHResult(HRESULT hr) {
  if (hr >= 0) return 0;
  const auto value = static_cast<std::uint32_t>(hr);
  // Bits 16 to 28 hold the facility: 0x80072733 has facility 7 and gives 0x2733, which is 10035,
  // while 0x80004005 is returned whole.
  if (((value >> 16) & 0x1FFFu) == 7) return static_cast<int>(value & 0xFFFFu);
  return static_cast<int>(hr);
}

// ---- WinRT_BaseSocket ----

WinRT_BaseSocket::~WinRT_BaseSocket() = default;

void WinRT_BaseSocket::Arm(std::shared_ptr<platform::sync::Event> event, std::int32_t requested) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  event_ = std::move(event);
  requestedEvents_ = requested;
  UpdateReadiness();
}

NetworkEvents WinRT_BaseSocket::PendingEvents() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return pendingEvents_;
}

void WinRT_BaseSocket::SignalIfRequested() {
  if (event_ && (pendingEvents_.lNetworkEvents & requestedEvents_) != 0) event_->Set();
}

bool WinRT_BaseSocket::EnterCallback() {
  // Counted before alive_ is read. The other way round, StopCallbacks could see 0 between the two
  // steps and return while this callback went on.
  pendingCallbacks_.fetch_add(1, std::memory_order_acq_rel);
  if (alive_.load(std::memory_order_acquire)) return true;
  LeaveCallback();
  return false;
}

// Must not be called from inside a callback of the same socket: that callback's own count would
// keep the loop waiting forever.
void WinRT_BaseSocket::StopCallbacks() {
  alive_.store(false, std::memory_order_release);
  while (pendingCallbacks_.load(std::memory_order_acquire) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SocketHandle CreateSocket(int type) {
  WinRT_BaseSocket* socket = nullptr;
  if (type == kSockDgram)
    socket = new WinRT_UDPSocket();
  else if (type == kSockStream)
    socket = new WinRT_TCPSocket();
  else
    return kInvalidSocket;
  if (!socket->Init()) {
    delete socket;
    return nullptr;
  }
  return socket;
}

void EnumNetworkEvents(SocketHandle socket, void*, NetworkEvents* out) {
  if (!socket || socket == kInvalidSocket || !out) return;
  // One hold of the lock covers copy, clear and recompute, so an event recorded under it cannot
  // fall between them and be lost.
  std::lock_guard<std::recursive_mutex> g(socket->lock_);
  *out = socket->pendingEvents_;
  socket->pendingEvents_ = NetworkEvents{};
  socket->UpdateReadiness();
}

// ---- waits ----

namespace detail {

HRESULT WaitForEnd(platform::AsyncInfo& op, const std::function<void(std::function<void()>)>& set_handler) {
  if (platform::ui::CoreDispatcher::GetForCurrentThread()) return kErrorWrongThread;
  auto done = platform::sync::Event::Create(true, false);
  try {
    set_handler([done] { done->Set(); });
  } catch (const platform::Exception& e) {
    return e.HResult();
  }
  platform::sync::Wait(done, platform::sync::kInfinite);
  switch (op.Status()) {
    case platform::AsyncStatus::Completed:
      return S_OK;
    case platform::AsyncStatus::Canceled:
      return E_ABORT;
    default:
      // A failed operation whose code is not negative becomes E_FAIL, so that it cannot pass for
      // success.
      return op.ErrorCode() < 0 ? op.ErrorCode() : E_FAIL;
  }
}

}  // namespace detail

HRESULT WaitForAction(const platform::Ref<platform::AsyncAction>& action) {
  if (!action) return E_POINTER;
  return detail::WaitForEnd(*action, [&](std::function<void()> done) {
    action->Completed([done](const auto&, platform::AsyncStatus) { done(); });
  });
}

// ---- NativeBufferWrapper ----

platform::Ref<NativeBufferWrapper> NativeBufferWrapper::Create(const void* bytes, std::uint32_t count, HRESULT* hr) {
  // malloc(0) may answer null, which would look like lack of memory, so an empty buffer still gets
  // one byte.
  auto* data = static_cast<std::uint8_t*>(std::malloc(count > 0 ? count : 1));
  if (!data) {
    if (hr) *hr = E_OUTOFMEMORY;
    return nullptr;
  }
  if (count > 0) std::memcpy(data, bytes, count);
  if (hr) *hr = S_OK;
  // From here the wrapper owns the block and frees it in its destructor.
  return platform::make<NativeBufferWrapper>(data, count);
}

NativeBufferWrapper::~NativeBufferWrapper() { std::free(data_); }

}  // namespace winrt_sockets_emu
