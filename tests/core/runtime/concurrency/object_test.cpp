/*
 * Checks the lock that an XOBRA_CObject makes on demand beside its tag, and the critical section
 * classes with their scope guard. The object tests go from lazy creation through copying and
 * recursion to several threads racing for the first lock; the section tests cover recursion,
 * exclusion, unwinding and a section without a platform lock. Threads reach the object under test
 * by reference, so each test joins them before that object goes out of scope.
 */
#include "core/runtime/concurrency/xobra_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/runtime/concurrency/critical_section.h"

namespace {

TEST(XobraObjectTest, LockIsCreatedByTheFirstLock) {
  XOBRA_CObject o;
  EXPECT_FALSE(o.HasLock());
  o.Lock();
  o.Unlock();
  EXPECT_TRUE(o.HasLock());
  XOBRA_CObject copy(o);
  EXPECT_FALSE(copy.HasLock());  // a copy of a locked object starts without a lock
}

TEST(XobraObjectTest, CopyAndAssignmentTakeOnlyTheTag) {
  XOBRA_CObject a;
  a.SetTag(7);
  a.Lock();
  a.Unlock();
  XOBRA_CObject b(a);
  EXPECT_EQ(b.GetTag(), 7u);
  EXPECT_FALSE(b.HasLock());
  XOBRA_CObject c;
  c.SetTag(9);
  a = c;  // target keeps its lock, takes the tag
  EXPECT_EQ(a.GetTag(), 9u);
  EXPECT_TRUE(a.HasLock());
  EXPECT_FALSE(c.HasLock());
  c = b;
  EXPECT_EQ(c.GetTag(), 7u);
  EXPECT_FALSE(c.HasLock());
  EXPECT_EQ(XOBRA_CObject().GetTag(), 0u);
}

TEST(XobraObjectTest, LockIsRecursiveOnOneThread) {
  XOBRA_CObject o;
  o.Lock();
  o.Lock();
  std::atomic<bool> other_done{false};
  std::thread other([&] {
    o.Lock();
    other_done = true;
    o.Unlock();
  });
  // Holds whether the thread is already blocked in Lock or has not started yet: two Unlock calls
  // must come first.
  EXPECT_FALSE(other_done.load());
  o.Unlock();
  EXPECT_FALSE(other_done.load());  // still held once
  o.Unlock();
  other.join();
  EXPECT_TRUE(other_done.load());
}

// Threads that lock a fresh object at the same time share one lock: they
// never run inside it together.
TEST(XobraObjectTest, ConcurrentFirstLocksShareOneLock) {
  for (int round = 0; round < 20; ++round) {
    XOBRA_CObject o;
    std::atomic<int> arrived{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        // Start gate: each thread spins until all four have counted themselves, so their first
        // Lock calls on the fresh object come close together.
        arrived.fetch_add(1);
        while (arrived.load() < 4) std::this_thread::yield();
        for (int k = 0; k < 20; ++k) {
          o.Lock();
          // fetch_add answers the count before the add, so a value other than 0 means another
          // thread is inside right now.
          if (inside.fetch_add(1) != 0) overlap = true;
          std::this_thread::yield();
          inside.fetch_sub(1);
          o.Unlock();
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlap.load()) << "round " << round;
  }
}

TEST(XobraObjectTest, ReservedHooksAnswerNothing) {
  XOBRA_CObject o;
  const XOBRA_CObject& c = o;
  EXPECT_EQ(o.ReservedQuery(1), 0u);
  EXPECT_EQ(o.ReservedQuery(1, 2, 3), 0u);
  EXPECT_EQ(o.ReservedGet(1), nullptr);
  EXPECT_EQ(c.ReservedGet(1), nullptr);
}

TEST(XobraObjectTest, WorksWithStandardGuards) {
  XOBRA_CObject o;
  {
    // std::lock_guard calls lock() and unlock() in lower case, so the object must offer those
    // names beside Lock and Unlock.
    std::lock_guard<XOBRA_CObject> g(o);
    EXPECT_TRUE(o.HasLock());
  }
  std::thread t([&] { std::lock_guard<XOBRA_CObject> g(o); });
  t.join();
}

// ---- lock classes ----

class LocklessSection : public XOBRA_CWinCriticalSection {
 public:
  // Drops the inherited platform lock, which leaves an instance whose Enter and Leave have nothing
  // to act on.
  LocklessSection() { m_section.reset(); }
};

TEST(CriticalSectionTest, EnterAndLeaveAreRecursiveAndExclusive) {
  XOBRA_CCriticalSection cs;
  cs.Enter();
  cs.Enter();
  cs.Leave();
  cs.Leave();
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 2000; ++k) {
        XOBRA_CAutoCriticalSection guard(&cs);
        // A plain long on purpose of the check: 4 threads times 2000 additions reach 8000 reliably
        // only if the guard excludes the others.
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

TEST(CriticalSectionTest, AutoGuardLeavesOnEveryPath) {
  XOBRA_CCriticalSection cs;
  auto throwing = [&] {
    XOBRA_CAutoCriticalSection guard(&cs);
    throw 1;
  };
  EXPECT_THROW(throwing(), int);
  std::atomic<bool> entered{false};
  // The probe needs a second thread: the section is recursive, so this thread could enter again
  // even if the guard had kept it.
  std::thread t([&] {
    XOBRA_CAutoCriticalSection guard(&cs);
    entered = true;
  });
  t.join();
  EXPECT_TRUE(entered.load());
}

TEST(CriticalSectionTest, InstanceWithoutPlatformLockDoesNothing) {
  LocklessSection s;
  s.Enter();
  s.Leave();
  s.Leave();
  XOBRA_CAutoCriticalSection guard(&s);
  XOBRA_CAutoCriticalSection null_guard(nullptr);
}

}  // namespace
