/*
 * Carries one stream connection to a peer, either accepted by a listener or dialled, and moves
 * texts, byte blocks and a received file over it. The entry points are given a shared pointer to
 * the provider and return an operation that ends later, or null when a basic precondition fails.
 * Link joins that operation to the caller's token, and RunTimed puts a time limit on each network
 * step. Socket, listener, reader, writer and the closed flag are shared under m_lock, which is
 * released before handles are closed or callbacks run. SendText and ReceiveText dial the stored
 * host and port if no socket is there; SendBuffer, ReceiveBytes and ReceiveFile need one already.
 */
#include "core/ft/ft_provider_velkin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/core/exception.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/received_file.h"
#include "platform/text/code_page.h"
#include "platform/threading/thread_pool.h"

namespace ft {

namespace {

using platform::AsyncStatus;
using platform::Ref;
using platform::net::DataReader;
using platform::net::DataWriter;
using platform::net::HostName;
using platform::net::StreamSocket;
using platform::net::StreamSocketListener;
using platform::threading::ThreadPoolTimer;

Ref<HostName> HostOf(const XOBRA_CString& host) { return platform::make<HostName>(platform::String(host.View())); }
platform::String StringOf(const XOBRA_CString& s) { return platform::String(s.View()); }

// Races a platform operation against a one-shot timer and the caller's
// token; `done` gets the operation's outcome and whether the timer won.
template <class Op, class Done>
void RunTimed(const Ref<Op>& op, std::uint32_t ms, const platform::cancellation_token& token, Done done) {
  // A time-out and a caller's cancel both end the operation through Cancel(), so the status alone
  // can't tell them apart. This flag does; it is shared because the timer and the completion may
  // run on different threads.
  auto timedOut = std::make_shared<std::atomic<bool>>(false);
  // The operation's completion handler holds the timer, so a strong reference in the timer's
  // callback would close a cycle.
  platform::WeakRef<Op> weak(op);
  auto timer = ThreadPoolTimer::CreateTimer(
      [weak, timedOut](const Ref<ThreadPoolTimer>&) {
        // Set before Cancel(), because the completion may run at once and reads the flag.
        timedOut->store(true);
        if (auto o = weak.Resolve()) o->Cancel();
      },
      std::chrono::milliseconds(ms));
  auto reg = token.register_callback([weak] {
    if (auto o = weak.Resolve()) o->Cancel();
  });
  // Timer and registration are withdrawn before the outcome is passed on. The timer can still fire
  // just as the operation succeeds, giving Completed with the flag set, so `done` has to look at
  // the status first.
  op->Completed([timer, timedOut, token, reg, done = std::move(done)](const Ref<Op>& o, AsyncStatus status) mutable {
    timer->Cancel();
    token.deregister_callback(reg);
    done(o, status, timedOut->load());
  });
}

// The caller's token cancels the returned operation; cancelling it
// reaches the step in progress through the returned token.
template <class Op>
platform::cancellation_token Link(const Ref<Op>& op, const platform::cancellation_token& caller) {
  // A cancel travels from the caller's token to the operation, from there through OnCancel to this
  // inner source, and on to the step that RunTimed is running with the inner token. Cancelling the
  // returned operation directly enters the same path halfway.
  platform::cancellation_token_source inner;
  op->OnCancel([inner] { inner.cancel(); });
  platform::WeakRef<Op> weak(op);
  // The registration holds the operation weakly; it ends with the token.
  caller.register_callback([weak] {
    if (auto o = weak.Resolve()) o->Cancel();
  });
  return inner.get_token();
}

}  // namespace

// Takes the bytes of one load and looks for the zero that ends the text. The total counts every
// byte handed in, terminator included, and is checked first, so a load that reaches the limit is
// refused even if it holds the terminator.
FtTextCollector::Step FtTextCollector::Add(const std::uint8_t* data, std::size_t size) {
  m_total += size;
  if (m_total >= kFtMaxTextLoads) return Step::TooLong;
  const std::uint8_t* end = data + size;
  const std::uint8_t* zero = std::find(data, end, std::uint8_t{0});
  if (zero == end) {
    m_collected.insert(m_collected.end(), data, end);
    return Step::More;
  }
  // Whatever follows the zero in this load is dropped: "ab", zero, "cd" yields "ab" and counts 5
  // bytes.
  m_collected.insert(m_collected.end(), data, zero);
  // Decoded in one go at the end, so that a multi-byte character split between two loads is not
  // torn.
  const std::string bytes(m_collected.begin(), m_collected.end());
  m_text = XOBRA_CString(std::u16string_view(platform::text::ToUtf16(platform::text::CP_ACP, bytes)));
  return Step::Done;
}

CFtProviderVelkin::CFtProviderVelkin(RootPoster post, FtProviderTimeouts timeouts)
    : m_post(std::move(post)), m_timeouts(timeouts) {}

// No lock is needed, as no strong reference is left; listener and timer callbacks hold weak
// pointers and find the provider gone.
CFtProviderVelkin::~CFtProviderVelkin() {
  if (m_idleTimer) m_idleTimer->Cancel();
  if (m_listener) m_listener->Close();
}

XOBRA_CString CFtProviderVelkin::GetHost() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_host;
}
void CFtProviderVelkin::SetHost(const XOBRA_CString& host) {
  std::lock_guard<std::mutex> g(m_lock);
  m_host = host;
}
XOBRA_CString CFtProviderVelkin::GetPort() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_port;
}
void CFtProviderVelkin::SetPort(const XOBRA_CString& port) {
  std::lock_guard<std::mutex> g(m_lock);
  m_port = port;
}
std::int32_t CFtProviderVelkin::GetChunkSize() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_chunkSize;
}
void CFtProviderVelkin::SetChunkSize(std::int32_t size) {
  std::lock_guard<std::mutex> g(m_lock);
  // Zero or a negative size falls back to 100, so the file loads can rely on a positive chunk.
  m_chunkSize = size > 0 ? size : 100;
}
bool CFtProviderVelkin::HasSocket() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_socket != nullptr;
}
bool CFtProviderVelkin::HasListener() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_listener != nullptr;
}

