/*
 * Keeps named integers and texts in two separate maps and converts them to and from the statistics
 * file and to the XML report. Each value carries a type number next to its content, and the last
 * operation on a name decides that type. The type matters after a report: ResetCounters zeroes
 * Counters only, and WriteXml then leaves those zeros out until they are raised again. Reading a
 * file merges into the maps, so names that the file lacks keep their present values.
 */
#include "core/dispatcher/stat/stat_values.h"

#include <limits>

#include "core/dispatcher/stat/stat_tags.h"
#include "core/runtime/containers/tlv_object.h"

namespace IMStat {

namespace {

constexpr std::int32_t kTypeSet = static_cast<std::int32_t>(StatValueType::Set);
constexpr std::int32_t kTypeCounter = static_cast<std::int32_t>(StatValueType::Counter);
constexpr std::int32_t kTypeTotal = static_cast<std::int32_t>(StatValueType::Total);
constexpr std::int32_t kTypeString = static_cast<std::int32_t>(StatValueType::String);
// An empty type field.
constexpr std::int32_t kTypeEmpty = -1;

// Stops at 2147483647, since going one further would be signed overflow, which is undefined in
// C++.
std::int32_t Plus1(std::int32_t value) {
  return value == std::numeric_limits<std::int32_t>::max() ? value : value + 1;
}

// Shared by both increments. The old number is kept whatever its type was, and only the type
// changes: SetInt to 10 followed by Increment gives a Counter of 11, which the next ResetCounters
// clears.
void Raise(StatValues::IntMap& map, const XOBRA_CString& name, std::int32_t type) {
  auto it = map.find(name);
  if (it == map.end()) {
    map.emplace(name, std::make_shared<StatValueInt>(type, 1));
    return;
  }
  it->second->Value = Plus1(it->second->Value);
  it->second->Type = type;
}

// A type field: the number, -1 when the field is empty, unchanged when it
// holds fewer than four bytes.
void ReadTypeField(ByteView value, std::int32_t& type) {
  if (value.empty()) {
    // -1 is none of the known types, so such a value is neither cleared by ResetCounters nor left
    // out of the XML at zero.
    type = kTypeEmpty;
    return;
  }
  (void)ReadTlvInt32(value, type);
}

// Gathers the fields in locals, so their order does not matter and a repeated field overrides the
// earlier one. A missing type counts as Set and a missing number as 0.
void ReadIntEntry(StatValues::IntMap& map, ByteView payload) {
  XOBRA_CString name;
  std::int32_t type = kTypeSet;
  std::int32_t number = 0;
  TlvFieldReader fields(payload);
  TlvFieldReader::Field field;
  while (fields.Next(field)) {
    switch (field.tag) {
      case Tag::kIntName: name = ReadTlvText(field.value); break;
      case Tag::kValueType: ReadTypeField(field.value, type); break;
      case Tag::kIntValue: (void)ReadTlvInt32(field.value, number); break;
      default: break;
    }
  }
  // Checked before the map is touched, so a damaged entry leaves an existing value of that name as
  // it was.
  if (fields.Cut() || name.IsEmpty()) return;
  map[name] = std::make_shared<StatValueInt>(type, number);
}

void ReadStringEntry(StatValues::StringMap& map, ByteView payload) {
  XOBRA_CString name;
  std::int32_t type = kTypeString;
  XOBRA_CString text;
  TlvFieldReader fields(payload);
  TlvFieldReader::Field field;
  while (fields.Next(field)) {
    switch (field.tag) {
      case Tag::kStringName: name = ReadTlvText(field.value); break;
      case Tag::kValueType: ReadTypeField(field.value, type); break;
      case Tag::kStringText: text = ReadTlvText(field.value); break;
      default: break;
    }
  }
  if (fields.Cut() || name.IsEmpty()) return;
  auto value = std::make_shared<StatValueString>(text);
  // Replaces the String type given by the constructor, so a number read from the file survives the
  // next save.
  value->Type = type;
  map[name] = std::move(value);
}

}  // namespace

StatValues::StatValues(const StatValues& other) { *this = other; }

// Copies the value objects, not just the pointers, because Raise and the setters change them in
// place and would otherwise alter both sets. The new maps are complete before either member is
// replaced, so a failed allocation leaves this set unchanged.
StatValues& StatValues::operator=(const StatValues& other) {
  if (this == &other) return *this;
  IntMap ints;
  for (const auto& [name, value] : other.IntValues) ints.emplace(name, std::make_shared<StatValueInt>(*value));
  StringMap strings;
  for (const auto& [name, value] : other.StringValues)
    strings.emplace(name, std::make_shared<StatValueString>(*value));
  IntValues = std::move(ints);
  StringValues = std::move(strings);
  return *this;
}

void StatValues::Increment(const XOBRA_CString& name) { Raise(IntValues, name, kTypeCounter); }

void StatValues::IncrementTotal(const XOBRA_CString& name) { Raise(IntValues, name, kTypeTotal); }

void StatValues::SetInt(const XOBRA_CString& name, std::int32_t value) {
  auto it = IntValues.find(name);
  if (it == IntValues.end()) {
    IntValues.emplace(name, std::make_shared<StatValueInt>(kTypeSet, value));
    return;
  }
  it->second->Value = value;
  it->second->Type = kTypeSet;
}

void StatValues::SetString(const XOBRA_CString& name, const XOBRA_CString& text) {
  auto it = StringValues.find(name);
  if (it == StringValues.end()) {
    StringValues.emplace(name, std::make_shared<StatValueString>(text));
    return;
  }
  it->second->Text = text;
  it->second->Type = kTypeString;
}

void StatValues::ResetCounters() {
  for (auto& entry : IntValues) {
    // Goes by the stored type alone, so a value loaded from a file with type 1 is cleared as well.
    if (entry.second->Type == kTypeCounter) entry.second->Value = 0;
  }
}

void StatValues::WriteTlv(const std::shared_ptr<CTLV_Object>& parent) const {
  if (!parent) return;
  auto ints = std::make_shared<CTLV_Object>(Tag::kIntValues);
  for (const auto& [name, value] : IntValues) {
    auto entry = std::make_shared<CTLV_Object>(Tag::kIntEntry);
    entry->WriteString(Tag::kIntName, name);
    // The cast keeps the bit pattern: a type of -1 is written as 0xFFFFFFFF. Counters at 0 are
    // written too, unlike in WriteXml.
    entry->WriteUInt32(Tag::kValueType, static_cast<std::uint32_t>(value->Type));
    entry->WriteUInt32(Tag::kIntValue, static_cast<std::uint32_t>(value->Value));
    ints->AddChild(entry);
  }
  auto strings = std::make_shared<CTLV_Object>(Tag::kStringValues);
  for (const auto& [name, value] : StringValues) {
    auto entry = std::make_shared<CTLV_Object>(Tag::kStringEntry);
    entry->WriteString(Tag::kStringName, name);
    entry->WriteUInt32(Tag::kValueType, static_cast<std::uint32_t>(value->Type));
    entry->WriteString(Tag::kStringText, value->Text);
    strings->AddChild(entry);
  }
  parent->AddChild(ints);
  parent->AddChild(strings);
}

void StatValues::ReadTlv(const std::shared_ptr<CTLV_Object>& record) {
  // Owns the bytes while ReadTlvBytes goes through them by view.
  const std::vector<std::uint8_t> payload = TakeTlvPayload(record);
  ReadTlvBytes(payload);
}

void StatValues::ReadTlvBytes(ByteView payload) {
  TlvFieldReader groups(payload);
  TlvFieldReader::Field group;
  while (groups.Next(group)) {
    if (group.tag != Tag::kIntValues && group.tag != Tag::kStringValues) continue;
    TlvFieldReader entries(group.value);
    TlvFieldReader::Field entry;
    while (entries.Next(entry)) {
      // The entry tag must fit its group: a text entry inside the integer group is ignored.
      if (group.tag == Tag::kIntValues && entry.tag == Tag::kIntEntry) ReadIntEntry(IntValues, entry.value);
      if (group.tag == Tag::kStringValues && entry.tag == Tag::kStringEntry)
        ReadStringEntry(StringValues, entry.value);
    }
  }
}

bool StatValues::IsNumericName(const XOBRA_CString& name) {
  if (name.IsEmpty()) return false;
  for (char16_t unit : name.View()) {
    // Other characters, including signs and digits of other scripts, make the name non-numeric:
    // "44" passes, "-4" and "4a" do not.
    if (unit < u'0' || unit > u'9') return false;
  }
  return true;
}

// Sorts both maps into two lists by the form of the name, not by the kind of value, so the text
// "44" lands in list "1" beside integers. A name present in both maps gives two elements. The
// order within a list follows the hash maps and is not fixed.
void StatValues::WriteXml(const XmlNodeRef& parent) const {
  platform::Ref<platform::data::XmlDocument> document = OwnerDocumentOf(parent);
  if (!document) return;
  XmlElementRef numeric = CreateIdElement(document, u"l", XOBRA_CString(u"1"));
  XmlElementRef named = CreateIdElement(document, u"l", XOBRA_CString(u"2"));
  for (const auto& [name, value] : IntValues) {
    // Only Counters are dropped at zero; a Set or Total of 0 is still reported.
    if (value->Type == kTypeCounter && value->Value == 0) continue;
    AppendValueElement(IsNumericName(name) ? numeric : named, name, DecimalText(value->Value));
  }
  for (const auto& [name, value] : StringValues)
    AppendValueElement(IsNumericName(name) ? numeric : named, name, value->Text);
  // Attached only now, once it is known whether the list received an element.
  if (numeric->HasChildNodes()) parent->AppendChild(numeric);
  if (named->HasChildNodes()) parent->AppendChild(named);
}

}  // namespace IMStat
