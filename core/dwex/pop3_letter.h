// XOBRA_CPop3Letter: a MIME letter as the Velkin server hands over a message
// that arrived while the user was offline. Parse takes the headers the
// client needs, the message flags and the group-chat type from the
// "X-DWEX-" headers, the date, and the body parts of a
// "multipart/alternative", "text/plain" or "application/x-dwex-auth-req"
// letter. No transfer encoding is decoded here: the callers decide how each
// part's text is read.
//
// Input: UTF-16 text whose line ends are single LF characters (the caller
// turns every CR LF into LF first). Headers are looked up in the header
// section (the lines before the first empty line) by exact name; folded
// lines are not joined. A multipart letter yields at most 1001 parts; the
// content type is split into at most 1000 fields. Each step reads the
// letter once, so time and memory stay in proportion to its length.
//
// Failures: Parse answers false on any missing required item (From, Date
// that parses, Content-Type with a type, X-DWEX-Flags, the group-chat type
// of a group-chat letter, the charset of a text/plain letter, the boundary
// and at least one part of a multipart letter) and keeps what it read so
// far. A letter is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/helpers/date_time.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CPop3Letter {
 public:
  // One body part.
  class CMultipartBlock {
   public:
    virtual ~CMultipartBlock() = default;

    // The part's Content-Type as written (empty for the one part of a
    // single-part letter), its type (first field, trimmed), its charset and
    // boundary parameters (quotes kept) and its transfer encoding.
    XOBRA_CString m_rawContentType;
    XOBRA_CString m_type;
    XOBRA_CString m_charset;
    XOBRA_CString m_boundary;
    XOBRA_CString m_transferEncoding;
    // The part's body: the text after its own header block.
    XOBRA_CString m_text;
  };

  // The most parts a multipart letter yields.
  static constexpr int kMaxParts = 1001;

  XOBRA_CPop3Letter() = default;
  XOBRA_CPop3Letter(const XOBRA_CPop3Letter&) = delete;
  XOBRA_CPop3Letter& operator=(const XOBRA_CPop3Letter&) = delete;
  virtual ~XOBRA_CPop3Letter() = default;

  // Clears earlier contents, then reads the letter; false on any missing
  // required item (see above).
  bool Parse(const XOBRA_CString& text);
  // Deletes the parts and empties every field.
  void Reset();

  // The first part whose raw Content-Type equals `rawContentType` exactly
  // (parameters included), or null.
  const CMultipartBlock* FindPart(const XOBRA_CString& rawContentType) const;

  const std::vector<std::unique_ptr<CMultipartBlock>>& GetParts() const { return m_parts; }

  // Splits a Content-Type value: `type` is the first ";"-field trimmed of
  // spaces; of the further fields (at most 999, up to the first empty one)
  // those with "=" give "boundary" and "charset" (names exact, values
  // trimmed of spaces, quotes kept). False when the type is empty.
  static bool SplitContentType(const XOBRA_CString& contentType, XOBRA_CString& type, XOBRA_CString& charset,
                               XOBRA_CString& boundary);

  XOBRA_CString m_from;
  XOBRA_CString m_sender;
  XOBRA_CString m_date;
  XOBRA_CString m_mimeVersion;
  XOBRA_CString m_rawContentType;
  XOBRA_CString m_type;
  XOBRA_CString m_charset;
  XOBRA_CString m_boundary;
  XOBRA_CString m_transferEncoding;
  XOBRA_CString m_protocolVersion;
  XOBRA_CString m_rawFlags;
  XOBRA_CString m_subject;
  // "X-DWEX-Arch-Id" read as hexadecimal; 0 when absent.
  std::uint64_t m_archiveId = 0;
  // "X-DWEX-Flags" read as hexadecimal (the message flags).
  std::uint32_t m_flags = 0;
  // "X-DWEX-Multichat-Type" read as hexadecimal (group-chat letters only).
  std::uint32_t m_multichatType = 0;
  // The date in the device's time zone, and in UTC.
  XOBRA_SYSTEMTIME m_localDate;
  XOBRA_SYSTEMTIME m_utcDate;

 private:
  // Takes the next part of a multipart body from `position`; false when
  // there is none (the list ends).
  bool TakePart(const XOBRA_CString& text, const XOBRA_CString& delimiter, int& position);

  std::vector<std::unique_ptr<CMultipartBlock>> m_parts;
};