// Answers null once closed although m_socket stays set; HasSocket() looks at the member alone and
// still says true.
Ref<StreamSocket> CFtProviderVelkin::Socket() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_closed ? nullptr : m_socket;
}

// One reader serves the socket for the provider's whole life, because bytes it has loaded but not
// yet handed out would be lost with it. Partial lets a load complete with whatever has arrived
// instead of waiting for the full count.
Ref<DataReader> CFtProviderVelkin::Reader(bool create) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_reader && create && m_socket && !m_closed) {
    m_reader = platform::make<DataReader>(m_socket);
    m_reader->SetInputStreamOptions(platform::net::InputStreamOptions::Partial);
  }
  return m_closed ? nullptr : m_reader;
}

Ref<DataWriter> CFtProviderVelkin::Writer(bool create) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_writer && create && m_socket && !m_closed) m_writer = platform::make<DataWriter>(m_socket);
  return m_closed ? nullptr : m_writer;
}

// The handles are copied under the lock and closed after it. Closing can set off completion
// handlers that take m_lock, which is not recursive. The members stay set; m_closed is what turns
// Socket(), Reader() and Writer() to null.
void CFtProviderVelkin::Close() {
  Ref<StreamSocket> socket;
  Ref<StreamSocketListener> listener;
  Ref<ThreadPoolTimer> timer;
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_closed = true;
    socket = m_socket;
    listener = m_listener;
    timer = m_idleTimer;
  }
  if (timer) timer->Cancel();
  if (listener) listener->Close();
  if (socket) socket->Close();
}

// ---- Listen ----

