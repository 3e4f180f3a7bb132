// CQaroObject: the base of the value records read from the Qaro web API's
// XML answers and events (namespace qarotype). A record fills itself from
// one element with Parse and is then only read and copied.
//
// Reading rules shared by every record:
//  - a field is read from the FIRST direct child element whose name equals
//    the field's element name exactly (case-sensitive, whole name); a
//    missing element leaves the field as it was and is no error;
//  - texts are the element's own text with entity references decoded
//    (QaroDecodeText: the five named entities and numeric references of any
//    length, decimal or hexadecimal);
//  - integers are read like the C library's decimal conversion (leading
//    blanks, a sign, the leading digits; no number gives 0), saturating at
//    the type's limits instead of overflowing;
//  - flags follow XOBRA_StringToBool (empty false, "1"/"true"/"yes" true,
//    "0"/"false"/"no" false, any other text true);
//  - an embedded record reads the child element itself;
//  - a list takes one item per child element of the found element, whatever
//    its name, in document order, appended (a list is never emptied first).
// Parse never fails and answers 0; whether an answer is usable is decided
// by the request from the envelope's status.
//
// Records with many fields describe them in a field table (QaroField), read
// by QaroParseFields. Records are plain values: not shared
// while they are filled, handed to other threads as copies or through a
// shared pointer nobody writes afterwards. Reading is bounded by the
// document: no recursion on input depth beyond the records' fixed nesting.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/runtime/text/xobra_string.h"
#include "core/runtime/xml/xml_tag.h"

class CQaroObject {
 public:
  // Fills the record from `element` (not null, owned by the caller; no
  // pointer into the tree is kept). Always 0.
  virtual int Parse(XMLTag* element) = 0;

 protected:
  CQaroObject() = default;
  CQaroObject(const CQaroObject&) = default;
  CQaroObject& operator=(const CQaroObject&) = default;
  // Records are never deleted through the base.
  ~CQaroObject() = default;
};

// A text with the entity references of XML decoded: "&lt;", "&gt;",
// "&amp;", "&apos;", "&quot;" (exact names), "&#N;" and "&#xH;" of any
// length for a Unicode scalar value (1 to 10FFFF, no surrogate; a value
// above FFFF becomes a surrogate pair). Any other "&" stays a plain "&".
XOBRA_CString QaroDecodeText(std::u16string_view raw);
// The decoded own text of an element.
XOBRA_CString QaroText(const XMLTag* element);
// The same as a view: of the element's text itself when it holds no
// reference, else of `decoded`, which receives the decoded text. Empty for
// a null element.
std::u16string_view QaroTextView(const XMLTag* element, XOBRA_CString& decoded);

// Value readers, one per field type.
void QaroReadValue(XOBRA_CString& field, XMLTag* child);
void QaroReadValue(std::int32_t& field, XMLTag* child);
void QaroReadValue(std::int64_t& field, XMLTag* child);
void QaroReadValue(bool& field, XMLTag* child);
// A list of texts: the text of every child element.
void QaroReadValue(std::vector<XOBRA_CString>& field, XMLTag* child);

template <class R>
  requires std::is_base_of_v<CQaroObject, R>
void QaroReadValue(R& field, XMLTag* child) {
  (void)field.Parse(child);
}

template <class R>
  requires std::is_base_of_v<CQaroObject, R>
void QaroReadValue(std::vector<R>& field, XMLTag* child) {
  field.reserve(field.size() + child->GetChildTags().size());
  for (XMLTag* item_element : child->GetChildTags()) {
    R item;
    (void)item.Parse(item_element);
    field.push_back(std::move(item));
  }
}

// One row of a record's field table: the element name and the reader of
// the member it fills.
template <class R>
struct QaroField {
  std::u16string_view element;
  void (*read)(R& record, XMLTag* child);
};

template <class>
struct QaroMemberOf;
template <class R, class T>
struct QaroMemberOf<T R::*> {
  using Record = R;
};

template <auto Member>
void QaroReadMember(typename QaroMemberOf<decltype(Member)>::Record& record, XMLTag* child) {
  QaroReadValue(record.*Member, child);
}

// A table row for a member: QaroF<&Presence::aimId>(u"aimId").
template <auto Member>
constexpr QaroField<typename QaroMemberOf<decltype(Member)>::Record> QaroF(std::u16string_view element) {
  return {element, &QaroReadMember<Member>};
}

// The first direct child element named exactly `name`, or null.
XMLTag* QaroFind(XMLTag* element, const char16_t* name);

// Reads every field of the table from the children of `element`: each
// field from the first child of its name. The rows of a table name distinct
// elements and fill distinct members, so the fields are read in the
// children's order (one look at each child instead of one search of all
// children per row). Always 0.
template <class R, std::size_t N>
int QaroParseFields(R& record, XMLTag* element, const QaroField<R> (&table)[N]) {
  if (element == nullptr) return 0;
  std::bitset<N> read;
  std::size_t left = N;
  for (XMLTag* child : element->GetChildTags()) {
    const std::u16string_view name = child->NameView();
    for (std::size_t i = 0; i < N; ++i) {
      if (table[i].element.size() != name.size() || read[i] || table[i].element != name) continue;
      read[i] = true;
      --left;
      table[i].read(record, child);
      break;
    }
    if (left == 0) break;  // every field read: later children change nothing
  }
  return 0;
}
