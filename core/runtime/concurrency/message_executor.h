// XOBRA_CMessageExecutor: runs the messages of the core's message queues.
// It keeps no state, takes no lock and may serve any number of queues; it
// neither deletes nor keeps the message (the queue deletes it afterwards).
#pragma once

#include <cstdint>

class XOBRA_CMessage;

class XOBRA_CMessageExecutor {
 public:
  XOBRA_CMessageExecutor() = default;
  virtual ~XOBRA_CMessageExecutor();

  // The message's own Execute result when the message IsValid; otherwise 0,
  // running nothing (also for a null message).
  virtual std::int32_t Execute(XOBRA_CMessage* message);
};