Ref<CFtProviderVelkin::ConnectOperation> CFtProviderVelkin::Listen(const Ptr& self, ConnectionCallback onConnection,
                                                                   Token token) {
  // The operation ends when the listener is bound, not when a peer arrives; the peer is announced
  // through onConnection.
  if (!self || self->GetHost().IsEmpty()) return nullptr;
  auto op = ConnectOperation::Create();
  auto complete = [self, op] {
    auto result = platform::make<FtProviderConnectResult>();
    result->host = self->GetHost();
    result->port = self->GetPort();
    result->provider = self;
    op->Complete(result);
  };
  Ref<StreamSocketListener> listener;
  {
    std::lock_guard<std::mutex> g(self->m_lock);
    if (self->m_closed) {
      op->Fail(FtProviderError::kState);
      return op;
    }
    // With a connection already there nothing needs binding: the listener stays null, which below
    // means completing at once with the current host and port. A second Listen while a listener
    // exists fails instead.
    if (self->m_socket) {
      listener = nullptr;
    } else if (self->m_listener) {
      op->Fail(FtProviderError::kState);
      return op;
    } else {
      listener = platform::make<StreamSocketListener>();
      // Stored under the same lock as the checks above, so two simultaneous calls can't both
      // create a listener.
      self->m_listener = listener;
    }
  }
  if (!listener) {
    complete();
    return op;
  }
  const platform::cancellation_token inner = Link(op, token);
  // The provider owns the listener, so a strong pointer in its handlers would keep both alive for
  // good.
  std::weak_ptr<CFtProviderVelkin> weak = self;
  listener->ConnectionReceived.add(
      [weak, onConnection](const Ref<StreamSocketListener>&, const Ref<StreamSocket>& socket) {
        auto provider = weak.lock();
        if (!provider) {
          socket->Close();
          return;
        }
        const RootPoster post = provider->m_post;
        // The strong reference is given up before posting, so neither this thread nor the queued
        // call prolongs the provider's life.
        provider.reset();
        const bool posted = post && post([weak, socket, onConnection] {
          if (auto p = weak.lock()) {
            p->OnAccepted(socket, onConnection);
          } else {
            socket->Close();
          }
        });
        // Without a poster, or when it refuses the call, nobody would take the socket over, so it
        // is closed here.
        if (!posted) socket->Close();
      });
  {
    // The idle time starts before the bind and therefore includes it. The expiry is posted in the
    // same way as an accepted socket.
    auto timer = ThreadPoolTimer::CreateTimer(
        [weak](const Ref<ThreadPoolTimer>&) {
          auto provider = weak.lock();
          if (!provider) return;
          const RootPoster post = provider->m_post;
          provider.reset();
          if (post) post([weak] {
              if (auto p = weak.lock()) p->OnListenIdle();
            });
        },
        std::chrono::milliseconds(self->m_timeouts.listenIdleMs));
    std::lock_guard<std::mutex> g(self->m_lock);
    self->m_idleTimer = timer;
  }
  auto bind = listener->BindEndpointAsync(HostOf(self->GetHost()), StringOf(self->GetPort()));
  RunTimed(bind, self->m_timeouts.bindMs, inner,
           [self, op, listener, complete](const Ref<platform::AsyncAction>&, AsyncStatus status, bool) {
             if (status != AsyncStatus::Completed) {
               op->Fail(FtProviderError::kListen);
               return;
             }
             const platform::String port = listener->LocalPortText();
             if (port.IsEmpty()) {
               op->Fail(FtProviderError::kListen);
               return;
             }
             // Must come before complete(), which copies the port from the provider into the
             // result. The port read back from the listener replaces the one asked for.
             self->SetPort(XOBRA_CString(port.View()));
             complete();
           });
  return op;
}

// Turns the listening provider into a connected one. Storing the socket and taking out listener
// and timer form one locked step, so an idle expiry already on its way finds no timer and leaves
// the connection alone.
void CFtProviderVelkin::OnAccepted(const Ref<StreamSocket>& socket, const ConnectionCallback& callback) {
  Ref<StreamSocketListener> listener;
  Ref<ThreadPoolTimer> timer;
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_socket || m_closed || !m_listener) {
      // One connection per listener: a later one is closed.
      socket->Close();
      return;
    }
    m_socket = socket;
    listener = std::exchange(m_listener, nullptr);
    timer = std::exchange(m_idleTimer, nullptr);
  }
  if (listener) listener->Close();
  if (timer) timer->Cancel();
  // Called last and without the lock, so the callback can use the provider's methods, which take
  // it themselves.
  if (callback) callback(shared_from_this());
}

void CFtProviderVelkin::OnListenIdle() {
  Ref<StreamSocketListener> listener;
  Ref<StreamSocket> socket;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // An empty timer means that OnAccepted got there first, and the expiry has nothing left to
    // end.
    if (!m_idleTimer) return;
    listener = m_listener;
    socket = m_socket;
    m_closed = true;
  }
  if (listener) listener->Close();
  if (socket) socket->Close();
}

// ---- ConnectToAny ----

Ref<CFtProviderVelkin::ConnectOperation> CFtProviderVelkin::ConnectToAny(const Ptr& self, FtAddressList addresses,
                                                                         Token token) {
  // The addresses are tried one after another in list order, and the first that answers wins.
  if (!self || addresses.empty()) return nullptr;
  auto op = ConnectOperation::Create();
  const platform::cancellation_token inner = Link(op, token);
  ConnectAttempt(self, std::make_shared<FtAddressList>(std::move(addresses)), 0, op, inner);
  return op;
}

