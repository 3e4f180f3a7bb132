// XOBRA_IMFtMessage: an incoming peer file-transfer offer shown in a chat.
// The Velkin session makes it from the engine's offer report (a copy of
// the event) and hands it to the root dispatcher's message delivery, which
// stores its history record (a file-transfer record, type 8, made once and
// kept) and then reports it: the message's container gets "contact_login",
// "time" and the record's own keys under "contact_file_transfer_data", and
// goes to IIMRootDispatcher::OnFileTransfer.
//
// The record's file kind: one image file 1, one audio or video file 0,
// anything else 2. The text is empty. Root thread; no lock.
#pragma once

#include <memory>

#include "core/ft/transfer_records.h"
#include "core/model/messages/im_text_message.h"

class XOBRA_CHistoryMessageFileTransfer;

class XOBRA_IMFtMessage : public XOBRA_CIMTextMessage {
 public:
  explicit XOBRA_IMFtMessage(const ft::TransferEvent& event);
  ~XOBRA_IMFtMessage() override;

  // The GUI notification: false (nothing reported) without a root
  // dispatcher, a session or a record.
  std::int32_t Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) override;
  // The file-transfer record; the first one made is kept and returned again.
  std::shared_ptr<XOBRA_CHistoryMessage> MakeHistoryRecord(XOBRA_IIMSessionCalls* session) override;

  const ft::TransferEvent& GetEvent() const { return m_event; }
  const std::shared_ptr<XOBRA_CHistoryMessageFileTransfer>& GetHistoryRecord() const { return m_history; }

  // The file kind of an offer's files (see above).
  static std::int32_t FileKindOf(const ft::FtFileList& files);

 private:
  ft::TransferEvent m_event;
  std::shared_ptr<XOBRA_CHistoryMessageFileTransfer> m_history;
};
