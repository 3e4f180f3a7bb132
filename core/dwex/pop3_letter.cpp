/*
 * Turns the text of an offline letter into header fields and body parts. Parse resets the object,
 * reads the headers and stops at the first required one that is missing, then lets the split
 * Content-Type decide how the body is cut. For a multipart letter it calls TakePart repeatedly,
 * which moves a shared position from delimiter to delimiter and applies the same header,
 * Content-Type and body helpers to each part. Since a failed Parse leaves fields partly filled,
 * its result has to be checked before they are used.
 */
#include "core/dwex/pop3_letter.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <string_view>

#include "core/runtime/text/text_functions.h"
#include "platform/text/wcrt.h"

namespace {

// The most further fields of a Content-Type that are looked at.
constexpr int kMaxContentTypeParameters = 999;
// Parts taken beyond the first before a multipart list stops.
constexpr int kMaxExtraParts = XOBRA_CPop3Letter::kMaxParts - 1;

XOBRA_CString Header(const XOBRA_CString& text, const char16_t* name) {
  return XOBRA_GetMimeHeader(text, XOBRA_CString(name));
}

// Only spaces are removed; a tab stays part of the value.
XOBRA_CString TrimSpaces(std::u16string_view text) {
  XOBRA_CString value(text);
  value.Trim(u" ");
  return value;
}

// First occurrence of `pattern` in `text` at or after `from`; -1 when none.
// Linear in the text whatever the pattern (a boundary comes from outside).
int FindFrom(std::u16string_view text, std::u16string_view pattern, std::size_t from) {
  // An empty pattern would match everywhere, and a start beyond the end would give an invalid
  // iterator. A start equal to the size is allowed and finds nothing.
  if (pattern.empty() || from > text.size()) return -1;
  const std::boyer_moore_searcher searcher(pattern.begin(), pattern.end());
  const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), searcher);
  if (it == text.end()) return -1;
  // The index counts from the start of the text, not from `from`: "--b" sought from 3 in
  // "--b\nx\n--b" gives 6.
  return static_cast<int>(it - text.begin());
}

// The text after the first blank line; false when there is none.
bool BodyAfterHeaders(const XOBRA_CString& text, XOBRA_CString& body) {
  const int blank = text.Find(u"\n\n");
  if (blank < 0) return false;
  // Skips both line feeds: in "A: 1\n\nhi" the blank line is found at 4 and the body starts at 6.
  // A body of no length still counts as found.
  body = text.Mid(blank + 2);
  return true;
}

// When either conversion fails, the UTC time is handed back unchanged, so the local date is then
// really UTC.
XOBRA_SYSTEMTIME ToLocal(const XOBRA_SYSTEMTIME& utc) {
  XOBRA_FILETIME ft = 0;
  if (!XOBRA_SystemTimeToFileTime(utc, &ft)) return utc;
  // A FILETIME counts 100-nanosecond ticks, 10,000,000 to the second. The subtraction is signed so
  // that dates before 1970 become negative instead of wrapping.
  const std::time_t seconds =
      static_cast<std::time_t>((static_cast<std::int64_t>(ft) - XOBRA_FILETIME_UNIX_EPOCH) / 10000000);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return utc;
  XOBRA_SYSTEMTIME result = XOBRA_TmToSystemTime(local);
  // std::tm has no milliseconds, so they are carried over from the input.
  result.wMilliseconds = utc.wMilliseconds;
  return result;
}

}  // namespace

// Outputs are set only when their field is found, so charset and boundary must come in empty, as
// both callers here ensure. For "text/plain; charset=utf-8" the first field ends at 10, the next
// starts at 11, and its trimmed name and value are "charset" and "utf-8".
bool XOBRA_CPop3Letter::SplitContentType(const XOBRA_CString& contentType, XOBRA_CString& type,
                                         XOBRA_CString& charset, XOBRA_CString& boundary) {
  const std::u16string_view text = contentType.View();
  std::size_t start = 0;
  for (int field = 0; field <= kMaxContentTypeParameters; ++field) {
    // After the last field, start is one past the size and the loop ends. A trailing ";" leaves
    // start equal to the size, which gives an empty field that ends it further down.
    if (start > text.size()) break;
    std::size_t end = text.find(u';', start);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view field_text = text.substr(start, end - start);
    start = end + 1;
    if (field == 0) {
      type = TrimSpaces(field_text);
      if (type.IsEmpty()) return false;
      continue;
    }
    if (field_text.empty()) break;
    // Only the first "=" separates, so "boundary=a=b" yields "a=b". If a name is repeated, the
    // last value wins.
    const std::size_t equals = field_text.find(u'=');
    if (equals == std::u16string_view::npos) continue;
    const XOBRA_CString name = TrimSpaces(field_text.substr(0, equals));
    const XOBRA_CString value = TrimSpaces(field_text.substr(equals + 1));
    if (name == u"boundary") {
      boundary = value;
    } else if (name == u"charset") {
      charset = value;
    }
  }
  return !type.IsEmpty();
}

void XOBRA_CPop3Letter::Reset() {
  // Destroys the blocks, so pointers obtained from FindPart or GetParts are no longer valid after
  // this or after a new Parse.
  m_parts.clear();
  m_from = m_sender = m_date = m_mimeVersion = m_rawContentType = XOBRA_CString();
  m_type = m_charset = m_boundary = m_transferEncoding = XOBRA_CString();
  m_protocolVersion = m_rawFlags = m_subject = XOBRA_CString();
  m_archiveId = 0;
  m_flags = 0;
  m_multichatType = 0;
  m_localDate = XOBRA_SYSTEMTIME();
  m_utcDate = XOBRA_SYSTEMTIME();
}

