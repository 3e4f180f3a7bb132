// The queue loop that both networks' connection threads run: what runs once
// the stop event is set, and what a message without a call does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher/im/im_connection_thread.h"
#include "core/runtime/concurrency/xobra_message.h"

namespace {

class LoopThread : public XOBRA_CIMConnectionThread {
 public:
  LoopThread() : XOBRA_CIMConnectionThread({}, nullptr, 0) {}
  using XOBRA_CIMConnectionThread::Loop;
  using XOBRA_CIMConnectionThread::RunTakenMessage;
  void SetStop() { GetStopEvent()->Set(); }
  // A message running `name` into the log, with `flag`.
  XOBRA_CMessage* Call(const std::string& name, std::uint8_t flag = 0) {
    auto* m = new XOBRA_CMessage([this, name]() -> std::int32_t {
      log.push_back(name);
      return 0;
    });
    m->SetFlag(flag);
    return m;
  }
  XOBRA_CMessage* ShutdownRequest(std::uint8_t flag) {
    auto* m = new XOBRA_CMessage(XOBRA_MESSAGE_ID_SHUTDOWN, nullptr, 0);
    m->SetFlag(flag);
    return m;
  }
  void Shutdown(XOBRA_CMessage* message) override { log.push_back("shutdown " + std::to_string(message->GetId())); }

  std::vector<std::string> log;

 protected:
  std::uint32_t Run() override { return static_cast<std::uint32_t>(Loop()); }
};

struct TakenCase {
  const char* name;
  bool stopped;
  bool call;           // a message with a call, else the shutdown request
  std::uint8_t flag;   // the run-at-stop flag
  bool runs;
  bool goesOn;
};

TEST(ConnectionThreadLoopTest, MessageTakenBeforeAndAfterStop) {
  const TakenCase cases[] = {
      {"call while running", false, true, 0, true, true},
      {"shutdown while running", false, false, 0, true, true},
      {"call after stop", true, true, 0, false, false},
      {"flagged call after stop", true, true, 1, true, false},
      {"flagged shutdown after stop", true, false, 1, true, false},
      {"unflagged shutdown after stop", true, false, 0, false, false},
  };
  for (const TakenCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto thread = std::make_shared<LoopThread>();
    if (c.stopped) thread->SetStop();
    XOBRA_CMessage* m = c.call ? thread->Call("call", c.flag) : thread->ShutdownRequest(c.flag);
    EXPECT_EQ(thread->RunTakenMessage(m), c.goesOn);
    const std::vector<std::string> expected =
        !c.runs ? std::vector<std::string>{}
                : std::vector<std::string>{c.call ? "call" : "shutdown " + std::to_string(XOBRA_MESSAGE_ID_SHUTDOWN)};
    EXPECT_EQ(thread->log, expected);
  }
}

// A message that stops the thread ends the loop: what is still queued, the
// flagged logout too, is not run.
TEST(ConnectionThreadLoopTest, StopInsideAMessageEndsTheLoop) {
  auto thread = std::make_shared<LoopThread>();
  XOBRA_CSemaphoreMessageQueue* queue = thread->GetQueue();
  ASSERT_TRUE(queue->PostMessage(thread->Call("first")));
  ASSERT_TRUE(queue->PostFunction([t = thread.get()]() -> std::int32_t {
    t->log.push_back("stopping");
    t->SetStop();
    return 0;
  }));
  ASSERT_TRUE(queue->PostMessage(thread->ShutdownRequest(1)));
  EXPECT_EQ(thread->Loop(), 0);
  EXPECT_EQ(thread->log, (std::vector<std::string>{"first", "stopping"}));
}

}  // namespace
