/*
 * Implements a set of Media Foundation objects in portable C++: attribute stores, work queues,
 * event queues, buffers and samples, a presentation clock and an asynchronous action. Callbacks
 * run on one pool of four threads: an event queue posts its pending BeginGetEvent callback there,
 * and the callback then fetches the event with EndGetEvent. The clock and the action release their
 * mutex before calling sinks or handlers, so those may call back in. An event queue posts to the
 * pool while holding its own mutex, so the lock order is event queue first, pool second; the pool
 * keeps to it by running tasks with its mutex released.
 */
#include "platform/media/mf/mf.h"

#include <memory>
#include <thread>
#include <unordered_map>

namespace platform::media::mf {

using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_POINTER;
using com::S_OK;

// ---- attributes ------------------------------------------------------------

template <class T>
HRESULT IMFAttributes::Get(const GUID& key, T* value) const {
  if (!value) return E_POINTER;
  std::lock_guard lock(mutex_);
  auto it = items_.find(key);
  if (it == items_.end()) return MF_E_ATTRIBUTENOTFOUND;
  // The stored type must match exactly: a value set as UINT32 and read with GetUINT64 gives
  // MF_E_INVALIDTYPE, with no widening. On any failure the caller's variable is left untouched.
  const T* v = std::get_if<T>(&it->second);
  if (!v) return MF_E_INVALIDTYPE;
  *value = *v;
  return S_OK;
}

HRESULT IMFAttributes::GetGUID(const GUID& key, GUID* value) const { return Get(key, value); }
HRESULT IMFAttributes::GetUINT32(const GUID& key, std::uint32_t* value) const { return Get(key, value); }
HRESULT IMFAttributes::GetUINT64(const GUID& key, std::uint64_t* value) const { return Get(key, value); }

HRESULT IMFAttributes::SetGUID(const GUID& key, const GUID& value) {
  std::lock_guard lock(mutex_);
  items_[key] = value;
  return S_OK;
}
HRESULT IMFAttributes::SetUINT32(const GUID& key, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier value of the key even if it had another type, so after SetUINT64 and then
  // SetUINT32 on one key, GetUINT64 fails.
  items_[key] = value;
  return S_OK;
}
HRESULT IMFAttributes::SetUINT64(const GUID& key, std::uint64_t value) {
  std::lock_guard lock(mutex_);
  items_[key] = value;
  return S_OK;
}
HRESULT IMFAttributes::DeleteItem(const GUID& key) {
  std::lock_guard lock(mutex_);
  // Deleting a key that is not there also succeeds.
  items_.erase(key);
  return S_OK;
}
HRESULT IMFAttributes::GetCount(std::uint32_t* count) const {
  if (!count) return E_POINTER;
  std::lock_guard lock(mutex_);
  *count = static_cast<std::uint32_t>(items_.size());
  return S_OK;
}

HRESULT IMFAttributes::CopyAllItems(IMFAttributes* dest) const {
  if (!dest) return E_POINTER;
  if (dest == this) return S_OK;
  // The items go through a local copy so that the two mutexes are never held together; otherwise
  // one thread copying a to b and another copying b to a could deadlock.
  std::map<GUID, Value> copy;
  {
    std::lock_guard lock(mutex_);
    copy = items_;
  }
  std::lock_guard lock(dest->mutex_);
  for (auto& [k, v] : copy) dest->items_[k] = v;
  return S_OK;
}

bool IMFAttributes::Equals(const IMFAttributes& other) const {
  if (&other == this) return true;
  // Copied first for the same reason as in CopyAllItems: two opposite comparisons must not wait
  // for each other's mutex.
  std::map<GUID, Value> mine;
  {
    std::lock_guard lock(mutex_);
    mine = items_;
  }
  std::lock_guard lock(other.mutex_);
  // Keys, held types and values must all match: 1 stored as UINT32 differs from 1 stored as
  // UINT64.
  return mine == other.items_;
}

HRESULT MFCreateMediaType(IMFMediaType** type) {
  if (!type) return E_POINTER;
  *type = new IMFMediaType();
  return S_OK;
}

// ---- events ----------------------------------------------------------------

HRESULT IMFMediaEvent::GetType(std::uint32_t* type) const {
  if (!type) return E_POINTER;
  *type = type_;
  return S_OK;
}
HRESULT IMFMediaEvent::GetExtendedType(GUID* type) const {
  if (!type) return E_POINTER;
  *type = extended_;
  return S_OK;
}
HRESULT IMFMediaEvent::GetStatus(HRESULT* status) const {
  if (!status) return E_POINTER;
  *status = status_;
  return S_OK;
}
HRESULT IMFMediaEvent::GetValue(PROPVARIANT* value) const { return com::PropVariantCopy(value, &value_); }

HRESULT IMFAsyncResult::GetState(Unknown** state) const {
  if (!state) return E_POINTER;
  // A work item queued without a state ends here, with the same code as a null out-pointer.
  if (!state_) return E_POINTER;
  return com::CopyOut(state_, state);
}

// ---- work queues -----------------------------------------------------------

namespace {

// Holds references, so the callback and its state stay alive until the item has run, even if the
// caller releases its own at once.
struct WorkItem {
  ComPtr<IMFAsyncCallback> callback;
  ComPtr<Unknown> state;
};

// One serial queue: items wait here; at most one runs at a time.
struct SerialQueue {
  std::deque<WorkItem> items;
  // True from the moment a RunSerial task is posted until one finds the queue empty. It guarantees
  // at most one such task per queue, which is what makes the queue serial.
  bool running = false;
};

// A fixed pool of threads running the shared queue's tasks; serial queues
// feed it one item at a time.
class WorkPool {
 public:
  static WorkPool& Get() {
    static WorkPool pool;
    return pool;
  }

