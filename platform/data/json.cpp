/*
 * Reads and writes JSON as a tree of reference-counted values. Parsing turns the text into UTF-8,
 * checks its nesting, lets nlohmann::json build a tree, and Convert copies that tree into
 * JsonValue, JsonObject and JsonArray nodes. Stringify walks the nodes back into UTF-16 text
 * through Write. Objects keep an ordered member list plus an index from name to position, and the
 * two must change together. Errors are thrown as exceptions, which the TryParse forms turn into
 * false.
 */
#include "platform/data/json.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "platform/core/exception.h"

namespace platform::data {

namespace {

using ojson = nlohmann::ordered_json;

[[noreturn]] void WrongKind() { throw COMException(E_ILLEGAL_METHOD_CALL, "the JSON value is of another kind"); }
[[noreturn]] void NotFound() { throw COMException(WEB_E_JSON_VALUE_NOT_FOUND, "the JSON object has no such member"); }
[[noreturn]] void BadText(const char* why) { throw COMException(WEB_E_INVALID_JSON_STRING, why); }

// Insert, SetAt, InsertAt and Append store through this, so a null handle becomes a JSON null
// value. Write and the typed getters dereference members without a test and rely on it.
Ref<IJsonValue> OrNull(const Ref<IJsonValue>& v) {
  if (v) return v;
  return JsonValue::CreateNullValue();
}

// ---------------------------------------------------------------- writing

void AppendAscii(std::u16string& out, std::string_view s) { out.append(s.begin(), s.end()); }


// The number as JavaScript's Number.prototype.toString writes it.
void AppendNumber(std::u16string& out, double x) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(x)) {
    out.append(u"null");
    return;
  }
  // Negative zero compares equal to zero as well, so it is written "0" without a sign.
  if (x == 0) {
    out.push_back(u'0');
    return;
  }
  if (x < 0) {
    out.push_back(u'-');
    x = -x;
  }
  char buf[64];
  // With no precision given, to_chars yields the shortest digits that read back as the same
  // double, always with an exponent.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  const int exp10 = std::stoi(sci.substr(e + 1));
  const int k = static_cast<int>(digits.size());
  // n is where the decimal point falls, counted from the first digit. 12.5 arrives as "1.25e+01",
  // so digits is "125", exp10 is 1 and n is 2.
  const int n = exp10 + 1;
  // Built by appending to one string: no temporary is inserted in front of
  // another.
  std::string text;
  // Whole numbers are padded with zeros: 1200 has digits "12" and n 4, so two zeros follow. From
  // 1e21 on, n exceeds 21 and the exponent form is used.
  if (k <= n && n <= 21) {
    text.append(digits).append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    text.append(digits, 0, static_cast<std::size_t>(n)).append(1, '.').append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Small fractions get zeros after the point: 0.00015 has digits "15" and n -3, giving "0."
    // then "000" then "15". 1.5e-7 has n -6 and goes to the exponent form instead.
    text.append("0.").append(static_cast<std::size_t>(-n), '0').append(digits);
  } else {
    const int ex = n - 1;
    text.append(digits, 0, 1);
    // A single digit gets no point, so the result is "1e+21" and not "1.e+21".
    if (k > 1) text.append(1, '.').append(digits, 1);
    text += ex < 0 ? "e-" : "e+";
    text += std::to_string(ex < 0 ? -ex : ex);
  }
  AppendAscii(out, text);
}

