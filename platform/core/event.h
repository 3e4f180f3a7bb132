// platform::Event: a multicast event. Handlers run in subscription order; a
// handler may add or remove handlers (itself included) while the event is
// being invoked: a removed handler is not called again, an added one is
// called from the next invoke on. A weak handler (add_weak) holds its target
// weakly: once the target is gone it is dropped, never called. Safe to use
// from several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/object.h"

namespace platform {

struct EventRegistrationToken {
  std::int64_t Value = 0;
  bool operator==(const EventRegistrationToken&) const = default;
};

template <class Sender, class Args>
class Event {
 public:
  using Handler = std::function<void(Sender, Args)>;

  EventRegistrationToken add(Handler h) {
    auto e = std::make_shared<Entry>();
    e->handler = std::move(h);
    std::lock_guard<std::mutex> g(lock_);
    e->token = ++last_;
    entries_.push_back(e);
    return EventRegistrationToken{e->token};
  }

  // Adds a handler that holds `target` weakly: while the target lives it is
  // called with a strong reference to it; once the target is gone the handler
  // is removed at the next raise and not called.
  template <class T>
  EventRegistrationToken add_weak(const Ref<T>& target, std::function<void(const Ref<T>&, Sender, Args)> h) {
    auto e = std::make_shared<Entry>();
    WeakRef<T> weak(target);
    e->handler = [weak, h = std::move(h)](Sender s, Args a) {
      if (auto t = weak.Resolve()) h(t, std::move(s), std::move(a));
    };
    e->expired = [weak] { return weak.expired(); };
    std::lock_guard<std::mutex> g(lock_);
    e->token = ++last_;
    entries_.push_back(e);
    return EventRegistrationToken{e->token};
  }

  void remove(EventRegistrationToken t) {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if ((*it)->token == t.Value) {
        (*it)->alive.store(false);
        entries_.erase(it);
        return;
      }
    }
  }

  void invoke(Sender sender, Args args) const {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
      std::lock_guard<std::mutex> g(lock_);
      snapshot = entries_;
    }
    bool dropped = false;
    for (auto& e : snapshot) {
      if (!e->alive.load()) continue;
      if (e->expired && e->expired()) {
        e->alive.store(false);
        dropped = true;
        continue;
      }
      e->handler(sender, args);
    }
    if (dropped) {
      std::lock_guard<std::mutex> g(lock_);
      std::erase_if(entries_, [](const std::shared_ptr<Entry>& e) { return !e->alive.load(); });
    }
  }
  void operator()(Sender sender, Args args) const { invoke(std::move(sender), std::move(args)); }

  std::size_t size() const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_.size();
  }
  bool empty() const { return size() == 0; }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& e : entries_) e->alive.store(false);
    entries_.clear();
  }

 private:
  struct Entry {
    std::int64_t token = 0;
    Handler handler;
    std::function<bool()> expired;  // weak handlers only
    std::atomic<bool> alive{true};
  };
  mutable std::mutex lock_;
  mutable std::vector<std::shared_ptr<Entry>> entries_;
  std::int64_t last_ = 0;
};

}  // namespace platform