  HRESULT Allocate(std::uint32_t* id) {
    std::lock_guard lock(mutex_);
    *id = nextId_++;
    serial_[*id] = std::make_shared<SerialQueue>();
    return S_OK;
  }

  // An unknown id, or one already unlocked, gives E_INVALIDARG. A queue with waiting items
  // outlives its map entry because its RunSerial task shares ownership of it.
  HRESULT Unlock(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    // Items already queued still run; new ones are refused.
    return serial_.erase(id) ? S_OK : E_INVALIDARG;
  }

  HRESULT Put(std::uint32_t id, WorkItem item) {
    std::unique_lock lock(mutex_);
    // Items of the standard queue become pool tasks directly, so up to four run at once and may
    // finish out of order.
    if (id == MFASYNC_CALLBACK_QUEUE_STANDARD) {
      tasks_.push_back([item] { RunItem(item); });
      cv_.notify_one();
      return S_OK;
    }
    auto it = serial_.find(id);
    if (it == serial_.end()) return MF_E_SHUTDOWN;
    std::shared_ptr<SerialQueue> queue = it->second;
    queue->items.push_back(std::move(item));
    // Only the first item put on an idle queue posts a task. With A, B and C put in a row, A posts
    // RunSerial while B and C just wait; each run then posts the next.
    if (!queue->running) {
      queue->running = true;
      tasks_.push_back([this, queue] { RunSerial(queue); });
      cv_.notify_one();
    }
    return S_OK;
  }

 private:
  WorkPool() {
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { Loop(); });
  }
  ~WorkPool() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex so that a thread between testing the wait condition and going to sleep
      // cannot miss the wake-up.
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  static void RunItem(const WorkItem& item) {
    auto result = com::MakeCom<IMFAsyncResult>(item.state.Get());
    item.callback->Invoke(result.Get());
  }

  // Runs one item and then goes to the back of the task list, so a long serial queue does not hold
  // a pool thread while other work waits.
  void RunSerial(const std::shared_ptr<SerialQueue>& queue) {
    WorkItem item;
    {
      std::lock_guard lock(mutex_);
      // The list cannot be empty here: a RunSerial task is posted only when an item waits, and
      // only this task removes items.
      item = std::move(queue->items.front());
      queue->items.pop_front();
    }
    RunItem(item);
    // Drops the references before the mutex is taken again: a last release may run a destructor
    // that queues more work, which would deadlock under the lock.
    item = {};
    std::lock_guard lock(mutex_);
    // Tested and cleared under the mutex that Put holds, so a new item is either seen here or
    // finds `running` false and posts its own task; none is left stranded.
    if (queue->items.empty()) {
      queue->running = false;
    } else {
      tasks_.push_back([this, queue] { RunSerial(queue); });
      cv_.notify_one();
    }
  }

