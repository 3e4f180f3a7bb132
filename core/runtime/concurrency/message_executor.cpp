/*
 * Runs a message only if it is valid, so a result of 0 can also mean nothing ran.
 */
#include "core/runtime/concurrency/message_executor.h"

#include "core/runtime/concurrency/xobra_message.h"

XOBRA_CMessageExecutor::~XOBRA_CMessageExecutor() = default;

std::int32_t XOBRA_CMessageExecutor::Execute(XOBRA_CMessage* message) {
  if (message == nullptr || !message->IsValid()) return 0;
  return message->Execute();
}
