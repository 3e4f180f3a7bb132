// XOBRA_CWinRTMessageQueue: the queue that runs messages on the UI thread.
// It keeps no list of its own: every post becomes one low-priority run
// request on the window's CoreDispatcher, which calls DispatchMessage with
// the message on the UI thread. The UI queue is never polled.
//
// A queue destroyed while run requests are still pending does not leave
// them pointing at it: those messages are deleted unrun, when the
// dispatcher gets to them or drops them.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/xobra_message.h"
#include "platform/core/object.h"
#include "platform/ui/core_dispatcher.h"

class XOBRA_CWinRTMessageQueue {
 public:
  // `executor` is not owned.
  XOBRA_CWinRTMessageQueue(XOBRA_CMessageExecutor* executor, platform::Ref<platform::ui::CoreDispatcher> dispatcher);
  virtual ~XOBRA_CWinRTMessageQueue();
  XOBRA_CWinRTMessageQueue(const XOBRA_CWinRTMessageQueue&) = delete;
  XOBRA_CWinRTMessageQueue& operator=(const XOBRA_CWinRTMessageQueue&) = delete;

  // Always false: the UI queue is never polled.
  virtual bool GetMessage(XOBRA_CMessage*& message, std::uint32_t timeout_ms);
  // Runs the message through the executor, stores the answer as its result
  // and deletes it; false only for a null message.
  virtual bool DispatchMessage(XOBRA_CMessage* message);
  // Queues a run request at priority Low (taking ownership of the message);
  // false for a null message.
  virtual bool PostMessage(XOBRA_CMessage* message);
  // Posts a new message holding a copy of `call`; false for an empty one.
  virtual bool PostFunction(const XOBRA_MessageFunction& call);

  const platform::Ref<platform::ui::CoreDispatcher>& GetDispatcher() const { return m_dispatcher; }
  XOBRA_CMessageExecutor* GetExecutor() const { return m_executor; }

 private:
  struct Link;

  platform::Ref<platform::ui::CoreDispatcher> m_dispatcher;
  XOBRA_CMessageExecutor* m_executor;
  std::shared_ptr<Link> m_link;  // what pending run requests reach the queue through
};