// Tries the address at `index` and calls itself with the next index when that fails. The chain
// ends with a connection, the end of the list, a cancel or a state error.
void CFtProviderVelkin::ConnectAttempt(const Ptr& self, std::shared_ptr<FtAddressList> list, std::size_t index,
                                       Ref<ConnectOperation> op, Token token) {
  // The operation may have been cancelled between two attempts; no further socket is made then.
  if (op->Status() != AsyncStatus::Started) return;
  Ref<StreamSocket> socket;
  {
    std::lock_guard<std::mutex> g(self->m_lock);
    if (self->m_socket || self->m_listener || self->m_closed) {
      op->Fail(FtProviderError::kState);
      return;
    }
    if (index >= list->size()) {
      op->Fail(FtProviderError::kNoAddress);
      return;
    }
    socket = platform::make<StreamSocket>();
    // Storing the socket before it is connected claims the provider: another connect or listen
    // sees it under the lock. Each failed attempt has to clear it again, or the next one would
    // stop at the state check above.
    self->m_socket = socket;
  }
  const FtPeerAddress& entry = (*list)[index];
  const XOBRA_CString portText(std::u16string_view(platform::Utf8ToUtf16(std::to_string(entry.port))));
  // Unusable entries are skipped without any waiting: port 0 or 70000 moves straight on to the
  // next index, while 65535 is still dialled.
  if (entry.host.IsEmpty() || entry.port <= 0 || entry.port > 65535) {
    {
      std::lock_guard<std::mutex> g(self->m_lock);
      self->m_socket = nullptr;
    }
    ConnectAttempt(self, list, index + 1, op, token);
    return;
  }
  auto connect = socket->ConnectAsync(HostOf(entry.host), StringOf(portText));
  // The limit holds for each address, not for the whole list: at 1000 ms, three silent addresses
  // take about three seconds before kNoAddress.
  RunTimed(connect, self->m_timeouts.connectMs, token,
           [self, list, index, op, token, socket, portText](const Ref<platform::AsyncAction>&, AsyncStatus status,
                                                             bool) {
             if (status == AsyncStatus::Completed) {
               const FtPeerAddress& answered = (*list)[index];
               {
                 std::lock_guard<std::mutex> g(self->m_lock);
                 // Host and port now name the address that answered, replacing what was set
                 // before.
                 self->m_host = answered.host;
                 self->m_port = portText;
               }
               auto result = platform::make<FtProviderConnectResult>();
               result->host = answered.host;
               result->port = portText;
               result->provider = self;
               op->Complete(result);
               return;
             }
             socket->Close();
             {
               std::lock_guard<std::mutex> g(self->m_lock);
               if (self->m_socket == socket) self->m_socket = nullptr;
             }
             // A time-out cancels only the connect step and leaves the token alone, so it falls
             // through to the next address; a real cancel stops the chain here.
             if (token.is_canceled()) {
               op->ReportCanceled();
               return;
             }
             ConnectAttempt(self, list, index + 1, op, token);
           });
}

// ---- texts and bytes ----

void CFtProviderVelkin::ConnectThen(const Ptr& self, Ref<ResultOperation> op, Token token,
                                    std::function<void()> next) {
  Ref<StreamSocket> socket;
  {
    std::lock_guard<std::mutex> g(self->m_lock);
    if (self->m_closed) {
      op->Fail(FtProviderError::kState);
      return;
    }
    if (self->m_socket) {
      socket = nullptr;
    } else {
      socket = platform::make<StreamSocket>();
      self->m_socket = socket;  // stays even when the connect fails
    }
  }
  // Null here means that a socket was already there. `next` then runs inside this call, so the
  // operation may have moved on or even ended before the caller gets it back.
  if (!socket) {
    next();
    return;
  }
  auto connect = socket->ConnectAsync(HostOf(self->GetHost()), StringOf(self->GetPort()));
  RunTimed(connect, self->m_timeouts.connectMs, token,
           [op, next](const Ref<platform::AsyncAction>& c, AsyncStatus status, bool) {
             if (status == AsyncStatus::Completed) {
               next();
             } else if (status == AsyncStatus::Canceled) {
               op->ReportCanceled();
             } else {
               op->Fail(c->ErrorCode());
             }
           });
}

