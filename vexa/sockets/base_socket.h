// The socket emulation's common part: socket handles, the readiness record
// an event-select loop reads, the thread's last error in Winsock numbering,
// socket creation, event enumeration, the waits on platform operations and
// the copying byte buffer handed to the platform's writes.
//
// A handle is a pointer to a WinRT_BaseSocket; kInvalidSocket (all ones) is
// the invalid handle. Every call reports failure as -1 and leaves a code for
// LastSocketError. Platform failures (HRESULTs) become codes through
// ErrorFromHResult.
//
// Destruction: each concrete socket counts the platform callbacks under way
// (pendingCallbacks) and clears `alive` before it waits for that count to
// reach 0, so no callback touches a freed socket; a callback that starts
// after `alive` was cleared gives its count back at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/core/hresult.h"
#include "platform/net/buffer.h"
#include "platform/threading/async_operation.h"

namespace platform::sync {
class Event;
}

namespace winrt_sockets_emu {

using platform::E_ABORT;
using platform::E_FAIL;
using platform::E_INVALIDARG;
using platform::E_OUTOFMEMORY;
using platform::E_POINTER;
using platform::HRESULT;
using platform::S_OK;

// Winsock error codes of the layer.
inline constexpr int kWsaEFault = 10014;
inline constexpr int kWsaEInval = 10022;
inline constexpr int kWsaEWouldBlock = 10035;
inline constexpr int kWsaEInProgress = 10036;
inline constexpr int kWsaENotConn = 10057;
inline constexpr int kWsaECancelled = 10103;
inline constexpr int kWsaHostNotFound = 11001;
// The codes the socket server reads as "would block".
bool IsWouldBlock(int error);

// Event bits of the readiness record, and the index of each bit's code.
inline constexpr std::int32_t kFdRead = 0x01;
inline constexpr std::int32_t kFdWrite = 0x02;
inline constexpr std::int32_t kFdOob = 0x04;
inline constexpr std::int32_t kFdAccept = 0x08;
inline constexpr std::int32_t kFdConnect = 0x10;
inline constexpr std::int32_t kFdClose = 0x20;
inline constexpr int kFdReadBit = 0;
inline constexpr int kFdWriteBit = 1;
inline constexpr int kFdOobBit = 2;
inline constexpr int kFdAcceptBit = 3;
inline constexpr int kFdConnectBit = 4;
inline constexpr int kFdCloseBit = 5;
inline constexpr int kFdMaxEvents = 10;

struct NetworkEvents {
  std::int32_t lNetworkEvents = 0;
  std::int32_t iErrorCode[kFdMaxEvents] = {};

  // Sets `bit` (an index above) with its code.
  void Set(int bit, std::int32_t code) {
    lNetworkEvents |= (1 << bit);
    iErrorCode[bit] = code;
  }
  void Clear(int bit) { lNetworkEvents &= ~(1 << bit); }
};

// The thread's last error (SetLastError / GetLastError of the socket calls).
void SetLastSocketError(int error);
int LastSocketError();

// A platform failure code as the socket server reads it: 0 when not
// negative, the low 16 bits for facility 7 (Win32), else unchanged.
int ErrorFromHResult(HRESULT hr);

class WinRT_BaseSocket;
using SocketHandle = WinRT_BaseSocket*;
inline const SocketHandle kInvalidSocket = reinterpret_cast<SocketHandle>(~std::uintptr_t{0});

// Socket kinds of CreateSocket (SOCK_STREAM, SOCK_DGRAM).
inline constexpr int kSockStream = 1;
inline constexpr int kSockDgram = 2;

class WinRT_BaseSocket {
 public:
  WinRT_BaseSocket(const WinRT_BaseSocket&) = delete;
  WinRT_BaseSocket& operator=(const WinRT_BaseSocket&) = delete;
  // Deleting a socket is the emulated close.
  virtual ~WinRT_BaseSocket();

  virtual bool Init() = 0;
  virtual int Bind(std::uint32_t address, std::uint16_t port) = 0;
  virtual int GetLocalAddress(std::uint32_t* address, std::uint16_t* port) = 0;
  // Recomputes the level-triggered bits and sets `event` when a pending bit
  // is requested. Takes `lock` (re-entrant).
  virtual void UpdateReadiness() = 0;

  // 0 datagram, 1 stream.
  int type() const { return type_; }

  // Event selection: stores the wake-up event and the requested mask and
  // updates readiness, so a queued event sets the event at once.
  void Arm(std::shared_ptr<platform::sync::Event> event, std::int32_t requested);

  // The readiness record now (for tests and the socket server's checks).
  NetworkEvents PendingEvents() const;
  // False once the destructor has begun (tests).
  bool AliveForTest() const { return alive_.load(); }