// Scalars are written before the depth test, so only containers count as levels. The outermost
// call passes depth 0, which lets kJsonMaxDepth containers nest, the same number CheckDepth
// admits.
void Write(const IJsonValue& v, std::u16string& out, int depth) {
  switch (v.ValueType()) {
    case JsonValueType::Null: out.append(u"null"); return;
    case JsonValueType::Boolean: out.append(v.GetBoolean() ? u"true" : u"false"); return;
    case JsonValueType::Number: AppendNumber(out, v.GetNumber()); return;
    case JsonValueType::String: AppendJsonString(out, v.GetString().View()); return;
    default: break;
  }
  if (depth >= kJsonMaxDepth) {
    // Deeper than any text Parse accepts (or a value that contains itself).
    throw COMException(E_BOUNDS, "JSON value nests too deeply to write");
  }
  if (v.ValueType() == JsonValueType::Object) {
    Ref<JsonObject> o = v.GetObject();
    out.push_back(u'{');
    bool first = true;
    // Members come out in list order, which is the order of first insertion; replacing a value
    // does not move its member.
    for (const auto& [name, member] : o->Members()) {
      if (!first) out.push_back(u',');
      first = false;
      AppendJsonString(out, name.View());
      out.push_back(u':');
      Write(*member, out, depth + 1);
    }
    out.push_back(u'}');
  } else {
    Ref<JsonArray> a = v.GetArray();
    out.push_back(u'[');
    bool first = true;
    for (const auto& item : a->Items()) {
      if (!first) out.push_back(u',');
      first = false;
      Write(*item, out, depth + 1);
    }
    out.push_back(u']');
  }
}

// ---------------------------------------------------------------- reading

// Refuses text that nests deeper than the limit before anything is built.
void CheckDepth(const std::string& s) {
  // Works on raw text ahead of the parser, so it must know strings: brackets inside quotes do not
  // count. It checks nesting alone; unbalanced or otherwise malformed text is left for the parser
  // to refuse.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kJsonMaxDepth) BadText("JSON text nests too deeply");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// Recurses once per nesting level, so it depends on CheckDepth having bounded the text first.
Ref<IJsonValue> Convert(const ojson& j) {
  switch (j.type()) {
    case ojson::value_t::null: return JsonValue::CreateNullValue();
    case ojson::value_t::boolean: return JsonValue::CreateBooleanValue(j.get<bool>());
    // Every number is held as a double, so integers beyond 2^53 may be rounded: 9007199254740993
    // becomes 9007199254740992.
    case ojson::value_t::number_integer: return JsonValue::CreateNumberValue(static_cast<double>(j.get<std::int64_t>()));
    case ojson::value_t::number_unsigned:
      return JsonValue::CreateNumberValue(static_cast<double>(j.get<std::uint64_t>()));
    case ojson::value_t::number_float: {
      double d = j.get<double>();
      if (!std::isfinite(d)) throw COMException(WEB_E_INVALID_JSON_NUMBER, "JSON number out of range");
      return JsonValue::CreateNumberValue(d);
    }
    case ojson::value_t::string: return JsonValue::CreateStringValue(String::FromUtf8(j.get_ref<const std::string&>()));
    case ojson::value_t::object: {
      auto o = make<JsonObject>();
      for (auto it = j.begin(); it != j.end(); ++it) o->SetNamedValue(String::FromUtf8(it.key()), Convert(it.value()));
      return o;
    }
    case ojson::value_t::array: {
      auto a = make<JsonArray>();
      for (const auto& item : j) a->Append(Convert(item));
      return a;
    }
    default: BadText("JSON text is not valid");
  }
}

Ref<IJsonValue> ParseAny(const String& input) {
  // Unpaired surrogates in the input turn into U+FFFD here, before the parser sees them.
  const std::string utf8 = input.ToUtf8();
  CheckDepth(utf8);
  // With exceptions off, the parser reports a syntax error as a discarded value, which the next
  // line turns into the platform's own exception. Empty input ends up there too.
  ojson j = ojson::parse(utf8, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) BadText("JSON text is not valid");
  return Convert(j);
}

template <class T>
bool TryParseAs(const String& input, Ref<T>* result, Ref<T> (*parse)(const String&)) {
  // Only exceptions derived from Exception count as a failed parse; others, such as
  // std::bad_alloc, pass through to the caller. A null result pointer is allowed for callers that
  // just want to know whether the text parses.
  try {
    Ref<T> v = parse(input);
    if (result != nullptr) *result = std::move(v);
    return true;
  } catch (const Exception&) {
    // On failure the caller's handle is cleared, so an earlier value in it does not survive.
    if (result != nullptr) *result = nullptr;
    return false;
  }
}

}  // namespace

