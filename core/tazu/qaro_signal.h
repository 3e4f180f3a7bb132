// QaroSignal: a list of subscribers (a queue and a handler) under a lock.
// Emitting posts the handler, bound with copies of the values, to each
// subscriber's queue, so handlers never run on the emitting thread.
// Subscribe answers an owning subscription; releasing it detaches the
// handler (a call already posted still runs). Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include "core/runtime/concurrency/message_queue.h"

template <class... Args>
class QaroSignal {
 public:
  using Handler = std::function<void(Args...)>;

 private:
  struct Entry {
    std::uint64_t id;
    XOBRA_CMessageQueue* queue;
    Handler handler;
  };
  struct State {
    std::mutex lock;
    std::list<Entry> subscribers;
    std::uint64_t nextId = 0;
  };

 public:
  class Subscription {
   public:
    Subscription(std::shared_ptr<State> state, std::uint64_t id) : m_state(std::move(state)), m_id(id) {}
    ~Subscription() {
      std::lock_guard<std::mutex> g(m_state->lock);
      m_state->subscribers.remove_if([this](const Entry& e) { return e.id == m_id; });
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

   private:
    std::shared_ptr<State> m_state;
    std::uint64_t m_id;
  };

  std::unique_ptr<Subscription> Subscribe(XOBRA_CMessageQueue* queue, Handler handler) {
    std::lock_guard<std::mutex> g(m_state->lock);
    const std::uint64_t id = ++m_state->nextId;
    m_state->subscribers.push_back(Entry{id, queue, std::move(handler)});
    return std::make_unique<Subscription>(m_state, id);
  }

  void Emit(Args... args) {
    std::lock_guard<std::mutex> g(m_state->lock);
    for (const Entry& e : m_state->subscribers) {
      Handler handler = e.handler;
      e.queue->PostFunction([handler, args...]() -> std::int32_t {
        handler(args...);
        return 0;
      });
    }
  }

 private:
  std::shared_ptr<State> m_state = std::make_shared<State>();
};