  void Loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        // Waking with no tasks means the pool is stopping. While tasks remain they are still run,
        // so queued work is drained before the destructor's joins return.
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Called with the mutex released, since a task may put further items or, in RunSerial, lock
      // it again.
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::unordered_map<std::uint32_t, std::shared_ptr<SerialQueue>> serial_;
  std::uint32_t nextId_ = 0x100;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

HRESULT MFAllocateSerialWorkQueue(std::uint32_t parentQueue, std::uint32_t* queue) {
  if (!queue) return E_POINTER;
  // Serial queues can only be fed by the standard queue; another serial queue as parent is
  // refused.
  if (parentQueue != MFASYNC_CALLBACK_QUEUE_STANDARD) return E_INVALIDARG;
  return WorkPool::Get().Allocate(queue);
}

// The priority is ignored: items start in the order they were put. A queue id that is unknown or
// already unlocked gives MF_E_SHUTDOWN.
HRESULT MFPutWorkItem2(std::uint32_t queue, std::int32_t /*priority*/, IMFAsyncCallback* callback,
                       Unknown* state) {
  if (!callback) return E_POINTER;
  return WorkPool::Get().Put(queue, WorkItem{ComPtr<IMFAsyncCallback>(callback), ComPtr<Unknown>(state)});
}

HRESULT MFUnlockWorkQueue(std::uint32_t queue) { return WorkPool::Get().Unlock(queue); }

// ---- event queue -----------------------------------------------------------

HRESULT IMFMediaEventQueue::GetEvent(std::uint32_t flags, IMFMediaEvent** event) {
  if (!event) return E_POINTER;
  std::unique_lock lock(mutex_);
  if (shutdown_) return MF_E_SHUTDOWN;
  if (pendingCallback_) return MF_E_INVALIDREQUEST;  // a read is already pending
  if (events_.empty() && (flags & MF_EVENT_FLAG_NO_WAIT)) return MF_E_NO_EVENTS_AVAILABLE;
  // Waiting releases the mutex, so other threads can queue events or shut down meanwhile.
  cv_.wait(lock, [this] { return shutdown_ || !events_.empty(); });
  // Only shutdown ends the wait with nothing queued.
  if (events_.empty()) return MF_E_SHUTDOWN;
  *event = events_.front().Detach();
  events_.pop_front();
  return S_OK;
}

// The caller must hold mutex_. Posts the pending callback once there is an event to fetch or the
// queue has shut down. The pending pair is emptied first, so each BeginGetEvent yields one call
// and the callback can ask for the next event from inside Invoke.
void IMFMediaEventQueue::DispatchPendingLocked() {
  if (!pendingCallback_ || (events_.empty() && !shutdown_)) return;
  ComPtr<IMFAsyncCallback> cb = std::move(pendingCallback_);
  ComPtr<Unknown> state = std::move(pendingState_);
  pendingCallback_.Reset();
  pendingState_.Reset();
  // The callback asks EndGetEvent for the event, on the shared queue.
  MFPutWorkItem2(MFASYNC_CALLBACK_QUEUE_STANDARD, 0, cb.Get(), state.Get());
}

HRESULT IMFMediaEventQueue::BeginGetEvent(IMFAsyncCallback* callback, Unknown* state) {
  if (!callback) return E_POINTER;
  std::lock_guard lock(mutex_);
  if (shutdown_) return MF_E_SHUTDOWN;
  if (pendingCallback_) return MF_E_INVALIDREQUEST;
  pendingCallback_ = ComPtr<IMFAsyncCallback>(callback);
  pendingState_ = ComPtr<Unknown>(state);
  // An event may already be waiting; without this call the callback would sleep until the next one
  // was queued.
  DispatchPendingLocked();
  return S_OK;
}

HRESULT IMFMediaEventQueue::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
  if (!result || !event) return E_POINTER;
  std::lock_guard lock(mutex_);
  // The event stayed in the queue while the callback was on its way, so a GetEvent in between may
  // have taken it; the answer is then MF_E_NO_EVENTS_AVAILABLE. `result` is only checked for null:
  // the oldest event is handed out.
  if (events_.empty()) return shutdown_ ? MF_E_SHUTDOWN : MF_E_NO_EVENTS_AVAILABLE;
  *event = events_.front().Detach();
  events_.pop_front();
  return S_OK;
}

HRESULT IMFMediaEventQueue::QueueEventParamVar(std::uint32_t type, const GUID& extended,
                                               HRESULT status, const PROPVARIANT* value) {
  // Built before locking, so the value is copied outside the mutex; a null `value` becomes an
  // empty PROPVARIANT.
  auto event = com::MakeCom<IMFMediaEvent>(type, extended, status, value ? *value : PROPVARIANT{});
  std::lock_guard lock(mutex_);
  if (shutdown_) return MF_E_SHUTDOWN;
  events_.push_back(std::move(event));
  cv_.notify_all();
  DispatchPendingLocked();
  return S_OK;
}

HRESULT IMFMediaEventQueue::Shutdown() {
  std::lock_guard lock(mutex_);
  if (shutdown_) return MF_E_SHUTDOWN;
  shutdown_ = true;
  // Unread events are dropped. Threads blocked in GetEvent then wake to MF_E_SHUTDOWN, and a
  // pending callback is still posted so that its EndGetEvent reports the same.
  events_.clear();
  cv_.notify_all();
  DispatchPendingLocked();
  return S_OK;
}

HRESULT MFCreateEventQueue(IMFMediaEventQueue** queue) {
  if (!queue) return E_POINTER;
  *queue = new IMFMediaEventQueue();
  return S_OK;
}

// ---- buffers and samples ---------------------------------------------------

HRESULT MemoryBuffer2D::Lock2DSize(std::uint32_t /*flags*/, std::uint8_t** scanline0,
                                   std::int32_t* pitch, std::uint8_t** bufferStart,
                                   std::uint32_t* bufferLength) {
  if (!scanline0 || !pitch || !bufferStart || !bufferLength) return E_POINTER;
  // An offset equal to the size passes, as with an empty buffer; it gives a one-past-the-end
  // pointer that must not be read.
  if (scanline0_ > bytes_.size()) return E_FAIL;
  // A count, not exclusion: several callers may hold the buffer locked at once, and each needs its
  // own Unlock2D.
  locks_.fetch_add(1);
  *scanline0 = bytes_.data() + scanline0_;
  *pitch = pitch_;
  *bufferStart = bytes_.data();
  *bufferLength = static_cast<std::uint32_t>(bytes_.size());
  return S_OK;
}

HRESULT MemoryBuffer2D::Unlock2D() {
  int n = locks_.load();
  // Lowers the count only while it is above zero; a failed exchange reloads n. If two threads
  // unlock at a count of 1, one changes 1 to 0 and returns S_OK, the other reloads 0 and returns
  // E_FAIL.
  while (n > 0 && !locks_.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? S_OK : E_FAIL;
}

HRESULT IMFSample::AddBuffer(IMFMediaBuffer* buffer) {
  if (!buffer) return E_POINTER;
  std::lock_guard lock(mutex_);
  // Buffers keep the order they were added in, which is their index; adding one twice gives two
  // entries.
  buffers_.emplace_back(buffer);
  return S_OK;
}

HRESULT IMFSample::GetBufferByIndex(std::uint32_t index, IMFMediaBuffer** buffer) const {
  if (!buffer) return E_POINTER;
  std::lock_guard lock(mutex_);
  if (index >= buffers_.size()) return E_INVALIDARG;
  return com::CopyOut(buffers_[index], buffer);
}

HRESULT IMFSample::GetBufferCount(std::uint32_t* count) const {
  if (!count) return E_POINTER;
  std::lock_guard lock(mutex_);
  *count = static_cast<std::uint32_t>(buffers_.size());
  return S_OK;
}

HRESULT MFCreateSample(IMFSample** sample) {
  if (!sample) return E_POINTER;
  *sample = new IMFSample();
  return S_OK;
}

// ---- presentation clock ----------------------------------------------------

HRESULT IMFPresentationClock::AddClockStateSink(IMFClockStateSink* sink) {
  if (!sink) return E_POINTER;
  std::lock_guard lock(mutex_);
  for (auto& s : sinks_) {
    // Sinks are told apart by pointer, and a second registration is refused so that a sink hears
    // each change once.
    if (s.Get() == sink) return E_INVALIDARG;
  }
  sinks_.emplace_back(sink);
  return S_OK;
}

HRESULT IMFPresentationClock::RemoveClockStateSink(IMFClockStateSink* sink) {
  if (!sink) return E_POINTER;
  std::lock_guard lock(mutex_);
  // Removing a sink that was never added also succeeds.
  std::erase_if(sinks_, [sink](const ComPtr<IMFClockStateSink>& s) { return s.Get() == sink; });
  return S_OK;
}

std::size_t IMFPresentationClock::SinkCount() const {
  std::lock_guard lock(mutex_);
  return sinks_.size();
}

HRESULT IMFPresentationClock::Notify(const std::function<HRESULT(IMFClockStateSink*)>& call) {
  std::vector<ComPtr<IMFClockStateSink>> sinks;
  {
    std::lock_guard lock(mutex_);
    // The copy holds references and lets sinks add or remove sinks during the call. A sink removed
    // by another during a round is still called in that round.
    sinks = sinks_;
  }
  HRESULT first = S_OK;
  for (auto& s : sinks) {
    HRESULT hr = call(s.Get());
    // Every sink is called even after a failure, and the first failure is returned: S_OK, E_FAIL,
    // E_POINTER gives E_FAIL.
    if (com::Failed(hr) && com::Succeeded(first)) first = hr;
  }
  return first;
}

// Start, Stop, Pause, Restart and SetRate only relay to the sinks, with 0 as the system time. No
// state is kept here, so a repeated Start reaches the sinks again.
HRESULT IMFPresentationClock::Start(std::int64_t startOffset) {
  return Notify([&](IMFClockStateSink* s) { return s->OnClockStart(0, startOffset); });
}
HRESULT IMFPresentationClock::Stop() {
  return Notify([](IMFClockStateSink* s) { return s->OnClockStop(0); });
}
HRESULT IMFPresentationClock::Pause() {
  return Notify([](IMFClockStateSink* s) { return s->OnClockPause(0); });
}
HRESULT IMFPresentationClock::Restart() {
  return Notify([](IMFClockStateSink* s) { return s->OnClockRestart(0); });
}
HRESULT IMFPresentationClock::SetRate(float rate) {
  return Notify([rate](IMFClockStateSink* s) { return s->OnClockSetRate(0, rate); });
}

HRESULT MFCreatePresentationClock(IMFPresentationClock** clock) {
  if (!clock) return E_POINTER;
  *clock = new IMFPresentationClock();
  return S_OK;
}

// ---- asynchronous actions --------------------------------------------------

HRESULT IAsyncAction::put_Completed(CompletedHandler handler) {
  std::unique_lock lock(mutex_);
  if (handlerSet_) return com::MakeHresult(0x80000018);  // E_ILLEGAL_DELEGATE_ASSIGNMENT
  // Set even for an empty handler and never cleared, so the action accepts one assignment in its
  // lifetime.
  handlerSet_ = true;
  if (status_ == AsyncStatus::Started) {
    handler_ = std::move(handler);
    return S_OK;
  }
  AsyncStatus status = status_;
  // The action has already finished, so the handler runs now on the caller's thread. The mutex is
  // released first because the handler will typically call GetResults, which locks it.
  lock.unlock();
  if (handler) handler(this, status);
  return S_OK;
}

HRESULT IAsyncAction::get_ErrorCode(HRESULT* code) const {
  if (!code) return E_POINTER;
  std::lock_guard lock(mutex_);
  *code = error_;
  return S_OK;
}

HRESULT IAsyncAction::GetResults() const {
  std::lock_guard lock(mutex_);
  switch (status_) {
    case AsyncStatus::Completed: return S_OK;
    case AsyncStatus::Error: return error_;
    case AsyncStatus::Canceled: return com::MakeHresult(0x800704C7);  // ERROR_CANCELLED
    // Reached while the action is still Started: there is no result to ask for yet.
    default: return com::MakeHresult(0x8000000E);  // E_ILLEGAL_METHOD_CALL
  }
}

void IAsyncAction::Complete() { Finish(AsyncStatus::Completed, S_OK); }
void IAsyncAction::Fail(HRESULT error) { Finish(AsyncStatus::Error, error); }

void IAsyncAction::Finish(AsyncStatus status, HRESULT error) {
  CompletedHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The first outcome wins: Complete followed by Fail stays Completed, and the handler is not
    // called again.
    if (status_ != AsyncStatus::Started) return;
    status_ = status;
    error_ = error;
    // Status and handler change under one lock, so a handler set at the same moment is either
    // taken here or called by put_Completed, never both.
    handler = std::move(handler_);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    handler_ = nullptr;
  }
  if (handler) handler(this, status);
}

}  // namespace platform::media::mf
