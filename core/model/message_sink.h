// XOBRA_IIMMessageSink: where the data model's incoming messages report
// themselves: the reports of an incoming message, file offer,
// authorization request and group-chat system event, each handing the message's container up to the
// GUI. The root dispatcher's interface for sessions (IIMRootDispatcher)
// extends it; tests use fakes. Called on the root thread; each answers a
// 32-bit integer (0 unless stated).
#pragma once

#include <cstdint>

#include "core/runtime/containers/value_container.h"
#include "platform/core/object.h"

class XOBRA_IIMMessageSink {
 public:
  using Container = platform::Ref<GUI::CValueContainer>;

  virtual ~XOBRA_IIMMessageSink() = default;

  virtual std::int32_t OnIncomingMessage(const Container& container) = 0;
  virtual std::int32_t OnIncomingFileSharing(const Container& container) = 0;
  virtual std::int32_t OnAuthorizationRequest(const Container& container) = 0;
  virtual std::int32_t OnMultichatSystemMessage(const Container& container) = 0;
};
