// IMStat::StatValues: a set of named statistics values (counters, numbers
// and texts), with the four operations that change it, the clearing of
// counters after a report, and its two outward forms: the groups 33 and 48
// of the statistics file and the value lists "l" of the XML report.
//
// A value set has no lock: its owner (the collector) holds its own lock
// around every call.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>

#include "core/dispatcher/stat/stat_format.h"
#include "core/runtime/text/xobra_string.h"

class CTLV_Object;

namespace IMStat {

// The kind of a value, stored with it as a 32-bit number. A value read from
// a file may carry any other number (an empty type field reads as -1).
enum class StatValueType : std::int32_t {
  Set = 0,      // an integer assigned as a whole
  Counter = 1,  // events since the last report; cleared after each report
  Total = 2,    // events, never cleared
  String = 3,   // a text
};

class StatValueInt {
 public:
  StatValueInt(std::int32_t type, std::int32_t value) : Type(type), Value(value) {}

  std::int32_t Type;
  std::int32_t Value;
};

class StatValueString {
 public:
  explicit StatValueString(const XOBRA_CString& text = XOBRA_CString())
      : Type(static_cast<std::int32_t>(StatValueType::String)), Text(text) {}

  std::int32_t Type;
  XOBRA_CString Text;
};

class StatValues {
 public:
  using IntMap = std::unordered_map<XOBRA_CString, std::shared_ptr<StatValueInt>>;
  using StringMap = std::unordered_map<XOBRA_CString, std::shared_ptr<StatValueString>>;

  StatValues() = default;
  // A copy owns copies of the values: values are never shared between sets.
  StatValues(const StatValues& other);
  StatValues& operator=(const StatValues& other);
  StatValues(StatValues&&) noexcept = default;
  StatValues& operator=(StatValues&&) noexcept = default;

  // Adds 1 and makes the value a Counter (a new name starts at 1). A value
  // at the top of the 32-bit range stays there.
  void Increment(const XOBRA_CString& name);
  // Adds 1 and makes the value a Total.
  void IncrementTotal(const XOBRA_CString& name);
  // Assigns the number and makes the value a Set.
  void SetInt(const XOBRA_CString& name, std::int32_t value);
  // Assigns the text (type String).
  void SetString(const XOBRA_CString& name, const XOBRA_CString& text);
  // After a report: every Counter back to 0; the entries stay.
  void ResetCounters();

  // Appends the groups 33 (integers) and 48 (texts) to `parent`, both always.
  void WriteTlv(const std::shared_ptr<CTLV_Object>& parent) const;
  // Merges the groups 33 and 48 found among the nested records of `record`;
  // other records are skipped, entries without a name or cut short dropped,
  // a later entry of a name replaces an earlier one.
  void ReadTlv(const std::shared_ptr<CTLV_Object>& record);
  // The same over the payload of such a record.
  void ReadTlvBytes(ByteView payload);

  // Appends to `parent` the numeric list ("l" id "1": names of decimal
  // digits only) and then the named list ("l" id "2"), each only when it has
  // an element; Counters at 0 are left out.
  void WriteXml(const XmlNodeRef& parent) const;

  // The name is at least one character, each an ASCII decimal digit.
  static bool IsNumericName(const XOBRA_CString& name);

  IntMap IntValues;
  StringMap StringValues;
};

}  // namespace IMStat
