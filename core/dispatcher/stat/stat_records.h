// Statistics records of single events: IMStat::QaroError (one failed web
// request, of the Tazu web API or of a web page the GUI shows) and
// IMStat::TalkSuccess (one finished call or peer-to-peer file transfer),
// with their lists, the bound of the error lists, and their forms in the
// statistics file (records 57 and 35) and in the XML report ("g" and "l").
//
// Records have no lock: the lists are changed, written and read only under
// the collector's lock. A producer fills a record before handing it over and
// does not change it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/dispatcher/stat/stat_format.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"

class CTLV_Object;
namespace GUI {
class CValueContainer;
}

namespace IMStat {

enum class QaroErrorType : std::int32_t {
  Http = 0,  // a Tazu web-API request answered with a status other than "200"
  Qaro = 1,  // produced by nothing in the system; still reported by name
  Web = 2,   // a failure reported by a web page of the GUI
};

class QaroError {
 public:
  // Keys of the GUI's report of a failed web page.
  static constexpr const char16_t* kTypeKey = u"http_error_type";
  static constexpr const char16_t* kUrlKey = u"http_error_url";
  static constexpr const char16_t* kCodeKey = u"http_error_code";

  // Only when the container holds all three keys (a boxed 32-bit type and
  // two texts): the time is now and the fields come from the container.
  // Otherwise the record keeps its values. Never throws.
  void ReadFromContainer(const platform::Ref<GUI::CValueContainer>& container);

  // Fields 58 to 61 into `record` (a record 57).
  void WriteTlv(const std::shared_ptr<CTLV_Object>& record) const;
  // Fields of a record 57, in any order; unknown tags skipped, a field too
  // short for its number leaves the field as it was. False when the record's
  // nested records are cut short.
  bool ReadTlv(const std::shared_ptr<CTLV_Object>& record);
  bool ReadTlvBytes(ByteView payload);
  // The four "p" elements ("Type", "Time", "URL", "HttpError") into `g`.
  void WriteXml(const XmlNodeRef& g) const;

  // "Http", "Qaro", "Web", or empty for another number.
  static XOBRA_CString TypeText(std::int32_t type);

  std::int32_t Type = 0;
  // Platform date-time: 100-ns intervals since 1601-01-01 00:00 UTC.
  std::int64_t Time = 0;
  XOBRA_CString Url;
  XOBRA_CString HttpError;
};

class TalkSuccess {
 public:
  // Fields 36 to 41 and 70 into `record` (a record 35), all seven always.
  void WriteTlv(const std::shared_ptr<CTLV_Object>& record) const;
  // Fields of a record 35, in any order (as QaroError::ReadTlv).
  bool ReadTlv(const std::shared_ptr<CTLV_Object>& record);
  bool ReadTlvBytes(ByteView payload);
  // The "p" elements "0" to "5" into `g`, and "6" when ErrorText is not
  // empty.
  void WriteXml(const XmlNodeRef& g) const;

  std::int32_t Id = 0;
  // Chosen by the producer; reported as a signed 32-bit number.
  std::uint32_t Flags = 0;
  std::int64_t Duration = 0;
  XOBRA_CString Login;
  XOBRA_CString Peer;
  XOBRA_CString SessionId;
  XOBRA_CString ErrorText;
};

// Oldest first, at most kMaxErrors records.
using ErrorList = std::deque<std::shared_ptr<QaroError>>;
// In the order of adding, unbounded.
using TalkList = std::vector<std::shared_ptr<TalkSuccess>>;

constexpr std::size_t kMaxErrors = 20;

// Appends the record and drops the oldest ones beyond kMaxErrors. An empty
// pointer is ignored.
void PushError(ErrorList& list, const std::shared_ptr<QaroError>& record);

// One record 57 per error into `group`, in list order.
void WriteErrorsTlv(const ErrorList& list, const std::shared_ptr<CTLV_Object>& group);
// Every whole record 57 of `group` through PushError (so a file with more
// than 20 keeps the last 20); other records are skipped.
void ReadErrorsTlv(ErrorList& list, const std::shared_ptr<CTLV_Object>& group);
void ReadErrorsTlvBytes(ErrorList& list, ByteView payload);
// One "g" with "id" = "Error" per record, appended to `parent`.
void WriteErrorsXml(const ErrorList& list, const XmlNodeRef& parent);

// One record 35 per talk into `group`, in list order.
void WriteTalksTlv(const TalkList& list, const std::shared_ptr<CTLV_Object>& group);
// Every whole record 35 of `group`, appended; other records are skipped.
void ReadTalksTlv(TalkList& list, const std::shared_ptr<CTLV_Object>& group);
void ReadTalksTlvBytes(TalkList& list, ByteView payload);
// One "l" with "id" = "0" holding one "g" per record, appended to `parent`.
void WriteTalksXml(const TalkList& list, const XmlNodeRef& parent);

}  // namespace IMStat
