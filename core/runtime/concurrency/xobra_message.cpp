#include "core/runtime/concurrency/xobra_message.h"

#include <atomic>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/core/sanitizers.h"
#include "platform/threading/sync.h"

namespace {

#if VELKIN_ASAN || VELKIN_TSAN
constexpr bool kUsePool = false;  // let the sanitizers see every allocation
#else
constexpr bool kUsePool = true;
#endif

// The message pool: each thread keeps a short list of free blocks; whole
// batches of blocks move between threads through one shared list, so the
// shared lock is taken once per batch, not once per message.
constexpr std::size_t kBatchSize = 64;
constexpr std::size_t kMaxSharedBatches = 256;  // blocks kept beyond that go back to the heap

struct FreeBlock {
  FreeBlock* next;
};

class SharedBatches {
 public:
  SharedBatches() { batches_.reserve(kMaxSharedBatches); }
  FreeBlock* Take() {
    // A look without the lock first: producers that find nothing go to the
    // heap at once instead of queueing on the lock.
    if (count_.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard<platform::sync::CriticalSection> g(lock_);
    if (batches_.empty()) return nullptr;
    FreeBlock* b = batches_.back();
    batches_.pop_back();
    count_.store(batches_.size(), std::memory_order_relaxed);
    return b;
  }
  bool Put(FreeBlock* chain) {
    std::lock_guard<platform::sync::CriticalSection> g(lock_);
    if (batches_.size() >= kMaxSharedBatches) return false;
    batches_.push_back(chain);
    count_.store(batches_.size(), std::memory_order_relaxed);
    return true;
  }

 private:
  // Taken for a few instructions by the threads that make and delete
  // messages, often several at once: this lock spins briefly before it
  // sleeps, where a plain mutex would put the thread to sleep at once.
  platform::sync::CriticalSection lock_;
  std::atomic<std::size_t> count_{0};  // batches_.size(), readable without the lock
  std::vector<FreeBlock*> batches_;
};

SharedBatches& Shared() {
  static SharedBatches* shared = new SharedBatches();  // never destroyed: pool threads outlive statics
  return *shared;
}

void FreeChain(FreeBlock* chain) {
  while (chain != nullptr) {
    FreeBlock* next = chain->next;
    ::operator delete(static_cast<void*>(chain));
    chain = next;
  }
}

struct ThreadCache {
  FreeBlock* head = nullptr;
  std::size_t count = 0;
  ~ThreadCache() {
    // Hand the blocks on, or back to the heap.
    while (count >= kBatchSize) {
      FreeBlock* chain = Split();
      if (!Shared().Put(chain)) FreeChain(chain);
    }
    FreeChain(std::exchange(head, nullptr));
    count = 0;
  }
  // Detaches the first kBatchSize blocks as one chain.
  FreeBlock* Split() {
    FreeBlock* chain = head;
    FreeBlock* tail = chain;
    for (std::size_t i = 1; i < kBatchSize; ++i) tail = tail->next;
    head = tail->next;
    tail->next = nullptr;
    count -= kBatchSize;
    return chain;
  }
};

thread_local ThreadCache t_cache;

}  // namespace

void* XOBRA_CMessage::operator new(std::size_t size) {
  static_assert(sizeof(XOBRA_CMessage) >= sizeof(FreeBlock));
  if (!kUsePool || size != sizeof(XOBRA_CMessage)) return ::operator new(size);
  ThreadCache& cache = t_cache;
  if (cache.head == nullptr) {
    cache.head = Shared().Take();
    if (cache.head == nullptr) return ::operator new(size);
    cache.count = kBatchSize;
  }
  FreeBlock* block = cache.head;
  cache.head = block->next;
  --cache.count;
  return block;
}

void XOBRA_CMessage::operator delete(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (!kUsePool || size != sizeof(XOBRA_CMessage)) {
    ::operator delete(block);
    return;
  }
  ThreadCache& cache = t_cache;
  auto* free_block = static_cast<FreeBlock*>(block);
  free_block->next = cache.head;
  cache.head = free_block;
  if (++cache.count >= 2 * kBatchSize) {
    FreeBlock* chain = cache.Split();
    if (!Shared().Put(chain)) FreeChain(chain);
  }
}

XOBRA_CMessage::XOBRA_CMessage(XOBRA_MessageFunction call) : m_call(std::move(call)) {}

XOBRA_CMessage::XOBRA_CMessage(std::uint32_t id, void* data, std::int32_t value)
    : m_id(id), m_data(data), m_value(value) {}

XOBRA_CMessage::~XOBRA_CMessage() = default;

bool XOBRA_CMessage::IsValid() const { return static_cast<bool>(m_call); }

std::int32_t XOBRA_CMessage::Execute() {
  if (!IsValid()) return 0;
  return m_call();
}
