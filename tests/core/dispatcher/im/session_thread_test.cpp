// The session base driven as a network class drives it: the outcomes of the
// login arise on the connection thread and reach the session through the
// root queue, which the test runs as the root thread.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "session_test_support.h"

namespace {

using namespace session_test;

class SessionThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { session = TestSession::Create(root.Get(), &dispatcher); }

  // Runs `step` on the session's connection thread, which hands it to the
  // root queue as a network's connection thread hands over its outcomes.
  // The session is reached there only through a weak reference.
  void FromConnectionThread(std::function<void(TestSession&)> step) {
    auto thread = session->GetConnectionThread();
    ASSERT_TRUE(thread);
    std::weak_ptr<TestSession> weak = session;
    XOBRA_CMessageQueue* rootQueue = root.Get();
    thread->GetQueue()->PostFunction([weak, rootQueue, step]() -> std::int32_t {
      rootQueue->PostFunction([weak, step]() -> std::int32_t {
        if (auto s = weak.lock()) step(*s);
        return 0;
      });
      return 0;
    });
  }

  std::shared_ptr<ValueStore> store = std::make_shared<ValueStore>();
  ScopedStore scopedStore{store};
  RootQueue root;
  RecordingDispatcher dispatcher;
  std::shared_ptr<TestSession> session;
};

TEST_F(SessionThreadTest, LoginErrorReconnectAndRejection) {
  session->SetRequestedStatus(Status(XOBRA_CIMUserStatus::kAway));
  ASSERT_TRUE(session->Connect(Status(XOBRA_CIMUserStatus::kAway)));
  auto first = session->threads.at(0);

  // The login succeeds.
  FromConnectionThread([](TestSession& s) { s.NotifyContactsStatuses(); });
  root.RunOne();
  EXPECT_EQ(session->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kAway);
  EXPECT_EQ(dispatcher.Reports("OnContactsStatuses").size(), 1u);

  // The connection breaks: the first thread is stopped and a second one
  // starts with the error detail.
  FromConnectionThread([](TestSession& s) { s.OnConnectionState3(9); });
  root.RunOne();
  EXPECT_TRUE(first->IsStopped());
  ASSERT_EQ(session->threads.size(), 2u);
  EXPECT_EQ(session->GetConnectionThread(), session->threads[1]);
  EXPECT_EQ(session->threads[1]->GetErrorDetail(), 9);
  EXPECT_EQ(session->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kConnecting);

  // The second thread reconnects, logs in, and is later told the password
  // is wrong.
  FromConnectionThread([](TestSession& s) { s.NotifyStatusChanged(); });
  FromConnectionThread([](TestSession& s) { s.NotifyContactsStatuses(); });
  root.RunOne();
  root.RunOne();
  EXPECT_EQ(session->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kAway);
  EXPECT_EQ(session->GetErrorDetail(), 0);

  dispatcher.Clear();
  FromConnectionThread([](TestSession& s) { s.OnConnectionState2(); });
  root.RunOne();
  EXPECT_TRUE(session->threads[1]->IsStopped());
  EXPECT_EQ(session->GetConnectionThread(), nullptr);
  EXPECT_EQ(session->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kOffline);
  const auto loggedOut = dispatcher.Reports("OnLoggedOut");
  ASSERT_EQ(loggedOut.size(), 1u);
  EXPECT_EQ(Value<std::int32_t>(loggedOut[0].container, u"im_error_code"), 2);
  EXPECT_EQ(session->threads.size(), 2u);
}

TEST_F(SessionThreadTest, ConnectionThreadServesItsQueueUntilStopped) {
  ASSERT_TRUE(session->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
  auto thread = session->threads.at(0);
  // The shutdown request goes into the thread's own queue.
  EXPECT_TRUE(thread->PostShutdown());
  FromConnectionThread([](TestSession& s) { s.PostToRoot(static_cast<XOBRA_CONNECTION_STATE>(1)); });
  root.RunOne();
  root.RunOne();
  EXPECT_EQ(dispatcher.Reports("Reserved0").size(), 1u);
  session->Disconnect();
  EXPECT_TRUE(thread->IsStopped());
}

TEST_F(SessionThreadTest, OutcomeForAGoneSessionIsDropped) {
  ASSERT_TRUE(session->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
  auto thread = session->threads.at(0);
  FromConnectionThread([](TestSession& s) { s.NotifyContactsStatuses(); });
  while (root.Count() == 0) std::this_thread::yield();
  dispatcher.Clear();
  // The session is dropped while connected: its thread is stopped with it.
  session.reset();
  EXPECT_TRUE(thread->IsStopped());
  root.RunOne();
  EXPECT_TRUE(dispatcher.Reports().empty());
}

}  // namespace