// Sends what the caller has already put into the writer. The writer is not created here, so null
// means that the provider was closed in the meantime or that none was made.
void CFtProviderVelkin::SendPending(const Ptr& self, Ref<ResultOperation> op, Token token) {
  auto writer = self->Writer(false);
  if (!writer) {
    op->Fail(FtProviderError::kState);
    return;
  }
  auto store = writer->StoreAsync();
  RunTimed(store, self->m_timeouts.writeMs, token,
           [op, writer](const Ref<platform::AsyncOperation<std::uint32_t>>&, AsyncStatus status, bool timedOut) {
             // A store that completes but leaves bytes behind counts as a failure. A time-out also
             // ends as kStore; only a cancel from outside is reported as one.
             if (status == AsyncStatus::Completed && writer->UnstoredBufferLength() == 0) {
               op->Complete(platform::make<FtProviderVelkinResult>());
             } else if (status == AsyncStatus::Canceled && !timedOut) {
               op->ReportCanceled();
             } else {
               op->Fail(FtProviderError::kStore);
             }
           });
}

Ref<CFtProviderVelkin::ResultOperation> CFtProviderVelkin::SendText(const Ptr& self, const XOBRA_CString& text,
                                                                    Token token) {
  if (!self || self->GetHost().IsEmpty() || self->GetPort().IsEmpty() || text.IsEmpty()) return nullptr;
  auto op = ResultOperation::Create();
  const platform::cancellation_token inner = Link(op, token);
  std::string bytes = platform::text::FromUtf16(platform::text::CP_ACP, text.View());
  // The terminator is what FtTextCollector::Add searches for on the receiving side; without it the
  // reader would go on loading until a limit or time-out ends it.
  bytes.push_back('\0');
  ConnectThen(self, op, inner, [self, op, inner, bytes] {
    auto writer = self->Writer(true);
    if (!writer) {
      op->Fail(FtProviderError::kState);
      return;
    }
    writer->WriteBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    SendPending(self, op, inner);
  });
  return op;
}

Ref<CFtProviderVelkin::ResultOperation> CFtProviderVelkin::SendBuffer(const Ptr& self,
                                                                      std::shared_ptr<XOBRA_CReaderWriter> buffer,
                                                                      Token token) {
  // Unlike SendText this never dials: without an open socket, or with nothing to send, there is no
  // operation at all.
  if (!self || !self->Socket() || !buffer || buffer->GetSize() <= 0) return nullptr;
  auto op = ResultOperation::Create();
  const platform::cancellation_token inner = Link(op, token);
  auto writer = self->Writer(true);
  if (!writer) {
    op->Fail(FtProviderError::kState);
    return op;
  }
  writer->WriteBytes(buffer->GetData(), static_cast<std::size_t>(buffer->GetSize()));
  SendPending(self, op, inner);
  return op;
}

// What has to survive from one load of a text to the next; the load handlers share it until the
// operation ends.
struct CFtProviderVelkin::TextRead {
  Ref<ResultOperation> op;
  Token token;
  FtTextCollector collector;
};

Ref<CFtProviderVelkin::ResultOperation> CFtProviderVelkin::ReceiveText(const Ptr& self, Token token) {
  if (!self || self->GetHost().IsEmpty() || self->GetPort().IsEmpty()) return nullptr;
  auto op = ResultOperation::Create();
  auto state = std::make_shared<TextRead>();
  state->op = op;
  state->token = Link(op, token);
  ConnectThen(self, op, state->token, [self, state] { TextLoad(self, state); });
  return op;
}

// Loads one piece and calls itself again until the collector has seen the terminator. The read
// limit applies to each load, so a text arriving in several pieces may take longer than readMs in
// total.
void CFtProviderVelkin::TextLoad(const Ptr& self, std::shared_ptr<TextRead> state) {
  if (state->op->Status() != AsyncStatus::Started) return;
  auto reader = self->Reader(true);
  if (!reader) {
    state->op->Fail(FtProviderError::kState);
    return;
  }
  auto load = reader->LoadAsync(kFtTextLoad);
  RunTimed(load, self->m_timeouts.readMs, state->token,
           [self, state, reader](const Ref<platform::AsyncOperation<std::uint32_t>>& l, AsyncStatus status,
                                 bool timedOut) {
             if (status == AsyncStatus::Canceled && !timedOut) {
               state->op->ReportCanceled();
               return;
             }
             // A completed load of zero bytes is the end of the stream. The terminator can't come
             // any more, so the text read so far is given up.
             if (status != AsyncStatus::Completed || l->GetResults() == 0) {
               state->op->Fail(FtProviderError::kRead);
               return;
             }
             const std::uint32_t n = reader->UnconsumedBufferLength();
             const std::vector<std::uint8_t> bytes = reader->ReadBytes(n);
             switch (state->collector.Add(bytes.data(), bytes.size())) {
               case FtTextCollector::Step::TooLong:
                 state->op->Fail(FtProviderError::kTextTooLong);
                 return;
               case FtTextCollector::Step::More:
                 TextLoad(self, state);
                 return;
               case FtTextCollector::Step::Done:
                 break;
             }
             auto result = platform::make<FtProviderVelkinResult>();
             result->text = state->collector.Text();
             state->op->Complete(result);
           });
}

