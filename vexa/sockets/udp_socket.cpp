/*
 * Queues datagrams as the platform delivers them and sends others through output streams that it
 * looks up per destination. Init must come first, since it makes the platform socket the other
 * calls use. An arriving datagram goes through the context to OnMessageReceived and waits in
 * received_ for RecvFrom, while SendTo gets its stream from GetOutputStream, which keeps the last
 * one and lets concurrent senders share a lookup. The queue, the cached stream and the bind
 * generation are guarded by lock_, which is not held while the platform is asked for a stream.
 */
#include "vexa/sockets/udp_socket.h"

#include <atomic>
#include <cstring>

#include "vexa/sockets/addresses.h"

namespace winrt_sockets_emu {

using platform::Ref;
using platform::net::DatagramSocketMessageReceivedEventArgs;
using platform::net::IOutputStream;

namespace {

std::mutex g_hookLock;
std::function<void()> g_receiveHook;
std::atomic<bool> g_hookSet{false};  // so a datagram takes no lock when no hook is set
// Shared by all sockets of the process, so a test should compare differences, not totals.
std::atomic<std::uint64_t> g_lookups{0};

}  // namespace

struct WinRT_UDPSocket::SocketContext : SocketContextOf<WinRT_UDPSocket> {
  using SocketContextOf::SocketContextOf;
};

// One output-stream lookup; senders to the same destination wait for it.
struct WinRT_UDPSocket::Lookup {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  // The value of bindGeneration_ when the lookup began. A later Bind makes the two differ, which
  // marks the result as belonging to the old binding.
  std::uint64_t generation = 0;
  // Separate from the socket's lock_, so senders waiting for the result do not hold up arriving
  // datagrams.
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  Ref<IOutputStream> stream;
};

WinRT_UDPSocket::WinRT_UDPSocket() : WinRT_BaseSocket(0) {}

WinRT_UDPSocket::~WinRT_UDPSocket() {
  StopCallbacks();
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    cachedStream_ = nullptr;
  }
  // Both members are still null if Init never ran, hence the tests.
  if (socket_) socket_->Close();
  if (context_) context_->Detach();
  socket_ = nullptr;
  std::lock_guard<std::recursive_mutex> g(lock_);
  received_.clear();
}

bool WinRT_UDPSocket::Init() {
  socket_ = platform::make<platform::net::DatagramSocket>();
  context_ = std::make_shared<SocketContext>(this);
  // Added here, before any Bind, so that no datagram arrives without a handler.
  socket_->MessageReceived.add([context = context_](Ref<platform::net::DatagramSocket>,
                                                    Ref<DatagramSocketMessageReceivedEventArgs> args) {
    context->Forward([&](WinRT_UDPSocket& owner) { owner.OnMessageReceived(args); });
  });
  return socket_ != nullptr;
}

int WinRT_UDPSocket::Bind(std::uint32_t address, std::uint16_t port) {
  Ref<platform::net::HostName> host;
  if (address != 0) host = platform::make<platform::net::HostName>(FormatIPv4(address));
  const HRESULT hr = WaitForAction(socket_->BindEndpointAsync(host, port != 0 ? FormatPort(port) : platform::String()));
  if (hr < 0) {
    SetLastSocketError(static_cast<int>(hr));
    return -1;
  }
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The kept stream belongs to the previous binding. The new generation also stops a lookup still
  // under way from being joined by later senders or from filling the cache.
  cachedAddress_ = 0;
  cachedPort_ = 0;
  cachedStream_ = nullptr;
  ++bindGeneration_;
  return 0;
}

int WinRT_UDPSocket::GetLocalAddress(std::uint32_t* address, std::uint16_t* port) {
  return ParseEndpoint(socket_->LocalAddress(), socket_->LocalPort(), address, port);
}

void WinRT_UDPSocket::UpdateReadiness() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!received_.empty())
    pendingEvents_.Set(kFdReadBit, 0);
  else
    pendingEvents_.Clear(kFdReadBit);
  SignalIfRequested();
}

void WinRT_UDPSocket::OnMessageReceived(const Ref<DatagramSocketMessageReceivedEventArgs>& args) {
  if (g_hookSet.load(std::memory_order_acquire)) {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> g(g_hookLock);
      // The hook is copied and run outside g_hookLock, so it may itself replace the hook without
      // deadlock.
      hook = g_receiveHook;
    }
    if (hook) hook();
  }
  std::lock_guard<std::recursive_mutex> g(lock_);
  // When the queue is full the newest datagram is dropped and the older ones are kept: the 201st
  // is let in, the 202nd is not.
  if (received_.size() <= kQueueLimit) received_.push_back(args);
  UpdateReadiness();
}

