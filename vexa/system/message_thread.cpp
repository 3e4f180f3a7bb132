/*
 * Runs handler messages one at a time on a dedicated thread, from a list kept sorted by due time.
 * Posting inserts under the thread's lock and wakes the loop, which pops the front message,
 * releases the lock and calls the handler; a send also waits on a shared completion flag. The
 * working state is shared with the running thread and can outlive the object that started it. A
 * process-wide registry lets a handler's destructor pull its messages out of the queues; the
 * registry lock is taken before a queue's lock, and dropped messages are disposed of after both
 * are released.
 */
#include "vexa/system/message_thread.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "platform/clock/clock.h"

namespace talk_base {

namespace {

// A Send waiting for its message.
struct SendWait {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;

  void Finish() {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    done.notify_all();
  }
};

struct Queued {
  Message msg;
  std::uint64_t due = 0;           // monotonic ms; 0 at once
  std::shared_ptr<SendWait> send;  // set for a sent message
};

bool Matches(const Queued& q, const MessageHandler* handler, std::uint32_t id) {
  return q.msg.phandler == handler && (id == kMQIDAny || q.msg.message_id == id);
}

// Every live thread, so a handler's destruction can clear it everywhere.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
std::set<Thread::Impl*>& Registry() {
  static std::set<Thread::Impl*> threads;
  return threads;
}

}  // namespace

struct Thread::Impl {
  mutable std::mutex lock;
  std::condition_variable wake;
  std::list<Queued> queue;  // by due time, in order of queueing among equals
  bool stopping = false;
  bool started = false;
  bool running = false;  // the thread has named itself and takes messages
  std::condition_variable runningCv;
  std::thread thread;
  std::thread::id id;
  std::string systemName;
  const MessageHandler* current = nullptr;  // the handler of the message under way
  std::condition_variable currentDone;

  // Takes the queued messages that match out of the queue, to be dropped
  // after the lock is released (their data's destructors may do anything).
  std::list<Queued> TakeMatching(const MessageHandler* handler, std::uint32_t id) {
    std::list<Queued> taken;
    for (auto it = queue.begin(); it != queue.end();) {
      // The caller holds the lock. Splicing moves the list node itself, so nothing is copied, and
      // the next position is read first because the moved node then belongs to the other list.
      auto next = std::next(it);
      if (Matches(*it, handler, id)) taken.splice(taken.end(), queue, it);
      it = next;
    }
    return taken;
  }

  // A sent message's data stays with the sender, who must be woken even though the handler never
  // ran, or Send would wait forever; a posted message's data is owned here and deleted.
  static void Drop(std::list<Queued>& dropped) {
    for (auto& q : dropped) {
      if (q.send) {
        q.send->Finish();
      } else {
        delete q.msg.pdata;
      }
    }
    dropped.clear();
  }

  void Enqueue(Queued q) {
    std::list<Queued> dropped;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (stopping) {
        dropped.push_back(std::move(q));
      } else {
        // Inserts before the first message due strictly later, so equal times keep queueing order.
        // With dues 0, 0, 500 a new 0 lands third; being 0, it also passes delayed messages that
        // are already overdue.
        auto at = std::find_if(queue.begin(), queue.end(), [&](const Queued& o) { return o.due > q.due; });
        queue.insert(at, std::move(q));
        wake.notify_all();
      }
    }
    Drop(dropped);
  }

  void Run() {
    if (!systemName.empty()) pthread_setname_np(pthread_self(), systemName.c_str());
    std::unique_lock<std::mutex> lk(lock);
    running = true;
    runningCv.notify_all();
    for (;;) {
      if (stopping) return;
      if (queue.empty()) {
        wake.wait(lk);
        continue;
      }
      const std::uint64_t now = platform::Clock::TickCount64();
      Queued& first = queue.front();
      if (first.due > now) {
        // Waits at most 1000 ms before reading the clock again: a message 2500 ms away takes waits
        // of about 1000, 1000 and 500. The front may change while the lock is free, hence the
        // fresh look.
        wake.wait_for(lk, std::chrono::milliseconds(std::min<std::uint64_t>(first.due - now, 1000)));
        continue;
      }
      Queued q = std::move(first);
      queue.pop_front();
      // Set in the same locked stretch as the pop, so ClearAndWait finds a message either in the
      // queue or under way, never in between.
      current = q.msg.phandler;
      lk.unlock();
      q.msg.phandler->OnMessage(&q.msg);
      if (q.send) q.send->Finish();
      lk.lock();
      current = nullptr;
      currentDone.notify_all();
    }
  }
};

MessageHandler::~MessageHandler() {
  std::list<Queued> dropped;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (Thread::Impl* impl : Registry()) {
      std::lock_guard<std::mutex> inner(impl->lock);
      dropped.splice(dropped.end(), impl->TakeMatching(this, kMQIDAny));
    }
  }
  Thread::Impl::Drop(dropped);
}