Ref<CFtProviderVelkin::ResultOperation> CFtProviderVelkin::ReceiveBytes(const Ptr& self, std::uint32_t count,
                                                                        Token token) {
  if (!self || !self->Socket()) return nullptr;
  auto op = ResultOperation::Create();
  const platform::cancellation_token inner = Link(op, token);
  auto reader = self->Reader(true);
  // A count of zero is refused as a state error, not answered with an empty result.
  if (!reader || count == 0) {
    op->Fail(FtProviderError::kState);
    return op;
  }
  // Bytes left in the reader by an earlier call are used first: with 30 buffered and 100 wanted,
  // only 70 are loaded.
  const std::uint32_t buffered = reader->UnconsumedBufferLength();
  // Takes exactly `count` bytes and leaves any surplus in the reader for the next call. If the
  // stream ended early, the incomplete rest is thrown away and the read fails.
  auto finish = [op, reader, count] {
    const std::uint32_t have = reader->UnconsumedBufferLength();
    if (have < count) {
      reader->ReadBytes(have);
      op->Fail(FtProviderError::kRead);
      return;
    }
    auto result = platform::make<FtProviderVelkinResult>();
    std::vector<std::uint8_t> bytes = reader->ReadBytes(count);
    result->data.Write(bytes.data(), static_cast<int>(bytes.size()));
    op->Complete(result);
  };
  if (buffered >= count) {
    finish();
    return op;
  }
  // The whole count within one read time-out, however it is split on the
  // wire; an end of stream before it gives fewer bytes.
  reader->SetInputStreamOptions(platform::net::InputStreamOptions::None);
  auto load = reader->LoadAsync(count - buffered);
  // Partial is restored as soon as the load has started, because text and file loads share this
  // reader and count on getting whatever has arrived.
  reader->SetInputStreamOptions(platform::net::InputStreamOptions::Partial);
  RunTimed(load, self->m_timeouts.readMs, inner,
           [op, finish](const Ref<platform::AsyncOperation<std::uint32_t>>&, AsyncStatus status, bool timedOut) {
             if (status == AsyncStatus::Canceled && !timedOut) {
               op->ReportCanceled();
             } else if (status != AsyncStatus::Completed) {
               op->Fail(FtProviderError::kRead);
             } else {
               finish();
             }
           });
  return op;
}

// ---- ReceiveFile ----

// The socket is read while the file is written: each load's bytes are queued
// for a writer on a pool thread (the file is never written on the network's
// thread) and the next load starts at once, until a few chunks wait
// unwritten; the writer then starts it again once it has caught up. A load
// that fails, or finds the operation ended, queues the end behind the bytes
// before it, so that the file holds everything that arrived before the
// error. Only the writer touches the file.
struct CFtProviderVelkin::FileRead {
  // Chunks that may wait unwritten before the loads pause.
  static constexpr std::uint64_t kQueuedChunks = 4;

  // One queued step: bytes to write, or the end of the operation.
  struct Step {
    // kBytes carries data and kFail an error code. kCanceled reports a cancel, and kStop only
    // closes the file, for an operation that has already ended.
    enum class Kind { kBytes, kFail, kCanceled, kStop } kind = Kind::kBytes;
    std::vector<std::uint8_t> bytes;
    std::int32_t code = 0;
  };

  Ref<FileOperation> op;
  Token token;
  Ref<platform::storage::IRandomAccessStream> stream;  // the writer's
  std::uint64_t size = 0;
  std::uint32_t chunk = 100;
  std::uint64_t received = 0;  // bytes written or dropped by the writer
  std::uint64_t written = 0;   // bytes in the file (never past size)

  std::mutex lock;  // guards the members below
  std::deque<Step> steps;
  std::uint64_t loaded = 0;       // bytes that arrived
  std::uint64_t queuedBytes = 0;  // bytes in `steps`
  bool writing = false;           // a writer runs or is posted
  bool paused = false;            // no load is out: they wait for the writer
  bool ended = false;             // an end is queued: no more loads

