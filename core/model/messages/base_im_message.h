// XOBRA_CBaseIMMessage: the core's form of one chat message between the
// account and a contact, outgoing (made from a GUI request) or incoming (made
// by a session from a packet or an event), from the moment it is read until
// it is stored in the conversation history and, when incoming, reported to
// the GUI.
//
// Outgoing: Send stores the message's history record and then runs
// SendToNetwork (which sends nothing in any message class: the network send
// of a chat message goes through the send-message request). Incoming:
// Deliver stores the record and then runs Report, which hands the message's
// container to the root dispatcher.
//
// Messages live on the heap, are always held by shared pointers and can hand
// out shared pointers to themselves. They take no lock: history writes are
// serialised by the settings store.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/containers/value_container.h"
#include "platform/core/object.h"

class XOBRA_IIMMessageSink;
class XOBRA_IIMSessionCalls;
class XOBRA_CHistoryMessage;

// Directions of a message (also the history record's direction byte).
enum XOBRA_IMMessageDirection : std::int32_t {
  XOBRA_IMMessageIncoming = 0,
  XOBRA_IMMessageOutgoing = 1,
};

class XOBRA_CBaseIMMessage : public std::enable_shared_from_this<XOBRA_CBaseIMMessage> {
 public:
  using ContainerRef = platform::Ref<GUI::CValueContainer>;

  explicit XOBRA_CBaseIMMessage(std::int32_t direction);
  XOBRA_CBaseIMMessage(const XOBRA_CBaseIMMessage&) = delete;
  XOBRA_CBaseIMMessage& operator=(const XOBRA_CBaseIMMessage&) = delete;
  virtual ~XOBRA_CBaseIMMessage();

  // --- virtual operations, in slot order ---

  // Stores the message in the history, then answers SendToNetwork. 0 for a
  // null session or when no record can be built (nothing is stored).
  virtual std::int32_t Send(XOBRA_IIMSessionCalls* session);
  // Stores an incoming message in the history, then answers Report. 0 when
  // either argument is null or no record can be built (nothing is stored or
  // reported).
  virtual std::int32_t Deliver(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session);
  // Sends nothing and answers 0 in every message class of the core model.
  virtual std::int32_t SendToNetwork(XOBRA_IIMSessionCalls* session) = 0;
  // Reports the message to the GUI through the root dispatcher.
  virtual std::int32_t Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) = 0;
  // Fills the fields from a GUI request.
  virtual std::int32_t ReadFromContainer(const ContainerRef& container) = 0;
  // A new history record of this message (the download message keeps and
  // reuses its first one), or empty.
  virtual std::shared_ptr<XOBRA_CHistoryMessage> MakeHistoryRecord(XOBRA_IIMSessionCalls* session) = 0;
  // Writes the keys that Report sends to the GUI into `container`; false
  // (and nothing written) for a message that is never reported.
  virtual bool WriteToContainer(const ContainerRef& container, XOBRA_IIMSessionCalls* session) = 0;

  // --- history-save helpers ---

  // Stores the message's history record; transmits nothing. False without a
  // session or a record; otherwise the answer of SendToNetwork as a bool
  // (false in every message class).
  bool SaveToHistory(XOBRA_IIMSessionCalls* session);
  // Stores the message's history record, then answers WriteToContainer.
  // False without a container, a session or a record; the container is then
  // left untouched.
  bool SaveToHistoryAndWrite(const ContainerRef& container, XOBRA_IIMSessionCalls* session);

  std::int32_t GetDirection() const { return m_direction; }

  // The message that a GUI request's "im_message_type" names, created
  // outgoing and filled by its ReadFromContainer: "im_message_text" a text
  // message, "im_message_service" a service message, "im_message_sms_text"
  // an SMS, "im_message_upload_file" an upload-file message. Empty for a
  // null container, a missing key or any other type (exact comparison).
  static std::shared_ptr<XOBRA_CBaseIMMessage> CreateFromContainer(const ContainerRef& container);

 protected:
  // Builds the record and appends it to the history through the process's
  // settings store; the record, or empty when none could be built.
  std::shared_ptr<XOBRA_CHistoryMessage> StoreHistoryRecord(XOBRA_IIMSessionCalls* session);

  std::int32_t m_direction;
};

// The message factory under the name the operation records use.
inline std::shared_ptr<XOBRA_CBaseIMMessage> XOBRA_CreateIMMessageFromContainer(
    const platform::Ref<GUI::CValueContainer>& container) {
  return XOBRA_CBaseIMMessage::CreateFromContainer(container);
}
