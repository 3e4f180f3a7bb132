/*
 * Checks the helpers that create events and semaphores, wait on one or several of them, sleep, and
 * set up a critical section. Most checks wait with a time-out of 0, which polls the state without
 * blocking, so a wait also shows what the previous one consumed. The order of the calls inside a
 * test therefore matters.
 */
#include "core/runtime/concurrency/wait_helpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(XobraWaitHelpersTest, CreateEventMapsBothFlags) {
  struct Case {
    bool manual, initial;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    XOBRA_EVENT e = XOBRA_CreateEvent(nullptr, c.manual, c.initial, nullptr);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->IsManualReset(), c.manual);
    EXPECT_EQ(e->IsSet(), c.initial);
  }
  // Both flags false: auto-reset and unsignalled.
  XOBRA_EVENT a = XOBRA_CreateEvent(nullptr, false, false, nullptr);
  EXPECT_EQ(XOBRA_WaitForSingleObject(a, 0), XOBRA_WAIT_TIMEOUT);
  a->Set();
  // This successful wait resets the auto-reset event, which is why the same poll times out on the
  // next line.
  EXPECT_EQ(XOBRA_WaitForSingleObject(a, 0), XOBRA_WAIT_OBJECT_0);
  EXPECT_EQ(XOBRA_WaitForSingleObject(a, 0), XOBRA_WAIT_TIMEOUT);
}

TEST(XobraWaitHelpersTest, StopBeforeSemaphoreWithBothSignalledAnswersZero) {
  XOBRA_HANDLE handles[2] = {XOBRA_CreateEvent(nullptr, true, true, nullptr),
                             XOBRA_CreateSemaphore(nullptr, 1, 1000000, nullptr)};
  // Waiting for either handle answers the lowest signalled index, here the event at 0, and leaves
  // the semaphore's unit alone. The wait for both that follows can still succeed, and it takes
  // that unit.
  EXPECT_EQ(XOBRA_WaitForMultipleObjects(2, handles, false, XOBRA_INFINITE), 0u);
  EXPECT_EQ(XOBRA_WaitForMultipleObjects(2, handles, true, 0), 0u);
  EXPECT_EQ(XOBRA_WaitForMultipleObjects(2, handles, true, 0), XOBRA_WAIT_TIMEOUT);  // the unit is gone
}

TEST(XobraWaitHelpersTest, FailuresAnswerAllBitsSet) {
  XOBRA_HANDLE none;
  EXPECT_EQ(XOBRA_WAIT_FAILED, 0xFFFFFFFFu);
  EXPECT_EQ(XOBRA_INFINITE, 0xFFFFFFFFu);
  EXPECT_EQ(XOBRA_WAIT_TIMEOUT, 258u);
  EXPECT_EQ(XOBRA_WaitForSingleObject(none, 0), XOBRA_WAIT_FAILED);
  EXPECT_EQ(XOBRA_WaitForMultipleObjects(0, nullptr, false, 0), XOBRA_WAIT_FAILED);
  XOBRA_HANDLE one[1] = {XOBRA_CreateEvent(nullptr, true, true, nullptr)};
  // The array holds one handle, so a count of 65, one above the Windows limit of 64, has to be
  // refused before the handles are read.
  EXPECT_EQ(XOBRA_WaitForMultipleObjects(65, one, false, 0), XOBRA_WAIT_FAILED);
}

TEST(XobraWaitHelpersTest, SleepWaitsOutItsTime) {
  EXPECT_EQ(XOBRA_Sleep(0), XOBRA_WAIT_TIMEOUT);
  EXPECT_EQ(XOBRA_Sleep(1), XOBRA_WAIT_TIMEOUT);
}

TEST(XobraWaitHelpersTest, SemaphoreCounts) {
  XOBRA_SEMAPHORE s = XOBRA_CreateSemaphore(nullptr, 0, 1000000, nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->MaximumCount(), 1000000);
  EXPECT_EQ(XOBRA_WaitForSingleObject(s, 0), XOBRA_WAIT_TIMEOUT);
  s->Release(2);
  EXPECT_EQ(XOBRA_WaitForSingleObject(s, 0), XOBRA_WAIT_OBJECT_0);
  // Release(2) made two units and the wait above took one.
  EXPECT_EQ(s->Count(), 1);
  // Refused with an empty handle: a negative start, a start above the maximum (6 of 5), and a
  // maximum of 0.
  EXPECT_FALSE(XOBRA_CreateSemaphore(nullptr, -1, 5, nullptr));
  EXPECT_FALSE(XOBRA_CreateSemaphore(nullptr, 6, 5, nullptr));
  EXPECT_FALSE(XOBRA_CreateSemaphore(nullptr, 0, 0, nullptr));
}

TEST(XobraWaitHelpersTest, NamedObjectsAreSharedWhileTheyLive) {
  XOBRA_EVENT first = XOBRA_CreateEvent(nullptr, true, false, u"conc-test-event");
  XOBRA_EVENT second = XOBRA_CreateEvent(nullptr, false, true, u"conc-test-event");
  EXPECT_EQ(first, second);
  EXPECT_TRUE(second->IsManualReset());  // the existing event's flags stay
  EXPECT_FALSE(XOBRA_CreateSemaphore(nullptr, 0, 1, u"conc-test-event"));  // held by an event
  XOBRA_EVENT unnamed = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  EXPECT_NE(unnamed, first);
  // Both references have to go, since they hold the same event and either one would keep the name
  // in use.
  first.reset();
  second.reset();
  XOBRA_EVENT fresh = XOBRA_CreateEvent(nullptr, false, true, u"conc-test-event");
  EXPECT_FALSE(fresh->IsManualReset());  // the name died with its event
}

TEST(XobraWaitHelpersTest, InitCriticalSectionGivesAFreshSection) {
  std::unique_ptr<platform::sync::CriticalSection> cs;
  XOBRA_InitCriticalSection(cs);
  ASSERT_TRUE(cs);
  cs->Enter();
  // A second Enter on the same thread must not block, and each Enter is paired with one Leave.
  cs->Enter();
  cs->Leave();
  cs->Leave();
}

}  // namespace