  // The target keeps exactly what was written. Writer only.
  void End() {
    // A null stream means that it never opened or was already ended, which makes a second call
    // harmless.
    if (!stream) return;
    try {
      stream->Size(written);
      stream->Flush();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
    }
    stream = nullptr;
  }
  // Ends the operation with `code`; before any load, or from the writer.
  void Fail(std::int32_t code) {
    // The file is let go before the operation ends, so whoever hears of the failure no longer
    // finds it held by the writer.
    End();
    op->Fail(code);
  }
  // Writes a load's bytes (never past size) and reports them; true when
  // that ended the operation (complete, overrun or a failed write). Writer
  // only.
  bool WriteBytes(const std::vector<std::uint8_t>& bytes) {
    const std::uint64_t n = bytes.size();
    received += n;
    // `written` never passes `size`, so this can't wrap. With size 250, 200 written and a load of
    // 100, room is 50: 50 bytes are stored, progress reports 300 received, and the operation ends
    // as an overrun with a file of 250 bytes.
    const std::uint64_t room = size - written;
    const std::uint32_t take = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, room));
    std::uint32_t put = 0;
    try {
      put = stream->Write(bytes.data(), take);
    } catch (const platform::Exception&) {
      put = 0;
    }
    written += put;
    // A short write and a thrown platform error are treated alike; `put` is 0 in the second case.
    if (put != take) {
      Fail(FtProviderError::kFileWrite);
      return true;
    }
    auto progress = platform::make<ProgressData>();
    progress->receivedSize = received;
    progress->stepSize = static_cast<std::uint32_t>(n);
    progress->fileSize = size;
    op->ReportProgress(progress);
    if (received == size) {
      End();
      op->Complete(platform::make<FtProviderFileResult>());
      return true;
    }
    if (received > size) {
      Fail(FtProviderError::kFileOverrun);
      return true;
    }
    return false;
  }
  // Queues `step` under the lock; true when the caller must post a writer.
  bool QueueLocked(Step step) {
    queuedBytes += step.bytes.size();
    if (step.kind != Step::Kind::kBytes) ended = true;
    steps.push_back(std::move(step));
    // `writing` is read and set under the lock, so at most one writer exists at a time. That keeps
    // the steps in order and lets the writer use the stream without a lock.
    if (writing) return false;
    writing = true;
    return true;
  }
  // Whether the next load may start now (a load that just ended decides
  // this under the lock; else it pauses until the writer catches up).
  bool MayLoadLocked() const { return !ended && loaded < size && queuedBytes < kQueuedChunks * chunk; }
};

Ref<CFtProviderVelkin::FileOperation> CFtProviderVelkin::ReceiveFile(const Ptr& self,
                                                                     Ref<platform::storage::StorageFile> file,
                                                                     std::uint64_t size, Token token) {
  if (!self || !file) return nullptr;
  auto op = FileOperation::Create();
  auto state = std::make_shared<FileRead>();
  state->op = op;
  state->token = Link(op, token);
  state->size = size;
  state->chunk = static_cast<std::uint32_t>(std::max<std::int32_t>(self->GetChunkSize(), 1));
  try {
    state->stream = platform::storage::OpenReceivedFile(file);
  } catch (const platform::Exception&) {
    state->stream = nullptr;
  }
  // The reader has to be created here, since FileLoad only fetches an existing one. It is null
  // when there is no socket or the provider is closed; Fail copes with a stream that didn't open.
  if (!state->stream || !self->Reader(true)) {
    state->Fail(FtProviderError::kState);
    return op;
  }
  state->stream->Seek(0);
  // Without this case the first load would wait for bytes that a peer with an empty file has no
  // reason to send.
  if (size == 0) {
    // Nothing to fetch: the empty file is complete at once.
    state->End();
    op->Complete(platform::make<FtProviderFileResult>());
    return op;
  }
  FileLoad(self, state);
  return op;
}

