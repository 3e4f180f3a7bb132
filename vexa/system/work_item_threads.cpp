/*
 * Starts detached threads behind event handles and emulates numbered thread-local slots. A thread
 * created suspended is only a pending entry until ResumeThread launches it, and its priority can
 * be changed just in that time. Slot values sit in one block per thread under storageLock_, found
 * by a private key; a launched thread drops its block and then sets its handle, which tells
 * waiters it is done. Two shared instances differ in whether exceptions from a routine are
 * swallowed.
 */
#include "vexa/system/work_item_threads.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "platform/threading/sync.h"
#include "vexa/system/work_item.h"

namespace vexa::system {

namespace {

PoolPriority PoolPriorityForWin32(int priority) {
  if (priority < 0) return PoolPriority::Low;
  if (priority == 0) return PoolPriority::Normal;
  return PoolPriority::High;
}

// One key per thread, never reused.
std::uint64_t ThreadKey() {
  static std::atomic<std::uint64_t> next{1};
  // A std::thread::id can be reused after its thread ends, which could hand a new thread an old
  // block; this counter avoids that.
  static thread_local const std::uint64_t key = next++;
  return key;
}

}  // namespace

WorkItemThreads::WorkItemThreads(bool catchExceptions) : catchExceptions_(catchExceptions) {}

WorkItemThreads::~WorkItemThreads() = default;

void WorkItemThreads::Launch(ThreadStartRoutine routine, void* parameter, const ThreadHandle& done, int priority) {
  const PoolPriority pool = PoolPriorityForWin32(priority);
  // The thread uses this object until its end, so the object must outlive it; the shared instances
  // below are never deleted.
  std::thread([this, routine, parameter, done, pool] {
    SetCurrentPoolPriority(pool);
    if (catchExceptions_) {
      try {
        routine(parameter);
      } catch (...) {
      }
    } else {
      // An exception leaving the routine here ends the process through std::terminate.
      routine(parameter);
    }
    ReleaseThreadLocal();
    done->Set();
  }).detach();
}

ThreadHandle WorkItemThreads::CreateThread(ThreadStartRoutine routine, void* parameter, std::uint32_t flags) {
  if (routine == nullptr) return nullptr;
  ThreadHandle handle = platform::sync::Event::Create(true, false);
  try {
    if ((flags & kCreateSuspended) != 0) {
      std::lock_guard<std::mutex> guard(pendingLock_);
      // The entry holds the handle too, so the address used as key cannot be reused while it
      // waits.
      pending_.emplace(handle.get(), std::make_pair(handle, Pending{routine, parameter, 0}));
    } else {
      Launch(routine, parameter, handle, 0);
    }
  } catch (const std::exception&) {
    return nullptr;
  }
  return handle;
}

std::uint32_t WorkItemThreads::ResumeThread(const ThreadHandle& handle) {
  std::pair<ThreadHandle, Pending> entry;
  {
    std::lock_guard<std::mutex> guard(pendingLock_);
    auto it = pending_.find(handle.get());
    if (it == pending_.end()) return kResumeFailed;
    // Taken out before launching, so a second resume of the handle fails instead of running the
    // routine twice.
    entry = std::move(it->second);
    pending_.erase(it);
  }
  try {
    Launch(entry.second.routine, entry.second.parameter, entry.first, entry.second.priority);
  } catch (const std::system_error&) {
    return kResumeFailed;
  }
  return 0;
}

bool WorkItemThreads::SetThreadPriority(const ThreadHandle& handle, int priority) {
  std::lock_guard<std::mutex> guard(pendingLock_);
  auto it = pending_.find(handle.get());
  if (it == pending_.end()) return false;
  it->second.second.priority = priority;
  return true;
}

void WorkItemThreads::Sleep(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::uint32_t WorkItemThreads::TlsAlloc() {
  std::lock_guard<std::mutex> guard(storageLock_);
  if (!freedSlots_.empty()) {
    const std::uint32_t index = freedSlots_.back();
    freedSlots_.pop_back();
    return index;
  }
  return nextSlot_++;
}

bool WorkItemThreads::TlsFree(std::uint32_t index) {
  std::lock_guard<std::mutex> guard(storageLock_);
  // Rejecting an index already freed keeps TlsAlloc from handing it to two owners.
  if (index >= nextSlot_ || std::find(freedSlots_.begin(), freedSlots_.end(), index) != freedSlots_.end()) {
    return false;
  }
  freedSlots_.push_back(index);
  // Clears the slot in every thread's block, so whoever gets the index next reads null.
  for (auto& [key, block] : blocks_) {
    if (index < block->size()) (*block)[index] = nullptr;
  }
  return true;
}

// The caller holds storageLock_.
WorkItemThreads::Block* WorkItemThreads::OwnBlock(bool create) {
  auto it = blocks_.find(ThreadKey());
  if (it != blocks_.end()) return it->second.get();
  if (!create) return nullptr;
  return blocks_.emplace(ThreadKey(), std::make_unique<Block>()).first->second.get();
}

void* WorkItemThreads::TlsGetValue(std::uint32_t index) {
  std::lock_guard<std::mutex> guard(storageLock_);
  Block* block = OwnBlock(false);
  return block != nullptr && index < block->size() ? (*block)[index] : nullptr;
}

bool WorkItemThreads::TlsSetValue(std::uint32_t index, void* value) {
  std::lock_guard<std::mutex> guard(storageLock_);
  try {
    Block* block = OwnBlock(true);
    // Grows on demand: index 5 in an empty block makes six entries. Widening before the addition
    // keeps 0xFFFFFFFF + 1 from wrapping to 0.
    if (block->size() < std::size_t{index} + 1) block->resize(std::size_t{index} + 1, nullptr);
    (*block)[index] = value;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void WorkItemThreads::ReleaseThreadLocal() {
  std::lock_guard<std::mutex> guard(storageLock_);
  blocks_.erase(ThreadKey());
}

WorkItemThreads& CodecThreads() {
  static WorkItemThreads* threads = new WorkItemThreads(false);
  return *threads;
}

ThreadHandle StartWorkItemThread(ThreadStartRoutine routine, void* parameter) {
  return CodecThreads().CreateThread(routine, parameter, 0);
}

WorkItemThreads& NetworkThreads() {
  static WorkItemThreads* threads = new WorkItemThreads(true);
  return *threads;
}

}  // namespace vexa::system