bool XOBRA_CPop3Letter::Parse(const XOBRA_CString& text) {
  Reset();
  m_from = Header(text, u"From");
  if (m_from.IsEmpty()) return false;
  m_sender = Header(text, u"Sender");
  m_subject = Header(text, u"Subject");
  m_date = Header(text, u"Date");
  if (m_date.IsEmpty()) return false;
  m_mimeVersion = Header(text, u"MIME-Version");
  m_rawContentType = Header(text, u"Content-Type");
  if (m_rawContentType.IsEmpty()) return false;
  m_protocolVersion = Header(text, u"X-DWEX-Version");
  m_archiveId = platform::text::_wcstoui64(Header(text, u"X-DWEX-Arch-Id").GetString(), nullptr, 16);
  m_rawFlags = Header(text, u"X-DWEX-Flags");
  // An absent header would otherwise read as 0 and look like a letter with no flags set.
  if (m_rawFlags.IsEmpty()) return false;
  m_transferEncoding = Header(text, u"Content-Transfer-Encoding");

  m_utcDate = XOBRA_HttpDateToSystemTime(m_date);
  if (m_utcDate.wYear == 0) return false;
  m_localDate = ToLocal(m_utcDate);

  m_flags = platform::text::wcstoul(m_rawFlags.GetString(), nullptr, 16);
  if (m_flags & 0x400000u) {
    const XOBRA_CString multichatType = Header(text, u"X-DWEX-Multichat-Type");
    // Without this check a missing type would become 0, which is the type of an ordinary
    // group-chat text.
    if (multichatType.IsEmpty()) return false;
    m_multichatType = platform::text::wcstoul(multichatType.GetString(), nullptr, 16);
  }

  if (!SplitContentType(m_rawContentType, m_type, m_charset, m_boundary)) return false;

  if (m_type == u"multipart/alternative") {
    // With no boundary the delimiter would be just "--" and would match any double hyphen in the
    // body.
    if (m_boundary.IsEmpty()) return false;
    XOBRA_CString body;
    if (!BodyAfterHeaders(text, body)) return false;
    const XOBRA_CString delimiter = XOBRA_CString(u"--") + m_boundary;
    int position = 0;
    // Counts from 0 up to and including 1000, which allows 1001 parts. The first part that cannot
    // be taken ends the list, but parts already taken are kept and are enough for success.
    int taken = 0;
    while (taken <= kMaxExtraParts && TakePart(body, delimiter, position)) ++taken;
    return !m_parts.empty();
  }
  const bool plain = m_type == u"text/plain";
  if (plain || m_type == u"application/x-dwex-auth-req") {
    // The two single-part types differ: plain text needs a charset but may have an empty body,
    // while the other needs a body but no charset.
    if (plain && m_charset.IsEmpty()) return false;
    auto part = std::make_unique<CMultipartBlock>();
    if (!BodyAfterHeaders(text, part->m_text)) return false;
    if (!plain && part->m_text.IsEmpty()) return false;
    part->m_type = m_type;
    part->m_charset = m_charset;
    part->m_transferEncoding = m_transferEncoding;
    m_parts.push_back(std::move(part));
    return true;
  }
  return false;
}

// A part is the text between two delimiters, so the last delimiter only closes and never opens
// one. On false, position and the part list are unchanged.
bool XOBRA_CPop3Letter::TakePart(const XOBRA_CString& text, const XOBRA_CString& delimiter, int& position) {
  const std::u16string_view view = text.View();
  const std::u16string_view pattern = delimiter.View();
  const int first = FindFrom(view, pattern, static_cast<std::size_t>(position));
  if (first < 0) return false;
  const int afterFirst = first + static_cast<int>(pattern.size());
  const int second = FindFrom(view, pattern, static_cast<std::size_t>(afterFirst));
  if (second < 0) return false;
  // Without the line end after the first delimiter and the one before the
  // second.
  const int start = afterFirst + 1;
  // With "--b" at 0 and again at 20, start is 4 and end is 19, giving 15 units without the line
  // ends. Delimiters too close together leave nothing between them, and that ends the list.
  const int end = second - 1;
  if (end <= start) return false;
  const XOBRA_CString partText = text.Mid(start, end - start);

  auto part = std::make_unique<CMultipartBlock>();
  part->m_rawContentType = Header(partText, u"Content-Type");
  if (part->m_rawContentType.IsEmpty()) return false;
  if (!SplitContentType(part->m_rawContentType, part->m_type, part->m_charset, part->m_boundary)) return false;
  part->m_transferEncoding = Header(partText, u"Content-Transfer-Encoding");
  if (!BodyAfterHeaders(partText, part->m_text)) return false;
  m_parts.push_back(std::move(part));
  // Set to the start of the second delimiter, not past it, because that one also opens the next
  // part.
  position = second;
  return true;
}

const XOBRA_CPop3Letter::CMultipartBlock* XOBRA_CPop3Letter::FindPart(const XOBRA_CString& rawContentType) const {
  for (const auto& part : m_parts) {
    // The letter keeps ownership of the block returned. The part of a single-part letter has an
    // empty raw type, so a search for a named type does not find it.
    if (part->m_rawContentType == rawContentType) return part.get();
  }
  return nullptr;
}