// Starts one load. One is out at a time: the next starts from the end of
// this one, or from the writer once the loads paused.
void CFtProviderVelkin::FileLoad(const Ptr& self, std::shared_ptr<FileRead> state) {
  using Step = FileRead::Step;
  // The file write runs on a pool thread, never the network's.
  auto startWriter = [self, state] {
    // The captured pointers keep provider and state alive until the queue has been worked off.
    platform::threading::ThreadPool::RunAsync([self, state] { FileDrain(self, state); });
  };
  // Ends the loads with `step` queued behind the bytes before it.
  auto end = [state, startWriter](Step step) {
    bool post = false;
    {
      std::lock_guard<std::mutex> g(state->lock);
      // The writer already ended the operation (a failed write, say).
      if (state->ended) return;
      post = state->QueueLocked(std::move(step));
    }
    if (post) startWriter();
  };
  // Something outside, such as a cancel, ended the operation between two loads. The queued stop
  // lets the writer close the file, which no other thread may touch.
  if (state->op->Status() != AsyncStatus::Started) {
    end(Step{Step::Kind::kStop, {}, 0});
    return;
  }
  // Null once Close() has been called between two loads.
  auto reader = self->Reader(false);
  if (!reader) {
    end(Step{Step::Kind::kFail, {}, FtProviderError::kState});
    return;
  }
  auto load = reader->LoadAsync(state->chunk);
  // The limit is per load: a long file may take any time as long as some bytes arrive within each
  // readMs.
  RunTimed(load, self->m_timeouts.readMs, state->token,
           [self, state, reader, end, startWriter](const Ref<platform::AsyncOperation<std::uint32_t>>& l,
                                                   AsyncStatus status, bool timedOut) {
             if (status == AsyncStatus::Canceled && !timedOut) {
               end(Step{Step::Kind::kCanceled, {}, 0});
               return;
             }
             // Zero bytes mean that the peer ended the stream before the announced size was
             // reached. The error waits behind the queued bytes, so those are still written.
             if (status != AsyncStatus::Completed || l->GetResults() == 0) {
               end(Step{Step::Kind::kFail, {}, FtProviderError::kFileRead});
               return;
             }
             Step step;
             // Takes everything the reader holds, including bytes that an earlier read left over.
             step.bytes = reader->ReadBytes(reader->UnconsumedBufferLength());
             bool post = false;
             bool next = false;
             {
               std::lock_guard<std::mutex> g(state->lock);
               if (state->ended) return;
               state->loaded += step.bytes.size();
               post = state->QueueLocked(std::move(step));
               // With a chunk of 100 the limit is 400 queued bytes: after four full chunks wait
               // unwritten, 400 is not below 400 and the loads pause.
               next = state->MayLoadLocked();
               // Set under the same lock as the queueing. Otherwise the writer could empty the
               // queue in between, see no pause and stop, and nobody would start the next load.
               // Once all bytes have arrived there is nothing to resume, so this stays false.
               state->paused = !next && state->loaded < state->size;
             }
             if (post) startWriter();
             // Called without the lock, since FileLoad takes it itself when it has to queue an
             // end.
             if (next) FileLoad(self, state);
           });
}

// The writer: writes the queued steps in order until none is left.
void CFtProviderVelkin::FileDrain(const Ptr& self, std::shared_ptr<FileRead> state) {
  using Step = FileRead::Step;
  for (;;) {
    Step step;
    {
      std::lock_guard<std::mutex> g(state->lock);
      if (state->steps.empty()) {
        // Cleared under the lock that found the queue empty, so a step queued a moment later sees
        // no writer and posts a new one instead of being stranded.
        state->writing = false;
        return;
      }
      step = std::move(state->steps.front());
      state->steps.pop_front();
    }
    // Each kind of end finishes the writer; only a write that leaves the operation open turns this
    // to false.
    bool done = true;
    if (step.kind == Step::Kind::kBytes && state->op->Status() == AsyncStatus::Started) {
      // Written without the lock, so the network side can queue further bytes meanwhile.
      done = state->WriteBytes(step.bytes);
    } else {
      // An end; or bytes after an end from outside (a cancel). The file
      // keeps what was written.
      state->End();
      if (step.kind == Step::Kind::kFail) {
        state->op->Fail(step.code);
      } else if (step.kind == Step::Kind::kCanceled) {
        state->op->ReportCanceled();
      }
    }
    bool resume = false;
    {
      std::lock_guard<std::mutex> g(state->lock);
      // Subtracted only after the write, so the step in hand still counts towards the queue limit.
      // After one of four 100-byte steps, 300 is below 400 and paused loads may go on.
      state->queuedBytes -= step.bytes.size();
      if (done) {
        // Nothing more is written; a load still outstanding ends unheard
        // (its steps are dropped) and no new one starts.
        state->ended = true;
        // Together with `ended` this bars every further load: both places that queue steps check
        // `ended` first, and no pause is left to resume.
        state->paused = false;
        state->steps.clear();
        state->queuedBytes = 0;
        state->writing = false;
        return;
      }
      if (state->paused && state->MayLoadLocked()) {
        state->paused = false;
        resume = true;
      }
    }
    // The writer goes on with its own loop. If this load fails at once, its end joins the queue
    // without a second writer, because `writing` is still set.
    if (resume) FileLoad(self, state);
  }
}

}  // namespace ft