Thread::Thread() : impl_(std::make_shared<Impl>()) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  Registry().insert(impl_.get());
}

Thread::~Thread() {
  Stop();
  std::lock_guard<std::mutex> guard(RegistryLock());
  Registry().erase(impl_.get());
}

bool Thread::SetName(const std::string& name, const void* /*owner*/) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  if (impl_->started) return false;
  name_ = name;
  // Linux thread names hold 15 bytes and a terminator; a longer one would be refused, not cut.
  impl_->systemName = name.substr(0, 15);
  return true;
}

bool Thread::Start() {
  std::unique_lock<std::mutex> lk(impl_->lock);
  if (impl_->started || impl_->stopping) return false;
  try {
    // The thread holds its own reference to the state. It blocks on the lock held here until the
    // wait below releases it, so id and started are set before a message can run and IsCurrent
    // answers correctly inside handlers.
    impl_->thread = std::thread([impl = impl_] { impl->Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  impl_->id = impl_->thread.get_id();
  impl_->started = true;
  // Returns once the thread carries its name.
  impl_->runningCv.wait(lk, [&] { return impl_->running; });
  return true;
}

void Thread::Stop() {
  std::list<Queued> dropped;
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->stopping = true;
    impl_->wake.notify_all();
  }
  if (impl_->thread.joinable()) {
    // Stopped from its own thread (a handler destroying its engine): the
    // thread ends after the handler returns, on the state it shares.
    if (IsCurrent()) {
      impl_->thread.detach();
    } else {
      impl_->thread.join();
    }
  }
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    dropped.swap(impl_->queue);
  }
  Impl::Drop(dropped);
}

bool Thread::IsCurrent() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->started && impl_->id == std::this_thread::get_id();
}

void Thread::Send(MessageHandler* handler, std::uint32_t id, MessageData* data) {
  if (handler == nullptr) return;
  Message msg{handler, id, data};
  if (IsCurrent()) {
    // Queueing here would deadlock, the thread waiting for itself.
    handler->OnMessage(&msg);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (!impl_->started || impl_->stopping) return;
  }
  // Shared, because Finish may still be using the lock when the sender wakes and returns. If Stop
  // comes between the check above and Enqueue, Drop finishes the wait and Send returns without the
  // handler having run.
  auto wait = std::make_shared<SendWait>();
  impl_->Enqueue(Queued{msg, 0, wait});
  std::unique_lock<std::mutex> lk(wait->lock);
  wait->done.wait(lk, [&] { return wait->finished; });
}

void Thread::Post(MessageHandler* handler, std::uint32_t id, MessageData* data) {
  if (handler == nullptr) {
    delete data;
    return;
  }
  impl_->Enqueue(Queued{Message{handler, id, data}, 0, nullptr});
}

void Thread::PostDelayed(int delay_ms, MessageHandler* handler, std::uint32_t id, MessageData* data) {
  if (handler == nullptr) {
    delete data;
    return;
  }
  Clear(handler, id);
  // A negative delay counts as 0, yet the due time is still a clock reading: -5 at 1000 gives
  // 1000, behind messages posted with 0.
  const std::uint64_t due = platform::Clock::TickCount64() + static_cast<std::uint64_t>(std::max(delay_ms, 0));
  impl_->Enqueue(Queued{Message{handler, id, data}, due, nullptr});
}

void Thread::Clear(MessageHandler* handler, std::uint32_t id) {
  std::list<Queued> dropped;
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    dropped = impl_->TakeMatching(handler, id);
  }
  Impl::Drop(dropped);
}

void Thread::ClearAndWait(MessageHandler* handler) {
  Clear(handler);
  std::unique_lock<std::mutex> lk(impl_->lock);
  // Compares the id directly since IsCurrent would lock the same mutex again; on its own thread,
  // waiting for the running handler would never end.
  if (impl_->started && impl_->id == std::this_thread::get_id()) return;
  impl_->currentDone.wait(lk, [&] { return impl_->current != handler; });
  // A message of the handler posted while the running one finished.
  std::list<Queued> dropped = impl_->TakeMatching(handler, kMQIDAny);
  lk.unlock();
  Impl::Drop(dropped);
}

std::size_t Thread::RunDueForTest() {
  std::size_t ran = 0;
  for (;;) {
    Queued q;
    {
      std::lock_guard<std::mutex> guard(impl_->lock);
      if (impl_->started || impl_->queue.empty()) return ran;
      if (impl_->queue.front().due > platform::Clock::TickCount64()) return ran;
      q = std::move(impl_->queue.front());
      impl_->queue.pop_front();
    }
    q.msg.phandler->OnMessage(&q.msg);
    if (q.send) q.send->Finish();
    ++ran;
  }
}

std::size_t Thread::CountQueued(const MessageHandler* handler, std::uint32_t id) const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return static_cast<std::size_t>(
      std::count_if(impl_->queue.begin(), impl_->queue.end(), [&](const Queued& q) { return Matches(q, handler, id); }));
}

}  // namespace talk_base
