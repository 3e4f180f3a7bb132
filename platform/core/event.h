// platform::Event: a multicast event. Handlers run in subscription order; a
// handler may add or remove handlers (itself included) while the event is
// being invoked: a removed handler is not called again, an added one is
// called from the next invoke on. A weak handler (add_weak) holds its target
// weakly: once the target is gone it is dropped, never called. Safe to use
// from several threads.
#pragma once

#include <algorithm>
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
    const std::int64_t token = ++last_;
    entries_.push_back(Slot{token, std::move(e)});
    return EventRegistrationToken{token};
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
    const std::int64_t token = ++last_;
    entries_.push_back(Slot{token, std::move(e)});
    return EventRegistrationToken{token};
  }

  // Tokens grow with every add, so the slots are in token order: a removal
  // finds its slot by bisection and leaves it empty (the handler is released
  // at once, or when a running invoke is done with it); the empty slots are
  // swept out once they are half of all. Removing the handlers of a long
  // list one by one costs no more than the list.
  void remove(EventRegistrationToken t) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), t.Value,
                               [](const Slot& s, std::int64_t token) { return s.token < token; });
    if (it == entries_.end() || it->token != t.Value || !it->entry) return;
    it->entry->alive.store(false);
    it->entry.reset();
    if (++empty_ * 2 > entries_.size()) Sweep();
  }

  void invoke(Sender sender, Args args) const {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
      std::lock_guard<std::mutex> g(lock_);
      snapshot.reserve(entries_.size() - empty_);
      for (const auto& s : entries_) {
        if (s.entry) snapshot.push_back(s.entry);
      }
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
      for (auto& s : entries_) {
        if (s.entry && !s.entry->alive.load()) s.entry.reset();
      }
      Sweep();
    }
  }
  void operator()(Sender sender, Args args) const { invoke(std::move(sender), std::move(args)); }

  std::size_t size() const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_.size() - empty_;
  }
  bool empty() const { return size() == 0; }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& s : entries_) {
      if (s.entry) s.entry->alive.store(false);
    }
    entries_.clear();
    empty_ = 0;
  }

 private:
  struct Entry {
    Handler handler;
    std::function<bool()> expired;  // weak handlers only
    std::atomic<bool> alive{true};
  };
  // A subscription in token order; `entry` is null once it is removed.
  struct Slot {
    std::int64_t token = 0;
    std::shared_ptr<Entry> entry;
  };
  // Takes the empty slots out, keeping the order of the others. Under lock_.
  void Sweep() const {
    std::erase_if(entries_, [](const Slot& s) { return !s.entry; });
    empty_ = 0;
  }
  mutable std::mutex lock_;
  mutable std::vector<Slot> entries_;
  mutable std::size_t empty_ = 0;  // empty slots in entries_
  std::int64_t last_ = 0;
};

}  // namespace platform