// Appends the text in quotes, escaping what JSON requires. A slash and non-ASCII characters are
// copied unchanged, and so are unpaired surrogates.
void AppendJsonString(std::u16string& out, std::u16string_view s) {
  static const char* const kHex = "0123456789abcdef";
  out.push_back(u'"');
  for (char16_t c : s) {
    switch (c) {
      case u'"': out.append(u"\\\""); break;
      case u'\\': out.append(u"\\\\"); break;
      case u'\b': out.append(u"\\b"); break;
      case u'\f': out.append(u"\\f"); break;
      case u'\n': out.append(u"\\n"); break;
      case u'\r': out.append(u"\\r"); break;
      case u'\t': out.append(u"\\t"); break;
      default:
        if (c < 0x20) {
          out.append(u"\\u00");
          out.push_back(static_cast<char16_t>(kHex[c >> 4]));
          out.push_back(static_cast<char16_t>(kHex[c & 15]));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back(u'"');
}

// ---------------------------------------------------------------- IJsonValue

String IJsonValue::Stringify() const {
  std::u16string out;
  Write(*this, out, 0);
  return String(std::move(out));
}

// The getters refuse by default, and a kind overrides those it can answer. Asking for the wrong
// kind therefore throws; nothing is converted.
String IJsonValue::GetString() const { WrongKind(); }
double IJsonValue::GetNumber() const { WrongKind(); }
bool IJsonValue::GetBoolean() const { WrongKind(); }
Ref<JsonArray> IJsonValue::GetArray() const { WrongKind(); }
Ref<JsonObject> IJsonValue::GetObject() const { WrongKind(); }

// ---------------------------------------------------------------- JsonValue

Ref<JsonValue> JsonValue::CreateNullValue() { return make<JsonValue>(); }

Ref<JsonValue> JsonValue::CreateBooleanValue(bool value) {
  auto v = make<JsonValue>();
  v->type_ = JsonValueType::Boolean;
  v->bool_ = value;
  return v;
}

Ref<JsonValue> JsonValue::CreateNumberValue(double value) {
  auto v = make<JsonValue>();
  v->type_ = JsonValueType::Number;
  v->number_ = value;
  return v;
}

Ref<JsonValue> JsonValue::CreateStringValue(const String& value) {
  auto v = make<JsonValue>();
  v->type_ = JsonValueType::String;
  v->string_ = value;
  return v;
}

// Gives any value the JsonValue type that the callers' signatures need. A null handle becomes a
// JSON null, an existing JsonValue is returned itself, and an object or array is wrapped.
Ref<JsonValue> JsonValue::From(const Ref<IJsonValue>& value) {
  if (!value) return CreateNullValue();
  if (auto v = as<JsonValue>(value)) return v;
  auto v = make<JsonValue>();
  v->type_ = value->ValueType();
  // The wrapper holds a strong reference to the container and does not copy it, so a change made
  // through GetObject or GetArray shows in the original.
  v->composite_ = value;
  return v;
}

// An object or array at the top comes back wrapped here, while JsonObject::Parse and
// JsonArray::Parse return the container itself.
Ref<JsonValue> JsonValue::Parse(const String& input) { return From(ParseAny(input)); }

bool JsonValue::TryParse(const String& input, Ref<JsonValue>* result) {
  return TryParseAs<JsonValue>(input, result, &JsonValue::Parse);
}

String JsonValue::GetString() const {
  if (type_ != JsonValueType::String) WrongKind();
  return string_;
}

double JsonValue::GetNumber() const {
  if (type_ != JsonValueType::Number) WrongKind();
  return number_;
}

bool JsonValue::GetBoolean() const {
  if (type_ != JsonValueType::Boolean) WrongKind();
  return bool_;
}

Ref<JsonArray> JsonValue::GetArray() const {
  if (type_ != JsonValueType::Array) WrongKind();
  // type_ was copied from the wrapped value in From, so once the test above passes the cast
  // matches what composite_ holds.
  return as<JsonArray>(composite_);
}

Ref<JsonObject> JsonValue::GetObject() const {
  if (type_ != JsonValueType::Object) WrongKind();
  return as<JsonObject>(composite_);
}

String JsonValue::GetRuntimeClassName() const { return String(u"Windows.Data.Json.JsonValue"); }

// ---------------------------------------------------------------- JsonObject

Ref<JsonObject> JsonObject::Parse(const String& input) {
  Ref<IJsonValue> v = ParseAny(input);
  auto o = as<JsonObject>(v);
  // Valid JSON of another kind, such as "[1]", is refused with the same error code as malformed
  // text.
  if (!o) BadText("JSON text is not an object");
  return o;
}

bool JsonObject::TryParse(const String& input, Ref<JsonObject>* result) {
  return TryParseAs<JsonObject>(input, result, &JsonObject::Parse);
}

// Hands out a new strong reference to this same object, not a copy, and one through which it can
// be modified even though the method is const.
Ref<JsonObject> JsonObject::GetObject() const { return Ref<JsonObject>(const_cast<JsonObject*>(this)); }

// The result points into members_, so it must be used before anything adds or removes a member.
// Null means there is no such name; a member that holds JSON null still gives a pointer.
const Ref<IJsonValue>* JsonObject::Find(const String& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &members_[it->second].second;
}

Ref<JsonValue> JsonObject::GetNamedValue(const String& name) const {
  const Ref<IJsonValue>* v = Find(name);
  if (v == nullptr) NotFound();
  // A container member gets a fresh wrapper on each call, though the wrappers share the one
  // container.
  return JsonValue::From(*v);
}

Ref<JsonValue> JsonObject::GetNamedValue(const String& name, const Ref<JsonValue>& defaultValue) const {
  const Ref<IJsonValue>* v = Find(name);
  // The default is returned untouched, so a null default reaches the caller as a null handle.
  return v == nullptr ? defaultValue : JsonValue::From(*v);
}

Ref<JsonObject> JsonObject::GetNamedObject(const String& name) const {
  const Ref<IJsonValue>* v = Find(name);
  if (v == nullptr) NotFound();
  return (*v)->GetObject();
}

// As in the other typed getters with a default, the default covers only a missing name. A member
// of another kind, JSON null included, still throws.
Ref<JsonObject> JsonObject::GetNamedObject(const String& name, const Ref<JsonObject>& defaultValue) const {
  const Ref<IJsonValue>* v = Find(name);
  return v == nullptr ? defaultValue : (*v)->GetObject();
}

Ref<JsonArray> JsonObject::GetNamedArray(const String& name) const {
  const Ref<IJsonValue>* v = Find(name);
  if (v == nullptr) NotFound();
  return (*v)->GetArray();
}

Ref<JsonArray> JsonObject::GetNamedArray(const String& name, const Ref<JsonArray>& defaultValue) const {
  const Ref<IJsonValue>* v = Find(name);
  return v == nullptr ? defaultValue : (*v)->GetArray();
}

String JsonObject::GetNamedString(const String& name) const {
  const Ref<IJsonValue>* v = Find(name);
  if (v == nullptr) NotFound();
  return (*v)->GetString();
}

String JsonObject::GetNamedString(const String& name, const String& defaultValue) const {
  const Ref<IJsonValue>* v = Find(name);
  return v == nullptr ? defaultValue : (*v)->GetString();
}

double JsonObject::GetNamedNumber(const String& name) const {
  const Ref<IJsonValue>* v = Find(name);
  if (v == nullptr) NotFound();
  return (*v)->GetNumber();
}

double JsonObject::GetNamedNumber(const String& name, double defaultValue) const {
  const Ref<IJsonValue>* v = Find(name);
  return v == nullptr ? defaultValue : (*v)->GetNumber();
}

bool JsonObject::GetNamedBoolean(const String& name) const {
  const Ref<IJsonValue>* v = Find(name);
  if (v == nullptr) NotFound();
  return (*v)->GetBoolean();
}

bool JsonObject::GetNamedBoolean(const String& name, bool defaultValue) const {
  const Ref<IJsonValue>* v = Find(name);
  return v == nullptr ? defaultValue : (*v)->GetBoolean();
}

void JsonObject::SetNamedValue(const String& name, const Ref<IJsonValue>& value) { Insert(name, value); }

// Returns the stored handle without wrapping it, and reports a missing key with
// OutOfBoundsException where the GetNamed methods use the JSON not-found code.
Ref<IJsonValue> JsonObject::Lookup(const String& key) const {
  const Ref<IJsonValue>* v = Find(key);
  if (v == nullptr) throw OutOfBoundsException();
  return *v;
}

// Answers true when an existing member was replaced and false when a new one was added. A replaced
// member keeps its position, so the index needs no change.
bool JsonObject::Insert(const String& key, const Ref<IJsonValue>& value) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    members_[it->second].second = OrNull(value);
    return true;
  }
  // The size before the append is the position the new member is about to take; the next line
  // fills it.
  index_.emplace(key, members_.size());
  members_.emplace_back(key, OrNull(value));
  return false;
}

void JsonObject::Remove(const String& key) {
  auto it = index_.find(key);
  if (it == index_.end()) throw OutOfBoundsException();
  // Copied out first because erasing the entry invalidates the iterator.
  const std::size_t at = it->second;
  index_.erase(it);
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(at));
  // Members behind the removed one have moved down by one and need new positions. Removing b from
  // a, b, c leaves c at 1, so its entry goes from 2 to 1. The cost grows with the number of
  // members that follow.
  for (std::size_t i = at; i < members_.size(); ++i) index_[members_[i].first] = i;
}