int WinRT_UDPSocket::RecvFrom(void* buffer, std::uint32_t size, std::uint32_t* address, std::uint16_t* port) {
  Ref<DatagramSocketMessageReceivedEventArgs> entry;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!received_.empty()) {
      entry = std::move(received_.front());
      received_.pop_front();
    }
    UpdateReadiness();
  }
  // From here on the entry belongs to this call alone, so it is read and copied without the lock.
  if (!entry) return -1;
  std::uint32_t from = 0;
  std::uint16_t fromPort = 0;
  if (entry->RemoteIPv4(&from, &fromPort)) {
    // From the socket: the sender's numbers as received.
    if (address) *address = from;
    if (port) *port = fromPort;
  } else {
    auto remote = entry->RemoteAddress();
    // The caller's values are written only when the text parses, and a null pointer skips that
    // value.
    if (remote && ParseIPv4(remote->CanonicalName(), &from) && address) *address = from;
    if (ParsePort(entry->RemotePort(), &fromPort) && port) *port = fromPort;
  }
  // The bytes are copied straight from the datagram (no reader is made).
  const auto& bytes = entry->Data();
  const auto n = static_cast<std::uint32_t>(bytes.size());
  const std::uint32_t copied = n < size ? n : size;
  if (copied > 0 && buffer) std::memcpy(buffer, bytes.data(), copied);
  // The sender has already been filled in, so it is known even for a cut datagram. For example, 10
  // bytes into a buffer of 4 copy 4 and answer -1, while an empty datagram answers 0.
  if (n > size) return -1;
  return static_cast<int>(n);
}

int WinRT_UDPSocket::SendTo(std::uint32_t address, std::uint16_t port, const void* bytes, std::uint32_t count) {
  // The count covers the lookup as well as the write. Each path below gives it back exactly once.
  if (!EnterCallback()) return -1;
  auto buffer = NativeBufferWrapper::Create(bytes, count);
  auto stream = buffer ? GetOutputStream(address, port) : nullptr;
  if (!stream) {
    LeaveCallback();
    // A failed copy or lookup answers like a sent datagram; the loss is silent, as it may be on
    // the network.
    return static_cast<int>(count);
  }
  auto write = stream->WriteAsync(buffer);
  // Failures and cancellations of the write are dropped. A write that has
  // ended already (the usual case) needs no handler.
  if (write->Status() != platform::AsyncStatus::Started)
    LeaveCallback();
  else
    write->Completed([this](const auto&, platform::AsyncStatus) { LeaveCallback(); });
  return static_cast<int>(count);
}

// Finds the stream in one of three ways: from the cache, by waiting for another sender's lookup,
// or by its own lookup, whose result it then shares. It blocks in the last two, so it must not be
// called with lock_ held.
Ref<IOutputStream> WinRT_UDPSocket::GetOutputStream(std::uint32_t address, std::uint16_t port) {
  std::shared_ptr<Lookup> lookup;
  bool mine = false;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (address == cachedAddress_ && port == cachedPort_ && cachedStream_) return cachedStream_;
    if (lookup_ && lookup_->address == address && lookup_->port == port && lookup_->generation == bindGeneration_) {
      lookup = lookup_;
    } else {
      lookup = std::make_shared<Lookup>();
      lookup->address = address;
      lookup->port = port;
      lookup->generation = bindGeneration_;
      lookup_ = lookup;
      mine = true;
    }
  }
  if (!mine) {
    std::unique_lock<std::mutex> g(lookup->lock);
    // The predicate covers both a result that came before the wait began and a spurious wakeup.
    lookup->done.wait(g, [&] { return lookup->finished; });
    return lookup->stream;
  }
  // The platform is asked without the socket's lock, so received datagrams
  // keep being queued while it answers.
  g_lookups.fetch_add(1, std::memory_order_relaxed);
  HRESULT hr = S_OK;
  auto stream = WaitForResult(
      socket_->GetOutputStreamAsync(platform::make<platform::net::HostName>(FormatIPv4(address)), FormatPort(port)),
      &hr);
  if (hr < 0) stream = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Another destination or a new binding may have put its own lookup here meanwhile, and that
    // one must stay.
    if (lookup_ == lookup) lookup_.reset();
    // If a lookup began at generation 0 and Bind has since made it 1, its callers still get the
    // stream but it is not cached. A failed lookup stores null, which the cache test above
    // rejects, so the next send asks again.
    if (lookup->generation == bindGeneration_) {
      cachedStream_ = stream;
      cachedAddress_ = address;
      cachedPort_ = port;
    }
  }
  {
    std::lock_guard<std::mutex> g(lookup->lock);
    lookup->stream = stream;
    // Set under the lookup's lock together with the stream, so a waiter that sees finished also
    // sees the result and cannot miss the notification.
    lookup->finished = true;
  }
  lookup->done.notify_all();
  return stream;
}

std::size_t WinRT_UDPSocket::QueuedCountForTest() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return received_.size();
}

void WinRT_UDPSocket::SetReceiveHookForTest(std::function<void()> hook) {
  std::lock_guard<std::mutex> g(g_hookLock);
  g_receiveHook = std::move(hook);
  g_hookSet.store(static_cast<bool>(g_receiveHook), std::memory_order_release);
}

std::uint64_t WinRT_UDPSocket::StreamLookupsForTest() { return g_lookups.load(); }

}  // namespace winrt_sockets_emu
