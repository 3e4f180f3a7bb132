// The call library's thread-and-message convention: a named thread with a
// queue of messages, each for one handler with the handler's own message id.
//
// Send runs the message on the thread and waits until it has run (results
// come back through the message data); Post and PostDelayed queue it. A
// delayed post first clears any queued message of the same id for the same
// handler, so re-arming a timer never leaves two. Destroying the thread
// stops it and drops what is still queued; destroying a handler drops its
// queued messages on every thread. Dropped messages delete their data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace talk_base {

class MessageHandler;

// Data carried by a message. A posted message owns its data (the handler
// deletes it, or the queue does when the message is dropped); a sent one
// does not.
class MessageData {
 public:
  virtual ~MessageData() = default;
};

template <class T>
class TypedMessageData : public MessageData {
 public:
  explicit TypedMessageData(T data) : data_(std::move(data)) {}
  T& data() { return data_; }

 private:
  T data_;
};

// Any message id (Clear).
inline constexpr std::uint32_t kMQIDAny = 0xFFFFFFFFu;

struct Message {
  MessageHandler* phandler = nullptr;
  std::uint32_t message_id = 0;
  MessageData* pdata = nullptr;
};

class MessageHandler {
 public:
  virtual ~MessageHandler();
  virtual void OnMessage(Message* msg) = 0;

 protected:
  MessageHandler() = default;
};

class Thread {
 public:
  Thread();
  // Stops the thread and drops its queue.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // The name the thread carries (cut to 15 bytes for the system); set before
  // Start.
  bool SetName(const std::string& name, const void* owner = nullptr);
  const std::string& name() const { return name_; }

  // Starts the thread; false when it runs already or cannot start.
  bool Start();
  // Stops and joins the thread: the message under way finishes, the rest are
  // dropped. A thread stopped cannot be started again.
  void Stop();
  bool IsCurrent() const;

  // Runs the message on this thread and waits. On the thread itself it runs
  // at once; on a thread that is not running it is dropped.
  void Send(MessageHandler* handler, std::uint32_t id = 0, MessageData* data = nullptr);
  void Post(MessageHandler* handler, std::uint32_t id = 0, MessageData* data = nullptr);
  void PostDelayed(int delay_ms, MessageHandler* handler, std::uint32_t id = 0, MessageData* data = nullptr);
  // Drops the queued messages of `handler` with `id` (kMQIDAny: all of them).
  void Clear(MessageHandler* handler, std::uint32_t id = kMQIDAny);

  // Drops every queued message of `handler` and, unless called on this
  // thread, waits until a message of `handler` that is running has
  // returned. After it, no message of `handler` runs here unless posted anew.
  void ClearAndWait(MessageHandler* handler);

  // Tests, on a thread that was never started: runs on the calling thread
  // every queued message that is due by the monotonic clock (also those it
  // posts that are due), in queue order; answers how many ran.
  std::size_t RunDueForTest();

  // Queued messages of `handler` with `id` (kMQIDAny: all), for tests.
  std::size_t CountQueued(const MessageHandler* handler, std::uint32_t id = kMQIDAny) const;

  struct Impl;

 private:
  std::string name_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace talk_base