 protected:
  explicit WinRT_BaseSocket(int type) : type_(type) {}
  // The common event rule; call with `lock` held.
  void SignalIfRequested();

  const int type_;
  std::shared_ptr<platform::sync::Event> event_;
  std::int32_t requestedEvents_ = 0;
  NetworkEvents pendingEvents_;
  mutable std::recursive_mutex lock_;

  std::atomic<std::int32_t> pendingCallbacks_{0};
  std::atomic<bool> alive_{true};
  // Takes a callback count; false (and nothing taken) once `alive` is clear.
  bool EnterCallback();
  void LeaveCallback() { pendingCallbacks_.fetch_sub(1, std::memory_order_acq_rel); }
  // Clears `alive` and waits until no callback is under way.
  void StopCallbacks();

 public:
  // A notification handler's frame: runs `handler` with a count taken.
  template <class F>
  void Deliver(F&& handler) {
    if (!EnterCallback()) return;
    handler();
    LeaveCallback();
  }

 protected:

  friend void EnumNetworkEvents(SocketHandle socket, void* event, NetworkEvents* out);
};

// The object a platform notification is delivered to: it forwards to its
// owner until the owner detaches (in its destructor, after its callbacks
// have ended), and a notification running then holds the detach back.
template <class Owner>
class SocketContextOf {
 public:
  explicit SocketContextOf(Owner* owner) : owner_(owner) {}
  // Runs `handler` on the owner with a callback count taken, unless the
  // owner is gone or closing.
  template <class F>
  void Forward(F&& handler) {
    std::lock_guard<std::mutex> g(lock_);
    if (owner_) owner_->Deliver([&] { handler(*owner_); });
  }
  void Detach() {
    std::lock_guard<std::mutex> g(lock_);
    owner_ = nullptr;
  }

 private:
  std::mutex lock_;
  Owner* owner_;
};

// socket(): type 2 datagram, type 1 stream; kInvalidSocket for any other
// type (nothing allocated); null when the socket cannot be set up.
SocketHandle CreateSocket(int type);

// WSAEnumNetworkEvents: copies the record out and clears it; read and
// accept stay pending while data or connections wait.
void EnumNetworkEvents(SocketHandle socket, void* event, NetworkEvents* out);

// Block until a platform operation has ended (never on the user-interface
// thread). WaitForAction: S_OK or the failure code. WaitForResult: the
// result or a default value, the code through `hr` when not null.
HRESULT WaitForAction(const platform::Ref<platform::AsyncAction>& action);
template <class T>
T WaitForResult(const platform::Ref<platform::AsyncOperation<T>>& operation, HRESULT* hr);

// A copy of the caller's bytes that the platform writes later.
class NativeBufferWrapper final : public platform::net::IBuffer {
 public:
  // The copy of `count` bytes; E_OUTOFMEMORY through `hr` and null when
  // the memory cannot be had.
  static platform::Ref<NativeBufferWrapper> Create(const void* bytes, std::uint32_t count, HRESULT* hr = nullptr);
  ~NativeBufferWrapper() override;

  std::uint32_t Capacity() const override { return length_; }
  std::uint32_t Length() const override { return length_; }
  HRESULT SetLength(std::uint32_t length) override { return length == length_ ? S_OK : E_INVALIDARG; }
  std::uint8_t* Bytes() override { return data_; }
  platform::String GetRuntimeClassName() const override {
    return platform::String(u"winrt_sockets_emu.NativeBufferWrapper");
  }
  // Takes `data` (from malloc); use Create.
  NativeBufferWrapper(std::uint8_t* data, std::uint32_t length) : data_(data), length_(length) {}

 private:
  std::uint8_t* data_;
  std::uint32_t length_;
};

// ---- implementation of the template ----

namespace detail {
// Waits for the end of `op`, on any thread but the user-interface thread.
HRESULT WaitForEnd(platform::AsyncInfo& op, const std::function<void(std::function<void()>)>& set_handler);
}  // namespace detail

template <class T>
T WaitForResult(const platform::Ref<platform::AsyncOperation<T>>& operation, HRESULT* hr) {
  if (!operation) {
    if (hr) *hr = E_POINTER;
    return T{};
  }
  HRESULT result = detail::WaitForEnd(*operation, [&](std::function<void()> done) {
    operation->Completed([done](const auto&, platform::AsyncStatus) { done(); });
  });
  T value{};
  if (result >= 0) {
    try {
      value = operation->GetResults();
    } catch (const platform::Exception& e) {
      result = e.HResult();
    }
  }
  if (hr) *hr = result;
  return value;
}

}  // namespace winrt_sockets_emu