void JsonObject::Clear() {
  // Both containers are emptied, since a leftover index entry would point past the end of the
  // list.
  members_.clear();
  index_.clear();
}

String JsonObject::GetRuntimeClassName() const { return String(u"Windows.Data.Json.JsonObject"); }

// ---------------------------------------------------------------- JsonArray

Ref<JsonArray> JsonArray::Parse(const String& input) {
  Ref<IJsonValue> v = ParseAny(input);
  auto a = as<JsonArray>(v);
  if (!a) BadText("JSON text is not an array");
  return a;
}

bool JsonArray::TryParse(const String& input, Ref<JsonArray>* result) {
  return TryParseAs<JsonArray>(input, result, &JsonArray::Parse);
}

// The array counterpart of JsonObject::GetObject: a new reference to this same array, not a copy.
Ref<JsonArray> JsonArray::GetArray() const { return Ref<JsonArray>(const_cast<JsonArray*>(this)); }

Ref<IJsonValue> JsonArray::GetAt(std::uint32_t index) const {
  if (index >= items_.size()) throw OutOfBoundsException();
  return items_[index];
}

// The typed accessors can fail in two ways: GetAt throws for a bad index, and the element's getter
// throws when it is of another kind.
Ref<JsonObject> JsonArray::GetObjectAt(std::uint32_t index) const { return GetAt(index)->GetObject(); }
Ref<JsonArray> JsonArray::GetArrayAt(std::uint32_t index) const { return GetAt(index)->GetArray(); }
String JsonArray::GetStringAt(std::uint32_t index) const { return GetAt(index)->GetString(); }
double JsonArray::GetNumberAt(std::uint32_t index) const { return GetAt(index)->GetNumber(); }
bool JsonArray::GetBooleanAt(std::uint32_t index) const { return GetAt(index)->GetBoolean(); }

void JsonArray::SetAt(std::uint32_t index, const Ref<IJsonValue>& value) {
  if (index >= items_.size()) throw OutOfBoundsException();
  items_[index] = OrNull(value);
}

void JsonArray::InsertAt(std::uint32_t index, const Ref<IJsonValue>& value) {
  // An index equal to the size is accepted here, unlike in SetAt and RemoveAt, and inserts at the
  // end.
  if (index > items_.size()) throw OutOfBoundsException();
  items_.insert(items_.begin() + index, OrNull(value));
}

void JsonArray::RemoveAt(std::uint32_t index) {
  if (index >= items_.size()) throw OutOfBoundsException();
  items_.erase(items_.begin() + index);
}

void JsonArray::Append(const Ref<IJsonValue>& value) { items_.push_back(OrNull(value)); }

void JsonArray::RemoveAtEnd() {
  // Tested first because pop_back on an empty container is undefined behaviour.
  if (items_.empty()) throw OutOfBoundsException();
  items_.pop_back();
}

String JsonArray::GetRuntimeClassName() const { return String(u"Windows.Data.Json.JsonArray"); }

}  // namespace platform::data
