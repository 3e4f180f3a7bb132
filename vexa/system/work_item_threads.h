// Thread calls in the Win32 form for the code that is written against them:
// a thread created (optionally suspended) answers a handle that becomes
// signalled when its routine has returned; resume, priority, sleep and
// thread-local storage slots.
//
// There are two instances with their own registries: the codec workers'
// (CodecThreads, which start at once) and the network code's and the media
// transport's (NetworkThreads, all operations).
//
// Thread-local storage: freeing a slot and reading or writing it on another
// thread are serialised, so a slot freed while another thread uses it reads
// back null there afterwards and no value is read from freed memory.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform::sync {
class Event;
}

namespace vexa::system {

// The thread's completion handle (manual-reset, set when its routine ends).
using ThreadHandle = std::shared_ptr<platform::sync::Event>;
using ThreadStartRoutine = std::uint32_t (*)(void* parameter);

inline constexpr std::uint32_t kCreateSuspended = 4;
inline constexpr std::uint32_t kResumeFailed = 0xFFFFFFFFu;

class WorkItemThreads {
 public:
  // `catchExceptions`: a routine's exception is caught and dropped (the
  // network instance) rather than ending the process.
  explicit WorkItemThreads(bool catchExceptions);
  ~WorkItemThreads();
  WorkItemThreads(const WorkItemThreads&) = delete;
  WorkItemThreads& operator=(const WorkItemThreads&) = delete;

  // Null on failure. Flag kCreateSuspended keeps the thread until
  // ResumeThread.
  ThreadHandle CreateThread(ThreadStartRoutine routine, void* parameter, std::uint32_t flags = 0);
  // 0, or kResumeFailed when `handle` is not a suspended thread.
  std::uint32_t ResumeThread(const ThreadHandle& handle);
  // Win32 priority of a suspended thread (below 0 Low, 0 Normal, above 0
  // High); false when `handle` is not a suspended thread.
  bool SetThreadPriority(const ThreadHandle& handle, int priority);
  static void Sleep(std::uint32_t ms);

  std::uint32_t TlsAlloc();
  bool TlsFree(std::uint32_t index);
  void* TlsGetValue(std::uint32_t index);
  bool TlsSetValue(std::uint32_t index, void* value);
  // Frees the calling thread's slots (every emulated thread does it when its
  // routine ends).
  void ReleaseThreadLocal();

 private:
  struct Pending {
    ThreadStartRoutine routine;
    void* parameter;
    int priority;
  };
  using Block = std::vector<void*>;
  void Launch(ThreadStartRoutine routine, void* parameter, const ThreadHandle& done, int priority);
  Block* OwnBlock(bool create);

  const bool catchExceptions_;
  std::mutex pendingLock_;
  std::unordered_map<platform::sync::Event*, std::pair<ThreadHandle, Pending>> pending_;
  std::mutex storageLock_;
  std::uint32_t nextSlot_ = 0;
  std::vector<std::uint32_t> freedSlots_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Block>> blocks_;  // by thread
};

// The codec workers' instance: starts the thread at once.
WorkItemThreads& CodecThreads();
ThreadHandle StartWorkItemThread(ThreadStartRoutine routine, void* parameter);
// The network code's and the media transport's instance.
WorkItemThreads& NetworkThreads();

}  // namespace vexa::system
