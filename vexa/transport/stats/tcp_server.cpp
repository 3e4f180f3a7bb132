/*
 * Runs a TCP hub whose client list belongs to one message thread and so needs no lock. Public
 * calls and socket callbacks become messages for that thread, and OnMessage hands them to their
 * handlers. A connection goes from Listen to OnAccepted, which starts a chain of reads; their
 * bytes come back to OnReceived, are cut into length-prefixed messages and go through
 * ForwardPacket to Deliver, the path Send also uses. Callbacks hold only a weak reference to Link,
 * which Stop disconnects so that late events cannot reach the server.
 */
#include "vexa/transport/stats/tcp_server.h"

#include <condition_variable>
#include <mutex>

#include "platform/core/exception.h"
#include "platform/net/network_information.h"
#include "platform/net/stream_socket.h"
#include "platform/net/stream_socket_listener.h"
#include "platform/threading/async_operation.h"

namespace vexa::transport::stats {

using platform::AsyncStatus;
using platform::Ref;
using platform::net::StreamSocket;

namespace {

constexpr std::uint32_t kReadSize = 4096;
constexpr std::size_t kMaxPayload = 0xFFFF;
// Output still pending beyond this drops the next message for that client.
constexpr std::size_t kMaxPending = 64 * 1024;

// Lives on Send's stack while the caller waits, so the handler must neither keep nor delete it.
struct Packet_t : talk_base::MessageData {
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
};

// Allocated by the socket callbacks and deleted in OnMessage, or by Link::Post when the server has
// stopped. A close travels in the same type with only the id set.
struct Received : talk_base::MessageData {
  std::uint64_t id = 0;
  std::vector<std::uint8_t> bytes;
};

struct Accepted : talk_base::MessageData {
  Ref<StreamSocket> socket;
};

struct Probe : talk_base::MessageData {
  std::vector<int> states;
};

// Waits for an action to end; true when it completed.
bool Wait(const Ref<platform::AsyncAction>& action) {
  if (!action) return false;
  // The handler writes to these locals by reference, so this function must not return before it
  // has run; hence the wait has no timeout.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  AsyncStatus result = AsyncStatus::Started;
  action->Completed([&](const Ref<platform::AsyncAction>&, AsyncStatus status) {
    // Notifying under the mutex keeps the waiter from returning, and destroying cv, while
    // notify_all is still using it.
    std::lock_guard<std::mutex> g(m);
    result = status;
    done = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> g(m);
  cv.wait(g, [&] { return done; });
  return result == AsyncStatus::Completed;
}

}  // namespace

// What the socket callbacks (on the network thread) reach: the server's
// thread while the server runs, nothing once it has stopped.
struct TCPServer::Link {
  std::mutex lock;
  TCPServer* server = nullptr;
  talk_base::Thread* thread = nullptr;

  // Takes ownership of data. The lock is held across the thread's Post so that nothing can be
  // posted once Stop has cleared the server pointer under the same lock.
  void Post(std::uint32_t id, talk_base::MessageData* data) {
    std::lock_guard<std::mutex> g(lock);
    if (server == nullptr) {
      delete data;
      return;
    }
    thread->Post(server, id, data);
  }
};

struct TCPServer::Client {
  std::uint64_t id = 0;
  Ref<StreamSocket> socket;
  int state = kStateConnected;
  std::vector<std::uint8_t> input;  // server thread
  // Shared with the write completions, which may outlive the client in the list; atomic because
  // they subtract outside the server's thread.
  std::shared_ptr<std::atomic<std::size_t>> pending = std::make_shared<std::atomic<std::size_t>>(0);
};

TCPServer::TCPServer(talk_base::Thread* thread, const ListenAddress& address, Timing timing)
    : address_(address), timing_(timing), thread_(thread), link_(std::make_shared<Link>()) {
  if (thread_ == nullptr) {
    ownThread_ = std::make_unique<talk_base::Thread>();
    ownThread_->SetName("stat_server", this);
    ownThread_->Start();
    thread_ = ownThread_.get();
  }
  link_->server = this;
  link_->thread = thread_;
  thread_->Post(this, kListen);
}

TCPServer::~TCPServer() {
  // Sent, not posted: the sockets must be closed and the queue cleared before the members are
  // destroyed.
  if (thread_ != nullptr) thread_->Send(this, kStop);
  if (!stopped_) Stop();  // a thread that no longer runs
  ownThread_.reset();
}

void TCPServer::Send(const void* data, std::size_t length) {
  Packet_t packet;
  packet.data = static_cast<const std::uint8_t*>(data);
  packet.length = static_cast<std::uint32_t>(length);
  if (length > kMaxPayload) return;  // refused: the frame cannot carry it
  thread_->Send(this, kDeliver, &packet);
}

std::vector<int> TCPServer::ClientStatesForTest() {
  Probe probe;
  thread_->Send(this, kProbe, &probe);
  return probe.states;
}

void TCPServer::OnMessage(talk_base::Message* msg) {
  switch (msg->message_id) {
    case kListen:
      Listen();
      break;
    case kStop:
      Stop();
      break;
    case kSweep:
      Sweep();
      break;
    case kDeliver: {
      auto* packet = static_cast<Packet_t*>(msg->pdata);
      if (!clients_.empty()) Deliver(packet->data, packet->length, nullptr);
      break;
    }
    case kAccepted: {
      auto* accepted = static_cast<Accepted*>(msg->pdata);
      OnAccepted(accepted->socket);
      delete accepted;
      break;
    }
    case kReceived: {
      auto* received = static_cast<Received*>(msg->pdata);
      OnReceived(received->id, received->bytes);
      delete received;
      break;
    }
    case kClosed: {
      auto* closed = static_cast<Received*>(msg->pdata);
      OnClosed(closed->id);
      delete closed;
      break;
    }
    case kProbe: {
      auto* probe = static_cast<Probe*>(msg->pdata);
      for (const auto& c : clients_) probe->states.push_back(c->state);
      break;
    }
    default:
      break;
  }
}

void TCPServer::Listen() {
  if (stopped_ || listener_) return;
  auto listener = platform::make<platform::net::StreamSocketListener>();
  std::weak_ptr<Link> link = link_;
  listener->ConnectionReceived.add([link](Ref<platform::net::StreamSocketListener>, Ref<StreamSocket> socket) {
    auto l = link.lock();
    if (!l) {
      socket->Close();
      return;
    }
    auto* data = new Accepted;
    data->socket = socket;
    l->Post(kAccepted, data);
  });
  const auto host = platform::make<platform::net::HostName>(platform::String::FromUtf8(address_.host));
  const std::string port = address_.port != 0 ? std::to_string(address_.port) : std::string();
  bool bound = false;
  try {
    // Waiting here blocks the server's thread, so deliveries queue behind the bind. An exception
    // and a failed action lead to the same delayed retry.
    bound = Wait(listener->BindEndpointAsync(host, platform::String::FromUtf8(port)));
  } catch (const platform::Exception&) {
    bound = false;
  }
  if (!bound) {
    listener->Close();
    thread_->PostDelayed(timing_.listenRetryMs, this, kListen);
    return;
  }
  listener_ = listener;
  port_ = listener_->LocalPort();
}

void TCPServer::Stop() {
  {
    // Disconnecting the link comes first and Clear last: events posted before this point are
    // removed from the queue, and later ones are deleted by Post.
    std::lock_guard<std::mutex> g(link_->lock);
    link_->server = nullptr;
  }
  stopped_ = true;
  if (listener_) {
    listener_->Close();
    listener_ = nullptr;
  }
  port_ = 0;
  for (auto& c : clients_) c->socket->Close();
  clients_.clear();
  if (thread_ != nullptr) thread_->Clear(this);
}

void TCPServer::Sweep() {
  // With no sweep left in the queue, the next close counts zero and arms a new one.
  thread_->Clear(this, kSweep);
  clients_.remove_if([](const std::shared_ptr<Client>& c) { return c->state == kStateClosed; });
}

void TCPServer::Deliver(const std::uint8_t* data, std::size_t length, const Client* except) {
  if (length > kMaxPayload) return;
  for (const auto& c : clients_) {
    if (c.get() == except || c->state != kStateConnected) continue;
    // Tested before the new frame is added, so the total may pass the limit by one frame: at 65536
    // pending, a 65535-byte message still goes out and makes 131073.
    if (c->pending->load() > kMaxPending) continue;  // earlier output still pending: dropped
    std::vector<std::uint8_t> frame;
    frame.reserve(length + 2);
    // High byte first: a length of 300 becomes 0x01, 0x2C.
    frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length));
    frame.insert(frame.end(), data, data + length);
    // The size is added before the write starts, because a completion that ran first would
    // subtract below zero and wrap. It is kept in a local since the frame itself is moved away.
    const std::size_t size = frame.size();
    *c->pending += size;
    try {
      auto write = c->socket->WriteAsync(std::move(frame));
      write->Completed([pending = c->pending, size](const auto&, AsyncStatus) { *pending -= size; });
    } catch (const platform::Exception&) {
      *c->pending -= size;  // failures are ignored
    }
  }
}

void TCPServer::ForwardPacket(Client* sender, const std::uint8_t* data, std::size_t length) {
  Deliver(data, length, sender);
}

void TCPServer::OnAccepted(Ref<StreamSocket> socket) {
  if (stopped_) {
    socket->Close();
    return;
  }
  auto client = std::make_shared<Client>();
  // Ids are not reused, so a read that ends after its client was swept finds no one in Find.
  client->id = nextId_++;
  client->socket = std::move(socket);
  clients_.push_back(client);
  StartRead(client);
}

void TCPServer::StartRead(const std::shared_ptr<Client>& client) {
  std::weak_ptr<Link> link = link_;
  const std::uint64_t id = client->id;
  Ref<StreamSocket> socket = client->socket;
  // Each read, once done, hands its bytes to the thread and starts the next
  // one; an empty read or a failure reports the close.
  struct Reader {
    // One read is outstanding per client: the next starts after the current bytes are posted,
    // which keeps the stream in order.
    static void Next(const std::weak_ptr<Link>& link, std::uint64_t id, const Ref<StreamSocket>& socket) {
      Ref<platform::AsyncOperation<std::vector<std::uint8_t>>> read;
      try {
        read = socket->ReadAsync(kReadSize, platform::net::InputStreamOptions::Partial);
      } catch (const platform::Exception&) {
        Closed(link, id);
        return;
      }
      read->Completed([link, id, socket](const Ref<platform::AsyncOperation<std::vector<std::uint8_t>>>& op,
                                         AsyncStatus status) {
        // Stays empty when the read fails or GetResults throws, so the single test below covers
        // both failure and end of stream.
        std::vector<std::uint8_t> bytes;
        if (status == AsyncStatus::Completed) {
          try {
            bytes = op->GetResults();
          } catch (const platform::Exception&) {
            bytes.clear();
          }
        }
        if (bytes.empty()) {
          Closed(link, id);
          return;
        }
        auto l = link.lock();
        if (!l) return;
        auto* data = new Received;
        data->id = id;
        data->bytes = std::move(bytes);
        l->Post(kReceived, data);
        Next(link, id, socket);
      });
    }
    static void Closed(const std::weak_ptr<Link>& link, std::uint64_t id) {
      auto l = link.lock();
      if (!l) return;
      auto* data = new Received;
      data->id = id;
      l->Post(kClosed, data);
    }
  };
  Reader::Next(link, id, socket);
}

std::shared_ptr<TCPServer::Client> TCPServer::Find(std::uint64_t id) {
  for (const auto& c : clients_) {
    if (c->id == id) return c;
  }
  return nullptr;
}

void TCPServer::OnReceived(std::uint64_t id, const std::vector<std::uint8_t>& bytes) {
  std::shared_ptr<Client> client = Find(id);
  if (!client || client->state != kStateConnected) return;
  client->input.insert(client->input.end(), bytes.begin(), bytes.end());
  std::size_t at = 0;
  // Reads may split or join messages. With input 00 03 61 62 63 00 the length is 3, the position
  // moves to 5, and the one byte left is too short for a length and waits for the next read. A
  // zero length is valid and forwards an empty message.
  while (client->input.size() - at >= 2) {
    const std::size_t length = (std::size_t{client->input[at]} << 8) | client->input[at + 1];
    if (client->input.size() - at - 2 < length) break;
    ForwardPacket(client.get(), client->input.data() + at + 2, length);
    at += 2 + length;
  }
  client->input.erase(client->input.begin(), client->input.begin() + static_cast<std::ptrdiff_t>(at));
}

void TCPServer::OnClosed(std::uint64_t id) {
  std::shared_ptr<Client> client = Find(id);
  if (!client || client->state == kStateClosed) return;
  // The client stays in the list, marked closed, until the sweep; Deliver passes over it and
  // OnReceived ignores its late bytes.
  client->state = kStateClosed;
  client->input.clear();
  client->socket->Close();
  // One sweep drops every closed client; a sweep already armed by an earlier
  // close is kept (re-arming would hold that client past its delay).
  if (thread_->CountQueued(this, kSweep) == 0) thread_->PostDelayed(timing_.sweepDelayMs, this, kSweep);
}

}  // namespace vexa::transport::stats
