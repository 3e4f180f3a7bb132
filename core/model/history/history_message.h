// History records: one entry of a conversation's stored history. Every record
// is a common header plus a body of its kind, and has two external forms: the
// stored form (little-endian, written into a history file frame by
// XOBRA_CHistory) and the value-container form sent to the GUI (the header as
// a nested container under "history_message_header", then the body keys).
//
// Records are held by shared pointers and used by one thread at a time.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "core/runtime/containers/reader_writer.h"
#include "core/runtime/containers/value_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"

// Type codes of the stored header.
enum XOBRA_HistoryMessageType : std::int32_t {
  XOBRA_HistoryMessageTypeRtf = 0,
  XOBRA_HistoryMessageTypeAuth = 1,
  XOBRA_HistoryMessageTypeSms = 2,
  XOBRA_HistoryMessageTypeFile = 3,
  XOBRA_HistoryMessageTypeCDR = 4,
  XOBRA_HistoryMessageTypeFileUpload = 5,
  XOBRA_HistoryMessageTypeFileDownload = 6,
  XOBRA_HistoryMessageTypeMultichatSystem = 7,
  XOBRA_HistoryMessageTypeFileTransfer = 8,
};

class XOBRA_CHistoryMessage {
 public:
  // The part every record shares. Stored form (23 bytes plus the two
  // texts): version i16, time i64, from LPSW, type i32, direction u8,
  // simple_text LPSW. Account, contact and message id are not stored: the
  // first two name the conversation's file, the id is the frame's offset.
  class Header {
   public:
    Header();
    Header(const Header&);
    Header& operator=(const Header&);
    virtual ~Header();

    // "version", "time", "from", "type", "direction", "simple_text" and
    // "message_id".
    virtual void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const;
    virtual void Write(XOBRA_CReaderWriter& stream) const;
    // False on a short read or an unreadable text; the message id is left
    // alone.
    virtual bool Read(XOBRA_CReaderWriter& stream);
    // Whether both stored forms are byte for byte the same.
    virtual bool IsEqual(const Header& other) const;

    std::int16_t m_version = 0;
    std::int64_t m_time = 0;
    XOBRA_CString m_account;  // the owner account's login
    XOBRA_CString m_contact;  // the conversation partner's login
    XOBRA_CString m_from;
    std::int32_t m_type = 0;
    std::int32_t m_direction = 0;  // stored as its low byte
    XOBRA_CString m_simpleText;
    std::int64_t m_messageId = -1;  // frame offset in the history file; -1 while not stored
  };

  XOBRA_CHistoryMessage();
  XOBRA_CHistoryMessage(const XOBRA_CHistoryMessage&) = delete;
  XOBRA_CHistoryMessage& operator=(const XOBRA_CHistoryMessage&) = delete;
  virtual ~XOBRA_CHistoryMessage();

  // The header under "history_message_header", then the body keys.
  virtual void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const = 0;
  // Header, then body.
  virtual void Write(XOBRA_CReaderWriter& stream) const = 0;
  // The body only (the header has been read before). Never throws.
  virtual bool Read(XOBRA_CReaderWriter& stream) = 0;
  // Whether both complete stored forms have the same length.
  virtual bool HasSameSize(const std::shared_ptr<XOBRA_CHistoryMessage>& other) const;
  // The identity of a file-transfer operation; all zero for other records.
  virtual platform::Guid GetOperationGuid() const;
  // Takes a new transfer state; false when nothing changed (always false for
  // records without one).
  virtual bool SetState(std::int32_t state);
  // Updates the record from GUI values; false for records without any.
  virtual bool UpdateFromContainer(const platform::Ref<GUI::CValueContainer>& container);

  // A new record of the class a stored type code names (0 and 1 both give a
  // text record), or empty for any other code.
  static std::shared_ptr<XOBRA_CHistoryMessage> Create(std::int32_t type);

  Header m_header;

 protected:
  // Writes the header into a new container under "history_message_header".
  void WriteHeaderToContainer(const platform::Ref<GUI::CValueContainer>& container) const;
};

// An ordered batch of records for the GUI.
class XOBRA_CHistoryMessagesList : public std::list<std::shared_ptr<XOBRA_CHistoryMessage>> {
 public:
  XOBRA_CHistoryMessagesList();
  virtual ~XOBRA_CHistoryMessagesList();

  // For each record in order: a new container filled by its
  // WriteToContainer, appended to `list`.
  virtual void WriteToList(const platform::Ref<GUI::CObjectsCustomList>& list) const;
};
