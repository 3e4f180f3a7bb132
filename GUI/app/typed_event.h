// GUI::TypedEvent: the typed events of the GUI's event hub, its requests and
// controls (sender Object, one argument of type Args).
//
// Raise rule: the handler list is copied under the event's lock, then every
// handler of that copy runs in subscription order on the raising thread,
// also one that a handler removed during this raise (removals and additions
// take effect from the next raise). A handler whose target is gone (a weak
// handler whose target died, or one that throws the platform's disconnected
// failure) is removed and the raise goes on; any other exception ends the
// raise and reaches the raiser. Adding the same handler twice gives two
// registrations (two calls, two removes); an unknown token is ignored.
// Threading: add, remove and the copy are guarded; the GUI raises on the UI
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/exception.h"
#include "platform/core/object.h"

namespace GUI {

template <class Args>
class TypedEvent {
 public:
  using Sender = platform::Ref<platform::Object>;
  using Handler = std::function<void(const Sender&, const Args&)>;

  TypedEvent() = default;
  TypedEvent(const TypedEvent&) = delete;
  TypedEvent& operator=(const TypedEvent&) = delete;

  platform::EventRegistrationToken add(Handler handler) {
    auto e = std::make_shared<Entry>();
    e->handler = std::move(handler);
    return Insert(std::move(e));
  }

  // A handler that holds `target` weakly; it is dropped at the first raise
  // after the target is gone, without being called.
  template <class T>
  platform::EventRegistrationToken add_weak(const platform::Ref<T>& target,
                                            std::function<void(const platform::Ref<T>&, const Sender&, const Args&)> h) {
    auto e = std::make_shared<Entry>();
    platform::WeakRef<T> weak(target);
    e->handler = [weak, h = std::move(h)](const Sender& s, const Args& a) {
      auto t = weak.Resolve();
      if (!t) throw platform::COMException(platform::RPC_E_DISCONNECTED);
      h(t, s, a);
    };
    return Insert(std::move(e));
  }

  void remove(platform::EventRegistrationToken token) {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if ((*it)->token == token.Value) {
        entries_.erase(it);
        return;
      }
    }
  }

  void invoke(const Sender& sender, const Args& args) {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
      std::lock_guard<std::mutex> g(lock_);
      snapshot = entries_;
    }
    for (const auto& e : snapshot) {
      try {
        e->handler(sender, args);
      } catch (const platform::Exception& ex) {
        if (ex.HResult() != platform::RPC_E_DISCONNECTED) throw;
        std::lock_guard<std::mutex> g(lock_);
        std::erase(entries_, e);
      }
    }
  }
  void operator()(const Sender& sender, const Args& args) { invoke(sender, args); }

  std::size_t size() const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_.size();
  }
  bool empty() const { return size() == 0; }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    entries_.clear();
  }

 private:
  struct Entry {
    std::int64_t token = 0;
    Handler handler;
  };

  platform::EventRegistrationToken Insert(std::shared_ptr<Entry> e) {
    std::lock_guard<std::mutex> g(lock_);
    e->token = ++last_;
    entries_.push_back(std::move(e));
    return platform::EventRegistrationToken{last_};
  }

  mutable std::mutex lock_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::int64_t last_ = 0;
};

}  // namespace GUI
